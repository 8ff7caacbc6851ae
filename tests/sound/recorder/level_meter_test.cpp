/*
 * Feeds hand-made PCM blocks to a LevelMeterSet and checks what comes out at both ends: the peaks
 * it keeps for each channel, and the pictures it publishes to two canvases. A test first calls
 * Reset with the channel count and sample width, since these decide how the bytes of the next
 * FeedBlock are split and scaled. Latest then gives a canvas's newest picture, and Serial tells
 * whether a new one was published at all. Time comes from a plain variable in the fixture, so the
 * peak hold is tested without sleeping.
 */
#include "sound/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace glimmerbox {
namespace {

// A bar of 20 x 100 pixels: inner area x 2..18, rows 2..98, 96 rows high, so
// -6 dB sits on row 26, -3 dB on row 14 and 0 dB on row 2.
constexpr MeterClientSize kClient{20, 100};

std::vector<uint8_t> Bytes8(size_t count, uint8_t fill) {
  return std::vector<uint8_t>(count, fill);
}

// Copies the samples in the machine's own byte order, two bytes each, so 320 samples make a block
// of 640 bytes.
std::vector<uint8_t> Words16(const std::vector<int16_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 2);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// 16-bit samples, quiet except for one chosen value per channel.
std::vector<uint8_t> Block16(int channels, std::vector<int16_t> loudest) {
  std::vector<int16_t> words(640, 3);
  // Index 200 is even, so in stereo the first value falls on the left channel and the second on
  // the right; in mono both belong to the one channel.
  for (size_t i = 0; i < loudest.size(); ++i) words[200 + i] = loudest[i];
  (void)channels;
  return Words16(words);
}

class MeterFixture : public ::testing::Test {
 protected:
  // The clock lambda reads the member at each call, so a test moves time just by assigning to it.
  MeterFixture() : meters([this] { return now; }) {
    left.SetClientSize(kClient.width, kClient.height);
    right.SetClientSize(kClient.width, kClient.height);
    meters.AttachWindows(&left, &right);
  }

  void ExpectFill(const MeterPicture& p, int index, int top, int bottom, MeterColour colour) {
    SCOPED_TRACE(::testing::Message() << "fill " << index);
    // An ASSERT in a helper leaves only the helper, not the test; here it keeps the index within
    // the filled part of the array.
    ASSERT_LT(index, p.fillCount);
    const MeterFill& f = p.fills[static_cast<size_t>(index)];
    EXPECT_EQ(f.left, 2);
    EXPECT_EQ(f.right, 18);
    EXPECT_EQ(f.top, top);
    EXPECT_EQ(f.bottom, bottom);
    EXPECT_EQ(f.colour, colour);
  }

  // Idle means the three zones unlit, listed from the bottom up and touching each other: 72 green
  // rows, then 12 yellow and 12 red.
  void ExpectIdle(const MeterPicture& p) {
    ASSERT_EQ(p.fillCount, 3);
    ExpectFill(p, 0, 26, 98, LevelBar::kUnlitGreen);
    ExpectFill(p, 1, 14, 26, LevelBar::kUnlitYellow);
    ExpectFill(p, 2, 2, 14, LevelBar::kUnlitRed);
  }

  uint32_t now = 5000;
  MeterCanvas left;
  MeterCanvas right;
  // Declared last, so it is destroyed before the canvases it points to and the clock value it
  // reads.
  LevelMeterSet meters;
};

struct LevelCase {
  const char* name;
  int channels;
  int bits;
  std::vector<uint8_t> block;
  double leftDb;
  double rightDb;  // NAN: the right bar must not change
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LevelCase;
// failures then show the case's name instead of raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelTable : public MeterFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTable, BlockPeaksBecomeLevels) {
  const LevelCase& c = GetParam();
  meters.Reset(c.channels, c.bits);
  const uint64_t rightBefore = right.Serial();
  ASSERT_TRUE(meters.FeedBlock(c.block.data(), static_cast<uint32_t>(c.block.size())));
  // Peak(channel, 0) is the highest sample of the block and Peak(channel, 1) the lowest; LevelDb
  // needs both, as either side may be the louder one.
  const double leftDb = LevelBar::LevelDb(meters.Peak(0, 0), meters.Peak(0, 1), c.bits);
  EXPECT_NEAR(leftDb, c.leftDb, 0.005);
  // Exactly one picture for one block: neither attaching the canvas nor Reset may publish one.
  EXPECT_EQ(left.Serial(), 1u);
  if (std::isnan(c.rightDb)) {
    EXPECT_EQ(right.Serial(), rightBefore);
  } else {
    EXPECT_NEAR(LevelBar::LevelDb(meters.Peak(1, 0), meters.Peak(1, 1), c.bits), c.rightDb, 0.005);
    EXPECT_EQ(right.Serial(), rightBefore + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LevelTable,
    ::testing::Values(LevelCase{"Silence8BitSitsOnTheFloor", 1, 8, Bytes8(320, 128), -48, NAN},
                      LevelCase{"Zero16BitSitsOnTheFloor", 1, 16,
                                Words16(std::vector<int16_t>(320, 0)), -96, NAN},
                      LevelCase{"Byte255IsFullScale", 1, 8,
                                [] {
                                  auto b = Bytes8(320, 128);
                                  b[7] = 255;
                                  return b;
                                }(),
                                0, NAN},
                      LevelCase{"Byte0IsJustBelowFullScale", 1, 8,
                                [] {
                                  auto b = Bytes8(320, 128);
                                  // This byte lies 128 steps below the midpoint but is expected to
                                  // count as 127, about -0.07 dB; the tolerance of 0.005 dB is
                                  // tight enough to tell that from 0 dB.
                                  b[9] = 0;
                                  return b;
                                }(),
                                20 * std::log10(127.0 / 128), NAN},
                      LevelCase{"Half16BitScale", 1, 16, Block16(1, {16384}), -6.0206, NAN},
                      LevelCase{"MostNegative16BitIsFullScale", 1, 16, Block16(1, {-32768}), 0,
                                NAN},
                      // Even samples are the left channel, odd ones the right.
                      LevelCase{"StereoSplitsSamplePairs", 2, 16, Block16(2, {8000, -30000}),
                                20 * std::log10(8000 / 32768.0), 20 * std::log10(30000 / 32768.0)},
                      LevelCase{"Stereo8Bit", 2, 8,
                                [] {
                                  auto b = Bytes8(640, 128);
                                  b[10] = 255;
                                  // An odd index, so the right channel: 128 - 31 = 97 steps below
                                  // the midpoint, expected to count as 96, which is about -2.5 dB.
                                  b[13] = 31;
                                  return b;
                                }(),
                                0, 20 * std::log10(96 / 128.0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterFixture, PicturesFollowTheLevelZones) {
  struct PictureCase {
    std::vector<int16_t> words;
    // The bar spans 24 dB over 96 rows, 4 rows per dB, and fractions are cut off: 19000 is -4.73
    // dB, 98 - 4 * 19.27 = 20.9, hence row 20.
    int levelRow;
    MeterColour holdColour;
  };
  // Each block is drawn more than a second after the previous one, so the
  // hold line shows that block's own level.
  const PictureCase cases[] = {
      {{16384}, 26, LevelBar::kLitGreen},   // -6.02 dB: green lit to the yellow zone
      {{19000}, 20, LevelBar::kLitYellow},  // -4.7 dB: yellow
      {{-32768}, 2, LevelBar::kLitRed},     // 0 dB: everything lit, line on the top row
      {{4096}, 74, LevelBar::kLitGreen},    // -18 dB
  };
  meters.Reset(1, 16);
  for (const PictureCase& c : cases) {
    now += 2000;
    const std::vector<uint8_t> block = Block16(1, c.words);
    meters.FeedBlock(block.data(), static_cast<uint32_t>(block.size()));
    const MeterPicture p = left.Latest();
    const double db = LevelBar::LevelDb(meters.Peak(0, 0), meters.Peak(0, 1), 16);
    SCOPED_TRACE(::testing::Message() << db << " dB");
    // The level splits one zone into a lit and an unlit part, which makes four fills. A part may
    // be zero rows high and still count: at -6.02 dB the unlit green runs from row 26 to row 26,
    // at 0 dB the unlit red from 2 to 2.
    ASSERT_EQ(p.fillCount, 4);
    if (db < -6) {
      ExpectFill(p, 0, c.levelRow, 98, LevelBar::kLitGreen);
      ExpectFill(p, 1, 26, c.levelRow, LevelBar::kUnlitGreen);
      ExpectFill(p, 2, 14, 26, LevelBar::kUnlitYellow);
      ExpectFill(p, 3, 2, 14, LevelBar::kUnlitRed);
    } else if (db < -3) {
      ExpectFill(p, 0, 26, 98, LevelBar::kLitGreen);
      ExpectFill(p, 1, c.levelRow, 26, LevelBar::kLitYellow);
      ExpectFill(p, 2, 14, c.levelRow, LevelBar::kUnlitYellow);
      ExpectFill(p, 3, 2, 14, LevelBar::kUnlitRed);
    } else {
      ExpectFill(p, 0, 26, 98, LevelBar::kLitGreen);
      ExpectFill(p, 1, 14, 26, LevelBar::kLitYellow);
      ExpectFill(p, 2, c.levelRow, 14, LevelBar::kLitRed);
      ExpectFill(p, 3, 2, c.levelRow, LevelBar::kUnlitRed);
    }
    ASSERT_TRUE(p.hasHoldLine);
    EXPECT_EQ(p.holdLine.y, c.levelRow);
    EXPECT_EQ(p.holdLine.left, 2);
    EXPECT_EQ(p.holdLine.right, 18);
    EXPECT_EQ(p.holdLine.colour, c.holdColour);
  }
}

// Silence in 8 bits is -48 dB, far below the -24 dB at the foot of the bar, so nothing is lit and
// no hold line is drawn.
TEST_F(MeterFixture, QuietBlocksShowTheIdlePicture) {
  meters.Reset(1, 8);
  const std::vector<uint8_t> silence = Bytes8(320, 128);
  meters.FeedBlock(silence.data(), 320);
  ExpectIdle(left.Latest());
  EXPECT_FALSE(left.Latest().hasHoldLine);
}

// One hold value serves both bars and falls back at the first drawing more
// than 1000 ms after its last reset.
TEST_F(MeterFixture, PeakHoldIsSharedAndFallsBackAfterASecond) {
  meters.Reset(2, 16);
  const int16_t minus10 = 10362;  // about -10 dB
  const int16_t minus4 = 20675;   // about -4 dB
  const int16_t minus20 = 3277;   // about -20 dB
  struct Step {
    uint32_t at;
    int16_t leftPeak, rightPeak;
    double leftLineDb, rightLineDb;
  };
  // In the last step the left bar's -4 dB lifts the hold at once, only 499 ms after the fallback
  // at 6001, and the right bar shows it although its own peak is -10 dB.
  const Step steps[] = {
      {5000, minus10, minus4, -10, -4},  // the left bar is drawn before the right one
      {5040, minus10, minus20, -4, -4},  // the right bar's -4 dB is still held
      {6000, minus20, minus20, -4, -4},  // exactly 1000 ms: no reset yet
      {6001, minus20, minus20, -20, -20}, {6500, minus4, minus10, -4, -4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "at " << s.at);
    now = s.at;
    std::vector<int16_t> words(640, 0);
    words[100] = s.leftPeak;
    words[101] = s.rightPeak;
    const std::vector<uint8_t> block = Words16(words);
    meters.FeedBlock(block.data(), static_cast<uint32_t>(block.size()));
    // Gives row 18 for -4 dB, 42 for -10 and 82 for -20. The peaks only approximate these levels,
    // hence the tolerance of one row, which is far too small to confuse two of them.
    auto row = [](double db) { return static_cast<int>(98 - 96 * (db + 24) / 24); };
    EXPECT_NEAR(left.Latest().holdLine.y, row(s.leftLineDb), 1);
    EXPECT_NEAR(right.Latest().holdLine.y, row(s.rightLineDb), 1);
  }
}

TEST_F(MeterFixture, DisabledBarsAndPausesShowIdle) {
  meters.Reset(2, 16);
  const std::vector<uint8_t> loud = Block16(2, {30000, 30000});
  meters.SetEnabled(false);
  // At 30000 of 32768 this block would light the bars into the red, so an idle picture can only
  // come from the bars being disabled.
  meters.FeedBlock(loud.data(), static_cast<uint32_t>(loud.size()));
  ExpectIdle(left.Latest());
  ExpectIdle(right.Latest());

  meters.SetEnabled(true);
  meters.FeedBlock(loud.data(), static_cast<uint32_t>(loud.size()));
  EXPECT_EQ(left.Latest().fillCount, 4);
  meters.Pause();
  ExpectIdle(left.Latest());
  ExpectIdle(right.Latest());

  // In mono a pause leaves the right bar alone.
  meters.Reset(1, 16);
  meters.FeedBlock(loud.data(), static_cast<uint32_t>(loud.size()));
  const uint64_t rightSerial = right.Serial();
  meters.Pause();
  EXPECT_EQ(right.Serial(), rightSerial);
  ExpectIdle(left.Latest());

  // Finish redraws both bars idle.
  meters.FeedBlock(loud.data(), static_cast<uint32_t>(loud.size()));
  meters.Finish();
  ExpectIdle(left.Latest());
  // The serial was read before the last mono block, so this also shows that the block left the
  // right bar alone and that Finish drew it once, even in mono.
  EXPECT_EQ(right.Serial(), rightSerial + 1);
}

TEST_F(MeterFixture, ChannelChangeDuringRecordingSplitsTheNextBlocks) {
  meters.Reset(1, 16);
  const std::vector<uint8_t> block = Block16(2, {1000, -20000});
  meters.FeedBlock(block.data(), static_cast<uint32_t>(block.size()));
  // Still mono, so the value meant for the right channel counts as the lowest sample of channel 0.
  EXPECT_EQ(meters.Peak(0, 1), -20000);
  // Changes the channel count without a Reset, as happens while a recording runs.
  meters.Redraw(2);
  meters.FeedBlock(block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(meters.Peak(0, 0), 1000);
  // The -20000 of the previous block must not linger. The result is 0 and not 3, the smallest left
  // sample, because the extremes start from zero.
  EXPECT_EQ(meters.Peak(0, 1), 0);
  EXPECT_EQ(meters.Peak(1, 1), -20000);
}

TEST(LevelMeterWithoutWindows, BlocksAreScannedButNothingIsPublished) {
  LevelMeterSet meters;
  meters.Reset(2, 16);
  const std::vector<uint8_t> block = Block16(2, {123, -456});
  EXPECT_TRUE(meters.FeedBlock(block.data(), static_cast<uint32_t>(block.size())));
  EXPECT_EQ(meters.Peak(0, 0), 123);
  EXPECT_EQ(meters.Peak(1, 1), -456);
  // With no canvas attached there is nothing to check afterwards; both calls merely have to
  // return.
  meters.Pause();
  meters.Finish();
}

}  // namespace
}  // namespace glimmerbox
