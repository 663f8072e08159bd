// The Linux bundle's xcb platform plugin, loaded before Qt looks for it: on a desktop that lacks
// one of the base libraries the bundle leaves to it, Qt would abort with "Could not load the Qt
// platform plugin" and a plea to reinstall; the loader's own words name the library instead.
// Qt is then handed the loaded plugin rather than left to find it by its file name, which fails
// where Qt looks from the loader's folder (the program started through the dynamic loader) and
// where the name is longer than the system takes (a game folder some 4,040 characters deep).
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
    // Held for as long as Qt may use the plugin, with the plugin's folder that it was loaded
    // through, which the loader's record of it names.
    FolderDescriptor folder;
    std::unique_ptr<void, int (*)(void*)> handle{nullptr, nullptr};
};

// Loads zephrane-graphics-libs/plugins/platforms/libqxcb.so from `programFolder` when that folder
// holds the bundle (its qt.conf too), gives it to Qt as its xcb platform and has Qt look for
// plugins in the bundle alone; does nothing otherwise.
BundledPlugin LoadBundledPlugin(const std::filesystem::path& programFolder);

}  // namespace zephrane
