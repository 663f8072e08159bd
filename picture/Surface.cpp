#include "picture/Surface.h"

namespace zephrane {

Surface::Surface(PictureIo& io, SurfaceHost& host, const Placement& placement,
                 ColourValue background, ColourValue pen)
    : io_(io),
      host_(host),
      placement_(placement),
      background_(background),
      image_(placement.width, placement.height, background),
      dc_{&image_, pen, {0, 0}} {}

void Surface::LoadPicture(const std::filesystem::path& file) {
    picture_ = io_.Load(file, image_.width(), image_.height());
    image_ = Image(image_.width(), image_.height(), background_);
    image_.drawAtOrigin(picture_);
}

void Surface::MoveAndResize(const Placement& placement) {
    Image resized(placement.width, placement.height, background_);
    resized.drawAtOrigin(image_);
    image_ = std::move(resized);
    placement_ = placement;
    host_.PlaceSurface(placement_);
}

}  // namespace zephrane
