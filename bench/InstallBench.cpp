// The install's speed against its floor: the whole run over a fifteen-texture game folder, the
// same decodes and writes without any shading or drawing, and each generator alone, through the
// real picture input and output and through pictures held in memory; and the longest that one of
// the test pictures, valid, damaged or hostile, takes to be loaded or refused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "TestPictures.h"
#include "bench/GameFolder.h"
#include "format/PictureFiles.h"
#include "installer/GameFiles.h"
#include "installer/HeadlessWindow.h"
#include "installer/MForm.h"
#include "picture/Background.h"
#include "picture/TextureExpander.h"

namespace zephrane::bench {

namespace {

constexpr int kPixelsPerTexture = 4 * kTileSize * kTileSize;

std::filesystem::path SampleGame() {
    return ZEPHRANE_SAMPLE_GAME;
}

// Passes everything to the real picture input and output, and keeps what was saved.
class RecordingPictureIo : public PictureIo {
  public:
    explicit RecordingPictureIo(PictureIo& inner) : inner_(inner) {}
    Image Load(const std::filesystem::path& file, int maxWidth, int maxHeight) override {
        sources.push_back(file);
        return inner_.Load(file, maxWidth, maxHeight);
    }
    void Save(const std::filesystem::path& file, const Image& image) override {
        inner_.Save(file, image);
        outputs.emplace_back(file, image);
    }
    void MakeSavesDurable() override { inner_.MakeSavesDurable(); }
    void RemoveLeftovers(const std::vector<std::filesystem::path>& files) override {
        inner_.RemoveLeftovers(files);
    }

    std::vector<std::filesystem::path> sources;
    std::vector<std::pair<std::filesystem::path, Image>> outputs;

  private:
    PictureIo& inner_;
};

// One picture to load, whatever the name, and saves that go nowhere: the core's own cost.
class MemoryPictureIo : public PictureIo {
  public:
    explicit MemoryPictureIo(Image picture) : picture_(std::move(picture)) {}
    Image Load(const std::filesystem::path&, int maxWidth, int maxHeight) override {
        Image cropped(std::min(picture_.width(), maxWidth), std::min(picture_.height(), maxHeight));
        cropped.drawAtOrigin(picture_);
        return cropped;
    }
    void Save(const std::filesystem::path&, const Image& image) override {
        benchmark::DoNotOptimize(image.row(0));
    }
    void MakeSavesDurable() override {}
    void RemoveLeftovers(const std::vector<std::filesystem::path>&) override {}

  private:
    Image picture_;
};

void WholeRun(PictureIo& io, const std::filesystem::path& folder) {
    HeadlessWindow window(folder);
    MForm form(window, io);
    if (window.ClickForExitStatus() != 0)
        throw std::runtime_error("the install run failed: " + (window.reports.empty()
                                                                   ? std::string("no report")
                                                                   : window.reports.back().Text()));
}

// The run's fifteen decodes and sixteen writes of the same bytes, in the same order.
void Floor(PictureIo& io, const RecordingPictureIo& run) {
    for (std::size_t i = 0; i < run.sources.size(); ++i) {
        Image source = io.Load(run.sources[i], Layout::kSurface.width, Layout::kSurface.height);
        benchmark::DoNotOptimize(source.row(0));
        io.Save(run.outputs[i].first, run.outputs[i].second);
    }
    for (std::size_t i = run.sources.size(); i < run.outputs.size(); ++i)
        io.Save(run.outputs[i].first, run.outputs[i].second);
    io.MakeSavesDurable();
}

// Records what one run reads and writes, so that the floor does exactly the same.
RecordingPictureIo RecordRun(FilePictureIo& io, const TemporaryGameFolder& folder) {
    RecordingPictureIo recording(io);
    WholeRun(recording, folder.path());
    if (recording.sources.size() != GameFiles::TextureBases().size() ||
        recording.outputs.size() != GameFiles::Bitmaps().size())
        throw std::runtime_error("the run did not read each texture once and write each bitmap");
    return recording;
}

template <typename Work>
double Milliseconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_WholeRun(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo io;
    for (auto _ : state) WholeRun(io, folder.path());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo io;
    const RecordingPictureIo run = RecordRun(io, folder);
    for (auto _ : state) Floor(io, run);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// Run and floor taken in turn, so that both see the same machine; the ratio is of their medians.
void BM_WholeRunOverFloor(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo io;
    const RecordingPictureIo run = RecordRun(io, folder);
    std::vector<double> runs, floors;
    for (auto _ : state) {
        runs.push_back(Milliseconds([&] { WholeRun(io, folder.path()); }));
        floors.push_back(Milliseconds([&] { Floor(io, run); }));
    }
    const double runMedian = Median(runs), floorMedian = Median(floors);
    state.counters["run_ms"] = runMedian;
    state.counters["floor_ms"] = floorMedian;
    state.counters["ratio"] = runMedian / floorMedian;
}
BENCHMARK(BM_WholeRunOverFloor)->Unit(benchmark::kMillisecond);

void BM_ExpandTexture(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo io;
    HeadlessWindow window(folder.path());
    Surface surface(io, window, Layout::kSurface, window.WindowColour(), window.WindowTextColour());
    ExpanderValues values;
    const std::filesystem::path texture = GameFiles::TextureBases(folder.path()).front();
    for (auto _ : state) ExpandTexture(surface, values, texture);
}
BENCHMARK(BM_ExpandTexture)->Unit(benchmark::kMicrosecond);

// The per-pixel path: 40,000 reads and writes a texture, the picture already decoded.
void BM_ExpandTextureInMemory(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo decoder;
    const std::filesystem::path texture = GameFiles::TextureBases(folder.path()).front();
    std::filesystem::path source = texture;
    MemoryPictureIo io(decoder.Load(source += ".jpg", kTileSize, kTileSize));
    HeadlessWindow window(folder.path());
    Surface surface(io, window, Layout::kSurface, window.WindowColour(), window.WindowTextColour());
    ExpanderValues values;
    for (auto _ : state) ExpandTexture(surface, values, texture);
    state.SetItemsProcessed(state.iterations() * kPixelsPerTexture);
    benchmark::DoNotOptimize(surface.ReadPixel(0, 0));
}
BENCHMARK(BM_ExpandTextureInMemory)->Unit(benchmark::kMicrosecond);

void BM_CreateBackground(benchmark::State& state) {
    TemporaryGameFolder folder(SampleGame());
    FilePictureIo io;
    HeadlessWindow window(folder.path());
    Surface surface(io, window, Layout::kSurface, window.WindowColour(), window.WindowTextColour());
    const std::filesystem::path background = GameFiles::Background(folder.path());
    for (auto _ : state) CreateBackground(surface, background);
}
BENCHMARK(BM_CreateBackground)->Unit(benchmark::kMicrosecond);

void BM_CreateBackgroundInMemory(benchmark::State& state) {
    MemoryPictureIo io{Image{}};
    HeadlessWindow window{std::filesystem::path()};
    Surface surface(io, window, Layout::kSurface, window.WindowColour(), window.WindowTextColour());
    for (auto _ : state) CreateBackground(surface, "Background.bmp");
    benchmark::DoNotOptimize(surface.ReadPixel(0, 0));
}
BENCHMARK(BM_CreateBackgroundInMemory)->Unit(benchmark::kMicrosecond);

// Each test picture of the corpus loaded or refused once an iteration, through the real files;
// the figure is the worst of their medians, labelled with that picture's name.
void BM_WorstDecide(benchmark::State& state) {
    testing::TemporaryFolder folder;
    std::vector<std::pair<std::string, std::filesystem::path>> pictures;
    for (const testing::CorpusEntry& entry : testing::Corpus()) {
        pictures.emplace_back(entry.name, folder.path() / entry.name);
        testing::WriteFile(pictures.back().second, entry.bytes);
    }
    FilePictureIo io;
    std::map<std::string, std::vector<double>> times;
    for (auto _ : state)
        for (const auto& [name, file] : pictures)
            // file named again for the lambda: clang 14 cannot capture a structured binding.
            times[name].push_back(Milliseconds([&, &file = file] {
                try {
                    benchmark::DoNotOptimize(io.Load(file, 501, 101).row(0));
                } catch (const PictureError&) {
                }
            }));
    std::string worst;
    double worstMs = -1;
    for (const auto& [name, values] : times)
        if (const double median = Median(values); median > worstMs) worst = name, worstMs = median;
    state.counters["worst_ms"] = worstMs;
    state.SetLabel(worst);
}
BENCHMARK(BM_WorstDecide)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace zephrane::bench
