// The window facility: what the installer needs of the platform's windows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "installer/FailureReport.h"
#include "picture/Colour.h"
#include "picture/Surface.h"

namespace zephrane {

class WindowFacility : public SurfaceHost {
  public:
    virtual void SetTitle(const std::string& title) = 0;
    // An application-modal box with the information icon and one OK button; returns when the
    // user dismisses it.
    virtual void ShowInformation(const std::string& text, const std::string& title) = 0;
    // Tells the user that the install failed, what to do and why: an error box and, line by
    // line, standard error.
    virtual void ReportFailure(const FailureReport& report) = 0;
    // Ends the process at once; nothing of the program runs after it.
    [[noreturn]] virtual void EndProgram(int exitStatus) = 0;

    // The folder that holds the running executable.
    virtual std::filesystem::path ProgramFolder() const = 0;
    virtual ColourValue WindowColour() const = 0;
    virtual ColourValue WindowTextColour() const = 0;

    // The button's click event: the window object hands the facility its own private handler.
    void OnInstallClicked(std::function<void()> handler) { installClicked_ = std::move(handler); }

  protected:
    // What the facility does when the player clicks the button.
    void InstallClicked() {
        if (installClicked_) installClicked_();
    }

  private:
    std::function<void()> installClicked_;
};

}  // namespace zephrane
