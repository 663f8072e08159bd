/*
 * Builds a throwaway game folder to run on: the folders come first, because copy_file does not
 * create missing parents, then the source JPEGs.
 */
#include "bench/GameFolder.h"

#include <QFile>
#include <stdexcept>

#include "installer/GameFiles.h"

namespace zephrane::bench {

TemporaryGameFolder::TemporaryGameFolder(const std::filesystem::path& sample) {
    if (!directory_.isValid())
        throw std::runtime_error("cannot make a temporary folder: " +
                                 directory_.errorString().toStdString());
    path_ = std::filesystem::path(QFile::encodeName(directory_.path()).toStdString());
    for (const auto& folder : GameFiles::Folders(path_))
        std::filesystem::create_directories(folder);
    // The bases carry no extension; += appends .jpg to each path in place.
    for (const auto& name : GameFiles::TextureBases()) {
        std::filesystem::path from = sample / name, to = path_ / name;
        std::filesystem::copy_file(from += ".jpg", to += ".jpg");
    }
}

}  // namespace zephrane::bench
