// Draws the application icon: make-icon DIR SIZE... writes DIR/zephrane-graphics.ico with every
// size and DIR/zephrane-graphics-icon.cpp, the same pixels as C++ for Qt's window icon.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "IconFiles.h"
#include "IconPainter.h"

namespace {

// Replaces the file whole with the contents of a vector or a string. Binary mode keeps the bytes
// from newline translation.
template <typename Bytes>
void Write(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the check after it also catches a write that
    // fails this late, as on a full disk.
    out.close();
    if (!out) throw std::runtime_error("could not write " + file.string());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-icon DIR SIZE...\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        std::vector<zephrane::icon::IconImage> icons;
        // All sizes are painted before either file is opened: an argument that is no number, or a
        // size outside 16 to 256, throws here and leaves earlier output as it was.
        for (int i = 2; i < argc; ++i)
            icons.push_back(zephrane::icon::PaintIcon(std::stoi(argv[i])));
        Write(folder / "zephrane-graphics.ico", zephrane::icon::EncodeIco(icons));
        Write(folder / "zephrane-graphics-icon.cpp", zephrane::icon::PixelSource(icons));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make-icon: %s\n", failure.what());
        return 1;
    }
}
