/*
 * Opens a picture, makes sure that it is a regular file and picks the decoder by its first bytes.
 * LoadPicture owns the stream until the decoder returns or throws; the size that OpenPicture
 * reports goes to the bitmap decoder alone. Failures found here are thrown as a PictureError for
 * loading.
 */
#include "platform/qt/PictureDecoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "picture/PictureIo.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;

std::string Cause(int error) {
    return std::system_category().message(error);
}

// Opens for reading only what is a regular file: a FIFO or device in a texture's place would
// otherwise block the installer or feed it without end.
detail::FileHandle OpenPicture(const std::filesystem::path& file, long long& size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw PictureError(Action::Load, file, "it does not exist");
        if (error == ENOTDIR)
            throw PictureError(Action::Load, file, "a folder on its path is a file");
        throw PictureError(Action::Load, file, "it cannot be opened (" + Cause(error) + ")");
    }
    detail::FileHandle stream(::fdopen(fd, "rb"));
    if (!stream) {
        // Nothing owns fd until fdopen succeeds, so it is closed by hand here; errno is saved
        // first, since close may change it.
        const int error = errno;
        ::close(fd);
        throw PictureError(Action::Load, file, "it cannot be opened (" + Cause(error) + ")");
    }
    struct stat status {};
    // Asked of the descriptor, not the path, so the answer holds for the file being read even if
    // its name is replaced meanwhile.
    if (::fstat(fd, &status) != 0)
        throw PictureError(Action::Load, file, "it cannot be read (" + Cause(errno) + ")");
    if (S_ISDIR(status.st_mode))
        throw PictureError(Action::Load, file, "it is a folder, not a picture");
    if (!S_ISREG(status.st_mode))
        throw PictureError(Action::Load, file, "it is not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = status.st_size;
    return stream;
}

}  // namespace

Image LoadPicture(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    long long size = 0;
    const detail::FileHandle stream = OpenPicture(file, size);

    unsigned char magic[3] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream.get());
    // A low count may just mean a short file; ferror tells a failed read from that.
    if (std::ferror(stream.get()))
        throw PictureError(Action::Load, file, "it cannot be read (" + Cause(errno) + ")");
    if (got == 0) throw PictureError(Action::Load, file, "it is empty");
    std::rewind(stream.get());

    // Told apart by content, whatever the name says; EXIF orientation is not applied.
    if (got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return detail::DecodeJpeg(stream.get(), file, maxWidth, maxHeight);
    // Two bytes are enough here: a file holding only BM goes to the bitmap decoder, while one
    // holding only FF D8 falls through to the error below.
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return detail::DecodeBmp(stream.get(), size, file, maxWidth, maxHeight);
    throw PictureError(Action::Load, file, "it is neither a JPEG nor a bitmap picture");
}

}  // namespace zephrane
