#include "installer/MForm.h"

#include <exception>
#include <string>
#include <vector>

#include "installer/FailureReport.h"
#include "picture/Background.h"

namespace zephrane {

namespace {

// The sixteen bitmaps that a run writes, in the order it writes them.
std::vector<std::filesystem::path> Bitmaps(const std::filesystem::path& graphics) {
    std::vector<std::filesystem::path> bitmaps{graphics / "X.bmp"};
    for (int i = 1; i <= 7; ++i) {
        bitmaps.push_back(graphics / "Real" / (std::to_string(i) + ".bmp"));
        bitmaps.push_back(graphics / "Wierd" / (std::to_string(i) + ".bmp"));
    }
    bitmaps.push_back(graphics / "Background.bmp");
    return bitmaps;
}

}  // namespace

MForm::MForm(WindowFacility& window, PictureIo& io)
    : window_(window),
      io_(io),
      PB_(io, window, Layout::kSurface, window.WindowColour(), window.WindowTextColour()) {
    window_.OnInstallClicked([this] { cmdInstall_Click(); });
}

void MForm::cmdInstall_Click() {
    try {
        InstallRun();
    } catch (const std::exception& failure) {
        window_.ReportFailure(ReportOn(failure, window_.ProgramFolder()));
        window_.EndProgram(1);
    }
}

void MForm::ShowProgress() {
    window_.SetTitle("Progress = " + std::to_string(progress_) + "%");
}

void MForm::CreateBackground() {
    zephrane::CreateBackground(PB_, window_.ProgramFolder() / "Graphics" / "Background.bmp");
}

void MForm::ExpandTexture(const std::filesystem::path& base) {
    zephrane::ExpandTexture(PB_, expander_, base);
}

// Fifteen strips, the background, then the completion box; the title goes 5, 17, ... 89, 100.
// "Installed correctly" means on the disk: the saves are made durable before the title says 100.
// What killed runs left goes first, so that a run that stops early leaves none of it either.
void MForm::InstallRun() {
    const std::filesystem::path graphics = window_.ProgramFolder() / "Graphics";
    io_.RemoveLeftovers(Bitmaps(graphics));
    progress_ = 5;
    ShowProgress();
    ExpandTexture(graphics / "X");
    for (int i = 1; i <= 7; ++i) {
        ExpandTexture(graphics / "Real" / std::to_string(i));
        ExpandTexture(graphics / "Wierd" / std::to_string(i));
        progress_ += 12;
        ShowProgress();
    }
    CreateBackground();
    io_.MakeSavesDurable();
    progress_ = 100;
    ShowProgress();
    window_.ShowInformation(kCompletionText, kCompletionTitle);
    window_.EndProgram(0);
}

}  // namespace zephrane
