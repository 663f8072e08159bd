// A game folder in a temporary directory for the benchmarks: the sample game's fifteen source
// textures in the game's folders, and nothing else. Removed with the object.
#pragma once

#include <QTemporaryDir>
#include <filesystem>

namespace zephrane::bench {

class TemporaryGameFolder {
  public:
    // Copies the fifteen JPEG textures of the game folder `sample`. Throws std::runtime_error.
    explicit TemporaryGameFolder(const std::filesystem::path& sample);

    const std::filesystem::path& path() const { return path_; }

  private:
    QTemporaryDir directory_;
    std::filesystem::path path_;
};

}  // namespace zephrane::bench
