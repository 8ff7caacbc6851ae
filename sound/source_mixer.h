#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace glimmerbox {

// Adds `bytes` of samples from `add` into `into`, clipped at full scale:
// 8-bit unsigned (silence 128) or 16-bit signed samples.
void MixSaturated(uint8_t* into, const uint8_t* add, size_t bytes, int bitsPerSample);

// Makes the movie's blocks out of one or two sound sources recorded side by
// side, each handing over pieces of any length as it gets them.
//
// The first source still there leads: each of its full blocks becomes one
// block of the movie, so the movie's sound keeps the leader's clock, as a
// single device does. The other source follows: its sound waits in a queue
// and is mixed into the leader's blocks, a block's worth each time. It is
// mixed in only once it holds a block and a half (the pieces of two sources
// do not come at the same moments); when it runs short (its clock slower
// than the leader's) the block gets what it has and it waits for a block
// and a half again; when it gets more than four blocks ahead (its clock
// faster) its oldest sound is dropped down to a block and a half. So the
// follower lags the leader by 40 to 160 ms and two clocks never drift apart.
// A source that is lost is left out; a lost leader hands the lead on.
//
// Not thread-safe: its owner calls it from one thread at a time.
class SourceMixer {
 public:
  using BlockHandler = std::function<void(const uint8_t* block, uint32_t bytes)>;

  // Prepares for `sources` sources (1 or 2) of whole frames of `frameBytes`,
  // put together into blocks of `blockBytes` (a whole number of frames).
  void Reset(size_t sources, uint32_t blockBytes, uint32_t frameBytes, int bitsPerSample);
  // Forgets every piece not yet in a block (each start and resume).
  void Restart();
  // Takes a piece of one source; hands every block it completes to `onBlock`.
  void Push(size_t source, const uint8_t* data, size_t bytes, const BlockHandler& onBlock);
  // The source gives no more sound; hands over blocks its loss completes.
  void Lose(size_t source, const BlockHandler& onBlock);

  bool AllLost() const;
  // Bytes of the follower waiting, for tests.
  size_t Waiting(size_t source) const {
    return source < queues.size() ? queues[source].bytes.size() - queues[source].start : 0;
  }

  static constexpr uint32_t kFollowerStartHalfBlocks = 3;  // a block and a half
  static constexpr uint32_t kFollowerMostBlocks = 4;

 private:
  struct Queue {
    std::vector<uint8_t> bytes;
    size_t start = 0;  // bytes before it are used
    bool lost = false;
    bool mixing = false;  // a follower that has filled up to its start
    size_t Size() const { return bytes.size() - start; }
    void Consume(size_t count);
  };

  // The leader and the follower among the sources still there; none: npos.
  size_t Leader() const;
  size_t Follower() const;
  void MakeBlocks(const BlockHandler& onBlock);

  std::vector<Queue> queues;
  std::vector<uint8_t> block;
  uint32_t blockBytes = 0;
  uint32_t frameBytes = 1;
  int bitsPerSample = 16;
};

}  // namespace glimmerbox
