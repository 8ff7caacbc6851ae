#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/timer/millisecond_clock.h"
#include "sound/meter_canvas.h"

namespace glimmerbox {

// A millisecond tick count that wraps at 2^32, like the system tick counter.
using MeterClock = std::function<uint32_t()>;

// The peak hold shared by both bars: the highest level drawn since the last
// reset, reset at the first drawing more than a second after the previous one.
struct PeakHold {
  double heldDb = 0;
  uint32_t lastReset = 0;
  bool started = false;
};

// One vertical level bar: green, yellow and red zones over -24..0 dB and the
// peak-hold line. It computes pictures and publishes them to its canvas. The
// canvas and the switch are set on the GUI thread and read by the thread that
// draws (the sound thread while recording, the GUI thread otherwise).
class LevelBar {
 public:
  static constexpr MeterColour kLitGreen{0, 255, 0};
  static constexpr MeterColour kUnlitGreen{0, 128, 0};
  static constexpr MeterColour kLitYellow{255, 255, 0};
  static constexpr MeterColour kUnlitYellow{128, 128, 0};
  static constexpr MeterColour kLitRed{255, 0, 0};
  static constexpr MeterColour kUnlitRed{128, 0, 0};

  explicit LevelBar(int channelIndex) : channelIndex(channelIndex) {}

  void AttachWindow(MeterCanvas* canvas) { window.store(canvas, std::memory_order_release); }
  MeterCanvas* Window() const { return window.load(std::memory_order_acquire); }
  void SetEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }
  bool Enabled() const { return enabled.load(std::memory_order_relaxed); }
  int ChannelIndex() const { return channelIndex; }

  void DrawIdle();
  // The level of the bar's channel in the last block, from the block's
  // highest and lowest sample values.
  static double LevelDb(int16_t highest, int16_t lowest, int bitsPerSample);
  void DrawLevel(double levelDb, int bitsPerSample, PeakHold& hold, uint32_t now);

  // The pictures for a client area, computed as the bar paints them.
  static MeterPicture IdlePicture(MeterClientSize client);
  static MeterPicture LevelPicture(MeterClientSize client, double levelDb, double heldDb);

 private:
  std::atomic<MeterCanvas*> window{nullptr};
  std::atomic<bool> enabled{true};
  const int channelIndex;
};

// The two bars (left or only channel, right channel) and the per-block scan
// that feeds them. FeedBlock runs on the sound thread; the other operations
// run on the GUI thread. Each bar publishes its pictures through its canvas,
// which has a lock of its own.
class LevelMeterSet {
 public:
  explicit LevelMeterSet(MeterClock clock = &platform::timer::NowMs);

  void AttachWindows(MeterCanvas* left, MeterCanvas* right);  // GUI thread
  void SetEnabled(bool enabled);                              // GUI thread
  void Redraw(int channels);                                  // GUI thread
  // GUI thread, before the device runs.
  void Reset(int channels, int bitsPerSample);
  // Sound thread, one block at a time.
  bool FeedBlock(const void* samples, uint32_t byteCount);
  void Pause();   // GUI thread, after the device stopped
  void Finish();  // GUI thread, after the device was reset

  LevelBar& Bar(int index) { return bars[index]; }
  // The last block's extremes: [channel][0] highest, [channel][1] lowest.
  int16_t Peak(int channel, int which) const { return peaks[channel][which]; }

 private:
  void UpdateBar(LevelBar& bar, int bitsPerSample);

  LevelBar bars[2]{LevelBar(0), LevelBar(1)};
  // Written on the GUI thread, read by FeedBlock.
  std::atomic<uint16_t> channels{1};
  std::atomic<uint16_t> bitsPerSample{16};
  // The sound thread's own: touched by FeedBlock only (and Reset before the
  // device runs).
  int16_t peaks[2][2]{};
  PeakHold hold;
  MeterClock clock;
};

}  // namespace glimmerbox
