// The icon's files: PNG pictures for Qt's window icon, and the .ico that the .exe's icon resource
// is made of, with the small sizes as bitmaps and the 256-pixel one as PNG, as Windows expects.
#pragma once

#include <cstdint>
#include <vector>

#include "IconPainter.h"

namespace zephrane::icon {

std::vector<std::uint8_t> EncodePng(const IconImage& icon);

// The images in the order given; each 16 to 256 pixels.
std::vector<std::uint8_t> EncodeIco(const std::vector<IconImage>& icons);

}  // namespace zephrane::icon
