#pragma once

#include <cstdint>
#include <vector>

namespace glimmerbox {

// The shutter sound, a complete RIFF WAVE file: PCM, 2 channels, 44100
// samples per second, 16 bits, 62208 bytes of samples (about 0.35 s).
// Synthesised once on first use: two short clicks of decaying noise, the
// mirror flipping up and coming down.
const std::vector<uint8_t>& ShutterWave();

}  // namespace glimmerbox
