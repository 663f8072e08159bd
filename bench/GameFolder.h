// A game folder in a temporary directory for the benchmarks: the sample game's fifteen source
// textures under Graphics/, Real/ and Wierd/, and nothing else. Removed with the object.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <vector>

namespace zephrane::bench {

class TemporaryGameFolder {
  public:
    // Copies the fifteen JPEG textures of the game folder `sample`. Throws std::runtime_error.
    explicit TemporaryGameFolder(const std::filesystem::path& sample);

    const std::filesystem::path& path() const { return path_; }
    // The fifteen texture base paths, in the install run's order.
    const std::vector<std::filesystem::path>& textureBases() const { return bases_; }
    std::filesystem::path background() const { return path_ / "Graphics" / "Background.bmp"; }

  private:
    QTemporaryDir directory_;
    std::filesystem::path path_;
    std::vector<std::filesystem::path> bases_;
};

}  // namespace zephrane::bench
