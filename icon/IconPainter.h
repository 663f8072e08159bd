// The application icon: the background picture's red-to-blue gradient with a texture strip
// across it, the texture followed by its four darker shade copies, as the program makes them.
// Drawn by the build in every size the platforms ask for, so that no image is kept in the
// sources. Portable: the cross build runs it on the build machine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zephrane::icon {

// Straight (not premultiplied) alpha, bytes R, G, B, A, rows from the top.
struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(int x, int y) const { return &rgba[(std::size_t(y) * size + x) * 4]; }
};

// Where the strip lies in an icon of a given size: rows [top, bottom), tile k in columns
// [tileEdges[k], tileEdges[k + 1]).
struct StripLayout {
    int top = 0;
    int bottom = 0;
    std::array<int, 6> tileEdges{};
};

// The divisors of the tiles, tile 0 being the texture itself.
inline constexpr std::array<float, 5> kTileDivisors{1.0f, 1.3f, 2.1f, 2.9f, 3.7f};

StripLayout LayoutFor(int size);

// Sizes from 16 to 256 pixels.
IconImage PaintIcon(int size);

}  // namespace zephrane::icon
