/*
 * Writes the new contents under a random temporary name in the target's own folder, flushes them
 * and only then renames that file over the target, so a reader finds either the old contents or
 * the new. ReplaceFile drives these steps in order, and the system calls it checks throw a
 * PictureError on failure. On such an exit the descriptor is closed first, then the temporary is
 * unlinked unless the rename succeeded.
 */
#include "platform/qt/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "picture/PictureIo.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;

std::string Cause(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error) {
    throw PictureError(Action::Save, file, what + " (" + Cause(error) + ")");
}

std::string TemporaryPrefix(const std::filesystem::path& file) {
    std::string prefix = ".";
    prefix += file.filename().string();
    prefix += kTemporaryMarker;
    return prefix;
}

void RemoveLeftovers(const std::filesystem::path& file) {
    const std::string prefix = TemporaryPrefix(file);
    std::error_code error;
    std::filesystem::directory_iterator entries(file.parent_path(), error);
    // A failed remove does not end the loop, because increment overwrites error before the
    // condition reads it. A folder that cannot be opened leaves error set, and nothing is removed.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".tmp") && !entries->is_directory(error))
            std::filesystem::remove(entries->path(), error);
    }
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing is where some file systems report a failed write, so it is checked.
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close failed, so that the destructor does not close a number that may
        // by then name another file.
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

// Removes the temporary file unless it has become the target.
class Temporary {
  public:
    explicit Temporary(std::filesystem::path path) : path_(std::move(path)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!committed_) ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    void commit() { committed_ = true; }

  private:
    std::filesystem::path path_;
    bool committed_ = false;
};

}  // namespace

void ReplaceFile(const std::filesystem::path& file, std::span<const char> bytes) {
    std::error_code error;
    // The link itself is examined, so a link to a folder passes and is replaced by the rename.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, error)))
        throw PictureError(Action::Save, file, "a folder stands in its place");
    RemoveLeftovers(file);

    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", unsigned(random()));
    Temporary temporary(folder / (TemporaryPrefix(file) + suffix));

    Descriptor output(::open(temporary.path().c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (output.get() < 0) Fail(file, "its folder does not take a new file", errno);
    for (std::size_t written = 0; written < bytes.size();) {
        // A write may take fewer bytes than asked: of 10,000, a count of 4,096 leaves 5,904 to
        // write from offset 4,096. Empty input skips the loop and yields an empty file.
        const ssize_t count = ::write(output.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) Fail(file, "writing it failed", errno);
        written += std::size_t(count);
    }
    // Flushed before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(output.get()) != 0) Fail(file, "writing it to the disk failed", errno);
    if (output.close() != 0) Fail(file, "writing it failed", errno);

    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        Fail(file, "it cannot be replaced", errno);
    temporary.commit();

    // The new name is only durable once the folder itself is on the disk.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened by now, so a failure thrown here leaves the new contents in place.
    if (directory.get() >= 0 && ::fsync(directory.get()) != 0 && errno != EINVAL)
        Fail(file, "writing its folder to the disk failed", errno);
}

}  // namespace zephrane
