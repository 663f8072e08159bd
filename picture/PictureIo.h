// Picture input and output: the platform's decoder and bitmap writer, seen from the surface.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/Image.h"

namespace zephrane {

// A picture that could not be loaded or saved; the message names the file and the cause. The
// problem says what the player meets, so that a report can lead with the step to take.
class PictureError : public std::runtime_error {
  public:
    enum class Action { Load, Save };
    enum class Problem {
        Other,              // the cause's own words are all there is to say
        Missing,            // the file is not there
        FolderMissing,      // a folder on the file's path is not there
        FolderIsAFile,      // a file stands where a folder on its path belongs
        NotAFile,           // a folder, a pipe or a device stands in the file's place
        Damaged,            // the file is no picture, or its data is damaged
        Unsupported,        // a picture of a kind or a size the installer does not read
        NotReadable,        // this user may not read the file
        FolderNotWritable,  // this user may not create a file in its folder
        ReadOnly,           // the file is read-only
        DiskFull,           // no room is left on the disk, or in the user's quota
        DiskReadOnly,       // the disk is write-protected or mounted read-only
        InUse,              // another program has the file open
    };

    PictureError(Action action, std::filesystem::path file, std::string cause,
                 Problem problem = Problem::Other, bool earlierFileLost = false);

    Action action() const { return action_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& cause() const { return cause_; }
    Problem problem() const { return problem_; }
    // A save whose failure took the file that was there away with it, as a file system may when
    // it refuses a move: the cause says so, and the file was there before.
    bool earlierFileLost() const { return earlierFileLost_; }

  private:
    Action action_;
    std::filesystem::path file_;
    std::string cause_;
    Problem problem_;
    bool earlierFileLost_;
};

// The sentence that a PictureError's message is: Could not load "file": cause.
std::string DescribeFailure(PictureError::Action action, const std::filesystem::path& file,
                            const std::string& cause);

class PictureIo {
  public:
    virtual ~PictureIo() = default;

    // Decodes a JPEG or bitmap file, told apart by content, at its own size, and returns the
    // part of it that falls inside maxWidth x maxHeight. Throws PictureError.
    virtual Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) = 0;

    // Writes the image as an uncompressed 24-bit bitmap that replaces `file` whole or not at
    // all. Throws PictureError.
    virtual void Save(const std::filesystem::path& file, const Image& image) = 0;

    // Puts on the disk the names of the files saved since the last call, each folder's once;
    // each file's data is there already when Save returns. Once per run rather than once per
    // save: a folder flushed once holds all of its new names. At best: a folder that cannot be
    // opened to be flushed, or a file system that flushes no folder, is passed over, and its names
    // then outlast a kill but perhaps not a power cut. Throws PictureError when a flush fails,
    // naming a file whose name may not be on the disk.
    virtual void MakeSavesDurable() = 0;

    // Removes what earlier runs that were cut short left beside these files (their unfinished
    // temporaries), whether or not this run gets to the files; what a running writer still holds
    // stays. Called once, at the run's start: saves look at no leftovers. Nothing else is touched,
    // and nothing that cannot be removed is a failure.
    virtual void RemoveLeftovers(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace zephrane
