#include "still/jpeg_writer.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <array>
#include <bit>
#include <cstring>

namespace glimmerbox {
namespace {

// 5-bit colour level to 8 bits: 0 stays 0, n gives 8n + 8, and 31 gives 255.
constexpr std::array<uint8_t, 32> MakeLevelTable() {
  std::array<uint8_t, 32> table{};
  for (int n = 1; n < 31; ++n) table[n] = static_cast<uint8_t>(8 * n + 8);
  table[31] = 255;
  return table;
}
constexpr std::array<uint8_t, 32> kLevel5To8 = MakeLevelTable();

bool HoldsPicture(const platform::BitmapInfoHeader& header) {
  return header.biWidth > 0 && header.biHeight > 0 &&
         (header.biBitCount == 16 || header.biBitCount == 24 || header.biBitCount == 32);
}

// The conversions below move a pixel as one 32-bit word: they read and write
// four bytes and step by three, so the byte after each output pixel is written
// early and then overwritten by the next one. The last pixel of a row goes
// byte by byte, so nothing beyond a row is read or written.
static_assert(std::endian::native == std::endian::little);

uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// Blue, green, red (and whatever follows) in a little-endian word to red,
// green, blue in its low three bytes.
uint32_t BgrToRgb(uint32_t word) { return __builtin_bswap32(word) >> 8; }

// Every 15-bit 5-5-5 word to its three output bytes, red in the lowest, so a
// 16-bit pixel costs one lookup (128 KiB, built on first use).
const std::array<uint32_t, 32768>& RgbOf555() {
  static const auto table = [] {
    std::array<uint32_t, 32768> t{};
    for (uint32_t w = 0; w < t.size(); ++w) {
      t[w] = kLevel5To8[(w >> 10) & 31] | (kLevel5To8[(w >> 5) & 31] << 8) |
             (static_cast<uint32_t>(kLevel5To8[w & 31]) << 16);
    }
    return t;
  }();
  return table;
}

void PutLastPixel(uint8_t* dst, uint8_t r, uint8_t g, uint8_t b) {
  dst[0] = r;
  dst[1] = g;
  dst[2] = b;
}

// One loop per depth, so no pixel pays for a choice of depth.
void ConvertRows32(const uint8_t* pixels, int width, int height, uint8_t** rows) {
  const size_t stride = 4 * static_cast<size_t>(width);
  for (int i = 0; i < height; ++i) {
    const uint8_t* src = pixels + stride * static_cast<size_t>(height - 1 - i);
    uint8_t* dst = rows[i];
    for (int k = 1; k < width; ++k, src += 4, dst += 3) StoreWord(dst, BgrToRgb(LoadWord(src)));
    PutLastPixel(dst, src[2], src[1], src[0]);
  }
}

void ConvertRows24(const uint8_t* pixels, int width, int height, uint8_t** rows) {
  const size_t stride = (3 * static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  for (int i = 0; i < height; ++i) {
    const uint8_t* src = pixels + stride * static_cast<size_t>(height - 1 - i);
    uint8_t* dst = rows[i];
    for (int k = 1; k < width; ++k, src += 3, dst += 3) StoreWord(dst, BgrToRgb(LoadWord(src)));
    PutLastPixel(dst, src[2], src[1], src[0]);
  }
}

void ConvertRows16(const uint8_t* pixels, int width, int height, uint8_t** rows) {
  const size_t stride = 2 * ((static_cast<size_t>(width) + 1) & ~static_cast<size_t>(1));
  const std::array<uint32_t, 32768>& rgbOf = RgbOf555();
  for (int i = 0; i < height; ++i) {
    const uint8_t* src = pixels + stride * static_cast<size_t>(height - 1 - i);
    uint8_t* dst = rows[i];
    for (int k = 1; k < width; ++k, src += 2, dst += 3) {
      StoreWord(dst, rgbOf[(src[0] | (src[1] << 8)) & 0x7FFF]);
    }
    const uint32_t rgb = rgbOf[(src[0] | (src[1] << 8)) & 0x7FFF];
    PutLastPixel(dst, static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                 static_cast<uint8_t>(rgb >> 16));
  }
}

// The library's errors leave through error_exit, which must not return: it
// jumps back to the writer, which closes the file and destroys the object.
struct JumpingErrorManager {
  jpeg_error_mgr base;  // first, so the library's pointer is ours too
  std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// The writer shows no messages, not even the library's warnings.
void KeepQuiet(j_common_ptr) {}

// Everything a write owns, kept in memory the compression step reaches only
// through a pointer: after a longjmp no local of that step holds a stale value.
// Plain C data only, so the jump skips no destructor.
struct JpegWrite {
  jpeg_compress_struct cinfo;
  JumpingErrorManager errors;
  FILE* file = nullptr;
  bool created = false;
};

// Runs the library from creation to the finished file. Returns false when the
// library raised an error or did not take every row; the caller cleans up.
bool Compress(JpegWrite* const job, const platform::BitmapInfoHeader* const header,
              const uint8_t* const pixels, const int quality, const char* const fileName,
              const int fd) {
  job->cinfo.err = jpeg_std_error(&job->errors.base);
  job->errors.base.error_exit = JumpOnError;
  job->errors.base.output_message = KeepQuiet;
  if (setjmp(job->errors.jump) != 0) return false;
  // Nothing below changes a local of this function, so all of them are still
  // valid when an error jumps back to the line above.

  jpeg_create_compress(&job->cinfo);
  job->created = true;

  job->file = fd >= 0 ? fdopen(fd, "wb") : std::fopen(fileName, "wb");
  if (job->file == nullptr) return false;
  jpeg_stdio_dest(&job->cinfo, job->file);

  job->cinfo.image_width = static_cast<JDIMENSION>(header->biWidth);
  job->cinfo.image_height = static_cast<JDIMENSION>(header->biHeight);
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_RGB;  // before the defaults, which choose YCbCr from it
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);

  JSAMPARRAY rows = (*job->cinfo.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&job->cinfo), JPOOL_IMAGE,
      static_cast<JDIMENSION>(3 * header->biWidth), static_cast<JDIMENSION>(header->biHeight));
  if (!ConvertFrameToRgbRows(header, pixels, 3 * header->biWidth, rows)) return false;
  const JDIMENSION written =
      jpeg_write_scanlines(&job->cinfo, rows, static_cast<JDIMENSION>(header->biHeight));
  if (written != static_cast<JDIMENSION>(header->biHeight)) return false;
  jpeg_finish_compress(&job->cinfo);
  return true;
}

}  // namespace

bool ConvertFrameToRgbRows(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                           int rowLength, uint8_t** rows) {
  if (header == nullptr || pixels == nullptr || rows == nullptr || rowLength <= 0) return false;
  if (!HoldsPicture(*header)) return false;
  if (static_cast<int64_t>(rowLength) < 3 * static_cast<int64_t>(header->biWidth)) return false;
  switch (header->biBitCount) {
    case 32:
      ConvertRows32(pixels, header->biWidth, header->biHeight, rows);
      return true;
    case 24:
      ConvertRows24(pixels, header->biWidth, header->biHeight, rows);
      return true;
    case 16:
      ConvertRows16(pixels, header->biWidth, header->biHeight, rows);
      return true;
    default:
      return false;
  }
}

namespace {

// A frame JPEG can hold, checked before the file is opened so that a frame
// without a picture leaves no empty file behind.
bool FitsJpeg(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int quality) {
  if (quality < 0 || quality > 100) return false;
  if (header == nullptr || pixels == nullptr) return false;
  return HoldsPicture(*header) && header->biWidth <= JPEG_MAX_DIMENSION &&
         header->biHeight <= JPEG_MAX_DIMENSION;
}

bool WriteJpeg(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int quality,
               const char* fileName, int fd) {
  JpegWrite job;
  bool ok = Compress(&job, header, pixels, quality, fileName, fd);
  if (job.file != nullptr) {
    if (std::fclose(job.file) != 0) ok = false;
  } else if (fd >= 0) {
    ::close(fd);  // fdopen failed: the descriptor is still ours
  }
  if (job.created) jpeg_destroy_compress(&job.cinfo);
  return ok;
}

}  // namespace

bool WriteJpegFile(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int quality,
                   const char* fileName) {
  if (fileName == nullptr || !FitsJpeg(header, pixels, quality)) return false;
  return WriteJpeg(header, pixels, quality, fileName, -1);
}

bool WriteJpegToDescriptor(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                           int quality, int fd) {
  if (!FitsJpeg(header, pixels, quality)) {
    ::close(fd);
    return false;
  }
  return WriteJpeg(header, pixels, quality, nullptr, fd);
}

}  // namespace glimmerbox
