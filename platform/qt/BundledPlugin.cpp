#include "platform/qt/BundledPlugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace zephrane {

BundledPlugin LoadBundledPlugin() {
    BundledPlugin plugin;
    std::error_code error;
    // As Qt finds the application's folder, before Qt is there to ask.
    const std::filesystem::path programDir =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return plugin;
    if (!std::filesystem::exists(programDir / "qt.conf", error)) return plugin;
    const std::filesystem::path file =
        programDir / "zephrane-graphics-libs" / "plugins" / "platforms" / "libqxcb.so";
    if (!std::filesystem::exists(file, error)) return plugin;
    // Lazy, as Qt loads it: what is missing is missing at once, and nothing is bound twice.
    plugin.handle = {dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL), &dlclose};
    if (!plugin.handle) {
        const char* why = dlerror();
        plugin.problem =
            "zephrane-graphics needs a system library that this desktop lacks, or has in too old "
            "a version; install it with the system's package manager: " +
            std::string(why ? why : file.string() + " could not be loaded");
    }
    return plugin;
}

}  // namespace zephrane
