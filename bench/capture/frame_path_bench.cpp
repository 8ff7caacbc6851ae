// What a compressed 1920x1080 tick costs from the screen to the encoder's
// 4:2:0 planes, every tick reading the whole hole (full motion): the frame
// copied into bottom-up rows by the grab and converted by the frame writer,
// against the frame read by the server straight into its own shared segment
// and converted from there. Side by side in one run on a private Xvfb; the
// encoder itself (x264) is left out, as it costs the same either way.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/x_screen_source.h"
#include "platform/codecs/dib_frame_source.h"
#include "support/root_area.h"
#include "support/xvfb_server.h"

namespace {

using glimmerbox::FrameImage;
using glimmerbox::XScreenSource;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Paints a pattern over the whole screen, so that the planes are not flat.
void PaintScreen(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, root, 0, nullptr);
  for (int y = 0; y < kHeight; y += 8) {
    for (int x = 0; x < kWidth; x += 64) {
      const uint32_t colour = static_cast<uint32_t>(x * 131 + y * 977) & 0xffffffu;
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
      const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y), 64, 8};
      xcb_poly_fill_rectangle(c, root, gc, 1, &r);
    }
  }
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// range(0): 0 = copied into bottom-up rows, 1 = read straight into the segment.
void BM_CompressedTick(benchmark::State& state) {
  const bool direct = state.range(0) == 1;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  testsupport::RootArea area(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                             QRect(0, 0, kWidth, kHeight));
  xcb_disconnect(c);
  ::setenv("GLIMMERBOX_WHOLE_GRABS", "1", 1);
  XScreenSource source(area);
  ::unsetenv("GLIMMERBOX_WHOLE_GRABS");
  source.AcceptTopDownFrames(direct);
  const auto layout = platform::codecs::DibLayout::From(platform::DibHeader(kWidth, kHeight, 32));
  auto planes = platform::codecs::DibFrameSource::Create(*layout, AV_PIX_FMT_YUV420P);
  // Buffers come back in turn, as from the frame queue.
  std::array<FrameImage, 3> pool;
  // Each buffer is made (and its pages first touched) once before timing, as
  // a recording does at its start.
  for (FrameImage& frame : pool) source.GrabFrame(frame, true);
  size_t next = 0;
  for (auto _ : state) {
    FrameImage& frame = pool[next];
    next = (next + 1) % pool.size();
    source.GrabFrame(frame, true);
    const AVFrame* converted = frame.header().biHeight < 0
                                   ? planes->PrepareTopDown(frame.pixels, frame.changes)
                                   : planes->Prepare(frame.pixels);
    if (converted == nullptr || (frame.header().biHeight < 0) != direct) {
      state.SkipWithError("the frame did not take the path asked for");
      break;
    }
    benchmark::DoNotOptimize(converted->data[0]);
  }
}

BENCHMARK(BM_CompressedTick)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Prints as usual and gives the ratio at the end, from each benchmark's
// median when run with repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string kind = run.run_name.args;
      if (median || !medians.count(kind)) {
        wall[kind] = run.GetAdjustedRealTime();
        cpu[kind] = run.GetAdjustedCPUTime();
      }
      if (median) medians[kind] = true;
    }
  }
  void PrintRatio() const {
    if (wall.size() < 2) return;
    std::printf(
        "\nread straight / copied (same run; wall counts the X server too, CPU only ours):\n"
        "wall %6.3fx   CPU %6.3fx\n",
        wall.at("1") / wall.at("0"), cpu.at("1") / cpu.at("0"));
  }

 private:
  std::map<std::string, double> wall, cpu;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testsupport::XvfbServer server(kWidth, kHeight, 24);
  if (!server.ok()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  ::setenv("DISPLAY", server.display().c_str(), 1);
  PaintScreen(server.display());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
