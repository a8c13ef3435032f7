/*
 * Runs body on a pthread of the given stack size and joins it, so the caller blocks until body is
 * done.
 */
#include <pthread.h>

#include <string>
#include <system_error>

#include "app/setup/config_thread.h"

namespace vorna::setup {
namespace {

// The pthread functions return their error code instead of setting errno, so it is passed in.
Error system_error(int code) {
  return make_error(std::system_category().message(code) + " (os error " + std::to_string(code) +
                    ")");
}

// The argument points at the caller's body, which stays alive because the caller joins before
// returning.
extern "C" void* run_body(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return system_error(rc);
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  // Skipped when the stack size was refused; rc then still carries that error past the clean-up.
  if (rc == 0) rc = pthread_create(&thread, &attributes, run_body, &body);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return system_error(rc);
  if (int joined = pthread_join(thread, nullptr); joined != 0) return system_error(joined);
  return success();
}

}  // namespace vorna::setup
