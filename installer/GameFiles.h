// The game's files, the one list of them: the fifteen texture bases in the order the install run
// expands them, then the background picture, and the three folders they lie in. The game brings
// the folders; the installer never creates one.
#pragma once

#include <filesystem>
#include <vector>

namespace zephrane {

struct GameFiles {
    // Each under `game`, the program folder; relative to it when `game` is empty.

    // Graphics, then its Real and Wierd folders.
    static std::vector<std::filesystem::path> Folders(const std::filesystem::path& game = {});
    // Graphics/X, then Real/i and Wierd/i for i = 1 to 7 in turn; ".jpg" or ".bmp" is appended.
    static std::vector<std::filesystem::path> TextureBases(const std::filesystem::path& game = {});
    static std::filesystem::path Background(const std::filesystem::path& game = {});
    // The sixteen bitmaps a run writes, in the order it writes them: each base with ".bmp", then
    // the background.
    static std::vector<std::filesystem::path> Bitmaps(const std::filesystem::path& game = {});
};

}  // namespace zephrane
