/*
 * Stacks the find bar, the web view and the download bar in one vertical box, where only the view
 * takes spare height, and connects the browser keys to the window and to this box, which receives
 * keys the page left unhandled.
 */
#include "shell/gtk/browser_chrome.h"

#include "shell/gtk/browser_keys.h"
#include "shell/gtk/download_bar.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/find_bar.h"

namespace vorna::shell::gtk {

GtkWidget* create_browser_chrome(GtkWidget* window, WebKitWebView* view, bool is_main) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* find_bar = create_find_bar(view);
  GtkWidget* download_bar = create_download_bar();
  gtk_box_pack_start(GTK_BOX(content), find_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(content), download_bar, FALSE, FALSE, 0);
  set_download_bar(window, view, download_bar, is_main);
  connect_browser_keys(window, content, view, find_bar);
  gtk_widget_show(content);
  return content;
}

}  // namespace vorna::shell::gtk
