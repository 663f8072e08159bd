#include "format/PictureFiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "format/PictureFormat.h"
#include "format/PlatformFiles.h"
#include "picture/Utf8.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;
using Problem = PictureError::Problem;

std::string TemporaryPrefix(const std::filesystem::path& file) {
    std::string prefix = ".";
    prefix += Utf8(file.filename());
    prefix += kTemporaryMarker;
    return prefix;
}

// Names a leftover of our own may take: a dead writer's, a killed run's or, after a pid is reused,
// one of ours; each taken name costs one more attempt.
constexpr unsigned kAttemptBits = 4;
constexpr unsigned kAttemptMask = (1u << kAttemptBits) - 1;
constexpr unsigned kNameAttempts = 1u << kAttemptBits;

// A write that takes nothing, again and again, would otherwise be retried for ever.
constexpr int kFruitlessWrites = 3;

void WriteAll(HeldTemporary& temporary, const std::filesystem::path& file,
              std::span<const std::uint8_t> bytes) {
    int fruitless = 0;
    while (!bytes.empty()) {
        const std::size_t count = WriteSome(temporary, file, bytes);
        if (count == 0 && ++fruitless == kFruitlessWrites)
            throw PictureError(Action::Save, file, kDiskTakesNoMore, Problem::DiskFull);
        if (count > 0) fruitless = 0;
        bytes = bytes.subspan(count);
    }
}

// A file system may take `file` away with a move it refuses: the failure then says so, so that no
// report calls the bitmap that was there one that never was.
Moved MoveOverOrTellWhatWasLost(HeldTemporary& temporary, const std::filesystem::path& file) {
    const bool wasThere = KindOf(file) != PathKind::Nothing;
    try {
        return MoveOver(temporary, file);
    } catch (const PictureError& failure) {
        if (!wasThere || KindOf(file) != PathKind::Nothing) throw;
        throw PictureError(
            Action::Save, file,
            failure.cause() + ", and the earlier " + Utf8(file.filename()) + " is gone",
            failure.problem(), /*earlierFileLost=*/true);
    }
}

}  // namespace

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? "." : file.parent_path();
}

std::filesystem::path TemporaryFor(const std::filesystem::path& file, unsigned attempt) {
    // Eight hexadecimal digits, as every temporary of ours has had: the attempt in the lowest.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp",
                  unsigned(ProcessNumber() << kAttemptBits | (attempt & kAttemptMask)));
    const std::string name = TemporaryPrefix(file) + suffix;
    return file.parent_path() / std::u8string(name.begin(), name.end());
}

void ReplaceWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::optional<HeldTemporary> temporary =
            CreateHeldTemporary(file, TemporaryFor(file, attempt));
        if (!temporary) continue;
        WriteAll(*temporary, file, bytes);
        FlushData(*temporary, file);
        if (MoveOverOrTellWhatWasLost(*temporary, file) == Moved::Yes) {
            temporary->placed();
            return;
        }
    }
    throw PictureError(Action::Save, file, kNoTemporaryName);
}

// Each folder is listed once, its entries held against the temporary names of the files in it:
// the game has sixteen bitmaps in three folders.
void RemoveDeadTemporaries(const std::vector<std::filesystem::path>& files) {
    std::map<std::filesystem::path, std::vector<std::string>> prefixesIn;
    for (const auto& file : files) prefixesIn[FolderOf(file)].push_back(TemporaryPrefix(file));
    for (const auto& [folder, prefixes] : prefixesIn) {
        for (const std::filesystem::path& entry : FilesIn(folder)) {
            const std::string name = Utf8(entry.filename());
            const auto isOurs = [&name](const std::string& prefix) {
                return name.starts_with(prefix);
            };
            if (name.ends_with(".tmp") && std::ranges::any_of(prefixes, isOurs))
                RemoveUnheldTemporary(entry);
        }
    }
}

PictureError MissingFile(const std::filesystem::path& file) {
    bool folderMissing = false;
    for (std::filesystem::path folder = file.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        const PathKind kind = KindOf(folder);
        if (kind == PathKind::Folder) break;
        if (kind == PathKind::NotAFolder)
            return PictureError(Action::Load, file, "a folder on its path is a file",
                                Problem::FolderIsAFile);
        folderMissing = true;
        if (folder == folder.parent_path()) break;  // the root
    }
    if (folderMissing)
        return PictureError(Action::Load, file, "a folder on its path does not exist",
                            Problem::FolderMissing);
    return PictureError(Action::Load, file, "it does not exist", Problem::Missing);
}

Image FilePictureIo::Load(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    const InputFile input = OpenInputFile(file);
    return DecodePicture(input.stream.get(), input.size, file, maxWidth, maxHeight);
}

void FilePictureIo::Save(const std::filesystem::path& file, const Image& image) {
    EncodeBitmap(image, encoded_);
    ReplaceWhole(file, encoded_);
    const auto sameFolder = [&](const std::filesystem::path& saved) {
        return FolderOf(saved) == FolderOf(file);
    };
    if (std::none_of(unflushed_.begin(), unflushed_.end(), sameFolder)) unflushed_.push_back(file);
}

void FilePictureIo::RemoveLeftovers(const std::vector<std::filesystem::path>& files) {
    RemoveDeadTemporaries(files);
}

void FilePictureIo::MakeSavesDurable() {
    // A folder that failed stays listed, so that a later call tries it again.
    while (!unflushed_.empty()) {
        FlushFolderOf(unflushed_.back());
        unflushed_.pop_back();
    }
}

}  // namespace zephrane
