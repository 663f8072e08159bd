#include "format/PictureFiles.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "format/PictureFormat.h"

namespace zephrane {

namespace {

std::string Utf8(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

std::string TemporaryPrefix(const std::filesystem::path& file) {
    std::string prefix = ".";
    prefix += Utf8(file.filename());
    prefix += kTemporaryMarker;
    return prefix;
}

}  // namespace

std::filesystem::path TemporaryFor(const std::filesystem::path& file) {
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", unsigned(random()));
    const std::string name = TemporaryPrefix(file) + suffix;
    return file.parent_path() / std::u8string(name.begin(), name.end());
}

void RemoveDeadTemporaries(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files) {
        const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);

        std::vector<std::string> prefixes;
        for (const auto& other : files)
            if ((other.parent_path().empty() ? "." : other.parent_path()) == folder)
                prefixes.push_back(TemporaryPrefix(other));
        for (const std::filesystem::path& entry : FilesIn(folder)) {
            const std::string name = Utf8(entry.filename());
            const auto ours = [&](const std::string& prefix) {
                return name.starts_with(prefix) && name.ends_with(".tmp");
            };
            if (std::any_of(prefixes.begin(), prefixes.end(), ours)) RemoveUnheldTemporary(entry);
        }
    }
}

void PrepareReplacement(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, error)))
        throw PictureError(PictureError::Action::Save, file, "a folder stands in its place",
                           PictureError::Problem::NotAFile);
    RemoveDeadTemporaries({file});
}

PictureError MissingFile(const std::filesystem::path& file) {
    using Problem = PictureError::Problem;
    std::error_code error;
    bool folderMissing = false;
    for (std::filesystem::path folder = file.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        const auto status = std::filesystem::status(folder, error);
        if (std::filesystem::is_directory(status)) break;
        if (std::filesystem::exists(status))
            return PictureError(PictureError::Action::Load, file, "a folder on its path is a file",
                                Problem::FolderIsAFile);
        folderMissing = true;
        if (folder == folder.parent_path()) break;  // the root
    }
    if (folderMissing)
        return PictureError(PictureError::Action::Load, file, "a folder on its path does not exist",
                            Problem::FolderMissing);
    return PictureError(PictureError::Action::Load, file, "it does not exist", Problem::Missing);
}

Image FilePictureIo::Load(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    const InputFile input = OpenInputFile(file);
    return DecodePicture(input.stream.get(), input.size, file, maxWidth, maxHeight);
}

void FilePictureIo::Save(const std::filesystem::path& file, const Image& image) {
    EncodeBitmap(image, bitmap_);
    ReplaceWhole(file, bitmap_);
    const auto sameFolder = [&](const std::filesystem::path& saved) {
        return saved.parent_path() == file.parent_path();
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
