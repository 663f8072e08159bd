#include "platform/win32/ProgramFile.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/win32/LongPath.h"

namespace zephrane::win32 {

namespace {

[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// The whole path that the process was started by, in the system's form. GetModuleFileNameW is
// not asked: Wine gives it without its \\?\ for a start by a share, as a relative UNC\server\...
std::wstring ImageName() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = DWORD(name.size());
        if (QueryFullProcessImageNameW(GetCurrentProcess(), 0, name.data(), &length)) {
            name.resize(length);
            return name;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            ThrowLastError("QueryFullProcessImageNameW");
        name.resize(name.size() * 2);
    }
}

// The file's name on its drive, \\?\C:\..., as the open file tells it.
std::wstring DriveName(const std::wstring& file) {
    const HANDLE opened =
        CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return file;
    const std::unique_ptr<void, decltype(&CloseHandle)> handle(opened, CloseHandle);
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle.get(), name.data(), DWORD(name.size()), 0);
        if (length == 0) return file;
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);
    }
}

}  // namespace

std::filesystem::path ProgramFile() {
    std::wstring name = ImageName();
    // Started by \\?\unix\..., Wine names the program by its Unix path, which neither the player
    // nor every file call of Wine's own takes: the drive that holds it names it instead.
    constexpr std::wstring_view kWineUnix = L"\\\\?\\unix\\";
    if (name.size() > kWineUnix.size() &&
        CompareStringOrdinal(name.data(), int(kWineUnix.size()), kWineUnix.data(),
                             int(kWineUnix.size()), TRUE) == CSTR_EQUAL)
        name = DriveName(name);
    // The player is shown the ordinary form; the file layer extends every path itself.
    return OrdinaryPath(name);
}

}  // namespace zephrane::win32
