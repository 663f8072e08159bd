#include "IconPainter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zephrane::icon {

namespace {

struct Colour {
    int r, g, b;
};

// The rows of the 320 x 240 background: row y is RGB(255 - y, 0, y).
constexpr int kBackgroundRows = 240;

// Light bricks in pale mortar: the lightest tile must stand out against the gradient's purple.
constexpr Colour kMortar{240, 232, 212};
constexpr Colour kBrick{232, 146, 78};

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

Colour Gradient(int y, int size) {
    const int row = y * kBackgroundRows / size;
    return {255 - row, 0, row};
}

// The texture at (u, v) inside a tile: courses of bricks, each brick a little lighter or darker.
Colour Brick(int u, int v, int course, int mortar) {
    const int length = 2 * course;
    const int row = v / course;
    const int shifted = u + (row % 2) * (length / 2) + length;
    if (v % course < mortar || shifted % length < mortar) return kMortar;
    const int variation = ((row * 7 + shifted / length * 13) % 5 - 2) * 6;
    return {kBrick.r + variation, kBrick.g + variation, kBrick.b + variation};
}

std::uint8_t Shade(int value, float divisor) {
    return static_cast<std::uint8_t>(std::lround(value / double{divisor}));
}

// How much of the pixel lies inside the square with rounded corners of the given radius.
double Coverage(int x, int y, int size, double radius) {
    const double cx = x + 0.5, cy = y + 0.5;
    const double dx = std::max({radius - cx, cx - (size - radius), 0.0});
    const double dy = std::max({radius - cy, cy - (size - radius), 0.0});
    if (dx == 0.0 || dy == 0.0) return 1.0;
    return std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
}

int TileAt(const StripLayout& strip, int x) {
    int tile = 0;
    while (tile < 4 && x >= strip.tileEdges[tile + 1]) ++tile;
    return tile;
}

}  // namespace

StripLayout LayoutFor(int size) {
    StripLayout layout;
    layout.top = Round(size * 0.3);
    layout.bottom = Round(size * 0.7);
    for (int k = 0; k < 6; ++k) layout.tileEdges[k] = Round(size * k / 5.0);
    return layout;
}

IconImage PaintIcon(int size) {
    if (size < 16 || size > 256) throw std::invalid_argument("no icon of " + std::to_string(size));
    IconImage icon{size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
    const StripLayout strip = LayoutFor(size);
    const int line = std::max(1, size / 64);  // the mortar and the strip's dark edges
    const int course = std::max(line + 1, (strip.bottom - strip.top) / 4);
    const double radius = std::max(3.0, size / 8.0);

    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Colour colour = Gradient(y, size);
            if (y >= strip.top && y < strip.bottom) {
                const int tile = TileAt(strip, x);
                const Colour texture =
                    Brick(x - strip.tileEdges[tile], y - strip.top, course, line);
                const float divisor = kTileDivisors[tile];
                colour = {Shade(texture.r, divisor), Shade(texture.g, divisor),
                          Shade(texture.b, divisor)};
            } else if (y >= strip.top - line && y < strip.bottom + line) {
                colour = {0, 0, 0};
            }
            std::uint8_t* out = &icon.rgba[(std::size_t(y) * size + x) * 4];
            out[0] = static_cast<std::uint8_t>(colour.r);
            out[1] = static_cast<std::uint8_t>(colour.g);
            out[2] = static_cast<std::uint8_t>(colour.b);
            out[3] = static_cast<std::uint8_t>(Round(255 * Coverage(x, y, size, radius)));
        }
    }
    return icon;
}

}  // namespace zephrane::icon
