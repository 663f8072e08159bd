// Picture input and output on Linux: our hardened decoders for loading, Qt's bitmap writer and an
// atomic replacement of the file for saving.
#pragma once

#include <QImage>

#include "picture/PictureIo.h"

namespace zephrane {

// The image as an opaque Qt image in the layout Qt draws and writes bitmaps from.
QImage ToQImage(const Image& image);

class QtPictureIo : public PictureIo {
  public:
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override;
    void Save(const std::filesystem::path& file, const Image& image) override;
};

}  // namespace zephrane
