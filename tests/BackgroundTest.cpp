/*
 * Draws the gradient through a real Surface on each canvas of the build and reads the bitmap back
 * from the in-memory store, so both the pixels and the window's single placement are checked; a
 * save made to fail must come out as a PictureError.
 */
#include <gtest/gtest.h>

#include "Canvases.h"
#include "Fakes.h"
#include "picture/Background.h"

namespace zephrane::testing {
namespace {

// On each canvas a window of this build gives the surface.
class CreateBackgroundTest : public ::testing::TestWithParam<CanvasKind> {};

INSTANTIATE_TEST_SUITE_P(Canvases, CreateBackgroundTest, ::testing::ValuesIn(CanvasesOfThisBuild()),
                         CanvasName);

TEST_P(CreateBackgroundTest, EveryRowIsOneFlatColourFromRedToBlue) {
    FakePictureIo io;
    CanvasWindow window{GetParam()};
    Surface surface(io, window, {10, 10, 501, 101}, kWindowColour, kTextColour);
    CreateBackground(surface, "/g/Background.bmp");

    const Image& picture = io.files.at("/g/Background.bmp");
    ASSERT_EQ(picture.width(), 320);
    ASSERT_EQ(picture.height(), 240);
    EXPECT_EQ(picture.pixel(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(319, 239), Rgb(16, 0, 239));
    // Row 100 is (155, 0, 100). With 240 rows the gradient stops at (16, 0, 239), short of pure
    // blue.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(picture.pixel(x, y), Rgb(255 - y, 0, y)) << x << "," << y;

    ASSERT_EQ(window.placements.size(), 1u);
    EXPECT_EQ(window.placements[0].left, 0);
    EXPECT_EQ(window.placements[0].top, 0);
    EXPECT_EQ(window.pumps, 0);
}

TEST(CreateBackground, FailedSaveReachesTheCaller) {
    FakePictureIo io;
    FakeWindow window;
    Surface surface(io, window, {10, 10, 501, 101}, kWindowColour, kTextColour);
    // The count 1 makes only the first save throw, so a retry would hide the failure.
    io.failingSaves["/g/Background.bmp"] = 1;
    EXPECT_THROW(CreateBackground(surface, "/g/Background.bmp"), PictureError);
}

}  // namespace
}  // namespace zephrane::testing
