#include "platform/qt/BundledPlugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtPlugin>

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
    plugin.folder = OpenFolder(plugins / "platforms");
    if (plugin.folder.get() < 0 || ::faccessat(plugin.folder.get(), "libqxcb.so", F_OK, 0) != 0)
        return plugin;
    // Through the open folder, under a name of a few characters; the plugin's run path, relative
    // to where it was loaded from, finds its libraries through it too. Lazy, as Qt loads it: what
    // is missing is missing at once, and nothing is bound twice. Never unloaded, as Qt keeps a
    // plugin given it for the program's life.
    const std::string file = "/proc/self/fd/" + std::to_string(plugin.folder.get()) + "/libqxcb.so";
    plugin.handle = {dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE), &dlclose};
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
    auto instance = reinterpret_cast<QtPluginInstanceFunction>(
        dlsym(plugin.handle.get(), "qt_plugin_instance"));
    auto metaData = reinterpret_cast<QtPluginMetaDataFunction>(
        dlsym(plugin.handle.get(), "qt_plugin_query_metadata_v2"));
    if (instance && metaData) qRegisterStaticPluginFunction(QStaticPlugin(instance, metaData));
    // Where qt.conf sends Qt, for a program that Qt, started through the loader, takes to lie in
    // the loader's folder.
    QCoreApplication::setLibraryPaths({QFile::decodeName(plugins.c_str())});
    return plugin;
}

}  // namespace zephrane
