// The installer's window on Win32: the title, the install button above the drawing surface, the
// message boxes and the event pump that the installer asks of its window facility. Layout
// measures are pixels at 96 DPI, scaled by the monitor's DPI; the surface's image is not scaled.
#pragma once

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

#include "installer/MForm.h"
#include "installer/WindowFacility.h"
#include "platform/win32/DibCanvas.h"

namespace zephrane {

// The window or one of its controls could not be made: most often there is no display to show
// them on. what() names the call and the system's cause.
class NoWindow : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Win32MainWindow : public WindowFacility {
  public:
    Win32MainWindow(HINSTANCE instance, PictureIo& io);
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    void Show(int showCommand);
    // Handles window events until the window is closed; returns the exit status.
    int Run();

    // WindowFacility
    std::unique_ptr<Canvas> MakeCanvas() override;
    void SetTitle(const std::string& title) override;
    void PumpEvents() override;
    void PlaceSurface(const Placement& placement) override;
    void ShowInformation(const std::string& text, const std::string& title) override;
    void ReportFailure(const FailureReport& report) override;
    [[noreturn]] void EndProgram(int exitStatus) override;
    std::filesystem::path ProgramFolder() const override;
    ColourValue WindowColour() const override;
    ColourValue WindowTextColour() const override;

  private:
    struct WindowDestroyer {
        void operator()(HWND window) const {
            if (IsWindow(window)) DestroyWindow(window);
        }
    };
    struct FontDeleter {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;
    using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

    static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SurfaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMain(UINT message, WPARAM wParam, LPARAM lParam);
    void PaintSurface();
    // Sizes the window and its controls for the DPI.
    void ApplyDpi(UINT dpi);
    int Scale(int pixels) const;
    RECT Scaled(const Placement& placement) const;

    HINSTANCE instance_;
    // The surface's canvas, which the surface owns and the window paints from; made while form_
    // is built, so declared before it.
    const DibCanvas* canvas_ = nullptr;
    MForm form_;
    UniqueWindow window_;
    HWND surface_ = nullptr;
    HWND button_ = nullptr;
    UniqueFont font_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    bool running_ = false;
};

}  // namespace zephrane
