/*
 * Builds the error for a failed load or save, wording its message from the action, file and cause.
 */
#include "picture/PictureIo.h"

#include <utility>

#include "picture/Utf8.h"

namespace zephrane {

std::string DescribeFailure(PictureError::Action action, const std::filesystem::path& file,
                            const std::string& cause) {
    const char* verb = action == PictureError::Action::Load ? "load" : "save";
    return "Could not " + std::string(verb) + " \"" + Utf8(file) + "\": " + cause + ".";
}

// The base class is initialised first, so the message is composed before file and cause are moved
// into the members.
PictureError::PictureError(Action action, std::filesystem::path file, std::string cause,
                           Problem problem, bool earlierFileLost)
    : std::runtime_error(DescribeFailure(action, file, cause)),
      action_(action),
      file_(std::move(file)),
      cause_(std::move(cause)),
      problem_(problem),
      earlierFileLost_(earlierFileLost) {}

}  // namespace zephrane
