// A window facility with no window, for running the install from a benchmark or a script: the
// pumps, the title and the boxes do nothing, the program folder is whatever folder it is given.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "installer/MForm.h"
#include "installer/WindowFacility.h"

namespace zephrane::bench {

// Thrown by EndProgram, which must not return: the caller catches it where the run began.
struct RunEnded {
    int exitStatus;
};

class HeadlessWindow : public WindowFacility {
  public:
    explicit HeadlessWindow(std::filesystem::path programFolder)
        : programFolder_(std::move(programFolder)) {}

    void PumpEvents() override {}
    void PlaceSurface(const Placement&) override {}
    void SetTitle(const std::string&) override {}
    void ShowInformation(const std::string&, const std::string&) override {}
    void ReportFailure(const FailureReport& report) override {
        std::fprintf(stderr, "%s\n", report.Text().c_str());
    }
    [[noreturn]] void EndProgram(int exitStatus) override { throw RunEnded{exitStatus}; }

    std::filesystem::path ProgramFolder() const override { return programFolder_; }
    ColourValue WindowColour() const override { return Rgb(239, 239, 239); }
    ColourValue WindowTextColour() const override { return Rgb(0, 0, 0); }

    // The button's click, as the player makes it.
    void Click() { InstallClicked(); }

  private:
    std::filesystem::path programFolder_;
};

// One install run of the form on `window`, as a click starts it; returns the status the run ended
// the program with.
inline int RunInstall(HeadlessWindow& window) {
    try {
        window.Click();
    } catch (const RunEnded& ended) {
        return ended.exitStatus;
    }
    return -1;  // not reached: every run ends the program
}

}  // namespace zephrane::bench
