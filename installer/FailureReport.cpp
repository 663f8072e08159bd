#include "installer/FailureReport.h"

#include "picture/PictureIo.h"
#include "picture/TextureExpander.h"
#include "picture/Utf8.h"

namespace zephrane {

namespace {

namespace fs = std::filesystem;
using Problem = PictureError::Problem;

constexpr char kRestore[] =
    "Restore the game's graphics, reinstalling the game if need be, and run the installer again.";
constexpr char kPutBeside[] =
    "Put the installer in the game's folder, beside its Graphics folder, and start it there.";
constexpr char kMendAndRunAgain[] =
    "The graphics could not be installed. Mend the cause below and run the installer again.";

// What a player does about rights: on Windows an administrator may write under Program Files, and
// a folder of the player's own needs no one's leave; a read-only file is a mark the player clears.
#if defined(_WIN32)
constexpr char kMayRead[] =
    "Run the installer as an administrator, or move the game to a folder you may write.";
constexpr const char* kMayWrite = kMayRead;
constexpr char kReadOnly[] =
    " is read-only. Clear its read-only attribute (in the file's Properties) and run the installer "
    "again.";
#else
constexpr char kMayRead[] = "Run the installer as a user who may read the game's folder.";
constexpr char kMayWrite[] = "Run the installer as a user who may write it.";
constexpr char kReadOnly[] =
    " is read-only to this user. Make it writable, or run the installer as a user who may write "
    "it.";
#endif

std::string Quoted(const fs::path& path) {
    return '"' + Utf8(path) + '"';
}

// The path below the program folder, as short as it can be told; anything else whole.
std::string Short(const fs::path& path, const fs::path& programFolder) {
    const fs::path relative = path.lexically_relative(programFolder);
    if (relative.empty() || *relative.begin() == "..") return Quoted(path);
    return Quoted(relative);
}

std::string Headline(const PictureError& failure, const fs::path& programFolder) {
    const std::string file = Short(failure.file(), programFolder);
    const fs::path folder = failure.file().parent_path();
    // Every file lies in Graphics or in a folder of it; the first that fails in Graphics itself
    // tells whether Graphics is there.
    const bool inGraphics = folder == programFolder / "Graphics";
    switch (failure.problem()) {
        case Problem::FolderMissing:
            if (inGraphics)
                return "No Graphics folder beside the installer in " + Quoted(programFolder) +
                       ". " + kPutBeside;
            return "The game's folder " + Short(folder, programFolder) + " is missing. " + kRestore;
        case Problem::FolderIsAFile:
            if (inGraphics)
                return "The Graphics beside the installer in " + Quoted(programFolder) +
                       " is a file, not a folder. " + kPutBeside;
            return "A file stands where the game's folder " + Short(folder, programFolder) +
                   " belongs. " + kRestore;
        case Problem::Missing:
            return "The game's picture " + file + " is missing. " + kRestore;
        case Problem::Damaged:
            return "The game's picture " + file + " is damaged. " + kRestore;
        case Problem::Unsupported:
            return "The game's picture " + file + " is not one the installer can read. " + kRestore;
        case Problem::NotAFile:
            return file +
                   " is not a file. Move it out of the way, restore the game's graphics if need "
                   "be, and run the installer again.";
        case Problem::NotReadable:
            return "The game's picture " + file + " may not be read by this user. " + kMayRead;
        case Problem::FolderNotWritable:
            return std::string("The game's folder may not be written by this user. ") + kMayWrite;
        case Problem::ReadOnly:
            return "The game's bitmap " + file + kReadOnly;
        case Problem::DiskFull:
            return "The disk that holds the game is full. Make room on it and run the installer "
                   "again.";
        case Problem::DiskReadOnly:
            return "The disk that holds the game may not be written. Move the game to a disk that "
                   "may be, and run the installer again.";
        case Problem::InUse:
            return "Another program is using " + file +
                   ". Close that program and run the installer again.";
        case Problem::Other:
            break;
    }
    return kMendAndRunAgain;
}

bool IsFolderProblem(const PictureError& failure) {
    return failure.problem() == Problem::FolderMissing ||
           failure.problem() == Problem::FolderIsAFile;
}

bool Same(const PictureError& a, const PictureError& b) {
    return a.action() == b.action() && a.file() == b.file() && a.cause() == b.cause();
}

FailureReport OnTexture(const TextureError& failure, const fs::path& programFolder) {
    const PictureError& jpeg = failure.jpegPass();
    const PictureError& bitmap = failure.bitmapPass();
    // With no JPEG the bitmap was the texture's one source: its failure is the one to mend.
    if (jpeg.problem() == Problem::Missing && bitmap.problem() != Problem::Missing)
        return {Headline(bitmap, programFolder), bitmap.what(), {}};

    FailureReport report{Headline(jpeg, programFolder), jpeg.what(), {}};
    // A missing folder holds no bitmap either: that goes without saying.
    if (IsFolderProblem(jpeg)) return report;
    // A bitmap that was never there is no second failure, only a fallback that did not exist.
    // One that the failed save took away was there: the save's own cause tells that.
    if (bitmap.problem() == Problem::Missing) {
        const std::string name = Utf8(bitmap.file().filename());
        const std::string clause = jpeg.action() == PictureError::Action::Load
                                       ? ", and there is no " + name + " beside it to fall back on"
                                       : ", and there was no earlier " + name + " to fall back on";
        if (!jpeg.earlierFileLost())
            report.body = DescribeFailure(jpeg.action(), jpeg.file(), jpeg.cause() + clause);
    } else if (!Same(jpeg, bitmap)) {
        report.detail = "Falling back to the bitmap failed too. " + std::string(bitmap.what());
    }
    return report;
}

}  // namespace

std::string BreakablePaths(std::string_view text) {
    constexpr std::string_view kZeroWidthSpace = "\u200B";
    std::string broken;
    broken.reserve(text.size() + text.size() / 4);
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        broken += c;
        if (quoted && (c == '/' || c == '\\')) broken += kZeroWidthSpace;
    }
    return broken;
}

std::string FailureReport::Text() const {
    std::string text = headline + '\n' + body;
    if (!detail.empty()) text += '\n' + detail;
    return text;
}

FailureReport ReportOn(const std::exception& failure, const fs::path& programFolder) {
    if (const auto* texture = dynamic_cast<const TextureError*>(&failure))
        return OnTexture(*texture, programFolder);
    if (const auto* picture = dynamic_cast<const PictureError*>(&failure))
        return {Headline(*picture, programFolder), picture->what(), {}};
    return {kMendAndRunAgain, failure.what(), {}};
}

}  // namespace zephrane
