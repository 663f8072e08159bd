// The icon's files: the .ico that the .exe's icon resource is made of, with the small sizes as
// bitmaps and the 256-pixel one as PNG, as Windows expects, and the C++ source of the pixels that
// Qt's window icon is made of (IconPixels.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IconPainter.h"

namespace zephrane::icon {

std::vector<std::uint8_t> EncodePng(const IconImage& icon);

// The images in the order given; each 16 to 256 pixels.
std::vector<std::uint8_t> EncodeIco(const std::vector<IconImage>& icons);

// The source that defines ProgramIcons() with the images in the order given.
std::string PixelSource(const std::vector<IconImage>& icons);

}  // namespace zephrane::icon
