/*
 * Scales grabbed frames into the preview picture and tracks whether the box still needs one. Draw
 * fits the frame into the box and stretches it there while PreviewPicture holds its lock. Two
 * things ask for a fresh frame: the `stale` flag, raised when the box is set, switched or cleared,
 * and a resize count that differs from the one noted at the last draw.
 */
#include "capture/preview_renderer.h"

#include <cstring>
#include <vector>

namespace glimmerbox {

// Cross-multiplying compares the proportions without division, in 64 bits so the products cannot
// overflow. 1920x1080 in 320x240: 345600 is not above 460800, so the full width is used, with
// height 1080 * 320 / 1920 = 180 and top (240 - 180) / 2 = 30.
QRect PreviewFit(int w, int h, int boxWidth, int boxHeight) {
  if (w <= 0 || h <= 0) return QRect();
  const int64_t W = boxWidth, H = boxHeight;
  if (static_cast<int64_t>(h) * W > static_cast<int64_t>(w) * H) {
    const int dw = static_cast<int>(static_cast<int64_t>(w) * H / h);
    return QRect(static_cast<int>((W - dw) / 2), 0, dw, static_cast<int>(H));
  }
  const int dh = static_cast<int>(static_cast<int64_t>(h) * W / w);
  return QRect(0, static_cast<int>((H - dh) / 2), static_cast<int>(W), dh);
}

namespace {

inline uint32_t Pixel32(const uint8_t* p) { return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]; }

// Five bits per channel, the top bit ignored. Repeating the high bits at the low end spans the
// full range: 31 becomes 248 | 7 = 255, and 0 stays 0.
inline uint32_t Pixel16(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8);
  auto widen = [](uint32_t l) { return l << 3 | l >> 2; };
  return 0xFF000000u | widen(v >> 10 & 31) << 16 | widen(v >> 5 & 31) << 8 | widen(v & 31);
}

template <uint32_t (*Read)(const uint8_t*), int kBytes>
void StretchRows(const uint8_t* topRow, ptrdiff_t step, int h, const std::vector<int>& columns,
                 QImage& image, const QRect& target) {
  for (int j = 0; j < target.height(); ++j) {
    const int y = target.top() + j;
    // Rows and columns outside the image are skipped, so a target may overhang its edges.
    if (y < 0 || y >= image.height()) continue;
    const int sourceRow = static_cast<int>(static_cast<int64_t>(j) * h / target.height());
    const uint8_t* row = topRow + sourceRow * step;
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (size_t i = 0; i < columns.size(); ++i) {
      const int x = target.left() + static_cast<int>(i);
      if (x >= 0 && x < image.width()) out[x] = Read(row + columns[i] * kBytes);
    }
  }
}

}  // namespace

void StretchDibNearest(const platform::BitmapInfoHeader& header, const uint8_t* pixels,
                       QImage& image, const QRect& target) {
  // A negative height marks rows stored top row first.
  const bool topDown = header.biHeight < 0;
  const int w = header.biWidth, h = topDown ? -header.biHeight : header.biHeight;
  if (w <= 0 || h <= 0 || target.isEmpty() || image.isNull()) return;
  std::vector<int> columns(static_cast<size_t>(target.width()));
  for (int i = 0; i < target.width(); ++i) {
    // Worked out once for all rows; since i stays below the target width, the column stays below
    // w.
    columns[i] = static_cast<int>(static_cast<int64_t>(i) * w / target.width());
  }
  const auto stride = static_cast<ptrdiff_t>(platform::DibStride(w, header.biBitCount));
  // Bottom-up rows put the top one last in memory, hence the start at row h - 1 and the negative
  // step.
  const uint8_t* topRow = topDown ? pixels : pixels + (h - 1) * stride;
  const ptrdiff_t step = topDown ? stride : -stride;
  switch (header.biBitCount) {
    case 32:
      StretchRows<Pixel32, 4>(topRow, step, h, columns, image, target);
      break;
    case 24:
      // Pixel32 reads just three bytes, so it serves 24-bit pixels too.
      StretchRows<Pixel32, 3>(topRow, step, h, columns, image, target);
      break;
    case 16:
      StretchRows<Pixel16, 2>(topRow, step, h, columns, image, target);
      break;
    default:
      break;
  }
}

void PreviewPicture::Resize(QSize inside) {
  std::lock_guard guard(pictureLock);
  if (picture.size() == inside) return;
  picture = QImage(inside, QImage::Format_RGB32);
  picture.fill(Qt::black);
  allBlack = true;
  // Resizing marks no change; the raised count is what makes NeedsFrame ask for a redraw.
  resizes.fetch_add(1, std::memory_order_acq_rel);
}

void PreviewPicture::Blacken() {
  std::lock_guard guard(pictureLock);
  if (allBlack) return;
  picture.fill(Qt::black);
  allBlack = true;
  MarkChangedLocked();
}

void PreviewRenderer::SetWindow(PreviewPicture* box) {
  window = box;
  stale = true;
}

void PreviewRenderer::SetEnabled(bool on) {
  enabled = on;
  stale = true;
}

bool PreviewRenderer::NeedsFrame() const {
  // One load, so the null check and the use see the same box even if SetWindow runs meanwhile.
  const PreviewPicture* box = window;
  return box != nullptr && enabled && (stale || box->Resizes() != drawnAtResizes);
}

bool PreviewRenderer::KeepPicture() {
  if (!enabled) Clear();
  return true;
}

void PreviewRenderer::Clear() {
  stale = true;
  PreviewPicture* box = window;
  if (box != nullptr) box->Blacken();
}

bool PreviewRenderer::Draw(const uint8_t* pixels, const platform::BitmapInfoHeader& info) {
  PreviewPicture* box = window;
  if (box == nullptr) return true;
  if (!enabled) {
    Clear();
    return true;
  }
  if (pixels == nullptr) return false;
  // Cleared before drawing: whatever leaves the box stale meanwhile sets it again.
  stale = false;
  // Noted before drawing: a resize slipping in between costs one extra draw, whereas noting it
  // afterwards could hide a resize that wiped the frame.
  drawnAtResizes = box->Resizes();
  box->Modify([&](QImage& picture) {
    const int height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    const QRect target = PreviewFit(info.biWidth, height, picture.width(), picture.height());
    StretchDibNearest(info, pixels, picture, target);
  });
  return true;
}

}  // namespace glimmerbox
