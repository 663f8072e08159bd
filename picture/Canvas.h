// What the surface draws on: the pixels that the window shows, with GDI's calls that read and
// draw them. Each platform's window gives the surface its own (SurfaceHost::MakeCanvas);
// ImageCanvas is the one that lives in memory.
#pragma once

#include "picture/Colour.h"
#include "picture/Image.h"

namespace zephrane {

// GDI's CLR_INVALID: what GetPixel answers for a pixel outside the canvas.
inline constexpr ColourValue kInvalidColour = 0xFFFFFFFF;

class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    // GDI's GetPixel: the pixel's colour value, or kInvalidColour outside.
    virtual ColourValue GetPixel(int x, int y) const = 0;
    // A pixel outside is left alone, as GDI leaves it.
    virtual void SetPixel(int x, int y, ColourValue colour) = 0;
    // The colour of the lines drawn from now on.
    virtual void SetPen(ColourValue colour) = 0;
    // GDI's MoveToEx: (x, y) becomes the current position.
    virtual void MoveTo(int x, int y) = 0;
    // GDI's LineTo: a one-pixel line in the pen colour from the current position up to but not
    // including (x, y), clipped to the canvas; (x, y) becomes the current position.
    virtual void LineTo(int x, int y) = 0;
    // The pixels become width x height of `fill` with the part of `picture` that falls inside at
    // the top-left corner. The pen and the current position stay.
    virtual void Reset(int width, int height, ColourValue fill, const Image& picture) = 0;
    // The pixels as they stand become `target`, in the storage it has where that is enough.
    virtual void CopyTo(Image& target) const = 0;
    // The pixels themselves, for a canvas that keeps them as one Image for its whole life and
    // whose GetPixel and SetPixel inside it are that Image's pixel and setPixel. Null for a
    // canvas whose pixels GDI reads.
    virtual Image* OwnPixels() { return nullptr; }
};

}  // namespace zephrane
