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

// `text` with each quoted part replaced by what `change` makes of it.
template <typename Change>
std::string ChangeQuoted(std::string_view text, Change change) {
    std::string changed;
    changed.reserve(text.size() + text.size() / 4);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('"', at);
        const std::size_t close = open == text.npos ? text.npos : text.find('"', open + 1);
        if (close == text.npos) {
            changed += text.substr(at);
            break;
        }
        changed += text.substr(at, open + 1 - at);
        changed += change(text.substr(open + 1, close - open - 1));
        changed += '"';
        at = close + 1;
    }
    return changed;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Characters of UTF-8 text: the bytes that begin one.
std::size_t Characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string ShortenedPath(std::string_view path, std::size_t longest) {
    constexpr std::string_view kEllipsis = "\u2026";
    if (Characters(path) <= longest) return std::string(path);
    // The first folder with its separator: "C:\", "/", "\\server\".
    std::size_t head = 0;
    while (head < path.size() && IsSeparator(path[head])) ++head;
    while (head < path.size() && !IsSeparator(path[head])) ++head;
    if (head == path.size()) return std::string(path);
    ++head;
    // The last names, from the end, while they fit beside the head and the ellipsis.
    std::size_t tail = path.size();
    for (std::size_t at = path.size(); at-- > head;) {
        if (!IsSeparator(path[at])) continue;
        const std::size_t kept = Characters(path.substr(0, head)) + 1 + Characters(path.substr(at));
        if (tail != path.size() && kept > longest) break;
        tail = at;
    }
    if (tail <= head) return std::string(path);
    return std::string(path.substr(0, head)) + std::string(kEllipsis) +
           std::string(path.substr(tail));
}

}  // namespace

std::string BreakablePaths(std::string_view text) {
    return ChangeQuoted(text, [](std::string_view quoted) {
        std::string broken;
        for (const char c : quoted) {
            broken += c;
            if (IsSeparator(c)) broken += "\u200B";  // a zero-width space
        }
        return broken;
    });
}

std::string ShortenedPaths(std::string_view text, std::size_t longest) {
    return ChangeQuoted(
        text, [longest](std::string_view quoted) { return ShortenedPath(quoted, longest); });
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
