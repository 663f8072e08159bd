// Pictures that the tests make themselves: valid JPEG and bitmap variants, damaged and hostile
// ones, each with the outcome that loading it must have.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "picture/Image.h"
#include "picture/PictureIo.h"

namespace zephrane::testing {

using Bytes = std::vector<std::uint8_t>;
using Paint = std::function<ColourValue(int x, int y)>;

// A colourful pattern with detail in every channel.
ColourValue Pattern(int x, int y);

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    bool grayscale = false;
    bool cmyk = false;      // stored inverted with an Adobe marker, as Adobe's applications do
    int chromaStep = 2;     // 2: 4:2:0 subsampling, 1: none
    int chromaRowStep = 0;  // 0: as chromaStep; 1 with chromaStep 2: 4:2:2
    bool arithmetic = false;
    unsigned restartInterval = 0;  // MCUs between restart markers; 0: none
    bool scanAComponent = false;   // sequential, each of three components in a scan of its own
};
Bytes MakeJpeg(int width, int height, const Paint& paint, const JpegOptions& options = {});
// What plain libjpeg, decoding the whole picture with its defaults, makes of the file, inside the
// surface's 501 x 101: the installer's cropping, skipping and checking must not change a pixel of
// it.
Image Decoded(const Bytes& jpeg);
// The same file with the frame header's size replaced: a small file declaring a huge picture.
Bytes DeclareJpegSize(Bytes jpeg, int width, int height);
// The same file with no entropy-coded data at all: its header, then the end marker.
Bytes WithoutScanData(const Bytes& jpeg);

// Bitmap compressions, as the header numbers them.
enum class BmpKind { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };
struct BmpOptions {
    int bitCount = 24;
    BmpKind kind = BmpKind::Rgb;
    bool topDown = false;
    int headerSize = 40;                 // 12 (OS/2 core), 40, 108 or 124
    std::uint32_t masks[3] = {0, 0, 0};  // for BitFields
};
// Pixels of indexed kinds are palette indices: the paint's value modulo the palette's size;
// `palette` then gives the colours.
Bytes MakeBmp(int width, int height, const Paint& paint, const BmpOptions& options = {},
              const std::vector<ColourValue>& palette = {});
// What MakeBmp's file shows, for comparing with what was loaded.
Image BmpPixels(int width, int height, const Paint& paint, const BmpOptions& options,
                const std::vector<ColourValue>& palette);
std::vector<ColourValue> GreyPalette(int size);

struct CorpusEntry {
    std::string name;
    Bytes bytes;
    // Loads: the picture expected inside the surface's 501 x 101 and how far a channel may be
    // off. Fails: the problem it must get and a fragment of the cause that the message must give.
    std::optional<Image> expected;
    int tolerance = 0;
    PictureError::Problem problem = PictureError::Problem::Other;
    std::string cause;
};
inline constexpr int kSurfaceWidth = 501;
inline constexpr int kSurfaceHeight = 101;

inline void PrintTo(const CorpusEntry& entry, std::ostream* out) {
    *out << entry.name;
}

// The table of valid, damaged and hostile pictures and what loading each must give.
std::vector<CorpusEntry> Corpus();

}  // namespace zephrane::testing
