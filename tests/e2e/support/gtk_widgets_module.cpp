// A GTK module the end-to-end tests load into the real program (GTK_MODULES) to read what its
// windows show — labels, buttons, entries — and where their buttons are on the screen, so a
// test can click them with real pointer input. Nothing is changed in the program.
//
// Protocol: the test writes a request into "<dir>/command" (dir from VORNA_E2E_GTK_INSPECT_DIR)
// and waits for "<dir>/reply". The only request is "dump": the reply is JSON, one object per
// mapped window: {"title", "widgets": [{"kind", "text", "placeholder", "focus", "x", "y"}]},
// widgets in tree order, only those that are mapped; x and y are the centre on the screen.
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string folder;

std::string quoted(const char* raw) {
  std::string out = "\"";
  for (const char* p = raw != nullptr ? raw : ""; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void centre(GtkWidget* widget, int* x, int* y) {
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int wx = 0;
  int wy = 0;
  gtk_widget_translate_coordinates(widget, top, box.width / 2, box.height / 2, &wx, &wy);
  int ox = 0;
  int oy = 0;
  if (GdkWindow* native = gtk_widget_get_window(top)) gdk_window_get_origin(native, &ox, &oy);
  *x = ox + wx;
  *y = oy + wy;
}

void describe(GtkWidget* widget, std::string& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  const char* kind = nullptr;
  std::string fields;
  if (GTK_IS_BUTTON(widget)) {
    kind = "button";
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    char* tooltip = gtk_widget_get_tooltip_text(widget);
    fields = ",\"text\":" + quoted(label != nullptr ? label : tooltip);
    g_free(tooltip);
  } else if (GTK_IS_LABEL(widget)) {
    kind = "label";
    fields = ",\"text\":" + quoted(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_ENTRY(widget)) {
    kind = "entry";
    fields = ",\"text\":" + quoted(gtk_entry_get_text(GTK_ENTRY(widget))) +
             ",\"placeholder\":" + quoted(gtk_entry_get_placeholder_text(GTK_ENTRY(widget))) +
             ",\"focus\":" + (gtk_widget_has_focus(widget) ? "true" : "false");
  }
  if (kind != nullptr) {
    int x = 0;
    int y = 0;
    centre(widget, &x, &y);
    if (out.back() != '[') out += ',';
    out += std::string("{\"kind\":\"") + kind + "\"" + fields + ",\"x\":" + std::to_string(x) +
           ",\"y\":" + std::to_string(y) + "}";
    if (GTK_IS_BUTTON(widget)) return;  // its label is part of it
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next)
      describe(GTK_WIDGET(child->data), out);
    g_list_free(children);
  }
}

std::string dump() {
  std::string out = "[";
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (!gtk_widget_get_mapped(window)) continue;
    if (out.back() != '[') out += ',';
    out += "{\"title\":" + quoted(gtk_window_get_title(GTK_WINDOW(window))) + ",\"widgets\":[";
    describe(window, out);
    out += "]}";
  }
  g_list_free(windows);
  return out + "]";
}

gboolean poll(gpointer) {
  const std::string command = folder + "/command";
  gchar* request = nullptr;
  if (!g_file_get_contents(command.c_str(), &request, nullptr, nullptr)) return G_SOURCE_CONTINUE;
  g_remove(command.c_str());
  const std::string reply = std::string(request).rfind("dump", 0) == 0 ? dump() : "null";
  g_free(request);
  g_file_set_contents((folder + "/reply").c_str(), reply.c_str(), -1, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const char* dir = g_getenv("VORNA_E2E_GTK_INSPECT_DIR");
  if (dir == nullptr) return;
  folder = dir;
  g_timeout_add(50, poll, nullptr);
}
