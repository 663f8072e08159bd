/*
 * Converts Windows paths between their ordinary and extended forms by string work alone, without
 * asking the system whether anything exists. ExtendedPath splits off the root, a drive or a server
 * and share, and rebuilds the rest from the names that Names resolves. IsFullPath relies on that
 * conversion to recognise a root, and OrdinaryPath takes the prefix off again.
 */
#include "platform/win32/LongPath.h"

#include <algorithm>
#include <vector>

namespace zephrane::win32 {

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedUnc = L"\\\\?\\UNC\\";

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The names of `path`'s folders and file, `.` and `..` resolved; `..` stops at the root.
std::vector<std::wstring_view> Names(std::wstring_view path) {
    // The names are views into the caller's text, which must outlive them.
    std::vector<std::wstring_view> names;
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::wstring_view name = path.substr(0, end);
        path.remove_prefix(end < path.size() ? end + 1 : end);
        if (name.empty() || name == L".") continue;
        // With nothing left to drop, `..` is ignored: C:\a\..\..\b gives just b, and so C:\b.
        if (name == L"..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return names;
}

bool IsPassedUnparsed(std::wstring_view path) {
    return path.size() >= 4 && IsSeparator(path[0]) && (IsSeparator(path[1]) || path[1] == L'?') &&
           (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

}  // namespace

bool IsFullPath(std::wstring_view path) {
    // A path with a recognised root gains a prefix, so a changed result means that it is full.
    return IsPassedUnparsed(path) || ExtendedPath(path) != path;
}

std::wstring ExtendedPath(std::wstring_view path) {
    // \\?\, \\.\ and \??\ all pass to the system unparsed already.
    if (IsPassedUnparsed(path)) return std::wstring(path);

    std::wstring extended;
    std::wstring_view rest;
    bool drive = false;
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
        extended = kExtended;
        extended += path.substr(0, 2);
        rest = path.substr(3);
        drive = true;
    } else if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
               !IsSeparator(path[2])) {
        // \\server\share is the root of a path on a share: without both it is not a full path.
        std::wstring_view after = path.substr(2);
        const std::size_t serverEnd = after.find_first_of(L"\\/");
        if (serverEnd == std::wstring_view::npos) return std::wstring(path);
        const std::wstring_view server = after.substr(0, serverEnd);
        after.remove_prefix(serverEnd + 1);
        // With no separator after the share, npos is cut to the text's length and the share runs
        // to the end.
        const std::size_t shareEnd = std::min(after.find_first_of(L"\\/"), after.size());
        if (shareEnd == 0) return std::wstring(path);
        extended = kExtendedUnc;
        extended += server;
        extended += L'\\';
        extended += after.substr(0, shareEnd);
        rest = after.substr(shareEnd);
    } else {
        return std::wstring(path);
    }
    for (const std::wstring_view name : Names(rest)) {
        extended += L'\\';
        extended += name;
    }
    if (drive && extended.size() == kExtended.size() + 2) extended += L'\\';  // the drive's root
    return extended;
}

std::wstring OrdinaryPath(std::wstring_view path) {
    if (path.starts_with(kExtendedUnc))
        return L"\\\\" + std::wstring(path.substr(kExtendedUnc.size()));
    // Only a drive path sheds this prefix; a volume's \\?\Volume{...} has no such shorter form and
    // stays whole.
    if (path.starts_with(kExtended) && path.size() >= kExtended.size() + 2 &&
        IsDriveLetter(path[kExtended.size()]) && path[kExtended.size() + 1] == L':')
        return std::wstring(path.substr(kExtended.size()));
    return std::wstring(path);
}

}  // namespace zephrane::win32
