// Why the decoders refuse a picture, and the one place that decides which problem the player
// meets for each cause: whatever the picture's format, the same cause gets the same step.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "picture/PictureIo.h"

namespace zephrane::detail {

enum class Refusal {
    ReadFailed,   // the system could not read the file's bytes
    NoPicture,    // empty, or neither a JPEG nor a bitmap
    Damaged,      // damaged where it counts, by the rule of PictureFormat.h
    UnknownKind,  // a variant of its format that the installer does not read
    TooLarge,     // larger than the installer reads, or than its memory budget decodes
    TooMuchWork,  // more scans than the installer takes the time to decode
};

constexpr PictureError::Problem ProblemOf(Refusal refusal) {
    using Problem = PictureError::Problem;
    switch (refusal) {
        case Refusal::ReadFailed:
            return Problem::Other;
        case Refusal::NoPicture:
        case Refusal::Damaged:
            return Problem::Damaged;
        // Budgets of memory or of work are refusals for size, as a declared size is.
        case Refusal::UnknownKind:
        case Refusal::TooLarge:
        case Refusal::TooMuchWork:
            return Problem::Unsupported;
    }
    return Problem::Other;
}

// The load failure of `file`, told in `cause`.
inline PictureError Refused(Refusal refusal, const std::filesystem::path& file, std::string cause) {
    return PictureError(PictureError::Action::Load, file, std::move(cause), ProblemOf(refusal));
}

}  // namespace zephrane::detail
