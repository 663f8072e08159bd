#include "picture/ImageCanvas.h"

#include <cstdint>
#include <cstdlib>

namespace zephrane {

// Bresenham's line, stopping one step short of the end point as GDI does. In 64 bits, so that
// no two coordinates' distance overflows.
void ImageCanvas::LineTo(int x, int y) {
    std::int64_t px = x_;
    std::int64_t py = y_;
    const std::int64_t dx = std::llabs(x - px);
    const std::int64_t dy = -std::llabs(y - py);
    const int sx = px < x ? 1 : -1;
    const int sy = py < y ? 1 : -1;
    std::int64_t error = dx + dy;
    while (px != x || py != y) {
        SetPixel(int(px), int(py), pen_);
        const std::int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
    }
    MoveTo(x, y);
}

void ImageCanvas::Reset(int width, int height, ColourValue fill, const Image& picture) {
    image_.reset(width, height, fill);
    image_.drawAtOrigin(picture);
}

}  // namespace zephrane
