// In-memory stand-ins for the platform: a picture store, and the headless window in the game
// folder /game.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/HeadlessWindow.h"
#include "picture/PictureIo.h"

namespace zephrane::testing {

// The headless window's colours, as the tests name them.
inline constexpr ColourValue kWindowColour = HeadlessWindow::kWindowColour;
inline constexpr ColourValue kTextColour = HeadlessWindow::kTextColour;

class FakePictureIo : public PictureIo {
  public:
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override {
        loads.push_back(file);
        if (undecodable.contains(file))
            throw PictureError(PictureError::Action::Load, file, "it is damaged",
                               PictureError::Problem::Damaged);
        const auto found = files.find(file);
        if (found == files.end())
            throw PictureError(PictureError::Action::Load, file, "it does not exist",
                               PictureError::Problem::Missing);
        Image cropped(std::min(found->second.width(), maxWidth),
                      std::min(found->second.height(), maxHeight));
        cropped.drawAtOrigin(found->second);
        return cropped;
    }

    void Save(const std::filesystem::path& file, const Image& image) override {
        saves.push_back(file);
        if (onSave) onSave();
        if (failingSaves[file] > 0) {
            --failingSaves[file];
            throw PictureError(PictureError::Action::Save, file, "the disk is full",
                               PictureError::Problem::DiskFull);
        }
        files[file] = image;
    }

    // Files on the disk are not this store's concern; what the run asks of it is.
    void MakeSavesDurable() override {
        durableAfterSaves.push_back(saves.size());
        if (failDurable)
            throw PictureError(PictureError::Action::Save, saves.empty() ? "" : saves.back(),
                               "writing its folder to the disk failed");
    }

    void RemoveLeftovers(const std::vector<std::filesystem::path>& bitmaps) override {
        leftoversRemoved.push_back({bitmaps, loads.size() + saves.size()});
    }

    std::map<std::filesystem::path, Image> files;
    std::set<std::filesystem::path> undecodable;
    std::map<std::filesystem::path, int> failingSaves;  // how many saves to the file fail
    std::vector<std::filesystem::path> loads;
    std::vector<std::filesystem::path> saves;
    std::function<void()> onSave;
    std::vector<std::size_t> durableAfterSaves;  // how many saves each MakeSavesDurable followed
    bool failDurable = false;
    struct LeftoverRemoval {
        std::vector<std::filesystem::path> bitmaps;
        std::size_t afterOperations;  // how many loads and saves came before it
    };
    std::vector<LeftoverRemoval> leftoversRemoved;
};

// The headless window, by default in the game folder /game.
class FakeWindow : public HeadlessWindow {
  public:
    explicit FakeWindow(std::filesystem::path programFolder = "/game")
        : HeadlessWindow(std::move(programFolder)) {}
};

}  // namespace zephrane::testing
