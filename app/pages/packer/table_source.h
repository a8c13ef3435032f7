// The C++ source that puts the packed pages into the program.
#pragma once

#include <string>

#include "app/pages/packer/page_packing.h"

namespace vorna::pages::packer {

// A translation unit defining vorna::pages::packed_builtin_pages() (builtin_page_table.h) with
// the assets as string literals and both hash lists.
std::string table_source(const PackedPages& packed);

}  // namespace vorna::pages::packer
