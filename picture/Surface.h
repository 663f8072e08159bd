// The drawing surface: the window's picture box used as a canvas. It keeps a persistent image
// the size of the box, which the window shows; pictures are loaded into it, pixels read and
// written one at a time, rows drawn with a pen, and its snapshot saved as a bitmap.
#pragma once

#include <filesystem>
#include <memory>

#include "picture/Canvas.h"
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
    // The canvas the window shows, empty: the surface sizes and fills it. Unless the window
    // says otherwise, an ImageCanvas.
    virtual std::unique_ptr<Canvas> MakeCanvas();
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

    // The image becomes the background colour with the picture at its top-left corner, and the
    // picture becomes the one to save.
    void LoadPicture(const std::filesystem::path& file);
    // kInvalidColour outside the image.
    ColourValue ReadPixel(int x, int y) const { return canvas_->GetPixel(x, y); }
    // A pixel outside the image is left alone.
    void SetPixel(int x, int y, ColourValue colour) { CanvasToChange().SetPixel(x, y, colour); }
    // The image's own pixels, when the canvas keeps them as an Image (Canvas::OwnPixels) and
    // they reach width x height from the corner; else null. Reading and setting a pixel of that
    // block there is Read pixel and Set pixel without a call each, until the next resize.
    Image* OwnPixelsReaching(int width, int height) {
        if (!pixels_ || width > pixels_->width() || height > pixels_->height()) return nullptr;
        CanvasToChange();
        return pixels_;
    }
    void SetPenColour(ColourValue colour) { canvas_->SetPen(colour); }
    void MoveTo(int x, int y) { canvas_->MoveTo(x, y); }
    // Up to but not including (x, y).
    void LineTo(int x, int y) { CanvasToChange().LineTo(x, y); }
    // The image takes the new size, keeping what of it fits, and the window moves the box.
    void MoveAndResize(const Placement& placement);
    // The image as it stands becomes the picture to save.
    void Snapshot() { snapshotIsTheImage_ = true; }
    void SavePicture(const std::filesystem::path& file);
    void PumpEvents() { host_.PumpEvents(); }

    // A copy of the current image.
    Image image() const {
        Image copy;
        canvas_->CopyTo(copy);
        return copy;
    }
    const Placement& placement() const { return placement_; }

  private:
    // The canvas, for a change: a snapshot that still stands for the image is copied out first.
    Canvas& CanvasToChange();

    PictureIo& io_;
    SurfaceHost& host_;
    Placement placement_;
    ColourValue background_;
    std::unique_ptr<Canvas> canvas_;
    Image* pixels_;  // Canvas::OwnPixels

    // The picture to save. A snapshot is copied out only when the image is about to change, so
    // that a save straight after its snapshot, as the generators make, writes the image itself:
    // a copy of each strip and its memory spared, about 3% of the run's CPU time.
    Image picture_;
    bool snapshotIsTheImage_ = false;
};

}  // namespace zephrane
