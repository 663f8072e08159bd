#include "format/PictureFormat.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "picture/PictureIo.h"

namespace zephrane {

namespace detail {

int Seek(std::FILE* stream, long long offset) {
#if defined(_WIN32)
    return _fseeki64(stream, offset, SEEK_SET);
#else
    return fseeko(stream, off_t(offset), SEEK_SET);
#endif
}

}  // namespace detail

Image DecodePicture(std::FILE* stream, long long size, const std::filesystem::path& file,
                    int maxWidth, int maxHeight) {
    using Action = PictureError::Action;
    using Problem = PictureError::Problem;
    unsigned char magic[3] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream);
    if (std::ferror(stream))
        throw PictureError(Action::Load, file,
                           std::string("it cannot be read (") + std::strerror(errno) + ")");
    if (got == 0) throw PictureError(Action::Load, file, "it is empty", Problem::Damaged);
    std::rewind(stream);

    // Told apart by content, whatever the name says; EXIF orientation is not applied.
    if (got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return detail::DecodeJpeg(stream, file, maxWidth, maxHeight);
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return detail::DecodeBmp(stream, size, file, maxWidth, maxHeight);
    throw PictureError(Action::Load, file, "it is neither a JPEG nor a bitmap picture",
                       Problem::Damaged);
}

}  // namespace zephrane
