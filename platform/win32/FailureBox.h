// The failure box on Win32: a task dialog of the report that shows its text as written and fits
// the work area of its monitor, shortening the report's paths in the middle where it must.
#pragma once

#include <windows.h>

#include <string>

#include "installer/FailureReport.h"

namespace zephrane::win32 {

// Shows the box over `owner` until the player dismisses it.
void ShowFailureBox(HWND owner, HINSTANCE instance, const std::wstring& title,
                    const FailureReport& report);

}  // namespace zephrane::win32
