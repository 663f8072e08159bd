// Whether every line of text in the dialog box titled TITLE fits its control, as the system lays
// it out: a run of text with no place to break that is wider than its control is cut off at the
// control's edge, which a screenshot cannot tell from a line that fills it.
//   box-fits.exe TITLE
// Prints each text control's width beside the width its text needs; exit status 1 if one needs
// more, 2 if there is no such box.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Control {
    HWND window;
    std::wstring text;
};

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (lstrcmpiW(className, L"Static") != 0 || !IsWindowVisible(window)) return TRUE;
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return TRUE;
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), length + 1));
    reinterpret_cast<std::vector<Control>*>(list)->push_back({window, text});
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const HWND box = FindWindowW(L"#32770", argv[1]);
    if (!box) {
        std::fprintf(stderr, "no box titled so\n");
        return 2;
    }
    std::vector<Control> controls;
    EnumChildWindows(box, Collect, reinterpret_cast<LPARAM>(&controls));
    int status = controls.empty() ? 2 : 0;
    const HDC dc = GetDC(box);
    for (const Control& control : controls) {
        RECT client{};
        GetClientRect(control.window, &client);
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control.window, WM_GETFONT, 0, 0));
        const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        RECT needed{0, 0, client.right, 0};
        DrawTextW(dc, control.text.c_str(), int(control.text.size()), &needed,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, old);
        std::printf("control %ld wide, its text needs %ld\n", long(client.right),
                    long(needed.right));
        if (needed.right > client.right) status = 1;
    }
    ReleaseDC(box, dc);
    return status;
}
