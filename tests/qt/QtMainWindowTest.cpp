// The Qt window on the offscreen platform: layout, captions, stacking and the surface view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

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

// Enter presses the button that has the focus when the window opens; a screen reader hears a
// window by its title and the caption as one line.
TEST_F(QtMainWindowTest, ButtonIsTheWindowsDefaultAndReadsAsOneLine) {
    window.show();
    QCoreApplication::processEvents();
    const QPushButton& button = *window.installButton();
    EXPECT_TRUE(button.isDefault());
    EXPECT_EQ(window.focusWidget(), &button);
    QAccessibleInterface* accessibleWindow = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(accessibleWindow, nullptr);
    EXPECT_EQ(accessibleWindow->role(), QAccessible::Window);
    EXPECT_EQ(accessibleWindow->text(QAccessible::Name), "Zephrane graphics file expander");
    QAccessibleInterface* accessibleButton =
        QAccessible::queryAccessibleInterface(window.installButton());
    ASSERT_NE(accessibleButton, nullptr);
    EXPECT_EQ(accessibleButton->text(QAccessible::Name), "Click Here to Install All The Graphics");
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

// What a box showed, read while it was up.
struct Shown {
    QString title, text, informative, detailed;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    std::vector<std::string> faults;  // what of the box's text would not be seen whole
};

// A label shows all of its text when it lies inside the box, is as high as its wrapped text
// needs, and is no narrower than its longest unbroken run: Qt breaks words apart only when a box
// cannot be made that wide.
void CheckLabels(const QMessageBox& box, Shown& shown) {
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const std::string name = label->objectName().toStdString();
        const QRect inBox(label->mapTo(&box, QPoint(0, 0)), label->size());
        if (!box.rect().contains(inBox)) shown.faults.push_back(name + " reaches past the box");
        if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
            shown.faults.push_back(name + " is too low for its lines");
        for (const QString& run : label->text().split(QRegularExpression("[ \u200B]")))
            if (label->fontMetrics().horizontalAdvance(run) > label->contentsRect().width())
                shown.faults.push_back(name + " is narrower than \"" + run.toStdString() + "\"");
    }
}

// Reads the box that the test's call shows, inside the box's own event loop, and dismisses it.
// A box that does not come within the time limit fails the test, and every event loop running is
// ended, so that a call that waits for it returns rather than hanging the test.
class BoxReader : public QObject {
  public:
    explicit BoxReader(Shown& shown) : shown_(shown) {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(std::chrono::seconds(5), this, [this] {
            if (seen_) return;
            ADD_FAILURE() << "no box came within 5 s";
            // Later loops of this process end at once too; CTest runs each test on its own.
            QCoreApplication::exit(1);
        });
    }
    ~BoxReader() override { QCoreApplication::instance()->removeEventFilter(this); }

  private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && !seen_) {
            seen_ = true;
            // Once the box's event loop runs, with the box laid out as the player sees it.
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (box) ReadAndDismiss(*box);
            });
        }
        return false;
    }

    void ReadAndDismiss(QMessageBox& box) {
        shown_.title = box.windowTitle();
        shown_.text = box.text();
        shown_.informative = box.informativeText();
        shown_.detailed = box.detailedText();
        shown_.icon = box.icon();
        shown_.modality = box.windowModality();
        shown_.parent = box.parentWidget();
        CheckLabels(box, shown_);
        box.accept();
    }

    Shown& shown_;
    bool seen_ = false;
};

TEST_F(QtMainWindowTest, CompletionBoxCarriesItsTextTitleAndIcon) {
    window.show();
    Shown completion;
    const BoxReader reader(completion);
    window.ShowInformation("All graphics installed correctly - you may now run Zephrane!",
                           "Installation complete");
    EXPECT_EQ(completion.title, "Installation complete");
    EXPECT_EQ(completion.text, "All graphics installed correctly - you may now run Zephrane!");
    EXPECT_EQ(completion.icon, QMessageBox::Information);
    EXPECT_EQ(completion.modality, Qt::ApplicationModal);
    EXPECT_EQ(completion.parent, &window);
}

// A game folder 200 characters deep with no space in it, and a headline that names it.
TEST_F(QtMainWindowTest, FailureBoxLeadsWithTheHeadlineAndShowsAllOfItsText) {
    std::string folder = "/home/player/Games";
    while (folder.size() < 200) folder += "/ZephraneDeluxeEdition";
    const FailureReport report{
        "No Graphics folder beside the installer in \"" + folder +
            "\". Put the installer in the game's folder, beside its Graphics folder, and start "
            "it there.",
        "Could not save \"" + folder +
            "/Graphics/X.bmp\": the folder cannot be written by this "
            "user, and there was no earlier X.bmp to fall back on.",
        "Falling back to the bitmap failed too. Could not load \"" + folder +
            "/Graphics/X.bmp\": its bitmap data is damaged (the file ends inside its header)."};
    window.show();
    Shown failure;
    const BoxReader reader(failure);
    ::testing::internal::CaptureStderr();
    window.ReportFailure(report);
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(
        standardError.rfind(report.headline + "\n" + report.body + "\n" + report.detail + "\n", 0),
        0u)
        << standardError;
    EXPECT_EQ(failure.title, "Zephrane graphics file expander");
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
    EXPECT_EQ(failure.modality, Qt::ApplicationModal);
    // The paths may break after each separator, and read the same.
    EXPECT_EQ(failure.text, BreakPathsAtSeparators(QString::fromStdString(report.headline)));
    EXPECT_EQ(failure.informative, BreakPathsAtSeparators(QString::fromStdString(report.body)));
    EXPECT_EQ(failure.detailed, QString::fromStdString(report.detail));
    EXPECT_EQ(QString(failure.informative).remove(QChar(0x200B)).toStdString(), report.body);
    EXPECT_FALSE(failure.informative.contains(QChar(0x00A0)));
    EXPECT_TRUE(failure.faults.empty()) << failure.faults.front();
}

TEST(BreakPathsAtSeparators, MarksEverySeparatorInsideQuotesAndNothingElse) {
    const QString zw(QChar(0x200B));
    EXPECT_EQ(BreakPathsAtSeparators("in \"/a b/c\" and/or \"d\\e\"."),
              "in \"/" + zw + "a b/" + zw + "c\" and/or \"d\\" + zw + "e\".");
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
