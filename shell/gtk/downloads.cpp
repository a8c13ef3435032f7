#include "shell/gtk/downloads.h"

#include <optional>
#include <string>

#include "shell/gtk/bar_texts.h"
#include "shell/gtk/download_bar.h"
#include "shell/gtk/download_file.h"
#include "shell/gtk/download_name.h"

namespace vorna::shell::gtk {
namespace {

constexpr const char* BAR_KEY = "vorna-download-bar";
constexpr const char* JOB_KEY = "vorna-download-job";

struct Job {
  WebKitDownload* download = nullptr;  // not owned: the job lives in the download's data
  std::optional<ReservedDownload> reserved;
  GtkWidget* line = nullptr;
  std::string name;  // as shown to the user
  bool failed = false;
  bool cancelled_by_user = false;
  bool ended = false;

  ~Job() {
    if (line != nullptr) g_signal_handlers_disconnect_by_data(line, this);
  }
};

GtkWidget* bar_of(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(view), BAR_KEY));
  if (ref == nullptr) return nullptr;
  GObject* bar = static_cast<GObject*>(g_weak_ref_get(ref));
  if (bar == nullptr) return nullptr;
  // The bar belongs to its window; this reference only bridged the look-up.
  g_object_unref(bar);
  return GTK_WIDGET(bar);
}

void forget_line(Job& job) {
  if (job.line != nullptr) g_signal_handlers_disconnect_by_data(job.line, &job);
  job.line = nullptr;
}

// The window went while the download ran: it is cancelled, and its files go now, as the
// program may end before the engine reports the cancellation.
void on_line_destroyed(GtkWidget*, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->line = nullptr;
  if (job->ended) return;
  job->cancelled_by_user = true;
  if (job->reserved) discard_download(*job->reserved);
  // Last: the engine may report the end at once, and the job goes with it.
  webkit_download_cancel(job->download);
}

void cancel_from_bar(Job* job) {
  if (job->ended) return;
  job->cancelled_by_user = true;
  webkit_download_cancel(job->download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Job*>(data);
  GtkWidget* bar = bar_of(webkit_download_get_web_view(download));
  job->name = safe_download_name(suggested != nullptr ? suggested : "");
  if (bar == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto folder = downloads_folder();
  Result<ReservedDownload> reserved =
      folder.ok() ? reserve_download(folder.value(), suggested != nullptr ? suggested : "")
                  : Result<ReservedDownload>(folder.error());
  job->line = add_download_line(bar, job->name, [job] { cancel_from_bar(job); });
  g_signal_connect(job->line, "destroy", G_CALLBACK(on_line_destroyed), job);
  if (!reserved.ok()) {
    // Shown as failed when the engine reports the cancellation.
    webkit_download_cancel(download);
    return TRUE;
  }
  job->reserved = std::move(reserved).value();
  job->name = job->reserved->final_name;
  show_download_progress(job->line, download_running_text(job->name, 0, 0));
  char* uri = g_filename_to_uri(job->reserved->part_path.c_str(), nullptr, nullptr);
  // The ".part" was made for this download with O_EXCL: replacing it harms nobody. With
  // overwriting off the engine would fail on it, and a failing engine deletes its destination.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (job->line == nullptr || job->ended) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 total = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  show_download_progress(
      job->line,
      download_running_text(job->name, webkit_download_get_received_data_length(download), total));
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->failed = true;
  if (job->reserved) discard_download(*job->reserved);
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->ended = true;
  bool saved = false;
  if (!job->failed && job->reserved) {
    // Complete: whatever the last step does, the bytes are never removed.
    auto completed = complete_download(*job->reserved);
    if (completed.ok()) {
      job->name = completed->name;
      if (job->line != nullptr) {
        show_download_finished(job->line,
                               completed->named ? download_finished_text(job->name)
                                                : download_kept_text(job->name),
                               job->name, completed->path);
      }
      saved = true;
    }
  }
  if (!saved && job->line != nullptr) {
    if (job->cancelled_by_user) {
      GtkWidget* line = job->line;
      forget_line(*job);
      remove_download_line(line);
    } else {
      show_download_failed(job->line, job->name);
    }
  }
  forget_line(*job);
  // The reference taken when the download started; the job goes with the download.
  g_object_unref(download);
}

void delete_job(gpointer data) {
  delete static_cast<Job*>(data);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* job = new Job;
  job->download = download;
  g_object_set_data_full(G_OBJECT(download), JOB_KEY, job, delete_job);
  g_object_ref(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), job);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
}

void free_weak_ref(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

}  // namespace

void save_downloads_of(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool download_if_unshowable(WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

void set_download_bar(WebKitWebView* view, GtkWidget* bar) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, bar);
  g_object_set_data_full(G_OBJECT(view), BAR_KEY, ref, free_weak_ref);
}

}  // namespace vorna::shell::gtk
