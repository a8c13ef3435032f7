/*
 * Finds the feature by its identifier in the engine's list and switches it on for one view.
 */
#include "shell/gtk/navigation_api.h"

#include <cstring>

namespace vorna::shell::gtk {

bool enable_navigation_api(WebKitWebView* view) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), NAVIGATION_API_FEATURE) != 0) continue;
    webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view), feature, TRUE);
    found = true;
  }
  // The loop ends through its condition instead of returning, so the list is released on both
  // outcomes.
  webkit_feature_list_unref(features);
  return found;
}

}  // namespace vorna::shell::gtk
