#include "shell/gtk/browser_keys.h"

#include "shell/gtk/downloads.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/web_process_recovery.h"

namespace vorna::shell::gtk {
namespace {

constexpr guint MOUSE_BACK = 8;
constexpr guint MOUSE_FORWARD = 9;

struct Keys {
  WebKitWebView* view;  // the keys live in the view's window, so never after it
  GtkWidget* find_bar;
};

guint modifiers(const GdkEventKey* event) {
  return event->state & gtk_accelerator_get_default_mod_mask();
}

// The key a shortcut reads, lower case. Where the active layout gives the key a character
// outside ASCII (Cyrillic, Greek, Arabic), the shortcut is the one of the Latin value the same
// physical key gives in another group of the keymap, as GTK's own accelerators match it; keys
// without a character (arrows, F-keys, Escape) and Latin layouts are taken as they come.
guint shortcut_key(const GdkEventKey* event) {
  const guint own = gdk_keyval_to_lower(event->keyval);
  if (gdk_keyval_to_unicode(own) < 0x80) return own;
  GdkDisplay* display =
      event->window != nullptr ? gdk_window_get_display(event->window) : gdk_display_get_default();
  GdkKeymapKey* entries = nullptr;
  guint* values = nullptr;
  gint count = 0;
  guint latin = own;
  if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(display),
                                         event->hardware_keycode, &entries, &values, &count)) {
    for (gint i = 0; i < count && latin == own; ++i) {
      const guint value = gdk_keyval_to_lower(values[i]);
      const gunichar character = gdk_keyval_to_unicode(value);
      if (entries[i].group != event->group && entries[i].level == 0 && character > 0x20 &&
          character < 0x7F) {
        latin = value;
      }
    }
    g_free(entries);
    g_free(values);
  }
  return latin;
}

void go_back(WebKitWebView* view) {
  if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}

void go_forward(WebKitWebView* view) {
  if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

gboolean run_print_dialog(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(top)) {
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(top));
    g_object_unref(operation);
  }
  return G_SOURCE_REMOVE;
}

// A page that does not respond never takes up a reload sent to its stuck process: the user's
// reload then does what the busy question's "Muat ulang" does.
void reload(WebKitWebView* view, bool bypass_cache) {
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    reload_in_new_web_process(view);
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

// The same dialog as the page's own window.print(); shown from the loop, not from inside the
// engine's report of the unhandled key.
void print(WebKitWebView* view) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_print_dialog, g_object_ref(view), g_object_unref);
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* keys = static_cast<Keys*>(data);
  const guint mods = modifiers(event);
  const guint key = shortcut_key(event);
  if (key == GDK_KEY_F5 && (mods == 0 || mods == GDK_CONTROL_MASK)) {
    reload(keys->view, mods != 0);
    return TRUE;
  }
  if (key == GDK_KEY_r &&
      (mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) {
    reload(keys->view, mods != GDK_CONTROL_MASK);
    return TRUE;
  }
  if (mods == GDK_MOD1_MASK && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
    go_back(keys->view);
    return TRUE;
  }
  if (mods == GDK_MOD1_MASK && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
    go_forward(keys->view);
    return TRUE;
  }
  if (mods == 0 && key == GDK_KEY_Back) {
    go_back(keys->view);
    return TRUE;
  }
  if (mods == 0 && key == GDK_KEY_Forward) {
    go_forward(keys->view);
    return TRUE;
  }
  return FALSE;
}

// Reached only by keys the page left unhandled, or that come from the bars.
gboolean on_unhandled_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* keys = static_cast<Keys*>(data);
  const guint mods = modifiers(event);
  const guint key = shortcut_key(event);
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_f) {
    open_find_bar(keys->find_bar);
    return TRUE;
  }
  if (key == GDK_KEY_F3 && (mods == 0 || mods == GDK_SHIFT_MASK)) {
    find_again(keys->find_bar, mods == GDK_SHIFT_MASK);
    return TRUE;
  }
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_p) {
    print(keys->view);
    return TRUE;
  }
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_j) {
    show_downloads_of_this_run(keys->view);
    return TRUE;
  }
  // An open find bar goes first; the next Escape stops the load.
  if (mods == 0 && key == GDK_KEY_Escape && close_find_bar(keys->find_bar)) return TRUE;
  if (mods == 0 && key == GDK_KEY_Escape && webkit_web_view_is_loading(keys->view)) {
    webkit_web_view_stop_loading(keys->view);
    return TRUE;
  }
  return FALSE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* keys = static_cast<Keys*>(data);
  if (event->button != MOUSE_BACK && event->button != MOUSE_FORWARD) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    if (event->button == MOUSE_BACK) {
      go_back(keys->view);
    } else {
      go_forward(keys->view);
    }
  }
  return TRUE;  // the release and double clicks too: the page never sees these buttons
}

void delete_keys(gpointer data, GClosure*) {
  delete static_cast<Keys*>(data);
}

}  // namespace

void connect_browser_keys(GtkWidget* window, GtkWidget* content, WebKitWebView* view,
                          GtkWidget* find_bar) {
  // Owned by the view, which outlives its window (the window's object keeps a reference).
  auto* keys = new Keys{view, find_bar};
  // Before the view's own handler, which gives the buttons to the page.
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_button), keys, delete_keys,
                        static_cast<GConnectFlags>(0));
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), keys);
  // Before the window's own handling, which hands the key to the focused web view.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), keys);
  g_signal_connect(content, "key-press-event", G_CALLBACK(on_unhandled_key), keys);
}

}  // namespace vorna::shell::gtk
