// Picture decoding that trusts nothing in the file: JPEG through libjpeg-turbo and Windows bitmaps
// through our own streaming reader, both keeping only the part that the caller asked for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "picture/Image.h"

namespace zephrane {

// What the decoders may allocate for one picture beyond the kept part; the rest of the
// installer's 100 MB stays for the window toolkit.
inline constexpr std::size_t kDecodeBudgetBytes = 48u << 20;

// Decodes the JPEG or bitmap file, told apart by content, and returns its part inside
// maxWidth x maxHeight. Damaged data, however little, is a failure. Throws PictureError.
Image LoadPicture(const std::filesystem::path& file, int maxWidth, int maxHeight);

namespace detail {

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Both read from the stream's start; `size` is the file's length in bytes.
Image DecodeJpeg(std::FILE* stream, const std::filesystem::path& file, int maxWidth, int maxHeight);
Image DecodeBmp(std::FILE* stream, long long size, const std::filesystem::path& file, int maxWidth,
                int maxHeight);

}  // namespace detail
}  // namespace zephrane
