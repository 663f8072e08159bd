#include "platform/qt/QtMainWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/posix/ProgramFile.h"

namespace zephrane {

namespace {

ColourValue ToColourValue(const QColor& colour) {
    return Rgb(colour.red(), colour.green(), colour.blue());
}

QRect ToRect(const Placement& p) {
    return QRect(p.left, p.top, p.width, p.height);
}

// The image into `rgb`, an opaque Qt image in the layout Qt draws from; its storage is kept
// while the size stays, so that a repaint allocates nothing.
void ToQImage(const Image& image, QImage& rgb) {
    if (rgb.width() != image.width() || rgb.height() != image.height())
        rgb = QImage(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const ColourValue* source = image.row(y);
        auto* target = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            target[x] = qRgb(RedOf(source[x]), GreenOf(source[x]), BlueOf(source[x]));
    }
}

// The caption's room inside the button's frame and margins.
constexpr int kCaptionMargin = 8;

// A plain widget is read to a screen reader as a filler; ours is the program's window, announced
// by its title.
QAccessibleInterface* AccessibleWindow(const QString& className, QObject* object) {
    if (className != QtMainWindow::staticMetaObject.className()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

// The text without the breaks that only the eye needs, for the screen reader.
void ReadAs(QMessageBox& box, const char* label, const std::string& text) {
    if (auto* shown = box.findChild<QLabel*>(label))
        shown->setAccessibleName(QString::fromStdString(text));
}

}  // namespace

QString WrapCaption(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + ' ' + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines.join('\n');
}

QString BreakPathsAtSeparators(QString text) {
    return QString::fromStdString(BreakablePaths(text.toStdString()));
}

SurfaceView::SurfaceView(const Surface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// One image pixel per widget pixel; on a scaled display the image is enlarged without smoothing.
// The surface draws on the window facility's own canvas, the ImageCanvas.
void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ToQImage(surface_.image(), frame_);
    painter.drawImage(rect(), frame_);
}

QtMainWindow::QtMainWindow(PictureIo& io)
    : form_(*this, io), PB_(new SurfaceView(form_.PB(), this)), cmdInstall_(new QPushButton(this)) {
    QAccessible::installFactory(&AccessibleWindow);  // once: Qt keeps no factory twice
    setWindowTitle(kWindowTitle);
    setFixedSize(Layout::kClientWidth, Layout::kClientHeight);
    QRect client(0, 0, Layout::kClientWidth, Layout::kClientHeight);
    client.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    setGeometry(client);  // the client area, not the frame, whose size the window manager decides

    PB_->setGeometry(ToRect(Layout::kSurface));
    cmdInstall_->setGeometry(ToRect(Layout::kButton));
    cmdInstall_->raise();
    // Enter starts the install as Space does, as it does on Windows, where the button has the
    // focus when the window opens; the style shows it as the one that Enter presses.
    cmdInstall_->setDefault(true);
    cmdInstall_->setFocus();
    // Read as the one line it is; the caption's breaks are for the eye.
    cmdInstall_->setAccessibleName(kButtonCaption);
    connect(cmdInstall_, &QPushButton::clicked, this, &QtMainWindow::install);
    // Measuring the caption loads the fonts: it waits for the event loop, by when the window
    // is on its way to the screen.
    QMetaObject::invokeMethod(this, &QtMainWindow::finishWindow, Qt::QueuedConnection);
}

void QtMainWindow::finishWindow() {
    cmdInstall_->setText(WrapCaption(kButtonCaption, cmdInstall_->fontMetrics(),
                                     Layout::kButton.width - 2 * kCaptionMargin));
    // After the first paint, and long before a click.
    QTimer::singleShot(0, this, [this] { completionBox(); });
}

// Built ahead of the run's end: finding its icon in the icon theme takes longer than a whole run.
QMessageBox& QtMainWindow::completionBox() {
    if (!completionBox_) {
        completionBox_ =
            new QMessageBox(QMessageBox::Information, QString(), QString(), QMessageBox::Ok, this);
        completionBox_->setWindowModality(Qt::ApplicationModal);
    }
    return *completionBox_;
}

void QtMainWindow::install() {
    running_ = true;
    InstallClicked();
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void QtMainWindow::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

// A display shows one frame per refresh, so the surface is repainted at most that often; a whole
// strip takes less than one frame.
void QtMainWindow::PumpEvents() {
    constexpr int kFrameMilliseconds = 16;
    if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kFrameMilliseconds) {
        PB_->update();
        sinceRepaint_.start();
    }
    QCoreApplication::processEvents();
}

void QtMainWindow::PlaceSurface(const Placement& placement) {
    PB_->setGeometry(ToRect(placement));
    cmdInstall_->raise();
}

void QtMainWindow::ShowInformation(const std::string& text, const std::string& title) {
    PB_->update();
    QMessageBox& box = completionBox();
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    box.exec();
}

// The headline as the box's text, the file and the cause below it, the fallback's story behind
// Show Details. Qt sizes the box and wraps every line to it.
void QtMainWindow::ReportFailure(const FailureReport& report) {
    std::cerr << report.Text() << std::endl;
    PB_->update();
    QMessageBox box(QMessageBox::Critical, kWindowTitle,
                    BreakPathsAtSeparators(QString::fromStdString(report.headline)),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(BreakPathsAtSeparators(QString::fromStdString(report.body)));
    // A folder name may hold what Qt would take for markup.
    if (auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
        informative->setTextFormat(Qt::PlainText);
    ReadAs(box, "qt_msgbox_label", report.headline);
    ReadAs(box, "qt_msgbox_informativelabel", report.body);
    if (!report.detail.empty()) box.setDetailedText(QString::fromStdString(report.detail));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// No event loop is left to unwind to: an outer install run must never resume.
void QtMainWindow::EndProgram(int exitStatus) {
    std::fflush(nullptr);
    std::_Exit(exitStatus);
}

std::filesystem::path QtMainWindow::ProgramFolder() const {
    return ProgramFile().parent_path();
}

ColourValue QtMainWindow::WindowColour() const {
    return ToColourValue(palette().color(QPalette::Base));
}

ColourValue QtMainWindow::WindowTextColour() const {
    return ToColourValue(palette().color(QPalette::WindowText));
}

}  // namespace zephrane
