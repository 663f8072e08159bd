#include "picture/TextureExpander.h"

#include <cmath>
#include <exception>

namespace zephrane {

namespace {

std::filesystem::path WithExtension(const std::filesystem::path& base, const char* extension) {
    std::filesystem::path file = base;
    file += extension;
    return file;
}

void ShadeAndSave(Surface& surface, ExpanderValues& v, const std::filesystem::path& base) {
    surface.PumpEvents();
    v.divisor = kFirstDivisor;
    for (v.copy = 2; v.copy <= 5; ++v.copy) {
        const auto shade = ShadeTable(v.divisor);
        const int left = (v.copy - 1) * kTileSize;
        for (v.column = 0; v.column < kTileSize; ++v.column) {
            for (v.row = 0; v.row < kTileSize; ++v.row) {
                v.colour = surface.ReadPixel(v.column, v.row);
                v.red = shade[RedOf(v.colour)];
                v.green = shade[GreenOf(v.colour)];
                v.blue = shade[BlueOf(v.colour)];
                surface.SetPixel(left + v.column, v.row, Rgb(v.red, v.green, v.blue));
            }
        }
        v.divisor = v.divisor + kDivisorStep;
        surface.PumpEvents();
    }
    surface.Snapshot();
    surface.SavePicture(WithExtension(base, ".bmp"));
}

}  // namespace

std::array<std::uint8_t, 256> ShadeTable(float divisor) {
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value)
        table[value] = static_cast<std::uint8_t>(std::lround(value / double{divisor}));
    return table;
}

void ExpandTexture(Surface& surface, ExpanderValues& values, const std::filesystem::path& base) {
    // Anything that goes wrong in the JPEG pass, the save included, sends us to the bitmap.
    try {
        surface.LoadPicture(WithExtension(base, ".jpg"));
        ShadeAndSave(surface, values, base);
        return;
    } catch (const std::exception&) {
    }
    surface.LoadPicture(WithExtension(base, ".bmp"));
    ShadeAndSave(surface, values, base);
}

}  // namespace zephrane
