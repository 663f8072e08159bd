#include "installer/MForm.h"

#include <exception>
#include <string>
#include <vector>

#include "installer/FailureReport.h"
#include "installer/GameFiles.h"
#include "picture/Background.h"

namespace zephrane {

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
    zephrane::CreateBackground(PB_, GameFiles::Background(window_.ProgramFolder()));
}

void MForm::ExpandTexture(const std::filesystem::path& base) {
    zephrane::ExpandTexture(PB_, expander_, base);
}

// Fifteen strips, the background, then the completion box; the title goes 5, 17, ... 89, 100.
// "Installed correctly" means on the disk: the saves are made durable before the title says 100.
// What killed runs left goes first, so that a run that stops early leaves none of it either.
void MForm::InstallRun() {
    const std::filesystem::path game = window_.ProgramFolder();
    io_.RemoveLeftovers(GameFiles::Bitmaps(game));
    const std::vector<std::filesystem::path> textures = GameFiles::TextureBases(game);
    progress_ = 5;
    ShowProgress();
    ExpandTexture(textures.front());
    // Then the Real and the Wierd texture of each number: the title rises by 12 after each pair.
    for (auto pair = textures.begin() + 1; pair != textures.end(); pair += 2) {
        ExpandTexture(pair[0]);
        ExpandTexture(pair[1]);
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
