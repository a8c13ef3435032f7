#include "app/permissions/access_control.h"

namespace vorna::permissions {

// Web content gets no host operation: the window shell's own behaviour (start page, navigation
// policy, window state, hand-off) never depends on a page's request.
AccessControl shipped_access_control() {
  return AccessControl{};
}

}  // namespace vorna::permissions
