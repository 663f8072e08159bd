// The canvas of the Windows window: a top-down 32-bit DIB section selected into a memory device
// context, so that gdi32's GetPixel, MoveToEx and LineTo work on the very pixels the window
// shows (PaintSurface copies them from dc()).
#pragma once

#include <windows.h>

#include <cstdint>

#include "picture/Canvas.h"

namespace zephrane {

class DibCanvas final : public Canvas {
  public:
    // Empty until the first Reset.
    DibCanvas();
    ~DibCanvas() override;
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }

    ColourValue GetPixel(int x, int y) const override { return ::GetPixel(dc_, x, y); }
    void SetPixel(int x, int y, ColourValue colour) override;
    void SetPen(ColourValue colour) override { SetDCPenColor(dc_, colour); }
    void MoveTo(int x, int y) override { MoveToEx(dc_, x, y, nullptr); }
    void LineTo(int x, int y) override;
    void Reset(int width, int height, ColourValue fill, const Image& picture) override;
    void CopyTo(Image& target) const override;

    HDC dc() const { return dc_; }

    // A DIB pixel holds blue in its low byte where a colour value holds red; the swap is its own
    // inverse.
    static constexpr std::uint32_t ToDib(ColourValue c) {
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    static constexpr ColourValue FromDib(std::uint32_t pixel) { return ToDib(pixel); }

  private:
    // Lets GDI finish the lines it may still be drawing on the pixels that we are about to touch.
    void FinishDrawing() const;

    int width_ = 0;
    int height_ = 0;
    std::uint32_t* bits_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    mutable bool gdiMayBeDrawing_ = false;
};

}  // namespace zephrane
