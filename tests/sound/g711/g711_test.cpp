#include "sound/g711.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/external_tool.h"

namespace glimmerbox {
namespace {

struct CodeCase {
  int16_t sample;
  uint8_t code;
};

TEST(G711, MuLawCodesOfKnownSamples) {
  const CodeCase cases[] = {
      {0, 0xFF},      {-1, 0x7F},     {100, 0xF2},    {-100, 0x72},   {1000, 0xCE},
      {-1000, 0x4E},  {32767, 0x80},  {32635, 0x80},  {-31611, 0x01}, {-31612, 0x02},
      {-32000, 0x02}, {-32768, 0x02}, {-32767, 0x02},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MuLawFromPcm16(c.sample), c.code) << "sample " << c.sample;
  }
}

TEST(G711, ALawCodesOfKnownSamples) {
  const CodeCase cases[] = {
      {0, 0xD5},    {-1, 0x55},   {-7, 0x55},    {-8, 0x55},    {100, 0xD3},
      {-100, 0x50}, {1000, 0xFA}, {-1000, 0x7A}, {32767, 0xAA}, {-32768, 0x2A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ALawFromPcm16(c.sample), c.code) << "sample " << c.sample;
  }
}

TEST(G711, ExponentTableIsHighestSetBit) {
  EXPECT_EQ(kMuLawExponentTable[0], 0);
  EXPECT_EQ(kMuLawExponentTable[1], 0);
  for (int i = 2; i < 256; ++i) {
    EXPECT_TRUE((1 << kMuLawExponentTable[i]) <= i && i < (2 << kMuLawExponentTable[i])) << i;
  }
}

TEST(G711, SegmentSearchFindsFirstEntryAtLeastTheValue) {
  const int16_t* table = kALawSegmentEnds.data();
  const struct {
    int value;
    int segment;
  } cases[] = {{0, 0}, {0xFF, 0}, {0x100, 1}, {0x1FF, 1}, {0x400, 3}, {0x7FFF, 7}, {0x8000, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindALawSegment(c.value, table, 8), c.segment) << c.value;
  }
  EXPECT_EQ(FindALawSegment(5, table, 0), 0);
}

// The block encoders must touch exactly count bytes, none for a count of 0 or
// less.
TEST(G711, BlockEncodersConvertExactlyCountSamples) {
  const int16_t samples[] = {0, -1, 100, -100, 1000, -1000, 32767, -32768};
  using Encoder = void (*)(const int16_t*, uint8_t*, int);
  using Single = uint8_t (*)(int16_t);
  const struct {
    Encoder block;
    Single single;
  } encoders[] = {{EncodeMuLawBlock, MuLawFromPcm16}, {EncodeALawBlock, ALawFromPcm16}};
  for (const auto& e : encoders) {
    for (int count : {-5, -1, 0, 1, 7}) {
      uint8_t out[10];
      std::memset(out, 0xA5, sizeof out);
      e.block(samples, out, count);
      const int converted = count > 0 ? count : 0;
      for (int i = 0; i < 10; ++i) {
        const uint8_t expected = i < converted ? e.single(samples[i]) : 0xA5;
        EXPECT_EQ(out[i], expected) << "count " << count << " byte " << i;
      }
    }
  }
}

// CPython's audioop G.711 encoders, run as a separate process, serve as the
// independent reference. They form the magnitude of a negative sample from the
// sample floored to their working precision (14 bits for mu-law, 13 for
// A-law), ours from the exact negated 16-bit value; to compare every one of
// the 65536 inputs byte for byte, a negative sample is handed to the reference
// already rounded toward zero to that step, which is what our encoders see.
std::vector<int16_t> AllSamples() {
  std::vector<int16_t> all;
  for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
  return all;
}

int16_t MuLawReferenceInput(int16_t x) { return x >= 0 ? x : static_cast<int16_t>(-((-x) & ~3)); }

int16_t ALawReferenceInput(int16_t x) {
  if (x >= 0) return x;
  const int steps = -x / 8;
  return static_cast<int16_t>(-8 * (steps < 1 ? 1 : steps));
}

std::string ReferenceEncode(const std::vector<int16_t>& samples, const char* function) {
  testsupport::TempDir dir;
  const auto input = dir / "samples.s16";
  {
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  }
  const std::string script = std::string(
                                 "import sys, warnings\n"
                                 "warnings.simplefilter('ignore')\n"
                                 "import audioop\n"
                                 "data = open(sys.argv[1], 'rb').read()\n"
                                 "sys.stdout.buffer.write(audioop.") +
                             function + "(data, 2))\n";
  const auto result = testsupport::RunTool({"python3", "-c", script, input.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

TEST(G711, MuLawMatchesIndependentEncoderForEverySample) {
  const auto all = AllSamples();
  std::vector<int16_t> referenceInput;
  for (int16_t x : all) referenceInput.push_back(MuLawReferenceInput(x));
  const std::string reference = ReferenceEncode(referenceInput, "lin2ulaw");
  ASSERT_EQ(reference.size(), all.size());

  std::vector<uint8_t> ours(all.size());
  EncodeMuLawBlock(all.data(), ours.data(), static_cast<int>(all.size()));
  int zeroTrapped = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto expected = static_cast<uint8_t>(reference[i]);
    if (all[i] < 0 && all[i] > -4) {
      // Rounded toward zero these are +0 to the reference, but they keep their
      // sign here: the negative zero code.
      EXPECT_EQ(ours[i], 0x7F) << "sample " << all[i];
    } else if (expected == 0x00) {
      // The all-zero code is never sent; those samples take 0x02.
      EXPECT_EQ(ours[i], 0x02) << "sample " << all[i];
      EXPECT_LE(all[i], -31612);
      ++zeroTrapped;
    } else {
      ASSERT_EQ(ours[i], expected) << "sample " << all[i];
    }
  }
  EXPECT_EQ(zeroTrapped, 32768 - 31612 + 1);
}

TEST(G711, ALawMatchesIndependentEncoderForEverySample) {
  const auto all = AllSamples();
  std::vector<int16_t> referenceInput;
  for (int16_t x : all) referenceInput.push_back(ALawReferenceInput(x));
  const std::string reference = ReferenceEncode(referenceInput, "lin2alaw");
  ASSERT_EQ(reference.size(), all.size());

  std::vector<uint8_t> ours(all.size());
  EncodeALawBlock(all.data(), ours.data(), static_cast<int>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(ours[i], static_cast<uint8_t>(reference[i])) << "sample " << all[i];
  }
}

}  // namespace
}  // namespace glimmerbox
