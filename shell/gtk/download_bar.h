// The bar at the bottom edge of a window that lists its downloads, one line each (never a
// dialog). Closing it hides it without cancelling anything; it closes by itself 5 s after the
// last download ended well. Hidden lines of ended downloads stay for the list of the run.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace vorna::shell::gtk {

// A hidden bar; its lines go with it when its window is destroyed.
GtkWidget* create_download_bar();

// A new line "Mengunduh <name>…" with a "Batal" button that calls on_cancel; shows the bar.
// The line is a widget of the bar: its "destroy" tells the download it is gone.
GtkWidget* add_download_line(GtkWidget* bar, const std::string& name,
                             std::function<void()> on_cancel);
void show_download_progress(GtkWidget* line, const std::string& text);
// `text` ("Unduhan selesai: <name>", or where the file is kept) with "Buka" and "Tampilkan di
// folder" for the file at `path`.
void show_download_finished(GtkWidget* line, const std::string& text, const std::string& name,
                            const std::string& path);
// `text` ("Unduhan gagal: <name>" and a reason) with "Coba lagi" when on_retry is set; the bar
// stays until the user closes it.
void show_download_failed(GtkWidget* line, const std::string& text, std::function<void()> on_retry);
// The lines of a window that goes move to another's bar, which shows when any of them still
// runs or failed.
void move_download_lines(GtkWidget* from, GtkWidget* to);
// The bar with every line of this run, the ones the user closed away included; false when it
// has none.
bool show_all_download_lines(GtkWidget* bar);
// Takes away the line of a download the user cancelled.
void remove_download_line(GtkWidget* line);

}  // namespace vorna::shell::gtk
