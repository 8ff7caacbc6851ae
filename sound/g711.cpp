/*
 * Compresses 16-bit PCM samples to 8-bit G.711 codes, mu-law or A-law. Both encoders split a
 * sample into sign, segment and four bits of position within the segment, so steps grow with
 * loudness. Mu-law finds the segment through a logarithm table, A-law by searching segment ends.
 * The block functions apply them sample by sample and keep no state between calls.
 */
#include "sound/g711.h"

namespace glimmerbox {
namespace {

constexpr std::array<uint8_t, 256> MakeExponentTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 2; i < 256; ++i) {
    int exponent = 0;
    // Counts the shifts down to 1, which is the position of the highest set bit: 8 gives 3, and
    // 255 gives 7. Entries 0 and 1 stay 0.
    for (int v = i; v > 1; v >>= 1) ++exponent;
    table[i] = static_cast<uint8_t>(exponent);
  }
  return table;
}

constexpr int kMuLawClip = 32635;
constexpr int kMuLawBias = 132;

}  // namespace

const std::array<uint8_t, 256> kMuLawExponentTable = MakeExponentTable();

const std::array<int16_t, 8> kALawSegmentEnds = {0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                                 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF};

uint8_t MuLawFromPcm16(int16_t sample) {
  int x = sample;
  const int sign = (x >> 8) & 0x80;
  if (sign != 0) x = -x;
  // Clipping first means that adding the bias reaches at most 32767, so the table index below fits
  // in eight bits.
  if (x > kMuLawClip) x = kMuLawClip;
  x += kMuLawBias;
  // For sample 1000, x is 1132, the index is 8 and the exponent 3. The mantissa is 1, and
  // inverting 0x31 gives the code 0xCE.
  const int exponent = kMuLawExponentTable[(x >> 7) & 0xFF];
  const int mantissa = (x >> (exponent + 3)) & 0x0F;
  const uint8_t code = static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
  // The all-zero code is kept off the line (a zero-trap for old transmission
  // equipment); the loudest negative samples take the next code but one.
  return code == 0 ? 0x02 : code;
}

int FindALawSegment(int value, const int16_t* table, int tableSize) {
  // The table must ascend, since the first end not below the value wins: 255 falls in segment 0,
  // 256 in segment 1.
  for (int i = 0; i < tableSize; ++i) {
    if (value <= table[i]) return i;
  }
  return tableSize;
}

uint8_t ALawFromPcm16(int16_t sample) {
  int x = sample;
  int mask;
  if (x >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    x = -x - 8;
    // Samples from -1 to -7 would otherwise stay negative after the offset of 8.
    if (x < 0) x = 0;
  }
  const int segment = FindALawSegment(x, kALawSegmentEnds.data(), kALawSegmentEnds.size());
  if (segment >= static_cast<int>(kALawSegmentEnds.size()))
    return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  // Segments 0 and 1 share a step of 16; from segment 2 on the step doubles each time. Sample 1000
  // lies in segment 2 with position 15, so 0x2F is masked to 0xFA.
  if (segment < 2) {
    code |= (x >> 4) & 0x0F;
  } else {
    code |= (x >> (segment + 3)) & 0x0F;
  }
  return static_cast<uint8_t>(code ^ mask);
}

void EncodeMuLawBlock(const int16_t* samples, uint8_t* out, int count) {
  // One byte is written per sample, so out needs room for count bytes. A count of zero or less
  // writes nothing.
  for (int i = 0; i < count; ++i) out[i] = MuLawFromPcm16(samples[i]);
}

void EncodeALawBlock(const int16_t* samples, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ALawFromPcm16(samples[i]);
}

}  // namespace glimmerbox
