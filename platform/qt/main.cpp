// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <csignal>

#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtPictureIo.h"

int main(int argc, char* argv[]) {
    // Past a file size limit a write must fail and reach the failure path, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // Every size that the build drew (icon/); the window manager picks among them.
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    app.setWindowIcon(icon);
    zephrane::QtPictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    window.show();
    return app.exec();
}
