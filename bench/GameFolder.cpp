#include "bench/GameFolder.h"

#include <QFile>
#include <stdexcept>
#include <string>

namespace zephrane::bench {

namespace {

std::vector<std::filesystem::path> TextureNames() {
    std::vector<std::filesystem::path> names{std::filesystem::path("Graphics") / "X"};
    for (int i = 1; i <= 7; ++i) {
        names.push_back(std::filesystem::path("Graphics") / "Real" / std::to_string(i));
        names.push_back(std::filesystem::path("Graphics") / "Wierd" / std::to_string(i));
    }
    return names;
}

}  // namespace

TemporaryGameFolder::TemporaryGameFolder(const std::filesystem::path& sample) {
    if (!directory_.isValid())
        throw std::runtime_error("cannot make a temporary folder: " +
                                 directory_.errorString().toStdString());
    path_ = std::filesystem::path(QFile::encodeName(directory_.path()).toStdString());
    std::filesystem::create_directories(path_ / "Graphics" / "Real");
    std::filesystem::create_directories(path_ / "Graphics" / "Wierd");
    for (const auto& name : TextureNames()) {
        std::filesystem::path from = sample / name, to = path_ / name;
        from += ".jpg";
        to += ".jpg";
        std::filesystem::copy_file(from, to);
        bases_.push_back(path_ / name);
    }
}

}  // namespace zephrane::bench
