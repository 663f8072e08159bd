// A path as UTF-8 text, as every message and name of ours gives it, on both builds.
#pragma once

#include <filesystem>
#include <string>

namespace zephrane {

inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace zephrane
