/*
 * Picks a decoder from a picture's first three bytes and hands it the rewound stream; a file that
 * is unreadable, empty or of neither kind is refused before a decoder runs.
 */
#include "format/PictureFormat.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "format/Refusal.h"
#include "picture/PictureIo.h"

namespace zephrane {

namespace detail {

// Returns 0 on success and nonzero on failure, as both C library calls do.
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
    using detail::Refusal;
    using detail::Refused;
    unsigned char magic[3] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream);
    // Tested before the count, since a failed read can also give no bytes and would pass for an
    // empty file.
    if (std::ferror(stream))
        throw Refused(Refusal::ReadFailed, file,
                      std::string("it cannot be read (") + std::strerror(errno) + ")");
    if (got == 0) throw Refused(Refusal::NoPicture, file, "it is empty");
    // Also clears the end-of-file mark that a file of one or two bytes has set.
    std::rewind(stream);

    // Told apart by content, whatever the name says; EXIF orientation is not applied.
    if (got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return detail::DecodeJpeg(stream, file, maxWidth, maxHeight);
    // Two bytes are enough here: a file holding just "BM" goes to the bitmap decoder.
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return detail::DecodeBmp(stream, size, file, maxWidth, maxHeight);
    throw Refused(Refusal::NoPicture, file, "it is neither a JPEG nor a bitmap picture");
}

}  // namespace zephrane
