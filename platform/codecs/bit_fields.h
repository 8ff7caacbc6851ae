#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::codecs {

// Reads the fields of a video bitstream header, most significant bit first,
// with H.264's Exp-Golomb codes. Reading past the end yields zero bits and
// sets `overrun`, so a parser checks once at the end.
class BitReader {
 public:
  BitReader(const uint8_t* data_, size_t size_) : data(data_), size(size_) {}

  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Bit() {
    if (position >= size * 8) {
      overrun = true;
      return 0;
    }
    const uint32_t bit = (data[position / 8] >> (7 - position % 8)) & 1u;
    ++position;
    return bit;
  }
  // ue(v): unsigned Exp-Golomb.
  uint32_t Unsigned() {
    int zeros = 0;
    while (Bit() == 0) {
      if (overrun || ++zeros > 31) {
        overrun = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // se(v): signed Exp-Golomb.
  int32_t Signed() {
    const uint32_t code = Unsigned();
    return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  size_t Position() const { return position; }

  bool overrun = false;

 private:
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// Writes bitstream fields, most significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
  }
  void Bit(uint32_t bit) {
    if (used == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<uint8_t>(0x80u >> used);
    used = (used + 1) % 8;
  }
  void Unsigned(uint32_t value) {
    const uint64_t code = static_cast<uint64_t>(value) + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    Bits(0, length);
    Bits(static_cast<uint32_t>(code), length + 1);
  }
  void Signed(int32_t value) {
    Unsigned(value > 0 ? static_cast<uint32_t>(value) * 2 - 1 : static_cast<uint32_t>(-value) * 2);
  }
  // Ones up to the next byte boundary.
  void OnesToByte() {
    while (used != 0) Bit(1);
  }
  // H.264's rbsp_trailing_bits: a one, then zeros to the byte boundary.
  void TrailingBits() {
    Bit(1);
    used = 0;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes; }

 private:
  std::vector<uint8_t> bytes;
  int used = 0;  // bits used in the last byte
};

// Overwrites `count` bits at bit `position` of `data` with `value`.
inline void PutBitsAt(uint8_t* data, size_t position, uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++position) {
    const auto mask = static_cast<uint8_t>(0x80u >> (position % 8));
    if ((value >> (count - 1 - i)) & 1u) {
      data[position / 8] |= mask;
    } else {
      data[position / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

}  // namespace platform::codecs
