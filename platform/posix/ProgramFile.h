// Where the running program's own file lies, however it was started.
#pragma once

#include <filesystem>

namespace zephrane {

// The program file, symbolic links resolved. Started through the dynamic loader
// ("/lib64/ld-linux-x86-64.so.2 ./zephrane-graphics", the way to run it from a drive that marks
// no file executable), this is the program the loader ran, not the loader. Empty when the system
// does not say.
std::filesystem::path ProgramFile();

}  // namespace zephrane
