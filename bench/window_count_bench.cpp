// The count page at scale: the time from the click on ButtonFrame_Calc to a
// list that shows its count and has painted a line scrolled to the middle,
// for the 24-million-frame box (1:5000, new standard, 0-180 E, 0-88 N),
// against the same click for a box of four frames; and how much the process
// grows to hold the big list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/resident_memory.h"
#include "window/form1.h"
#include "window/frame_list_view.h"

namespace {

TForm1* form = nullptr;
double small_seconds = 0;  // mean time of one click, small box
double big_seconds = 0;    // the same, 24-million box

using resident_memory::ResidentKilobytes;

void SetBox(const char* scale, const char* l1, const char* l2, const char* a1, const char* a2) {
  form->findChild<QLineEdit*>(QStringLiteral("EditFrame_Scale"))->setText(QString::fromLatin1(scale));
  form->findChild<QLineEdit*>(QStringLiteral("EditFrame_Long1"))->setText(QString::fromLatin1(l1));
  form->findChild<QLineEdit*>(QStringLiteral("EditFrame_Long2"))->setText(QString::fromLatin1(l2));
  form->findChild<QLineEdit*>(QStringLiteral("EditFrame_lat1"))->setText(QString::fromLatin1(a1));
  form->findChild<QLineEdit*>(QStringLiteral("EditFrame_Lat2"))->setText(QString::fromLatin1(a2));
  form->findChild<QCheckBox*>(QStringLiteral("CheckBoxFrame_Degree"))->setChecked(true);
}

// One click, then the list scrolled to its middle and painted.
void ClickAndShow() {
  form->ButtonFrame_CalcClick();
  auto* list = form->findChild<FrameListView*>(QStringLiteral("ListBox_Count"));
  list->verticalScrollBar()->setValue(list->model()->rowCount() / 2);
  list->viewport()->repaint();
  QCoreApplication::processEvents();
}

double Run(benchmark::State& state) {
  double total = 0;
  long iterations = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ClickAndShow();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++iterations;
  }
  return iterations == 0 ? 0 : total / static_cast<double>(iterations);
}

void BM_CountPage_FourFrames(benchmark::State& state) {
  SetBox("5000", "116", "116.0625", "40", "40.041666667");
  small_seconds = Run(state);
}
BENCHMARK(BM_CountPage_FourFrames)->Unit(benchmark::kMicrosecond);

void BM_CountPage_24MillionFrames(benchmark::State& state) {
  // Growth measured over the first click from an empty list.
  SetBox("5000", "0", "0", "0", "0");
  form->ButtonFrame_CalcClick();
  SetBox("5000", "0", "180", "0", "88");
  const long before = ResidentKilobytes();
  ClickAndShow();
  const long after = ResidentKilobytes();
  big_seconds = Run(state);
  state.counters["count"] = form->findChild<QLineEdit*>(QStringLiteral("EditFrame_Count"))->text().toDouble();
  state.counters["rss_growth_MB"] = static_cast<double>(after - before) / 1024.0;
  state.counters["ratio_to_four_frames"] = small_seconds > 0 ? big_seconds / small_seconds : 0;
}
BENCHMARK(BM_CountPage_24MillionFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  TForm1 window;
  form = &window;
  window.show();
  window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
  QCoreApplication::processEvents();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("count page, 24,330,240 frames: %.3f ms per click (four frames: %.3f ms), ratio %.1f\n",
              big_seconds * 1e3, small_seconds * 1e3, small_seconds > 0 ? big_seconds / small_seconds : 0.0);
  return 0;
}
