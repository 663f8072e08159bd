// The picture formats, the same on every platform: JPEG through libjpeg-turbo, Windows bitmaps
// through our own streaming reader, and the uncompressed 24-bit bitmap we write.
//
// A bitmap file is a 14-byte file header ("BM", file size, pixel offset), a 40-byte info header
// (width, height, planes, bits a pixel, compression, ...), an optional palette or colour masks,
// then rows of pixels, each padded to a multiple of 4 bytes, stored bottom-up unless the height
// is negative. Our reader trusts none of it: every offset and size is checked against the file,
// and only the rows inside the part the caller keeps are read. Our writer writes 24 bits a pixel,
// blue-green-red, bottom-up, uncompressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "picture/Image.h"

namespace zephrane {

// What the decoders may allocate for one picture beyond the kept part; the rest of the
// installer's 100 MB stays for the window toolkit.
inline constexpr std::size_t kDecodeBudgetBytes = 48u << 20;

// Decodes the JPEG or bitmap picture in `stream` (read from its start; `size` bytes long), told
// apart by content, and returns its part inside maxWidth x maxHeight. `file` only names the
// picture in the PictureError it throws.
//
// The rule of damage: a JPEG counts as damaged when its data is cut short or corrupt where the
// kept part uses it (the kept rows, in every scan); stray bytes between its segments, a missing
// end marker or damage further down, in any scan, do not count. A file of many scans whose last
// scans are missing altogether is cut short, as they refine the kept rows; so is one whose scans
// leave some coefficient unrefined, which cannot be told from it. An arithmetic-coded JPEG does
// not mark where its data ends, so one whose kept rows end in flat colour can be taken for cut
// short. A bitmap counts as damaged when it is shorter than its header says, or its header
// declares no pixels or contradicts itself. Damage is refused as Problem::Damaged; a kind, a size
// or a number of scans beyond what the installer reads as Problem::Unsupported (Refusal.h
// decides the kind of each cause).
Image DecodePicture(std::FILE* stream, long long size, const std::filesystem::path& file,
                    int maxWidth, int maxHeight);

// The image as a whole uncompressed 24-bit bitmap file, in the storage `bytes` has where that is
// enough.
void EncodeBitmap(const Image& image, std::vector<std::uint8_t>& bytes);

namespace detail {

// Both read from the stream's start.
Image DecodeJpeg(std::FILE* stream, const std::filesystem::path& file, int maxWidth, int maxHeight);
Image DecodeBmp(std::FILE* stream, long long size, const std::filesystem::path& file, int maxWidth,
                int maxHeight);

// fseek with 64-bit offsets on every C library.
int Seek(std::FILE* stream, long long offset);

}  // namespace detail
}  // namespace zephrane
