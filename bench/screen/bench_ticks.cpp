// What one tick's grab costs on a 1920x1080 hole when nothing under it changed,
// when one line of text was printed (a 1000x13 strip), and when the whole hole
// is read as without change watching, side by side in one run on a private Xvfb.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/x_screen_source.h"
#include "report/run_times.h"
#include "support/root_area.h"
#include "support/xvfb_server.h"

namespace {

using glimmerbox::FrameImage;
using glimmerbox::GrabResult;
using glimmerbox::XScreenSource;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::string display;

// A connection that prints lines of "text" onto the root window.
class Printer {
 public:
  Printer() : connection(xcb_connect(display.c_str(), nullptr)) {
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
  }
  ~Printer() { xcb_disconnect(connection); }
  // One 13-pixel line in the next place, in a new colour; returns once drawn.
  void PrintLine() {
    const uint32_t colour = 0x101010u * (line % 15 + 1);
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{100, static_cast<int16_t>(100 + 13 * (line % 48)), 1000, 13};
    xcb_poly_fill_rectangle(connection, root, gc, 1, &r);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    ++line;
  }
  xcb_connection_t* connection;
  xcb_window_t root = 0;
  xcb_gcontext_t gc = 0;
  int line = 0;
};

// range(0): 0 = nothing changed, 1 = a line printed before each tick,
// 2 = change watching off (every tick reads the whole hole).
void BM_Tick(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Printer printer;
  testsupport::RootArea area(printer.root, QRect(0, 0, kWidth, kHeight));
  if (kind == 2) ::setenv("GLIMMERBOX_WHOLE_GRABS", "1", 1);
  XScreenSource source(area);
  ::unsetenv("GLIMMERBOX_WHOLE_GRABS");
  // Buffers come back in turn, as from the frame queue.
  std::array<FrameImage, 3> pool;
  size_t next = 0;
  source.GrabFrame(pool[next], true);
  int64_t filled = 0;
  for (auto _ : state) {
    if (kind == 1) {
      state.PauseTiming();
      printer.PrintLine();
      state.ResumeTiming();
    }
    FrameImage& buffer = pool[(next + 1) % pool.size()];
    if (source.GrabChangedFrame(buffer, true) == GrabResult::kFilled) {
      next = (next + 1) % pool.size();
      ++filled;
    }
    benchmark::DoNotOptimize(buffer.pixels);
  }
  state.counters["filled"] =
      benchmark::Counter(static_cast<double>(filled), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kMicrosecond);

// The ratios of the run's times against reading the whole hole, from each
// benchmark's median when run with repetitions.
void PrintRatios(const bench::RunTimeReporter& times) {
  const auto whole = times.Find("BM_Tick/2");
  const auto still = times.Find("BM_Tick/0");
  const auto printing = times.Find("BM_Tick/1");
  if (!whole || !still || !printing) return;
  std::printf("\nratios (same run; wall time counts the X server too, CPU only ours):\n");
  const auto print = [&](const char* label, const bench::RunTime& tick) {
    std::printf("%-28s wall %6.3fx   CPU %6.3fx\n", label, tick.wall / whole->wall,
                tick.cpu / whole->cpu);
  };
  print("still tick / whole grab", *still);
  print("printing tick / whole grab", *printing);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testsupport::XvfbServer server(kWidth, kHeight, 24);
  if (!server.ok()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  display = server.display();
  ::setenv("DISPLAY", display.c_str(), 1);
  bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
