#include "sound/source_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace glimmerbox {
namespace {

struct MixCase {
  int bits;
  std::vector<int> into, add, expected;
};

std::vector<uint8_t> Bytes(const std::vector<int>& samples, int bits) {
  std::vector<uint8_t> out;
  for (int v : samples) {
    if (bits == 8) {
      out.push_back(static_cast<uint8_t>(v));
    } else {
      const auto s = static_cast<int16_t>(v);
      out.push_back(static_cast<uint8_t>(s & 0xff));
      out.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
  }
  return out;
}

TEST(MixSaturated, AddsAndClipsAtFullScale) {
  const std::vector<MixCase> cases = {
      {16, {100, -100, 0, 1000}, {-50, -50, 0, 2000}, {50, -150, 0, 3000}},
      {16, {30000, -30000, 32767, -32768}, {10000, -10000, 1, -1}, {32767, -32768, 32767, -32768}},
      // 8-bit samples are unsigned around 128.
      {8, {128, 200, 10, 128, 255}, {128, 200, 10, 77, 1}, {128, 255, 0, 77, 128}},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << "-bit");
    std::vector<uint8_t> into = Bytes(c.into, c.bits);
    const std::vector<uint8_t> add = Bytes(c.add, c.bits);
    MixSaturated(into.data(), add.data(), into.size(), c.bits);
    EXPECT_EQ(into, Bytes(c.expected, c.bits));
  }
}

// 16-bit mono blocks of 8 samples; each source's samples carry its own value
// so that a block shows which sound it holds.
constexpr uint32_t kBlock = 16;

std::vector<uint8_t> Piece(size_t samples, int16_t value) {
  std::vector<uint8_t> out(samples * 2);
  for (size_t i = 0; i < samples; ++i) std::memcpy(out.data() + 2 * i, &value, 2);
  return out;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { mixer.Reset(2, kBlock, 2, 16); }

  void Push(size_t source, size_t samples, int16_t value) {
    const auto piece = Piece(samples, value);
    mixer.Push(source, piece.data(), piece.size(), collect);
  }

  // The value of each sample of every block so far, block by block.
  std::vector<std::vector<int16_t>> blocks;
  SourceMixer::BlockHandler collect = [this](const uint8_t* data, uint32_t bytes) {
    std::vector<int16_t> samples(bytes / 2);
    std::memcpy(samples.data(), data, bytes);
    blocks.push_back(samples);
  };
  SourceMixer mixer;
};

std::vector<int16_t> Block(std::vector<std::pair<int, int16_t>> runs) {
  std::vector<int16_t> out;
  for (auto [count, value] : runs) out.insert(out.end(), static_cast<size_t>(count), value);
  return out;
}

TEST(SourceMixerAlone, OneSourceMakesWholeBlocksOfWhateverPiecesCome) {
  SourceMixer mixer;
  mixer.Reset(1, kBlock, 2, 16);
  std::vector<uint32_t> sizes;
  auto count = [&](const uint8_t*, uint32_t bytes) { sizes.push_back(bytes); };
  for (size_t samples : {3u, 7u, 1u, 20u, 5u}) {
    const auto piece = Piece(samples, 7);
    mixer.Push(0, piece.data(), piece.size(), count);
  }
  // 36 samples: four blocks of 8, four samples waiting.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{kBlock, kBlock, kBlock, kBlock}));
  mixer.Restart();
  const auto piece = Piece(4, 7);
  mixer.Push(0, piece.data(), piece.size(), count);
  EXPECT_EQ(sizes.size(), 4u) << "a restart forgets the piece in progress";
}

TEST_F(MixerTest, TheFollowerIsMixedInOnceItHoldsABlockAndAHalf) {
  Push(1, 11, 100);  // less than a block and a half
  Push(0, 8, 1);
  Push(1, 1, 100);  // now 12 samples: a block and a half
  Push(0, 8, 1);
  Push(0, 8, 1);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], Block({{8, 1}})) << "the leader alone until the follower has filled up";
  EXPECT_EQ(blocks[1], Block({{8, 101}}));
  // Four follower samples were left: the rest of the block is the leader alone,
  // and the follower fills up again before it is mixed in.
  EXPECT_EQ(blocks[2], Block({{4, 101}, {4, 1}}));
  Push(1, 8, 100);
  Push(0, 8, 1);
  EXPECT_EQ(blocks[3], Block({{8, 1}}));
  Push(1, 8, 100);
  Push(0, 8, 1);
  EXPECT_EQ(blocks[4], Block({{8, 101}}));
}

TEST_F(MixerTest, AFollowerFarAheadDropsItsOldestSound) {
  // More than four blocks waiting: only the newest block and a half stays.
  Push(1, 32, 100);
  EXPECT_EQ(mixer.Waiting(1), 64u);
  Push(1, 1, 200);
  EXPECT_EQ(mixer.Waiting(1), 24u);
  Push(0, 16, 1);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], Block({{8, 101}}));
  EXPECT_EQ(blocks[1], Block({{3, 101}, {1, 201}, {4, 1}}));
}

TEST_F(MixerTest, ALostLeaderHandsTheLeadToTheFollowerWithItsWaitingSound) {
  Push(1, 12, 100);
  Push(0, 8, 1);
  Push(0, 5, 1);  // a piece of the leader in progress when it is lost
  Push(1, 12, 100);
  ASSERT_EQ(blocks.size(), 1u);
  mixer.Lose(0, collect);
  EXPECT_FALSE(mixer.AllLost());
  // The follower's 16 waiting samples make two blocks at once.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], Block({{8, 100}}));
  EXPECT_EQ(blocks[2], Block({{8, 100}}));
  Push(0, 8, 1);  // nothing more is taken from a lost source
  Push(1, 8, 100);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[3], Block({{8, 100}}));
  mixer.Lose(1, collect);
  EXPECT_TRUE(mixer.AllLost());
}

TEST_F(MixerTest, ALostFollowerLeavesTheLeaderAlone) {
  Push(1, 12, 100);
  mixer.Lose(1, collect);
  Push(0, 8, 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], Block({{8, 1}}));
}

}  // namespace
}  // namespace glimmerbox
