// The report on a failed run: the headline says what to do, the body names the file and the
// cause, and the fallback's story is told only where it adds something.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "installer/FailureReport.h"
#include "picture/PictureIo.h"
#include "picture/TextureExpander.h"

namespace zephrane::testing {
namespace {

namespace fs = std::filesystem;
using Action = PictureError::Action;
using Problem = PictureError::Problem;

// The program folder, relative so that every separator below is the platform's one.
const fs::path kProgramFolder = "game";

// A path of ours written with '/', in the platform's separators.
std::string Native(std::string text) {
    // The separator is a wchar_t on Windows, so the cast narrows it to fit the string; on Linux
    // this swaps '/' for itself. Each '/' is replaced, so a text passed here may hold none that is
    // not a separator.
    std::replace(text.begin(), text.end(), '/', char(fs::path::preferred_separator));
    return text;
}

// Builds a failure as the installer would meet it, with the file inside the program folder. Only
// the case of a lost earlier bitmap passes the last argument, and it calls this directly because
// Load and Save leave it false.
PictureError Error(Action action, const char* file, const char* cause, Problem problem,
                   bool earlierFileLost = false) {
    // operator/ joins with the platform's separator but leaves those inside the file alone.
    // Without make_preferred a Windows path would read game\Graphics/X.jpg and match no expected
    // text.
    return PictureError(action, kProgramFolder / fs::path(file).make_preferred(), cause, problem,
                        earlierFileLost);
}
PictureError Load(const char* file, const char* cause, Problem problem) {
    return Error(Action::Load, file, cause, problem);
}
PictureError Save(const char* file, const char* cause, Problem problem) {
    return Error(Action::Save, file, cause, problem);
}

// Starts with a space because it is appended to a finished sentence. It is a char array, which
// cannot be added to a literal, so the cases wrap their first part in std::string.
constexpr char kRestore[] =
    " Restore the game's graphics, reinstalling the game if need be, and run the installer again.";
#if defined(_WIN32)
constexpr char kMayWrite[] =
    " Run the installer as an administrator, or move the game to a folder you may write.";
#else
constexpr char kMayWrite[] = " Run the installer as a user who may write it.";
#endif

// One row of the table: the name only labels a failed check, and the expected report lists
// headline, body and detail in that order. An empty detail means that nothing more is told of the
// fallback.
struct ReportCase {
    const char* name;
    // The order of the two errors matters: first what went wrong with the picture itself, then
    // what went wrong with the bitmap used in its place. Swapping them changes which file the
    // headline names.
    TextureError failure;
    FailureReport expected;  // in '/' separators
};

// Each row pairs a failure with the fallback's failure. A fallback that was simply not there
// becomes a clause of the body, and one that failed for the same cause is not told again. When the
// JPEG is missing but the bitmap failed in another way, the bitmap's failure takes over the
// headline and the body. Otherwise the second failure goes into the detail.
TEST(FailureReport, LeadsWithTheStepAndTellsTheFallbackOnlyWhereItAddsSomething) {
    // Some rows differ in one point only. FolderMissing gives two headlines: for Graphics/X.jpg
    // the installer stands in the wrong place, for Graphics/Real/1.jpg a folder of the game is
    // gone. The two InUse errors are told separately because their causes are worded differently,
    // while the two DiskFull errors match word for word and are told once. The row with the lost
    // bitmap sets earlierFileLost; without it the report would claim, as in the row before, that
    // there was no earlier X.bmp.
    const ReportCase cases[] = {
        {"neither file there",
         {Load("Graphics/X.jpg", "it does not exist", Problem::Missing),
          Load("Graphics/X.bmp", "it does not exist", Problem::Missing)},
         {std::string("The game's picture \"Graphics/X.jpg\" is missing.") + kRestore,
          "Could not load \"game/Graphics/X.jpg\": it does not exist, and there is no X.bmp "
          "beside it to fall back on.",
          ""}},
        {"no Graphics folder",
         {Load("Graphics/X.jpg", "a folder on its path does not exist", Problem::FolderMissing),
          Load("Graphics/X.bmp", "a folder on its path does not exist", Problem::FolderMissing)},
         {"No Graphics folder beside the installer in \"game\". Put the installer in the game's "
          "folder, beside its Graphics folder, and start it there.",
          "Could not load \"game/Graphics/X.jpg\": a folder on its path does not exist.", ""}},
        {"Graphics is a file",
         {Load("Graphics/X.jpg", "a folder on its path is a file", Problem::FolderIsAFile),
          Load("Graphics/X.bmp", "a folder on its path is a file", Problem::FolderIsAFile)},
         {"The Graphics beside the installer in \"game\" is a file, not a folder. Put the "
          "installer in the game's folder, beside its Graphics folder, and start it there.",
          "Could not load \"game/Graphics/X.jpg\": a folder on its path is a file.", ""}},
        {"no Real folder",
         {Load("Graphics/Real/1.jpg", "a folder on its path does not exist",
               Problem::FolderMissing),
          Load("Graphics/Real/1.bmp", "a folder on its path does not exist",
               Problem::FolderMissing)},
         {std::string("The game's folder \"Graphics/Real\" is missing.") + kRestore,
          "Could not load \"game/Graphics/Real/1.jpg\": a folder on its path does not exist.", ""}},
        {"folder not writable, no earlier bitmap",
         {Save("Graphics/X.bmp", "the folder cannot be written by this user",
               Problem::FolderNotWritable),
          Load("Graphics/X.bmp", "it does not exist", Problem::Missing)},
         {std::string("The game's folder may not be written by this user.") + kMayWrite,
          "Could not save \"game/Graphics/X.bmp\": the folder cannot be written by this user, "
          "and there was no earlier X.bmp to fall back on.",
          ""}},
        // A save that failed and took the earlier bitmap away tells so itself: there was one.
        {"the failed save took the earlier bitmap",
         {Error(Action::Save, "Graphics/X.bmp",
                "it cannot be replaced (Device or resource busy), and the earlier X.bmp is gone",
                Problem::InUse, true),
          Load("Graphics/X.bmp", "it does not exist", Problem::Missing)},
         {"Another program is using \"Graphics/X.bmp\". Close that program and run the "
          "installer again.",
          "Could not save \"game/Graphics/X.bmp\": it cannot be replaced (Device or resource "
          "busy), and the earlier X.bmp is gone.",
          ""}},
        {"both damaged",
         {Load("Graphics/Wierd/5.jpg", "its JPEG data is damaged (x)", Problem::Damaged),
          Load("Graphics/Wierd/5.bmp", "its bitmap data is damaged (y)", Problem::Damaged)},
         {std::string("The game's picture \"Graphics/Wierd/5.jpg\" is damaged.") + kRestore,
          "Could not load \"game/Graphics/Wierd/5.jpg\": its JPEG data is damaged (x).",
          "Falling back to the bitmap failed too. Could not load \"game/Graphics/Wierd/5.bmp\": "
          "its bitmap data is damaged (y)."}},
        // With no JPEG the bitmap was all there was: its failure is the one to mend.
        {"no JPEG, the bitmap damaged",
         {Load("Graphics/X.jpg", "it does not exist", Problem::Missing),
          Load("Graphics/X.bmp", "its bitmap data is damaged (y)", Problem::Damaged)},
         {std::string("The game's picture \"Graphics/X.bmp\" is damaged.") + kRestore,
          "Could not load \"game/Graphics/X.bmp\": its bitmap data is damaged (y).", ""}},
        {"no JPEG, the bitmap cannot be replaced",
         {Load("Graphics/X.jpg", "it does not exist", Problem::Missing),
          Save("Graphics/X.bmp", "the folder cannot be written by this user",
               Problem::FolderNotWritable)},
         {std::string("The game's folder may not be written by this user.") + kMayWrite,
          "Could not save \"game/Graphics/X.bmp\": the folder cannot be written by this user.",
          ""}},
        {"the same save failure twice",
         {Save("Graphics/X.bmp", "writing it failed (No space left on device)", Problem::DiskFull),
          Save("Graphics/X.bmp", "writing it failed (No space left on device)", Problem::DiskFull)},
         {"The disk that holds the game is full. Make room on it and run the installer again.",
          "Could not save \"game/Graphics/X.bmp\": writing it failed (No space left on device).",
          ""}},
        {"held by another program",
         {Save("Graphics/X.bmp", "it cannot be replaced (another program is using it)",
               Problem::InUse),
          Save("Graphics/X.bmp", "another program is using it", Problem::InUse)},
         {"Another program is using \"Graphics/X.bmp\". Close that program and run the "
          "installer again.",
          "Could not save \"game/Graphics/X.bmp\": it cannot be replaced (another program is "
          "using it).",
          "Falling back to the bitmap failed too. Could not save \"game/Graphics/X.bmp\": "
          "another program is using it."}},
    };
    // The checks are EXPECTs, so one wrong part does not hide the others or the rows after it.
    for (const ReportCase& c : cases) {
        // The program folder is passed so that the headline can name a file from there on, as
        // Graphics/X.jpg, while the body keeps the whole path, game/Graphics/X.jpg.
        const FailureReport report = ReportOn(c.failure, kProgramFolder);
        EXPECT_EQ(report.headline, Native(c.expected.headline)) << c.name;
        EXPECT_EQ(report.body, Native(c.expected.body)) << c.name;
        EXPECT_EQ(report.detail, Native(c.expected.detail)) << c.name;
    }
}

// Each cause a player can mend has a step of its own; the rest get one that points below.
TEST(FailureReport, EachProblemOfOneFileHasItsOwnStep) {
    // Here a single PictureError is reported, with no fallback behind it, so only the headline
    // varies from row to row and the body is the error's own message.
    struct Case {
        PictureError failure;
        std::string headline;
    };
    // Problem::Other closes the table: it has no step of its own and gets the general headline.
    // The read-only bitmap is worded for each platform, since Windows has an attribute to clear
    // and Linux has permissions.
    const Case cases[] = {
        {Load("Graphics/X.jpg", "it is not a regular file", Problem::NotAFile),
         "\"Graphics/X.jpg\" is not a file. Move it out of the way, restore the game's graphics "
         "if need be, and run the installer again."},
        {Load("Graphics/X.jpg", "it declares 1 x 1 pixels", Problem::Unsupported),
         std::string("The game's picture \"Graphics/X.jpg\" is not one the installer can read.") +
             kRestore},
        {Save("Graphics/X.bmp", "it is read-only", Problem::ReadOnly),
#if defined(_WIN32)
         "The game's bitmap \"Graphics/X.bmp\" is read-only. Clear its read-only attribute (in "
         "the file's Properties) and run the installer again."
#else
         "The game's bitmap \"Graphics/X.bmp\" is read-only to this user. Make it writable, or "
         "run the installer as a user who may write it."
#endif
        },
        {Save("Graphics/X.bmp", "its folder does not take a new file", Problem::DiskReadOnly),
         "The disk that holds the game may not be written. Move the game to a disk that may be, "
         "and run the installer again."},
        {Save("Graphics/Background.bmp", "writing its folder to the disk failed (I/O error)",
              Problem::Other),
         "The graphics could not be installed. Mend the cause below and run the installer "
         "again."},
    };
    for (const Case& c : cases) {
        const FailureReport report = ReportOn(c.failure, kProgramFolder);
        EXPECT_EQ(report.headline, Native(c.headline)) << c.failure.what();
        // Not passed through Native: what() already has the platform's separators, and a cause
        // such as "I/O error" holds a slash that must stay a slash on Windows.
        EXPECT_EQ(report.body, c.failure.what());
        EXPECT_EQ(report.detail, "");
    }
}

// An exception that is no PictureError names no file and no problem, so it gets the same headline
// as Problem::Other, with its what() as the body.
TEST(FailureReport, AnyOtherFailureIsToldInItsOwnWordsOnALineOfItsOwn) {
    const FailureReport report = ReportOn(std::runtime_error("out of memory"), kProgramFolder);
    // Text() puts a newline between the parts. The detail is empty here, and the text must end
    // after the body with no newline left over.
    EXPECT_EQ(report.Text(),
              "The graphics could not be installed. Mend the cause below and run the installer "
              "again.\nout of memory");
    // With all three parts filled, the detail follows on a third line.
    const FailureReport withDetail{"headline", "body", "detail"};
    EXPECT_EQ(withDetail.Text(), "headline\nbody\ndetail");
}

// A mark goes after a separator, so that a line broken there ends with the slash and the next
// begins with a name. The slash of "and/or" stands outside the quotes and gets none.
TEST(BreakablePaths, MarksEverySeparatorInsideQuotesAndNothingElse) {
    // The zero width space: it shows nothing but allows a line break where it stands.
    const std::string zw = "\u200B";
    EXPECT_EQ(BreakablePaths("in \"/a b/c\" and/or \"d\\e\"."),
              "in \"/" + zw + "a b/" + zw + "c\" and/or \"d\\" + zw + "e\".");
    // A name in UTF-8 passes whole; the marks come out again to give the text as it was.
    const std::string text = "Could not save \"Z:\\Zéphrane_v1.2\\Copy_3\\Graphics\\X.bmp\": ...";
    std::string unbroken = BreakablePaths(text);
    // Each pass finds the first mark left and erases all of its bytes, zw.size() of them, until
    // none remains. What is left equals the input only if nothing but marks was put in; that they
    // are put in at all is checked above.
    for (std::size_t at; (at = unbroken.find(zw)) != std::string::npos;)
        unbroken.erase(at, zw.size());
    EXPECT_EQ(unbroken, text);
    // Without quotes nothing counts as a path, so even a lone separator between spaces stays
    // unmarked.
    EXPECT_EQ(BreakablePaths("no quotes \\ here / at all"), "no quotes \\ here / at all");
}

// The drive and the last names that fit are kept, the last name always; a path that fits, an
// unquoted one and a name of UTF-8 characters (each counted once) pass whole.
TEST(ShortenedPaths, KeepsTheDriveAndTheLastNamesThatFit) {
    // The limit applies to each quoted path by itself, not to the whole message, and the quotes
    // are not counted: "/tmp/a/b/c" has 10 characters and is cut at 9, while "/tmp/d" in the same
    // text stays.
    struct Case {
        std::string text;
        std::size_t longest;
        std::string shortened;
    };
    // The path has 43 characters between its quotes, and "Tom&Jerry && Co" counts as 15 of them,
    // each ampersand as one.
    const std::string path = "\"Z:\\games\\R&D\\Tom&Jerry && Co\\Graphics\\X.jpg\"";
    // Z:\…\Graphics\X.jpg has 19 characters and fits in 23; the next name up would make it 35,
    // which is too long there but fits in 36, where adding R&D would give 39. A limit of 1 is
    // exceeded rather than losing X.jpg. The path with three umlauts has 10 characters but more
    // bytes in UTF-8, so counting bytes would cut it.
    const Case cases[] = {
        {"Could not load " + path + ": gone.", 100, "Could not load " + path + ": gone."},
        {"Could not load " + path + ": gone.", 23,
         "Could not load \"Z:\\\u2026\\Graphics\\X.jpg\": gone."},
        {"Could not load " + path + ": gone.", 36,
         "Could not load \"Z:\\\u2026\\Tom&Jerry && Co\\Graphics\\X.jpg\": gone."},
        {"Could not load " + path + ": gone.", 1, "Could not load \"Z:\\\u2026\\X.jpg\": gone."},
        {"in \"/tmp/a/b/c\" and \"/tmp/d\"", 9, "in \"/tmp/\u2026/c\" and \"/tmp/d\""},
        {"in \"/tmp/\u00e4\u00e4\u00e4/b\"", 10, "in \"/tmp/\u00e4\u00e4\u00e4/b\""},
        {"no quotes Z:\\a\\b\\c\\d", 3, "no quotes Z:\\a\\b\\c\\d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortenedPaths(c.text, c.longest), c.shortened) << c.text << " to " << c.longest;
}

}  // namespace
}  // namespace zephrane::testing
