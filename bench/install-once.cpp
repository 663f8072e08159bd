// install-once DIR: one install run on the game folder DIR with no window, through the real
// picture input and output; exits with the run's status (0 when every file was written). For
// timing the whole process from outside.
#include <cstdio>
#include <filesystem>

#include "bench/HeadlessWindow.h"
#include "format/PictureFiles.h"
#include "installer/MForm.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: install-once GAME-FOLDER\n");
        return 2;
    }
    zephrane::FilePictureIo pictures;
    zephrane::bench::HeadlessWindow window{std::filesystem::path(argv[1])};
    zephrane::MForm form(window, pictures);
    return zephrane::bench::RunInstall(window);
}
