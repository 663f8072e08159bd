// The installer's window on Qt: the title, the install button above the drawing surface, the
// message boxes and the event pump that the installer asks of its window facility.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "installer/MForm.h"
#include "installer/WindowFacility.h"

namespace zephrane {

// Breaks `text` at spaces into lines no wider than `width`, as a native button wraps its caption.
QString WrapCaption(const QString& text, const QFontMetrics& metrics, int width);

// The text with a zero-width space after each separator inside its quoted file names, for the
// eye only: a box that wraps its lines may then break a long path between two of its folders,
// where it would otherwise have to break a word.
QString BreakPathsAtSeparators(QString text);

class SurfaceView : public QWidget {
  public:
    SurfaceView(const Surface& surface, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Surface& surface_;
    QImage frame_;  // the last frame painted, in Qt's layout
};

class QtMainWindow : public QWidget, public WindowFacility {
    Q_OBJECT

  public:
    explicit QtMainWindow(PictureIo& io);

    // WindowFacility
    void SetTitle(const std::string& title) override;
    void PumpEvents() override;
    void PlaceSurface(const Placement& placement) override;
    void ShowInformation(const std::string& text, const std::string& title) override;
    void ReportFailure(const FailureReport& report) override;
    [[noreturn]] void EndProgram(int exitStatus) override;
    std::filesystem::path ProgramFolder() const override;
    ColourValue WindowColour() const override;
    ColourValue WindowTextColour() const override;

    QPushButton* installButton() const { return cmdInstall_; }
    QWidget* surfaceView() const { return PB_; }

  protected:
    // A run ends the program by itself and leaves no file half written: closing the window in
    // the middle of one is ignored.
    void closeEvent(QCloseEvent* event) override;

  private slots:
    void install();

  private:
    void finishWindow();
    QMessageBox& completionBox();

    MForm form_;
    SurfaceView* PB_;
    QPushButton* cmdInstall_;
    QMessageBox* completionBox_ = nullptr;
    QElapsedTimer sinceRepaint_;
    bool running_ = false;
};

}  // namespace zephrane
