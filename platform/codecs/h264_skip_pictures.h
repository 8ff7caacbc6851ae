#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::codecs {

// Makes H.264 pictures that show the picture before again, every macroblock
// skipped, and fits them into x264's stream (Annex B, no B-frames).
//
// Such a picture is a reference picture: with no B-frames x264 orders
// pictures by frame number (picture order type 2), where two non-reference
// pictures may not follow each other. So each skip picture takes the next
// frame number, and x264's later pictures up to its next IDR picture are
// renumbered by as many (Pass). With one reference frame, the only one a
// P picture of x264's can refer to is the latest, which a skip picture
// shows unchanged, so x264's pictures decode as it made them.
//
// The skip picture refers to a parameter set of its own, sent with it, that
// codes slices with CAVLC (the sequence may use CABAC): a whole picture of
// skipped macroblocks is then one number, a few bytes at any size.
class H264SkipPictures {
 public:
  // Learns the sequence from parameter sets in `data` (Annex B), e.g. the
  // codec's extra data.
  void Learn(const uint8_t* data, size_t size);
  // Passes one packet of x264's through, learning from it. Returns the bytes
  // to store: the packet itself or, once skip pictures were put in since its
  // IDR picture, a renumbered copy (valid until the next call).
  const std::vector<uint8_t>* Pass(const uint8_t* data, size_t size);
  // The packet of a skip picture after the last packet passed, or nullptr
  // when the sequence does not allow one (none seen yet, more than one
  // reference frame, another picture order type, fields). Valid until the
  // next call.
  const std::vector<uint8_t>* MakeSkip();
  // The parameter set the skip pictures refer to, one NAL unit without a
  // start code (for a container's decoder configuration); empty until a
  // sequence is known.
  std::vector<uint8_t> ParameterSet() const;

 private:
  struct Sequence {
    bool known = false;
    uint32_t id = 0;
    int log2MaxFrameNum = 4;
    uint32_t pocType = 0;
    uint32_t referenceFrames = 0;
    bool framesOnly = false;
    bool separatePlanes = false;
    uint32_t macroblocks = 0;
  };

  bool ParseSequence(const std::vector<uint8_t>& rbsp);
  void NoteParameterSetId(const std::vector<uint8_t>& rbsp);
  // Renumbers one slice NAL unit (escaped, header byte first) in place of
  // `nal`; false when it cannot be read.
  bool Renumber(std::vector<uint8_t>& rbsp, bool idr);
  bool Usable() const;

  Sequence sequence;
  uint32_t ownParameterSetId = 1;
  uint32_t lastFrameNum = 0;  // as stored, of the last picture
  uint32_t added = 0;         // skip pictures since the last IDR picture
  std::vector<uint8_t> out;
};

// Annex B helpers, exposed for tests: removes and puts in the emulation
// prevention bytes of a NAL unit's payload.
std::vector<uint8_t> UnescapeNal(const uint8_t* data, size_t size);
void AppendEscapedNal(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out);

}  // namespace platform::codecs
