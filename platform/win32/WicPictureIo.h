// Picture input and output through the Windows Imaging Component.
#pragma once

// clang-format off
#include <windows.h>  // before the platform headers that build on it
// clang-format on
#include <wincodec.h>
#include <wrl/client.h>

#include "picture/PictureIo.h"

namespace zephrane {

class WicPictureIo : public PictureIo {
  public:
    // COM must be initialised on the calling thread.
    WicPictureIo();

    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override;
    void Save(const std::filesystem::path& file, const Image& image) override;

  private:
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory_;
};

}  // namespace zephrane
