// Writes the test pictures to files, for the fuzz target's seeds and the tests of the real
// installer: make-test-pictures corpus DIR | large DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestPictures.h"

namespace {

bool Write(const std::filesystem::path& file, const zephrane::testing::Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Really 16384 x 16384: smooth, so that the files stay a few megabytes.
zephrane::ColourValue Smooth(int x, int y) {
    return zephrane::Rgb(x / 64 % 256, y / 64 % 256, (x + y) / 128 % 256);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zephrane::testing;
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-test-pictures corpus|large DIR\n");
        return 2;
    }
    const std::string what = argv[1];
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    bool ok = true;
    if (what == "corpus") {
        for (const CorpusEntry& entry : Corpus())
            ok = ok && Write(folder / entry.name, entry.bytes);
    } else if (what == "large") {
        constexpr int kSide = 16384;
        ok = Write(folder / "jpeg-16384", MakeJpeg(kSide, kSide, Smooth, {.quality = 50})) &&
             Write(folder / "bmp-rle8-16384",
                   MakeBmp(kSide, kSide, Smooth, {.bitCount = 8, .kind = BmpKind::Rle8},
                           GreyPalette(256))) &&
             Write(folder / "bmp-1-bit-16384",
                   MakeBmp(kSide, kSide, Smooth, {.bitCount = 1}, GreyPalette(2)));
        // Detailed all over, as photographs are, for their scans to be costly to decode.
        ok = ok && Write(folder / "jpeg-8000", MakeJpeg(8000, 8000, Pattern));
        for (const int side : {4000, 8000})
            ok = ok && Write(folder / ("jpeg-progressive-" + std::to_string(side)),
                             MakeJpeg(side, side, Pattern, {.progressive = true}));
        // The widest that libjpeg reads, in full colour: the most that its kept rows hold.
        ok = ok && Write(folder / "jpeg-progressive-444-65500x200",
                         MakeJpeg(65500, 200, Pattern, {.progressive = true, .chromaStep = 1}));
    } else {
        std::fprintf(stderr, "make-test-pictures: unknown set %s\n", what.c_str());
        return 2;
    }
    if (!ok) std::fprintf(stderr, "make-test-pictures: could not write to %s\n", argv[2]);
    return ok ? 0 : 1;
}
