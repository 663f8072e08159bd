// The application icon in every size the build drew, as pixels that need no decoding: the
// window shows them as they are. Defined by the source that make-icon writes.
#pragma once

#include <cstdint>
#include <span>

namespace zephrane::icon {

// 0xAARRGGBB words (straight alpha), rows from the top: the layout of Qt's Format_ARGB32.
struct IconPixels {
    int size;
    const std::uint32_t* argb;
};

std::span<const IconPixels> ProgramIcons();

}  // namespace zephrane::icon
