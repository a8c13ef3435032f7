// The Windows program as a process, apart from its window shell: the DPI awareness it asks
// for before anything else, and fatal reports a user sees without a console.
#pragma once

#include <string_view>

namespace vorna::program {

// Per-monitor DPI awareness (v2, else v1). Windows fixes a process's awareness with its first
// window: this is the first thing the program does, in every copy.
void become_dpi_aware();

// A fatal report has been written to standard error. When that goes nowhere (a start from
// Explorer or the Start menu: no handle, or one of unknown type), it also shows in a task
// dialog, which returns once the user closed it. Not after the missing-runtime dialog, which
// has told the user already.
void show_fatal_report_if_unseen(std::string_view report);

// The dialog's main instruction above the report.
inline constexpr std::string_view FATAL_DIALOG_INSTRUCTION = "VORNA tidak dapat dimulai.";

}  // namespace vorna::program
