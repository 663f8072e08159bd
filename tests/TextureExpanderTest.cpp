/*
 * Checks the shading arithmetic and the strip that ExpandTexture makes from a texture.
 * ExpandTexture takes a path without extension, loads the .jpg onto the surface, adds four darker
 * copies of the top-left 100 x 100 tile to its right and saves the result as .bmp. If that pass
 * fails it starts again from the .bmp, and a second failure ends in a TextureError. The tests put
 * sources into the fake io and read the strip back from it, so they see what was saved and not
 * just what the surface shows.
 */
#include <gtest/gtest.h>

#include "Canvases.h"
#include "Fakes.h"
#include "picture/TextureExpander.h"

namespace zephrane::testing {
namespace {

TEST(ShadeTable, KnownValues) {
    struct Case {
        int value;
        std::array<int, 4> shades;
    };
    const float divisors[] = {1.3f, 2.1f, 2.9f, 3.7f};
    // Results round to nearest: 255 / 2.9 = 87.93 gives 88, and 1 / 2.1 = 0.48 gives 0 while 1 /
    // 1.3 = 0.77 gives 1.
    for (const Case c : {Case{255, {196, 121, 88, 69}}, Case{1, {1, 0, 0, 0}},
                         Case{2, {2, 1, 1, 1}}, Case{0, {0, 0, 0, 0}}}) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ShadeTable(divisors[i])[c.value], c.shades[i])
                << c.value << " / " << divisors[i];
    }
}

// Whole-number arithmetic on the exact decimals: round(v / (d / 10)) = (20 v + d) / (2 d).
TEST(ShadeTable, EveryValueOfEveryDivisorMatchesExactRounding) {
    float divisor = kFirstDivisor;
    // The same divisors in tenths. 20 v is even and tenths is odd, so no quotient falls exactly on
    // a half and the rounding has no ties to settle. For v = 255 and 13 tenths, 5113 / 26 gives
    // 196.
    for (const int tenths : {13, 21, 29, 37}) {
        const auto table = ShadeTable(divisor);
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(table[v], (20 * v + tenths) / (2 * tenths)) << v << " / " << tenths;
        // Steps in float, so an error gathered by repeated addition must not change a table entry.
        divisor = divisor + kDivisorStep;
    }
}

// Each test on each canvas a window of this build gives the surface.
class ExpandTextureTest : public ::testing::TestWithParam<CanvasKind> {
  protected:
    // Returns a copy, so a strip kept in a test outlives the next save to the same path.
    Image Strip() { return io.files.at("/g/T.bmp"); }

    FakePictureIo io;
    CanvasWindow window{GetParam()};
    Surface surface{io, window, {10, 10, 501, 101}, kWindowColour, kTextColour};
    ExpanderValues values;
};

INSTANTIATE_TEST_SUITE_P(Canvases, ExpandTextureTest, ::testing::ValuesIn(CanvasesOfThisBuild()),
                         CanvasName);

TEST_P(ExpandTextureTest, StripHoldsTheSourceAndFourDarkerCopies) {
    Image source(100, 100, Rgb(255, 255, 255));
    // One odd pixel away from the tile's centre, with three different channels, exposes flipped or
    // transposed copies and swapped colours.
    source.setPixel(3, 97, Rgb(1, 2, 0));
    io.files["/g/T.jpg"] = source;
    ExpandTexture(surface, values, "/g/T");

    const Image strip = Strip();
    ASSERT_EQ(strip.width(), 501);
    ASSERT_EQ(strip.height(), 101);
    const int white[] = {255, 196, 121, 88, 69};
    // Value 1 gives 1, 0, 0, 0 and value 2 gives 2, 1, 1, 1 over the four divisors.
    const std::array<ColourValue, 5> dark = {Rgb(1, 2, 0), Rgb(1, 2, 0), Rgb(0, 1, 0), Rgb(0, 1, 0),
                                             Rgb(0, 1, 0)};
    for (int tile = 0; tile < 5; ++tile) {
        const int left = tile * 100;
        const auto w = std::uint8_t(white[tile]);
        EXPECT_EQ(strip.pixel(left, 0), Rgb(w, w, w)) << tile;
        EXPECT_EQ(strip.pixel(left + 99, 99), Rgb(w, w, w)) << tile;
        EXPECT_EQ(strip.pixel(left + 3, 97), dark[tile]) << tile;
    }
    // Five tiles of 100 fill columns 0 to 499 and rows 0 to 99, which leaves column 500 and row
    // 100 untouched.
    for (int y = 0; y <= 100; ++y) EXPECT_EQ(strip.pixel(500, y), kWindowColour);
    for (int x = 0; x <= 500; ++x) EXPECT_EQ(strip.pixel(x, 100), kWindowColour);
    EXPECT_EQ(window.pumps, 5);
    EXPECT_EQ(io.saves, std::vector<std::filesystem::path>{"/g/T.bmp"});
}

TEST_P(ExpandTextureTest, SmallerSourceShadesTheBackgroundAroundIt) {
    io.files["/g/T.jpg"] = Image(50, 50, Rgb(0, 0, 0));
    ExpandTexture(surface, values, "/g/T");
    const Image strip = Strip();
    const auto shade = ShadeTable(1.3f);
    EXPECT_EQ(strip.pixel(49, 49), Rgb(0, 0, 0));
    EXPECT_EQ(strip.pixel(60, 60), kWindowColour);
    // The copy is made from what the surface shows, background included: pixel (160, 60) comes
    // from (60, 60), where 240 / 1.3 rounds to 185.
    EXPECT_EQ(strip.pixel(160, 60), Rgb(shade[240], shade[240], shade[240]));
    EXPECT_EQ(strip.pixel(149, 49), Rgb(0, 0, 0));
}

TEST_P(ExpandTextureTest, LargerSourceIsOverwrittenByTheCopiesButShowsBeyondThem) {
    io.files["/g/T.jpg"] = Image(640, 200, Rgb(100, 50, 10));
    ExpandTexture(surface, values, "/g/T");
    const Image strip = Strip();
    EXPECT_EQ(strip.pixel(250, 50), Rgb(48, 24, 5));  // 100/2.1, 50/2.1, 10/2.1
    // Column 500 and row 100 lie outside the tiles, so the oversized source still shows there,
    // unshaded.
    EXPECT_EQ(strip.pixel(500, 50), Rgb(100, 50, 10));
    EXPECT_EQ(strip.pixel(250, 100), Rgb(100, 50, 10));
}

TEST_P(ExpandTextureTest, RerunOnItsOwnOutputReproducesTheStrip) {
    Image source(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) source.setPixel(x, y, Rgb(x * 2, y * 2, (x + y) % 256));
    io.files["/g/T.jpg"] = source;
    ExpandTexture(surface, values, "/g/T");
    const Image first = Strip();
    // Without the JPEG, the second run loads the strip saved by the first. Its tile 0 is the
    // unshaded source, so the copies come out the same instead of darker again.
    io.files.erase("/g/T.jpg");
    ExpandTexture(surface, values, "/g/T");
    EXPECT_EQ(Strip(), first);
}

// A surface that cannot hold the strip takes each pixel through its calls, and the part of the
// strip that it holds is the full strip's, pixel for pixel.
TEST_P(ExpandTextureTest, SurfaceSmallerThanTheStripHoldsThePartThatFits) {
    Image source(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) source.setPixel(x, y, Rgb(x * 2, y * 2, (x * y) % 256));
    io.files["/g/T.jpg"] = source;
    ExpandTexture(surface, values, "/g/T");
    // Must be read before the second run, which saves to the same path.
    const Image full = Strip();

    // 250 x 60 holds tiles 0 and 1 and the left half of tile 2, so both the right and bottom edges
    // cut through copies.
    Surface small(io, window, {0, 0, 250, 60}, kWindowColour, kTextColour);
    ExpandTexture(small, values, "/g/T");
    const Image part = Strip();
    ASSERT_EQ(part.width(), 250);
    ASSERT_EQ(part.height(), 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 250; ++x)
            ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << x << "," << y;
}

// How the trap of the JPEG pass sends each failure to the bitmap, and what gets through.
TEST_P(ExpandTextureTest, JpegPassFailuresFallBackToTheBitmap) {
    struct Case {
        const char* name;
        bool jpegPresent;
        bool jpegDamaged;
        int failingSaves;
        int pumps;
        int saves;
    };
    // A load that fails costs no pumps, so one complete pass makes 5. When the save fails, the
    // JPEG pass has already pumped 5 times and its attempt counts in io.saves, hence 10 and 2.
    for (const Case c : {Case{"missing JPEG", false, false, 0, 5, 1},
                         Case{"undecodable JPEG", true, true, 0, 5, 1},
                         Case{"JPEG loaded, save failed once", true, false, 1, 10, 2}}) {
        // These hide the fixture's members of the same names, so counts and files start fresh for
        // each case.
        FakePictureIo io;
        CanvasWindow window{GetParam()};
        Surface surface(io, window, {10, 10, 501, 101}, kWindowColour, kTextColour);
        if (c.jpegPresent) io.files["/g/T.jpg"] = Image(100, 100, Rgb(255, 0, 0));
        if (c.jpegDamaged) io.undecodable.insert("/g/T.jpg");
        io.failingSaves["/g/T.bmp"] = c.failingSaves;
        // Green against the JPEG's red: the colour of the saved strip tells which source it came
        // from.
        io.files["/g/T.bmp"] = Image(100, 100, Rgb(0, 255, 0));

        ExpandTexture(surface, values, "/g/T");
        EXPECT_EQ(window.pumps, c.pumps) << c.name;
        EXPECT_EQ(int(io.saves.size()), c.saves) << c.name;
        EXPECT_EQ(io.loads.back(), "/g/T.bmp") << c.name;
        // First pixel of the first copy: 255 / 1.3 rounds to 196, in green only.
        EXPECT_EQ(io.files["/g/T.bmp"].pixel(100, 0), Rgb(0, 196, 0)) << c.name;
    }
}

// The report names what went wrong in the JPEG pass first, then why the bitmap could not serve.
TEST_P(ExpandTextureTest, FailureOfTheBitmapPassReachesTheCallerWithBothCauses) {
    struct Case {
        const char* name;
        bool bitmapPresent;
        int failingSaves;
        std::string jpegPass;
        std::string bitmapPass;
    };
    // The JPEG is stored in both cases. The first marks it undecodable and has no bitmap, so both
    // loads fail; the second loads both sources, and both saves fail.
    for (const Case& c :
         {Case{"neither file", false, 0, "Could not load \"/g/T.jpg\": it is damaged.",
               "Could not load \"/g/T.bmp\": it does not exist."},
          Case{"save fails twice", true, 2, "Could not save \"/g/T.bmp\": the disk is full.",
               "Could not save \"/g/T.bmp\": the disk is full."}}) {
        FakePictureIo io;
        CanvasWindow window{GetParam()};
        Surface surface(io, window, {10, 10, 501, 101}, kWindowColour, kTextColour);
        io.files["/g/T.jpg"] = Image(100, 100, Rgb(255, 0, 0));
        if (!c.bitmapPresent)
            io.undecodable.insert("/g/T.jpg");
        else
            io.files["/g/T.bmp"] = Image(100, 100, Rgb(0, 255, 0));
        io.failingSaves["/g/T.bmp"] = c.failingSaves;
        try {
            ExpandTexture(surface, values, "/g/T");
            // Reached only if ExpandTexture returns normally; without it, a missing exception
            // would pass unnoticed.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const TextureError& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      c.jpegPass + "\nFalling back to the bitmap failed too. " + c.bitmapPass)
                << c.name;
        }
    }
}

}  // namespace
}  // namespace zephrane::testing
