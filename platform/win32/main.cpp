// zephrane-graphics.exe: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
// clang-format off
#include <windows.h>  // before the platform headers that build on it
// clang-format on

#include <exception>

#include "format/PictureFiles.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // No InitCommonControlsEx: the manifest's common controls are loaded by the button's class
    // when the button is made, after the window is shown; importing them would load them first.
    try {
        zephrane::FilePictureIo pictures;
        zephrane::Win32MainWindow window(instance, pictures);
        window.Show(showCommand);
        return window.Run();
    } catch (const std::exception& failure) {
        MessageBoxW(nullptr, zephrane::win32::Widen(failure.what()).c_str(),
                    zephrane::win32::Widen(zephrane::kWindowTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
