// The picture path as both builds run it: the corpus of valid, damaged and hostile pictures loaded
// through the platform's files, and bitmaps saved through its replacement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "TestFiles.h"
#include "TestPictures.h"
#include "format/PictureFiles.h"
#include "format/PlatformFiles.h"
#if defined(_WIN32)
#include <windows.h>
#endif
#include "format/PictureFormat.h"

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;

// The load error's message names the file and gives the cause; its problem is the given one.
void ExpectLoadFailure(PictureIo& io, const fs::path& file, PictureError::Problem problem,
                       const std::string& cause) {
    try {
        io.Load(file, kSurfaceWidth, kSurfaceHeight);
        ADD_FAILURE() << file << " loaded";
    } catch (const PictureError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Could not load " + Quoted(file)), std::string::npos) << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
        EXPECT_EQ(int(error.problem()), int(problem)) << message;
    }
}

class CorpusTest : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(CorpusTest, LoadsWholeOrFailsWithTheCause) {
    const CorpusEntry& entry = GetParam();
    TemporaryFolder folder;
    // No extension: the content alone tells the kinds apart.
    const fs::path file = folder.path() / "picture";
    WriteFile(file, entry.bytes);
    FilePictureIo io;
    if (!entry.expected) {
        ExpectLoadFailure(io, file, entry.problem, entry.cause);
        return;
    }
    const Image loaded = io.Load(file, kSurfaceWidth, kSurfaceHeight);
    const Image& expected = *entry.expected;
    ASSERT_EQ(loaded.width(), expected.width());
    ASSERT_EQ(loaded.height(), expected.height());
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const ColourValue a = loaded.pixel(x, y), b = expected.pixel(x, y);
            const int off =
                std::max({std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)),
                          std::abs(BlueOf(a) - BlueOf(b))});
            if (off > worst) worst = off, worstX = x, worstY = y;
        }
    EXPECT_LE(worst, entry.tolerance) << "at (" << worstX << ", " << worstY << ")";
}

INSTANTIATE_TEST_SUITE_P(Pictures, CorpusTest, ::testing::ValuesIn(Corpus()),
                         [](const ::testing::TestParamInfo<CorpusEntry>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A texture as large as games ship, progressive: decoded only as far as the kept rows, in memory
// that grows with its width alone, it gives the pixels of a whole decode.
TEST(LargePictureTest, AProgressive8000SquareLoadsAsAWholeDecodeShowsIt) {
    const Bytes jpeg = MakeJpeg(8000, 8000, Pattern, {.progressive = true});
    TemporaryFolder folder;
    WriteFile(folder.path() / "X.jpg", jpeg);
    EXPECT_EQ(FilePictureIo().Load(folder.path() / "X.jpg", kSurfaceWidth, kSurfaceHeight),
              Decoded(jpeg));
}

class PictureFileTest : public ::testing::Test {
  protected:
    fs::path Path(const char* name) const { return folder.path() / name; }

    // A save that fails leaves the earlier file as it was, leaves no temporary and names the
    // file and the cause.
    void ExpectFailedSave(const fs::path& file, const std::string& cause) {
        const Bytes before = fs::is_regular_file(file) ? ReadFile(file) : Bytes{};
        try {
            io.Save(file, Image(501, 101, Rgb(9, 9, 9)));
            ADD_FAILURE() << file << " was saved";
        } catch (const PictureError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("Could not save " + Quoted(file)), std::string::npos) << message;
            EXPECT_NE(message.find(cause), std::string::npos) << message;
        }
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(ReadFile(file), before);
        }
        if (fs::is_directory(file.parent_path())) {
            for (const auto& name : Names(file.parent_path()))
                EXPECT_EQ(name.find(kTemporaryMarker), std::string::npos) << name;
        }
    }

    TemporaryFolder folder;
    FilePictureIo io;
};

TEST_F(PictureFileTest, WhatIsNoPictureFileFailsWithTheCause) {
    fs::create_directory(Path("folder.jpg"));
    WriteFile(Path("Graphics"), MakeBmp(4, 4, Pattern));

    ExpectLoadFailure(io, Path("missing.jpg"), PictureError::Problem::Missing, "it does not exist");
    ExpectLoadFailure(io, Path("folder.jpg"), PictureError::Problem::NotAFile, "it is a folder");
    ExpectLoadFailure(io, Path("Graphics") / "X.jpg", PictureError::Problem::FolderIsAFile,
                      "a folder on its path is a file");
}

TEST_F(PictureFileTest, ASavedBitmapIsUncompressed24BitAndLoadsBackExactly) {
    Image image(501, 101);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 501; ++x) image.setPixel(x, y, Pattern(x, y));
    io.Save(Path("X.bmp"), image);

    const Bytes bytes = ReadFile(Path("X.bmp"));
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[10], 54);  // the pixels follow the two headers
    EXPECT_EQ(bytes[28], 24);  // bits a pixel
    EXPECT_EQ(bytes[30], 0);   // no compression
    EXPECT_EQ(bytes.size(), 54u + (501 * 3 + 1) * 101);
    // Bottom-up, blue first: the file's first pixel is the image's bottom-left one.
    EXPECT_EQ(Rgb(bytes[56], bytes[55], bytes[54]), image.pixel(0, 100));
    EXPECT_EQ(io.Load(Path("X.bmp"), 501, 101), image);
}

// Nothing of a larger picture saved before shows through a smaller one's pixels or padding.
TEST_F(PictureFileTest, EachSaveWritesOnlyItsOwnPicture) {
    Image large(501, 101);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 501; ++x) large.setPixel(x, y, Pattern(x, y));
    io.Save(Path("large.bmp"), large);
    // Each of the four paddings a row takes, three times over: each pixel in its place.
    for (int width = 1; width <= 13; ++width) {
        Image small(width, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) small.setPixel(x, y, Pattern(x + 17, y));
        const fs::path file = folder.path() / ("small" + std::to_string(width) + ".bmp");
        io.Save(file, small);
        std::vector<std::uint8_t> encoded;
        EncodeBitmap(small, encoded);
        EXPECT_EQ(ReadFile(file), encoded) << width;
        EXPECT_EQ(io.Load(file, 501, 101), small) << width;
    }
    EXPECT_EQ(io.Load(Path("large.bmp"), 501, 101), large);
}

// Runs cut short leave their temporaries. The next run's start removes those of the bitmaps it
// writes, and nothing else; a save looks at nothing but its own temporary.
TEST_F(PictureFileTest, TheRunsStartRemovesWhatKilledRunsLeftAndASaveLeavesIt) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    const std::vector<std::string> leftovers{".X.bmp.zephrane-0badf00d.tmp",
                                             ".X.bmp.zephrane-0004242f.tmp",
                                             ".Y.bmp.zephrane-12345678.tmp"};
    for (const auto& name : leftovers) WriteFile(Path(name.c_str()), Bytes(7, 1));
    WriteFile(Path(".Z.bmp.zephrane-12345678.tmp"), Bytes(7, 1));
    WriteFile(Path(".X.bmp.other"), Bytes(7, 1));
    const std::vector<std::string> before = Names(folder.path());

    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(Names(folder.path()), before);
    io.RemoveLeftovers({Path("X.bmp"), Path("Y.bmp")});
    EXPECT_EQ(Names(folder.path()),
              (std::vector<std::string>{".X.bmp.other", ".Z.bmp.zephrane-12345678.tmp", "X.bmp"}));
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
}

// A game folder past the 260 characters of an ordinary Windows path: the C library's listing
// takes none such, and the system's does.
TEST_F(PictureFileTest, TheTemporariesAKilledRunLeftAreRemovedInAFolderOfAnyDepth) {
    fs::path deep = folder.path();
    while (deep.native().size() < 300) deep /= "Zephrane_v1.2";
    fs::create_directories(deep);
    const fs::path leftover = deep / ".X.bmp.zephrane-0badf00d.tmp";
    WriteFile(leftover, Bytes(100, 1));
    io.RemoveLeftovers({deep / "X.bmp"});
    EXPECT_FALSE(fs::exists(leftover));
    io.Save(deep / "X.bmp", Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(FilesIn(deep), std::vector<fs::path>{deep / "X.bmp"});
    EXPECT_EQ(io.Load(deep / "X.bmp", 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    // Taken down from the bottom, for the folder's own clean-up lists no such folder either.
    fs::remove(deep / "X.bmp");
    for (; deep != folder.path(); deep = deep.parent_path()) fs::remove(deep);
}

// Another installer, started at the same time, is writing its own temporary of the same bitmap.
TEST_F(PictureFileTest, TheRunsStartLeavesTheTemporaryThatARunningInstallerIsWriting) {
    WriteFile(Path(".X.bmp.zephrane-0badf00d.tmp"), Bytes(100, 1));
    {
        const HeldByWriter running(Path(".X.bmp.zephrane-12345678.tmp"));
        io.RemoveLeftovers({Path("X.bmp")});
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{".X.bmp.zephrane-12345678.tmp"});
    }
    // Once its writer has gone, it is a leftover like any other.
    io.RemoveLeftovers({Path("X.bmp")});
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{});
}

// A name of ours may be taken: by a leftover of a run whose process number this one has now, or
// by a writer's temporary. The save takes the next; with none free it says so.
TEST_F(PictureFileTest, ASaveTakesAFreeNameForItsTemporaryAndSaysSoWhenNoneIs) {
    WriteFile(TemporaryFor(Path("X.bmp"), 0), Bytes(7, 1));
    const HeldByWriter running(TemporaryFor(Path("X.bmp"), 1));
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(Names(folder.path()).size(), 3u);

    // More names than a save tries.
    for (unsigned attempt = 0; attempt < 64; ++attempt)
        WriteFile(TemporaryFor(Path("Y.bmp"), attempt), Bytes(7, 1));
    try {
        io.Save(Path("Y.bmp"), Image(3, 3, Rgb(1, 2, 3)));
        ADD_FAILURE() << "Y.bmp was saved";
    } catch (const PictureError& error) {
        EXPECT_NE(std::string(error.what()).find("every name tried for its temporary"),
                  std::string::npos)
            << error.what();
        EXPECT_EQ(error.problem(), PictureError::Problem::Other);
    }
    EXPECT_FALSE(fs::exists(Path("Y.bmp")));
}

TEST_F(PictureFileTest, ASaveOverAFolderFailsAndLeavesTheFolder) {
    fs::create_directories(Path("X.bmp") / "inside");
    ExpectFailedSave(Path("X.bmp"), "a folder stands in its place");
    EXPECT_TRUE(fs::is_directory(Path("X.bmp") / "inside"));
}

TEST_F(PictureFileTest, ASaveIntoAMissingFolderFailsWithTheCause) {
    ExpectFailedSave(Path("Real") / "1.bmp", "its folder does not take a new file");
}

#if defined(_WIN32)
// Root on Linux may replace anything; the read-only attribute binds every Windows user.
TEST_F(PictureFileTest, ASaveOverAReadOnlyBitmapFailsAndKeepsIt) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    fs::permissions(Path("X.bmp"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ExpectFailedSave(Path("X.bmp"), "it is read-only");
    fs::permissions(Path("X.bmp"), fs::perms::owner_write, fs::perm_options::add);
}

// The temporary is hidden while it is written; the bitmap it becomes must not be.
TEST_F(PictureFileTest, ASavedBitmapIsNotHidden) {
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    const DWORD attributes = GetFileAttributesW(Path("X.bmp").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
}

// Another program holds the bitmap open, sharing reads only, as a virus scanner or an indexer
// does with a fresh file.
class HeldOpen {
  public:
    explicit HeldOpen(const fs::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() { release(); }
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

TEST_F(PictureFileTest, ABitmapHeldOpenForAMomentIsWaitedFor) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    HeldOpen held(Path("X.bmp"));
    const std::jthread releaser([&] {
        Sleep(500);
        held.release();
    });
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"X.bmp"});
}

TEST_F(PictureFileTest, ABitmapHeldOpenPastTheWaitFailsWithTheCauseAndLeavesNothingBehind) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    const HeldOpen held(Path("X.bmp"));
    ExpectFailedSave(Path("X.bmp"), kFileInUse);
}

// Devices answer reads without end; they are refused before a byte is read.
TEST_F(PictureFileTest, ADeviceIsNoPicture) {
    ExpectLoadFailure(io, "NUL", PictureError::Problem::NotAFile, "it is not a regular file");
}
#endif

}  // namespace
}  // namespace zephrane::testing
