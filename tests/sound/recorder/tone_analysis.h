#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/external_tool.h"

namespace soundtest {

// The test sound server plays a 1000 Hz sine at an RMS of 11585 (0.354 of
// full scale) into every capture.
inline constexpr double kToneHz = 1000;
inline constexpr double kToneRms = 11585.0 / 32768.0;

// The movie's sound stream as ffmpeg decodes it, as interleaved 16-bit samples.
inline std::vector<int16_t> DecodeSound(const std::filesystem::path& movie) {
  const auto r = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", movie.string(), "-map",
                                       "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  std::vector<int16_t> samples(r.out.size() / 2);
  if (r.exitCode == 0 && !samples.empty()) {
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
  }
  return samples;
}

// One channel of interleaved samples, scaled to full scale 1.
inline std::vector<double> Channel(const std::vector<int16_t>& interleaved, int channels,
                                   int channel) {
  std::vector<double> out;
  for (size_t i = static_cast<size_t>(channel); i < interleaved.size();
       i += static_cast<size_t>(channels)) {
    out.push_back(interleaved[i] / 32768.0);
  }
  return out;
}

inline double Rms(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The strength of one frequency in a stretch of samples (Goertzel), as the
// amplitude of a sine of that frequency.
inline double ToneAmplitude(const std::vector<double>& x, size_t from, size_t to, double hz,
                            double rate) {
  to = std::min(to, x.size());
  if (to <= from) return 0;
  const double w = 2 * M_PI * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

// The frequency from rising zero crossings in [from, to), with hysteresis
// against quantisation noise near zero.
inline double ZeroCrossingHz(const std::vector<double>& x, double rate, size_t from = 0,
                             size_t to = SIZE_MAX) {
  int crossings = 0;
  size_t first = 0, last = 0;
  bool armed = false;
  for (size_t i = from; i < std::min(to, x.size()); ++i) {
    if (x[i] < -0.05) armed = true;
    if (armed && x[i] > 0.05) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
      armed = false;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / static_cast<double>(last - first);
}

// For a failure message: the 40 ms stretches whose own frequency is more than
// a tenth off the tone (a join between recorded stretches stays well inside).
inline std::string StretchesOffTone(const std::vector<double>& x, double rate) {
  const size_t window = static_cast<size_t>(rate / 25);
  std::string report;
  int count = 0;
  for (size_t at = 0; window > 0 && at + window <= x.size(); at += window) {
    const double hz = ZeroCrossingHz(x, rate, at, at + window);
    if (std::abs(hz - kToneHz) <= 0.1 * kToneHz) continue;
    if (++count <= 5) {
      report += " at " + std::to_string(static_cast<double>(at) / rate) +
                " s: " + std::to_string(static_cast<int>(hz)) + " Hz, rms " +
                std::to_string(Rms(x, at, at + window)) + ";";
    }
  }
  return std::to_string(count) + " stretches of 40 ms off the tone" + (count ? ":" : "") + report;
}

}  // namespace soundtest
