// The least Qt program that shows the installer's window: the title and the button in their
// places, nothing else. What the installer's start-up is measured against (timing.sh).
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Zephrane graphics file expander");
    window.setFixedSize(521, 119);
    QPushButton button("Click Here to Install All\nThe Graphics", &window);
    button.setGeometry(160, 40, 171, 41);
    window.show();
    return app.exec();
}
