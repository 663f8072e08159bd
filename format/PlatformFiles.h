// What the platform supplies to the picture files: platform/posix/Files.cpp and
// platform/win32/Files.cpp each define all of it, and nothing else. The steps built on these are
// written once, in format/PictureFiles.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/PictureFiles.h"

namespace zephrane {

// Opens `file` for reading if it is a regular file. A folder, a FIFO or a device in its place
// fails at once, without blocking. Throws PictureError (Load).
InputFile OpenInputFile(const std::filesystem::path& file);

// A new temporary file of ours, open for writing and held while it is open: another installer's
// clean-up leaves it alone (POSIX: our flock on it, until MoveOver closes it; Windows: our handle,
// which shares nothing, until it has been moved). Unless it was put in place, it is closed and
// then removed when it goes out of scope.
class HeldTemporary {
  public:
#if defined(_WIN32)
    using Native = void*;  // HANDLE
    static constexpr Native kNone = nullptr;
#else
    using Native = int;
    static constexpr Native kNone = -1;
#endif
    HeldTemporary(std::filesystem::path path, Native native)
        : path_(std::move(path)), native_(native) {}
    HeldTemporary(HeldTemporary&& other) noexcept
        : path_(std::move(other.path_)),
          native_(std::exchange(other.native_, kNone)),
          placed_(std::exchange(other.placed_, true)) {}  // what was moved from removes nothing
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;
    HeldTemporary& operator=(HeldTemporary&&) = delete;
    ~HeldTemporary();

    const std::filesystem::path& path() const {
        return path_;
    }
    Native native() const {
        return native_;
    }
    // The open file, handed over to be closed: its name stays, to be removed unless placed.
    Native release() {
        return std::exchange(native_, kNone);
    }
    // It has the target's name now: nothing is removed.
    void placed() {
        placed_ = true;
    }

  private:
    std::filesystem::path path_;
    Native native_;
    bool placed_ = false;
};

// Creates `temporary`, the name TemporaryFor gave, beside `file`, hidden where the platform hides
// files. Nothing when the name is taken, by a leftover or by another writer, or when another
// installer's clean-up caught the file before it was held: the caller tries another name.
// Throws PictureError (Save) on any other failure.
std::optional<HeldTemporary> CreateHeldTemporary(const std::filesystem::path& file,
                                                 std::filesystem::path temporary);

// Writes some of `bytes` at the temporary's end and says how many; perhaps none. Throws
// PictureError (Save).
std::size_t WriteSome(HeldTemporary& temporary, const std::filesystem::path& file,
                      std::span<const std::uint8_t> bytes);

// Puts the temporary's data on the disk. Throws PictureError (Save).
void FlushData(HeldTemporary& temporary, const std::filesystem::path& file);

// What came of moving the temporary over its target.
enum class Moved {
    Yes,
    // The temporary had gone from under its name (another installer's clean-up took it before
    // it was held, or on POSIX after it was closed for the move): the whole replacement starts
    // again under a new name.
    TemporaryGone,
};

// Moves the temporary, written whole and on the disk, over `file`, in the same folder, replacing
// whatever is there except a folder or a read-only file, which are refused (POSIX refuses the
// read-only file as Windows does). POSIX closes the temporary first: a network share through
// FUSE refuses to rename an open file, and removes the target as it refuses. Windows renames it
// through its own handle, which is how a share renames any file. Windows only: where another
// program holds `file` open, the move is tried again for a few seconds before it fails
// (kFileInUse). Throws PictureError (Save).
Moved MoveOver(HeldTemporary& temporary, const std::filesystem::path& file);

// Puts on the disk the entry that a move renamed `file` into, together with every other new entry
// of its folder, at best: a folder that cannot be opened (for writing, on Windows), or a file
// system that flushes no folder, keeps its entries itself and is passed over without a word.
// Throws PictureError (Save) when the flush itself fails.
void FlushFolderOf(const std::filesystem::path& file);

// What kind of entry `path` names, links followed: nothing (or nothing that may be looked at), a
// folder, or anything else. Never throws.
enum class PathKind { Nothing, Folder, NotAFolder };
PathKind KindOf(const std::filesystem::path& path);

// The entries of `folder` that are no folders, as paths in it; none where it cannot be listed.
// Never throws.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

// Removes `temporary`, one of our temporaries, unless a live writer holds it. What cannot be
// tested or removed stays. Never throws.
void RemoveUnheldTemporary(const std::filesystem::path& temporary);

// The number that, with an attempt's count, makes a temporary's name ours alone while we run.
unsigned ProcessNumber();

}  // namespace zephrane
