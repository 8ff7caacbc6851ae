#pragma once

#include <cstdint>
#include <vector>

namespace platform::movie {

struct TrackLength {
  uint32_t trackId = 0;  // as in the track header
  double seconds = 0;
};

// Bytes to write over a file's start to give it lengths.
struct LengthPatch {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;  // big-endian, as the field is stored
};

// A fragmented MP4 begins with an empty moov whose lengths are 0, so that a
// player learns the length only by reading every fragment (Chromium guesses
// it from the size until then). Given the file's first bytes (ftyp and moov),
// the patches that put the lengths in: the movie header's (the longest
// track), each named track's header and media header, and the movie
// extends header's fragment duration where there is one. None when the
// bytes hold no whole moov.
std::vector<LengthPatch> Mp4LengthPatches(const std::vector<uint8_t>& head,
                                          const std::vector<TrackLength>& tracks);

}  // namespace platform::movie
