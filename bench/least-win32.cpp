// The least Win32 program that shows the installer's window: the title and the button in their
// places, nothing else. What the .exe's start-up is measured against (timing.sh).
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The quit message makes GetMessageW return 0; without it the loop would go on waiting after
    // the window is gone.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush may be a system colour index plus one, cast to a handle.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"LeastWindow";
    RegisterClassW(&windowClass);
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, 521, 119};
    // 521 by 119 is the client area, but CreateWindowW takes the outer size. The call grows the
    // rectangle by border and caption, moving left and top below zero, so the size is taken as
    // differences.
    AdjustWindowRect(&frame, kStyle, FALSE);
    HWND window = CreateWindowW(L"LeastWindow", L"Zephrane graphics file expander", kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    CreateWindowW(L"BUTTON", L"Click Here to Install All The Graphics",
                  WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_MULTILINE, 160, 40, 171, 41, window,
                  nullptr, instance, nullptr);
    ShowWindow(window, showCommand);
    MSG message;
    // GetMessageW gives 0 on quit and -1 on an error; testing for more than 0 ends the loop on
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
