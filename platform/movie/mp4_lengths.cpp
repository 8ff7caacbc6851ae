/*
 * Works out which bytes to overwrite in an MP4's start and changes nothing itself. Children splits
 * a range into boxes, Find picks one by type, and the header functions turn a box's version into
 * field offsets. Mp4LengthPatches descends from moov with these and lets Units and Field encode
 * each length. The movie header comes first, because its timescale also counts the track headers
 * and the fragment duration.
 */
#include "platform/movie/mp4_lengths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::movie {
namespace {

struct Box {
  uint64_t start = 0;  // of the box, its size field
  uint64_t body = 0;   // after the size and type
  uint64_t end = 0;
  char type[5] = {};
};

// Checks no bounds: the caller makes sure that `at + bytes` lies within `d`. The bytes 00 00 03 E8
// give 1000.
uint64_t ReadBig(const std::vector<uint8_t>& d, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | d[at + i];
  return v;
}

// The boxes directly inside [from, to).
std::vector<Box> Children(const std::vector<uint8_t>& d, uint64_t from, uint64_t to) {
  std::vector<Box> boxes;
  uint64_t at = from;
  while (at + 8 <= to) {
    Box box;
    box.start = at;
    uint64_t size = ReadBig(d, at, 4);
    std::memcpy(box.type, &d[at + 4], 4);
    box.body = at + 8;
    // Size 1 says that the real size follows the type as 64 bits, which moves the body to 16 bytes
    // after the start.
    if (size == 1) {
      if (at + 16 > to) break;
      size = ReadBig(d, at + 8, 8);
      box.body = at + 16;
    } else if (size == 0) {
      // Size 0 stands for a box that reaches to the end of its parent.
      size = to - at;
    }
    // The size counts the header too, so a smaller one is malformed and could keep the walk from
    // advancing. A moov cut short by the end of the bytes is dropped here, which leaves the caller
    // without patches.
    if (size < box.body - at || at + size > to) break;
    box.end = at + size;
    boxes.push_back(box);
    at = box.end;
  }
  return boxes;
}

std::optional<Box> Find(const std::vector<Box>& boxes, const char* type) {
  for (const Box& b : boxes) {
    if (std::memcmp(b.type, type, 4) == 0) return b;
  }
  return std::nullopt;
}

// Fills the bytes from the last to the first: 1000 in 4 bytes becomes 00 00 03 E8.
LengthPatch Field(uint64_t offset, uint64_t value, int bytes) {
  LengthPatch patch{offset, std::vector<uint8_t>(static_cast<size_t>(bytes))};
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) patch.bytes[i] = static_cast<uint8_t>(value);
  return patch;
}

// Rounds to the nearest unit and takes a negative length as 0: 2.5 seconds at timescale 1000 are
// 2500.
uint64_t Units(double seconds, uint64_t timescale) {
  return static_cast<uint64_t>(
      std::llround(std::max(seconds, 0.0) * static_cast<double>(timescale)));
}

// Where a full box's fields lie: after its version byte and flags, with
// 32-bit times in version 0 and 64-bit ones in version 1.
struct HeaderLayout {
  uint64_t timescale;  // 0: none in this box
  uint64_t duration;
  int durationBytes;
};

// Movie and media headers: creation, modification, timescale, duration.
HeaderLayout TimedHeader(const std::vector<uint8_t>& d, const Box& box) {
  const bool v1 = d[box.body] == 1;
  const uint64_t fields = box.body + 4;
  // Counted from `fields`: two 4-byte times put the timescale at 8 and the duration at 12; two
  // 8-byte times put them at 16 and 20.
  return {fields + (v1 ? 16u : 8u), fields + (v1 ? 20u : 12u), v1 ? 8 : 4};
}

// Track header: creation, modification, track ID, reserved, duration.
HeaderLayout TrackHeader(const std::vector<uint8_t>& d, const Box& box) {
  const bool v1 = d[box.body] == 1;
  // Two times, the ID and the reserved word take 4 * 4 = 16 bytes in version 0 and 2 * 8 + 2 * 4 =
  // 24 in version 1.
  return {0, box.body + 4 + (v1 ? 24u : 16u), v1 ? 8 : 4};
}

}  // namespace

std::vector<LengthPatch> Mp4LengthPatches(const std::vector<uint8_t>& head,
                                          const std::vector<TrackLength>& tracks) {
  std::vector<LengthPatch> patches;
  const std::optional<Box> moov = Find(Children(head, 0, head.size()), "moov");
  if (!moov) return patches;
  const std::vector<Box> inMoov = Children(head, moov->body, moov->end);
  const std::optional<Box> mvhd = Find(inMoov, "mvhd");
  // A version 1 duration ends 4 + 20 + 8 = 32 bytes into the body, so this covers both versions.
  if (!mvhd || mvhd->end - mvhd->body < 32) return patches;
  const HeaderLayout movie = TimedHeader(head, *mvhd);
  const uint64_t movieScale = ReadBig(head, movie.timescale, 4);
  if (movieScale == 0) return patches;
  double longest = 0;
  for (const TrackLength& t : tracks) longest = std::max(longest, t.seconds);
  patches.push_back(Field(movie.duration, Units(longest, movieScale), movie.durationBytes));

  for (const Box& trak : inMoov) {
    if (std::memcmp(trak.type, "trak", 4) != 0) continue;
    const std::vector<Box> inTrak = Children(head, trak.body, trak.end);
    const std::optional<Box> tkhd = Find(inTrak, "tkhd");
    if (!tkhd || tkhd->end - tkhd->body < 32) continue;
    const bool v1 = head[tkhd->body] == 1;
    const uint32_t id = static_cast<uint32_t>(ReadBig(head, tkhd->body + 4 + (v1 ? 16 : 8), 4));
    const auto track = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const TrackLength& t) { return t.trackId == id; });
    // A track the caller did not name keeps the length it has.
    if (track == tracks.end()) continue;
    const HeaderLayout th = TrackHeader(head, *tkhd);
    patches.push_back(Field(th.duration, Units(track->seconds, movieScale), th.durationBytes));
    const std::optional<Box> mdia = Find(inTrak, "mdia");
    if (!mdia) continue;
    const std::optional<Box> mdhd = Find(Children(head, mdia->body, mdia->end), "mdhd");
    if (!mdhd || mdhd->end - mdhd->body < 24) continue;
    const HeaderLayout media = TimedHeader(head, *mdhd);
    // Media headers count in their own timescale: 2 seconds are 2000 at a movie scale of 1000, but
    // 180000 at a media scale of 90000.
    const uint64_t mediaScale = ReadBig(head, media.timescale, 4);
    patches.push_back(
        Field(media.duration, Units(track->seconds, mediaScale), media.durationBytes));
  }
  if (const std::optional<Box> mvex = Find(inMoov, "mvex")) {
    if (const std::optional<Box> mehd = Find(Children(head, mvex->body, mvex->end), "mehd")) {
      const bool v1 = head[mehd->body] == 1;
      patches.push_back(Field(mehd->body + 4, Units(longest, movieScale), v1 ? 8 : 4));
    }
  }
  return patches;
}

}  // namespace platform::movie
