// The three GDI drawing calls the surface relies on. On Windows they are gdi32's own (see
// Gdi32.h). Elsewhere our own layer works on a device context over an Image and keeps GDI's
// meaning: GetPixel answers CLR_INVALID outside the image, LineTo draws from the current position
// up to but not including its end point.
#pragma once

#if defined(_WIN32)
#include "picture/Gdi32.h"
#else

#include "picture/Image.h"

namespace zephrane::gdi {

struct POINT {
    long x;
    long y;
};

struct DeviceContext {
    Image* image = nullptr;
    ColourValue pen = 0;
    POINT position{0, 0};
};
using HDC = DeviceContext*;

inline constexpr ColourValue CLR_INVALID = 0xFFFFFFFF;

// The pixels' address is read before the test, unconditionally, so that a loop can keep it.
inline ColourValue GetPixel(HDC dc, int x, int y) {
    const Image& image = *dc->image;
    const ColourValue* const pixels = image.data();
    return image.contains(x, y) ? pixels[image.index(x, y)] : CLR_INVALID;
}

inline bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (previous) *previous = dc->position;
    dc->position = {x, y};
    return true;
}

bool LineTo(HDC dc, int x, int y);

}  // namespace zephrane::gdi

#endif
