// The bitmaps we write: uncompressed, 24 bits a pixel, bottom-up, which keeps every 8-bit channel
// exactly and which every reader knows.
#include <cpuid.h>
#include <tmmintrin.h>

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

// Blue, green and red in the low three bytes, in that order in memory.
std::uint64_t Bgr(ColourValue c) {
    return __builtin_bswap32(c) >> 8;
}

// One row's pixels as blue, green, red: four pixels at a time as the twelve bytes they become, in
// two stores; the rest byte by byte. Returns the end of what it wrote.
std::uint8_t* EncodeRow(const ColourValue* source, std::uint32_t width, std::uint8_t* target) {
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4, target += 12) {
        const std::uint64_t b0 = Bgr(source[x]), b1 = Bgr(source[x + 1]);
        const std::uint64_t b2 = Bgr(source[x + 2]), b3 = Bgr(source[x + 3]);
        const std::uint64_t low = b0 | b1 << 24 | b2 << 48;
        const std::uint32_t high = std::uint32_t(b2 >> 16 | b3 << 8);
        std::memcpy(target, &low, sizeof low);
        std::memcpy(target + sizeof low, &high, sizeof high);
    }
    for (; x < width; ++x) {
        const ColourValue c = source[x];
        *target++ = BlueOf(c);
        *target++ = GreenOf(c);
        *target++ = RedOf(c);
    }
    return target;
}

// The same with one byte shuffle for four pixels, where the processor has it (nearly every one
// since 2006). Each 16-byte store writes four bytes beyond its twelve, which the next store
// writes again; the last pixels, whose store would go past the row, are left to EncodeRow.
__attribute__((target("ssse3"))) std::uint8_t* EncodeRowShuffled(const ColourValue* source,
                                                                 std::uint32_t width,
                                                                 std::uint8_t* target) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // The stores that stay inside the row: those of x = 0, 4, ... while x + 6 <= width.
    const std::uint32_t shuffles = width >= 6 ? (width - 2) / 4 : 0;
    for (std::uint32_t i = 0; i < shuffles; ++i, source += 4, target += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_shuffle_epi8(pixels, order));
    }
    return EncodeRow(source, width - 4 * shuffles, target);
}

// Asked of the processor once, with the one query that tells: the compiler's own check sets up
// its whole table of features, a dozen queries that each leave a virtual machine for the host.
bool HasShuffle() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
    }();
    return has;
}

}  // namespace

void EncodeBitmap(const Image& image, std::vector<std::uint8_t>& bytes) {
    static_assert(std::endian::native == std::endian::little);
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = stride * height;
    // Grown without copying the earlier bitmap, which is all written over.
    if (bytes.capacity() < kHeadersSize + pixelBytes) bytes.clear();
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

    const bool shuffle = HasShuffle();
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const ColourValue* source = image.row(int(height - 1 - stored));
        std::uint8_t* target = bytes.data() + kHeadersSize + std::size_t(stored) * stride;
        target =
            shuffle ? EncodeRowShuffled(source, width, target) : EncodeRow(source, width, target);
        // The buffer may hold an earlier bitmap; the padding is zero all the same.
        for (std::uint32_t pad = width * 3; pad < stride; ++pad) *target++ = 0;
    }
}

}  // namespace zephrane
