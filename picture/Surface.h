// The drawing surface: the window's picture box used as a canvas. It keeps a persistent image
// the size of the box, which the window shows; pictures are loaded into it, pixels read and
// written one at a time, rows drawn with a pen, and its snapshot saved as a bitmap.
#pragma once

#include <filesystem>

#include "picture/Canvas.h"
#include "picture/Gdi.h"
#include "picture/Image.h"
#include "picture/PictureIo.h"

namespace zephrane {

struct Placement {
    int left;
    int top;
    int width;
    int height;
};

// What the surface needs of the window it lives on.
class SurfaceHost {
  public:
    virtual ~SurfaceHost() = default;
    // Handles all pending window events, repainting the surface from its image.
    virtual void PumpEvents() = 0;
    // Moves the surface's on-screen box; the image has already taken the new size.
    virtual void PlaceSurface(const Placement& placement) = 0;
};

class Surface {
  public:
    Surface(PictureIo& io, SurfaceHost& host, const Placement& placement, ColourValue background,
            ColourValue pen);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // The image becomes the background colour with the picture at its top-left corner.
    void LoadPicture(const std::filesystem::path& file);

    ColourValue ReadPixel(int x, int y) const { return canvas_.GetPixel(x, y); }
    void SetPixel(int x, int y, ColourValue colour) {
        KeepPicture();
        canvas_.SetPixelIfInside(x, y, colour);
    }
    // For a block of pixels whose bounds are checked once rather than at each pixel: whether the
    // image holds width x height pixels from its corner, and if so Read pixel and Set pixel for
    // any of them, as above, at the cost of a load and a store. Drawing with the pen or a
    // snapshot between the check and the pixels' use asks for the check again.
    bool HoldsPixels(int width, int height) {
        KeepPicture();
        return canvas_.OpenPixels(width, height);
    }
    ColourValue ReadPixelInside(int x, int y) const { return canvas_.PixelInside(x, y); }
    void SetPixelInside(int x, int y, ColourValue colour) { canvas_.SetPixel(x, y, colour); }
    void SetPenColour(ColourValue colour) { canvas_.SetPen(colour); }
    void MoveTo(int x, int y) { gdi::MoveToEx(canvas_.dc(), x, y, nullptr); }
    void LineTo(int x, int y) {
        KeepPicture();
        gdi::LineTo(canvas_.dc(), x, y);
    }
    void MoveAndResize(const Placement& placement);
    // The image becomes the picture. It is copied only when the image is about to change: a save
    // straight after its snapshot, which is every save the generators make, encodes the image as
    // it stands.
    void Snapshot() { pictureIsImage_ = true; }
    void SavePicture(const std::filesystem::path& file) {
        if (pictureIsImage_)
            io_.Save(file, canvas_.image());
        else
            io_.Save(file, picture_);
    }
    void PumpEvents() { host_.PumpEvents(); }

    // The current image: the canvas's own on Linux, a copy out of the DIB section on Windows.
    decltype(auto) image() const { return canvas_.image(); }
    const Canvas& canvas() const { return canvas_; }
    const Placement& placement() const { return placement_; }

  private:
    // Takes the copy that a snapshot put off, before the image changes.
    void KeepPicture() {
        if (!pictureIsImage_) return;
        picture_ = canvas_.image();
        pictureIsImage_ = false;
    }

    PictureIo& io_;
    SurfaceHost& host_;
    Placement placement_;
    ColourValue background_;
    Canvas canvas_;
    Image picture_;
    // Whether the picture is the image as it stands, not yet copied into picture_.
    bool pictureIsImage_ = false;
};

}  // namespace zephrane
