#include "resources/shutter_sound.h"

#include <algorithm>
#include <cmath>

namespace glimmerbox {

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;
constexpr uint32_t kDataBytes = 62208;
constexpr uint32_t kFrames = kDataBytes / (kChannels * kBits / 8);

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// One click: noise through a one-pole low-pass, with a fast attack and an
// exponential decay, starting at `start` seconds.
double Click(double t, double start, double decay) {
  if (t < start) return 0.0;
  const double age = t - start;
  const double attack = std::min(1.0, age / 0.0015);
  return attack * std::exp(-age / decay);
}

std::vector<uint8_t> Synthesise() {
  std::vector<uint8_t> wave;
  wave.reserve(44 + kDataBytes);
  PutTag(wave, "RIFF");
  PutU32(wave, 36 + kDataBytes);
  PutTag(wave, "WAVE");
  PutTag(wave, "fmt ");
  PutU32(wave, 16);
  PutU16(wave, 1);  // PCM
  PutU16(wave, kChannels);
  PutU32(wave, kRate);
  PutU32(wave, kRate * kChannels * kBits / 8);
  PutU16(wave, kChannels * kBits / 8);
  PutU16(wave, kBits);
  PutTag(wave, "data");
  PutU32(wave, kDataBytes);

  uint32_t seed = 0x2545F491u;
  double lowPass = 0.0;
  for (uint32_t i = 0; i < kFrames; ++i) {
    seed = seed * 1664525u + 1013904223u;  // fixed seed: the same sound every run
    const double noise = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2 - 1;
    lowPass += 0.35 * (noise - lowPass);
    const double t = static_cast<double>(i) / kRate;
    const double envelope = Click(t, 0.0, 0.018) + 0.7 * Click(t, 0.11, 0.03);
    // Fade out over the last 20 ms so the sound ends without a click of its own.
    const double tail = std::min(1.0, (static_cast<double>(kFrames - i) / kRate) / 0.02);
    const double value = std::clamp(lowPass * envelope * tail * 1.6, -1.0, 1.0);
    const auto sample = static_cast<int16_t>(std::lround(value * 30000));
    for (int c = 0; c < kChannels; ++c) PutU16(wave, static_cast<uint16_t>(sample));
  }
  return wave;
}

}  // namespace

const std::vector<uint8_t>& ShutterWave() {
  static const std::vector<uint8_t> wave = Synthesise();
  return wave;
}

}  // namespace glimmerbox
