// Decides each picture file in a folder as the installer's load does, one line each, by name:
// either the size and a checksum of what was loaded into the surface's 501 x 101, or the problem
// and the cause of the refusal. The two builds must print the same lines for the same files.
//   decide-pictures DIR
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "format/PictureFiles.h"

int main(int argc, char* argv[]) {
    using namespace zephrane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: decide-pictures DIR\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    FilePictureIo io;
    for (const std::filesystem::path& file : files) {
        std::string verdict;
        try {
            const Image image = io.Load(file, testing::kSurfaceWidth, testing::kSurfaceHeight);
            // FNV-1a over the colour values.
            std::uint64_t hash = 14695981039346656037u;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    for (int byte = 0; byte < 4; ++byte)
                        hash = (hash ^ ((image.pixel(x, y) >> (8 * byte)) & 0xFF)) * 1099511628211u;
            char line[80];
            std::snprintf(line, sizeof line, "loaded %d x %d, pixels %016" PRIx64, image.width(),
                          image.height(), hash);
            verdict = line;
        } catch (const PictureError& error) {
            // The problem and the cause only: the file's name differs between the two systems.
            const std::string message = error.what();
            verdict = "refused as problem " + std::to_string(int(error.problem())) + ": " +
                      message.substr(message.find("\": ") + 3);
        }
        std::printf("%s: %s\n", file.filename().string().c_str(), verdict.c_str());
    }
    return 0;
}
