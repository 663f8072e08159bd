#include "platform/win32/FailureBox.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "installer/MForm.h"
#include "platform/win32/Text.h"

namespace zephrane::win32 {

namespace {

constexpr std::size_t kWhole = std::string::npos;

struct BoxTexts {
    std::wstring headline;
    std::wstring body;
    std::wstring detail;
};

// The text as the box takes it; a box that takes & as the mark of a shortcut gets each doubled.
std::wstring ForTheBox(std::string_view text, bool prefixes) {
    // The box wraps a long path between its folders, so that all of it shows.
    std::wstring wide = Widen(BreakablePaths(text));
    if (!prefixes) return wide;
    std::wstring doubled;
    for (const wchar_t c : wide) {
        doubled += c;
        if (c == L'&') doubled += c;
    }
    return doubled;
}

// The box's texts with the report's paths no longer than `longest` characters. Where one was
// shortened, the details begin with the file and the cause written whole.
BoxTexts TextsOf(const FailureReport& report, std::size_t longest, bool prefixes) {
    const std::string headline = ShortenedPaths(report.headline, longest);
    const std::string body = ShortenedPaths(report.body, longest);
    std::string detail = report.detail;
    if (headline != report.headline || body != report.body)
        detail = report.body + (detail.empty() ? "" : "\n\n" + detail);
    return {ForTheBox(headline, prefixes), ForTheBox(body, prefixes), ForTheBox(detail, prefixes)};
}

RECT WorkArea(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

std::wstring TextOf(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), int(text.size())));
    return text;
}

bool IsClass(HWND window, const wchar_t* name) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    return lstrcmpiW(className, name) == 0;
}

template <typename Visit>
void ForEachChild(HWND dialog, Visit visit) {
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) {
            (*reinterpret_cast<Visit*>(data))(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&visit));
}

class FailureBox {
  public:
    FailureBox(HWND owner, HINSTANCE instance, const std::wstring& title,
               const FailureReport& report)
        : owner_(owner), report_(report), hadDetails_(!report.detail.empty()) {
        config_.cbSize = sizeof config_;
        config_.hwndParent = owner;
        config_.hInstance = instance;
        // Details below the button, so that they never push it off the screen.
        config_.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                          TDF_EXPAND_FOOTER_AREA;
        // Wine's task dialog closes on Esc only through a button of the cancel's id, whatever
        // the flag says: the box's one button is that, as the system's own OK is not.
        config_.cButtons = 1;
        config_.pButtons = &kButton;
        config_.pszWindowTitle = title.c_str();
        config_.pszMainIcon = TD_ERROR_ICON;
        config_.pfCallback = Callback;
        config_.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
        Configure(kWhole);
    }

    template <typename TaskDialogIndirect>
    HRESULT Show(TaskDialogIndirect taskDialogIndirect) {
        return taskDialogIndirect(&config_, nullptr, nullptr, nullptr);
    }

  private:
    static constexpr TASKDIALOG_BUTTON kButton{IDCANCEL, L"OK"};

    // The config's texts, as the dialog takes them, with paths no longer than `longest`.
    void Configure(std::size_t longest) {
        texts_ = TextsOf(report_, longest, prefixes_);
        config_.pszMainInstruction = texts_.headline.c_str();
        config_.pszContent = texts_.body.c_str();
        config_.pszExpandedInformation = texts_.detail.empty() ? nullptr : texts_.detail.c_str();
        config_.pszCollapsedControlText = L"Details";
        config_.pszExpandedControlText = L"Hide details";
    }

    static HRESULT CALLBACK Callback(HWND dialog, UINT notification, WPARAM, LPARAM,
                                     LONG_PTR data) {
        auto& box = *reinterpret_cast<FailureBox*>(data);
        switch (notification) {
            case TDN_CREATED:
                box.prefixes_ = TakesPrefixes(dialog, box.texts_.headline);
                [[fallthrough]];
            case TDN_NAVIGATED:
                box.Fit(dialog);
                break;
            case TDN_EXPANDO_BUTTON_CLICKED:
                MakeRoomForExpandLabel(dialog);
                box.Place(dialog);
                break;
        }
        return S_OK;
    }

    // Wine's task dialog makes its labels static controls that take & as the mark of a
    // shortcut, where Windows shows the text as written: a label of the headline that takes the
    // mark is Wine's.
    static bool TakesPrefixes(HWND dialog, const std::wstring& headline) {
        bool takes = false;
        ForEachChild(dialog, [&](HWND child) {
            takes |= IsClass(child, L"Static") &&
                     !(GetWindowLongW(child, GWL_STYLE) & SS_NOPREFIX) && TextOf(child) == headline;
        });
        return takes;
    }

    void SetTexts(HWND dialog, std::size_t longest) {
        Configure(longest);
        SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_MAIN_INSTRUCTION,
                     reinterpret_cast<LPARAM>(texts_.headline.c_str()));
        SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                     reinterpret_cast<LPARAM>(texts_.body.c_str()));
        if (config_.pszExpandedInformation)
            SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_EXPANDED_INFORMATION,
                         reinterpret_cast<LPARAM>(texts_.detail.c_str()));
    }

    static bool FitsWorkArea(HWND dialog) {
        RECT box{}, work = WorkArea(dialog);
        GetWindowRect(dialog, &box);
        return box.bottom - box.top <= work.bottom - work.top &&
               box.right - box.left <= work.right - work.left;
    }

    // The longest paths with which the box fits the work area, the dialog laid out for them.
    std::size_t FittingLength(HWND dialog) {
        SetTexts(dialog, kWhole);
        if (FitsWorkArea(dialog)) return kWhole;
        std::size_t fits = 0, fails = std::max(report_.headline.size(), report_.body.size());
        while (fails - fits > 1) {
            const std::size_t middle = fits + (fails - fits) / 2;
            SetTexts(dialog, middle);
            (FitsWorkArea(dialog) ? fits : fails) = middle;
        }
        SetTexts(dialog, fits);
        return fits;
    }

    // Shortened paths need the details for the whole one: a dialog made without details is made
    // again with them, and fitted again.
    void Fit(HWND dialog) {
        const std::size_t longest = FittingLength(dialog);
        if (longest != kWhole && !hadDetails_) {
            hadDetails_ = true;
            SendMessageW(dialog, TDM_NAVIGATE_PAGE, 0, reinterpret_cast<LPARAM>(&config_));
            return;
        }
        MakeRoomForExpandLabel(dialog);
        Place(dialog);
    }

    // Centred on the window, within the work area, its top first.
    void Place(HWND dialog) {
        RECT box{}, window{}, work = WorkArea(dialog);
        GetWindowRect(dialog, &box);
        GetWindowRect(owner_, &window);
        const int width = box.right - box.left, height = box.bottom - box.top;
        int left = (window.left + window.right - width) / 2;
        int top = placed_ ? box.top : (window.top + window.bottom - height) / 2;
        left = std::max(std::min(left, int(work.right) - width), int(work.left));
        top = std::max(std::min(top, int(work.bottom) - height), int(work.top));
        SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }

    // Wine draws the label of its expand button, an owner-drawn button, beside the arrow in the
    // width it measured for the label alone, and cuts a label of two words off after the first:
    // the button is widened to hold the arrow, a square as high as the button, beside the label.
    static void MakeRoomForExpandLabel(HWND dialog) {
        ForEachChild(dialog, [](HWND child) {
            if (!IsClass(child, L"Button") ||
                (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW)
                return;
            const std::wstring text = TextOf(child);
            RECT rect{}, label{};
            GetClientRect(child, &rect);
            const HDC dc = GetDC(child);
            const HGDIOBJ old =
                SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
            DrawTextW(dc, text.c_str(), int(text.size()), &label, DT_CALCRECT | DT_SINGLELINE);
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            SelectObject(dc, old);
            ReleaseDC(child, dc);
            const int needed = label.right + rect.bottom + metrics.tmAveCharWidth;
            if (rect.right < needed)
                SetWindowPos(child, nullptr, 0, 0, needed, rect.bottom,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }

    HWND owner_;
    const FailureReport& report_;
    TASKDIALOGCONFIG config_{};
    BoxTexts texts_;
    bool prefixes_ = false;
    bool hadDetails_;
    bool placed_ = false;
};

}  // namespace

// A task dialog: the headline as its main instruction, the file and the cause as its content,
// the fallback's story behind its details button. The comctl32 of the manifest has it; any other
// comctl32 gets the plain box with the same text.
void TellFailure(HWND owner, HINSTANCE instance, const FailureReport& report) {
    std::fprintf(stderr, "%s\n", report.Text().c_str());
    std::fflush(stderr);
    const std::wstring title = Widen(kWindowTitle);
    using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const auto taskDialogIndirect =
        reinterpret_cast<TaskDialogIndirectFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    if (taskDialogIndirect) {
        FailureBox box(owner, instance, title, report);
        if (SUCCEEDED(box.Show(taskDialogIndirect))) return;
    }
    const BoxTexts texts = TextsOf(report, kWhole, false);
    std::wstring text = texts.headline + L"\n\n" + texts.body;
    if (!texts.detail.empty()) text += L"\n\n" + texts.detail;
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_APPLMODAL);
}

}  // namespace zephrane::win32
