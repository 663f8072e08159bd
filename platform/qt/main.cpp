// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/PictureFiles.h"
#include "icon/IconPixels.h"
#include "platform/posix/ProgramFile.h"
#include "platform/qt/BundledPlugin.h"
#include "platform/qt/QtMainWindow.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The window is an X window, on Xwayland too: a Wayland client may not place its own window, and
// the window opens centred. A platform that the player chose through QT_QPA_PLATFORM (offscreen
// in the tests) is the player's business.
bool XChosen() {
    const std::string chosen = Environment("QT_QPA_PLATFORM");
    return chosen.empty() || chosen == "xcb";
}

// One line that leads with the step; the Wayland desktop is where an X display goes missing.
[[noreturn]] void NoXDisplay(const std::string& why) {
    const std::string step = Environment("WAYLAND_DISPLAY").empty()
                                 ? "start it on a graphical desktop (on a Wayland one, with "
                                   "XWayland turned on)"
                                 : "on a Wayland desktop, turn on XWayland";
    std::cerr << "zephrane-graphics needs an X display: " << step << ". " << why << "."
              << std::endl;
    std::_Exit(1);
}

// Qt aborts in QApplication's constructor when its platform cannot reach the X display, after
// telling the player to reinstall. Qt's own connection attempt is the test: while Qt starts, its
// messages are held back, and should it give up while the display cannot be reached, that is
// said plainly instead. Qt's complaint that a bundled plugin's name is too long to open is moot,
// as the bundle's plugins are loaded through a short one. Anything else Qt says passes on as Qt
// said it.
class QtStartMessages {
  public:
    explicit QtStartMessages(const std::filesystem::path& bundledPlugins)
        : bundledPlugins_(bundledPlugins.empty()
                              ? QString()
                              : QFile::decodeName((bundledPlugins / "").c_str())),
          previous_(qInstallMessageHandler(&Handle)) {
        Current() = this;
    }
    QtStartMessages(const QtStartMessages&) = delete;
    QtStartMessages& operator=(const QtStartMessages&) = delete;
    ~QtStartMessages() {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
        PassOn();
    }

  private:
    // A message handler is a plain function; this is where it finds the messages it holds.
    static QtStartMessages*& Current() {
        static QtStartMessages* current = nullptr;
        return current;
    }

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtStartMessages& self = *Current();
        std::lock_guard lock(self.mutex_);
        if (!self.bundledPlugins_.isEmpty() && type == QtWarningMsg &&
            qstrcmp(context.category, "qt.core.plugin.loader") == 0 &&
            message.startsWith(self.bundledPlugins_))
            return;
        self.held_ << qFormatLogMessage(type, context, message);
        if (type != QtFatalMsg) return;
        // Only on the way out: one more connection, to tell an X server that is not there.
        const std::string display = Environment("DISPLAY");
        if (XChosen() && !display.empty()) {
            const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
                xcb_connect(nullptr, nullptr), &xcb_disconnect);
            if (xcb_connection_has_error(connection.get()))
                NoXDisplay("The X display \"" + display + "\" named by DISPLAY cannot be reached");
        }
        self.PassOn();  // and Qt aborts
    }

    void PassOn() {
        for (const QString& line : held_) std::cerr << line.toStdString() << '\n';
        std::cerr.flush();
        held_.clear();
    }

    const QString bundledPlugins_;
    QtMessageHandler previous_;
    std::mutex mutex_;
    QStringList held_;
};

// The window goes to the X server now, rather than after the rest of the start-up.
void SendToDisplay(const QGuiApplication& app) {
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
}

// Every size that the build drew (icon/), with no decoding; the window manager picks among them.
QIcon ProgramIcon() {
    QIcon icon;
    for (const zephrane::icon::IconPixels& pixels : zephrane::icon::ProgramIcons())
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels.argb),
                                                 pixels.size, pixels.size, QImage::Format_ARGB32)));
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (XChosen() && Environment("DISPLAY").empty())
        NoXDisplay(Environment("WAYLAND_DISPLAY").empty()
                       ? "Neither DISPLAY nor WAYLAND_DISPLAY is set"
                       : "WAYLAND_DISPLAY is set, but DISPLAY is not");
    // Past a file size limit a write must fail and reach the failure path, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    // The installer takes no command line: Qt is given the program's name alone, so that no
    // -qwindowtitle, -qwindowgeometry or -platform reaches the window, and our own choice of X,
    // so that Qt does not look for a Wayland plugin first where WAYLAND_DISPLAY is set. Qt keeps
    // these for the application's whole life.
    char fallbackName[] = "zephrane-graphics";
    char platformOption[] = "-platform";
    char x[] = "xcb";
    std::vector<char*> qtArgv{argc > 0 && argv[0] ? argv[0] : fallbackName};
    if (Environment("QT_QPA_PLATFORM").empty()) qtArgv.insert(qtArgv.end(), {platformOption, x});
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);
    const zephrane::BundledPlugin plugin =
        zephrane::LoadBundledPlugin(zephrane::ProgramFile().parent_path());
    if (!plugin.problem.empty()) {
        std::cerr << plugin.problem << "\n";
        return 1;
    }
    auto startMessages = std::make_unique<QtStartMessages>(plugin.plugins);
    QApplication app(qtArgc, qtArgv.data());
    startMessages.reset();
    zephrane::FilePictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    // The window first; what it can do without comes after it is on the screen.
    window.show();
    SendToDisplay(app);
    app.setWindowIcon(ProgramIcon());
    return app.exec();
}
