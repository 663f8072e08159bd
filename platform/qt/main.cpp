// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <QApplication>
#include <csignal>

#include "format/PictureFiles.h"
#include "platform/qt/QtMainWindow.h"

int main(int argc, char* argv[]) {
    // Past a file size limit a write must fail and reach the failure path, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    zephrane::FilePictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    window.show();
    return app.exec();
}
