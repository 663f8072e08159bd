/*
 * Builds the game's paths by joining names only, without looking at the disk. Folders and
 * GraphicsIn supply the stems, TextureBases hangs the extensionless names on them, and Bitmaps
 * turns those into file names and adds the background.
 */
#include "installer/GameFiles.h"

#include <string>

namespace zephrane {

namespace {

std::filesystem::path GraphicsIn(const std::filesystem::path& game) {
    return game / "Graphics";
}

}  // namespace

std::vector<std::filesystem::path> GameFiles::Folders(const std::filesystem::path& game) {
    const std::filesystem::path graphics = GraphicsIn(game);
    // TextureBases picks these by index, so their order must hold.
    return {graphics, graphics / "Real", graphics / "Wierd"};
}

std::vector<std::filesystem::path> GameFiles::TextureBases(const std::filesystem::path& game) {
    const std::vector<std::filesystem::path> folders = Folders(game);
    std::vector<std::filesystem::path> bases{folders[0] / "X"};
    for (int i = 1; i <= 7; ++i) {
        bases.push_back(folders[1] / std::to_string(i));
        bases.push_back(folders[2] / std::to_string(i));
    }
    return bases;
}

std::filesystem::path GameFiles::Background(const std::filesystem::path& game) {
    return GraphicsIn(game) / "Background.bmp";
}

std::vector<std::filesystem::path> GameFiles::Bitmaps(const std::filesystem::path& game) {
    std::vector<std::filesystem::path> bitmaps = TextureBases(game);
    // += appends to the last name, X to X.bmp, where / would start a new one below it.
    for (auto& base : bitmaps) base += ".bmp";
    bitmaps.push_back(Background(game));
    return bitmaps;
}

}  // namespace zephrane
