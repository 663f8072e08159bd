// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "format/PictureFiles.h"
#include "platform/qt/BundledPlugin.h"
#include "platform/qt/QtMainWindow.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Qt aborts in QApplication's constructor when its platform finds no display, and tells the
// player to reinstall. What we can foresee of that is said plainly instead. A platform chosen
// through QT_QPA_PLATFORM (offscreen in the tests) is Qt's business, and so is Wayland, which Qt
// may take when WAYLAND_DISPLAY is set; without it only X can serve.
struct DesktopProbe {
    std::optional<std::string> problem;
    // Kept open until Qt has its own: an X server whose last client leaves resets, and refuses
    // whoever connects meanwhile.
    XConnection connection{nullptr, &xcb_disconnect};
};

DesktopProbe ProbeDesktop() {
    DesktopProbe probe;
    if (!Environment("QT_QPA_PLATFORM").empty() || !Environment("WAYLAND_DISPLAY").empty())
        return probe;
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        probe.problem = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return probe;
    }
    // A server that is resetting refuses for a moment; one that is not there, at once and always.
    for (int attempt = 0; attempt < 10; ++attempt) {
        probe.connection.reset(xcb_connect(nullptr, nullptr));
        if (!xcb_connection_has_error(probe.connection.get())) return probe;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    probe.connection.reset();
    probe.problem = "the X display \"" + display + "\" named by DISPLAY cannot be reached";
    return probe;
}

}  // namespace

int main(int argc, char* argv[]) {
    DesktopProbe desktop = ProbeDesktop();
    if (desktop.problem) {
        std::cerr << "zephrane-graphics needs a graphical desktop: " << *desktop.problem << ".\n";
        return 1;
    }
    // Past a file size limit a write must fail and reach the failure path, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    // The installer takes no command line: Qt is given the program's name alone, so that no
    // -qwindowtitle, -qwindowgeometry or -platform reaches the window. Qt keeps these for the
    // application's whole life.
    char fallbackName[] = "zephrane-graphics";
    std::array<char*, 2> qtArgv{argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    const zephrane::BundledPlugin plugin = zephrane::LoadBundledPlugin();
    if (!plugin.problem.empty()) {
        std::cerr << plugin.problem << "\n";
        return 1;
    }
    QApplication app(qtArgc, qtArgv.data());
    desktop.connection.reset();
    // Every size that the build drew (icon/); the window manager picks among them.
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    app.setWindowIcon(icon);
    zephrane::FilePictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    window.show();
    return app.exec();
}
