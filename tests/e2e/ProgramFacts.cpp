// Prints, as shell assignments, what the scripts that drive the real installer need to know of
// it: its titles, the point of its button and the sixteen bitmaps that a run writes. They are
// taken from the window object itself, which does one install run here over stand-ins, so that
// no script keeps a copy of them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Fakes.h"
#include "installer/MForm.h"

namespace {

using zephrane::testing::FakePictureIo;
using zephrane::testing::FakeWindow;
using zephrane::testing::ProgramEnded;

// Every texture there, as a plain picture of its size.
class AnyTextureIo : public FakePictureIo {
  public:
    zephrane::Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override {
        loads.push_back(file);
        return zephrane::Image(maxWidth, maxHeight);
    }
};

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Assign(const char* name, const std::string& value) {
    std::printf("%s=%s\n", name, Quoted(value).c_str());
}

}  // namespace

int main() {
    FakeWindow window;
    AnyTextureIo io;
    zephrane::MForm form(window, io);
    try {
        window.Click();
    } catch (const ProgramEnded&) {
    }
    if (window.titles.empty() || window.information.empty() || io.saves.empty()) {
        std::fprintf(stderr, "program-facts: the install run over stand-ins did not complete\n");
        return 1;
    }
    Assign("WINDOW_TITLE", zephrane::kWindowTitle);
    Assign("COMPLETION_TITLE", window.information.back().title);
    Assign("FIRST_TITLE", window.titles.front());
    Assign("LAST_TITLE", window.titles.back());
    // The button's centre, in the window's client pixels at 96 dots per inch.
    constexpr auto button = zephrane::Layout::kButton;
    std::printf("BUTTON_X=%d\nBUTTON_Y=%d\n", button.left + button.width / 2,
                button.top + button.height / 2);
    // Each bitmap as Graphics/NAME.bmp names it, NAME given.
    const std::filesystem::path graphics = window.ProgramFolder() / "Graphics";
    std::printf("OUTPUTS=(");
    for (const auto& saved : io.saves) {
        std::filesystem::path name = saved.lexically_relative(graphics);
        name.replace_extension();
        std::printf(" %s", Quoted(name.generic_string()).c_str());
    }
    std::printf(" )\n");
}
