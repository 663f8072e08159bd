// Writes what the tests that drive the real installer need to know of it: its titles, caption,
// layout, the folders and sixteen bitmaps that a run writes, as JSON (program-facts.json, for the
// Python harness) and as shell assignments (program-facts.sh, for the scripts that remain). They
// are taken from the window object itself, which does one install run here over stand-ins, so
// that no test keeps a copy of them.
//   program-facts FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

// The window-background colour that both builds' palettes give under Xvfb and Wine: column 500
// and row 100 of a strip show it.
constexpr const char* kBackgroundColour = "ffffff";

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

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
    std::vector<std::string> folders;   // Graphics, Graphics/Real, ... in the order first written
    std::vector<std::string> bitmaps;   // Graphics/X.bmp, ... in the order written
    std::vector<std::string> textures;  // Graphics/X, ... the bases in the order read
};

// Each file relative to the game's folder, with / between names.
std::string InGame(const std::filesystem::path& file, const std::filesystem::path& game) {
    return file.lexically_relative(game).generic_string();
}

Facts RunOverStandIns() {
    FakeWindow window;
    AnyTextureIo io;
    zephrane::MForm form(window, io);
    try {
        window.Click();
    } catch (const ProgramEnded&) {
    }
    if (window.titles.empty() || window.information.empty() || io.saves.empty())
        throw std::runtime_error("the install run over stand-ins did not complete");
    Facts facts{
        window.information.back().title, window.information.back().text, window.titles, {}, {}, {}};
    const std::filesystem::path game = window.ProgramFolder();
    std::set<std::string> seen;
    for (const auto& saved : io.saves) {
        facts.bitmaps.push_back(InGame(saved, game));
        const std::string folder = InGame(saved.parent_path(), game);
        if (seen.insert(folder).second) facts.folders.push_back(folder);
    }
    for (auto loaded : io.loads) facts.textures.push_back(InGame(loaded.replace_extension(), game));
    return facts;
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

void WriteShell(const Facts& facts, const std::filesystem::path& file) {
    constexpr auto button = zephrane::Layout::kButton;
    std::ofstream out(file);
    out << "WINDOW_TITLE=" << ShellQuoted(zephrane::kWindowTitle) << "\n"
        << "COMPLETION_TITLE=" << ShellQuoted(facts.completionTitle) << "\n"
        << "FIRST_TITLE=" << ShellQuoted(facts.progressTitles.front()) << "\n"
        << "LAST_TITLE=" << ShellQuoted(facts.progressTitles.back()) << "\n"
        << "BUTTON_X=" << button.left + button.width / 2 << "\n"
        << "BUTTON_Y=" << button.top + button.height / 2 << "\n"
        << "OUTPUTS=(";
    // Each bitmap as Graphics/NAME.bmp names it, NAME given.
    for (std::filesystem::path name : facts.bitmaps)
        out << " "
            << ShellQuoted(
                   name.lexically_relative("Graphics").replace_extension().generic_string());
    out << " )\n";
    if (!out.flush()) throw std::runtime_error("could not write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program-facts FOLDER\n");
        return 2;
    }
    try {
        const Facts facts = RunOverStandIns();
        WriteJson(facts, std::filesystem::path(argv[1]) / "program-facts.json");
        WriteShell(facts, std::filesystem::path(argv[1]) / "program-facts.sh");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "program-facts: %s\n", failure.what());
        return 1;
    }
}
