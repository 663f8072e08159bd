#include "platform/qt/PluginFolder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zephrane {

namespace {

QString QtName(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

// The platforms that the folder's plugins provide, by their keys, which Qt compares without
// case. Read from each plugin's metadata, without loading it.
QSet<QString> ShippedPlatforms(const std::filesystem::path& plugins) {
    QSet<QString> shipped;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(plugins / "platforms", error)) {
        if (entry.path().extension() != ".so") continue;
        const QJsonObject metaData =
            QPluginLoader(QtName(entry.path())).metaData().value("MetaData").toObject();
        for (const auto& key : metaData.value("Keys").toArray())
            shipped.insert(key.toString().toLower());
    }
    return shipped;
}

void SetPluginPath(const std::optional<std::string>& value) {
    if (value)
        ::setenv("QT_PLUGIN_PATH", value->c_str(), 1);
    else
        ::unsetenv("QT_PLUGIN_PATH");
}

}  // namespace

PluginFolder FindPluginFolder(const std::filesystem::path& programFolder) {
    const std::filesystem::path bundled = programFolder / "zephrane-graphics-libs" / "plugins";
    const std::filesystem::path platform = bundled / "platforms" / "libqxcb.so";
    // The bundle is where qt.conf lies beside the program, with the plugin.
    errno = 0;
    const bool bundle = !programFolder.empty() &&
                        ::access((programFolder / "qt.conf").c_str(), F_OK) == 0 &&
                        ::access(platform.c_str(), F_OK) == 0;
    if (!bundle && errno == ENAMETOOLONG)
        throw StartFailure(
            "zephrane-graphics needs a game folder less deep: move the game to a folder with a "
            "shorter path. Could not load \"" +
            platform.string() + "\": it cannot be opened (" +
            std::system_category().message(ENAMETOOLONG) + ").");
    if (!bundle)
        return {std::filesystem::path(
            QFile::encodeName(QLibraryInfo::path(QLibraryInfo::PluginsPath)).toStdString())};
    // Lazy, as Qt loads it: what is missing is missing at once, and nothing is bound twice.
    PluginFolder found{bundled, {dlopen(platform.c_str(), RTLD_LAZY | RTLD_LOCAL), &dlclose}};
    if (!found.platform) {
        const char* error = dlerror();
        throw StartFailure(
            "zephrane-graphics needs a system library that this desktop lacks, or has in too old "
            "a version; install it with the system's package manager: " +
            std::string(error ? error : platform.string() + " could not be loaded"));
    }
    return found;
}

std::string PlatformsToTry(const std::string& chosen, const std::filesystem::path& plugins) {
    if (chosen.empty() || chosen == "xcb") return "xcb";
    const QSet<QString> shipped = ShippedPlatforms(plugins);
    std::string platforms;
    bool x = false;
    for (const QString& entry : QString::fromStdString(chosen).split(';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(':', 0, 0).toLower();
        if (!shipped.contains(name)) continue;
        platforms += entry.toStdString() + ";";
        x = x || name == "xcb";
    }
    return x ? platforms.substr(0, platforms.size() - 1) : platforms + "xcb";
}

QtLibraryPaths::QtLibraryPaths(const std::filesystem::path& plugins) : plugins_(plugins) {
    if (const char* set = std::getenv("QT_PLUGIN_PATH")) playersPluginPath_ = set;
    // The folder as Qt takes it: that of the file that the system started, the loader where the
    // program was started through it.
    std::error_code error;
    const std::filesystem::path started = std::filesystem::canonical("/proc/self/exe", error);
    if (!error)
        programFolder_ =
            Descriptor(::open(started.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    SetPluginPath(programFolder_.get() < 0
                      ? std::nullopt
                      : std::optional("/proc/self/fd/" + std::to_string(programFolder_.get())));
    QCoreApplication::setLibraryPaths({QtName(plugins_)});
}

void QtLibraryPaths::Constructed() {
    // Set again only where they are not so already, as Qt then looks through every plugin
    // folder again.
    const QStringList exactly{QtName(plugins_)};
    if (QCoreApplication::libraryPaths() != exactly) QCoreApplication::setLibraryPaths(exactly);
    SetPluginPath(playersPluginPath_);
    programFolder_ = Descriptor();
    restored_ = true;
}

QtLibraryPaths::~QtLibraryPaths() {
    if (!restored_) SetPluginPath(playersPluginPath_);
}

}  // namespace zephrane
