#include "picture/Surface.h"

#include <utility>

namespace zephrane {

Surface::Surface(PictureIo& io, SurfaceHost& host, const Placement& placement,
                 ColourValue background, ColourValue pen)
    : io_(io),
      host_(host),
      placement_(placement),
      background_(background),
      canvas_(placement.width, placement.height, background, pen) {}

void Surface::LoadPicture(const std::filesystem::path& file) {
    Image loaded = io_.Load(file, canvas_.width(), canvas_.height());
    canvas_.Reset(canvas_.width(), canvas_.height(), background_, loaded);
    picture_ = std::move(loaded);
    pictureIsImage_ = false;
}

void Surface::MoveAndResize(const Placement& placement) {
    Image before = canvas_.Resize(placement.width, placement.height, background_);
    // A snapshot's picture is the image as it was.
    if (pictureIsImage_) {
        picture_ = std::move(before);
        pictureIsImage_ = false;
    }
    placement_ = placement;
    host_.PlaceSurface(placement_);
}

}  // namespace zephrane
