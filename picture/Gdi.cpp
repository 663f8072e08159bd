#include "picture/Gdi.h"

// Windows has gdi32's own.
#if !defined(_WIN32)

#include <cstdlib>

namespace zephrane::gdi {

// Bresenham's line, stopping one step short of the end point as GDI does.
bool LineTo(HDC dc, int x, int y) {
    long px = dc->position.x;
    long py = dc->position.y;
    const long dx = std::labs(x - px);
    const long dy = -std::labs(y - py);
    const long sx = px < x ? 1 : -1;
    const long sy = py < y ? 1 : -1;
    long error = dx + dy;
    while (px != x || py != y) {
        if (dc->image->contains(px, py)) dc->image->setPixel(px, py, dc->pen);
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
