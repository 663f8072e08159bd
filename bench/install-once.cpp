// install-once DIR: one install run on the game folder DIR with no window, through the real
// picture input and output; exits with the run's status (0 when every file was written). For
// timing the whole process from outside.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "format/PictureFiles.h"
#include "installer/HeadlessWindow.h"
#include "installer/MForm.h"

namespace {

// Tells a failure on standard error, and ends the process as the real windows do: at once, with
// nothing torn down.
class ProcessWindow final : public zephrane::HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    void ReportFailure(const zephrane::FailureReport& report) override {
        std::fprintf(stderr, "%s\n", report.Text().c_str());
    }
    [[noreturn]] void EndProgram(int exitStatus) override {
        std::fflush(nullptr);
        std::_Exit(exitStatus);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: install-once GAME-FOLDER\n");
        return 2;
    }
    zephrane::FilePictureIo pictures;
    ProcessWindow window{std::filesystem::path(argv[1])};
    zephrane::MForm form(window, pictures);
    window.Click();
    return 1;  // not reached: every run ends the program
}
