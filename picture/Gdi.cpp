#include "picture/Gdi.h"

// Windows has gdi32's own.
#if !defined(_WIN32)

#include <algorithm>
#include <cstdlib>

namespace zephrane::gdi {

// Bresenham's line, stopping one step short of the end point as GDI does. The image's size, its
// pixels and the pen are read once: a pixel store could alias them and force a reload per step.
bool LineTo(HDC dc, int x, int y) {
    Image& image = *dc->image;
    const long width = image.width();
    const long height = image.height();
    ColourValue* const pixels = width > 0 && height > 0 ? image.row(0) : nullptr;
    const ColourValue pen = dc->pen;
    long px = dc->position.x;
    long py = dc->position.y;
    // A row, as the background is drawn of: the same pixels as the steps below, in one fill.
    if (y == py && x != px) {
        const long first = std::max(std::min<long>(px, x < px ? x + 1 : x), 0L);
        const long last = std::min(std::max<long>(px, x < px ? x + 1 : x - 1) + 1, width);
        if (py >= 0 && py < height && first < last)
            std::fill(pixels + py * width + first, pixels + py * width + last, pen);
        dc->position = {x, y};
        return true;
    }
    const long dx = std::labs(x - px);
    const long dy = -std::labs(y - py);
    const long sx = px < x ? 1 : -1;
    const long sy = py < y ? 1 : -1;
    long error = dx + dy;
    while (px != x || py != y) {
        if (px >= 0 && py >= 0 && px < width && py < height) pixels[py * width + px] = pen;
        const long twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
    }
    dc->position = {x, y};
    return true;
}

}  // namespace zephrane::gdi

#endif
