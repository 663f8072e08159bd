// The Linux bundle's xcb platform plugin, loaded before Qt looks for it: on a desktop that lacks
// one of the base libraries the bundle leaves to it, Qt would abort with "Could not load the Qt
// platform plugin" and a plea to reinstall; the loader's own words name the library instead.
// Qt is then sent to the bundle's plugins through an open folder: from the program's own folder,
// not the loader's where the program was started through the dynamic loader, and by names that
// stay short where the game folder is some 4,040 characters deep.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace zephrane {

// An open folder, which the files below it are opened through, at any depth.
class FolderDescriptor {
  public:
    explicit FolderDescriptor(int fd = -1) : fd_(fd) {}
    FolderDescriptor(FolderDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderDescriptor& operator=(FolderDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FolderDescriptor();
    int get() const { return fd_; }

  private:
    int fd_;
};

struct BundledPlugin {
    // Empty when the plugin loaded, or when the program does not run from the bundle.
    std::string problem;
    // Held for as long as Qt may load plugins, with the plugin folder that Qt loads them
    // through.
    FolderDescriptor folder;
    std::filesystem::path plugins;  // the folder by its own name, however long
    std::unique_ptr<void, int (*)(void*)> handle{nullptr, nullptr};
};

// Loads zephrane-graphics-libs/plugins/platforms/libqxcb.so from `programFolder` when that folder
// holds the bundle (its qt.conf too), and has Qt look for plugins there; does nothing otherwise.
BundledPlugin LoadBundledPlugin(const std::filesystem::path& programFolder);

}  // namespace zephrane
