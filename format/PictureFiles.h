// Picture files as the platform supplies them: a texture opened for reading, and a bitmap
// replaced whole. platform/posix/Files.cpp and platform/win32/Files.cpp define what is marked
// as the platform's; the rest is shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/PictureIo.h"

namespace zephrane {

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct InputFile {
    FileHandle stream;
    long long size = 0;
};

// The platform's: opens `file` for reading if it is a regular file. A folder, a FIFO or a device
// in its place fails at once, without blocking. Throws PictureError (Load).
InputFile OpenInputFile(const std::filesystem::path& file);

// The platform's: writes `bytes` to a hidden temporary file of our own beside `file`, flushes it
// to the disk and moves it over `file`, so that a kill or a full disk never leaves it torn. A
// symbolic link there is replaced, never written through; a read-only file there is refused, as
// Windows refuses it. The temporary is held while it is written and moved, so that another
// installer's clean-up leaves it alone (see RemoveUnheldTemporary). Where another program holds
// `file` open, the move is tried again for a few seconds before it fails (kFileInUse). Throws
// PictureError (Save).
void ReplaceWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// The platform's: puts on the disk the entry that ReplaceWhole renamed `file` into, together with
// every other new entry of its folder. Throws PictureError (Save).
void FlushFolderOf(const std::filesystem::path& file);

// The marker in the names of our temporary files: ".X.bmp.zephrane-1a2b3c4d.tmp" beside X.bmp.
inline constexpr char kTemporaryMarker[] = ".zephrane-";

// The temporary's name beside `file`, with a random 8-digit hexadecimal suffix.
std::filesystem::path TemporaryFor(const std::filesystem::path& file);

// A temporary file of ours beside a target: removed when it goes out of scope, unless kept.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        std::error_code error;
        if (!kept_) std::filesystem::remove(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }
    // It became the target, or was never ours.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// The platform's: removes `temporary`, one of our temporaries, unless a live writer holds it
// (POSIX: the writer's flock on it; Windows: the writer's handle, which shares no deletion). What
// cannot be tested or removed stays. Never throws.
void RemoveUnheldTemporary(const std::filesystem::path& temporary);

// The platform's: the entries of `folder` that are no folders, as paths in it; none where it
// cannot be listed. Never throws.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

// Removes the temporaries of dead writers beside each of `files`, each folder listed once.
void RemoveDeadTemporaries(const std::vector<std::filesystem::path>& files);

// What every replacement does first: refuses a folder in the target's place, and removes the
// temporaries that an earlier, killed run left for the same file.
void PrepareReplacement(const std::filesystem::path& file);

// The load failure of a file that could not be found, with why it is not there: it is missing,
// or a folder on its path is missing or is a file.
PictureError MissingFile(const std::filesystem::path& file);

// The words for a failure to create a file in a folder that the user may not write.
inline constexpr char kFolderNotWritable[] = "the folder cannot be written by this user";

// The words for a file that another program holds open past the wait for it (a virus scanner,
// an indexer or the game itself), so that it cannot be replaced.
inline constexpr char kFileInUse[] = "another program is using it";

// Picture input and output through these files and the shared formats, on every platform.
class FilePictureIo : public PictureIo {
  public:
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override;
    void Save(const std::filesystem::path& file, const Image& image) override;
    void MakeSavesDurable() override;
    void RemoveLeftovers(const std::vector<std::filesystem::path>& files) override;

  private:
    // One file saved in each folder not flushed since: the folder's flush covers all of them.
    std::vector<std::filesystem::path> unflushed_;
    // The encoded bitmap, its storage kept from one save to the next.
    std::vector<std::uint8_t> bitmap_;
};

}  // namespace zephrane
