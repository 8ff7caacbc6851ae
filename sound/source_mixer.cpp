/*
 * Joins pieces from several sources into fixed-size blocks, with one source setting the pace. Push
 * queues a piece: the leader's pieces drive MakeBlocks, while the follower's only wait to be mixed
 * in. Roles are not stored but worked out from the lost flags, so Lose changes them just by
 * setting one. Reset must come first, as Push ignores everything while the block size is 0.
 */
#include "sound/source_mixer.h"

#include <algorithm>
#include <cstring>

namespace glimmerbox {

namespace {
constexpr size_t kNone = static_cast<size_t>(-1);
}

void MixSaturated(uint8_t* into, const uint8_t* add, size_t bytes, int bitsPerSample) {
  if (bitsPerSample == 8) {
    for (size_t i = 0; i < bytes; ++i) {
      // Both samples carry the 128 offset, so one is taken off: 200 and 100 give 172, while 200
      // and 200 give 272, clipped to 255.
      const int sum = int{into[i]} + int{add[i]} - 128;
      into[i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
    }
    return;
  }
  // Unaligned buffers are possible (the server's pieces): copy samples out.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t a = 0;
    int16_t b = 0;
    std::memcpy(&a, into + i, 2);
    std::memcpy(&b, add + i, 2);
    const auto sum = static_cast<int16_t>(std::clamp(int{a} + int{b}, -32768, 32767));
    std::memcpy(into + i, &sum, 2);
  }
}

void SourceMixer::Queue::Consume(size_t count) {
  start += std::min(count, Size());
  // Compact now and then rather than on every block.
  if (start > 0 && start >= bytes.size() / 2) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
  }
}

void SourceMixer::Reset(size_t sources, uint32_t blockBytes_, uint32_t frameBytes_,
                        int bitsPerSample_) {
  queues.assign(sources, Queue{});
  blockBytes = blockBytes_;
  // At least 1, because queue sizes are divided by it.
  frameBytes = std::max<uint32_t>(frameBytes_, 1);
  bitsPerSample = bitsPerSample_;
  block.assign(blockBytes, 0);
}

// Lost sources stay lost; only Reset brings them back.
void SourceMixer::Restart() {
  for (Queue& q : queues) {
    q.bytes.clear();
    q.start = 0;
    q.mixing = false;
  }
}

size_t SourceMixer::Leader() const {
  for (size_t i = 0; i < queues.size(); ++i) {
    if (!queues[i].lost) return i;
  }
  return kNone;
}

size_t SourceMixer::Follower() const {
  const size_t leader = Leader();
  // Without this check, kNone + 1 would wrap to 0.
  if (leader == kNone) return kNone;
  for (size_t i = leader + 1; i < queues.size(); ++i) {
    if (!queues[i].lost) return i;
  }
  return kNone;
}

bool SourceMixer::AllLost() const { return Leader() == kNone; }

void SourceMixer::Push(size_t source, const uint8_t* data, size_t bytes,
                       const BlockHandler& onBlock) {
  if (source >= queues.size() || queues[source].lost || blockBytes == 0) return;
  Queue& q = queues[source];
  q.bytes.insert(q.bytes.end(), data, data + bytes);
  if (source == Follower()) {
    const size_t most = size_t{kFollowerMostBlocks} * blockBytes;
    // With blocks of 1000 bytes and frames of 4, a queue above 4000 bytes is cut to its newest
    // 1500.
    if (q.Size() > most) {
      // Ahead by more than the queue may hold: keep the newest sound only.
      const size_t keep =
          size_t{kFollowerStartHalfBlocks} * blockBytes / 2 / frameBytes * frameBytes;
      q.Consume(q.Size() - keep);
    }
    if (!q.mixing && q.Size() * 2 >= size_t{kFollowerStartHalfBlocks} * blockBytes) q.mixing = true;
    return;
  }
  MakeBlocks(onBlock);
}

void SourceMixer::MakeBlocks(const BlockHandler& onBlock) {
  const size_t leader = Leader();
  if (leader == kNone) return;
  Queue& lead = queues[leader];
  const size_t follower = Follower();
  while (lead.Size() >= blockBytes) {
    std::memcpy(block.data(), lead.bytes.data() + lead.start, blockBytes);
    lead.Consume(blockBytes);
    if (follower != kNone && queues[follower].mixing) {
      Queue& follow = queues[follower];
      // Only whole frames are taken, so the channels stay in step; a partial frame waits for its
      // rest.
      const size_t have = std::min<size_t>(follow.Size() / frameBytes * frameBytes, blockBytes);
      MixSaturated(block.data(), follow.bytes.data() + follow.start, have, bitsPerSample);
      follow.Consume(have);
      // Ran short: the rest of this block has the leader alone, and the
      // follower fills up again before it is mixed in.
      if (have < blockBytes) follow.mixing = false;
    }
    // The handler must use or copy the data before it returns, since the next block overwrites the
    // same buffer.
    onBlock(block.data(), blockBytes);
  }
}

void SourceMixer::Lose(size_t source, const BlockHandler& onBlock) {
  if (source >= queues.size() || queues[source].lost) return;
  const bool wasLeader = source == Leader();
  Queue& q = queues[source];
  q.lost = true;
  q.bytes.clear();
  q.start = 0;
  // Losing the follower completes no block; the leader simply goes on alone.
  if (!wasLeader) return;
  // The follower leads from here on: its waiting sound follows on at once.
  const size_t leader = Leader();
  if (leader != kNone) {
    queues[leader].mixing = false;
    // Two and a half waiting blocks give two now, and the half stays queued for the next piece.
    MakeBlocks(onBlock);
  }
}

}  // namespace glimmerbox
