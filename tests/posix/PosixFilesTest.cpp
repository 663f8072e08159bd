// Picture files on POSIX: what stands in a texture's place, links, limits, full and read-only
// disks, a file system whose writes take nothing, moves that fail or race a clean-up, and a user
// who may not write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "TestFiles.h"
#include "TestPictures.h"
#include "format/PictureFiles.h"

namespace zephrane::testing {

// The fault hook of write(2), defined below: while armed, a write to any descriptor but the
// standard ones takes nothing, as a broken file system's may. It counts those calls, and after a
// thousand fails them with EIO, so that a writer that retries for ever still ends.
std::atomic<bool> gWritesTakeNothing{false};
std::atomic<int> gFruitlessWrites{0};

// The fault hooks of rename(2) and unlink(2), defined below: what a file system, or another
// installer, does to a save's move. They count the renames.
enum class MoveFault {
    None,
    // A network share through FUSE: a file open here is neither renamed, with EBUSY and its target
    // removed first, nor removed.
    OpenFilesStay,
    Refused,              // every rename fails with EBUSY, and the target stays
    RefusedTakingTarget,  // every rename fails with EBUSY, and takes the target away first
    CleanUpFirst,         // another installer's clean-up runs once, just before the rename
};
std::atomic<MoveFault> gMoveFault{MoveFault::None};
std::atomic<int> gRenames{0};

// Whether a descriptor of this process has `path` open.
bool OpenHere(const char* path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) return false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
    return false;
}

}  // namespace zephrane::testing

// The program's own write(2) calls reach this one, defined in the test program, and the C
// library's own output does not.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using namespace zephrane::testing;
    if (gWritesTakeNothing && fd > 2) {
        if (++gFruitlessWrites > 1000) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    return ::syscall(SYS_write, fd, data, size);
}

extern "C" int rename(const char* from, const char* to) {
    using namespace zephrane::testing;
    ++gRenames;
    const auto fail = [](bool takeTarget, const char* target) {
        if (takeTarget) ::syscall(SYS_unlinkat, AT_FDCWD, target, 0);
        errno = EBUSY;
        return -1;
    };
    switch (gMoveFault.load()) {
        case MoveFault::None:
            break;
        case MoveFault::OpenFilesStay:
            if (OpenHere(from)) return fail(true, to);
            break;
        case MoveFault::Refused:
            return fail(false, to);
        case MoveFault::RefusedTakingTarget:
            return fail(true, to);
        case MoveFault::CleanUpFirst:
            gMoveFault = MoveFault::None;
            zephrane::RemoveDeadTemporaries({to});
            break;
    }
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int unlink(const char* path) {
    using namespace zephrane::testing;
    if (gMoveFault == MoveFault::OpenFilesStay && OpenHere(path)) {
        errno = EBUSY;
        return -1;
    }
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;

using Problem = PictureError::Problem;

// The outcome of a load or a save: an empty message when it succeeded, else the message and the
// problem that the report leads with.
struct Outcome {
    std::string message;
    Problem problem = Problem::Other;
};

template <typename Operation>
Outcome Failure(Operation operation) {
    try {
        operation();
        return {};
    } catch (const PictureError& error) {
        return {error.what(), error.problem()};
    }
}

class PosixFilesTest : public ::testing::Test {
  protected:
    fs::path Path(const char* name) const { return folder.path() / name; }

    void ExpectLoadFailure(const fs::path& file, const std::string& cause) {
        const std::string message =
            Failure([&] { io.Load(file, kSurfaceWidth, kSurfaceHeight); }).message;
        EXPECT_NE(message.find("Could not load " + Quoted(file)), std::string::npos) << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
    }

    // A save that fails leaves the earlier file as it was, leaves no temporary and names the
    // file and the cause.
    void ExpectFailedSave(const fs::path& file, const std::string& cause,
                          Problem problem = Problem::Other) {
        const Bytes before = ReadFile(file);
        const auto [message, got] = Failure([&] { io.Save(file, Image(501, 101, Rgb(9, 9, 9))); });
        EXPECT_NE(message.find("Could not save " + Quoted(file)), std::string::npos) << message;
        EXPECT_EQ(got, problem) << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
        EXPECT_EQ(ReadFile(file), before);
        for (const auto& name : Names(file.parent_path()))
            EXPECT_EQ(name.find(kTemporaryMarker), std::string::npos) << name;
    }

    TemporaryFolder folder;
    FilePictureIo io;
};

TEST_F(PosixFilesTest, WhatIsNoRegularFileFailsAtOnceWithTheCause) {
    ::mkfifo(Path("fifo.jpg").c_str(), 0644);
    fs::create_symlink("loop.jpg", Path("loop.jpg"));
    // A FIFO would block the installer forever if it were opened for reading as a file.
    ExpectLoadFailure(Path("fifo.jpg"), "it is not a regular file");
    ExpectLoadFailure(Path("loop.jpg"), "it cannot be opened");
    ExpectLoadFailure("/dev/zero", "it is not a regular file");
}

TEST_F(PosixFilesTest, ABitmapThatIsASymbolicLinkIsReplacedAndItsTargetLeftAlone) {
    const Bytes target = MakeBmp(4, 4, Pattern);
    WriteFile(Path("target.bmp"), target);
    fs::create_symlink("target.bmp", Path("X.bmp"));
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_FALSE(fs::is_symlink(Path("X.bmp")));
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(ReadFile(Path("target.bmp")), target);
}

TEST_F(PosixFilesTest, ASavePastTheFileSizeLimitFailsAndKeepsTheEarlierFile) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ExpectFailedSave(Path("X.bmp"), "File too large");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

TEST_F(PosixFilesTest, AWriteThatTakesNothingFailsWithItsCauseAndKeepsTheEarlierFile) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    gFruitlessWrites = 0;
    gWritesTakeNothing = true;
    ExpectFailedSave(Path("X.bmp"), "writing it failed (the disk takes no more data)",
                     Problem::DiskFull);
    gWritesTakeNothing = false;
    EXPECT_LE(gFruitlessWrites, 10) << "the writer kept trying";
}

// Disarmed even when the test stops half way.
class MoveFaultTest : public PosixFilesTest {
  protected:
    void Arm(MoveFault fault) {
        gRenames = 0;
        gMoveFault = fault;
    }
    void TearDown() override { gMoveFault = MoveFault::None; }
};

TEST_F(MoveFaultTest, OnAShareThatMovesNoOpenFileASaveReplacesTheBitmapAndLeavesNothing) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    Arm(MoveFault::OpenFilesStay);
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    gMoveFault = MoveFault::None;
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"X.bmp"});
}

// The save whose move fails leaves no temporary, and tells what became of the earlier bitmap.
TEST_F(MoveFaultTest, AFailedMoveLeavesNoTemporaryAndTellsWhatBecameOfTheEarlierBitmap) {
    struct Case {
        const char* name;
        MoveFault fault;
        bool earlier;  // an X.bmp was there before the save
        std::string cause;
        bool lost;
    };
    const std::string refused = "it cannot be replaced (Device or resource busy)";
    const Case cases[] = {
        {"refused", MoveFault::Refused, true, refused + ".", false},
        {"refused, the target taken", MoveFault::RefusedTakingTarget, true,
         refused + ", and the earlier X.bmp is gone.", true},
        {"refused, no earlier bitmap", MoveFault::RefusedTakingTarget, false, refused + ".", false},
    };
    for (const Case& c : cases) {
        const Bytes before = MakeBmp(4, 4, Pattern);
        if (c.earlier) WriteFile(Path("X.bmp"), before);
        Arm(c.fault);
        try {
            io.Save(Path("X.bmp"), Image(501, 101, Rgb(9, 9, 9)));
            ADD_FAILURE() << c.name << ": saved";
        } catch (const PictureError& error) {
            EXPECT_EQ(error.what(), "Could not save " + Quoted(Path("X.bmp")) + ": " + c.cause)
                << c.name;
            EXPECT_EQ(error.problem(), Problem::InUse) << c.name;
            EXPECT_EQ(error.earlierFileLost(), c.lost) << c.name;
        }
        gMoveFault = MoveFault::None;
        const bool kept = c.earlier && !c.lost;
        EXPECT_EQ(Names(folder.path()),
                  kept ? std::vector<std::string>{"X.bmp"} : std::vector<std::string>{})
            << c.name;
        if (kept) {
            EXPECT_EQ(ReadFile(Path("X.bmp")), before) << c.name;
        }
        fs::remove(Path("X.bmp"));
    }
}

// The temporary is no longer held once it is closed for the move: a clean-up may take it then.
TEST_F(MoveFaultTest, ATemporaryTakenBetweenItsCloseAndItsMoveIsWrittenAgainUnderANewName) {
    WriteFile(Path("X.bmp"), MakeBmp(4, 4, Pattern));
    Arm(MoveFault::CleanUpFirst);
    io.Save(Path("X.bmp"), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(gRenames, 2) << "the clean-up did not take the first temporary";
    EXPECT_EQ(io.Load(Path("X.bmp"), 10, 10), Image(3, 3, Rgb(1, 2, 3)));
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"X.bmp"});
}

// A disk of the test's own, mounted in a mount namespace of the test's own so that nothing
// outside sees it. Mounts take CAP_SYS_ADMIN: root has it, but a container drops it unless
// started with --privileged, and Docker's seccomp and AppArmor profiles refuse mounts too.
class MountTest : public PosixFilesTest {
  protected:
    void SetUp() override {
        const bool ownMounts = ::unshare(CLONE_NEWNS) == 0 &&
                               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!ownMounts && (errno == EPERM || errno == EACCES))
            GTEST_SKIP() << "this machine refuses mounts (" << std::strerror(errno)
                         << "): run as root, and in a container started with --privileged";
        ASSERT_TRUE(ownMounts) << std::strerror(errno);
        fs::create_directory(disk);
    }
    // Unmounted even when the test stops half way, so that the folder can be removed.
    void TearDown() override { ::umount2(disk.c_str(), MNT_DETACH); }

    const fs::path disk = Path("disk");
};

TEST_F(MountTest, ASaveOnAFullDiskFailsAndKeepsTheEarlierFile) {
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k"), 0) << std::strerror(errno);
    WriteFile(disk / "X.bmp", MakeBmp(100, 100, Pattern));
    ExpectFailedSave(disk / "X.bmp", "No space left on device", Problem::DiskFull);
}

TEST_F(MountTest, ASaveInAReadOnlyFolderFailsAndKeepsTheEarlierFile) {
    WriteFile(disk / "X.bmp", MakeBmp(10, 10, Pattern));
    ASSERT_EQ(::mount(disk.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    ExpectFailedSave(disk / "X.bmp", "Read-only file system", Problem::DiskReadOnly);
}

// What an unprivileged user meets: the test runs `operation` in a child that has dropped root
// for "nobody", and returns the message of its failure ("" when it succeeded).
constexpr uid_t kNobody = 65534;

template <typename Operation>
Outcome FailureAsNobody(Operation operation) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            std::_Exit(2);
        const Outcome outcome = Failure(operation);
        // The problem first, as one byte, then the message.
        const std::string sent = char(outcome.problem) + outcome.message;
        const bool written = ::write(pipe[1], sent.data(), sent.size()) == ssize_t(sent.size());
        std::_Exit(written ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string received;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, std::size_t(count));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty())
        return {"the child ended with status " + std::to_string(status)};
    return {received.substr(1), Problem(received[0])};
}

class UnprivilegedTest : public PosixFilesTest {
  protected:
    UnprivilegedTest() {
        // Only the test's folder is the user's; the temporary folder above it may be searched.
        fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
        if (::chown(folder.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
    }
    void Own(const fs::path& file) {
        if (::chown(file.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << file;
    }
};

TEST_F(UnprivilegedTest, ASaveOverAReadOnlyBitmapFailsAndKeepsIt) {
    const Bytes before = MakeBmp(4, 4, Pattern);
    WriteFile(Path("X.bmp"), before);
    Own(Path("X.bmp"));
    fs::permissions(Path("X.bmp"), fs::perms::owner_read | fs::perms::group_read);
    const auto [message, problem] =
        FailureAsNobody([&] { io.Save(Path("X.bmp"), Image(501, 101, Rgb(9, 9, 9))); });
    EXPECT_NE(message.find("Could not save " + Quoted(Path("X.bmp"))), std::string::npos)
        << message;
    EXPECT_NE(message.find("it is read-only"), std::string::npos) << message;
    EXPECT_EQ(problem, Problem::ReadOnly);
    EXPECT_EQ(ReadFile(Path("X.bmp")), before);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"X.bmp"});
}

TEST_F(UnprivilegedTest, ASaveInAFolderTheUserMayNotWriteSaysSo) {
    fs::create_directory(Path("Graphics"));  // root's, not writable by nobody
    fs::permissions(Path("Graphics"),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const auto [message, problem] = FailureAsNobody(
        [&] { io.Save(Path("Graphics") / "X.bmp", Image(501, 101, Rgb(9, 9, 9))); });
    EXPECT_NE(message.find("Could not save " + Quoted(Path("Graphics") / "X.bmp")),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("cannot be written by this user"), std::string::npos) << message;
    EXPECT_EQ(problem, Problem::FolderNotWritable);
    EXPECT_TRUE(fs::is_empty(Path("Graphics")));
}

TEST_F(UnprivilegedTest, AFileTheUserMayNotReadFailsWithTheCause) {
    WriteFile(Path("locked.jpg"), MakeJpeg(8, 8, Pattern));
    fs::permissions(Path("locked.jpg"), fs::perms::owner_read);  // root's alone
    const auto [message, problem] =
        FailureAsNobody([&] { io.Load(Path("locked.jpg"), kSurfaceWidth, kSurfaceHeight); });
    EXPECT_NE(message.find("Could not load " + Quoted(Path("locked.jpg"))), std::string::npos)
        << message;
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_EQ(problem, Problem::NotReadable);
}

}  // namespace
}  // namespace zephrane::testing
