#include "platform/codecs/dib_frame_source.h"

#include <algorithm>
#include <cstdlib>

#include "platform/codecs/dib_conversion.h"

namespace platform::codecs {
namespace {

// The caller keeps its pixels: nothing to free when the encoder lets go.
void KeepPixels(void*, uint8_t*) {}

bool SameBytes(AVPixelFormat dib, AVPixelFormat target) {
  // A 32-bit DIB's unused byte is 0xFF in practice, so B,G,R,X passes as B,G,R,A.
  return dib == target || (dib == AV_PIX_FMT_BGR0 && target == AV_PIX_FMT_BGRA);
}

}  // namespace

std::optional<DibLayout> DibLayout::From(const BitmapInfoHeader& header) {
  constexpr int kLargest = 16384;
  // Checking the range first means std::abs below cannot meet the most negative integer, and keeps
  // strides within an int. The largest frame, 16384 x 16384 at 32 bits, takes 1 GiB.
  if (header.biCompression != kBiRgb || header.biWidth <= 0 || header.biWidth > kLargest ||
      header.biHeight == 0 || header.biHeight < -kLargest || header.biHeight > kLargest) {
    return std::nullopt;
  }
  DibLayout layout;
  layout.bitCount = header.biBitCount;
  switch (header.biBitCount) {
    case 32:
      layout.format = AV_PIX_FMT_BGR0;
      break;
    case 24:
      layout.format = AV_PIX_FMT_BGR24;
      break;
    case 16:
      // Without bit fields a 16-bit DIB is 5-5-5, not 5-6-5.
      layout.format = AV_PIX_FMT_RGB555LE;
      break;
    default:
      return std::nullopt;
  }
  layout.width = header.biWidth;
  layout.height = std::abs(header.biHeight);
  layout.topDown = header.biHeight < 0;
  // Rows are padded, so the size comes from the stride: 5 x 3 pixels at 24 bits have 15 bytes of
  // pixels a row, a stride of 16 and 48 bytes in all.
  layout.stride = DibStride(header.biWidth, header.biBitCount);
  layout.bytes = static_cast<size_t>(layout.stride) * static_cast<size_t>(layout.height);
  return layout;
}

DibFrameSource::DibFrameSource(const DibLayout& layout_, AVPixelFormat target_)
    : layout(layout_), target(target_) {}

std::unique_ptr<DibFrameSource> DibFrameSource::Create(const DibLayout& layout,
                                                       AVPixelFormat target) {
  std::unique_ptr<DibFrameSource> source(new DibFrameSource(layout, target));
  if (!source->Init()) return nullptr;
  return source;
}

bool DibFrameSource::Init() {
  inputFrame.reset(av_frame_alloc());
  if (!inputFrame) return false;
  if (SameBytes(layout.format, target)) {
    mode = Mode::kBorrow;
    return true;
  }
  const bool yuv420 =
      target == AV_PIX_FMT_YUV420P || target == AV_PIX_FMT_YUVJ420P || target == AV_PIX_FMT_NV12;
  // The common cases get direct converters, several times quicker than the
  // general scaler.
  if (yuv420 && layout.bitCount >= 24) {
    mode = Mode::kYuv420;
  } else if (target == AV_PIX_FMT_GBRP && layout.bitCount >= 24) {
    mode = Mode::kPlanarGbr;
  } else {
    mode = Mode::kScale;
    scaler.reset(sws_getContext(layout.width, layout.height, layout.format, layout.width,
                                layout.height, target, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) return false;
  }
  inputFrame->format = target;
  inputFrame->width = layout.width;
  inputFrame->height = layout.height;
  return av_frame_get_buffer(inputFrame.get(), 0) == 0;
}

AVFrame* DibFrameSource::Prepare(const uint8_t* pixels) {
  planesPicture = 0;  // bottom-up frames carry no picture number
  switch (mode) {
    case Mode::kBorrow:
      return Wrap(pixels);
    case Mode::kYuv420:
    case Mode::kPlanarGbr: {
      ptrdiff_t stride = 0;
      const uint8_t* top = TopRow(pixels, stride);
      return RowsToPlanes(top, stride, 0, layout.height);
    }
    case Mode::kScale:
      return Convert(pixels);
  }
  return nullptr;
}

bool DibFrameSource::TakesTopDown() const {
  return layout.bitCount == 32 && (mode == Mode::kYuv420 || mode == Mode::kPlanarGbr);
}

AVFrame* DibFrameSource::PrepareTopDown(const uint8_t* pixels, const ChangedRows& changes) {
  if (!TakesTopDown()) return nullptr;
  const auto stride = static_cast<ptrdiff_t>(layout.stride);
  const bool spansOnly =
      changes.picture != 0 && changes.since != 0 && changes.since == planesPicture;
  planesPicture = 0;
  AVFrame* frame = nullptr;
  if (!spansOnly) {
    frame = RowsToPlanes(pixels, stride, 0, layout.height);
  } else {
    // The planes keep the earlier picture (made writable by copying, should
    // the encoder still hold them), so only the changed rows are converted.
    frame = inputFrame.get();
    for (const RowSpan& span : changes.spans) {
      if (!frame) break;
      const int first = std::clamp(span.top, 0, layout.height);
      const int end = std::clamp(span.top + span.count, first, layout.height);
      if (first < end) frame = RowsToPlanes(pixels, stride, first, end);
    }
  }
  if (frame) planesPicture = changes.picture;
  return frame;
}

AVFrame* DibFrameSource::RowsToPlanes(const uint8_t* top, ptrdiff_t stride, int first, int end) {
  AVFrame* frame = inputFrame.get();
  if (av_frame_make_writable(frame) < 0) return nullptr;
  if (mode == Mode::kYuv420) {
    // A chroma row serves two picture rows: start and end on even rows.
    first &= ~1;
    end = std::min(layout.height, (end + 1) & ~1);
    const int chromaRow = first / 2;
    uint8_t* const u = frame->data[1] + static_cast<ptrdiff_t>(chromaRow) * frame->linesize[1];
    // NV12: U and V side by side in the second plane.
    const bool interleaved = target == AV_PIX_FMT_NV12;
    const Yuv420Planes planes{
        frame->data[0] + static_cast<ptrdiff_t>(first) * frame->linesize[0],
        u,
        interleaved ? u + 1
                    : frame->data[2] + static_cast<ptrdiff_t>(chromaRow) * frame->linesize[2],
        frame->linesize[0],
        frame->linesize[1],
        interleaved ? frame->linesize[1] : frame->linesize[2],
        interleaved ? 2 : 1};
    BgrToYuv420(top + first * stride, stride, layout.bitCount / 8, layout.width, end - first,
                target == AV_PIX_FMT_YUVJ420P, planes);
  } else {
    uint8_t* planes[3];
    for (int i = 0; i < 3; ++i) {
      planes[i] = frame->data[i] + static_cast<ptrdiff_t>(first) * frame->linesize[i];
    }
    BgrToPlanarGbr(top + first * stride, stride, layout.bitCount / 8, layout.width, end - first,
                   planes, frame->linesize);
  }
  return frame;
}

AVFrame* DibFrameSource::Wrap(const uint8_t* pixels) {
  AVFrame* frame = inputFrame.get();
  av_frame_unref(frame);
  // The buffer reference only marks the frame as counted, so that the encoder
  // borrows the pixels instead of copying them; they are the caller's.
  frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(pixels), layout.bytes, KeepPixels, nullptr,
                                   AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) return nullptr;
  frame->format = target;
  frame->width = layout.width;
  frame->height = layout.height;
  const int stride = static_cast<int>(layout.stride);
  if (layout.topDown) {
    frame->data[0] = const_cast<uint8_t*>(pixels);
    frame->linesize[0] = stride;
  } else {
    frame->data[0] = const_cast<uint8_t*>(pixels) + layout.bytes - layout.stride;
    frame->linesize[0] = -stride;
  }
  return frame;
}

const uint8_t* DibFrameSource::TopRow(const uint8_t* pixels, ptrdiff_t& stride) const {
  stride = layout.topDown ? static_cast<ptrdiff_t>(layout.stride)
                          : -static_cast<ptrdiff_t>(layout.stride);
  return layout.topDown ? pixels : pixels + layout.bytes - layout.stride;
}

AVFrame* DibFrameSource::Convert(const uint8_t* pixels) {
  AVFrame* frame = inputFrame.get();
  // Only copies when the encoder still holds the previous frame.
  if (av_frame_make_writable(frame) < 0) return nullptr;
  const uint8_t* rows[4] = {pixels, nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(layout.stride), 0, 0, 0};
  if (!layout.topDown) {
    rows[0] = pixels + layout.bytes - layout.stride;
    strides[0] = -strides[0];
  }
  const int done =
      sws_scale(scaler.get(), rows, strides, 0, layout.height, frame->data, frame->linesize);
  return done == layout.height ? frame : nullptr;
}

}  // namespace platform::codecs
