#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/formats/fourcc.h"

namespace platform::avi {

// Builds little-endian RIFF structures in memory; fields whose value is known
// only later are written as 0 and patched by offset.
class RiffBytes {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Code(FourCC c) { U32(c.value); }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // Pads to an even length, as every RIFF chunk body must be.
  void PadEven() {
    if (bytes.size() & 1) U8(0);
  }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  // Starts a chunk or list and returns the offset of its size field.
  size_t BeginChunk(FourCC id) {
    Code(id);
    size_t at = bytes.size();
    U32(0);
    return at;
  }
  size_t BeginList(FourCC listType, FourCC kind) {
    size_t at = BeginChunk(listType);
    Code(kind);
    return at;
  }
  // Fills in the size of a chunk begun at `sizeAt` and pads its body.
  void EndChunk(size_t sizeAt) {
    PatchU32(sizeAt, static_cast<uint32_t>(bytes.size() - sizeAt - 4));
    PadEven();
  }

  size_t size() const { return bytes.size(); }
  const uint8_t* data() const { return bytes.data(); }
  void clear() { bytes.clear(); }

 private:
  std::vector<uint8_t> bytes;
};

}  // namespace platform::avi
