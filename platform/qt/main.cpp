// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <fcntl.h>
#include <netdb.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/PictureFiles.h"
#include "icon/IconPixels.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/ProgramFile.h"
#include "platform/qt/PluginFolder.h"
#include "platform/qt/QtMainWindow.h"

namespace {

using zephrane::Descriptor;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One line that leads with the step, then says why.
[[noreturn]] void NeedsXDisplay(const std::string& step, const std::string& why) {
    std::cerr << "zephrane-graphics needs an X display: " << step << ". " << why << "."
              << std::endl;
    std::_Exit(1);
}

// The Wayland desktop is where an X display goes missing.
[[noreturn]] void NoXDisplay(const std::string& why) {
    NeedsXDisplay(Environment("WAYLAND_DISPLAY").empty()
                      ? "start it on a graphical desktop (on a Wayland one, with XWayland "
                        "turned on)"
                      : "on a Wayland desktop, turn on XWayland",
                  why);
}

[[noreturn]] void NoDisplayNamed() {
    NoXDisplay(Environment("WAYLAND_DISPLAY").empty()
                   ? "Neither DISPLAY nor WAYLAND_DISPLAY is set"
                   : "WAYLAND_DISPLAY is set, but DISPLAY is not");
}

// Whether the X server that `display` names takes a connection at all, before any word of the X
// protocol: a local server on its socket (the abstract one first, as libxcb), another host on
// its TCP port.
bool ServerListens(const std::string& display) {
    char* host = nullptr;
    int number = 0;
    if (!xcb_parse_display(display.c_str(), &host, &number, nullptr)) return false;
    const std::unique_ptr<char, decltype(&std::free)> held(host, &std::free);
    const std::string name = host ? host : "";
    if (name.empty() || name == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        for (const bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::size_t offset = abstract ? 1 : 0;
            path.copy(address.sun_path + offset, sizeof address.sun_path - offset - 1);
            const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
                return true;
        }
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0)
        return false;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const Descriptor socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0));
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0) return true;
    }
    return false;
}

// Everything written to standard error while Qt starts, held in memory: libxcb writes an X
// server's refusal there itself. Passed on as written once Qt has started; dropped where our own
// line says what went wrong instead.
class HeldStandardError {
  public:
    HeldStandardError()
        : held_(::memfd_create("zephrane-graphics-start", MFD_CLOEXEC)),
          standardError_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        if (held_.get() >= 0 && standardError_.get() >= 0) ::dup2(held_.get(), STDERR_FILENO);
    }
    HeldStandardError(const HeldStandardError&) = delete;
    HeldStandardError& operator=(const HeldStandardError&) = delete;
    ~HeldStandardError() { PassOn(); }

    void PassOn() {
        if (standardError_.get() < 0) return;
        Drop();
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(held_.get(), buffer, sizeof buffer, at);
            if (got <= 0) break;
            at += got;
            for (ssize_t written = 0; written < got;) {
                const ssize_t now = ::write(STDERR_FILENO, buffer + written, got - written);
                if (now < 0 && errno == EINTR) continue;
                if (now <= 0) return;
                written += now;
            }
        }
    }

    void Drop() {
        if (standardError_.get() >= 0) ::dup2(standardError_.get(), STDERR_FILENO);
        standardError_ = Descriptor();
    }

  private:
    Descriptor held_;
    Descriptor standardError_;
};

// Qt aborts in QApplication's constructor when no platform that it was given to try starts,
// after telling the player to reinstall. X is always the last that it tries, so its failure is
// what is told: while Qt starts, Qt's messages are written to standard error as Qt formats them
// (Qt may otherwise send them to the journal), and should Qt give up, the X display that is
// missing, cannot be reached or refused this user is said plainly instead.
class QtStartMessages {
  public:
    QtStartMessages() : previous_(qInstallMessageHandler(&Handle)) { Current() = this; }
    QtStartMessages(const QtStartMessages&) = delete;
    QtStartMessages& operator=(const QtStartMessages&) = delete;
    ~QtStartMessages() {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
    }

  private:
    // A message handler is a plain function; this is where it finds the held standard error.
    static QtStartMessages*& Current() {
        static QtStartMessages* current = nullptr;
        return current;
    }

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtStartMessages& self = *Current();
        std::lock_guard lock(self.mutex_);
        if (type == QtFatalMsg) self.TellWhyNoX();
        std::cerr << qFormatLogMessage(type, context, message).toStdString() << std::endl;
    }

    // Only on the way out: one more connection, to tell the X server that is not there from one
    // that said no.
    void TellWhyNoX() {
        const std::string display = Environment("DISPLAY");
        const bool listens = !display.empty() && ServerListens(display);
        const bool refused =
            listens &&
            xcb_connection_has_error(std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(
                                         xcb_connect(nullptr, nullptr), &xcb_disconnect)
                                         .get());
        if (!listens || refused) held_.Drop();
        if (display.empty()) NoDisplayNamed();
        if (!listens)
            NoXDisplay("The X display \"" + display + "\" named by DISPLAY cannot be reached");
        if (refused)
            NeedsXDisplay("start the installer as the user who owns the desktop",
                          "The X display \"" + display + "\" named by DISPLAY refused this user");
        held_.PassOn();  // and Qt aborts, having said why
    }

    HeldStandardError held_;
    QtMessageHandler previous_;
    std::mutex mutex_;
};

// The window goes to the X server now, rather than after the rest of the start-up.
// Qt's offscreen platform answers for X too, with no connection.
void SendToDisplay(const QGuiApplication& app) {
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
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
    // Past a file size limit a write must fail and reach the failure path, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    const zephrane::PluginFolder plugins = [] {
        try {
            return zephrane::FindPluginFolder(zephrane::ProgramFile().parent_path());
        } catch (const zephrane::StartFailure& failure) {
            std::cerr << failure.what() << std::endl;
            std::exit(1);
        }
    }();
    // The window is an X window, on Xwayland too: a Wayland client may not place its own window,
    // and the window opens centred. A platform that the player chose through QT_QPA_PLATFORM
    // (offscreen in the tests) is tried first, if we ship it.
    std::string platforms =
        zephrane::PlatformsToTry(Environment("QT_QPA_PLATFORM"), plugins.folder);
    if (platforms == "xcb" && Environment("DISPLAY").empty()) NoDisplayNamed();
    // The installer takes no command line: Qt is given the program's name alone, so that no
    // -qwindowtitle, -qwindowgeometry or -platform reaches the window, and the platforms to try,
    // so that Qt does not look for a Wayland plugin first where WAYLAND_DISPLAY is set. Qt keeps
    // these for the application's whole life.
    char fallbackName[] = "zephrane-graphics";
    char platformOption[] = "-platform";
    std::vector<char*> qtArgv{argc > 0 && argv[0] ? argv[0] : fallbackName, platformOption,
                              platforms.data(), nullptr};
    int qtArgc = int(qtArgv.size()) - 1;
    zephrane::QtLibraryPaths libraryPaths(plugins.folder);
    auto startMessages = std::make_unique<QtStartMessages>();
    QApplication app(qtArgc, qtArgv.data());
    startMessages.reset();
    libraryPaths.Constructed();
    zephrane::FilePictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    // The window first; what it can do without comes after it is on the screen.
    window.show();
    SendToDisplay(app);
    app.setWindowIcon(ProgramIcon());
    return app.exec();
}
