// Writes what the tests that drive the real installer need to know of it, as JSON for their
// harness: its titles, caption, layout, the game's folders, textures and the sixteen bitmaps that
// a run writes. They are taken from the program's own code, the titles and the box from one
// install run of the window object over stand-ins, so that no test keeps a copy of them.
//   program-facts FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "installer/GameFiles.h"
#include "installer/MForm.h"

namespace {

using zephrane::GameFiles;
using zephrane::testing::FakePictureIo;
using zephrane::testing::FakeWindow;

// Every texture there, as a plain picture of its size.
class AnyTextureIo : public FakePictureIo {
  public:
    zephrane::Image Load(const std::filesystem::path&, int maxWidth, int maxHeight) override {
        return zephrane::Image(maxWidth, maxHeight);
    }
};

// The program asks the platform for the surface's background at run time (Qt's QPalette::Base,
// Win32's COLOR_WINDOW); this is the colour that both give under the tests' Xvfb and Wine, white.
// Column 500 and row 100 of every strip show it.
constexpr const char* kBackgroundColour = "ffffff";

// The texts are the program's own, printable ASCII: only quotes and backslashes need escaping.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const auto& text : texts) list += (list.size() > 1 ? ", " : "") + JsonString(text);
    return list + "]";
}

struct Facts {
    std::string completionTitle;
    std::string completionText;
    std::vector<std::string> progressTitles;
    std::vector<std::string> folders;   // Graphics, then its two folders
    std::vector<std::string> bitmaps;   // Graphics/X.bmp, ... in the order written
    std::vector<std::string> textures;  // Graphics/X, ... the bases in the order read
};

// Each file relative to the game's folder, with / between names.
std::vector<std::string> InGame(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.generic_string());
    return names;
}

Facts RunOverStandIns() {
    FakeWindow window;
    AnyTextureIo io;
    zephrane::MForm form(window, io);
    if (window.ClickForExitStatus() != 0 || window.information.empty())
        throw std::runtime_error("the install run over stand-ins did not complete");
    return Facts{window.information.back().title,
                 window.information.back().text,
                 window.titles,
                 InGame(GameFiles::Folders()),
                 InGame(GameFiles::Bitmaps()),
                 InGame(GameFiles::TextureBases())};
}

void WriteJson(const Facts& facts, const std::filesystem::path& file) {
    constexpr auto button = zephrane::Layout::kButton;
    std::ofstream out(file);
    out << "{\n"
        << "  \"window_title\": " << JsonString(zephrane::kWindowTitle) << ",\n"
        << "  \"button_caption\": " << JsonString(zephrane::kButtonCaption) << ",\n"
        << "  \"completion_title\": " << JsonString(facts.completionTitle) << ",\n"
        << "  \"completion_text\": " << JsonString(facts.completionText) << ",\n"
        << "  \"progress_titles\": " << JsonStrings(facts.progressTitles)
        << ",\n"
        // In the window's client pixels at 96 dots per inch.
        << "  \"button_centre\": [" << button.left + button.width / 2 << ", "
        << button.top + button.height / 2 << "],\n"
        << "  \"window_size\": [" << zephrane::Layout::kClientWidth << ", "
        << zephrane::Layout::kClientHeight << "],\n"
        << "  \"background_colour\": " << JsonString(kBackgroundColour) << ",\n"
        << "  \"folders\": " << JsonStrings(facts.folders) << ",\n"
        << "  \"bitmaps\": " << JsonStrings(facts.bitmaps) << ",\n"
        << "  \"textures\": " << JsonStrings(facts.textures) << "\n"
        << "}\n";
    if (!out.flush()) throw std::runtime_error("could not write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program-facts FILE\n");
        return 2;
    }
    try {
        const Facts facts = RunOverStandIns();
        WriteJson(facts, argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "program-facts: %s\n", failure.what());
        return 1;
    }
}
