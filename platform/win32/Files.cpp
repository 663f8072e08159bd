// Picture files on Windows: a texture opened only if it is a file on a disk, and a bitmap replaced
// by renaming its temporary over it, through the temporary's own handle, once its data is on the
// disk. Each step learns what it must from the call that does the work; a file's attributes are
// asked only to tell apart the causes of a call's failure.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/PlatformFiles.h"
#include "platform/win32/LongPath.h"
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

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers lack.
constexpr DWORD kNoSuchDevice = 433;

// The causes a player meets, in our own words; the rest in the system's.
std::string Cause(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return kFileInUse;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        // Which Wine gives for a socket, and has no text for.
        case kNoSuchDevice:
            return "no such device";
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

// Wine opens a FIFO as a pipe, and refuses a socket as a device that is not there
// (kNoSuchDevice).
PictureError NotARegularFile(Action action, const std::filesystem::path& file) {
    return PictureError(action, file, kNotARegularFile, Problem::NotAFile);
}

// The calls that take a path, each in one place, each given the path in the system's form.
UniqueHandle OpenPath(const std::filesystem::path& path, DWORD access, DWORD share,
                      DWORD disposition, DWORD flags) {
    return Own(CreateFileW(win32::SystemPath(path).c_str(), access, share, nullptr, disposition,
                           flags, nullptr));
}

DWORD AttributesOf(const std::filesystem::path& path) {
    return GetFileAttributesW(win32::SystemPath(path).c_str());
}

bool DeletePath(const std::filesystem::path& path) {
    return DeleteFileW(win32::SystemPath(path).c_str());
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

InputFile OpenInputFile(const std::filesystem::path& file) {
    UniqueHandle handle = OpenPath(file, GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME)
            throw MissingFile(file);
        if (error == kNoSuchDevice) throw NotARegularFile(Action::Load, file);
        // A folder refuses to be opened as a file, with the words of a file we may not read.
        const DWORD attributes = AttributesOf(file);
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw PictureError(Action::Load, file, "it is a folder, not a picture",
                               Problem::NotAFile);
        Fail(Action::Load, file, "it cannot be opened", error);
    }
    // A pipe or a device would block the installer or feed it without end.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) throw NotARegularFile(Action::Load, file);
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

// The new names reach the disk with their folders. NTFS flushes a folder opened for writing;
// under Wine this is the folder's fsync. A file system that flushes no folder says so, and one
// we may not open for writing we cannot flush: both keep their entries themselves.
void FlushFolderOf(const std::filesystem::path& file) {
    const UniqueHandle directory = OpenPath(FolderOf(file), GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS);
    if (!directory || FlushFileBuffers(directory.get())) return;
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_PARAMETER && error != ERROR_ACCESS_DENIED)
        Fail(Action::Save, file, kFolderFlushFailed, error);
}

// Unless it was put in place, the temporary is deleted through its own handle, which nothing can
// hold off.
HeldTemporary::~HeldTemporary() {
    if (native_ == kNone) return;
    UniqueHandle handle(native_);
    if (placed_) return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        handle.reset();
        DeletePath(path_);
    }
}

// Open for writing and deletion and shared with no one: no other program opens it, and another
// installer's clean-up cannot delete it, until it has its new name.
std::optional<HeldTemporary> CreateHeldTemporary(const std::filesystem::path& file,
                                                 std::filesystem::path temporary) {
    UniqueHandle output =
        OpenPath(temporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (!output) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::nullopt;
        if (error == ERROR_ACCESS_DENIED)
            throw PictureError(Action::Save, file, kFolderNotWritable, Problem::FolderNotWritable);
        Fail(Action::Save, file, kNoNewFile, error);
    }
    return HeldTemporary(std::move(temporary), output.release());
}

std::size_t WriteSome(HeldTemporary& temporary, const std::filesystem::path& file,
                      std::span<const std::uint8_t> bytes) {
    DWORD count = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(temporary.native(), bytes.data(), chunk, &count, nullptr))
        Fail(Action::Save, file, kWriteFailed, GetLastError());
    return count;
}

void FlushData(HeldTemporary& temporary, const std::filesystem::path& file) {
    if (!FlushFileBuffers(temporary.native()))
        Fail(Action::Save, file, kFlushFailed, GetLastError());
}

namespace {

// Renames the open temporary over `file`, which lies in the same folder.
bool Rename(HANDLE temporary, const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path target =
        win32::IsFullPath(file.native()) ? file : std::filesystem::absolute(file, error);
    if (error) target = file;
    const std::wstring name = win32::SystemPath(target);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) +
                                  (name.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(temporary, FileRenameInfo, info, DWORD(buffer.size()));
}

// Whether the move over `file` failed because another program holds it open. Windows refuses to
// move over a file open anywhere with the same "access denied" that it gives a user who may not
// replace it; opening the file for deletion tells the two apart, as a holder that shares no
// deletion refuses that with a sharing violation.
// Wine refuses the move over a FIFO or a socket with "access denied" too: the probe tells them, as
// the load does, and throws.
bool HeldByAnotherProgram(const std::filesystem::path& file, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const UniqueHandle probe = OpenPath(file, DELETE, kShareAll, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    const DWORD probeError = probe ? ERROR_SUCCESS : GetLastError();
    if (probeError == kNoSuchDevice || (probe && GetFileType(probe.get()) != FILE_TYPE_DISK))
        throw NotARegularFile(Action::Save, file);
    return probe || probeError != ERROR_ACCESS_DENIED;
}

// A virus scanner or an indexer holds a fresh file for a moment, and so does another installer
// while it puts its own copy in place: the move is tried again, with growing pauses, for up to
// this long.
constexpr ULONGLONG kHoldWaitMs = 3000;
constexpr DWORD kFirstPauseMs = 10;
constexpr DWORD kLongestPauseMs = 250;

}  // namespace

Moved MoveOver(HeldTemporary& temporary, const std::filesystem::path& file) {
    // Hidden while it is being written; the bitmap it becomes is not.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(temporary.native(), FileBasicInfo, &basic, sizeof basic);

    // Windows refuses a folder or a read-only file in the target's place with the "access
    // denied" of a user who may not replace it, and Wine replaces a read-only file: the target's
    // attributes tell both first.
    const DWORD attributes = AttributesOf(file);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw PictureError(Action::Save, file, kFolderInPlace, Problem::NotAFile);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw PictureError(Action::Save, file, kReadOnly, Problem::ReadOnly);

    const ULONGLONG deadline = GetTickCount64() + kHoldWaitMs;
    for (DWORD pause = kFirstPauseMs;; pause = std::min(2 * pause, kLongestPauseMs)) {
        if (Rename(temporary.native(), file)) return Moved::Yes;
        const DWORD error = GetLastError();
        if (!HeldByAnotherProgram(file, error)) Fail(Action::Save, file, kNotReplaced, error);
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) throw PictureError(Action::Save, file, kFileInUse, Problem::InUse);
        Sleep(DWORD(std::min<ULONGLONG>(pause, deadline - now)));
    }
}

PathKind KindOf(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(path);
    // Wine has no attributes for a FIFO, a socket or a device, and says so as of a wrong
    // argument: something that is no folder is there.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_INVALID_PARAMETER ? PathKind::NotAFolder : PathKind::Nothing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::NotAFolder;
}

// Listed by the system itself: the C library's listing takes no folder past 260 characters.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    WIN32_FIND_DATAW entry;
    const HANDLE found = FindFirstFileW(win32::SystemPath(folder / L"*").c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return files;
    const std::unique_ptr<void, decltype(&FindClose)> search(found, FindClose);
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder / entry.cFileName);
    } while (FindNextFileW(found, &entry));
    return files;
}

// A live writer's handle shares no deletion, so the deletion of its temporary is refused.
void RemoveUnheldTemporary(const std::filesystem::path& temporary) {
    DeletePath(temporary);
}

unsigned ProcessNumber() {
    return unsigned(GetCurrentProcessId());
}

}  // namespace zephrane
