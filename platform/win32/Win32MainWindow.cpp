/*
 * Shows a window with a drawing surface and an install button, and carries out what MForm asks of
 * its WindowFacility. The constructor makes the window and the surface, Show sizes and centres the
 * window and adds the button, and Run then handles messages until WM_QUIT. The static window
 * procedures find the object through a pointer stored with each window. A click calls
 * InstallClicked from within Run's dispatch, so PumpEvents, when called during it, is a nested
 * loop that keeps the window painted. ApplyDpi turns the 96-DPI layout into pixels.
 */
#include "platform/win32/Win32MainWindow.h"

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "platform/win32/FailureBox.h"
#include "platform/win32/ProgramFile.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Text.h"

namespace zephrane {

namespace {

using win32::Widen;

constexpr wchar_t kMainClass[] = L"ZephraneGraphicsWindow";
constexpr wchar_t kSurfaceClass[] = L"ZephraneGraphicsSurface";
constexpr int kInstallButtonId = 1;
// There is no sizing border or maximise box, so the user cannot resize the window. Show computes
// the frame from the same styles, and the two must agree.
constexpr DWORD kMainStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = 0;

[[noreturn]] void ThrowNoWindow(const char* call) {
    // Read before the message is built, as allocating its strings could change it.
    const DWORD error = GetLastError();
    throw NoWindow(std::string(call) + (error ? " failed: " + win32::ErrorText(error)
                                              : " failed, and the system gave no reason"));
}

// A window made by CreateWindowExW, or NoWindow. The error is cleared first, so that the one told
// is this call's: Wine, with no display to make the window on, may fail and set none.
template <typename... Arguments>
HWND Create(Arguments... arguments) {
    SetLastError(ERROR_SUCCESS);
    const HWND made = CreateWindowExW(arguments...);
    if (!made) ThrowNoWindow("CreateWindowExW");
    return made;
}

// The program's icon at the size of a system metric; shared, so the system owns it.
HICON ProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                         GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_SHARED));
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HBRUSH background,
              bool withIcon = false) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    if (withIcon) {
        windowClass.hIcon = ProgramIcon(instance, SM_CXICON, SM_CYICON);
        windowClass.hIconSm = ProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
    }
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ThrowNoWindow("RegisterClassExW");
}

// The window object behind a handle, stored when the window was created.
Win32MainWindow* Owner(HWND window, UINT message, LPARAM lParam) {
    // WM_NCCREATE carries the last argument of Create, this, which is stored for later messages.
    // Messages that come before it, such as WM_GETMINMAXINFO, get null, so callers must check.
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Win32MainWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Place(HWND window, const RECT& rect) {
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Win32MainWindow::Win32MainWindow(HINSTANCE instance, PictureIo& io)
    : instance_(instance), form_(*this, io) {
    Register(instance_, kMainClass, MainProc, GetSysColorBrush(COLOR_BTNFACE), true);
    Register(instance_, kSurfaceClass, SurfaceProc, nullptr);

    // The size stays 0 until Show, which can use the DPI found below. The surface needs this
    // window as its parent, and ApplyDpi needs the surface.
    window_.reset(Create(kMainExStyle, kMainClass, Widen(kWindowTitle).c_str(), kMainStyle,
                         CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance_, this));
    surface_ = Create(0, kSurfaceClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                      0, window_.get(), nullptr, instance_, this);
    ApplyDpi(GetDpiForWindow(window_.get()));
}

// The window is shown before its button is made: the button's class is the manifest's common
// controls, whose loading the window need not wait for. Both are there for the first paint.
void Win32MainWindow::Show(int showCommand) {
    RECT frame{0, 0, Scale(Layout::kClientWidth), Scale(Layout::kClientHeight)};
    AdjustWindowRectExForDpi(&frame, kMainStyle, FALSE, kMainExStyle, dpi_);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // In a work area from 0 to 1920 a window 800 wide starts at (1920 - 800) / 2 = 560. Adding
    // work.left matters on a second monitor, whose area need not start at 0.
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    SetWindowPos(window_.get(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_.get(), showCommand);
    button_ =
        Create(0, WC_BUTTONW, Widen(kButtonCaption).c_str(),
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON | BS_MULTILINE,
               0, 0, 0, 0, window_.get(), reinterpret_cast<HMENU>(INT_PTR{kInstallButtonId}),
               instance_, nullptr);
    // The button stays above the surface, which it lies on.
    SetWindowPos(button_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The button was made with size 0 and no font; ApplyDpi now gives it both.
    ApplyDpi(dpi_);
    UpdateWindow(window_.get());
    SetFocus(button_);
}

int Win32MainWindow::Run() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and either ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Gives the window its dialog keys, such as Tab; a message handled here must not be
        // dispatched again.
        if (IsDialogMessageW(window_.get(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

int Win32MainWindow::Scale(int pixels) const {
    return MulDiv(pixels, dpi_, USER_DEFAULT_SCREEN_DPI);
}

RECT Win32MainWindow::Scaled(const Placement& p) const {
    // The edges are scaled, not the width, so that neighbours still meet. At 120 DPI a placement
    // with left 1 and width 1 runs from 1 to 3 (1.25 and 2.5 rounded), and one with left 2 starts
    // at 3; a width scaled by itself would be 1 and leave a gap.
    return {Scale(p.left), Scale(p.top), Scale(p.left + p.width), Scale(p.top + p.height)};
}

void Win32MainWindow::ApplyDpi(UINT dpi) {
    // GetDpiForWindow gives 0 on failure, which then counts as 96.
    dpi_ = dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
    Place(surface_, Scaled(form_.PB().placement()));
    if (!button_) return;  // until the window is shown
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_)) {
        UniqueFont font(CreateFontIndirectW(&metrics.lfMessageFont));
        if (font) {
            // The button takes the new font before the assignment deletes the old one; if no font
            // could be made, the old one stays in use.
            SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
            font_ = std::move(font);
        }
    }
    Place(button_, Scaled(Layout::kButton));
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    Win32MainWindow* owner = Owner(window, message, lParam);
    // While CreateWindowExW is still running, window_ is empty and HandleMain would pass a null
    // handle on. Those messages go straight to DefWindowProcW, whose answer to WM_NCCREATE lets
    // the creation continue.
    if (owner && owner->window_.get() == window) return owner->HandleMain(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32MainWindow::HandleMain(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kInstallButtonId && HIWORD(wParam) == BN_CLICKED) {
                // Set before the call and not cleared after it, so that a WM_CLOSE dispatched by
                // PumpEvents meanwhile is refused.
                running_ = true;
                InstallClicked();
                return 0;
            }
            break;
        case WM_DPICHANGED:
            // The high word is the new DPI, and lParam points to the window rectangle that Windows
            // suggests for it.
            ApplyDpi(HIWORD(wParam));
            Place(window_.get(), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_CLOSE:
            // A run ends the program by itself; its files are never left half written.
            if (running_) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window_.get(), message, wParam, lParam);
}

LRESULT CALLBACK Win32MainWindow::SurfaceProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    Win32MainWindow* owner = Owner(window, message, lParam);
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT:
            if (owner) {
                owner->PaintSurface();
                return 0;
            }
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// One image pixel per window pixel at 96 DPI; above it the image is enlarged without smoothing.
void Win32MainWindow::PaintSurface() {
    PAINTSTRUCT paint;
    // BeginPaint marks the surface as painted; without it WM_PAINT would keep coming and the loop
    // in PumpEvents would not end.
    HDC target = BeginPaint(surface_, &paint);
    const DibCanvas& canvas = *canvas_;
    if (dpi_ == USER_DEFAULT_SCREEN_DPI) {
        BitBlt(target, 0, 0, canvas.width(), canvas.height(), canvas.dc(), 0, 0, SRCCOPY);
    } else {
        SetStretchBltMode(target, COLORONCOLOR);
        StretchBlt(target, 0, 0, Scale(canvas.width()), Scale(canvas.height()), canvas.dc(), 0, 0,
                   canvas.width(), canvas.height(), SRCCOPY);
    }
    EndPaint(surface_, &paint);
}

std::unique_ptr<Canvas> Win32MainWindow::MakeCanvas() {
    auto canvas = std::make_unique<DibCanvas>();
    // The caller owns the canvas, and this plain pointer is good only while it lives. The call
    // comes while form_ is being built, before the window handles are set, so it must not use
    // them.
    canvas_ = canvas.get();
    return canvas;
}

void Win32MainWindow::SetTitle(const std::string& title) {
    SetWindowTextW(window_.get(), Widen(title).c_str());
}

void Win32MainWindow::PumpEvents() {
    // Marks the whole surface for repainting, so that the loop also shows what was drawn on the
    // canvas since the last paint.
    InvalidateRect(surface_, nullptr, FALSE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PeekMessageW has removed WM_QUIT, and without a new one Run would go on waiting.
            PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
            return;
        }
        if (IsDialogMessageW(window_.get(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32MainWindow::PlaceSurface(const Placement& placement) {
    Place(surface_, Scaled(placement));
    SetWindowPos(button_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32MainWindow::ShowInformation(const std::string& text, const std::string& title) {
    // MessageBoxW runs its own message loop, which repaints the surface behind the box while this
    // call waits.
    InvalidateRect(surface_, nullptr, FALSE);
    MessageBoxW(window_.get(), Widen(text).c_str(), Widen(title).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_APPLMODAL);
}

void Win32MainWindow::ReportFailure(const FailureReport& report) {
    InvalidateRect(surface_, nullptr, FALSE);
    win32::TellFailure(window_.get(), instance_, report);
}

// No message loop is left to unwind to: an outer install run must never resume.
void Win32MainWindow::EndProgram(int exitStatus) {
    // ExitProcess does not unwind the stack, so the callers' destructors do not run; buffered C
    // output is written out first.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(exitStatus));
}

std::filesystem::path Win32MainWindow::ProgramFolder() const {
    return win32::ProgramFile().parent_path();
}

ColourValue Win32MainWindow::WindowColour() const {
    // GetSysColor's 0x00BBGGRR is returned unconverted, so ColourValue must keep red in its lowest
    // byte.
    return GetSysColor(COLOR_WINDOW);
}

ColourValue Win32MainWindow::WindowTextColour() const {
    return GetSysColor(COLOR_WINDOWTEXT);
}

}  // namespace zephrane
