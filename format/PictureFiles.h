// Picture files on every platform: a texture opened for reading, a bitmap replaced whole, and the
// leftovers of cut-short runs removed. What the platform supplies for these is in PlatformFiles.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/PictureIo.h"

namespace zephrane {

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A texture open for reading, and its size when it was opened.
struct InputFile {
    FileHandle stream;
    long long size = 0;
};

// The folder that `file` is in; "." for a name without one.
std::filesystem::path FolderOf(const std::filesystem::path& file);

// Writes `bytes` to a hidden temporary file of our own beside `file`, puts it on the disk, closes
// it and moves it over `file`, so that a kill or a full disk never leaves it torn. A symbolic link
// there is replaced, never written through; a folder or a read-only file there is refused. The
// temporary is held while it is written, so that another installer's clean-up leaves it alone;
// one that the clean-up takes before the move is written again under a new name. A failed save
// leaves `file` as it was where the file system allows, and no temporary; where the file system
// took `file` away with a move it refused, the failure says so (PictureError::earlierFileLost).
// Nothing else in the folder is looked at: the leftovers of runs cut short are
// RemoveDeadTemporaries's, at the run's start. Throws PictureError (Save).
void ReplaceWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// The marker in the names of our temporary files: ".X.bmp.zephrane-0001a2b0.tmp" beside X.bmp.
inline constexpr char kTemporaryMarker[] = ".zephrane-";

// The temporary's name beside `file` for this process's attempt `attempt`: eight hexadecimal
// digits of the process's number and the attempt.
std::filesystem::path TemporaryFor(const std::filesystem::path& file, unsigned attempt);

// Removes the temporaries of dead writers beside each of `files`; what a live writer holds stays.
// Never throws.
void RemoveDeadTemporaries(const std::vector<std::filesystem::path>& files);

// The load failure of a file that could not be found, with why it is not there: it is missing,
// or a folder on its path is missing or is a file.
PictureError MissingFile(const std::filesystem::path& file);

// The causes of a failed save that both platforms give in these words.
inline constexpr char kFolderNotWritable[] = "the folder cannot be written by this user";
// A file that another program holds open past the wait for it (a virus scanner, an indexer or the
// game itself), so that it cannot be replaced. Windows only: POSIX replaces a file held open, but
// on a network share, which refuses with EBUSY, told in the system's words.
inline constexpr char kFileInUse[] = "another program is using it";
inline constexpr char kReadOnly[] = "it is read-only, and this user may not replace it";
inline constexpr char kFolderInPlace[] = "a folder stands in its place";
// A FIFO, a socket or a device where a picture is read or a bitmap written.
inline constexpr char kNotARegularFile[] = "it is not a regular file";
inline constexpr char kNoNewFile[] = "its folder does not take a new file";
inline constexpr char kNoTemporaryName[] =
    "every name tried for its temporary file beside it was taken";
inline constexpr char kWriteFailed[] = "writing it failed";
inline constexpr char kDiskTakesNoMore[] = "writing it failed (the disk takes no more data)";
inline constexpr char kFlushFailed[] = "writing it to the disk failed";
inline constexpr char kNotReplaced[] = "it cannot be replaced";
inline constexpr char kFolderFlushFailed[] = "writing its folder to the disk failed";

// Picture input and output through these files and the shared formats, on every platform.
class FilePictureIo : public PictureIo {
  public:
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override;
    void Save(const std::filesystem::path& file, const Image& image) override;
    void MakeSavesDurable() override;
    void RemoveLeftovers(const std::vector<std::filesystem::path>& files) override;

  private:
    // The last save's bytes. Their storage, kept for the next, spares every save fresh memory:
    // the first touch of each page of it costs as much as encoding it.
    std::vector<std::uint8_t> encoded_;
    // One file saved in each folder not flushed since: the folder's flush covers all of them.
    std::vector<std::filesystem::path> unflushed_;
};

}  // namespace zephrane
