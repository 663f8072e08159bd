// Picture input and output on Linux: our hardened decoders for loading, Qt's bitmap writer and an
// atomic replacement of the file for saving.
#pragma once

#include <QImage>

#include "picture/PictureIo.h"

namespace zephrane {

// The image as a Qt image of 8-bit RGB, for drawing and writing.
QImage ToQImage(const Image& image);

class QtPictureIo : public PictureIo {
  public:
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override;
    void Save(const std::filesystem::path& file, const Image& image) override;
};

}  // namespace zephrane
