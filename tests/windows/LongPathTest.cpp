// The extended form in which the Windows file layer gives paths to the system, so that a game
// folder of any depth works, and the ordinary form that the player is shown.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/LongPath.h"

namespace zephrane::win32 {
namespace {

std::string Narrowed(std::wstring_view path) {
    return std::string(path.begin(), path.end());
}

struct Case {
    const wchar_t* path;
    const wchar_t* extended;
};

TEST(ExtendedPath, IsTheFullNormalisedPathBehindTheExtendedPrefix) {
    const Case cases[] = {
        // A drive path, with the other separator, a doubled one and a trailing one.
        {L"C:\\Games\\Zephrane\\Graphics\\X.bmp", L"\\\\?\\C:\\Games\\Zephrane\\Graphics\\X.bmp"},
        {L"d:/Games//Zephrane/Graphics\\", L"\\\\?\\d:\\Games\\Zephrane\\Graphics"},
        {L"C:\\", L"\\\\?\\C:\\"},
        // A share: \\?\UNC\ and the server and share as its root, which `..` does not climb.
        {L"\\\\server\\share\\Games\\X.bmp", L"\\\\?\\UNC\\server\\share\\Games\\X.bmp"},
        {L"\\\\server\\share\\..\\..\\X.bmp", L"\\\\?\\UNC\\server\\share\\X.bmp"},
        {L"//server/share/Games", L"\\\\?\\UNC\\server\\share\\Games"},
        // `.` and `..`, which the system takes literally in the extended form.
        {L"C:\\Games\\.\\Zephrane\\Patch\\..\\Graphics\\.\\Real\\1.bmp",
         L"\\\\?\\C:\\Games\\Zephrane\\Graphics\\Real\\1.bmp"},
        {L"C:\\..\\..\\Games", L"\\\\?\\C:\\Games"},
        // Already extended, or a device: as it is, `..` included.
        {L"\\\\?\\C:\\Games\\..\\X.bmp", L"\\\\?\\C:\\Games\\..\\X.bmp"},
        {L"\\\\?\\UNC\\server\\share\\X.bmp", L"\\\\?\\UNC\\server\\share\\X.bmp"},
        {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
        // Not a full path: nothing to extend.
        {L"Graphics\\X.bmp", L"Graphics\\X.bmp"},
        {L"C:Graphics", L"C:Graphics"},
        {L"\\Graphics", L"\\Graphics"},
        {L"\\\\server", L"\\\\server"},
        {L"\\\\server\\", L"\\\\server\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::wstring(c.path).size()));
        EXPECT_EQ(ExtendedPath(c.path), c.extended);
    }
}

TEST(ExtendedPath, KeepsAPathFarPastTheOrdinaryLimitWhole) {
    std::wstring deep = L"C:\\Games";
    while (deep.size() < 400) deep += L"\\Zephrane_v1.2\\Release_2000\\Disc_1";
    EXPECT_EQ(ExtendedPath(deep + L"\\Graphics\\X.bmp"), L"\\\\?\\" + deep + L"\\Graphics\\X.bmp");
}

TEST(IsFullPath, TakesADriveAShareAndTheExtendedFormsAsFull) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\Games\\Zephrane", true},
        {L"c:/Games", true},
        {L"\\\\zsrv\\games\\My Game", true},
        {L"//zsrv/games", true},
        {L"\\\\?\\UNC\\zsrv\\games", true},
        {L"\\\\?\\unix\\tmp\\game", true},
        {L"\\\\.\\pipe\\x", true},
        {L"Graphics\\X.bmp", false},
        {L"C:Graphics", false},
        {L"\\Graphics", false},
        {L"\\\\zsrv", false},
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(IsFullPath(path), full) << Narrowed(path);
}

TEST(OrdinaryPath, DropsTheExtendedPrefixOnly) {
    const Case cases[] = {
        {L"\\\\?\\C:\\Games\\Zephrane", L"C:\\Games\\Zephrane"},
        {L"\\\\?\\UNC\\server\\share\\Games", L"\\\\server\\share\\Games"},
        {L"C:\\Games\\Zephrane", L"C:\\Games\\Zephrane"},
        {L"\\\\server\\share\\Games", L"\\\\server\\share\\Games"},
        {L"\\\\?\\Volume{0}\\Games", L"\\\\?\\Volume{0}\\Games"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrdinaryPath(c.path), c.extended);
        EXPECT_EQ(OrdinaryPath(ExtendedPath(c.extended)), c.extended);
    }
}

}  // namespace
}  // namespace zephrane::win32
