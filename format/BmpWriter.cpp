// The bitmaps we write: uncompressed, 24 bits a pixel, bottom-up, which keeps every 8-bit channel
// exactly and which every reader knows.
#include <cstdint>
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

void EncodeBitmap(const Image& image, std::vector<std::uint8_t>& bytes) {
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = stride * height;
    bytes.assign(kHeadersSize + pixelBytes, 0);  // zero: the rows' padding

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
        for (std::uint32_t x = 0; x < width; ++x) {
            // Read once: each byte stored could, as far as the compiler knows, change the pixel.
            const ColourValue pixel = source[x];
            *target++ = BlueOf(pixel);
            *target++ = GreenOf(pixel);
            *target++ = RedOf(pixel);
        }
    }
}

}  // namespace zephrane
