#include "shell/gtk/downloads.h"

#include <cerrno>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/bar_texts.h"
#include "shell/gtk/download_bar.h"
#include "shell/gtk/download_file.h"
#include "shell/gtk/download_name.h"

namespace vorna::shell::gtk {
namespace {

constexpr const char* BAR_KEY = "vorna-download-bar";
constexpr const char* JOB_KEY = "vorna-download-job";
constexpr const char* REGISTRY_KEY = "vorna-downloads";
constexpr const char* BAR_VIEW_KEY = "vorna-bar-view";

struct Job;

// A main window's bar and view: where the downloads of closed pop-ups go on.
struct MainWindow {
  GWeakRef bar;
  GWeakRef view;
  MainWindow() {
    g_weak_ref_init(&bar, nullptr);
    g_weak_ref_init(&view, nullptr);
  }
  ~MainWindow() {
    g_weak_ref_clear(&bar);
    g_weak_ref_clear(&view);
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
};

// The downloads of one web context: they belong to the program, not to a window.
struct Registry {
  std::vector<Job*> jobs;
  std::vector<std::unique_ptr<MainWindow>> main_windows;
};

struct Job {
  WebKitDownload* download = nullptr;  // not owned: the job lives in the download's data
  Registry* registry = nullptr;
  std::optional<ReservedDownload> reserved;
  GtkWidget* line = nullptr;
  std::string name;  // as shown to the user
  std::string uri;   // what "Coba lagi" fetches again; empty where it cannot
  std::string reason;
  bool failed = false;
  bool cancelled_by_user = false;
  bool ended = false;

  ~Job() {
    if (line != nullptr) g_signal_handlers_disconnect_by_data(line, this);
    if (registry != nullptr) std::erase(registry->jobs, this);
  }
};

template <typename T>
T* object_of(GWeakRef* ref) {
  GObject* object = static_cast<GObject*>(g_weak_ref_get(ref));
  if (object == nullptr) return nullptr;
  // The object belongs to its window; this reference only bridged the look-up.
  g_object_unref(object);
  return reinterpret_cast<T*>(object);
}

Registry* registry_of(WebKitWebContext* context) {
  return static_cast<Registry*>(g_object_get_data(G_OBJECT(context), REGISTRY_KEY));
}

GtkWidget* bar_of(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(view), BAR_KEY));
  return ref != nullptr ? object_of<GtkWidget>(ref) : nullptr;
}

bool in_destruction(GtkWidget* widget) {
  return widget == nullptr || gtk_widget_in_destruction(widget) ||
         gtk_widget_in_destruction(gtk_widget_get_toplevel(widget));
}

// The first main window still there, other than `leaving`.
MainWindow* main_window(Registry* registry, GtkWidget* leaving = nullptr) {
  if (registry == nullptr) return nullptr;
  for (auto& main : registry->main_windows) {
    GtkWidget* bar = object_of<GtkWidget>(&main->bar);
    if (bar != nullptr && bar != leaving && !in_destruction(bar)) return main.get();
  }
  return nullptr;
}

GtkWidget* main_bar(Registry* registry, GtkWidget* leaving = nullptr) {
  MainWindow* main = main_window(registry, leaving);
  return main != nullptr ? object_of<GtkWidget>(&main->bar) : nullptr;
}

// The bar a download's line goes on: its own window's, else (the window went before the
// response was decided) a main window's.
GtkWidget* bar_for(Job* job) {
  GtkWidget* bar = bar_of(webkit_download_get_web_view(job->download));
  if (bar != nullptr && !in_destruction(bar)) return bar;
  return main_bar(job->registry);
}

void forget_line(Job& job) {
  if (job.line != nullptr) g_signal_handlers_disconnect_by_data(job.line, &job);
  job.line = nullptr;
}

void stop(Job* job) {
  if (job->ended || job->cancelled_by_user) return;
  job->cancelled_by_user = true;
  // Its files go now, as the program may end before the engine reports the cancellation.
  if (job->reserved) discard_download(*job->reserved);
  // Last: the engine may report the end at once, and the job goes with it.
  webkit_download_cancel(job->download);
}

// The line went with the last window that could show it: the program's end.
void on_line_destroyed(GtkWidget*, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->line = nullptr;
  stop(job);
}

void cancel_from_bar(Job* job) {
  if (job->ended) return;
  job->cancelled_by_user = true;
  webkit_download_cancel(job->download);
}

GtkWidget* add_line(Job* job, GtkWidget* bar) {
  job->line = add_download_line(bar, job->name, [job] { cancel_from_bar(job); });
  g_signal_connect(job->line, "destroy", G_CALLBACK(on_line_destroyed), job);
  return job->line;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Job*>(data);
  GtkWidget* bar = bar_for(job);
  job->name = safe_download_name(suggested != nullptr ? suggested : "");
  if (bar == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto folder = downloads_folder();
  Result<ReservedDownload> reserved =
      folder.ok() ? reserve_download(folder.value(), suggested != nullptr ? suggested : "")
                  : Result<ReservedDownload>(folder.error());
  add_line(job, bar);
  if (!reserved.ok()) {
    // Shown as failed when the engine reports the cancellation.
    job->failed = true;
    job->reason = DOWNLOAD_FOLDER_REASON;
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

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) &&
      !job->failed) {
    job->cancelled_by_user = true;
  }
  if (job->reason.empty()) {
    job->reason =
        download_failure_reason(error != nullptr && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                                    error->code == WEBKIT_DOWNLOAD_ERROR_NETWORK,
                                error != nullptr && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                                    error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION,
                                error != nullptr ? error->message : "", g_strerror(ENOSPC));
  }
  job->failed = true;
  if (job->reserved) discard_download(*job->reserved);
}

// What "Coba lagi" fetches: the same address, for a GET of a source that can be asked again.
std::string retry_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (request == nullptr) return {};
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  if (uri == nullptr || (method != nullptr && g_ascii_strcasecmp(method, "GET") != 0)) return {};
  const std::string text = uri;
  if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) return {};
  return text;
}

void retry(Registry* registry, const std::string& uri, WebKitWebView* source) {
  WebKitWebView* view = source;
  if (view == nullptr || in_destruction(GTK_WIDGET(view))) {
    MainWindow* main = main_window(registry);
    view = main != nullptr ? object_of<WebKitWebView>(&main->view) : nullptr;
  }
  if (view == nullptr) return;
  WebKitDownload* again = webkit_web_view_download_uri(view, uri.c_str());
  if (again != nullptr) g_object_unref(again);
}

void show_failure(Job* job) {
  if (job->line == nullptr) {
    // Failed before its response: nothing showed it yet.
    GtkWidget* bar = bar_for(job);
    if (bar == nullptr) return;
    if (job->name.empty()) job->name = name_from_address(job->uri.empty() ? "" : job->uri);
    add_line(job, bar);
  }
  std::function<void()> on_retry;
  if (!job->uri.empty()) {
    GWeakRef* source = new GWeakRef;
    g_weak_ref_init(source, webkit_download_get_web_view(job->download));
    std::shared_ptr<GWeakRef> shared(source, [](GWeakRef* ref) {
      g_weak_ref_clear(ref);
      delete ref;
    });
    on_retry = [registry = job->registry, uri = job->uri, shared] {
      retry(registry, uri, object_of<WebKitWebView>(shared.get()));
    };
  }
  show_download_failed(job->line, download_failed_text(job->name, job->reason),
                       std::move(on_retry));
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
        show_download_finished(
            job->line,
            completed->named ? download_finished_text(job->name) : download_kept_text(job->name),
            job->name, completed->path);
      }
      saved = true;
    }
  }
  if (!saved) {
    if (job->cancelled_by_user) {
      if (job->line != nullptr) {
        GtkWidget* line = job->line;
        forget_line(*job);
        remove_download_line(line);
      }
    } else {
      show_failure(job);
    }
  }
  forget_line(*job);
  // The reference taken when the download started; the job goes with the download.
  g_object_unref(download);
}

void delete_job(gpointer data) {
  delete static_cast<Job*>(data);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* job = new Job;
  job->download = download;
  job->registry = static_cast<Registry*>(data);
  job->registry->jobs.push_back(job);
  job->uri = retry_uri(download);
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

void delete_registry(gpointer data) {
  auto* registry = static_cast<Registry*>(data);
  for (Job* job : registry->jobs) job->registry = nullptr;
  delete registry;
}

// A pop-up's window goes (closed by the user or by its page): its downloads go on, their
// lines on a main window's bar. Runs before the window's children are destroyed.
void on_popup_window_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  GtkWidget* bar = object_of<GtkWidget>(ref);
  if (bar == nullptr) return;
  auto* view_ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(bar), BAR_VIEW_KEY));
  WebKitWebView* view = view_ref != nullptr ? object_of<WebKitWebView>(view_ref) : nullptr;
  if (view == nullptr) return;
  GtkWidget* target = main_bar(registry_of(webkit_web_view_get_context(view)), bar);
  if (target != nullptr) move_download_lines(bar, target);
}

}  // namespace

void save_downloads_of(WebKitWebContext* context) {
  auto* registry = new Registry;
  g_object_set_data_full(G_OBJECT(context), REGISTRY_KEY, registry, delete_registry);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), registry);
}

bool download_if_unshowable(WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

void set_download_bar(GtkWidget* window, WebKitWebView* view, GtkWidget* bar, bool is_main) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, bar);
  g_object_set_data_full(G_OBJECT(view), BAR_KEY, ref, free_weak_ref);
  auto* view_ref = new GWeakRef;
  g_weak_ref_init(view_ref, view);
  g_object_set_data_full(G_OBJECT(bar), BAR_VIEW_KEY, view_ref, free_weak_ref);
  if (is_main) {
    if (Registry* registry = registry_of(webkit_web_view_get_context(view))) {
      auto main = std::make_unique<MainWindow>();
      g_weak_ref_set(&main->bar, bar);
      g_weak_ref_set(&main->view, view);
      registry->main_windows.push_back(std::move(main));
    }
    return;
  }
  auto* bar_ref = new GWeakRef;
  g_weak_ref_init(bar_ref, bar);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_popup_window_destroy), bar_ref,
      [](gpointer data, GClosure*) { free_weak_ref(data); }, static_cast<GConnectFlags>(0));
}

bool downloads_running(WebKitWebView* view) {
  Registry* registry = registry_of(webkit_web_view_get_context(view));
  if (registry == nullptr) return false;
  return std::any_of(registry->jobs.begin(), registry->jobs.end(),
                     [](Job* job) { return !job->ended && !job->cancelled_by_user; });
}

bool ends_the_program(GtkWidget* window, WebKitWebView* view) {
  Registry* registry = registry_of(webkit_web_view_get_context(view));
  GtkWidget* bar = bar_of(view);
  if (registry == nullptr || bar == nullptr) return false;
  const bool is_main =
      std::any_of(registry->main_windows.begin(), registry->main_windows.end(),
                  [bar](const auto& main) { return object_of<GtkWidget>(&main->bar) == bar; });
  if (!is_main) return false;
  GtkWidget* other = main_bar(registry, bar);
  return other == nullptr || gtk_widget_get_toplevel(other) == window;
}

void cancel_downloads(WebKitWebView* view) {
  Registry* registry = registry_of(webkit_web_view_get_context(view));
  if (registry == nullptr) return;
  // Stopping one may end it at once and take it out of the list.
  const std::vector<Job*> jobs = registry->jobs;
  for (Job* job : jobs) {
    if (std::find(registry->jobs.begin(), registry->jobs.end(), job) != registry->jobs.end())
      stop(job);
  }
}

void show_downloads_of_this_run(WebKitWebView* view) {
  if (GtkWidget* bar = bar_of(view)) show_all_download_lines(bar);
}

}  // namespace vorna::shell::gtk
