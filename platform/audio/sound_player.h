#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::audio {

// The PCM that playback opens unless told otherwise: $GLIMMERBOX_PLAYBACK_PCM,
// else ALSA's "default".
std::string DefaultPlaybackPcm();

// Plays short RIFF WAVE sounds (linear PCM, 8 or 16 bits) such as a shutter
// click. Each sound plays on a detached worker so the caller never waits for
// the sound device; a new sound cuts off the one still playing.
//
// Threads: one owner thread (the GUI thread in the program) calls Play and
// Silence; each sound's worker shares only `shared` with it, which outlives
// the player while a worker still plays.
class SoundPlayer {
 public:
  explicit SoundPlayer(std::string pcmName = DefaultPlaybackPcm());
  ~SoundPlayer();  // cuts off a sound still playing
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Copies the WAVE file's bytes and starts playing them. False, and nothing
  // plays, when the bytes are not a PCM WAVE file this player understands.
  // Whether the sound device then accepts the sound is not reported.
  bool Play(const void* wave, size_t size);
  // Cuts off the sound still playing, if any, without starting another.
  void Silence();

 private:
  struct Shared;
  std::string pcmName;
  std::shared_ptr<Shared> shared;
};

}  // namespace platform::audio
