#include "platform/codecs/h264_skip_pictures.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/bit_fields.h"

namespace platform::codecs {
namespace {

constexpr int kSliceNal = 1, kIdrNal = 5, kSequenceNal = 7, kPictureSetNal = 8;
// A slice's fields up to its frame number fit in this many bytes.
constexpr size_t kHeaderPrefix = 24;

// Calls `take(nal, size)` for each NAL unit of an Annex B packet, without its
// start code and the zero bytes before the next one.
template <typename Take>
void ForEachNal(const uint8_t* data, size_t size, Take&& take) {
  // Every packet of every frame passes here: zero bytes are looked for with
  // memchr, as a slice's bytes are mostly not zero.
  const auto nextStart = [&](size_t from) {
    while (from + 3 <= size) {
      const auto* zero = static_cast<const uint8_t*>(std::memchr(data + from, 0, size - 2 - from));
      if (zero == nullptr) break;
      const size_t i = static_cast<size_t>(zero - data);
      if (data[i + 1] == 0 && data[i + 2] == 1) return i;
      from = i + 1;
    }
    return size;
  };
  size_t start = nextStart(0);
  while (start < size) {
    const size_t begin = start + 3;
    const size_t next = nextStart(begin);
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) take(data + begin, end - begin);
    start = next;
  }
}

bool HasExtendedSequenceFields(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

void SkipScalingList(BitReader& bits, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + bits.Signed() + 256) % 256;
    if (next != 0) last = next;
  }
}

void AppendStartCode(std::vector<uint8_t>& out) {
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  out.push_back(1);
}

}  // namespace

std::vector<uint8_t> UnescapeNal(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

void AppendEscapedNal(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
}

bool H264SkipPictures::ParseSequence(const std::vector<uint8_t>& rbsp) {
  BitReader bits(rbsp.data() + 1, rbsp.size() - 1);
  Sequence s;
  const uint32_t profile = bits.Bits(8);
  bits.Bits(16);  // constraint flags, level
  s.id = bits.Unsigned();
  if (HasExtendedSequenceFields(profile)) {
    const uint32_t chroma = bits.Unsigned();
    if (chroma == 3) s.separatePlanes = bits.Bit() != 0;
    bits.Unsigned();  // bit depths
    bits.Unsigned();
    bits.Bit();
    if (bits.Bit()) {  // scaling matrices
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  s.log2MaxFrameNum = static_cast<int>(bits.Unsigned()) + 4;
  s.pocType = bits.Unsigned();
  if (s.pocType == 0) {
    bits.Unsigned();
  } else if (s.pocType == 1) {
    bits.Bit();
    bits.Signed();
    bits.Signed();
    const uint32_t cycle = std::min(bits.Unsigned(), 255u);
    for (uint32_t i = 0; i < cycle; ++i) bits.Signed();
  }
  s.referenceFrames = bits.Unsigned();
  bits.Bit();  // gaps in frame numbers allowed
  const uint32_t widthMbs = bits.Unsigned() + 1;
  const uint32_t heightUnits = bits.Unsigned() + 1;
  s.framesOnly = bits.Bit() != 0;
  s.macroblocks = widthMbs * heightUnits * (s.framesOnly ? 1 : 2);
  if (bits.overrun || s.log2MaxFrameNum > 16) return false;
  s.known = true;
  sequence = s;
  return true;
}

void H264SkipPictures::NoteParameterSetId(const std::vector<uint8_t>& rbsp) {
  BitReader bits(rbsp.data() + 1, rbsp.size() - 1);
  const uint32_t id = bits.Unsigned();
  if (!bits.overrun && id == ownParameterSetId) ownParameterSetId = id + 1;
}

void H264SkipPictures::Learn(const uint8_t* data, size_t size) {
  ForEachNal(data, size, [&](const uint8_t* nal, size_t n) {
    const int type = nal[0] & 0x1f;
    if (type == kSequenceNal) ParseSequence(UnescapeNal(nal, n));
    if (type == kPictureSetNal) NoteParameterSetId(UnescapeNal(nal, std::min(n, kHeaderPrefix)));
  });
}

bool H264SkipPictures::Usable() const {
  return sequence.known && sequence.pocType == 2 && sequence.referenceFrames == 1 &&
         sequence.framesOnly && !sequence.separatePlanes && sequence.macroblocks > 0;
}

bool H264SkipPictures::Renumber(std::vector<uint8_t>& rbsp, bool idr) {
  BitReader bits(rbsp.data() + 1, rbsp.size() - 1);
  bits.Unsigned();  // first macroblock
  bits.Unsigned();  // slice type
  bits.Unsigned();  // parameter set
  if (sequence.separatePlanes) bits.Bits(2);
  const size_t position = bits.Position() + 8;
  const int width = sequence.log2MaxFrameNum;
  const uint32_t frameNum = bits.Bits(width);
  if (bits.overrun) return false;
  if (idr) added = 0;
  const uint32_t mask = (1u << width) - 1;
  lastFrameNum = (frameNum + added) & mask;
  if (lastFrameNum != frameNum) PutBitsAt(rbsp.data(), position, lastFrameNum, width);
  return true;
}

const std::vector<uint8_t>* H264SkipPictures::Pass(const uint8_t* data, size_t size) {
  // First look: learn, and see whether any slice needs another number.
  bool renumber = false;
  ForEachNal(data, size, [&](const uint8_t* nal, size_t n) {
    const int type = nal[0] & 0x1f;
    if (type == kSequenceNal) ParseSequence(UnescapeNal(nal, n));
    if (type == kPictureSetNal) NoteParameterSetId(UnescapeNal(nal, std::min(n, kHeaderPrefix)));
    if ((type == kSliceNal || type == kIdrNal) && sequence.known) {
      std::vector<uint8_t> prefix = UnescapeNal(nal, std::min(n, kHeaderPrefix));
      const uint32_t before = added;
      Renumber(prefix, type == kIdrNal);
      renumber = renumber || (type == kSliceNal && before != 0);
    }
  });
  if (!renumber) return nullptr;
  out.clear();
  out.reserve(size + 16);
  ForEachNal(data, size, [&](const uint8_t* nal, size_t n) {
    AppendStartCode(out);
    const int type = nal[0] & 0x1f;
    if (type != kSliceNal) {
      out.insert(out.end(), nal, nal + n);
      return;
    }
    std::vector<uint8_t> rbsp = UnescapeNal(nal, n);
    Renumber(rbsp, false);
    AppendEscapedNal(rbsp, out);
  });
  return &out;
}

std::vector<uint8_t> H264SkipPictures::ParameterSet() const {
  if (!sequence.known) return {};
  BitWriter pps;
  pps.Bits(0x68, 8);  // nal_ref_idc 3, type 8
  pps.Unsigned(ownParameterSetId);
  pps.Unsigned(sequence.id);
  pps.Bit(0);       // CAVLC
  pps.Bit(0);       // no field order present
  pps.Unsigned(0);  // one slice group
  pps.Unsigned(0);  // one reference in list 0 by default
  pps.Unsigned(0);
  pps.Bit(0);  // no weighted prediction
  pps.Bits(0, 2);
  pps.Signed(0);  // initial quantisers, chroma offset
  pps.Signed(0);
  pps.Signed(0);
  pps.Bit(1);  // the slice may switch the deblocking filter off
  pps.Bit(0);
  pps.Bit(0);
  pps.TrailingBits();
  std::vector<uint8_t> escaped;
  AppendEscapedNal(pps.Bytes(), escaped);
  return escaped;
}

const std::vector<uint8_t>* H264SkipPictures::MakeSkip() {
  if (!Usable()) return nullptr;
  const uint32_t mask = (1u << sequence.log2MaxFrameNum) - 1;
  lastFrameNum = (lastFrameNum + 1) & mask;
  added = (added + 1) & mask;

  BitWriter slice;
  slice.Bits(0x41, 8);  // nal_ref_idc 2 (a reference picture), type 1
  slice.Unsigned(0);    // first macroblock
  slice.Unsigned(5);    // P, as every slice of the picture
  slice.Unsigned(ownParameterSetId);
  slice.Bits(lastFrameNum, sequence.log2MaxFrameNum);
  slice.Bit(0);                          // the default number of references
  slice.Bit(0);                          // the reference list as it is
  slice.Bit(0);                          // sliding-window reference marking
  slice.Signed(0);                       // quantiser as the parameter set's
  slice.Unsigned(1);                     // no deblocking: the copy stays exact
  slice.Unsigned(sequence.macroblocks);  // every macroblock skipped
  slice.TrailingBits();

  out.clear();
  AppendStartCode(out);
  const std::vector<uint8_t> pps = ParameterSet();
  out.insert(out.end(), pps.begin(), pps.end());
  AppendStartCode(out);
  AppendEscapedNal(slice.Bytes(), out);
  return &out;
}

}  // namespace platform::codecs
