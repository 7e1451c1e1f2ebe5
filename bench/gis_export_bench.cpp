// Features per second written by SaveFrameLayer: GeoPackage and FlatGeobuf
// on a box of one million 1:5000 frames (1000 columns x 1000 rows), and the
// other formats on 100000 frames. FlatGeobuf's figure is the one to hold
// beside GeoPackage's: both are the formats for large layers, with a spatial
// index.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "frame/enumeration.h"
#include "layers/gis_export.h"

namespace {

namespace fs = std::filesystem;

// 1:5000 frames of the new standard are 112.5" x 75": `columns` x `rows` of
// them from 100 deg E, 20 deg N (both frame edges, as are the far sides).
frame::FrameGrid Box(std::int32_t columns, std::int32_t rows) {
  const std::int32_t west = 100 * 3600;
  const std::int32_t south = 20 * 3600;
  // Width 1125 tenths: columns * 112.5 seconds, whole for an even count.
  return frame::FrameGrid(5000, west, west + columns * 1125 / 10, south, south + rows * 75, frame::Standard::New);
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device device;
    path_ = fs::temp_directory_path() / ("gis_export_bench-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

void SaveLayer(benchmark::State& state, LayerFormat format, std::int32_t columns, std::int32_t rows) {
  const frame::FrameGrid grid = Box(columns, rows);
  if (grid.Lines() != std::int64_t{columns} * rows) {
    state.SkipWithError("the box does not hold the frames it should");
    return;
  }
  ScratchFolder folder;
  const fs::path target = folder.Path() / ("frames" + std::string(LayerDefaultExtension(format)));
  for (auto _ : state) {
    if (!SaveFrameLayer(grid, target, format)) state.SkipWithError("cancelled");
  }
  state.SetItemsProcessed(state.iterations() * grid.Lines());
  state.counters["frames"] = static_cast<double>(grid.Lines());
}

void BM_SaveGeoPackage(benchmark::State& state) { SaveLayer(state, LayerFormat::GeoPackage, 1000, 1000); }
void BM_SaveFlatGeobuf(benchmark::State& state) { SaveLayer(state, LayerFormat::FlatGeobuf, 1000, 1000); }
void BM_SaveShapefile(benchmark::State& state) { SaveLayer(state, LayerFormat::Shapefile, 400, 250); }
void BM_SaveGeoJson(benchmark::State& state) { SaveLayer(state, LayerFormat::GeoJson, 400, 250); }
void BM_SaveKml(benchmark::State& state) { SaveLayer(state, LayerFormat::Kml, 400, 250); }

}  // namespace

BENCHMARK(BM_SaveGeoPackage)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SaveFlatGeobuf)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SaveShapefile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveGeoJson)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveKml)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
