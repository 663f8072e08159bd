// libFuzzer target over the picture load path: any bytes as a texture file, loaded into the
// surface's 501 x 101. Only a PictureError may come out; crashes, leaks and sanitizer reports
// are the findings.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format/PictureFiles.h"
#include "picture/PictureIo.h"

namespace {

// One file in memory for the whole run, rewritten for every input: the load path opens it by
// name like any texture.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("texture", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    const std::string& Write(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, data, size, 0) != ssize_t(size)) std::abort();
        return path_;
    }

  private:
    int fd_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    try {
        const zephrane::Image image =
            zephrane::FilePictureIo().Load(file.Write(data, size), 501, 101);
        if (image.width() > 501 || image.height() > 101) std::abort();
    } catch (const zephrane::PictureError&) {
    }
    return 0;
}
