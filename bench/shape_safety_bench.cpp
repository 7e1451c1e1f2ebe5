// Shapes that used to blow up, each run in a child process of its own so
// that its peak memory is its own (the child's maximum resident size, less
// that of a child that does nothing):
//   - the cover of a 20,000-vertex polygon whose ring crosses itself at
//     random (vertices at random in a box of 1 x 1 degree), at 1:5000 and
//     1:500: read and counted (target: <= 2 s, <= 64 MB);
//   - tag --explode of one box of 1 x 1 degree at 1:500 (221,184 sheets,
//     one feature each) to FlatGeobuf and GeoPackage: the output's own size
//     is given beside the peak (target: <= 2 s for FlatGeobuf, <= 64 MB +
//     the output).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/tag.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<OGRPolygon> SelfCrossingPolygon(int n) {
  std::mt19937 random(19);
  std::uniform_real_distribution<double> x(116, 117), y(39.5, 40.5);
  auto ring = std::make_unique<OGRLinearRing>();
  for (int i = 0; i < n; ++i) ring->addPoint(x(random), y(random));
  ring->closeRings();
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(ring.release());
  return polygon;
}

struct ChildRun {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// Runs `work` in a child; its wall time and maximum resident size.
ChildRun InChild(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A child that does nothing: what it has from its parent.
long IdleKb() {
  static const long idle = InChild([] { return true; }).peak_kb;
  return idle;
}

void Report(benchmark::State& state, const ChildRun& run) {
  if (!run.ok) state.SkipWithError("the child failed");
  state.SetIterationTime(run.seconds);
  state.counters["peak_MB_over_idle"] = static_cast<double>(run.peak_kb - IdleKb()) / 1024.0;
}

void BM_SelfCrossingCover(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  std::int64_t count = 0;
  for (auto _ : state) {
    const ChildRun run = InChild([&] {
      const auto polygon = SelfCrossingPolygon(20000);
      const auto boundary = std::make_shared<const layers::Boundary>(layers::Boundary::FromGeometry(*polygon));
      count = layers::CountCover(boundary, layers::CoverOptions{scale, frame::Standard::New, false});
      return count > 0;
    });
    Report(state, run);
  }
}
BENCHMARK(BM_SelfCrossingCover)->Arg(5000)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExplodeBox(benchmark::State& state) {
  const char* extension = state.range(0) == 0 ? ".fgb" : ".gpkg";
  const fs::path dir = fs::temp_directory_path() / ("velmorin-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* dataset = driver->Create((dir / "box.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference crs;
    crs.importFromEPSG(4490);
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = dataset->CreateLayer("box", &crs, wkbPolygon, nullptr);
    OGRFeature feature(layer->GetLayerDefn());
    OGRGeometry* box = nullptr;
    OGRGeometryFactory::createFromWkt("POLYGON((116 39,117 39,117 40,116 40,116 39))", nullptr, &box);
    feature.SetGeometryDirectly(box);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) state.SkipWithError("cannot write the box");
    GDALClose(dataset);
  }
  const fs::path output = dir / (std::string("exploded") + extension);
  for (auto _ : state) {
    fs::remove(output);
    const ChildRun run = InChild([&] {
      layers::TagOptions options;
      options.cover = layers::CoverOptions{500, frame::Standard::New, false};
      options.explode = true;
      const auto summary = layers::TagLayer(dir / "box.gpkg", output, options);
      return summary && summary->features_written == 221184;
    });
    Report(state, run);
  }
  state.counters["output_MB"] = static_cast<double>(fs::file_size(output)) / 1048576.0;
  fs::remove_all(dir);
}
BENCHMARK(BM_ExplodeBox)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
