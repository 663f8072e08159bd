// zephrane-graphics: expands the game's textures into shaded strips in the Graphics folder
// beside this executable.
#include <QApplication>

#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtPictureIo.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zephrane::QtPictureIo pictures;
    zephrane::QtMainWindow window(pictures);
    window.show();
    return app.exec();
}
