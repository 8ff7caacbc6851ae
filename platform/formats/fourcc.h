#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A four-character code as RIFF files and compressors use it: the first
// character in the lowest byte, so the value is stored as the characters in order.
struct FourCC {
  uint32_t value = 0;

  constexpr FourCC() = default;
  constexpr explicit FourCC(uint32_t v) : value(v) {}
  constexpr FourCC(const char (&text)[5])
      : value(static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
              static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
              static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
              static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24) {}

  // The code of the first four characters of `text` (which must have four).
  static FourCC FromText(const char* text) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    return FourCC(v);
  }

  std::string ToString() const {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
  }

  friend constexpr bool operator==(FourCC a, FourCC b) { return a.value == b.value; }
};

// The code that means "no compressor: store frames as they come".
inline constexpr FourCC kUncompressedCode{"DIB "};

}  // namespace platform
