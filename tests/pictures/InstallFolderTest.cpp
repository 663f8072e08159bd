// The install run over a real game folder through the real picture input and output: odd
// folder names and entries that are not what they should be take the documented paths.
#include <gtest/gtest.h>

#include <functional>

#include "Fakes.h"
#include "TestFiles.h"
#include "TestPictures.h"
#include "format/PictureFiles.h"
#include "installer/MForm.h"
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;

class FolderWindow : public FakeWindow {
  public:
    explicit FolderWindow(fs::path folder) : folder_(std::move(folder)) {}
    fs::path ProgramFolder() const override { return folder_; }

  private:
    fs::path folder_;
};

struct FolderCase {
    std::string name;
    std::function<void(const fs::path& graphics)> arrange;
    int exitStatus;
    std::string file;   // the file the reported message names, under Graphics
    std::string cause;  // a fragment of the reported message
};
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class GameFolderTest : public ::testing::Test {
  protected:
    GameFolderTest() {
        const fs::path graphics = folder_ / "Graphics";
        fs::create_directories(graphics / "Real");
        fs::create_directories(graphics / "Wierd");
        const Bytes texture = MakeJpeg(100, 100, Pattern);
        WriteFile(graphics / "X.jpg", texture);
        for (int i = 1; i <= 7; ++i) {
            WriteFile(graphics / "Real" / (std::to_string(i) + ".jpg"), texture);
            WriteFile(graphics / "Wierd" / (std::to_string(i) + ".jpg"), texture);
        }
    }

    // One click of the installer in the game folder; returns the exit status it ended with.
    int Click() {
        MForm form(window, io);
        try {
            form.cmdInstall_Click();
        } catch (const ProgramEnded& end) {
            return end.exitStatus;
        }
        return -1;
    }

    TemporaryFolder root_;
    // Spaces and letters beyond ASCII in the program folder.
    fs::path folder_ = root_.path() / fs::path(u8"Zéphrane spiel ü");
    FilePictureIo io;
    FolderWindow window{folder_};
};

class InstallFolderTest : public GameFolderTest, public ::testing::WithParamInterface<FolderCase> {
};

TEST_P(InstallFolderTest, EndsAsDocumented) {
    const FolderCase& c = GetParam();
    c.arrange(folder_ / "Graphics");
    const int status = Click();
    EXPECT_EQ(status, c.exitStatus);
    if (c.exitStatus == 0) {
        EXPECT_TRUE(window.failures.empty());
        EXPECT_TRUE(fs::is_regular_file(folder_ / "Graphics" / "Background.bmp"));
        EXPECT_EQ(io.Load(folder_ / "Graphics" / "Real" / "3.bmp", 501, 101).width(), 501);
    } else {
        ASSERT_EQ(window.failures.size(), 1u);
        const std::string& message = window.failures[0];
        EXPECT_NE(message.find(Quoted(folder_ / "Graphics" / fs::path(c.file).make_preferred())),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
}

// The temporaries of writers killed before they finished, for bitmaps that this run never gets
// to, go at its start; the one that a running installer is writing stays, and so does what is
// not ours.
TEST_F(GameFolderTest, ARunThatFailsAtTheFirstTextureRemovesDeadWritersLeftovers) {
    const fs::path graphics = folder_ / "Graphics";
    fs::remove(graphics / "X.jpg");
    const std::vector<fs::path> dead = {graphics / ".X.bmp.zephrane-0badf00d.tmp",
                                        graphics / ".Background.bmp.zephrane-12345678.tmp",
                                        graphics / "Real" / ".3.bmp.zephrane-deadbeef.tmp",
                                        graphics / "Wierd" / ".7.bmp.zephrane-00000001.tmp"};
    for (const auto& file : dead) WriteFile(file, Bytes(100, 1));
    WriteFile(graphics / "Real" / ".8.bmp.zephrane-00000002.tmp", Bytes(7, 1));
    const HeldByWriter running(graphics / "Wierd" / ".2.bmp.zephrane-0000abcd.tmp");

    EXPECT_EQ(Click(), 1);
    ASSERT_EQ(window.failures.size(), 1u);
    EXPECT_NE(window.failures[0].find("X.bmp"), std::string::npos) << window.failures[0];
    for (const auto& file : dead) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(graphics / "Real" / ".8.bmp.zephrane-00000002.tmp"));
    EXPECT_TRUE(fs::exists(graphics / "Wierd" / ".2.bmp.zephrane-0000abcd.tmp"));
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
        FolderCase{"spaces_and_non_ascii", [](const fs::path&) {}, 0, "", ""},
        FolderCase{"graphics_is_a_file",
                   [](const fs::path& g) {
                       fs::remove_all(g);
                       WriteFile(g, Bytes(10, 0));
                   },
                   1, "X.bmp", "a folder on its path is a file"},
        FolderCase{"texture_is_a_folder_without_fallback",
                   [](const fs::path& g) {
                       fs::remove(g / "X.jpg");
                       fs::create_directory(g / "X.jpg");
                   },
                   1, "X.bmp", "it does not exist"},
        FolderCase{"texture_is_a_folder_with_fallback",
                   [](const fs::path& g) {
                       fs::remove(g / "Real" / "3.jpg");
                       fs::create_directory(g / "Real" / "3.jpg");
                       WriteFile(g / "Real" / "3.bmp", MakeBmp(100, 100, Pattern));
                   },
                   0, "", ""},
        FolderCase{"damaged_texture_with_fallback",
                   [](const fs::path& g) {
                       WriteFile(g / "Real" / "3.jpg", Damaged());
                       WriteFile(g / "Real" / "3.bmp", MakeBmp(100, 100, Pattern));
                   },
                   0, "", ""},
        FolderCase{"damaged_texture_without_fallback",
                   [](const fs::path& g) { WriteFile(g / "Wierd" / "5.jpg", Damaged()); }, 1,
                   "Wierd/5.bmp", "it does not exist"},
        FolderCase{"strip_is_a_folder",
                   [](const fs::path& g) { fs::create_directories(g / "Wierd" / "2.bmp" / "x"); },
                   1, "Wierd/2.bmp", "it is a folder, not a picture"}
#if !defined(_WIN32)
        ,
        FolderCase{"texture_is_a_fifo",
                   [](const fs::path& g) {
                       fs::remove(g / "X.jpg");
                       ::mkfifo((g / "X.jpg").c_str(), 0644);
                   },
                   1, "X.bmp", "it does not exist"}
#endif
        ),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zephrane::testing
