/*
 * Copies the overlap of two rasters row by row.
 */
#include "picture/Image.h"

#include <algorithm>

namespace zephrane {

void Image::drawAtOrigin(const Image& source) {
    // The smaller extents keep both rows in bounds.
    const int w = std::min(width(), source.width());
    const int h = std::min(height(), source.height());
    for (int y = 0; y < h; ++y) std::copy_n(source.row(y), w, row(y));
}

}  // namespace zephrane
