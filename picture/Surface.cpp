#include "picture/Surface.h"

namespace zephrane {

Surface::Surface(PictureIo& io, SurfaceHost& host, const Placement& placement,
                 ColourValue background, ColourValue pen)
    : io_(io),
      host_(host),
      placement_(placement),
      background_(background),
      canvas_(placement.width, placement.height, background, pen) {}

void Surface::LoadPicture(const std::filesystem::path& file) {
    const Image loaded = io_.Load(file, canvas_.width(), canvas_.height());
    canvas_.Reset(canvas_.width(), canvas_.height(), background_, loaded);
    // Copied, not moved: picture_ keeps the storage that each Snapshot fills again.
    picture_ = loaded;
}

void Surface::MoveAndResize(const Placement& placement) {
    canvas_.Reset(placement.width, placement.height, background_, canvas_.image());
    placement_ = placement;
    host_.PlaceSurface(placement_);
}

}  // namespace zephrane
