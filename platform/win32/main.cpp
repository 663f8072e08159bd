// zephrane-graphics.exe: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
// clang-format off
#include <windows.h>  // before the platform headers that build on it
// clang-format on

#include <exception>
#include <string>

#include "format/PictureFiles.h"
#include "installer/FailureReport.h"
#include "platform/win32/FailureBox.h"
#include "platform/win32/Win32MainWindow.h"

extern "C" int WinMainCRTStartup();

// The game's folder holds whatever mod loaders and overlays leave there, proxy DLLs named as the
// system's own among them. So from the entry point on, before the C runtime starts and the
// program's statics are made, every DLL loaded by name, by us or by the system's DLLs on our
// behalf (uxtheme, comctl32 and the rest), comes from System32 alone: never from the game's
// folder, the current folder or the PATH. The imports are all known DLLs, which the system
// itself maps from System32.
extern "C" int ZephraneStart() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Wine's loader looks up the imports of its own DLLs that load later (its X11 driver's, its
    // common controls') in the program's folder still: under Wine those are loaded from System32
    // here, in their order of dependence, so that a name once loaded is never looked up again.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        for (const wchar_t* name : {L"rpcrt4.dll", L"combase.dll", L"ole32.dll", L"msimg32.dll"})
            LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return WinMainCRTStartup();
}

namespace {

// The step leads, as in every report; where no window can be made, no box can be shown either.
constexpr char kNoWindowStep[] =
    "zephrane-graphics needs a desktop to show its window on: start it on a desktop; under Wine, "
    "with a display.";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // No InitCommonControlsEx: the manifest's common controls are loaded by the button's class
    // when the button is made, after the window is shown; importing them would load them first.
    try {
        zephrane::FilePictureIo pictures;
        zephrane::Win32MainWindow window(instance, pictures);
        window.Show(showCommand);
        return window.Run();
    } catch (const zephrane::NoWindow& failure) {
        zephrane::win32::TellFailure(nullptr, instance,
                                     {kNoWindowStep, failure.what() + std::string("."), {}});
        return 1;
    } catch (const std::exception& failure) {
        zephrane::win32::TellFailure(nullptr, instance, zephrane::ReportOn(failure, {}));
        return 1;
    }
}
