// Where the running program's own file lies, however it was started.
#pragma once

#include <filesystem>

namespace zephrane::win32 {

// The program file's whole path in its ordinary form, from a drive (C:\...) or a share
// (\\server\share\...), started by an ordinary or an extended path. Throws std::system_error
// when the system does not say.
std::filesystem::path ProgramFile();

}  // namespace zephrane::win32
