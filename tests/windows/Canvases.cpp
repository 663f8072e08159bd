/*
 * Offers DibCanvas under a name, through a factory.
 */
#include "Canvases.h"

#include "platform/win32/DibCanvas.h"

namespace zephrane::testing {

// Each factory call makes a new canvas its caller owns.
std::vector<CanvasKind> WindowCanvases() {
    return {
        {"DibSection", []() -> std::unique_ptr<Canvas> { return std::make_unique<DibCanvas>(); }}};
}

}  // namespace zephrane::testing
