/*
 * Runs the Qt picture reader and writer against real files in a throwaway folder. Loads are tried
 * on a corpus of picture bytes and on paths that hold no readable picture; saves are checked by
 * reading the raw bytes back, by loading them again and by listing what the folder holds
 * afterwards. Expected failures go through two helpers, one for loads and one for saves, which
 * demand a PictureError whose text names the file and the cause. Some tests change state of the
 * whole process, such as the file size limit, a signal's handling or the mount namespace.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TestPictures.h"
#include "platform/qt/QtPictureIo.h"

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;

// Owns a new, uniquely named folder for as long as the object lives, and deletes it with its
// contents at the end.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "zephrane-test-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own buffer,
        // and the pattern holds the real folder name afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;
        // The overload with an error code does not throw when something cannot be removed, which
        // matters because an exception leaving a destructor ends the program.
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void WriteFile(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened therefore
    // reads as no bytes rather than as an error.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The load error's message names the file and gives the cause.
void ExpectLoadFailure(QtPictureIo& io, const fs::path& file, const std::string& cause) {
    try {
        io.Load(file, kSurfaceWidth, kSurfaceHeight);
        ADD_FAILURE() << file << " loaded";
    } catch (const PictureError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Could not load \"" + file.string() + "\""), std::string::npos)
            << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
    }
}

// Each entry holds a file's bytes and either the picture expected from them, with a tolerance, or
// the cause of the failure expected.
class CorpusTest : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(CorpusTest, LoadsWholeOrFailsWithTheCause) {
    const CorpusEntry& entry = GetParam();
    TemporaryFolder folder;
    // No extension: the content alone tells the kinds apart.
    const fs::path file = folder.path() / "picture";
    WriteFile(file, entry.bytes);
    QtPictureIo io;
    if (!entry.expected) {
        ExpectLoadFailure(io, file, entry.cause);
        return;
    }
    const Image loaded = io.Load(file, kSurfaceWidth, kSurfaceHeight);
    const Image& expected = *entry.expected;
    // The sizes must stop the test when they differ, because the loop below reads both pictures by
    // the expected one's bounds.
    ASSERT_EQ(loaded.width(), expected.width());
    ASSERT_EQ(loaded.height(), expected.height());
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const ColourValue a = loaded.pixel(x, y), b = expected.pixel(x, y);
            // A pixel is off by its worst channel, not by the sum: (10, 20, 30) against (12, 20,
            // 25) differs by 2, 0 and 5, which counts as 5. Only the worst pixel is reported, so a
            // bad picture gives one failure and not thousands.
            const int off =
                std::max({std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)),
                          std::abs(BlueOf(a) - BlueOf(b))});
            if (off > worst) worst = off, worstX = x, worstY = y;
        }
    EXPECT_LE(worst, entry.tolerance) << "at (" << worstX << ", " << worstY << ")";
}

// GoogleTest takes only letters, digits and underscores in these names, so dashes are replaced.
// The names must stay unique after that: "a-b" and "a_b" would clash.
INSTANTIATE_TEST_SUITE_P(Pictures, CorpusTest, ::testing::ValuesIn(Corpus()),
                         [](const ::testing::TestParamInfo<CorpusEntry>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

class PictureFileTest : public ::testing::Test {
  protected:
    fs::path Path(const char* name) const { return folder.path() / name; }

    // GoogleTest builds a new fixture object for each test, so no test sees files that another one
    // left.
    TemporaryFolder folder;
    QtPictureIo io;
};

TEST_F(PictureFileTest, WhatIsNoReadablePictureFileFailsWithTheCause) {
    fs::create_directory(Path("folder.jpg"));
    ::mkfifo(Path("fifo.jpg").c_str(), 0644);
    // The link points to itself, so opening it can never reach a file.
    fs::create_symlink("loop.jpg", Path("loop.jpg"));
    // A plain file named like a folder, for the path below that goes through it.
    WriteFile(Path("Graphics"), MakeBmp(4, 4, Pattern));

    ExpectLoadFailure(io, Path("missing.jpg"), "it does not exist");
    ExpectLoadFailure(io, Path("folder.jpg"), "it is a folder");
    // A FIFO would block the installer forever if it were opened for reading as a file.
    ExpectLoadFailure(io, Path("fifo.jpg"), "it is not a regular file");
    ExpectLoadFailure(io, Path("loop.jpg"), "it cannot be opened");
    ExpectLoadFailure(io, Path("Graphics") / "X.jpg", "a folder on its path is a file");
    ExpectLoadFailure(io, "/dev/zero", "it is not a regular file");
}

TEST_F(PictureFileTest, AFileThatCannotBeReadFailsWithTheCause) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    WriteFile(Path("locked.jpg"), MakeJpeg(8, 8, Pattern));
    fs::permissions(Path("locked.jpg"), fs::perms::none);
    ExpectLoadFailure(io, Path("locked.jpg"), "Permission denied");
}

TEST_F(PictureFileTest, ASavedBitmapIsUncompressed24BitAndLoadsBackExactly) {
    Image image(501, 101);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 501; ++x) image.setPixel(x, y, Pattern(x, y));
    io.Save(Path("X.bmp"), image);

    const Bytes bytes = ReadFile(Path("X.bmp"));
    // Stops here on a short file, since the header bytes are indexed next.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[28], 24);  // bits a pixel
    EXPECT_EQ(bytes[30], 0);   // no compression
    // 54 is the 14-byte file header and the 40-byte info header. A row is 501 * 3 = 1503 bytes and
    // one byte of padding brings it to 1504, a multiple of four, so the file has 54 + 1504 * 101 =
    // 151958 bytes. A width such as 500 would need no padding and leave it untested.
    EXPECT_EQ(bytes.size(), 54u + (501 * 3 + 1) * 101);
    EXPECT_EQ(io.Load(Path("X.bmp"), 501, 101), image);
}

// Only our temporaries beside the target, by their name; nothing else is touched.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to compare with a fixed list.
    // A leading dot sorts before the letters.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PictureFileTest, ASaveRemovesTheTemporariesThatAKilledRunLeftForTheSameFile) {
    WriteFile(Path(".X.bmp.zephrane-0badf00d.tmp"), Bytes(100, 1));
    WriteFile(Path(".X.bmp.zephrane-12345678.tmp"), Bytes(7, 1));
    WriteFile(Path(".Y.bmp.zephrane-12345678.tmp"), Bytes(7, 1));
    WriteFile(Path(".X.bmp.other"), Bytes(7, 1));
    io.Save(Path("X.bmp"), Image(3, 3));
    EXPECT_EQ(Names(folder.path()),
              (std::vector<std::string>{".X.bmp.other", ".Y.bmp.zephrane-12345678.tmp", "X.bmp"}));
}

TEST_F(PictureFileTest, ABitmapThatIsASymbolicLinkIsReplacedAndItsTargetLeftAlone) {
    const Bytes target = MakeBmp(4, 4, Pattern);
    WriteFile(Path("target.bmp"), target);
    fs::create_symlink("target.bmp", Path("X.bmp"));
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    // is_symlink looks at the link itself and does not follow it.
    EXPECT_FALSE(fs::is_symlink(Path("X.bmp")));
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(ReadFile(Path("target.bmp")), target);
}

// A save that fails leaves the earlier file as it was, leaves no temporary and names the
// file and the cause.
void ExpectFailedSave(QtPictureIo& io, const fs::path& file, const std::string& cause) {
    // The target may be a folder, which has no bytes to compare.
    const Bytes before = fs::is_regular_file(file) ? ReadFile(file) : Bytes{};
    try {
        io.Save(file, Image(501, 101, Rgb(9, 9, 9)));
        ADD_FAILURE() << file << " was saved";
    } catch (const PictureError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Could not save \"" + file.string() + "\""), std::string::npos)
            << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
    }
    if (fs::is_regular_file(file)) {
        EXPECT_EQ(ReadFile(file), before);
    }
    for (const auto& name : Names(file.parent_path()))
        EXPECT_EQ(name.find(".zephrane-"), std::string::npos) << name;
}

TEST_F(PictureFileTest, ASaveOverAFolderFailsAndLeavesTheFolder) {
    // The inner folder shows that the outer one was neither emptied nor made anew.
    fs::create_directories(Path("X.bmp") / "inside");
    ExpectFailedSave(io, Path("X.bmp"), "a folder stands in its place");
    EXPECT_TRUE(fs::is_directory(Path("X.bmp") / "inside"));
}

TEST_F(PictureFileTest, ASavePastTheFileSizeLimitFailsAndKeepsTheEarlierFile) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with EFBIG, the error whose text is expected below.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The picture's
    // 151958 bytes are far beyond 4096.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ExpectFailedSave(io, Path("X.bmp"), "File too large");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

// The mount tests run in a mount namespace of their own, so nothing outside sees the mounts.
bool PrivateMounts() {
    // The new namespace starts as a copy whose mounts may still pass changes on to the original,
    // hence the recursive switch to private. The process stays in it for the tests that follow.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(PictureFileTest, ASaveOnAFullDiskFailsAndKeepsTheEarlierFile) {
    if (!PrivateMounts()) GTEST_SKIP() << "this machine allows no mounts";
    const fs::path disk = Path("disk");
    fs::create_directory(disk);
    // 128k is 131072 bytes, less than the 151958 of the bitmap to be saved, so it could not fit
    // even on the empty disk.
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k"), 0);
    const Bytes before = MakeBmp(100, 100, Pattern);
    WriteFile(disk / "X.bmp", before);
    ExpectFailedSave(io, disk / "X.bmp", "No space left on device");
    EXPECT_EQ(ReadFile(disk / "X.bmp"), before);
    ::umount(disk.c_str());
}

TEST_F(PictureFileTest, ASaveInAReadOnlyFolderFailsAndKeepsTheEarlierFile) {
    if (!PrivateMounts()) GTEST_SKIP() << "this machine allows no mounts";
    const fs::path disk = Path("disk");
    fs::create_directory(disk);
    const Bytes before = MakeBmp(10, 10, Pattern);
    // Written before the mounts, as nothing can be written through the folder once it is
    // read-only.
    WriteFile(disk / "X.bmp", before);
    // Binding the folder onto itself makes it a mount of its own that can be read-only alone. It
    // takes two calls, because the first bind ignores the read-only flag. Permission bits would
    // not do here, since root passes over them.
    ASSERT_EQ(::mount(disk.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    ExpectFailedSave(io, disk / "X.bmp", "Read-only file system");
    EXPECT_EQ(ReadFile(disk / "X.bmp"), before);
    ::umount(disk.c_str());
}

}  // namespace
}  // namespace zephrane::testing
