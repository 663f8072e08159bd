// The surface's pixels and the device context that the GDI calls read and draw them through.
// On Windows the pixels are a 32-bit DIB section selected into a memory device context, so gdi32
// works on the very pixels the window shows; elsewhere they are an Image under our own GDI layer.
// Either way a pixel write is an inline store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "picture/Gdi.h"
#include "picture/Image.h"

namespace zephrane {

#if defined(_WIN32)

// The members not defined here are the platform's: platform/win32/DibCanvas.cpp.
class Canvas {
  public:
    Canvas(int width, int height, ColourValue fill, ColourValue pen);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    void SetPixel(int x, int y, ColourValue c) { bits_[std::size_t(y) * width_ + x] = ToDib(c); }
    ColourValue GetPixel(int x, int y) const { return gdi::GetPixel(dc_, x, y); }
    // GetPixel's answer for a pixel inside, read from the pixels themselves: GDI's drawing must
    // have been flushed (OpenPixels).
    ColourValue PixelInside(int x, int y) const {
        return FromDib(bits_[std::size_t(y) * width_ + x]);
    }
    // Whether width x height pixels from the corner are inside, and GDI's drawing flushed so
    // that PixelInside reads them as GetPixel would.
    bool OpenPixels(int width, int height) const;
    void SetPixelIfInside(int x, int y, ColourValue c) {
        if (contains(x, y)) SetPixel(x, y, c);
    }
    gdi::HDC dc() const { return dc_; }
    void SetPen(ColourValue colour);
    // The pixels become width x height of `fill` with `picture` at the top-left corner.
    void Reset(int width, int height, ColourValue fill, const Image& picture);
    // The pixels become width x height of `fill` with the old ones at the top-left corner, which
    // are returned.
    Image Resize(int width, int height, ColourValue fill);
    Image image() const;

    // A DIB pixel holds blue in its low byte where a colour value holds red; the swap is its own
    // inverse.
    static constexpr std::uint32_t ToDib(ColourValue c) {
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    static constexpr ColourValue FromDib(std::uint32_t pixel) { return ToDib(pixel); }

  private:
    int width_ = 0;
    int height_ = 0;
    std::uint32_t* bits_ = nullptr;
    gdi::HDC dc_ = nullptr;
    gdi::HBITMAP bitmap_ = nullptr;
};

#else

class Canvas {
  public:
    Canvas(int width, int height, ColourValue fill, ColourValue pen)
        : image_(width, height, fill), dc_{&image_, pen, {0, 0}} {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool contains(int x, int y) const { return image_.contains(x, y); }

    void SetPixel(int x, int y, ColourValue c) { image_.setPixel(x, y, c); }
    ColourValue GetPixel(int x, int y) const { return gdi::GetPixel(dc(), x, y); }
    // GetPixel's answer for a pixel inside.
    ColourValue PixelInside(int x, int y) const { return image_.pixel(x, y); }
    // Whether width x height pixels from the corner are inside.
    bool OpenPixels(int width, int height) const {
        return width <= image_.width() && height <= image_.height();
    }
    // The pixels' address and sizes are read unconditionally, so that a loop can keep them.
    void SetPixelIfInside(int x, int y, ColourValue c) {
        ColourValue* const pixels = image_.data();
        if (image_.contains(x, y)) pixels[image_.index(x, y)] = c;
    }
    gdi::HDC dc() const { return const_cast<gdi::HDC>(&dc_); }
    void SetPen(ColourValue colour) { dc_.pen = colour; }
    // The pixels become width x height of `fill` with `picture`, never the canvas's own image
    // (Resize keeps that), at the top-left corner. At the same size they are refilled where they
    // are: a load then allocates nothing here.
    void Reset(int width, int height, ColourValue fill, const Image& picture) {
        if (width == image_.width() && height == image_.height())
            image_.fill(fill);
        else
            image_ = Image(width, height, fill);
        image_.drawAtOrigin(picture);
    }
    // The pixels become width x height of `fill` with the old ones at the top-left corner, which
    // are returned: their storage, not a copy.
    Image Resize(int width, int height, ColourValue fill) {
        Image next(width, height, fill);
        next.drawAtOrigin(image_);
        return std::exchange(image_, std::move(next));
    }
    const Image& image() const { return image_; }

  private:
    Image image_;
    gdi::DeviceContext dc_;
};

#endif

}  // namespace zephrane
