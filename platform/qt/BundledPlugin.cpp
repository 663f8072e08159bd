#include "platform/qt/BundledPlugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

namespace zephrane {

FolderDescriptor::~FolderDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// One name at a time, so that no name handed to the system is longer than one folder's.
FolderDescriptor OpenFolder(const std::filesystem::path& folder) {
    FolderDescriptor open(
        ::open(folder.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::filesystem::path& name : folder.relative_path()) {
        if (open.get() < 0) break;
        if (name.empty()) continue;
        open =
            FolderDescriptor(::openat(open.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return open;
}

}  // namespace

BundledPlugin LoadBundledPlugin(const std::filesystem::path& programFolder) {
    BundledPlugin plugin;
    if (programFolder.empty()) return plugin;
    const FolderDescriptor bundle = OpenFolder(programFolder);
    if (bundle.get() < 0 || ::faccessat(bundle.get(), "qt.conf", F_OK, 0) != 0) return plugin;
    const std::filesystem::path plugins = programFolder / "zephrane-graphics-libs" / "plugins";
    plugin.folder = OpenFolder(plugins);
    if (plugin.folder.get() < 0 ||
        ::faccessat(plugin.folder.get(), "platforms/libqxcb.so", F_OK, 0) != 0)
        return plugin;
    // Qt looks for plugins where qt.conf sends it, but from the folder that it takes the program
    // to lie in, which is the loader's when started through it, and by names that may be longer
    // than the system takes. Through the open folder, the names are a few characters long; the
    // plugin's run path, relative to where it was loaded from, finds its libraries through it too.
    const std::string folder = "/proc/self/fd/" + std::to_string(plugin.folder.get());
    const std::string file = folder + "/platforms/libqxcb.so";
    // Lazy, as Qt loads it: what is missing is missing at once, and nothing is bound twice.
    plugin.handle = {dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL), &dlclose};
    if (!plugin.handle) {
        const char* error = dlerror();
        std::string why = error ? error : file + " could not be loaded";
        // Told by the name the player knows.
        if (why.starts_with(file))
            why.replace(0, file.size(), plugins / "platforms" / "libqxcb.so");
        plugin.problem =
            "zephrane-graphics needs a system library that this desktop lacks, or has in too old "
            "a version; install it with the system's package manager: " +
            why;
        return plugin;
    }
    QCoreApplication::setLibraryPaths({QFile::decodeName(folder.c_str())});
    plugin.plugins = plugins;
    return plugin;
}

}  // namespace zephrane
