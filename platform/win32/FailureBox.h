// The failure box on Win32: a task dialog of the report that shows its text as written and fits
// the work area of its monitor, shortening the report's paths in the middle where it must.
#pragma once

#include <windows.h>

#include <string>

#include "installer/FailureReport.h"

namespace zephrane::win32 {

// Tells the report whole on standard error, then shows it in the box over `owner` (none before
// the window is made) until the player dismisses it.
void TellFailure(HWND owner, HINSTANCE instance, const FailureReport& report);

}  // namespace zephrane::win32
