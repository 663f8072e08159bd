// What the dialog box titled TITLE shows, as the system lays it out, read from its own controls:
// a run of text with no place to break that is wider than its control is cut off at the
// control's edge, which a screenshot cannot tell from a line that fills it.
//   box-fits.exe TITLE
// Prints, in UTF-8, one line for the box and one for each control it shows:
//   box LEFT TOP RIGHT BOTTOM                   the box on the screen
//   work LEFT TOP RIGHT BOTTOM                  the work area of the box's monitor
//   text fits|cut TEXT                          a text control, its text as the control shows it
//                                               (a line end in it as U+2028)
//   button fits|cut LEFT TOP RIGHT BOTTOM TEXT  a button, on the screen
// Exit status 1 if a control cuts its text off, 2 if there is no such box.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Text.h"

namespace {

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), length + 1));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The text as a control that takes & as a prefix draws it: && is one &, & before another
// character underlines it.
std::wstring WithoutPrefixes(const std::wstring& text) {
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            shown += text[i];
        } else if (i + 1 < text.size()) {
            shown += text[++i];
        }
    }
    return shown;
}

// In UTF-8, a line end inside the text as U+2028, so that each control's text is one line.
std::string Utf8(std::wstring text) {
    std::replace(text.begin(), text.end(), L'\n', L'\u2028');
    return zephrane::win32::Narrow(text);
}

// Whether the text fits the rectangle, as DrawText breaks it between words.
bool Fits(HDC dc, HWND control, const std::wstring& text, RECT room, UINT prefix) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT needed{0, 0, room.right - room.left, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | prefix);
    SelectObject(dc, old);
    return needed.right <= room.right - room.left && needed.bottom <= room.bottom - room.top;
}

// Wine's task dialog draws its expand button's label beside an arrow 10 dialog units wide and
// half a digit's width apart, in the button's own font.
int ArrowWidth(HDC dc, HWND button) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE alphabet{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &alphabet);
    INT digit = 0;
    GetCharWidth32W(dc, L'0', L'0', &digit);
    SelectObject(dc, old);
    const int baseUnit = (alphabet.cx / 26 + 1) / 2;
    return MulDiv(10, baseUnit, 4) + digit / 2;
}

struct Report {
    HWND box;
    HDC dc;
    bool cut = false;
    bool any = false;
};

BOOL CALLBACK Read(HWND control, LPARAM data) {
    Report& report = *reinterpret_cast<Report*>(data);
    if (!IsWindowVisible(control)) return TRUE;
    const std::wstring className = ClassOf(control);
    const std::wstring text = TextOf(control);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    RECT client{};
    GetClientRect(control, &client);
    if (lstrcmpiW(className.c_str(), L"Static") == 0 && !text.empty()) {
        const bool prefixed = !(style & SS_NOPREFIX);
        const bool fits = Fits(report.dc, control, text, client, prefixed ? 0 : DT_NOPREFIX);
        std::printf("text %s %s\n", fits ? "fits" : "cut",
                    Utf8(prefixed ? WithoutPrefixes(text) : text).c_str());
        report.cut |= !fits;
        report.any = true;
    } else if (lstrcmpiW(className.c_str(), L"Button") == 0) {
        // An owner-drawn button is Wine's expand button; a push button's label is one line.
        bool fits = true;
        if ((style & BS_TYPEMASK) == BS_OWNERDRAW) {
            RECT room = client;
            room.left += ArrowWidth(report.dc, control);
            fits = Fits(report.dc, control, text, room, 0);
        }
        RECT rect{};
        GetWindowRect(control, &rect);
        std::printf("button %s %ld %ld %ld %ld %s\n", fits ? "fits" : "cut", long(rect.left),
                    long(rect.top), long(rect.right), long(rect.bottom),
                    Utf8(WithoutPrefixes(text)).c_str());
        report.cut |= !fits;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    // The box's own pixels, not those of a program the system scales.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const HWND box = FindWindowW(L"#32770", argv[1]);
    if (!box) {
        std::fprintf(stderr, "no box titled so\n");
        return 2;
    }
    RECT rect{};
    GetWindowRect(box, &rect);
    std::printf("box %ld %ld %ld %ld\n", long(rect.left), long(rect.top), long(rect.right),
                long(rect.bottom));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    std::printf("work %ld %ld %ld %ld\n", long(work.left), long(work.top), long(work.right),
                long(work.bottom));
    Report report{box, GetDC(box)};
    EnumChildWindows(box, Read, reinterpret_cast<LPARAM>(&report));
    ReleaseDC(box, report.dc);
    std::fflush(stdout);
    if (!report.any) return 2;
    return report.cut ? 1 : 0;
}
