// Texture strips: one 100 x 100 source texture followed by four shade copies, each darker than
// the one before, side by side on the surface and saved as one bitmap.
//
//   tile 0  x 0..99     the source as loaded
//   tile c  x 100c..    tile 0 with every channel divided by 1.3 + 0.8 (c - 1), rounded
//   column 500 and row 100 keep whatever the load left there
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "picture/PictureIo.h"
#include "picture/Surface.h"

namespace zephrane {

inline constexpr int kTileSize = 100;
inline constexpr float kFirstDivisor = 1.3f;
inline constexpr float kDivisorStep = 0.8f;

// The expander's working values; they live in the window object for the life of the program.
struct ExpanderValues {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::int16_t column = 0;
    std::int16_t row = 0;
    std::int16_t copy = 0;
    ColourValue colour = 0;
    float divisor = 0;
};

// Every channel value divided by `divisor` and rounded to the nearest integer. No quotient of an
// 8-bit value by the four divisors comes within 0.01 of a half, so adding a half and truncating
// rounds each exactly; unlike std::lround, that is done at compile time.
constexpr std::array<std::uint8_t, 256> ShadeTable(float divisor) {
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value)
        table[value] = static_cast<std::uint8_t>(value / double{divisor} + 0.5);
    return table;
}

// Both passes over a texture failed; the message gives the failure of each, the JPEG pass first,
// and each is kept whole for the report.
class TextureError : public std::runtime_error {
  public:
    TextureError(PictureError jpegPass, PictureError bitmapPass);
    const PictureError& jpegPass() const { return jpegPass_; }
    const PictureError& bitmapPass() const { return bitmapPass_; }

  private:
    PictureError jpegPass_;
    PictureError bitmapPass_;
};

// Loads base.jpg, or base.bmp if anything in the JPEG pass fails, shades it and saves the strip
// as base.bmp. A failure of the bitmap pass reaches the caller as a TextureError.
void ExpandTexture(Surface& surface, ExpanderValues& values, const std::filesystem::path& base);

}  // namespace zephrane
