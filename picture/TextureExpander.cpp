#include "picture/TextureExpander.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace zephrane {

namespace {

std::filesystem::path WithExtension(const std::filesystem::path& base, const char* extension) {
    std::filesystem::path file = base;
    file += extension;
    return file;
}

// One copy's shades, each channel's already in its place in a colour value, so that a shaded
// pixel is its three channels' shades put together.
struct PlacedShades {
    std::array<ColourValue, 256> red{}, green{}, blue{};
};

constexpr PlacedShades Place(const std::array<std::uint8_t, 256>& shade) {
    PlacedShades placed;
    for (int value = 0; value < 256; ++value) {
        placed.red[value] = Rgb(shade[value], 0, 0);
        placed.green[value] = Rgb(0, shade[value], 0);
        placed.blue[value] = Rgb(0, 0, shade[value]);
    }
    return placed;
}

// The shades of the four copies, made once at compile time from the divisors that the working
// value steps through, in single precision as it does.
constexpr std::array<PlacedShades, 4> kCopyShades = [] {
    std::array<PlacedShades, 4> copies{};
    float divisor = kFirstDivisor;
    for (PlacedShades& copy : copies) {
        copy = Place(ShadeTable(divisor));
        divisor = divisor + kDivisorStep;
    }
    return copies;
}();

// Tile 0 read column by column, top to bottom, through `read`, each pixel shaded into the copy
// whose left edge is `left` through `write`; returns the last colour read.
template <typename Read, typename Write>
ColourValue ShadeTile(Read read, Write write, const PlacedShades& shades, int left) {
    ColourValue colour = 0;
    for (int column = 0; column < kTileSize; ++column) {
        for (int row = 0; row < kTileSize; ++row) {
            colour = read(column, row);
            write(left + column, row,
                  shades.red[RedOf(colour)] | shades.green[GreenOf(colour)] |
                      shades.blue[BlueOf(colour)]);
        }
    }
    return colour;
}

// One shade copy, into the copy whose left edge is (copy - 1) x 100. Straight on the canvas's
// own pixels when it has them and they hold the copy, as on Linux, where a call for each pixel
// would cost the run a tenth of its CPU time; otherwise, as on the DIB section, each pixel
// through the surface's calls. The working values end as the last pixel left them.
void ShadeCopy(Surface& surface, int copy, ExpanderValues& v) {
    const PlacedShades& shades = kCopyShades[copy - 2];
    const int left = (copy - 1) * kTileSize;
    Image* const pixels = surface.OwnPixelsReaching(left + kTileSize, kTileSize);
    // The address and width held apart from the image, where a pixel's store cannot change them.
    ColourValue* const data = pixels ? pixels->data() : nullptr;
    const std::size_t width = pixels ? std::size_t(pixels->width()) : 0;
    const ColourValue colour =
        pixels
            ? ShadeTile([=](int x, int y) { return data[y * width + x]; },
                        [=](int x, int y, ColourValue c) { data[y * width + x] = c; }, shades, left)
            : ShadeTile([&](int x, int y) { return surface.ReadPixel(x, y); },
                        [&](int x, int y, ColourValue c) { surface.SetPixel(x, y, c); }, shades,
                        left);
    v.column = kTileSize;
    v.row = kTileSize;
    v.colour = colour;
    v.red = RedOf(shades.red[RedOf(colour)]);
    v.green = GreenOf(shades.green[GreenOf(colour)]);
    v.blue = BlueOf(shades.blue[BlueOf(colour)]);
}

void ShadeAndSave(Surface& surface, ExpanderValues& v, const std::filesystem::path& base) {
    surface.PumpEvents();
    v.divisor = kFirstDivisor;
    for (v.copy = 2; v.copy <= 5; ++v.copy) {
        ShadeCopy(surface, v.copy, v);
        v.divisor = v.divisor + kDivisorStep;
        surface.PumpEvents();
    }
    surface.Snapshot();
    surface.SavePicture(WithExtension(base, ".bmp"));
}

}  // namespace

TextureError::TextureError(PictureError jpegPass, PictureError bitmapPass)
    : std::runtime_error(std::string(jpegPass.what()) +
                         "\nFalling back to the bitmap failed too. " + bitmapPass.what()),
      jpegPass_(std::move(jpegPass)),
      bitmapPass_(std::move(bitmapPass)) {}

void ExpandTexture(Surface& surface, ExpanderValues& values, const std::filesystem::path& base) {
    // Anything that goes wrong in the JPEG pass, the save included, sends us to the bitmap. Why
    // it went wrong is kept for the report, should the bitmap fail too: the cause of the first
    // failure is what the player has to mend.
    const std::filesystem::path jpeg = WithExtension(base, ".jpg");
    std::optional<PictureError> jpegPass;
    try {
        surface.LoadPicture(jpeg);
        ShadeAndSave(surface, values, base);
        return;
    } catch (const PictureError& failure) {
        jpegPass = failure;
    } catch (const std::exception& failure) {
        jpegPass.emplace(PictureError::Action::Load, jpeg, failure.what());
    }
    const std::filesystem::path bitmap = WithExtension(base, ".bmp");
    try {
        surface.LoadPicture(bitmap);
        ShadeAndSave(surface, values, base);
    } catch (const PictureError& failure) {
        throw TextureError(std::move(*jpegPass), failure);
    } catch (const std::exception& failure) {
        throw TextureError(std::move(*jpegPass),
                           PictureError(PictureError::Action::Load, bitmap, failure.what()));
    }
}

}  // namespace zephrane
