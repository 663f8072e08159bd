// Paints the fifteen sample textures of a ready-to-try game folder: make-sample-textures DIR
// writes a .jpg for each texture of the game's files under DIR, in the game's folders.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "installer/GameFiles.h"

namespace {

constexpr int kSize = 100;
using Paint = std::function<QRgb(int x, int y)>;

int Clamp(double value) {
    return int(std::clamp(value, 0.0, 255.0));
}

// "X": a bright cross on dark stone.
QRgb Cross(int x, int y) {
    const bool onCross = std::abs(x - y) < 8 || std::abs(x + y - kSize + 1) < 8;
    const int grain = (x * 7 + y * 13) % 23;
    return onCross ? qRgb(240, 220 - grain, 60) : qRgb(50 + grain, 45 + grain, 60 + grain);
}

// Real textures: bricks, planks and tiles in earthy colours, one variant each.
Paint Real(int variant) {
    return [variant](int x, int y) {
        const int rowHeight = 10 + 2 * variant;
        const int row = y / rowHeight;
        const int brickX = (x + (row % 2) * 12 + variant * 5) % 25;
        const bool mortar = y % rowHeight == 0 || brickX == 0;
        const double shade = 0.8 + 0.2 * std::sin(x * 0.3 + y * 0.7 + variant);
        if (mortar) return qRgb(190, 185, 170);
        return qRgb(Clamp((120 + 15 * variant) * shade), Clamp((60 + 10 * variant) * shade),
                    Clamp((40 + 5 * variant) * shade));
    };
}

// Wierd textures: plasma swirls in unlikely colours.
Paint Wierd(int variant) {
    return [variant](int x, int y) {
        const double u = x / 16.0, v = y / 16.0;
        const double plasma = std::sin(u * variant) + std::sin(v + variant) +
                              std::sin((u + v) * 0.7) + std::sin(std::hypot(u - 3, v - 3));
        return qRgb(Clamp(128 + 60 * plasma), Clamp(128 + 60 * std::sin(plasma * 2 + variant)),
                    Clamp(128 - 60 * plasma));
    };
}

bool Write(const QString& file, const Paint& paint) {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) image.setPixel(x, y, paint(x, y));
    return image.save(file, "JPEG", 90);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-textures GAME-FOLDER\n");
        return 2;
    }
    using zephrane::GameFiles;
    const std::filesystem::path game = argv[1];
    const auto folders = GameFiles::Folders(game);
    bool ok = true;
    for (const auto& folder : folders) ok = ok && QDir().mkpath(QString::fromStdString(folder));
    // X in the Graphics folder itself; in the second folder Real textures, in the third Wierd
    // ones, the variant their number.
    for (auto base : GameFiles::TextureBases(game)) {
        const auto folder = base.parent_path();
        Paint paint = Cross;
        if (folder == folders.at(1)) paint = Real(std::stoi(base.stem().string()));
        if (folder == folders.at(2)) paint = Wierd(std::stoi(base.stem().string()));
        ok = ok && Write(QString::fromStdString(base.replace_extension(".jpg").string()), paint);
    }
    if (!ok) std::fprintf(stderr, "make-sample-textures: could not write the sample textures\n");
    return ok ? 0 : 1;
}
