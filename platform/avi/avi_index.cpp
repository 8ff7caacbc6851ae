/*
 * Serialises the two index levels into a caller's buffer: one lists chunks by 32-bit offset from a
 * 64-bit base, the other lists those lists by absolute offset. No state is kept between calls.
 */
#include "platform/avi/avi_index.h"

namespace platform::avi {

namespace {
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr uint32_t kNotKeyFrame = 0x80000000u;
}  // namespace

void BuildStandardIndex(FourCC indexId, FourCC chunkId, uint64_t baseOffset,
                        const ChunkRecord* records, size_t count, RiffBytes& out) {
  size_t sizeAt = out.BeginChunk(indexId);
  out.U16(2);  // longs per entry
  out.U8(0);   // sub type
  out.U8(kIndexOfChunks);
  out.U32(static_cast<uint32_t>(count));
  out.Code(chunkId);
  // Each payload must start less than 4 GiB past this base, since entries keep 32 bits.
  out.U64(baseOffset);
  out.U32(0);
  for (size_t i = 0; i < count; ++i) {
    const ChunkRecord& r = records[i];
    // Offsets point at the payload, past the 8-byte chunk header.
    out.U32(static_cast<uint32_t>(r.position + 8 - baseOffset));
    // The top bit marks a non-key chunk, so 1000 bytes become 0x800003E8; sizes must stay below
    // 2^31.
    out.U32(r.bytes | (r.key ? 0u : kNotKeyFrame));
  }
  out.EndChunk(sizeAt);
}

void BuildSuperIndex(FourCC chunkId, const std::vector<SuperIndexEntry>& entries, uint32_t capacity,
                     RiffBytes& out) {
  size_t sizeAt = out.BeginChunk(FourCC{"indx"});
  out.U16(4);  // longs per entry
  out.U8(0);
  out.U8(kIndexOfIndexes);
  out.U32(static_cast<uint32_t>(entries.size()));
  out.Code(chunkId);
  out.Zeros(12);
  for (const SuperIndexEntry& e : entries) {
    out.U64(e.chunkOffset);
    out.U32(e.chunkBytes);
    out.U32(e.samples);
  }
  // Needs entries.size() <= capacity, or the unsigned subtraction wraps; capacity 4 with 1 entry
  // pads 48 bytes.
  out.Zeros(kSuperIndexEntryBytes * (capacity - entries.size()));
  out.EndChunk(sizeAt);
}

}  // namespace platform::avi
