// Saves window states to the file named by its argument, over and over, until it is killed.
#include <string>

#include "app/integration/window_state/replace_file.h"
#include "app/integration/window_state/state_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace vorna::integration;
  for (std::uint32_t round = 0;; ++round) {
    // Files of different sizes, so that a kill can meet a short or a long write.
    WindowStateCache cache;
    const std::uint32_t records = 1 + round % 200;
    for (std::uint32_t i = 0; i < records; ++i) {
      cache["window-" + std::to_string(i)] = {round, i, -1, 1, 2, 3, false, true, true, false};
    }
    if (!replace_file(argv[1], serialize_state_file(cache)).ok()) return 1;
  }
}
