#include "TestPictures.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

namespace zephrane::testing {

namespace {

void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
// Patches a field of a picture already made, which must hold it.
void Set32(Bytes& out, std::size_t at, std::uint32_t value) {
    if (out.size() < at + 4) throw std::logic_error("no room for a 32-bit field");
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(value >> (8 * i));
}

struct Mask {
    int shift;
    std::uint32_t maximum;
    explicit Mask(std::uint32_t mask)
        : shift(mask ? std::countr_zero(mask) : 0), maximum(mask ? mask >> shift : 0) {}
    std::uint32_t Pack(int value) const {
        return maximum ? (std::uint32_t(value) * maximum + 127) / 255 << shift : 0;
    }
    int Unpack(std::uint32_t pixel) const {
        if (!maximum) return 0;
        const std::uint32_t v = (pixel >> shift) & maximum;
        return int((v * 255 + maximum / 2) / maximum);
    }
};

std::array<std::uint32_t, 3> MasksOf(const BmpOptions& options) {
    if (options.kind == BmpKind::BitFields)
        return {options.masks[0], options.masks[1], options.masks[2]};
    if (options.bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

bool Indexed(const BmpOptions& options) {
    return options.bitCount <= 8;
}

void RunLengthRow(Bytes& out, const std::vector<int>& row, bool four) {
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 255 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(run));
            out.push_back(std::uint8_t(four ? row[i] << 4 | row[i] : row[i]));
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < row.size() && literal < 255 &&
               (i + literal + 1 >= row.size() || row[i + literal] != row[i + literal + 1]))
            ++literal;
        if (literal < 3) {
            out.push_back(1);
            out.push_back(std::uint8_t(four ? row[i] << 4 : row[i]));
            ++i;
            continue;
        }
        // Absolute mode: the values as they are, padded to a whole 16-bit word.
        out.push_back(0);
        out.push_back(std::uint8_t(literal));
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < literal; k += four ? 2 : 1, ++bytes) {
            if (!four) {
                out.push_back(std::uint8_t(row[i + k]));
            } else {
                const int low = k + 1 < literal ? row[i + k + 1] : 0;
                out.push_back(std::uint8_t(row[i + k] << 4 | low));
            }
        }
        if (bytes % 2) out.push_back(0);
        i += literal;
    }
}

}  // namespace

ColourValue Pattern(int x, int y) {
    return Rgb((x * 5 + y) % 256, (y * 7 + 3 * x) % 256, (x * y / 4 + 40) % 256);
}

Bytes MakeJpeg(int width, int height, const Paint& paint, const JpegOptions& options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = options.grayscale ? 1 : options.cmyk ? 4 : 3;
    info.in_color_space = options.grayscale ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    if (!options.grayscale && !options.cmyk) {
        info.comp_info[0].h_samp_factor = options.chromaStep;
        info.comp_info[0].v_samp_factor =
            options.chromaRowStep ? options.chromaRowStep : options.chromaStep;
    }
    info.restart_interval = options.restartInterval;
    if (options.progressive) jpeg_simple_progression(&info);
    // Sequential, each component in a scan of its own.
    const jpeg_scan_info scanAComponent[] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (options.scanAComponent) info.scan_info = scanAComponent, info.num_scans = 3;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const ColourValue c = paint(x, y);
            JSAMPLE* p = row.data() + std::size_t(x) * info.input_components;
            if (options.grayscale) {
                p[0] = JSAMPLE((RedOf(c) + GreenOf(c) + BlueOf(c)) / 3);
            } else if (options.cmyk) {
                // Inverted CMY with no black, so that the colour comes back from the inks alone.
                p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c), p[3] = 255;
            } else {
                p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    if (options.cmyk) {
        // libjpeg writes no Adobe marker for plain CMYK; add the one Adobe's applications write
        // (transform 0: the inks stored as they are), right after the start of image.
        const Bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                             'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
        if (!(bytes[2] == 0xFF && bytes[3] == 0xEE))
            bytes.insert(bytes.begin() + 2, adobe.begin(), adobe.end());
    }
    return bytes;
}

namespace {

// Start of frame markers, of every coding; 0xC4, 0xC8 and 0xCC are other segments.
bool IsFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where the header segment with this marker starts, up to the first scan's header.
std::size_t SegmentAt(const Bytes& jpeg, const std::function<bool(int)>& wanted) {
    for (std::size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) throw std::logic_error("not a JPEG marker");
        const int marker = jpeg[i + 1];
        if (wanted(marker)) return i;
        if (marker == 0xDA) break;
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    throw std::logic_error("no such segment");
}

}  // namespace

Bytes DeclareJpegSize(Bytes jpeg, int width, int height) {
    const std::size_t i = SegmentAt(jpeg, IsFrame);
    jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
    jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
    return jpeg;
}

Bytes WithoutScanData(const Bytes& jpeg) {
    const std::size_t scan = SegmentAt(jpeg, [](int marker) { return marker == 0xDA; });
    Bytes bytes(jpeg.begin(),
                jpeg.begin() + long(scan + 2 + (jpeg[scan + 2] << 8 | jpeg[scan + 3])));
    // Nor the arithmetic conditioning segment, whose values are the defaults.
    for (std::size_t i = 2; i + 3 < bytes.size();) {
        const std::size_t length = 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
        if (bytes[i + 1] != 0xCC) {
            i += length;
            continue;
        }
        bytes.erase(bytes.begin() + long(i), bytes.begin() + long(i + length));
    }
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

std::vector<ColourValue> GreyPalette(int size) {
    std::vector<ColourValue> palette;
    for (int i = 0; i < size; ++i) {
        const int v = size == 1 ? 0 : i * 255 / (size - 1);
        palette.push_back(Rgb(v, 255 - v, (v * 3) % 256));
    }
    return palette;
}

Image BmpPixels(int width, int height, const Paint& paint, const BmpOptions& options,
                const std::vector<ColourValue>& palette) {
    Image image(width, height);
    const auto masks = MasksOf(options);
    const Mask r(masks[0]), g(masks[1]), b(masks[2]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const ColourValue c = paint(x, y);
            if (Indexed(options)) {
                image.setPixel(x, y, palette[c % palette.size()]);
            } else {
                const std::uint32_t pixel =
                    r.Pack(RedOf(c)) | g.Pack(GreenOf(c)) | b.Pack(BlueOf(c));
                image.setPixel(x, y, Rgb(r.Unpack(pixel), g.Unpack(pixel), b.Unpack(pixel)));
            }
        }
    return image;
}

Bytes MakeBmp(int width, int height, const Paint& paint, const BmpOptions& options,
              const std::vector<ColourValue>& palette) {
    const bool core = options.headerSize == 12;
    const bool maskTable = options.kind == BmpKind::BitFields && options.headerSize == 40;
    Bytes out{'B', 'M'};
    Put32(out, 0);  // file size, set below
    Put32(out, 0);
    Put32(out, 0);  // pixel offset, set below
    Put32(out, std::uint32_t(options.headerSize));
    if (core) {
        Put16(out, std::uint32_t(width));
        Put16(out, std::uint32_t(height));
        Put16(out, 1);
        Put16(out, std::uint32_t(options.bitCount));
    } else {
        Put32(out, std::uint32_t(width));
        Put32(out, std::uint32_t(options.topDown ? -height : height));
        Put16(out, 1);
        Put16(out, std::uint32_t(options.bitCount));
        Put32(out, std::uint32_t(options.kind));
        Put32(out, 0);
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, Indexed(options) ? std::uint32_t(palette.size()) : 0);
        Put32(out, 0);
        const auto masks = MasksOf(options);
        if (options.headerSize > 40) {
            for (const auto mask : masks) Put32(out, mask);
            Put32(out, 0);           // alpha
            Put32(out, 0x73524742);  // sRGB
            while (out.size() < 14u + options.headerSize) out.push_back(0);
        }
        if (maskTable)
            for (const auto mask : masks) Put32(out, mask);
    }
    for (const ColourValue c : palette) {
        out.insert(out.end(), {BlueOf(c), GreenOf(c), RedOf(c)});
        if (!core) out.push_back(0);
    }
    Set32(out, 10, std::uint32_t(out.size()));

    const auto masks = MasksOf(options);
    const Mask r(masks[0]), g(masks[1]), b(masks[2]);
    const auto index = [&](int x, int y) { return int(paint(x, y) % palette.size()); };
    for (int stored = 0; stored < height; ++stored) {
        const int y = options.topDown ? stored : height - 1 - stored;
        if (options.kind == BmpKind::Rle8 || options.kind == BmpKind::Rle4) {
            std::vector<int> row;
            for (int x = 0; x < width; ++x) row.push_back(index(x, y));
            RunLengthRow(out, row, options.kind == BmpKind::Rle4);
            out.insert(out.end(), {0, std::uint8_t(stored + 1 == height ? 1 : 0)});
            continue;
        }
        const std::size_t start = out.size();
        if (Indexed(options)) {
            int bits = 0, value = 0;
            for (int x = 0; x < width; ++x) {
                value = value << options.bitCount | index(x, y);
                bits += options.bitCount;
                if (bits == 8) out.push_back(std::uint8_t(value)), bits = 0, value = 0;
            }
            if (bits) out.push_back(std::uint8_t(value << (8 - bits)));
        } else {
            for (int x = 0; x < width; ++x) {
                const ColourValue c = paint(x, y);
                const std::uint32_t pixel =
                    r.Pack(RedOf(c)) | g.Pack(GreenOf(c)) | b.Pack(BlueOf(c));
                for (int i = 0; i < options.bitCount / 8; ++i)
                    out.push_back(std::uint8_t(pixel >> (8 * i)));
            }
        }
        while ((out.size() - start) % 4) out.push_back(0);
    }
    Set32(out, 2, std::uint32_t(out.size()));
    return out;
}

namespace {

Image Crop(const Image& image) {
    Image cropped(std::min(image.width(), kSurfaceWidth), std::min(image.height(), kSurfaceHeight));
    cropped.drawAtOrigin(image);
    return cropped;
}

}  // namespace

Image Decoded(const Bytes& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Its warnings are the installer's business, not this decode's.
    errors.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Image image(int(info.output_width), int(info.output_height));
    std::vector<JSAMPLE> row(std::size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        const int y = int(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, Rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Crop(image);
}

namespace {

Bytes Truncated(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

Bytes Inserted(Bytes bytes, std::size_t at, const Bytes& what) {
    bytes.insert(bytes.begin() + long(at), what.begin(), what.end());
    return bytes;
}

// Each scan: where its header starts, and its entropy-coded data, from the end of that header to
// the next marker.
struct ScanData {
    std::size_t header, begin, end;
};
std::vector<ScanData> Scans(const Bytes& bytes) {
    std::vector<ScanData> scans;
    for (std::size_t i = 2; i + 3 < bytes.size();) {
        const int marker = bytes[i + 1];
        const std::size_t next = i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
        if (marker != 0xDA) {
            i = next;
            continue;
        }
        std::size_t end = next;
        // 0xFF 0x00 is a data byte, 0xFF 0xD0 ... 0xD7 a restart marker inside the data.
        while (end + 1 < bytes.size() &&
               !(bytes[end] == 0xFF && bytes[end + 1] != 0 && (bytes[end + 1] & 0xF8) != 0xD0))
            ++end;
        scans.push_back({i, next, end});
        i = end;
    }
    return scans;
}

// Where a part of the way through the data of scan `scan` (0: the first) lies.
std::size_t InScan(const Bytes& bytes, std::size_t scan, double part) {
    const ScanData data = Scans(bytes).at(scan);
    return data.begin + std::size_t(double(data.end - data.begin) * part);
}

// Cut a part of the way through the data of scan `scan`, with or without the end marker put back.
Bytes CutInScan(const Bytes& bytes, std::size_t scan, double part, bool endMarker) {
    Bytes cut = Truncated(bytes, InScan(bytes, scan, part));
    // A cut between the two bytes of an 0xFF 0x00 pair would leave a marker of its own.
    if (cut.back() == 0xFF) cut.pop_back();
    if (endMarker) cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
}

// Cut in the middle of its largest scan, with the end marker put back: a file that a viewer shows
// whole above the cut, as though nothing were missing.
Bytes CutShort(const Bytes& bytes) {
    const std::vector<ScanData> scans = Scans(bytes);
    const auto largest = std::max_element(
        scans.begin(), scans.end(),
        [](const ScanData& a, const ScanData& b) { return a.end - a.begin < b.end - b.begin; });
    return CutInScan(bytes, std::size_t(largest - scans.begin()), 0.5, true);
}

// Without its last scan, header and all, and with the end marker: whole to look at.
Bytes WithoutLastScan(const Bytes& bytes) {
    Bytes cut = Truncated(bytes, Scans(bytes).back().header);
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
}

Bytes OverwrittenAt(Bytes bytes, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + long(at));
    return bytes;
}

// Overwrites bytes in the entropy-coded data of the first scan, at a part of the way from its
// marker to the end of the file (0.5: half way).
Bytes Overwritten(const Bytes& bytes, const Bytes& with, double part = 0.5) {
    const std::size_t scan = SegmentAt(bytes, [](int marker) { return marker == 0xDA; });
    return OverwrittenAt(bytes, scan + std::size_t(double(bytes.size() - scan) * part), with);
}

// A progressive, arithmetic-coded grey picture whose scans hold no data at all: the successive
// approximation of the DC coefficient and then of each AC coefficient in turn, as far as
// `scans`, each over the whole picture. A few kilobytes that would take seconds to decode.
Bytes EmptyScans(int width, int height, int scans) {
    Bytes bytes = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    // A table of its own rather than insert(end, 64, 1), which g++ 12 takes for a write past
    // the seven bytes above (-Warray-bounds).
    const Bytes quantisationTable(64, 1);
    bytes.insert(bytes.end(), quantisationTable.begin(), quantisationTable.end());
    bytes.insert(bytes.end(),
                 {0xFF, 0xCA, 0x00, 0x0B, 0x08, std::uint8_t(height >> 8), std::uint8_t(height),
                  std::uint8_t(width >> 8), std::uint8_t(width), 0x01, 0x01, 0x11, 0x00});
    for (int k = 0, made = 0; k < 64; ++k)
        for (int al = 13; al >= 0 && made < scans; --al, ++made) {
            const int ah = al == 13 ? 0 : al + 1;
            bytes.insert(bytes.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, std::uint8_t(k),
                                       std::uint8_t(k), std::uint8_t(ah << 4 | al)});
        }
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

CorpusEntry Loads(std::string name, Bytes bytes, Image expected, int tolerance = 0) {
    return {std::move(name), std::move(bytes), Crop(expected), tolerance, {}, {}};
}
CorpusEntry Jpeg(std::string name, Bytes bytes) {
    Image expected = Decoded(bytes);
    return {std::move(name), std::move(bytes), std::move(expected), 0, {}, {}};
}
// Loads with the pixels of a whole decode of `whole`, of which it is a changed copy.
CorpusEntry JpegLike(std::string name, Bytes bytes, const Bytes& whole) {
    return {std::move(name), std::move(bytes), Decoded(whole), 0, {}, {}};
}
constexpr PictureError::Problem kDamaged = PictureError::Problem::Damaged;
constexpr PictureError::Problem kUnsupported = PictureError::Problem::Unsupported;
CorpusEntry Fails(std::string name, PictureError::Problem problem, Bytes bytes, std::string cause) {
    return {std::move(name), std::move(bytes), std::nullopt, 0, problem, std::move(cause)};
}
CorpusEntry Bmp(std::string name, int width, int height, const BmpOptions& options,
                const std::vector<ColourValue>& palette = {}) {
    return Loads(std::move(name), MakeBmp(width, height, Pattern, options, palette),
                 BmpPixels(width, height, Pattern, options, palette));
}

}  // namespace

std::vector<CorpusEntry> Corpus() {
    const Bytes baseline = MakeJpeg(100, 100, Pattern);
    const Bytes progressive = MakeJpeg(100, 100, Pattern, {.progressive = true});
    const Bytes arithmetic = MakeJpeg(100, 100, Pattern, {.arithmetic = true});
    const Bytes arithmeticProgressive =
        MakeJpeg(100, 100, Pattern, {.progressive = true, .arithmetic = true});
    // Four times as tall as the surface keeps: the data of its kept rows lies in its first third.
    const Bytes tall = MakeJpeg(100, 400, Pattern);
    const Bytes tallArithmetic = MakeJpeg(100, 400, Pattern, {.arithmetic = true});
    const Bytes tallProgressive = MakeJpeg(100, 400, Pattern, {.progressive = true});
    const Bytes oneScanAComponent = MakeJpeg(100, 400, Pattern, {.scanAComponent = true});
    const Bytes bmp24 = MakeBmp(100, 100, Pattern);
    constexpr int kHuge = 65500;
    std::vector<CorpusEntry> corpus;
    const auto add = [&](CorpusEntry entry) { corpus.push_back(std::move(entry)); };

    // Valid JPEG variants, checked against a whole decode of the same files.
    add(Jpeg("jpeg-baseline-420", baseline));
    add(Jpeg("jpeg-baseline-444", MakeJpeg(100, 100, Pattern, {.chromaStep = 1})));
    add(Jpeg("jpeg-progressive", progressive));
    add(Jpeg("jpeg-grayscale", MakeJpeg(100, 100, Pattern, {.grayscale = true})));
    add(Jpeg("jpeg-odd-size", MakeJpeg(37, 23, Pattern)));
    add(Jpeg("jpeg-larger-than-surface", MakeJpeg(700, 150, Pattern)));
    add(Jpeg("jpeg-progressive-larger", MakeJpeg(700, 150, Pattern, {.progressive = true})));
    add(Jpeg("jpeg-arithmetic", arithmetic));
    add(Jpeg("jpeg-arithmetic-progressive", arithmeticProgressive));
    add(Loads("jpeg-cmyk-adobe", MakeJpeg(100, 100, Pattern, {.quality = 100, .cmyk = true}),
              BmpPixels(100, 100, Pattern, {}, {}), 8));
    // Files of many scans taller than the rows kept, so that each scan is decoded only as far as
    // they need and the rest of it skipped: every coding, sampling and restart interval.
    add(Jpeg("jpeg-progressive-tall", tallProgressive));
    add(Jpeg("jpeg-progressive-444-tall",
             MakeJpeg(100, 400, Pattern, {.progressive = true, .chromaStep = 1})));
    add(Jpeg("jpeg-progressive-422-tall",
             MakeJpeg(100, 400, Pattern, {.progressive = true, .chromaRowStep = 1})));
    add(Jpeg("jpeg-progressive-grayscale-tall",
             MakeJpeg(100, 400, Pattern, {.progressive = true, .grayscale = true})));
    // Seven MCUs between markers: the kept rows end inside an interval in some scans, at its end
    // in others.
    add(Jpeg("jpeg-progressive-restarts-tall",
             MakeJpeg(100, 400, Pattern, {.progressive = true, .restartInterval = 7})));
    add(Jpeg("jpeg-arithmetic-progressive-tall",
             MakeJpeg(100, 400, Pattern, {.progressive = true, .arithmetic = true})));
    add(Jpeg("jpeg-progressive-wider-than-surface-tall",
             MakeJpeg(600, 160, Pattern, {.progressive = true})));
    add(Jpeg("jpeg-one-scan-a-component-tall", oneScanAComponent));

    // Whole where it counts: what is wrong lies outside the scan data or below the kept rows, so
    // the surface gets the pixels of the whole file. libjpeg warns about each of them.
    // More than the Huffman decoder reads ahead, so that libjpeg sees it skipped.
    const Bytes junk(64, 'j');
    const auto segment = [](const Bytes& bytes, int marker) {
        for (std::size_t i = 2; i + 3 < bytes.size(); i += 2 + (bytes[i + 2] << 8 | bytes[i + 3]))
            if (bytes[i + 1] == marker) return i;
        throw std::logic_error("no such segment");
    };
    add(JpegLike("jpeg-junk-before-header-segment",
                 Inserted(baseline, segment(baseline, 0xDB), junk), baseline));
    add(JpegLike("jpeg-junk-before-end-marker", Inserted(baseline, baseline.size() - 2, junk),
                 baseline));
    add(JpegLike("jpeg-missing-end-marker", Truncated(baseline, baseline.size() - 2), baseline));
    add(JpegLike("jpeg-arithmetic-missing-end-marker", Truncated(arithmetic, arithmetic.size() - 2),
                 arithmetic));
    add(JpegLike("jpeg-cut-below-kept-rows", Truncated(tall, tall.size() * 2 / 3), tall));
    add(JpegLike("jpeg-arithmetic-cut-short-below-kept-rows", CutShort(tallArithmetic),
                 tallArithmetic));
    const Bytes badCode = {0xFF, 0, 0xFF, 0, 0xFF, 0};  // 24 one bits: no Huffman code
    add(JpegLike("jpeg-bad-code-below-kept-rows", Overwritten(tall, badCode, 0.75), tall));
    // Scan 4 of ten refines the detail of the brightness; the kept rows lie in each scan's first
    // third.
    add(JpegLike("jpeg-progressive-bad-code-below-kept-rows",
                 OverwrittenAt(tallProgressive, InScan(tallProgressive, 4, 0.75), badCode),
                 tallProgressive));
    add(JpegLike("jpeg-progressive-cut-below-kept-rows-in-last-scan",
                 CutInScan(tallProgressive, 9, 0.75, false), tallProgressive));
    add(JpegLike("jpeg-progressive-missing-end-marker",
                 Truncated(tallProgressive, tallProgressive.size() - 2), tallProgressive));
    // Every row kept: no scan is skipped past, so the file's end is met while the last scan is
    // read.
    add(JpegLike("jpeg-progressive-short-missing-end-marker",
                 Truncated(progressive, progressive.size() - 2), progressive));

    // Valid bitmap variants, checked against the pixels they were made from.
    const auto grey = [](int n) { return GreyPalette(n); };
    add(Bmp("bmp-1-bit", 100, 100, {.bitCount = 1}, grey(2)));
    add(Bmp("bmp-4-bit", 99, 100, {.bitCount = 4}, grey(16)));
    add(Bmp("bmp-8-bit", 101, 100, {.bitCount = 8}, grey(256)));
    add(Bmp("bmp-8-bit-short-palette", 100, 100, {.bitCount = 8}, grey(37)));
    add(Bmp("bmp-16-bit", 100, 100, {.bitCount = 16}));
    add(Bmp("bmp-16-bit-565", 100, 100,
            {.bitCount = 16, .kind = BmpKind::BitFields, .masks = {0xF800, 0x07E0, 0x001F}}));
    add(Bmp("bmp-24-bit", 100, 100, {}));
    add(Bmp("bmp-24-bit-odd-width", 37, 23, {}));
    add(Bmp("bmp-24-bit-larger-than-surface", 700, 150, {}));
    add(Bmp("bmp-24-bit-top-down", 100, 100, {.topDown = true}));
    add(Bmp("bmp-24-bit-core-header", 100, 100, {.headerSize = 12}));
    add(Bmp("bmp-32-bit", 100, 100, {.bitCount = 32}));
    add(Bmp("bmp-32-bit-bitfields", 100, 100,
            {.bitCount = 32, .kind = BmpKind::BitFields, .masks = {0xFF, 0xFF00, 0xFF0000}}));
    add(Bmp("bmp-32-bit-v5-header", 100, 100,
            {.bitCount = 32,
             .kind = BmpKind::BitFields,
             .headerSize = 124,
             .masks = {0xFF0000, 0xFF00, 0xFF}}));
    add(Bmp("bmp-rle8", 100, 100, {.bitCount = 8, .kind = BmpKind::Rle8}, grey(256)));
    add(Bmp("bmp-rle4", 100, 100, {.bitCount = 4, .kind = BmpKind::Rle4}, grey(16)));
    {
        // Run-length data with a jump (delta) and an early end: the skipped pixels stay black.
        Bytes bytes = MakeBmp(
            4, 3, [](int, int) { return 1; }, {.bitCount = 8, .kind = BmpKind::Rle8}, grey(4));
        const std::size_t data = bytes[10];
        bytes.resize(data);
        bytes.insert(bytes.end(), {2, 3, 0, 2, 1, 0, 1, 1, 0, 0, 1, 2, 0, 1});
        Image expected(4, 3);
        expected.setPixel(0, 2, grey(4)[3]), expected.setPixel(1, 2, grey(4)[3]);
        expected.setPixel(3, 2, grey(4)[1]), expected.setPixel(0, 1, grey(4)[2]);
        add(Loads("bmp-rle8-delta-early-end", bytes, expected));
    }

    // Damaged files: the decoder would fill in what is missing, so the load must fail.
    add(Fails("empty", kDamaged, {}, "it is empty"));
    add(Fails("text", kDamaged, Bytes{'h', 'e', 'l', 'l', 'o'}, "neither a JPEG nor a bitmap"));
    add(Fails("png-signature", kDamaged, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13},
              "neither a JPEG nor a bitmap"));
    add(Fails("jpeg-only-start", kDamaged, Bytes{0xFF, 0xD8, 0xFF}, "its JPEG data is damaged"));
    add(Fails("jpeg-header-truncated", kDamaged, Truncated(baseline, 200), "JPEG"));
    add(Fails("jpeg-truncated-half", kDamaged, Truncated(baseline, baseline.size() / 2),
              "damaged"));
    add(Fails("jpeg-progressive-truncated", kDamaged,
              Truncated(progressive, progressive.size() * 2 / 3), "damaged"));
    add(Fails("jpeg-marker-inside-data", kDamaged, Overwritten(baseline, {0xFF, 0xD9}), "damaged"));
    add(Fails("jpeg-garbage-inside-data", kDamaged, Overwritten(baseline, Bytes(40, 0xFF)),
              "damaged"));
    add(Fails("jpeg-progressive-marker-inside-data", kDamaged,
              Overwritten(progressive, {0xFF, 0xD9}), "damaged"));
    add(Fails("jpeg-bad-code-inside-data", kDamaged, Overwritten(baseline, badCode),
              "bad Huffman code"));
    // One block an MCU: libjpeg-turbo's fast path, which reads bad codes silently, would take most
    // of it.
    add(Fails("jpeg-bad-code-inside-kept-rows", kDamaged,
              Overwritten(MakeJpeg(100, 400, Pattern, {.grayscale = true}), badCode, 0.1),
              "bad Huffman code"));
    add(Fails("jpeg-progressive-cut-short", kDamaged, CutShort(progressive), "damaged"));
    add(Fails("jpeg-progressive-bad-code-inside-kept-rows-in-later-scan", kDamaged,
              OverwrittenAt(tallProgressive, InScan(tallProgressive, 4, 0.05), badCode),
              "bad Huffman code"));
    // Whatever lies below the kept rows, the scans after the cut refine them.
    add(Fails("jpeg-progressive-cut-below-kept-rows-in-later-scan", kDamaged,
              CutInScan(tallProgressive, 4, 0.75, true),
              "its JPEG data is damaged (Premature end of JPEG file)"));
    add(Fails("jpeg-progressive-last-scan-missing", kDamaged, WithoutLastScan(tallProgressive),
              "its JPEG data is damaged (Premature end of JPEG file)"));
    add(Fails("jpeg-progressive-cut-after-a-scan", kDamaged,
              Truncated(tallProgressive, Scans(tallProgressive).back().header),
              "its JPEG data is damaged (Premature end of JPEG file)"));
    add(Fails("jpeg-one-scan-a-component-last-scan-missing", kDamaged,
              WithoutLastScan(oneScanAComponent),
              "its JPEG data is damaged (Premature end of JPEG file)"));
    // Arithmetic decoders read zeros past the end of the data without a warning.
    add(Fails("jpeg-arithmetic-truncated", kDamaged, Truncated(arithmetic, arithmetic.size() / 2),
              "its JPEG data is damaged (Premature end of JPEG file)"));
    add(Fails("jpeg-arithmetic-cut-short", kDamaged, CutShort(arithmetic),
              "its JPEG data is damaged (Corrupt JPEG data: premature end of data segment)"));
    add(Fails("jpeg-arithmetic-marker-inside-data", kDamaged, Overwritten(arithmetic, {0xFF, 0xC4}),
              "its JPEG data is damaged (Corrupt JPEG data: premature end of data segment)"));
    add(Fails("jpeg-arithmetic-progressive-cut-short", kDamaged, CutShort(arithmeticProgressive),
              "its JPEG data is damaged (Corrupt JPEG data: premature end of data segment)"));
    add(Fails("jpeg-zero-width", kDamaged, DeclareJpegSize(baseline, 0, 100), "JPEG"));

    // Hostile sizes: small files declaring huge pictures.
    add(Fails("jpeg-declares-65500", kDamaged, DeclareJpegSize(baseline, kHuge, kHuge), "damaged"));
    add(Fails("jpeg-declares-16384", kDamaged, DeclareJpegSize(baseline, 16384, 16384), "damaged"));
    // Only the kept rows of a file of many scans are held, so their width alone decides whether
    // they fit the memory budget; these run out of data.
    add(Fails("jpeg-progressive-declares-65500", kDamaged,
              DeclareJpegSize(progressive, kHuge, kHuge), "its JPEG data is damaged"));
    add(Fails("jpeg-progressive-444-declares-65500", kDamaged,
              DeclareJpegSize(MakeJpeg(100, 100, Pattern, {.progressive = true, .chromaStep = 1}),
                              kHuge, kHuge),
              "its JPEG data is damaged"));
    // Four full components 65500 wide are more than the budget even for those rows.
    add(Fails("jpeg-progressive-cmyk-declares-65500", kUnsupported,
              DeclareJpegSize(MakeJpeg(100, 100, Pattern, {.progressive = true, .cmyk = true}),
                              kHuge, kHuge),
              "it declares 65500 x 65500 pixels in a form that needs more memory to decode than "
              "the installer allows itself (48 MB)"));
    // 127 bytes, arithmetic-coded CMYK with no entropy-coded data at all: every row would be
    // read from zeros.
    add(Fails("jpeg-arithmetic-cmyk-declares-65500-no-data", kDamaged,
              DeclareJpegSize(
                  WithoutScanData(MakeJpeg(8, 8, Pattern, {.cmyk = true, .arithmetic = true})),
                  kHuge, kHuge),
              "damaged"));
    // The work budget, whether the scans are too many or decode too many blocks together.
    add(Fails("jpeg-arithmetic-progressive-500-empty-scans", kUnsupported,
              EmptyScans(kHuge, kHuge, 500),
              "in more scans than the installer takes the time to decode"));
    // Within the budget, so judged by its data: the flat colour that arithmetic coding leaves
    // out, taken for cut short.
    add(Fails("jpeg-arithmetic-progressive-500-empty-scans-16x16", kDamaged,
              EmptyScans(16, 16, 500), "premature end of data segment"));
    add(Fails("jpeg-arithmetic-progressive-600-empty-scans-16x16", kUnsupported,
              EmptyScans(16, 16, 600),
              "in more scans than the installer takes the time to decode (more than 500 scans)"));
    add(Fails("jpeg-arithmetic-progressive-600-empty-scans", kUnsupported,
              EmptyScans(5000, 5000, 600),
              "in more scans than the installer takes the time to decode"));
    add(Fails("jpeg-progressive-declares-4000x100", kDamaged,
              DeclareJpegSize(progressive, 4000, 100), "damaged"));
    // Kinds that this build of libjpeg does not decode, told by the frame header before any data.
    {
        const std::size_t frame = SegmentAt(baseline, IsFrame);
        Bytes bytes = baseline;
        bytes[frame + 4] = 12;
        add(Fails("jpeg-12-bit-samples", kUnsupported, bytes,
                  "it is a kind of JPEG the installer cannot read (Unsupported JPEG data "
                  "precision 12)"));
        bytes = baseline;
        bytes[frame + 1] = 0xC3;
        add(Fails("jpeg-lossless", kUnsupported, bytes, "Unsupported JPEG process"));
    }
    add(Fails("jpeg-declares-65535", kUnsupported, DeclareJpegSize(baseline, 65535, 65535),
              "Maximum supported image dimension is 65500 pixels"));
    {
        Bytes bytes = Truncated(bmp24, 60);
        Set32(bytes, 18, kHuge), Set32(bytes, 22, kHuge);
        add(Fails("bmp-declares-65500", kDamaged, bytes, "the file ends before its pixel data"));
        Set32(bytes, 18, 70000);
        add(Fails("bmp-declares-70000", kUnsupported, bytes, "more than 65535 a side"));
        Set32(bytes, 18, 0);
        add(Fails("bmp-zero-width", kDamaged, bytes, "declares no pixels"));
    }
    {
        Bytes bytes = MakeBmp(100, 100, Pattern, {.bitCount = 8, .kind = BmpKind::Rle8}, grey(256));
        Bytes huge = Truncated(bytes, bytes.size() / 2);
        Set32(huge, 18, kHuge), Set32(huge, 22, kHuge);
        add(Fails("bmp-rle8-declares-65500", kDamaged, huge,
                  "ends inside its compressed pixel data"));
        add(Fails("bmp-rle8-truncated", kDamaged, Truncated(bytes, bytes.size() / 2),
                  "ends inside its compressed pixel data"));
        Bytes topDown = bytes;
        Set32(topDown, 22, std::uint32_t(-100));
        add(Fails("bmp-rle8-top-down", kDamaged, topDown, "cannot be stored top-down"));
    }
    add(Fails("bmp-only-signature", kDamaged, Bytes{'B', 'M'}, "ends inside its header"));
    add(Fails("bmp-header-truncated", kDamaged, Truncated(bmp24, 30), "ends inside its header"));
    add(Fails("bmp-pixels-truncated", kDamaged, Truncated(bmp24, bmp24.size() - 1),
              "ends before its pixel"));
    {
        Bytes bytes = bmp24;
        bytes[28] = 2;  // bits a pixel
        add(Fails("bmp-2-bit", kUnsupported, bytes, "2 bits a pixel"));
        bytes = bmp24;
        Set32(bytes, 14, 64);
        add(Fails("bmp-os2-v2-header", kUnsupported, bytes, "a header of 64 bytes"));
        bytes = bmp24;
        Set32(bytes, 10, 20);
        add(Fails("bmp-pixels-inside-header", kDamaged, bytes, "overlaps its header"));
        bytes = bmp24;
        Set32(bytes, 10, 0x7FFFFFF0);
        add(Fails("bmp-pixels-beyond-end", kDamaged, bytes, "ends before its pixel data"));
        bytes = MakeBmp(10, 10, Pattern, {.bitCount = 8}, grey(256));
        add(Fails("bmp-palette-truncated", kDamaged, Truncated(bytes, 14 + 40 + 100),
                  "ends inside its palette"));
        bytes = MakeBmp(
            10, 10, Pattern,
            {.bitCount = 32, .kind = BmpKind::BitFields, .masks = {0xF0F, 0xF000, 0xFF0000}});
        add(Fails("bmp-scattered-mask", kUnsupported, bytes, "not side by side"));
    }
    return corpus;
}

}  // namespace zephrane::testing
