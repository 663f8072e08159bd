// Paths as the Windows file layer gives them to the system: in the extended form, to which no
// length limit applies, and back in the ordinary form that the player is shown. The conversion
// is plain string work, tested on both builds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zephrane::win32 {

// A full path, C:\... or \\server\share\..., in the extended form that the system takes as it
// is: \\?\C:\... or \\?\UNC\server\share\... So `/` is made `\`, repeated separators one, and
// `.` and `..` are resolved here, as the system resolves them in the ordinary form. A path
// already extended, a device path and one that is not full come back as they are.
std::wstring ExtendedPath(std::wstring_view path);

// The ordinary form of an extended path; any other path comes back as it is.
std::wstring OrdinaryPath(std::wstring_view path);

// Whether `path` is full: on a drive, on a share, extended or a device's. The C++ library's
// is_absolute does not know a share's \\server\share as a root.
bool IsFullPath(std::wstring_view path);

#ifdef _WIN32
// `file` as the system is given it: a full path extended. A relative one is left to the system,
// which resolves it against the current folder, a device's name such as NUL among them.
inline std::wstring SystemPath(const std::filesystem::path& file) {
    return ExtendedPath(file.native());
}
#endif

}  // namespace zephrane::win32
