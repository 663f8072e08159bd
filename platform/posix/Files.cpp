// Picture files on POSIX: a texture opened only if it is a regular file, and a bitmap replaced by
// rename(2) over it once its data is on the disk. Each step learns what it must from the call that
// does the work: nothing is looked at first that the call would tell.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "format/PlatformFiles.h"
#include "platform/posix/Descriptor.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;
using Problem = PictureError::Problem;

std::string Cause(int error) {
    return std::system_category().message(error);
}

// The errors whose remedy a player knows; the rest say what they are in the system's words.
Problem ProblemOf(Action action, int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Problem::DiskFull;
        case EROFS:
            return Problem::DiskReadOnly;
        case EACCES:
        case EPERM:
            return action == Action::Load ? Problem::NotReadable : Problem::Other;
        // A network share refuses to replace a file that another program holds open.
        case EBUSY:
        case ETXTBSY:
            return Problem::InUse;
        default:
            return Problem::Other;
    }
}

[[noreturn]] void Fail(Action action, const std::filesystem::path& file, const std::string& what,
                       int error) {
    throw PictureError(action, file, what + " (" + Cause(error) + ")", ProblemOf(action, error));
}

[[noreturn]] void FailLoad(const std::filesystem::path& file, const std::string& what, int error) {
    Fail(Action::Load, file, what, error);
}

[[noreturn]] void FailSave(const std::filesystem::path& file, const std::string& what, int error) {
    Fail(Action::Save, file, what, error);
}

}  // namespace

// O_NONBLOCK keeps a FIFO in a texture's place from blocking the open; the type is then checked
// on the descriptor itself, so nothing can be swapped in between. A regular file reads the same
// with the flag as without.
InputFile OpenInputFile(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) throw MissingFile(file);
        // A socket refuses to be opened as a file, as a device whose driver is gone does.
        if (error == ENXIO)
            throw PictureError(Action::Load, file, kNotARegularFile, Problem::NotAFile);
        FailLoad(file, "it cannot be opened", error);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) FailLoad(file, "it cannot be read", errno);
    if (S_ISDIR(status.st_mode))
        throw PictureError(Action::Load, file, "it is a folder, not a picture", Problem::NotAFile);
    if (!S_ISREG(status.st_mode))
        throw PictureError(Action::Load, file, kNotARegularFile, Problem::NotAFile);
    FileHandle stream(::fdopen(fd.get(), "rb"));
    if (!stream) FailLoad(file, "it cannot be opened", errno);
    fd.release();
    return {std::move(stream), status.st_size};
}

// Closed before it is removed: a network share through FUSE refuses to remove an open file.
HeldTemporary::~HeldTemporary() {
    if (native_ != kNone) ::close(native_);
    if (!placed_) ::unlink(path_.c_str());
}

// Another installer's clean-up tests the lock and removes only what no live writer holds. It may
// catch the file between its creation and the lock, or between its close and its rename: the
// lock is taken without waiting, and a file that went is learnt of from the rename. The lock is
// on the open file, so it lasts until MoveOver closes it.
std::optional<HeldTemporary> CreateHeldTemporary(const std::filesystem::path& file,
                                                 std::filesystem::path temporary) {
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) return std::nullopt;
        if (error == EACCES || error == EPERM)
            throw PictureError(Action::Save, file, kFolderNotWritable, Problem::FolderNotWritable);
        FailSave(file, kNoNewFile, error);
    }
    HeldTemporary held(std::move(temporary), fd);
    // A file system without locks keeps the file unprotected rather than refusing the save.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return std::nullopt;  // a clean-up has it, and removes it
    return held;
}

std::size_t WriteSome(HeldTemporary& temporary, const std::filesystem::path& file,
                      std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t count = ::write(temporary.native(), bytes.data(), bytes.size());
        if (count >= 0) return std::size_t(count);
        if (errno != EINTR) FailSave(file, kWriteFailed, errno);
    }
}

void FlushData(HeldTemporary& temporary, const std::filesystem::path& file) {
    if (::fsync(temporary.native()) != 0) FailSave(file, kFlushFailed, errno);
}

Moved MoveOver(HeldTemporary& temporary, const std::filesystem::path& file) {
    // Its data is on the disk already; a close that fails may still have lost some of it. Linux
    // closes the descriptor even when the close is interrupted.
    if (::close(temporary.release()) != 0 && errno != EINTR) FailSave(file, kFlushFailed, errno);
    // rename(2) would replace a read-only file as well; Windows refuses to, and so do we. A link
    // is never written through, so its own permissions are asked, which never refuse.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == EACCES) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            throw PictureError(Action::Save, file, kReadOnly, Problem::ReadOnly);
    }
    if (::rename(temporary.path().c_str(), file.c_str()) == 0) return Moved::Yes;
    const int error = errno;
    if (error == ENOENT) return Moved::TemporaryGone;
    if (error == EISDIR) throw PictureError(Action::Save, file, kFolderInPlace, Problem::NotAFile);
    FailSave(file, kNotReplaced, error);
}

PathKind KindOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return PathKind::Nothing;
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::NotAFolder;
}

// A sub-folder is told by the listing where the file system says; RemoveUnheldTemporary leaves
// any other alone.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return files;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_type == DT_DIR) continue;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") files.push_back(folder / name);
    }
    return files;
}

// Only regular files are written as temporaries; anything else under such a name is nobody's.
// A regular one is removed only while our lock on it shows that no writer holds it.
void RemoveUnheldTemporary(const std::filesystem::path& temporary) {
    struct stat named {};
    if (::lstat(temporary.c_str(), &named) != 0 || S_ISDIR(named.st_mode)) return;
    if (!S_ISREG(named.st_mode)) {
        ::unlink(temporary.c_str());
        return;
    }
    const Descriptor held(
        ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(held.get(), &opened) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
        return;
    ::unlink(temporary.c_str());
}

// The new name is only durable once the folder itself is on the disk. A folder we may not read
// cannot be flushed, and a file system that cannot flush one (EINVAL) keeps its entries itself.
void FlushFolderOf(const std::filesystem::path& file) {
    const Descriptor directory(::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0 && ::fsync(directory.get()) != 0 && errno != EINVAL)
        FailSave(file, kFolderFlushFailed, errno);
}

unsigned ProcessNumber() {
    return unsigned(::getpid());
}

}  // namespace zephrane
