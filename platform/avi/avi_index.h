#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/riff_bytes.h"
#include "platform/formats/fourcc.h"

namespace platform::avi {

// Where one data chunk of a stream lies and what it holds.
struct ChunkRecord {
  uint64_t position = 0;  // file offset of the chunk's 8-byte header
  uint32_t bytes = 0;     // payload size, without header and pad byte
  uint32_t samples = 0;
  bool key = false;
};

// One entry of an OpenDML super index: an "ix##" chunk and how much it covers.
struct SuperIndexEntry {
  uint64_t chunkOffset = 0;  // file offset of the "ix##" chunk header
  uint32_t chunkBytes = 0;   // its size including the header
  uint32_t samples = 0;      // stream samples the chunk indexes
};

// Serialises the OpenDML standard index ("ix##") for a run of chunks of one
// stream that all lie in one RIFF part, relative to `baseOffset`.
void BuildStandardIndex(FourCC indexId, FourCC chunkId, uint64_t baseOffset,
                        const ChunkRecord* records, size_t count, RiffBytes& out);

// Serialises the "indx" super index chunk with room for `capacity` entries, so
// that it can be rewritten in place as entries are added.
void BuildSuperIndex(FourCC chunkId, const std::vector<SuperIndexEntry>& entries, uint32_t capacity,
                     RiffBytes& out);

inline constexpr size_t kSuperIndexHeaderBytes = 8 + 24;
inline constexpr size_t kSuperIndexEntryBytes = 16;

// Entries of the legacy "idx1" index of the first RIFF part.
struct LegacyIndexEntry {
  uint32_t chunkId;
  uint32_t flags;
  uint32_t offset;  // from the "movi" list type code to the chunk header
  uint32_t bytes;
};

inline constexpr uint32_t kLegacyIndexKeyFrame = 0x10;

}  // namespace platform::avi
