// An RGB raster, row by row from the top, one colour value per pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "picture/Colour.h"

namespace zephrane {

class Image {
  public:
    Image() = default;
    Image(int width, int height, ColourValue fill = 0)
        : width_(width), height_(height), pixels_(std::size_t(width) * height, fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    // A negative coordinate is a huge unsigned one.
    bool contains(int x, int y) const {
        return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_);
    }

    ColourValue pixel(int x, int y) const { return pixels_[index(x, y)]; }
    void setPixel(int x, int y, ColourValue c) { pixels_[index(x, y)] = c; }

    ColourValue* data() { return pixels_.data(); }
    const ColourValue* data() const { return pixels_.data(); }
    ColourValue* row(int y) { return pixels_.data() + index(0, y); }
    const ColourValue* row(int y) const { return pixels_.data() + index(0, y); }

    // The image becomes width x height of `fill`, in the storage it has where that is enough.
    void reset(int width, int height, ColourValue fill) {
        width_ = width;
        height_ = height;
        pixels_.assign(std::size_t(width) * height, fill);
    }

    // Copies the part of `source` that falls inside this image, with its corner at (0, 0).
    void drawAtOrigin(const Image& source);

    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width_) + x; }

    bool operator==(const Image&) const = default;

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<ColourValue> pixels_;
};

}  // namespace zephrane
