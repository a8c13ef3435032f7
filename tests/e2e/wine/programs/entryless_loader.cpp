// A DLL named WebView2Loader.dll that loads but has none of the loader's entry points: what a
// damaged or foreign file in the program's folder looks like to the program.
#include <windows.h>

extern "C" __declspec(dllexport) int vorna_not_a_loader() {
  return 0;
}
