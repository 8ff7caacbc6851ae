/*
 * Scans recorded sample blocks for their extremes and turns these into pictures of level bars.
 * FeedBlock keeps the highest and lowest sample of each channel, and UpdateBar converts them to
 * decibels and has the bar draw them. Drawing means computing a MeterPicture for the canvas's
 * current size and publishing it there; no widget is touched. Both bars share one PeakHold, so the
 * held line follows the louder channel. Reset has to set the channel count and sample width before
 * blocks arrive, since the scan depends on both.
 */
#include "sound/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glimmerbox {

namespace {

// The inner area of a bar: its client area less a 2-pixel border that is
// never painted, and the pixel row of a level between -24 dB (bottom) and
// 0 dB (top).
struct BarGeometry {
  int left;
  int top;
  int right;
  int bottom;

  explicit BarGeometry(MeterClientSize client)
      : left(2), top(2), right(client.width - 2), bottom(client.height - 2) {}

  int Row(double db) const {
    // Rows grow downwards, so a louder level gives a smaller row. For a client height of 100, top
    // is 2, bottom 98 and h 96: -24 dB falls on row 98, -6 dB on 26, -3 dB on 14 and 0 dB on 2.
    const int h = bottom - top;
    return static_cast<int>(bottom - h * (db + 24.0) / 24.0);
  }
};

constexpr double kQuietestDb = -24;
constexpr double kYellowDb = -6;
constexpr double kRedDb = -3;

}  // namespace

// The three zones share their boundary rows: a fill excludes its bottom row, so neighbours meet
// without a gap or an overlap.
MeterPicture LevelBar::IdlePicture(MeterClientSize client) {
  const BarGeometry g(client);
  const int yellowRow = g.Row(kYellowDb);
  const int redRow = g.Row(kRedDb);
  MeterPicture picture;
  picture.Fill(g.left, yellowRow, g.right, g.bottom, kUnlitGreen);
  picture.Fill(g.left, redRow, g.right, yellowRow, kUnlitYellow);
  picture.Fill(g.left, g.top, g.right, redRow, kUnlitRed);
  return picture;
}

MeterPicture LevelBar::LevelPicture(MeterClientSize client, double levelDb, double heldDb) {
  const BarGeometry g(client);
  const int yellowRow = g.Row(kYellowDb);
  const int redRow = g.Row(kRedDb);
  const int levelRow = g.Row(levelDb);
  MeterPicture picture;
  // The zone holding the level is split at levelRow, lit below and unlit above; zones under it are
  // fully lit, zones over it unlit. That takes four fills at most, which is all MeterPicture has
  // room for. A level at or below -24 dB would put levelRow on or under the bottom edge, so it
  // gets the idle picture instead.
  if (levelDb <= kQuietestDb) {
    picture = IdlePicture(client);
  } else if (levelDb < kYellowDb) {
    picture.Fill(g.left, levelRow, g.right, g.bottom, kLitGreen);
    picture.Fill(g.left, yellowRow, g.right, levelRow, kUnlitGreen);
    picture.Fill(g.left, redRow, g.right, yellowRow, kUnlitYellow);
    picture.Fill(g.left, g.top, g.right, redRow, kUnlitRed);
  } else if (levelDb < kRedDb) {
    picture.Fill(g.left, yellowRow, g.right, g.bottom, kLitGreen);
    picture.Fill(g.left, levelRow, g.right, yellowRow, kLitYellow);
    picture.Fill(g.left, redRow, g.right, levelRow, kUnlitYellow);
    picture.Fill(g.left, g.top, g.right, redRow, kUnlitRed);
  } else {
    picture.Fill(g.left, yellowRow, g.right, g.bottom, kLitGreen);
    picture.Fill(g.left, redRow, g.right, yellowRow, kLitYellow);
    picture.Fill(g.left, levelRow, g.right, redRow, kLitRed);
    picture.Fill(g.left, g.top, g.right, levelRow, kUnlitRed);
  }
  // The hold line shows even over a quiet bar while a louder block is held.
  if (heldDb > kQuietestDb) {
    // The line takes the lit colour of the zone it lies in, with the same limits as the fills: a
    // held -6 dB is already yellow, a held -3 dB red.
    const MeterColour colour = heldDb < kYellowDb ? kLitGreen
                               : heldDb < kRedDb  ? kLitYellow
                                                  : kLitRed;
    picture.hasHoldLine = true;
    picture.holdLine = MeterLine{g.left, g.right, g.Row(heldDb), colour};
  }
  return picture;
}

void LevelBar::DrawIdle() {
  MeterCanvas* canvas = Window();
  if (canvas != nullptr) canvas->Publish(IdlePicture(canvas->ClientSize()));
}

// Decibels relative to full scale, 2^(bits-1): a magnitude of 16384 in 16 bits gives about -6.02,
// just inside green. The extremes are widened to int before abs, as 32768 does not fit in an
// int16_t.
double LevelBar::LevelDb(int16_t highest, int16_t lowest, int bitsPerSample) {
  const int magnitude =
      std::max(std::abs(static_cast<int>(highest)), std::abs(static_cast<int>(lowest)));
  const double full = std::pow(2.0, bitsPerSample - 1);
  // A magnitude of 0 gives minus infinity here, which the comparison below catches. The 1.1 puts
  // the limit between steps 1 and 2, so 1 goes to the floor (-96 for 16 bits, -48 for 8) and 2
  // keeps its real level.
  const double level = 20.0 * std::log10(magnitude / full);
  // Silence (and the lowest step above it) sits on a floor well below the bar.
  if (level < 20.0 * std::log10(1.1 / full)) return -6.0 * bitsPerSample;
  return level;
}

void LevelBar::DrawLevel(double levelDb, int bitsPerSample, PeakHold& hold, uint32_t now) {
  const double floorDb = -6.0 * bitsPerSample;
  if (!hold.started) {
    hold.started = true;
    hold.heldDb = floorDb;
  }
  // The reset comes before the comparison with the new level, so the line drops straight to the
  // current level and never shows the bare floor in between.
  if (hold.lastReset + 1000u < now) {
    hold.heldDb = floorDb;
    hold.lastReset = now;
  }
  if (hold.heldDb < levelDb) hold.heldDb = levelDb;
  MeterCanvas* canvas = Window();
  if (canvas != nullptr) canvas->Publish(LevelPicture(canvas->ClientSize(), levelDb, hold.heldDb));
}

LevelMeterSet::LevelMeterSet(MeterClock clock) : clock(std::move(clock)) {}

void LevelMeterSet::AttachWindows(MeterCanvas* left, MeterCanvas* right) {
  bars[0].AttachWindow(left);
  bars[1].AttachWindow(right);
}

void LevelMeterSet::SetEnabled(bool enabled) {
  bars[0].SetEnabled(enabled);
  bars[1].SetEnabled(enabled);
}

void LevelMeterSet::Redraw(int count) {
  channels.store(static_cast<uint16_t>(count), std::memory_order_relaxed);
  bars[0].DrawIdle();
  bars[1].DrawIdle();
}

void LevelMeterSet::Reset(int count, int bits) {
  channels.store(static_cast<uint16_t>(count), std::memory_order_relaxed);
  bitsPerSample.store(static_cast<uint16_t>(bits), std::memory_order_relaxed);
  // Only the extremes are cleared; the peak hold carries over and expires by its own clock.
  for (auto& channel : peaks) channel[0] = channel[1] = 0;
}

// Expects stereo samples interleaved, left first. Widths other than 8 and 16 bits are skipped, and
// the result is true either way.
bool LevelMeterSet::FeedBlock(const void* samples, uint32_t byteCount) {
  const int bits = bitsPerSample.load(std::memory_order_relaxed);
  const bool stereo = channels.load(std::memory_order_relaxed) == 2;
  if (bits != 8 && bits != 16) return true;
  const uint32_t count = byteCount * 8u / static_cast<uint32_t>(bits);
  // Starting from zero means a block wholly on one side of the middle reports 0 for the other
  // extreme.
  int16_t block[2][2]{};  // [channel][highest, lowest]
  auto take = [&](uint32_t i, int value) {
    const int channel = stereo ? static_cast<int>(i & 1u) : 0;
    if (value >= 0) {
      if (value > block[channel][0]) block[channel][0] = static_cast<int16_t>(value);
    } else if (value < block[channel][1]) {
      block[channel][1] = static_cast<int16_t>(value);
    }
  };
  if (bits == 8) {
    const auto* bytes = static_cast<const uint8_t*>(samples);
    // 127, not 128, is taken as the middle, so full scale upwards is 128.
    for (uint32_t i = 0; i < count; ++i) take(i, static_cast<int>(bytes[i]) - 127);
  } else {
    const auto* words = static_cast<const int16_t*>(samples);
    for (uint32_t i = 0; i < count; ++i) take(i, words[i]);
  }
  peaks[0][0] = block[0][0];
  peaks[0][1] = block[0][1];
  // A mono block leaves the second channel's peaks and bar as they were.
  if (stereo) {
    peaks[1][0] = block[1][0];
    peaks[1][1] = block[1][1];
  }
  UpdateBar(bars[0], bits);
  if (stereo) UpdateBar(bars[1], bits);
  return true;
}

// A disabled bar is redrawn idle on each block and leaves the shared hold alone, so its channel
// does not raise the other bar's line.
void LevelMeterSet::UpdateBar(LevelBar& bar, int bits) {
  if (bar.Window() == nullptr) return;
  if (!bar.Enabled()) {
    bar.DrawIdle();
    return;
  }
  const int channel = bar.ChannelIndex();
  bar.DrawLevel(LevelBar::LevelDb(peaks[channel][0], peaks[channel][1], bits), bits, hold, clock());
}

void LevelMeterSet::Pause() {
  bars[0].DrawIdle();
  // With one channel the second bar gets no levels, so there is nothing to clear.
  if (channels.load(std::memory_order_relaxed) == 2) bars[1].DrawIdle();
}

// Storing the same channel count again changes nothing; the call is for blanking both bars.
void LevelMeterSet::Finish() { Redraw(channels.load(std::memory_order_relaxed)); }

}  // namespace glimmerbox
