/*
 * Encodes painted RGBA icons as a PNG, as an .ico container, or as C++ source. The binary encoders
 * append to a growing byte vector through the Put helpers, little-endian for the .ico and its
 * bitmaps, big-endian for PNG. EncodeIco encodes the images before it writes anything, because the
 * directory that precedes them needs their lengths and offsets.
 */
#include "IconFiles.h"

#include <zlib.h>

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace zephrane::icon {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first: 0x0128 goes out as 28 01. Bits above the low 16 are dropped.
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put32BigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void PutChunk(Bytes& out, std::string_view type, const Bytes& data) {
    Put32BigEndian(out, std::uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so it starts after the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    Put32BigEndian(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Each row after the filter "up": the gradient's rows repeat, so most of them become zeros.
Bytes FilteredRows(const IconImage& icon) {
    const std::size_t stride = std::size_t(icon.size) * 4;
    Bytes rows;
    rows.reserve((stride + 1) * icon.size);
    for (int y = 0; y < icon.size; ++y) {
        // PNG wants a filter number ahead of each row, hence the stride + 1 above; 2 is "up".
        rows.push_back(2);
        const std::uint8_t* row = icon.pixel(0, y);
        // Row 0 has zeros above it and goes out unchanged. Differences wrap modulo 256: 3 below 5
        // gives 254, and the decoder's addition wraps back to 3.
        const std::uint8_t* above = y > 0 ? icon.pixel(0, y - 1) : nullptr;
        for (std::size_t i = 0; i < stride; ++i)
            rows.push_back(std::uint8_t(row[i] - (above ? above[i] : 0)));
    }
    return rows;
}

Bytes Deflate(const Bytes& data) {
    // The worst case, so that the buffer cannot be too small; compress2 then sets size to the
    // bytes used, and the resize cuts off the rest.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the icon");
    out.resize(size);
    return out;
}

// A 32-bit DIB of an icon entry: BITMAPINFOHEADER of twice the height (the colour rows and the
// AND mask), BGRA rows from the bottom, then the mask, set where the icon is transparent.
Bytes EncodeDib(const IconImage& icon) {
    const int size = icon.size;
    // One bit a pixel, padded to whole 32-bit words: 48 pixels give (48 + 31) / 32 = 2 words, 8
    // bytes.
    const std::size_t maskStride = ((size + 31) / 32) * 4;
    Bytes out;
    Put32(out, 40);
    Put32(out, size);
    Put32(out, 2 * size);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, 0);   // BI_RGB
    Put32(out, std::uint32_t(size * size * 4 + maskStride * size));
    for (int unused = 0; unused < 4; ++unused) Put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = icon.pixel(x, y);
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(maskStride);
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Only
        // alpha 0 sets a bit; a partly covered edge pixel leaves it clear.
        for (int x = 0; x < size; ++x)
            if (icon.pixel(x, y)[3] == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const IconImage& icon) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32BigEndian(header, icon.size);
    Put32BigEndian(header, icon.size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, filters, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", Deflate(FilteredRows(icon)));
    PutChunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> EncodeIco(const std::vector<IconImage>& icons) {
    std::vector<Bytes> images;
    for (const IconImage& icon : icons) {
        if (icon.size < 16 || icon.size > 256) throw std::invalid_argument("no icon of this size");
        images.push_back(icon.size == 256 ? EncodePng(icon) : EncodeDib(icon));
    }
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);  // icon, not cursor
    Put16(out, std::uint32_t(icons.size()));
    // The images follow the 6-byte header and a 16-byte entry for each: with two icons the first
    // starts at 6 + 32 = 38.
    std::size_t offset = 6 + 16 * icons.size();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        // The side has a single byte, in which the format writes 256 as 0.
        const std::uint8_t side = icons[i].size == 256 ? 0 : std::uint8_t(icons[i].size);
        out.insert(out.end(), {side, side, 0, 0});  // no palette
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, std::uint32_t(images[i].size()));
        Put32(out, std::uint32_t(offset));
        offset += images[i].size();
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::string PixelSource(const std::vector<IconImage>& icons) {
    std::ostringstream out;
    out << "// Drawn by make-icon.\n#include \"IconPixels.h\"\n\nnamespace zephrane::icon {\n"
        << "namespace {\n"
        << std::hex << std::setfill('0');
    for (const IconImage& icon : icons) {
        // The size names the array, so it is written in decimal and must occur only once in the
        // list.
        out << "\nconstexpr std::uint32_t kPixels" << std::dec << icon.size << std::hex << "[] = {";
        for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
            const std::uint8_t* p = &icon.rgba[i];
            // Bytes 255, 128, 0 with alpha 255 become 0xffff8000.
            const std::uint32_t argb = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 |
                                       std::uint32_t(p[1]) << 8 | p[2];
            // setw lasts for one output only and is repeated for each pixel; hex and the zero fill
            // persist.
            out << ((i / 4) % 8 ? " " : "\n    ") << "0x" << std::setw(8) << argb << ',';
        }
        out << "\n};\n";
    }
    out << std::dec << "\nconstexpr IconPixels kIcons[] = {";
    for (const IconImage& icon : icons)
        out << '{' << icon.size << ", kPixels" << icon.size << "}, ";
    out << "};\n\n}  // namespace\n\nstd::span<const IconPixels> ProgramIcons() { return kIcons; "
           "}\n"
        << "\n}  // namespace zephrane::icon\n";
    return out.str();
}

}  // namespace zephrane::icon
