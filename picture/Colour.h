// A colour value as the surface hands it out: red in bits 0-7, green in 8-15, blue in 16-23,
// the top byte zero. Rgb(r, g, b) = r + 256 g + 65536 b.
#pragma once

#include <cstdint>

namespace zephrane {

using ColourValue = std::uint32_t;

constexpr ColourValue Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return ColourValue{red} | ColourValue{green} << 8 | ColourValue{blue} << 16;
}
constexpr std::uint8_t RedOf(ColourValue c) {
    return c & 0xFF;
}
constexpr std::uint8_t GreenOf(ColourValue c) {
    return (c >> 8) & 0xFF;
}
constexpr std::uint8_t BlueOf(ColourValue c) {
    return (c >> 16) & 0xFF;
}

}  // namespace zephrane
