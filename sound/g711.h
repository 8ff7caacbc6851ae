#pragma once

#include <array>
#include <cstdint>

namespace glimmerbox {

// ITU-T G.711 encoders for 16-bit signed linear PCM. Pure functions: they hold
// no state and can run on any thread.

// Position of the highest set bit of each byte value (0 for 0 and 1), so the
// mu-law exponent takes a single lookup.
extern const std::array<uint8_t, 256> kMuLawExponentTable;

// Largest magnitude each A-law segment covers, after the sign is taken off.
extern const std::array<int16_t, 8> kALawSegmentEnds;

// One sample to its mu-law code (bias 132, clipping at 32635). The all-zero
// code is never produced: it becomes 0x02.
uint8_t MuLawFromPcm16(int16_t sample);

// One sample to its A-law code (even bits inverted).
uint8_t ALawFromPcm16(int16_t sample);

// Index of the first entry of the table that is at least the value, or the
// table size when none is.
int FindALawSegment(int value, const int16_t* table, int tableSize);

// Convert count samples, in order, into count codes. A count of 0 or less
// converts nothing.
void EncodeMuLawBlock(const int16_t* samples, uint8_t* out, int count);
void EncodeALawBlock(const int16_t* samples, uint8_t* out, int count);

}  // namespace glimmerbox
