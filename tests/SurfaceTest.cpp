/*
 * Checks what a Surface shows, reads back and saves after loading, drawing, resizing and taking
 * snapshots. The fixture builds a 501 x 101 surface on a fake picture store and a window of the
 * canvas kind under test, and its tests are repeated for the kinds CanvasesOfThisBuild() returns.
 * Most expectations are an Image built by hand and compared whole, so a stray pixel fails as
 * surely as a missing one. Pictures go in and come out through io.files, keyed by path, without
 * touching a disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Canvases.h"
#include "Fakes.h"
#include "picture/Surface.h"

namespace zephrane::testing {
namespace {

// Each test on each canvas a window of this build gives the surface.
class SurfaceTest : public ::testing::TestWithParam<CanvasKind> {
  protected:
    // Gives a test a surface of another size, or a fresh one, on the fixture's own io and window.
    // Files and recorded placements are therefore shared with the member surface.
    Surface MakeSurface(const Placement& placement) {
        return Surface(io, window, placement, kWindowColour, kTextColour);
    }

    // Order matters: surface takes io and window in its initialiser, so both must be declared
    // before it, to be constructed earlier and destroyed later.
    FakePictureIo io;
    CanvasWindow window{GetParam()};
    Surface surface{io, window, {10, 10, 501, 101}, kWindowColour, kTextColour};
};

INSTANTIATE_TEST_SUITE_P(Canvases, SurfaceTest, ::testing::ValuesIn(CanvasesOfThisBuild()),
                         CanvasName);

TEST_P(SurfaceTest, StartsAsBackgroundColourAtItsSize) {
    EXPECT_EQ(surface.image(), Image(501, 101, kWindowColour));
}

TEST_P(SurfaceTest, LoadedPictureSitsAtTopLeftOverBackground) {
    io.files["/p.jpg"] = Image(100, 100, Rgb(1, 2, 3));
    surface.SetPixel(300, 50, Rgb(9, 9, 9));  // earlier drawing is gone after a load
    surface.LoadPicture("/p.jpg");
    Image expected(501, 101, kWindowColour);
    expected.drawAtOrigin(Image(100, 100, Rgb(1, 2, 3)));
    EXPECT_EQ(surface.image(), expected);
    EXPECT_EQ(surface.ReadPixel(0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(surface.ReadPixel(99, 99), Rgb(1, 2, 3));
    // The 100 x 100 picture ends at index 99, so column 100 and row 100 are the first to show
    // background.
    EXPECT_EQ(surface.ReadPixel(100, 0), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(0, 100), kWindowColour);
    EXPECT_EQ(surface.ReadPixel(500, 100), kWindowColour);
}

TEST_P(SurfaceTest, LargerPictureKeepsOnlyThePartInsideTheBox) {
    Image big(600, 150, Rgb(0, 0, 0));
    // In a 501 x 101 box, (500, 100) is the last pixel kept and (501, 100) the first cut off.
    // Their different colours tell cropping from shifting or scaling.
    big.setPixel(500, 100, Rgb(7, 7, 7));
    big.setPixel(501, 100, Rgb(8, 8, 8));
    io.files["/big.bmp"] = big;
    surface.LoadPicture("/big.bmp");
    const Image image = surface.image();
    EXPECT_EQ(image.width(), 501);
    EXPECT_EQ(image.height(), 101);
    EXPECT_EQ(surface.ReadPixel(500, 100), Rgb(7, 7, 7));
    EXPECT_EQ(surface.ReadPixel(501, 100), kInvalidColour);
}

TEST_P(SurfaceTest, FailedLoadPassesUpAndLeavesTheImage) {
    // A mark drawn beforehand shows whether the failed load cleared or replaced the image.
    surface.SetPixel(5, 5, Rgb(9, 9, 9));
    EXPECT_THROW(surface.LoadPicture("/missing.jpg"), PictureError);
    EXPECT_EQ(surface.ReadPixel(5, 5), Rgb(9, 9, 9));
}

TEST_P(SurfaceTest, SetPixelSetsThatOnePixel) {
    surface.SetPixel(7, 3, Rgb(1, 2, 3));
    Image expected(501, 101, kWindowColour);
    expected.setPixel(7, 3, Rgb(1, 2, 3));
    EXPECT_EQ(surface.image(), expected);
    EXPECT_EQ(surface.ReadPixel(7, 3), Rgb(1, 2, 3));
}

// As GDI answers and ignores them: a read outside is CLR_INVALID, a write outside changes nothing.
TEST_P(SurfaceTest, PixelsOutsideTheImageAreInvalidAndLeftAlone) {
    const Image before = surface.image();
    // Covers the first column and row past each edge, and the far corner. Naming std::pair in the
    // first element fixes the type that the other braces convert to.
    for (const auto& [x, y] : {std::pair{501, 0}, {0, 101}, {-1, 0}, {0, -1}, {501, 101}}) {
        EXPECT_EQ(surface.ReadPixel(x, y), kInvalidColour) << x << "," << y;
        surface.SetPixel(x, y, Rgb(1, 1, 1));
        EXPECT_EQ(surface.image(), before) << x << "," << y;
    }
}

TEST_P(SurfaceTest, RowLineColoursItsRowUpToButNotIncludingTheEnd) {
    // At width 320 the end point lies just outside the image, so the whole row is coloured. The
    // 501-wide surface below has a real pixel at x = 320, which shows that the end is left out.
    Surface wide = MakeSurface({0, 0, 320, 240});
    wide.SetPenColour(Rgb(255, 0, 0));
    wide.MoveTo(0, 7);
    wide.LineTo(320, 7);
    Image expected(320, 240, kWindowColour);
    for (int x = 0; x < 320; ++x) expected.setPixel(x, 7, Rgb(255, 0, 0));
    EXPECT_EQ(wide.image(), expected);

    surface.SetPenColour(Rgb(255, 0, 0));
    surface.MoveTo(0, 7);
    surface.LineTo(320, 7);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(surface.ReadPixel(x, 7), Rgb(255, 0, 0)) << x;
    EXPECT_EQ(surface.ReadPixel(320, 7), kWindowColour);
}

TEST_P(SurfaceTest, EveryDirectionDrawsFromTheStartUpToButNotIncludingTheEnd) {
    struct Case {
        int fromX, fromY, toX, toY;
    };
    const ColourValue pen = Rgb(255, 255, 0);
    for (const Case c : {Case{5, 5, 5, 0}, Case{5, 5, 0, 5}, Case{0, 0, 9, 9}, Case{9, 0, 0, 4},
                         Case{2, 8, 9, 1}, Case{9, 5, 2, 5}}) {
        // A fresh surface for each case lets the count of pen pixels start at zero.
        Surface small = MakeSurface({0, 0, 20, 20});
        small.SetPenColour(pen);
        small.MoveTo(c.fromX, c.fromY);
        small.LineTo(c.toX, c.toY);
        int drawn = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) drawn += small.ReadPixel(x, y) == pen;
        // A line has one pixel per step along its longer axis: from (9, 0) to (0, 4) that is
        // max(9, 4) = 9, counting the start but not the end.
        const int steps = std::max(std::abs(c.toX - c.fromX), std::abs(c.toY - c.fromY));
        EXPECT_EQ(drawn, steps) << c.fromX << "," << c.fromY << " to " << c.toX << "," << c.toY;
        EXPECT_EQ(small.ReadPixel(c.fromX, c.fromY), pen);
        EXPECT_EQ(small.ReadPixel(c.toX, c.toY), kWindowColour);

        // The end point became the current position: the next line starts there.
        small.LineTo(c.toX + 1, c.toY);
        // This one-step line colours only its start, the pixel just seen as background.
        EXPECT_EQ(small.ReadPixel(c.toX, c.toY), pen);
    }
}

TEST_P(SurfaceTest, LineLeavingTheImageIsClipped) {
    // Of 495 to 599 only 495 to 500 exist. The second line starts at -5 and leaves pixels 0 and 1,
    // as its end, 2, is excluded. Clipping must not move the visible part.
    surface.MoveTo(495, 0);
    surface.LineTo(600, 0);
    surface.MoveTo(-5, 3);
    surface.LineTo(2, 3);
    Image expected(501, 101, kWindowColour);
    for (int x = 495; x <= 500; ++x) expected.setPixel(x, 0, kTextColour);
    for (int x = 0; x < 2; ++x) expected.setPixel(x, 3, kTextColour);
    EXPECT_EQ(surface.image(), expected);
}

TEST_P(SurfaceTest, PenStartsAsWindowTextColour) {
    surface.MoveTo(0, 0);
    surface.LineTo(2, 0);
    EXPECT_EQ(surface.ReadPixel(0, 0), kTextColour);
}

// Pixels set after a line, on a surface that was drawn on with the pen, land beside it.
TEST_P(SurfaceTest, PixelsSetAfterALineKeepTheLine) {
    surface.MoveTo(0, 0);
    surface.LineTo(4, 0);
    surface.SetPixel(4, 0, Rgb(3, 3, 3));
    EXPECT_EQ(surface.ReadPixel(3, 0), kTextColour);
    EXPECT_EQ(surface.ReadPixel(4, 0), Rgb(3, 3, 3));
}

// With a snapshot taken just before, as the background generator finds the surface, and without.
TEST_P(SurfaceTest, MoveAndResizeKeepsOverlapAndTellsTheWindow) {
    for (const bool snapshotBefore : {false, true}) {
        Surface resized = MakeSurface({10, 10, 501, 101});
        resized.SetPixel(3, 4, Rgb(5, 6, 7));
        // Column 400 lies beyond the new width of 320, so this pixel must be gone, while (3, 4)
        // survives.
        resized.SetPixel(400, 4, Rgb(5, 6, 7));
        if (snapshotBefore) resized.Snapshot();
        // The window is shared with the fixture's surface; clearing its record leaves just the
        // placements that MoveAndResize reports.
        window.placements.clear();
        resized.MoveAndResize({0, 0, 320, 240});
        // The height grows from 101 to 240, so the added rows must come up in the background
        // colour.
        Image expected(320, 240, kWindowColour);
        expected.setPixel(3, 4, Rgb(5, 6, 7));
        EXPECT_EQ(resized.image(), expected) << "snapshot before: " << snapshotBefore;
        ASSERT_EQ(window.placements.size(), 1u);
        EXPECT_EQ(window.placements[0].width, 320);
        EXPECT_EQ(resized.placement().height, 240);
    }
}

// The snapshot is the picture a save writes, whatever changed the image since.
TEST_P(SurfaceTest, SaveWritesTheSnapshotNotWhatChangedTheImageSince) {
    struct Case {
        const char* change;
        // Plain function pointers suffice, because the lambdas below capture nothing.
        void (*apply)(Surface&);
    };
    const Case cases[] = {
        {"Set pixel", [](Surface& s) { s.SetPixel(0, 0, Rgb(2, 2, 2)); }},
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
        {"a pixel set on the canvas's own pixels",
         [](Surface& s) {
             // Writes straight to the pixels, past SetPixel, so the snapshot must hold against
             // that route too. A canvas may answer null here; SetPixel then makes the change, so
             // the case still tests something.
             if (Image* pixels = s.OwnPixelsReaching(1, 1))
                 pixels->setPixel(0, 0, Rgb(2, 2, 2));
             else
                 s.SetPixel(0, 0, Rgb(2, 2, 2));
         }},
    };
    for (const Case& c : cases) {
        Surface drawn = MakeSurface({10, 10, 501, 101});
        drawn.SetPixel(0, 0, Rgb(1, 1, 1));
        drawn.Snapshot();
        c.apply(drawn);
        drawn.SavePicture("/out.bmp");
        // The state at the snapshot: full size with the first mark. Three changes recolour (0, 0),
        // while the resize shows up as a different size.
        Image expected(501, 101, kWindowColour);
        expected.setPixel(0, 0, Rgb(1, 1, 1));
        EXPECT_EQ(io.files["/out.bmp"], expected) << c.change;

        // A snapshot taken now holds the change.
        drawn.Snapshot();
        drawn.SavePicture("/again.bmp");
        EXPECT_EQ(io.files["/again.bmp"], drawn.image()) << c.change;
        // Guards against a change that did nothing, which would let the comparisons above pass
        // without proof.
        EXPECT_NE(io.files["/again.bmp"], expected) << c.change;
    }
}

TEST_P(SurfaceTest, LoadMakesTheLoadedFileThePictureUntilTheNextSnapshot) {
    io.files["/p.jpg"] = Image(100, 100, Rgb(1, 2, 3));
    surface.Snapshot();
    surface.LoadPicture("/p.jpg");
    // Drawn after the load without a new snapshot, so it must be missing from the saved file. That
    // file also has the picture's 100 x 100 size, not the surface's 501 x 101.
    surface.SetPixel(0, 0, Rgb(9, 9, 9));
    surface.SavePicture("/out.bmp");
    EXPECT_EQ(io.files["/out.bmp"], Image(100, 100, Rgb(1, 2, 3)));
}

}  // namespace
}  // namespace zephrane::testing
