/*
 * Returns an empty list, so it contributes no window canvases.
 */
#include "Canvases.h"

namespace zephrane::testing {

std::vector<CanvasKind> WindowCanvases() {
    return {};
}

}  // namespace zephrane::testing
