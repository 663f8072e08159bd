// The background picture: 320 x 240, row y entirely Rgb(255 - y, 0, y), red at the top fading
// to blue at the bottom.
#pragma once

#include <filesystem>

#include "picture/Surface.h"

namespace zephrane {

inline constexpr Placement kBackgroundPlacement{0, 0, 320, 240};

// Moves the surface to the window's corner at 320 x 240, draws the gradient and saves it.
void CreateBackground(Surface& surface, const std::filesystem::path& file);

}  // namespace zephrane
