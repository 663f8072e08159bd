// The canvases this build's surfaces draw on, for the surface's and the generators' tests to hold
// on each: the one in memory on both builds, and on Windows the window's DIB section.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "picture/Canvas.h"
#include "picture/ImageCanvas.h"

namespace zephrane::testing {

struct CanvasKind {
    std::string name;  // a test name's last part
    std::unique_ptr<Canvas> (*make)();
};

inline std::ostream& operator<<(std::ostream& out, const CanvasKind& kind) {
    return out << kind.name;
}

// The canvases of this build's window beside the ImageCanvas: none on Linux, whose window
// draws on the ImageCanvas (tests/QtCanvases.cpp); the DIB section on Windows
// (tests/windows/Canvases.cpp).
std::vector<CanvasKind> WindowCanvases();

inline std::vector<CanvasKind> CanvasesOfThisBuild() {
    std::vector<CanvasKind> kinds{
        {"Image", []() -> std::unique_ptr<Canvas> { return std::make_unique<ImageCanvas>(); }}};
    for (CanvasKind& kind : WindowCanvases()) kinds.push_back(std::move(kind));
    return kinds;
}

// A fake window whose surface draws on a canvas of the given kind.
class CanvasWindow : public FakeWindow {
  public:
    explicit CanvasWindow(const CanvasKind& kind) : kind_(kind) {}
    std::unique_ptr<Canvas> MakeCanvas() override { return kind_.make(); }

  private:
    CanvasKind kind_;
};

// Names each parameterised test after its canvas.
inline std::string CanvasName(const ::testing::TestParamInfo<CanvasKind>& info) {
    return info.param.name;
}

}  // namespace zephrane::testing
