// The Qt window on the offscreen platform: layout, captions, stacking and the surface view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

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
    // Set once the event loop runs, after the window is shown.
    QCoreApplication::processEvents();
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
    // The system's window-background colour, not the dialog face around it.
    const QColor background = window.palette().color(QPalette::Base);
    ASSERT_NE(background, window.palette().color(QPalette::Window));
    EXPECT_EQ(QColor(shown.pixel(0, 0)), background);
    EXPECT_EQ(QColor(shown.pixel(500, 100)), background);
    EXPECT_EQ(window.WindowColour(), Rgb(background.red(), background.green(), background.blue()));
}

TEST(SurfaceView, ShowsEveryPixelOfTheSurfaceWithItsChannelsInPlace) {
    FakePictureIo io;
    FakeWindow host;
    Surface surface(io, host, {0, 0, 501, 101}, kWindowColour, kTextColour);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 501; ++x) surface.SetPixel(x, y, Rgb(x % 256, y, (x * y) % 256));
    SurfaceView view(surface, nullptr);
    view.resize(501, 101);
    const QImage shown = view.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(501, 101));
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 501; ++x)
            ASSERT_EQ(shown.pixel(x, y), qRgb(x % 256, y, (x * y) % 256)) << x << "," << y;
}

// The boxes run modal; a timer reads the one that is up and dismisses it.
TEST_F(QtMainWindowTest, CompletionAndFailureBoxesCarryTheirTextTitleAndIcon) {
    struct Shown {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
        int textWidth = 0;  // of the box's label
    };
    const auto readAndDismiss = [](Shown& shown) {
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            shown = {box->windowTitle(),    box->text(),         box->icon(),
                     box->windowModality(), box->parentWidget(), label ? label->width() : 0};
            box->accept();
        });
    };
    window.show();

    Shown completion;
    readAndDismiss(completion);
    window.ShowInformation("All graphics installed correctly - you may now run Zephrane!",
                           "Installation complete");
    EXPECT_EQ(completion.title, "Installation complete");
    EXPECT_EQ(completion.text, "All graphics installed correctly - you may now run Zephrane!");
    EXPECT_EQ(completion.icon, QMessageBox::Information);
    EXPECT_EQ(completion.modality, Qt::ApplicationModal);
    EXPECT_EQ(completion.parent, &window);

    Shown failure;
    readAndDismiss(failure);
    // Two long lines, with spaces in the paths, where a narrow box would break them.
    const std::string message =
        "Could not save \"/home/player/Games/Zephrane Deluxe Edition/Graphics/X.bmp\": the folder "
        "cannot be written by this user; run the installer from an account that may write it.\n"
        "Falling back to the bitmap failed too. Could not load \"/home/player/Games/Zephrane "
        "Deluxe Edition/Graphics/X.bmp\": it does not exist.";
    ::testing::internal::CaptureStderr();
    window.ReportFailure(message);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure.text, KeepPathsWhole(QString::fromStdString(message)));
    EXPECT_EQ(failure.text.count(QChar(0x00A0)), 4);
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
    EXPECT_EQ(failure.modality, Qt::ApplicationModal);
    EXPECT_EQ(standardError.rfind(message + "\n", 0), 0u) << standardError;
    int widest = 0;
    for (const QString& line : QString::fromStdString(message).split('\n'))
        widest = std::max(widest, window.fontMetrics().horizontalAdvance(line));
    const int room = window.screen()->availableGeometry().width() * 3 / 4;
    EXPECT_GE(failure.textWidth, std::min(widest, room));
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
