// A window facility with no window, for running the install from a test, a benchmark or a
// script: it keeps what the run asked of it (titles, pumps, the surface's place, boxes, reports),
// lets its user act at the pumps and at the completion box, and ends the program by throwing
// ProgramEnded, so that whoever clicked sees the end and nothing of the run goes on after it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/FailureReport.h"
#include "installer/WindowFacility.h"
#include "picture/Colour.h"

namespace zephrane {

// Thrown by HeadlessWindow::EndProgram, which must not return.
struct ProgramEnded {
    int exitStatus;
};

class HeadlessWindow : public WindowFacility {
  public:
    // A grey that is neither the black the surface draws in nor the white of a blank texture, so
    // that a pixel left in the window's colour tells.
    static constexpr ColourValue kWindowColour = Rgb(240, 240, 240);
    static constexpr ColourValue kTextColour = Rgb(0, 0, 0);

    explicit HeadlessWindow(std::filesystem::path programFolder)
        : programFolder_(std::move(programFolder)) {}

    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void PumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    void PlaceSurface(const Placement& placement) override { placements.push_back(placement); }
    void ShowInformation(const std::string& text, const std::string& title) override {
        information.push_back({text, title});
        if (onInformation) onInformation();
    }
    void ReportFailure(const FailureReport& report) override { reports.push_back(report); }
    [[noreturn]] void EndProgram(int exitStatus) override { throw ProgramEnded{exitStatus}; }
    std::filesystem::path ProgramFolder() const override { return programFolder_; }
    ColourValue WindowColour() const override { return kWindowColour; }
    ColourValue WindowTextColour() const override { return kTextColour; }

    // The player's click on the button. A run ends the program, so ProgramEnded leaves it; a
    // click made at a pump thus ends the run it was made in too.
    void Click() { InstallClicked(); }
    // One click, caught where it began: the status the run ended the program with, or none if
    // it returned, which a run must never do.
    std::optional<int> ClickForExitStatus() {
        try {
            Click();
        } catch (const ProgramEnded& end) {
            return end.exitStatus;
        }
        return std::nullopt;
    }

    struct Box {
        std::string text;
        std::string title;
    };
    std::vector<std::string> titles;
    int pumps = 0;
    std::function<void()> onPump;
    std::function<void()> onInformation;
    std::vector<Placement> placements;
    std::vector<Box> information;
    std::vector<FailureReport> reports;

  private:
    std::filesystem::path programFolder_;
};

}  // namespace zephrane
