// Links only the C and C++ runtimes and ends at once: what any start of a C++ program costs.
#include <iostream>

int main() {
  std::cout.flush();
  return 0;
}
