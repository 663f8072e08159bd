// The DC's pen is the DC pen, so that a pen colour is one call and needs no pen objects.
#include "platform/win32/DibCanvas.h"

#include <algorithm>
#include <system_error>

namespace zephrane {

namespace {

[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

DibCanvas::DibCanvas() : dc_(CreateCompatibleDC(nullptr)) {
    if (!dc_) ThrowLastError("CreateCompatibleDC");
    SelectObject(dc_, GetStockObject(DC_PEN));
}

// A bitmap must not be deleted while selected; once the DC is gone it is not.
DibCanvas::~DibCanvas() {
    DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
}

// GDI may batch its calls, so a line can still be pending when LineTo returns. Whatever touches
// bits_ directly calls this first, or the line could land later over newer pixels or be missing
// from a copy. The flag spares a run of SetPixel calls all flushes but the first.
void DibCanvas::FinishDrawing() const {
    if (!gdiMayBeDrawing_) return;
    GdiFlush();
    gdiMayBeDrawing_ = false;
}

void DibCanvas::SetPixel(int x, int y, ColourValue colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    FinishDrawing();
    // Rows lie end to end with no padding, as each pixel is 32 bits: on a canvas 100 wide, (3, 2)
    // is element 203.
    bits_[std::size_t(y) * width_ + x] = ToDib(colour);
}

void DibCanvas::LineTo(int x, int y) {
    ::LineTo(dc_, x, y);
    gdiMayBeDrawing_ = true;
}

void DibCanvas::Reset(int width, int height, ColourValue fill, const Image& picture) {
    FinishDrawing();
    if (!bitmap_ || width != width_ || height != height_) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows from the top, as an Image's
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Nothing has been replaced yet, so after a throw the canvas still has its former bitmap
        // and size.
        if (!bitmap) ThrowLastError("CreateDIBSection");
        // Selecting the new bitmap takes the old one out of the DC, which must happen before the
        // old one is deleted.
        SelectObject(dc_, bitmap);
        if (bitmap_) DeleteObject(bitmap_);
        bitmap_ = bitmap;
        bits_ = static_cast<std::uint32_t*>(bits);
        width_ = width;
        height_ = height;
    }
    std::fill_n(bits_, std::size_t(width_) * height_, ToDib(fill));
    // Only the overlap is copied, from the top left: an 80 by 60 picture on a 100 by 50 canvas
    // gives 80 by 50 pixels, and the right 20 columns keep the fill.
    const int w = std::min(width_, picture.width());
    const int h = std::min(height_, picture.height());
    for (int y = 0; y < h; ++y) {
        const ColourValue* source = picture.row(y);
        std::uint32_t* target = bits_ + std::size_t(y) * width_;
        for (int x = 0; x < w; ++x) target[x] = ToDib(source[x]);
    }
}

void DibCanvas::CopyTo(Image& target) const {
    FinishDrawing();
    target.reset(width_, height_, 0);
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* source = bits_ + std::size_t(y) * width_;
        ColourValue* row = target.row(y);
        for (int x = 0; x < width_; ++x) row[x] = FromDib(source[x]);
    }
}

}  // namespace zephrane
