// The Linux bundle's xcb platform plugin, loaded before Qt looks for it: on a desktop that lacks
// one of the base libraries the bundle leaves to it, Qt would abort with "Could not load the Qt
// platform plugin" and a plea to reinstall; the loader's own words name the library instead.
#pragma once

#include <memory>
#include <string>

namespace zephrane {

struct BundledPlugin {
    // Empty when the plugin loaded, or when the program does not run from the bundle.
    std::string problem;
    // Held until Qt has loaded the plugin itself, so that the loading is done once.
    std::unique_ptr<void, int (*)(void*)> handle{nullptr, nullptr};
};

// Loads zephrane-graphics-libs/plugins/platforms/libqxcb.so from the real executable's folder when
// that folder holds the bundle (its qt.conf too); does nothing otherwise.
BundledPlugin LoadBundledPlugin();

}  // namespace zephrane
