#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/codecs/libav_handles.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/changed_rows.h"

namespace platform::codecs {

// Where the rows of an uncompressed DIB frame lie in its buffer.
struct DibLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;  // negative biHeight
  uint16_t bitCount = 0;
  uint32_t stride = 0;  // bytes per row, padded to 4
  size_t bytes = 0;     // bytes of one whole frame
  AVPixelFormat format = AV_PIX_FMT_NONE;

  // The layout of frames described by `header`; std::nullopt for anything but
  // 16 (5-5-5), 24 or 32-bit uncompressed frames of a sane size.
  static std::optional<DibLayout> From(const BitmapInfoHeader& header);
};

// Hands DIB frames to an encoder in the pixel format it takes. When that
// format has the DIB's own bytes the frame points into the caller's buffer
// (upside down through a negative line size); otherwise it is converted into
// one frame buffer that is kept and reused, as is the conversion context.
class DibFrameSource {
 public:
  static std::unique_ptr<DibFrameSource> Create(const DibLayout& layout, AVPixelFormat target);

  // The frame showing `pixels`, valid until the next call; nullptr on failure.
  AVFrame* Prepare(const uint8_t* pixels);

  // Whether PrepareTopDown works: 32-bit frames converted by a converter
  // that ignores the fourth byte.
  bool TakesTopDown() const;
  // As Prepare, for pixels of the layout's size whose rows come top row first
  // and whose fourth bytes mean nothing; nullptr where TakesTopDown() is false.
  // When the frame's planes still hold picture `changes.since`, only the rows
  // `changes` names are converted (for 4:2:0 widened to whole chroma rows);
  // otherwise every row is.
  AVFrame* PrepareTopDown(const uint8_t* pixels, const ChangedRows& changes);

 private:
  DibFrameSource(const DibLayout& layout, AVPixelFormat target);
  bool Init();
  AVFrame* Wrap(const uint8_t* pixels);
  const uint8_t* TopRow(const uint8_t* pixels, ptrdiff_t& stride) const;
  // Converts rows [first, end) into the 4:2:0 or planar RGB planes (all of
  // them: 0, height); planes outside those rows are left as they are.
  AVFrame* RowsToPlanes(const uint8_t* top, ptrdiff_t stride, int first, int end);
  AVFrame* Convert(const uint8_t* pixels);

  enum class Mode { kBorrow, kYuv420, kPlanarGbr, kScale };

  DibLayout layout;
  AVPixelFormat target;
  Mode mode = Mode::kScale;
  FramePtr inputFrame;
  ScalerPtr scaler;
  // The picture (ChangedRows::picture) the converted planes hold; 0: none known.
  uint64_t planesPicture = 0;
};

}  // namespace platform::codecs
