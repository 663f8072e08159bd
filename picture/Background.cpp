/*
 * Paints the gradient row by row, then snapshots and saves it.
 */
#include "picture/Background.h"

#include <cstdint>

namespace zephrane {

void CreateBackground(Surface& surface, const std::filesystem::path& file) {
    surface.MoveAndResize(kBackgroundPlacement);
    for (std::uint8_t y = 0; y < kBackgroundPlacement.height; ++y) {
        surface.SetPenColour(Rgb(255 - y, 0, y));
        surface.MoveTo(0, y);
        // The end point is excluded, so x = 320 fills columns 0 to 319.
        surface.LineTo(kBackgroundPlacement.width, y);
    }
    surface.Snapshot();
    surface.SavePicture(file);
}

}  // namespace zephrane
