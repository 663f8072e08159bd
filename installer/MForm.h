// The installer's one window object. It holds all of the program's state: the drawing surface,
// the texture expander's working values and the progress percentage. The platform's window
// builds the controls; a click on its button reaches cmdInstall_Click, which the window object
// hands it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "installer/WindowFacility.h"
#include "picture/PictureIo.h"
#include "picture/Surface.h"
#include "picture/TextureExpander.h"

namespace zephrane {

struct Layout {
    static constexpr int kClientWidth = 521;
    static constexpr int kClientHeight = 119;
    static constexpr Placement kButton{160, 40, 171, 41};
    static constexpr Placement kSurface{10, 10, 501, 101};
};

inline constexpr const char* kWindowTitle = "Zephrane graphics file expander";
inline constexpr const char* kButtonCaption = "Click Here to Install All The Graphics";
inline constexpr const char* kCompletionText =
    "All graphics installed correctly - you may now run Zephrane!";
inline constexpr const char* kCompletionTitle = "Installation complete";

class MForm {
  public:
    // Hands the window its click handler, which holds on to this object.
    MForm(WindowFacility& window, PictureIo& io);
    MForm(const MForm&) = delete;
    MForm& operator=(const MForm&) = delete;

    void ShowProgress();
    void CreateBackground();

    const Surface& PB() const { return PB_; }
    std::uint8_t progress() const { return progress_; }

  private:
    // The button's click handler: one install run, which ends the program.
    void cmdInstall_Click();
    void InstallRun();
    void ExpandTexture(const std::filesystem::path& base);

    WindowFacility& window_;
    PictureIo& io_;
    Surface PB_;
    ExpanderValues expander_;
    std::uint8_t progress_ = 0;
};

}  // namespace zephrane
