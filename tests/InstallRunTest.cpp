/*
 * Clicks the form's button against the in-memory store and the headless window, then reads from
 * their records what the run loaded, saved and showed. The fixture supplies a white JPEG for each
 * texture and no bitmaps; the failure tests spoil one thing before the click. The hooks onSave,
 * onInformation and onPump look in while the run is under way, which shows an order of steps that
 * the final state cannot. A run must end the program, with status 0 when it completed and 1 when
 * it failed.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "installer/GameFiles.h"
#include "installer/MForm.h"

namespace zephrane::testing {
namespace {

using Paths = std::vector<std::filesystem::path>;

Paths Textures() {
    return GameFiles::TextureBases("/game");
}

// += extends the last name, where / would begin a new one. The base is taken by value, so the
// caller's path stays as it was.
std::filesystem::path With(std::filesystem::path base, const char* extension) {
    return base += extension;
}

class InstallRunTest : public ::testing::Test {
  protected:
    InstallRunTest() {
        for (const auto& base : Textures())
            io.files[With(base, ".jpg")] = Image(100, 100, 0xFFFFFF);
    }

    // Clicks the button; returns the exit status the run ended the program with.
    static int Click(FakeWindow& window) {
        // No status means that the run came back to its caller. The -1 then returned matches
        // neither 0 nor 1, so the caller's own check fails too.
        const std::optional<int> status = window.ClickForExitStatus();
        if (!status) ADD_FAILURE() << "the run returned instead of ending the program";
        return status.value_or(-1);
    }
    int Click() { return Click(window); }

    // The form is built from the window and the store, and members are initialised in the order
    // they are declared, so it must stay last.
    FakePictureIo io;
    FakeWindow window;
    MForm form{window, io};
};

TEST_F(InstallRunTest, WritesSixteenBitmapsInOrderAndReportsCompletion) {
    bool backgroundWrittenBeforeBox = false;
    // Looks into the store while the box is up; after the run the bitmap would be there whichever
    // came first.
    window.onInformation = [&] {
        backgroundWrittenBeforeBox = io.files.contains("/game/Graphics/Background.bmp");
    };
    EXPECT_EQ(Click(), 0);

    EXPECT_EQ(io.saves, GameFiles::Bitmaps("/game"));

    // The titles go from 5 in steps of 12 up to 89; the last step, to 100, is 11.
    const std::vector<std::string> titles = {"Progress = 5%",  "Progress = 17%", "Progress = 29%",
                                             "Progress = 41%", "Progress = 53%", "Progress = 65%",
                                             "Progress = 77%", "Progress = 89%", "Progress = 100%"};
    EXPECT_EQ(window.titles, titles);
    ASSERT_EQ(window.information.size(), 1u);
    EXPECT_EQ(window.information[0].text,
              "All graphics installed correctly - you may now run Zephrane!");
    EXPECT_EQ(window.information[0].title, "Installation complete");
    EXPECT_TRUE(backgroundWrittenBeforeBox);
    EXPECT_TRUE(window.reports.empty());
    // Five pumps for each of the fifteen textures, and none for the background.
    EXPECT_EQ(window.pumps, 15 * 5);
    EXPECT_EQ(form.progress(), 100);
}

TEST_F(InstallRunTest, TitleShowsProgressWhileEachPairIsMade) {
    std::vector<std::string> titleAtSave;
    // Sixteen saves: three under 5%, two under each of the six titles from 17% to 77%, and the
    // background under 89%.
    io.onSave = [&] { titleAtSave.push_back(window.titles.back()); };
    EXPECT_EQ(Click(), 0);
    const std::vector<std::string> expected = {
        "Progress = 5%",  "Progress = 5%",  "Progress = 5%",  "Progress = 17%",
        "Progress = 17%", "Progress = 29%", "Progress = 29%", "Progress = 41%",
        "Progress = 41%", "Progress = 53%", "Progress = 53%", "Progress = 65%",
        "Progress = 65%", "Progress = 77%", "Progress = 77%", "Progress = 89%"};
    EXPECT_EQ(titleAtSave, expected);
}

// Once, after the last save and before the box and the title that say the install is done.
TEST_F(InstallRunTest, SavesAreMadeDurableOnceBeforeCompletionIsShown) {
    std::vector<std::size_t> durableAtBox;
    std::string titleAtBox;
    window.onInformation = [&] {
        durableAtBox = io.durableAfterSaves;
        titleAtBox = window.titles.back();
    };
    io.onSave = [&] { EXPECT_TRUE(io.durableAfterSaves.empty()) << "flushed before a save"; };
    EXPECT_EQ(Click(), 0);
    // One element with the value 16, not sixteen elements: a single flush, made after sixteen
    // saves.
    EXPECT_EQ(durableAtBox, std::vector<std::size_t>{16});
    EXPECT_EQ(io.durableAfterSaves, std::vector<std::size_t>{16});
    EXPECT_EQ(titleAtBox, "Progress = 100%");
}

TEST_F(InstallRunTest, SavesThatCannotBeMadeDurableFailTheRun) {
    io.failDurable = true;
    EXPECT_EQ(Click(), 1);
    EXPECT_EQ(io.saves.size(), 16u);
    EXPECT_TRUE(window.information.empty());
    // The title stays at 89% because 100% may be shown only once the flush has succeeded.
    EXPECT_EQ(window.titles.back(), "Progress = 89%");
    ASSERT_EQ(window.reports.size(), 1u);
    const std::string failure = window.reports[0].Text();
    EXPECT_NE(failure.find("Background.bmp"), std::string::npos) << failure;
    EXPECT_NE(failure.find("folder to the disk failed"), std::string::npos) << failure;
}

// Before anything is read, and whether the run then gets to them or not: all sixteen bitmaps.
TEST_F(InstallRunTest, RemovesTheLeftoversOfAllSixteenBitmapsFirstEvenWhenItFailsAtOnce) {
    io.files.erase("/game/Graphics/X.jpg");
    EXPECT_EQ(Click(), 1);
    ASSERT_EQ(io.leftoversRemoved.size(), 1u);
    EXPECT_EQ(io.leftoversRemoved[0].bitmaps, GameFiles::Bitmaps("/game"));
    // Counts the loads and saves made before the removal; even the failed load of X.jpg must come
    // after it.
    EXPECT_EQ(io.leftoversRemoved[0].afterOperations, 0u);
}

TEST_F(InstallRunTest, MissingFirstTextureStopsTheRunBeforeAnythingIsWritten) {
    io.files.erase("/game/Graphics/X.jpg");
    EXPECT_EQ(Click(), 1);
    EXPECT_TRUE(io.saves.empty());
    EXPECT_EQ(window.titles, std::vector<std::string>{"Progress = 5%"});
    EXPECT_TRUE(window.information.empty());
    ASSERT_EQ(window.reports.size(), 1u);
    // Named as the program builds the path, with the platform's separator; the bitmap that was
    // never there is no failure of its own.
    const std::string file = (std::filesystem::path("/game") / "Graphics" / "X.jpg").string();
    EXPECT_EQ(window.reports[0].body, "Could not load \"" + file +
                                          "\": it does not exist, and there is no X.bmp beside it "
                                          "to fall back on.");
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(window.reports[0].headline.rfind("The game's picture ", 0), 0u)
        << window.reports[0].headline;
    EXPECT_EQ(window.reports[0].detail, "");
}

TEST_F(InstallRunTest, LateFailureKeepsTheFilesWrittenBeforeIt) {
    // The background is saved last, so all the textures' bitmaps are in the store by then.
    io.failingSaves["/game/Graphics/Background.bmp"] = 1;
    EXPECT_EQ(Click(), 1);
    for (const auto& base : Textures()) EXPECT_EQ(io.files.count(With(base, ".bmp")), 1u) << base;
    EXPECT_TRUE(window.information.empty());
    EXPECT_EQ(window.titles.back(), "Progress = 89%");
}

TEST_F(InstallRunTest, RunsFromAnEarlierRunsBitmapsAlone) {
    EXPECT_EQ(Click(), 0);
    // A copy, since the second run saves over the same entries.
    const auto firstRun = io.files;
    // Each load of a JPEG now fails as missing, which sends the run to the bitmap beside it.
    for (const auto& base : Textures()) io.files.erase(With(base, ".jpg"));
    FakeWindow second;
    MForm again(second, io);
    EXPECT_EQ(Click(second), 0);
    for (const auto& base : Textures())
        EXPECT_EQ(io.files.at(With(base, ".bmp")), firstRun.at(With(base, ".bmp")));
}

// A click handled at a pump starts a second run inside the first; that run ends the program.
TEST_F(InstallRunTest, ClickDuringARunRunsAgainInsideItAndTheOuterRunNeverResumes) {
    bool clicked = false;
    window.onPump = [&] {
        // With five pumps to a texture, the seventh falls in the second one, after X.bmp was
        // saved. The flag is set before the click, so that the inner run's pumps cannot click
        // again.
        if (window.pumps == 7 && !clicked) {
            clicked = true;
            window.Click();
        }
    };
    EXPECT_EQ(Click(), 0);
    EXPECT_EQ(window.information.size(), 1u);
    // X.bmp from the outer run, then the inner run's sixteen; the outer run writes nothing more.
    EXPECT_EQ(io.saves.size(), 17u);
    // The outer run's X.bmp is saves[0]; this is the inner run starting over from the first
    // texture.
    EXPECT_EQ(io.saves[1], "/game/Graphics/X.bmp");
    EXPECT_EQ(io.saves.back(), "/game/Graphics/Background.bmp");
    EXPECT_EQ(window.titles.front(), "Progress = 5%");
    EXPECT_EQ(window.titles.back(), "Progress = 100%");
    // One title from the outer run, still at 5%, and the inner run's nine.
    EXPECT_EQ(window.titles.size(), 10u);
}

}  // namespace
}  // namespace zephrane::testing
