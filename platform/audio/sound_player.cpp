#include "platform/audio/sound_player.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/alsa_quiet.h"

namespace platform::audio {

std::string DefaultPlaybackPcm() {
  const char* name = std::getenv("GLIMMERBOX_PLAYBACK_PCM");
  return name != nullptr && name[0] != '\0' ? name : "default";
}

namespace {

struct PcmSound {
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> samples;
};

uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads the "fmt " and "data" chunks of a RIFF WAVE file. A data chunk longer
// than the file is cut at the end of the file.
bool ParseWave(const uint8_t* bytes, size_t size, PcmSound& sound) {
  if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
      std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  size_t at = 12;
  while (size - at >= 8) {
    const uint8_t* chunk = bytes + at;
    const size_t length = ReadLe32(chunk + 4);
    const size_t available = size - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || available < 16) return false;
      if (ReadLe16(chunk + 8) != 1) return false;  // linear PCM only
      sound.channels = ReadLe16(chunk + 10);
      sound.samplesPerSec = ReadLe32(chunk + 12);
      sound.bitsPerSample = ReadLe16(chunk + 22);
      if (sound.channels == 0 || sound.channels > 8 || sound.samplesPerSec == 0 ||
          (sound.bitsPerSample != 8 && sound.bitsPerSample != 16)) {
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return false;
      const size_t frameBytes = sound.channels * (sound.bitsPerSample / 8u);
      size_t kept = length < available ? length : available;
      kept -= kept % frameBytes;
      sound.samples.assign(chunk + 8, chunk + 8 + kept);
      return true;
    }
    // Chunks are padded to even sizes.
    const size_t skip = length + (length & 1);
    if (skip > available) return false;
    at += 8 + skip;
  }
  return false;
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

constexpr unsigned kPlaybackBufferMicroseconds = 100000;
constexpr unsigned kPlaybackPeriodMicroseconds = 20000;

}  // namespace

// Lives as long as the player or any of its workers.
struct SoundPlayer::Shared {
  std::atomic<uint64_t> generation{0};  // bumped by every Play and Silence
  std::mutex device;                    // one sound on the device at a time
};

namespace {

bool Superseded(const std::atomic<uint64_t>& generation, uint64_t mine) {
  return generation.load(std::memory_order_acquire) != mine;
}

void PlayOnDevice(const std::string& pcmName, const PcmSound& sound,
                  const std::atomic<uint64_t>& generation, uint64_t mine) {
  snd_pcm_t* raw = nullptr;
  if (snd_pcm_open(&raw, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
  PcmHandle pcm(raw);
  const snd_pcm_format_t format =
      sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                         sound.samplesPerSec, 1, kPlaybackBufferMicroseconds) < 0) {
    return;
  }
  const size_t frameBytes = sound.channels * (sound.bitsPerSample / 8u);
  const size_t totalFrames = sound.samples.size() / frameBytes;
  // Small writes, so that a newer sound is noticed within about one period.
  const size_t chunkFrames = std::max<size_t>(1, sound.samplesPerSec / 50);
  size_t done = 0;
  while (done < totalFrames) {
    if (Superseded(generation, mine)) {
      snd_pcm_drop(pcm.get());
      return;
    }
    const size_t frames = std::min(chunkFrames, totalFrames - done);
    snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), sound.samples.data() + done * frameBytes,
                                         static_cast<snd_pcm_uframes_t>(frames));
    if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
    if (n < 0) return;
    done += static_cast<size_t>(n);
  }
  // Let the queued tail play out, still listening for a newer sound.
  while (snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING) {
    if (Superseded(generation, mine)) {
      snd_pcm_drop(pcm.get());
      return;
    }
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm.get(), &delay) < 0 || delay <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  snd_pcm_drain(pcm.get());
}

}  // namespace

SoundPlayer::SoundPlayer(std::string pcmName)
    : pcmName(std::move(pcmName)), shared(std::make_shared<Shared>()) {}

SoundPlayer::~SoundPlayer() { Silence(); }

bool SoundPlayer::Play(const void* wave, size_t size) {
  auto sound = std::make_shared<PcmSound>();
  if (!ParseWave(static_cast<const uint8_t*>(wave), size, *sound)) return false;
  SilenceAlsaDiagnostics();
  const uint64_t mine = shared->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::thread([state = shared, name = pcmName, sound, mine] {
    // The previous worker gives up the device as soon as it sees the newer
    // generation, so sounds never overlap.
    std::lock_guard guard(state->device);
    if (Superseded(state->generation, mine)) return;
    PlayOnDevice(name, *sound, state->generation, mine);
  }).detach();
  return true;
}

void SoundPlayer::Silence() { shared->generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace platform::audio
