// vorna-page-packer --src DIR --host HOST --out FILE
// Build step: packs the front-end directory into the C++ source of the built-in page table.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "app/pages/packer/frontend_files.h"
#include "app/pages/packer/page_packing.h"
#include "app/pages/packer/table_source.h"

namespace {

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "vorna-page-packer: %s\n", message.c_str());
  return 1;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings out errors that buffering would otherwise hide until the stream is
  // destroyed.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  std::string source_dir, host, output;
  // Options are read in pairs, and a repeated option overwrites the earlier value. A last option
  // without a value is not looked at here.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    if (option == "--src") {
      source_dir = argv[i + 1];
    } else if (option == "--host") {
      host = argv[i + 1];
    } else if (option == "--out") {
      output = argv[i + 1];
    } else {
      return fail("unknown option " + std::string(option));
    }
  }
  // argc includes the program name, so complete pairs make it odd; an even count means a value is
  // missing.
  if (argc % 2 == 0 || source_dir.empty() || output.empty()) {
    return fail("usage: vorna-page-packer --src DIR --host HOST --out FILE");
  }
  // The host is checked before any file is read or written, so a rejected one leaves an existing
  // output file untouched.
  if (auto checked = vorna::pages::packer::check_service_host(host); !checked) {
    return fail(checked.message());
  }
  auto files = vorna::pages::packer::read_frontend_files(source_dir);
  if (!files) return fail(files.message());
  auto packed = vorna::pages::packer::pack_pages(std::move(*files), host);
  if (!write_file(output, vorna::pages::packer::table_source(packed))) {
    return fail("cannot write " + output);
  }
  return 0;
}
