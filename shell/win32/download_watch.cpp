/*
 * Holds a reference to the downloads it is given until they are found to have ended. It subscribes
 * to no events: add, running and cancel_all each begin with forget_ended, which asks every held
 * operation for its state, so the list is only as fresh as the last call.
 */
#include "shell/win32/download_watch.h"

#include <algorithm>

namespace vorna::shell::win32 {
namespace {

bool is_running(ICoreWebView2DownloadOperation* operation) {
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
  if (FAILED(operation->get_State(&state))) return false;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return true;
  // An interrupted download counts as running only while it can resume; a state that cannot be
  // read counts as ended.
  if (state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) return false;
  BOOL can_resume = FALSE;
  return SUCCEEDED(operation->get_CanResume(&can_resume)) && can_resume != FALSE;
}

}  // namespace

void DownloadWatch::add(ComRef<ICoreWebView2DownloadOperation> operation) {
  forget_ended();
  if (operation) operations_.push_back(std::move(operation));
}

bool DownloadWatch::running() {
  forget_ended();
  return !operations_.empty();
}

void DownloadWatch::cancel_all() {
  forget_ended();
  // Cancelling may raise the operation's events at once; the list is not touched meanwhile.
  auto running = std::move(operations_);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  operations_.clear();
  for (auto& operation : running) operation->Cancel();
}

void DownloadWatch::forget_ended() {
  std::erase_if(operations_, [](const ComRef<ICoreWebView2DownloadOperation>& operation) {
    return !is_running(operation.get());
  });
}

DownloadWatch& program_downloads() {
  static DownloadWatch watch;
  return watch;
}

}  // namespace vorna::shell::win32
