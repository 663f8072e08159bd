/*
 * Loads, draws and resizes on the canvas, and saves picture_ or, while the snapshot flag is set,
 * the canvas's own pixels. Drawing goes through CanvasToChange, which settles that flag first.
 */
#include "picture/Surface.h"

#include <utility>

#include "picture/ImageCanvas.h"

namespace zephrane {

std::unique_ptr<Canvas> SurfaceHost::MakeCanvas() {
    return std::make_unique<ImageCanvas>();
}

Surface::Surface(PictureIo& io, SurfaceHost& host, const Placement& placement,
                 ColourValue background, ColourValue pen)
    : io_(io),
      host_(host),
      placement_(placement),
      background_(background),
      canvas_(host.MakeCanvas()),
      pixels_(canvas_->OwnPixels()) {
    canvas_->Reset(placement.width, placement.height, background, Image());
    canvas_->SetPen(pen);
}

void Surface::LoadPicture(const std::filesystem::path& file) {
    // Loading comes before any change, so a throw leaves the canvas, picture_ and the flag as they
    // were.
    Image loaded = io_.Load(file, canvas_->width(), canvas_->height());
    canvas_->Reset(canvas_->width(), canvas_->height(), background_, loaded);
    picture_ = std::move(loaded);
    snapshotIsTheImage_ = false;
}

void Surface::SavePicture(const std::filesystem::path& file) {
    if (!snapshotIsTheImage_)
        io_.Save(file, picture_);
    else if (pixels_)
        io_.Save(file, *pixels_);
    else
        io_.Save(file, image());
}

Canvas& Surface::CanvasToChange() {
    if (snapshotIsTheImage_) {
        canvas_->CopyTo(picture_);
        snapshotIsTheImage_ = false;
    }
    return *canvas_;
}

void Surface::MoveAndResize(const Placement& placement) {
    // With no snapshot pending, picture_ is still the one to save and must not be swapped away.
    if (snapshotIsTheImage_ && pixels_) {
        // The snapshot takes the old pixels themselves, and the resized image is drawn from it.
        std::swap(picture_, *pixels_);
        snapshotIsTheImage_ = false;
        canvas_->Reset(placement.width, placement.height, background_, picture_);
    } else {
        // image() hands Reset a separate copy, because Reset overwrites the very pixels it would
        // otherwise be drawing from.
        CanvasToChange().Reset(placement.width, placement.height, background_, image());
    }
    placement_ = placement;
    host_.PlaceSurface(placement_);
}

}  // namespace zephrane
