/*
 * Passes DPI awareness on to the window shell's helper and decides whether a fatal report still
 * needs a dialog.
 */
#include "app/program/win32_process.h"

#include <windows.h>

#include "shell/win32/error_dialog.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/monitors.h"

namespace vorna::program {
namespace {

// GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on failure;
// a handle of unknown type counts as unread too.
bool standard_error_is_read() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  return ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void become_dpi_aware() {
  shell::win32::become_dpi_aware();
}

void show_fatal_report_if_unseen(std::string_view report) {
  if (standard_error_is_read()) return;
  if (report.find(shell::win32::MISSING_RUNTIME_REPORT) != std::string_view::npos) return;
  shell::win32::show_error_dialog(nullptr, FATAL_DIALOG_INSTRUCTION, report);
}

}  // namespace vorna::program
