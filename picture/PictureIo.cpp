#include "picture/PictureIo.h"

namespace zephrane {

namespace {
std::string Describe(PictureError::Action action, const std::filesystem::path& file,
                     const std::string& cause) {
    const char* verb = action == PictureError::Action::Load ? "load" : "save";
    const std::u8string name = file.u8string();
    return "Could not " + std::string(verb) + " \"" + std::string(name.begin(), name.end()) +
           "\": " + cause + ".";
}
}  // namespace

PictureError::PictureError(Action action, const std::filesystem::path& file,
                           const std::string& cause)
    : std::runtime_error(Describe(action, file, cause)) {}

}  // namespace zephrane
