// Picture files on Windows: a texture opened only if it is a file on a disk, and a bitmap replaced
// by MoveFileExW over it once its data is on the disk.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "format/PictureFiles.h"
#include "platform/win32/Text.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;
using Problem = PictureError::Problem;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle Own(HANDLE handle) {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The causes a player meets, in our own words; the rest in the system's.
std::string Cause(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return kInUseWords;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        default:
            return win32::ErrorText(error);
    }
}

// The errors whose remedy a player knows.
Problem ProblemOf(Action action, DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return Problem::InUse;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return Problem::DiskFull;
        case ERROR_WRITE_PROTECT:
            return Problem::DiskReadOnly;
        case ERROR_ACCESS_DENIED:
            return action == Action::Load ? Problem::NotReadable : Problem::Other;
        default:
            return Problem::Other;
    }
}

[[noreturn]] void Fail(Action action, const std::filesystem::path& file, const std::string& what,
                       DWORD error) {
    throw PictureError(action, file, what + " (" + Cause(error) + ")", ProblemOf(action, error));
}

}  // namespace

InputFile OpenInputFile(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME)
            throw MissingFile(file);
        Fail(Action::Load, file, "it cannot be opened", error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw PictureError(Action::Load, file, "it is a folder, not a picture", Problem::NotAFile);

    UniqueHandle handle = Own(CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle) Fail(Action::Load, file, "it cannot be opened", GetLastError());
    // A pipe or a device would block the installer or feed it without end.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK)
        throw PictureError(Action::Load, file, "it is not a regular file", Problem::NotAFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size))
        Fail(Action::Load, file, "it cannot be read", GetLastError());

    // The C library's stream takes the handle over, and closes it with the stream.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) Fail(Action::Load, file, "it cannot be opened", ERROR_TOO_MANY_OPEN_FILES);
    handle.release();
    FileHandle stream(_fdopen(descriptor, "rb"));
    if (!stream) {
        _close(descriptor);
        Fail(Action::Load, file, "it cannot be opened", ERROR_TOO_MANY_OPEN_FILES);
    }
    return {std::move(stream), size.QuadPart};
}

// MOVEFILE_WRITE_THROUGH has already put the new name on the disk before ReplaceWhole returned,
// and Windows offers no flush of a folder beyond that.
void FlushFolderOf(const std::filesystem::path&) {}

void ReplaceWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    PrepareReplacement(file);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw PictureError(Action::Save, file, "it is read-only, and this user may not replace it",
                           Problem::ReadOnly);

    TemporaryFile temporary(TemporaryFor(file));
    {
        UniqueHandle output = Own(CreateFileW(temporary.path().c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!output) {
            const DWORD error = GetLastError();
            temporary.keep();  // nothing of ours was created
            if (error == ERROR_ACCESS_DENIED)
                throw PictureError(Action::Save, file, kFolderNotWritable,
                                   Problem::FolderNotWritable);
            Fail(Action::Save, file, "its folder does not take a new file", error);
        }
        for (std::size_t written = 0; written < bytes.size();) {
            DWORD count = 0;
            const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - written, 1u << 30));
            if (!WriteFile(output.get(), bytes.data() + written, chunk, &count, nullptr))
                Fail(Action::Save, file, "writing it failed", GetLastError());
            written += count;
        }
        if (!FlushFileBuffers(output.get()))
            Fail(Action::Save, file, "writing it to the disk failed", GetLastError());
        // Hidden while it is being written; the bitmap it becomes is not.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(output.get(), FileBasicInfo, &basic, sizeof basic);
    }
    if (!MoveFileExW(temporary.path().c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail(Action::Save, file, "it cannot be replaced", GetLastError());
    temporary.keep();
}

}  // namespace zephrane
