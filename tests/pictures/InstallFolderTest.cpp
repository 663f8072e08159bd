// The install run over a real game folder through the real picture input and output: odd
// folder names and entries that are not what they should be take the documented paths.
#include <gtest/gtest.h>

#include <functional>

#include "Fakes.h"
#include "TestFiles.h"
#include "TestPictures.h"
#include "format/PictureFiles.h"
#include "installer/GameFiles.h"
#include "installer/MForm.h"
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
    std::string name;
    std::function<void(const fs::path& graphics)> arrange;
    int exitStatus;
    std::string file;      // the file the report's body names, under Graphics
    std::string cause;     // a fragment of the body
    std::string headline;  // the beginning of the report's headline
};
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class GameFolderTest : public ::testing::Test {
  protected:
    GameFolderTest() {
        for (const auto& folder : GameFiles::Folders(folder_)) fs::create_directories(folder);
        const Bytes texture = MakeJpeg(100, 100, Pattern);
        for (fs::path base : GameFiles::TextureBases(folder_)) WriteFile(base += ".jpg", texture);
    }

    // One click of the installer in the game folder; returns the exit status it ended with.
    int Click() {
        MForm form(window, io);
        return window.ClickForExitStatus().value_or(-1);
    }

    TemporaryFolder root_;
    // Spaces and letters beyond ASCII in the program folder.
    fs::path folder_ = root_.path() / fs::path(u8"Zéphrane spiel ü");
    FilePictureIo io;
    FakeWindow window{folder_};
};

class InstallFolderTest : public GameFolderTest,
                          public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstallFolderTest, EndsAsDocumented) {
    const FolderCase& c = GetParam();
    c.arrange(folder_ / "Graphics");
    const int status = Click();
    EXPECT_EQ(status, c.exitStatus);
    if (c.exitStatus == 0) {
        EXPECT_TRUE(window.reports.empty());
        for (const auto& bitmap : GameFiles::Bitmaps(folder_))
            EXPECT_TRUE(fs::is_regular_file(bitmap)) << bitmap;
        EXPECT_EQ(io.Load(folder_ / "Graphics" / "Real" / "3.bmp", 501, 101).width(), 501);
    } else {
        ASSERT_EQ(window.reports.size(), 1u);
        const FailureReport& report = window.reports[0];
        const std::string file = Quoted(folder_ / "Graphics" / fs::path(c.file).make_preferred());
        EXPECT_EQ(report.body.find("Could not "), 0u) << report.body;
        EXPECT_NE(report.body.find(file + ": " + c.cause), std::string::npos) << report.body;
        std::string headline = c.headline;
        if (const auto at = headline.find("FOLDER"); at != std::string::npos)
            headline.replace(at, 6, Quoted(folder_));
        EXPECT_EQ(report.headline.rfind(headline, 0), 0u) << report.headline;
    }
}

// A writer's temporary for `bitmap`, named as the picture output names it, `tag` its own.
fs::path Temporary(const fs::path& bitmap, const std::string& tag) {
    // Appended piece by piece: g++ 12 takes "." + a temporary string for an overlapping copy.
    std::string name = ".";
    name += bitmap.filename().string();
    name += ".zephrane-" + tag + ".tmp";
    return bitmap.parent_path() / name;
}

// The temporaries of writers killed before they finished, beside each of the sixteen bitmaps, go
// at the start of a run, even of one that never gets to them; the one that a running installer is
// writing stays, and so does what is not ours.
TEST_F(GameFolderTest, ARunThatFailsAtTheFirstTextureRemovesDeadWritersLeftovers) {
    const fs::path graphics = folder_ / "Graphics";
    fs::remove(graphics / "X.jpg");
    const std::vector<fs::path> bitmaps = GameFiles::Bitmaps(folder_);
    std::vector<fs::path> dead;
    for (const auto& bitmap : bitmaps) dead.push_back(Temporary(bitmap, "0badf00d"));
    for (const auto& file : dead) WriteFile(file, Bytes(100, 1));
    const fs::path notOurs = graphics / "Real" / ".8.bmp.zephrane-00000002.tmp";
    WriteFile(notOurs, Bytes(7, 1));
    const fs::path held = Temporary(bitmaps.back(), "0000abcd");
    const HeldByWriter running(held);

    EXPECT_EQ(Click(), 1);
    ASSERT_EQ(window.reports.size(), 1u);
    const std::string failure = window.reports[0].Text();
    EXPECT_NE(failure.find("X.bmp"), std::string::npos) << failure;
    for (const auto& file : dead) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(held));
}

// A name below the program folder written with '/', quoted, in the platform's separators.
std::string Native(const char* name) {
    return Quoted(fs::path(name).make_preferred());
}

const Bytes& Damaged() {
    static const Bytes bytes = [] {
        Bytes jpeg = MakeJpeg(100, 100, Pattern);
        jpeg.resize(jpeg.size() / 2);
        return jpeg;
    }();
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstallFolderTest,
    ::testing::Values(
        FolderCase{"spaces_and_non_ascii", [](const fs::path&) {}, 0, "", "", ""},
        // The installer started somewhere else than beside the game's Graphics folder.
        FolderCase{"graphics_missing", [](const fs::path& g) { fs::remove_all(g); }, 1, "X.jpg",
                   "a folder on its path does not exist.",
                   "No Graphics folder beside the installer in FOLDER. Put the installer in "
                   "the game's folder"},
        FolderCase{"graphics_is_a_file",
                   [](const fs::path& g) {
                       fs::remove_all(g);
                       WriteFile(g, Bytes(10, 0));
                   },
                   1, "X.jpg", "a folder on its path is a file.",
                   "The Graphics beside the installer in FOLDER is a file, not a folder."},
        FolderCase{"real_missing", [](const fs::path& g) { fs::remove_all(g / "Real"); }, 1,
                   "Real/1.jpg", "a folder on its path does not exist.",
                   "The game's folder " + Native("Graphics/Real") + " is missing."},
        FolderCase{"texture_is_a_folder_without_fallback",
                   [](const fs::path& g) {
                       fs::remove(g / "X.jpg");
                       fs::create_directory(g / "X.jpg");
                   },
                   1, "X.jpg",
                   "it is a folder, not a picture, and there is no X.bmp beside it to fall back "
                   "on.",
                   Native("Graphics/X.jpg") + " is not a file."},
        FolderCase{"texture_is_a_folder_with_fallback",
                   [](const fs::path& g) {
                       fs::remove(g / "Real" / "3.jpg");
                       fs::create_directory(g / "Real" / "3.jpg");
                       WriteFile(g / "Real" / "3.bmp", MakeBmp(100, 100, Pattern));
                   },
                   0, "", "", ""},
        FolderCase{"damaged_texture_with_fallback",
                   [](const fs::path& g) {
                       WriteFile(g / "Real" / "3.jpg", Damaged());
                       WriteFile(g / "Real" / "3.bmp", MakeBmp(100, 100, Pattern));
                   },
                   0, "", "", ""},
        FolderCase{"damaged_texture_without_fallback",
                   [](const fs::path& g) { WriteFile(g / "Wierd/5.jpg", Damaged()); }, 1,
                   "Wierd/5.jpg", "its JPEG data is damaged (",
                   "The game's picture " + Native("Graphics/Wierd/5.jpg") + " is damaged."},
        FolderCase{"strip_is_a_folder",
                   [](const fs::path& g) { fs::create_directories(g / "Wierd/2.bmp/x"); }, 1,
                   "Wierd/2.bmp", "a folder stands in its place.",
                   Native("Graphics/Wierd/2.bmp") + " is not a file."}
#if !defined(_WIN32)
        ,
        FolderCase{"texture_is_a_fifo",
                   [](const fs::path& g) {
                       fs::remove(g / "X.jpg");
                       ::mkfifo((g / "X.jpg").c_str(), 0644);
                   },
                   1, "X.jpg", "it is not a regular file, and there is no X.bmp beside it",
                   Native("Graphics/X.jpg") + " is not a file."}
#endif
        ),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zephrane::testing
