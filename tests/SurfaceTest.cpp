#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Fakes.h"
#include "picture/Surface.h"

namespace zephrane::testing {
namespace {

class SurfaceTest : public ::testing::Test {
  protected:
    FakePictureIo io;
    FakeWindow window;
    Surface surface{io, window, {10, 10, 501, 101}, kWindowColour, kTextColour};
};

TEST_F(SurfaceTest, StartsAsBackgroundColourAtItsSize) {
    EXPECT_EQ(surface.image(), Image(501, 101, kWindowColour));
}

TEST_F(SurfaceTest, LoadedPictureSitsAtTopLeftOverBackground) {
    io.files["/p.jpg"] = Image(100, 100, Rgb(1, 2, 3));
    surface.SetPixel(300, 50, Rgb(9, 9, 9));  // earlier drawing is gone after a load
    surface.LoadPicture("/p.jpg");
    EXPECT_EQ(surface.ReadPixel(0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(surface.ReadPixel(99, 99), Rgb(1, 2, 3));
    EXPECT_EQ(surface.ReadPixel(100, 0), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(0, 100), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(300, 50), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(500, 100), kWindowColour);
}

TEST_F(SurfaceTest, LargerPictureKeepsOnlyThePartInsideTheBox) {
    Image big(600, 150, Rgb(0, 0, 0));
    big.setPixel(500, 100, Rgb(7, 7, 7));
    io.files["/big.bmp"] = big;
    surface.LoadPicture("/big.bmp");
    EXPECT_EQ(surface.image().width(), 501);
    EXPECT_EQ(surface.image().height(), 101);
    EXPECT_EQ(surface.ReadPixel(500, 100), Rgb(7, 7, 7));
}

TEST_F(SurfaceTest, FailedLoadPassesUpAndLeavesTheImage) {
    surface.SetPixel(5, 5, Rgb(9, 9, 9));
    EXPECT_THROW(surface.LoadPicture("/missing.jpg"), PictureError);
    EXPECT_EQ(surface.ReadPixel(5, 5), Rgb(9, 9, 9));
}

// As GDI has it: a pixel outside reads as invalid, and setting one changes nothing.
TEST_F(SurfaceTest, PixelsOutsideTheImageReadInvalidAndSetNothing) {
    for (const auto& [x, y] : {std::pair{501, 0}, {-1, 0}, {0, 101}, {0, -1}, {501, 101}}) {
        EXPECT_EQ(surface.ReadPixel(x, y), gdi::CLR_INVALID) << x << "," << y;
        surface.SetPixel(x, y, Rgb(1, 1, 1));
        EXPECT_EQ(surface.image(), Image(501, 101, kWindowColour)) << x << "," << y;
    }
}

TEST_F(SurfaceTest, LineExcludesItsEndPoint) {
    surface.SetPenColour(Rgb(255, 0, 0));
    surface.MoveTo(0, 7);
    surface.LineTo(320, 7);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(surface.ReadPixel(x, 7), Rgb(255, 0, 0)) << x;
    EXPECT_EQ(surface.ReadPixel(320, 7), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(0, 6), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(0, 8), kWindowColour);
}

TEST(SurfaceLines, EveryDirectionDrawsFromTheStartUpToButNotIncludingTheEnd) {
    struct Case {
        int fromX, fromY, toX, toY;
    };
    const ColourValue pen = Rgb(255, 255, 0);
    for (const Case c : {Case{5, 5, 5, 0}, Case{5, 5, 0, 5}, Case{0, 0, 9, 9}, Case{9, 0, 0, 4},
                         Case{2, 8, 9, 1}}) {
        FakePictureIo io;
        FakeWindow window;
        Surface surface(io, window, {0, 0, 20, 20}, kWindowColour, kTextColour);
        surface.SetPenColour(pen);
        surface.MoveTo(c.fromX, c.fromY);
        surface.LineTo(c.toX, c.toY);
        int drawn = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) drawn += surface.ReadPixel(x, y) == pen;
        const int steps = std::max(std::abs(c.toX - c.fromX), std::abs(c.toY - c.fromY));
        EXPECT_EQ(drawn, steps) << c.fromX << "," << c.fromY << " to " << c.toX << "," << c.toY;
        EXPECT_EQ(surface.ReadPixel(c.fromX, c.fromY), pen);
        EXPECT_EQ(surface.ReadPixel(c.toX, c.toY), kWindowColour);

        // The end point became the current position: the next line starts there.
        surface.LineTo(c.toX + 1, c.toY);
        EXPECT_EQ(surface.ReadPixel(c.toX, c.toY), pen);
    }
}

TEST_F(SurfaceTest, LineLeavingTheImageIsClipped) {
    surface.MoveTo(495, 0);
    surface.LineTo(600, 0);
    EXPECT_EQ(surface.ReadPixel(500, 0), kTextColour);
}

TEST_F(SurfaceTest, PenStartsAsWindowTextColour) {
    surface.MoveTo(0, 0);
    surface.LineTo(2, 0);
    EXPECT_EQ(surface.ReadPixel(0, 0), kTextColour);
}

TEST_F(SurfaceTest, MoveAndResizeKeepsOverlapAndTellsTheWindow) {
    surface.SetPixel(3, 4, Rgb(5, 6, 7));
    surface.MoveAndResize({0, 0, 320, 240});
    EXPECT_EQ(surface.image().width(), 320);
    EXPECT_EQ(surface.image().height(), 240);
    EXPECT_EQ(surface.ReadPixel(3, 4), Rgb(5, 6, 7));
    EXPECT_EQ(surface.ReadPixel(0, 239), kWindowColour);
    ASSERT_EQ(window.placements.size(), 1u);
    EXPECT_EQ(window.placements[0].width, 320);
}

// The snapshot's copy is taken only when the image is about to change; whatever changes it
// must leave the saved picture as it was at the snapshot.
TEST(SurfaceSnapshot, SaveWritesTheSnapshotNotWhatChangedTheImageSince) {
    struct Case {
        const char* change;
        void (*apply)(Surface&);
    };
    const Case cases[] = {
        {"Set pixel", [](Surface& s) { s.SetPixel(0, 0, Rgb(2, 2, 2)); }},
        {"Set pixel inside a checked block",
         [](Surface& s) {
             ASSERT_TRUE(s.HoldsPixels(1, 1));
             s.SetPixelInside(0, 0, Rgb(2, 2, 2));
         }},
        {"Line to",
         [](Surface& s) {
             s.SetPenColour(Rgb(2, 2, 2));
             s.MoveTo(0, 0);
             s.LineTo(5, 0);
         }},
        {"Move and resize",
         [](Surface& s) {
             s.MoveAndResize({0, 0, 320, 240});
         }},
    };
    for (const Case& c : cases) {
        FakePictureIo io;
        FakeWindow window;
        Surface surface(io, window, {10, 10, 501, 101}, kWindowColour, kTextColour);
        surface.SetPixel(0, 0, Rgb(1, 1, 1));
        surface.Snapshot();
        c.apply(surface);
        surface.SavePicture("/out.bmp");
        Image expected(501, 101, kWindowColour);
        expected.setPixel(0, 0, Rgb(1, 1, 1));
        EXPECT_EQ(io.files["/out.bmp"], expected) << c.change;

        // A snapshot taken now holds the change.
        surface.Snapshot();
        surface.SavePicture("/again.bmp");
        EXPECT_EQ(io.files["/again.bmp"], surface.image()) << c.change;
        EXPECT_NE(io.files["/again.bmp"], expected) << c.change;
    }
}

TEST_F(SurfaceTest, LoadMakesTheLoadedFileThePictureUntilTheNextSnapshot) {
    io.files["/p.jpg"] = Image(100, 100, Rgb(1, 2, 3));
    surface.Snapshot();
    surface.LoadPicture("/p.jpg");
    surface.SetPixel(0, 0, Rgb(9, 9, 9));
    surface.SavePicture("/out.bmp");
    EXPECT_EQ(io.files["/out.bmp"], Image(100, 100, Rgb(1, 2, 3)));
}

}  // namespace
}  // namespace zephrane::testing
