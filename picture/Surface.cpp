#include "picture/Surface.h"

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
    Image loaded = io_.Load(file, canvas_->width(), canvas_->height());
    canvas_->Reset(canvas_->width(), canvas_->height(), background_, loaded);
    // Copied into the storage of the snapshots before, which the next snapshot uses again.
    picture_ = loaded;
}

void Surface::MoveAndResize(const Placement& placement) {
    canvas_->Reset(placement.width, placement.height, background_, image());
    placement_ = placement;
    host_.PlaceSurface(placement_);
}

}  // namespace zephrane
