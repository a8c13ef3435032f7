/*
 * Runs body on a Windows thread with the given stack reservation and waits without limit. The
 * thread gets only a pointer to body, so the wait must end before the function returns.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "app/setup/config_thread.h"

namespace vorna::setup {
namespace {

// Call this straight after the failing function: a later system call may replace the thread's last
// error.
Error last_error() {
  const DWORD code = GetLastError();
  return make_error(std::system_category().message(static_cast<int>(code)) + " (os error " +
                    std::to_string(code) + ")");
}

DWORD WINAPI run_body(LPVOID argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return 0;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> body) {
  // The size is the reserved stack, not memory committed up front.
  HANDLE thread = CreateThread(nullptr, stack_size, run_body, &body,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return last_error();
  const DWORD waited = WaitForSingleObject(thread, INFINITE);
  // The error is read here, before CloseHandle has a chance to change it.
  Result<void> result = waited == WAIT_OBJECT_0 ? success() : Result<void>(last_error());
  CloseHandle(thread);
  return result;
}

}  // namespace vorna::setup
