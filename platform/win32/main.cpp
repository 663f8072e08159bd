// zephrane-graphics.exe: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
// clang-format off
#include <windows.h>  // before the platform headers that build on it
// clang-format on
#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "platform/win32/Text.h"
#include "platform/win32/WicPictureIo.h"
#include "platform/win32/Win32MainWindow.h"

namespace {

class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

  private:
    HRESULT result_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ComApartment com;
    try {
        zephrane::WicPictureIo pictures;
        zephrane::Win32MainWindow window(instance, pictures);
        window.Show(showCommand);
        return window.Run();
    } catch (const std::exception& failure) {
        MessageBoxW(nullptr, zephrane::win32::Widen(failure.what()).c_str(),
                    zephrane::win32::Widen(zephrane::kWindowTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
