// Replacing a file whole or not at all, so that a kill or a full disk never leaves it torn.
#pragma once

#include <filesystem>
#include <span>

namespace zephrane {

// The marker in the names of our temporary files: ".X.bmp.zephrane-1a2b3c4d.tmp" beside X.bmp.
inline constexpr char kTemporaryMarker[] = ".zephrane-";

// Writes `bytes` to a temporary file of our own beside `file`, flushes it to the disk and renames
// it over `file`; a symbolic link there is replaced, never written through. Temporaries that an
// earlier, killed run left for the same file are removed first. Throws PictureError (Save).
void ReplaceFile(const std::filesystem::path& file, std::span<const char> bytes);

}  // namespace zephrane
