// The default window icon as the configuration loads it from the running program's icon
// group 32512:
//   icon_check present  -> built with the program's resources: a large-icon-sized RGBA image
//                          whose transparency comes from the PNG's alpha
//   icon_check absent   -> built without them: no icon, and no complaint
//   icon_check present N -> as present, and the size must be N px (the system's scale is known)
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/config/default_window_icon.h"
#include "tests/e2e/wine/programs/check.h"

int wmain(int argc, wchar_t** argv) {
  vorna::wine_tests::Checks checks;
  const bool expect_icon = argc > 1 && std::wstring(argv[1]) == L"present";
  const auto icon = vorna::config::load_default_window_icon();
  if (!expect_icon) {
    checks.expect(!icon.has_value(), "a program without icon group 32512 gets no default icon");
    return checks.finish();
  }
  int size = argc > 2 ? _wtoi(argv[2]) : GetSystemMetrics(SM_CXICON);
  if (size < 1) size = 32;
  checks.expect(icon.has_value(), "the default icon is loaded from icon group 32512");
  if (!icon) return checks.finish();
  checks.expect(icon->width == static_cast<std::uint32_t>(size) &&
                    icon->height == static_cast<std::uint32_t>(size) &&
                    icon->rgba.size() == static_cast<std::size_t>(size) * size * 4,
                "it has the system's large-icon size, 4 bytes per pixel (" +
                    std::to_string(icon->width) + "x" + std::to_string(icon->height) + ")");
  int transparent = 0;
  int opaque = 0;
  for (std::size_t i = 3; i < icon->rgba.size(); i += 4) {
    if (icon->rgba[i] == 0) ++transparent;
    if (icon->rgba[i] == 255) ++opaque;
  }
  // The mark is drawn on a transparent square: both kinds of pixel must survive conversion.
  checks.expect(transparent > 0 && opaque > 0, "alpha survives: " + std::to_string(transparent) +
                                                   " transparent, " + std::to_string(opaque) +
                                                   " opaque pixels");
  return checks.finish();
}
