// The Qt window on the offscreen platform: layout, captions, stacking and the surface view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "Fakes.h"
#include "platform/qt/QtMainWindow.h"

namespace zephrane::testing {
namespace {

class QtMainWindowTest : public ::testing::Test {
  protected:
    FakePictureIo io;
    QtMainWindow window{io};
};

TEST_F(QtMainWindowTest, ClientAreaIsFixedAndCentredOnTheScreen) {
    window.show();
    EXPECT_EQ(window.size(), QSize(521, 119));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint windowCentre = window.geometry().center();
    EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 2);
    EXPECT_EQ(window.windowTitle(), "Zephrane graphics file expander");
}

TEST_F(QtMainWindowTest, ButtonLiesOverTheSurfaceAndStaysOnTop) {
    window.show();
    EXPECT_EQ(window.installButton()->geometry(), QRect(160, 40, 171, 41));
    EXPECT_EQ(window.surfaceView()->geometry(), QRect(10, 10, 501, 101));
    const QPoint buttonCentre = window.installButton()->geometry().center();
    EXPECT_EQ(window.childAt(buttonCentre), window.installButton());

    window.PlaceSurface({0, 0, 320, 240});
    EXPECT_EQ(window.surfaceView()->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(window.childAt(buttonCentre), window.installButton());
    EXPECT_EQ(window.childAt(QPoint(5, 5)), window.surfaceView());
}

TEST_F(QtMainWindowTest, CaptionIsWrappedToFitInsideTheButton) {
    const QPushButton& button = *window.installButton();
    const QStringList lines = button.text().split('\n');
    EXPECT_EQ(lines.join(' '), "Click Here to Install All The Graphics");
    EXPECT_GE(lines.size(), 2);
    const QFontMetrics metrics = button.fontMetrics();
    for (const QString& line : lines) EXPECT_LT(metrics.horizontalAdvance(line), button.width());
    EXPECT_LE(lines.size() * metrics.lineSpacing(), button.height());
}

TEST(WrapCaption, BreaksAtSpacesOnlyWhereALineWouldBeTooWide) {
    const QFont font;
    const QFontMetrics metrics(font);
    struct Case {
        int width;
        QString expected;
    };
    for (const Case& c :
         {Case{100000, "Click Here to Install"}, Case{1, "Click\nHere\nto\nInstall"},
          Case{std::max(metrics.horizontalAdvance("Click Here"),
                        metrics.horizontalAdvance("to Install")),
               "Click Here\nto Install"}}) {
        EXPECT_EQ(WrapCaption("Click Here to Install", metrics, c.width).toStdString(),
                  c.expected.toStdString())
            << c.width;
    }
}

TEST_F(QtMainWindowTest, SurfaceViewShowsTheSurfaceImagePixelForPixel) {
    window.show();
    const QImage shown = window.surfaceView()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(501, 101));
    const QColor background = window.palette().color(QPalette::Window);
    EXPECT_EQ(QColor(shown.pixel(0, 0)), background);
    EXPECT_EQ(QColor(shown.pixel(500, 100)), background);
    EXPECT_EQ(window.WindowColour(), Rgb(background.red(), background.green(), background.blue()));
}

TEST_F(QtMainWindowTest, TitleChangesAndTheProgramFolderIsTheExecutables) {
    window.SetTitle("Progress = 5%");
    EXPECT_EQ(window.windowTitle(), "Progress = 5%");
    EXPECT_EQ(window.ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace zephrane::testing

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
