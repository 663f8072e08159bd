// In-memory stand-ins for the platform: a picture store and a window facility that records
// what the installer asked of it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/WindowFacility.h"
#include "picture/PictureIo.h"

namespace zephrane::testing {

inline constexpr ColourValue kWindowColour = Rgb(240, 240, 240);
inline constexpr ColourValue kTextColour = Rgb(0, 0, 0);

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

// Thrown by EndProgram, so that a test sees the end and nothing after it runs.
struct ProgramEnded {
    int exitStatus;
};

class FakeWindow : public WindowFacility {
  public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void PumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    void PlaceSurface(const Placement& placement) override { placements.push_back(placement); }
    void ShowInformation(const std::string& text, const std::string& title) override {
        information.push_back({text, title});
        if (onInformation) onInformation();
    }
    void ReportFailure(const FailureReport& report) override {
        reports.push_back(report);
        failures.push_back(report.Text());
    }
    [[noreturn]] void EndProgram(int exitStatus) override { throw ProgramEnded{exitStatus}; }
    std::filesystem::path ProgramFolder() const override { return "/game"; }
    ColourValue WindowColour() const override { return kWindowColour; }
    ColourValue WindowTextColour() const override { return kTextColour; }

    // The player's click on the button.
    void Click() { InstallClicked(); }

    struct Box {
        std::string text;
        std::string title;
    };
    std::vector<std::string> titles;
    int pumps = 0;
    std::function<void()> onPump;
    std::function<void()> onInformation;
    std::vector<Placement> placements;
    std::vector<Box> information;
    std::vector<FailureReport> reports;
    std::vector<std::string> failures;  // each report as standard error gets it
};

}  // namespace zephrane::testing
