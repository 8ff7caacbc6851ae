/*
 * Loads a whole AVI file into memory and walks its chunk tree, collecting what the headers and
 * both kinds of index claim next to a count of the video chunks really present. The walker
 * recurses into RIFF and LIST chunks and appends to one result shared by all levels. Reads go
 * through a bounds-checked view that gives zero or an empty id past the end, so a truncated file
 * yields partial results.
 */
#include "support/avi_index.h"

#include <cstring>
#include <string>

#include "support/external_tool.h"

namespace testsupport {
namespace {

constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint32_t kStandardIndexNotKey = 0x80000000u;

class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  bool Has(uint64_t at, uint64_t count) const {
    // Subtracting avoids the overflow that at + count could have: with 100 bytes, at 96 and count
    // 8 compares 8 with 4 and fails.
    return at <= data_.size() && count <= data_.size() - at;
  }
  uint32_t U32(uint64_t at) const { return Read<uint32_t>(at); }
  uint64_t U64(uint64_t at) const { return Read<uint64_t>(at); }
  std::string Id(uint64_t at) const {
    return Has(at, 4) ? std::string(reinterpret_cast<const char*>(data_.data() + at), 4) : "";
  }
  uint64_t size() const { return data_.size(); }

 private:
  template <typename T>
  T Read(uint64_t at) const {
    T v{};
    // Chunk fields can sit at any alignment, so they are copied out rather than read through a
    // cast pointer.
    if (Has(at, sizeof v)) std::memcpy(&v, data_.data() + at, sizeof v);
    return v;
  }
  std::vector<uint8_t> data_;
};

bool IsVideoChunk(const std::string& id) { return id == "00dc" || id == "00db"; }

// Reads one standard index chunk ("ix00") at `at`.
void ReadStandardIndex(const Bytes& b, uint64_t at, std::vector<IndexedFrame>& out) {
  if (!b.Has(at, 32)) return;
  const uint32_t entries = b.U32(at + 8 + 4);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = at + 32 + uint64_t{i} * 8;
    // The entry count comes from the file, so the real end of the data bounds the loop.
    if (!b.Has(entry, 8)) return;
    const uint32_t size = b.U32(entry + 4);
    // The top bit marks a frame that is not a key frame and is no part of the size: 0x80000400
    // means 1024 bytes, not a key frame.
    out.push_back({size & ~kStandardIndexNotKey, (size & kStandardIndexNotKey) == 0});
  }
}

struct Walker {
  const Bytes& b;
  VideoIndex& index;
  // These flags live in the walker, not in Walk, so "first" holds across all nesting levels and
  // later streams or RIFF parts do not overwrite the result.
  bool firstStrh = true;
  bool firstIndx = true;
  bool firstIdx1 = true;

  void Walk(uint64_t from, uint64_t end) {
    uint64_t at = from;
    while (at + 8 <= end && b.Has(at, 8)) {
      const std::string id = b.Id(at);
      const uint32_t size = b.U32(at + 4);
      const uint64_t body = at + 8;
      if (id == "RIFF" || id == "LIST") {
        // The four bytes skipped are the list's type. The child's end is clipped to the parent's,
        // so an oversized list cannot reach beyond it.
        Walk(body + 4, std::min<uint64_t>(body + size, end));
      } else if (IsVideoChunk(id)) {
        // A zero-size chunk passes this check and counts; one whose payload is cut off does not.
        if (b.Has(body, size)) ++index.chunks;
      } else if (id == "strh" && firstStrh) {
        firstStrh = false;
        index.streamLength = b.U32(body + 32);
      } else if (id == "avih" && index.totalFrames == 0) {
        index.totalFrames = b.U32(body + 16);
      } else if (id == "dmlh") {
        // Overrides the "avih" value, which is taken only while the total is still zero.
        index.totalFrames = b.U32(body);
      } else if (id == "indx" && firstIndx) {
        firstIndx = false;
        const uint32_t entries = b.U32(body + 4);
        for (uint32_t i = 0; i < entries; ++i) {
          // Entries of 16 bytes follow a 24-byte header, so entry 2 is at body + 56. Its first
          // eight bytes are the index chunk's offset from the start of the file.
          const uint64_t entry = body + 24 + uint64_t{i} * 16;
          ReadStandardIndex(b, b.U64(entry), index.openDml);
        }
      } else if (id == "idx1" && firstIdx1) {
        firstIdx1 = false;
        for (uint64_t e = body; e + 16 <= body + size && b.Has(e, 16); e += 16) {
          if (!IsVideoChunk(b.Id(e))) continue;
          index.legacy.push_back({b.U32(e + 12), (b.U32(e + 4) & kIdx1KeyFrame) != 0});
        }
      }
      // Chunks are padded to even length: one at 100 with size 5 has its body at 108 and its
      // successor at 114.
      at = body + size + (size & 1);
    }
  }
};

}  // namespace

VideoIndex ReadVideoIndex(const std::filesystem::path& file) {
  VideoIndex index;
  const Bytes bytes(ReadFileBytes(file));
  if (bytes.Id(0) != "RIFF" || bytes.Id(8) != "AVI ") return index;
  Walker walker{bytes, index};
  walker.Walk(0, bytes.size());
  index.readable = true;
  return index;
}

}  // namespace testsupport
