// Picture files on POSIX: a texture opened only if it is a regular file, and a bitmap replaced by
// rename(2) over it once its data is on the disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "format/PictureFiles.h"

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

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closing is where some file systems report a failed write, so it is checked.
    int close() { return ::close(release()); }

  private:
    int fd_;
};

}  // namespace

// O_NONBLOCK keeps a FIFO in a texture's place from blocking the open; the type is then checked
// on the descriptor itself, so nothing can be swapped in between.
InputFile OpenInputFile(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) throw MissingFile(file);
        FailLoad(file, "it cannot be opened", error);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) FailLoad(file, "it cannot be read", errno);
    if (S_ISDIR(status.st_mode))
        throw PictureError(Action::Load, file, "it is a folder, not a picture", Problem::NotAFile);
    if (!S_ISREG(status.st_mode))
        throw PictureError(Action::Load, file, "it is not a regular file", Problem::NotAFile);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    FileHandle stream(::fdopen(fd.get(), "rb"));
    if (!stream) FailLoad(file, "it cannot be opened", errno);
    fd.release();
    return {std::move(stream), status.st_size};
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new temporary beside `file`, locked for as long as a descriptor of it is open: another
// installer's clean-up tests the lock and removes only what no live writer holds. That clean-up
// may catch the file between its creation and the lock, so the lock is taken without waiting and
// the file checked to be still there under its name; else a fresh name is tried.
std::pair<std::filesystem::path, Descriptor> CreateLockedTemporary(
    const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path path = TemporaryFor(file);
        Descriptor output(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (output.get() < 0) {
            const int error = errno;
            if (error == EEXIST) continue;
            if (error == EACCES || error == EPERM)
                throw PictureError(PictureError::Action::Save, file, kFolderNotWritable,
                                   Problem::FolderNotWritable);
            FailSave(file, "its folder does not take a new file", error);
        }
        // A file system without locks keeps the file unprotected rather than refusing the save.
        const bool locked = ::flock(output.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno == EWOULDBLOCK) continue;  // a clean-up has it, and removes it
        struct stat opened {
        }, named{};
        if (::fstat(output.get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
            !SameFile(opened, named))
            continue;  // removed before the lock was ours
        return {std::move(path), std::move(output)};
    }
    throw PictureError(PictureError::Action::Save, file, kFileInUse, Problem::InUse);
}

}  // namespace

void ReplaceWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    PrepareReplacement(file);
    // rename(2) would replace a read-only file as well; Windows refuses to, and so do we.
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        throw PictureError(Action::Save, file, "it is read-only, and this user may not replace it",
                           Problem::ReadOnly);

    auto [path, output] = CreateLockedTemporary(file);
    TemporaryFile temporary(std::move(path));
    // A write that takes nothing, again and again, would otherwise be retried for ever.
    int fruitless = 0;
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(output.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) FailSave(file, "writing it failed", errno);
        if (count == 0 && ++fruitless == 3)
            throw PictureError(PictureError::Action::Save, file,
                               "writing it failed (the disk takes no more data)");
        if (count > 0) fruitless = 0;
        written += std::size_t(count);
    }
    if (::fsync(output.get()) != 0) FailSave(file, "writing it to the disk failed", errno);
    // The lock belongs to the open file, not to one descriptor: a second one keeps it over the
    // checked close until the temporary has its new name.
    const Descriptor lock(::fcntl(output.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.get() < 0) FailSave(file, "writing it failed", errno);
    if (output.close() != 0) FailSave(file, "writing it failed", errno);

    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        FailSave(file, "it cannot be replaced", errno);
    temporary.keep();
}

// Only regular files are written as temporaries; anything else under such a name is nobody's.
// A regular one is removed only while our lock on it shows that no writer holds it.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        if (!entries->is_directory(typeError)) files.push_back(entries->path());
    }
    return files;
}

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
        ::fstat(held.get(), &opened) != 0 || !SameFile(opened, named))
        return;
    ::unlink(temporary.c_str());
}

// The new name is only durable once the folder itself is on the disk. A folder we may not read
// cannot be flushed, and a file system that cannot flush one (EINVAL) keeps its entries itself.
void FlushFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0 && ::fsync(directory.get()) != 0 && errno != EINVAL)
        FailSave(file, "writing its folder to the disk failed", errno);
}

}  // namespace zephrane
