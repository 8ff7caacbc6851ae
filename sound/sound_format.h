#pragma once

#include <array>
#include <cstdlib>

namespace glimmerbox {

// The sampling rates the program offers, in the order of the format dialog's list.
inline constexpr std::array<int, 9> kSamplingRates = {8000,  11025, 12000, 16000, 22050,
                                                      24000, 32000, 44100, 48000};

// How the recorded sound is stored, numbered as the settings file and the
// format dialog's type list number it. A number read from a settings file may
// be none of these: NearestOfferedSoundFormat brings it in before recording.
enum class SampleType : int {
  kPcm8 = 0,   // 8-bit PCM
  kPcm16 = 1,  // 16-bit PCM
  kMuLaw = 2,  // G.711 mu-law, from 16-bit input
  kALaw = 3,   // G.711 A-law, from 16-bit input
};

// Channels, samples per second and sample type of the sound recorded with a movie.
struct SoundFormat {
  int channels;
  int samplesPerSec;
  SampleType sampleType;
  bool operator==(const SoundFormat&) const = default;
};

// The offered format nearest to the one given: a settings file may hold any
// numbers, and a format outside the offered ones cannot be recorded (the
// input refuses it and the movie would declare sound no player can read).
// Channels go to 1 or 2, the type into 0..3, the rate to the nearest offered
// rate (the lower one of two as near).
inline SoundFormat NearestOfferedSoundFormat(int channels, int samplesPerSec, int sampleType) {
  const int type = sampleType < 0 ? 0 : sampleType > 3 ? 3 : sampleType;
  SoundFormat format{channels < 2 ? 1 : 2, kSamplingRates.front(), static_cast<SampleType>(type)};
  for (int rate : kSamplingRates) {
    if (std::abs(static_cast<long long>(rate) - samplesPerSec) <
        std::abs(static_cast<long long>(format.samplesPerSec) - samplesPerSec))
      format.samplesPerSec = rate;
  }
  return format;
}

}  // namespace glimmerbox
