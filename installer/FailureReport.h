// What the player is told when an install run fails: first what went wrong in the player's terms
// and the step to take, then the file and the cause, then, where it adds something, how falling
// back to the bitmap went.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace zephrane {

struct FailureReport {
    std::string headline;  // the cause as the player meets it, and what to do
    std::string body;      // the file and the cause: Could not save "...": ...
    std::string detail;    // the fallback's own failure; empty where it adds nothing

    // One line each, the empty detail left out: what standard error gets.
    std::string Text() const;
};

// The report on a failure that ended an install run of the installer in `programFolder`.
FailureReport ReportOn(const std::exception& failure, const std::filesystem::path& programFolder);

// `text` with a zero-width space after each separator inside its quoted paths, for the eye only:
// a box that wraps its lines may then break a long path between two of its folders, where it
// would otherwise break a name or cut the path off at its edge. Standard error gets the text as
// it is.
std::string BreakablePaths(std::string_view text);

// `text` with each quoted path longer than `longest` characters shortened in the middle, for a
// box too small for it: its first folder (the drive) and as many of its last names as fit are
// kept on either side of a "…", the last name always. Standard error gets the text as it is.
std::string ShortenedPaths(std::string_view text, std::size_t longest);

}  // namespace zephrane
