// The bitmaps we write: uncompressed, 24 bits a pixel, bottom-up, which keeps every 8-bit channel
// exactly and which every reader knows.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/PictureFormat.h"

namespace zephrane {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 DPI

void Put16(std::uint8_t*& out, std::uint32_t value) {
    *out++ = std::uint8_t(value);
    *out++ = std::uint8_t(value >> 8);
}
void Put32(std::uint8_t*& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBitmap(const Image& image) {
    std::vector<std::uint8_t> bytes;
    EncodeBitmap(image, bytes);
    return bytes;
}

void EncodeBitmap(const Image& image, std::vector<std::uint8_t>& bytes) {
    static_assert(std::endian::native == std::endian::little);
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = stride * height;
    bytes.resize(kHeadersSize + pixelBytes);

    std::uint8_t* out = bytes.data();
    *out++ = 'B';
    *out++ = 'M';
    Put32(out, kHeadersSize + pixelBytes);
    Put32(out, 0);  // reserved
    Put32(out, kHeadersSize);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);  // positive: rows stored bottom-up
    Put16(out, 1);       // planes
    Put16(out, 24);
    Put32(out, 0);  // no compression
    Put32(out, pixelBytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, 0);  // no palette
    Put32(out, 0);

    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const ColourValue* source = image.row(int(height - 1 - stored));
        std::uint8_t* target = bytes.data() + kHeadersSize + std::size_t(stored) * stride;
        // A pixel as one four-byte store of blue, green, red and a byte that the next pixel
        // overwrites; the row's last pixel is stored byte by byte, so nothing is written past it.
        for (std::uint32_t x = 0; x + 1 < width; ++x, target += 3) {
            const ColourValue c = source[x];
            const std::uint32_t bgr = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            std::memcpy(target, &bgr, sizeof bgr);
        }
        if (width > 0) {
            const ColourValue c = source[width - 1];
            *target++ = BlueOf(c);
            *target++ = GreenOf(c);
            *target++ = RedOf(c);
        }
        // The buffer may hold an earlier bitmap; the padding is zero all the same.
        for (std::uint32_t pad = width * 3; pad < stride; ++pad) *target++ = 0;
    }
}

}  // namespace zephrane
