// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <xcb/xcb.h>

#include <QApplication>
#include <array>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "format/PictureFiles.h"
#include "platform/qt/QtMainWindow.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt aborts in QApplication's constructor when its platform finds no display, and tells the
// player to reinstall. What we can foresee of that is said plainly instead. A platform chosen
// through QT_QPA_PLATFORM (offscreen in the tests) is Qt's business, and so is Wayland, which Qt
// may take when WAYLAND_DISPLAY is set; without it only X can serve.
std::optional<std::string> WhyNoDesktop() {
    if (!Environment("QT_QPA_PLATFORM").empty() || !Environment("WAYLAND_DISPLAY").empty())
        return std::nullopt;
    const std::string display = Environment("DISPLAY");
    if (display.empty()) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return "the X display \"" + display + "\" named by DISPLAY cannot be reached";
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const auto why = WhyNoDesktop()) {
        std::cerr << "zephrane-graphics needs a graphical desktop: " << *why << ".\n";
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
    QApplication app(qtArgc, qtArgv.data());
    zephrane::FilePictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    window.show();
    return app.exec();
}
