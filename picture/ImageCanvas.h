// The canvas in memory: an Image drawn on with our own GetPixel, MoveToEx and LineTo, which keep
// GDI's meaning. The Linux window shows it; the tests and the benchmarks draw on it.
#pragma once

#include "picture/Canvas.h"
#include "picture/Image.h"

namespace zephrane {

class ImageCanvas final : public Canvas {
  public:
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }

    ColourValue GetPixel(int x, int y) const override {
        return image_.contains(x, y) ? image_.pixel(x, y) : kInvalidColour;
    }
    void SetPixel(int x, int y, ColourValue colour) override {
        if (image_.contains(x, y)) image_.setPixel(x, y, colour);
    }
    void SetPen(ColourValue colour) override { pen_ = colour; }
    void MoveTo(int x, int y) override {
        x_ = x;
        y_ = y;
    }
    void LineTo(int x, int y) override;
    void Reset(int width, int height, ColourValue fill, const Image& picture) override;
    void CopyTo(Image& target) const override { target = image_; }
    Image* OwnPixels() override { return &image_; }

  private:
    Image image_;
    ColourValue pen_ = 0;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace zephrane
