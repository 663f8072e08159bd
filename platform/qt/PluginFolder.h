// The one folder that Qt loads plugins from: the bundle's zephrane-graphics-libs/plugins, or Qt's
// own on the plain build; never the program's folder, which is the game's, where anything may lie.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/posix/Descriptor.h"

namespace zephrane {

// A start that cannot go on, with the one line that tells the player why.
class StartFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PluginFolder {
    std::filesystem::path folder;
    // The bundle's xcb plugin, loaded before Qt looks for it: on a desktop that lacks one of the
    // base libraries the bundle leaves to it, Qt would abort with "Could not load the Qt platform
    // plugin" and a plea to reinstall; the loader's own words name the library instead. Held for
    // the program's life, as Qt loads the same file.
    std::unique_ptr<void, int (*)(void*)> platform{nullptr, nullptr};
};

// The bundle's plugin folder where `programFolder` holds the bundle (qt.conf and the xcb plugin),
// else Qt's own. Throws StartFailure where the bundle's plugin cannot be loaded.
PluginFolder FindPluginFolder(const std::filesystem::path& programFolder);

// The platforms for Qt to try, in order ("name[:options];…"): those of `chosen`, the player's
// QT_QPA_PLATFORM, that `plugins` holds a plugin for, then X, which a platform that we do not
// ship falls back to.
std::string PlatformsToTry(const std::string& chosen, const std::filesystem::path& plugins);

// Qt's library paths are `plugins` alone from now on, through QApplication's construction too,
// where Qt would add the program's folder and load the platform, theme and input method plugins
// from there. Qt adds that folder unless its QT_PLUGIN_PATH already named it, and then drops it
// with the rest of QT_PLUGIN_PATH: so for the construction the variable names that folder, through
// a descriptor, as a folder's name may hold the list separator ':'. Once constructed, Qt takes
// the paths as given; the variable is then as the player set it.
class QtLibraryPaths {
  public:
    explicit QtLibraryPaths(const std::filesystem::path& plugins);
    QtLibraryPaths(const QtLibraryPaths&) = delete;
    QtLibraryPaths& operator=(const QtLibraryPaths&) = delete;
    ~QtLibraryPaths();
    // Called once QApplication is constructed.
    void Constructed();

  private:
    std::filesystem::path plugins_;
    std::optional<std::string> playersPluginPath_;
    Descriptor programFolder_;
    bool restored_ = false;
};

}  // namespace zephrane
