#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/avi/avi_file.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/wave_format.h"

namespace avitest {

// A chunk found in a file by the test's own RIFF walker.
struct FoundChunk {
  std::string id;        // chunk id, or the list type for LIST/RIFF
  std::string listType;  // for LIST/RIFF: "hdrl", "AVIX", ...; empty otherwise
  uint64_t offset = 0;   // of the chunk header
  uint32_t size = 0;
};

// Walks the RIFF tree of a whole file, descending into RIFF and LIST chunks,
// and lists every chunk in file order.
std::vector<FoundChunk> WalkRiff(const std::vector<uint8_t>& file);

inline uint32_t Read32(const std::vector<uint8_t>& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline platform::avi::StreamInfo VideoInfo(int width, int height, uint32_t fps) {
  platform::avi::StreamInfo info;
  info.fccType = platform::avi::kStreamTypeVideo;
  info.fccHandler = platform::kUncompressedCode;
  info.dwScale = 1;
  info.dwRate = fps;
  info.rcRight = static_cast<int16_t>(width);
  info.rcBottom = static_cast<int16_t>(height);
  info.szName = "Video #1";
  return info;
}

// A bottom-up DIB frame whose bytes depend on the frame number and position,
// with padding bytes at the row ends.
std::vector<uint8_t> DibFrame(int width, int height, int bits, int frameNumber);

// What a decoder gives for that frame: top row first, no row padding.
std::vector<uint8_t> TopDownPixels(const std::vector<uint8_t>& dib, int width, int height,
                                   int bits);

// Opens a file with one uncompressed video stream ready for frames.
struct VideoMovie {
  std::unique_ptr<platform::avi::AviFile> file;
  platform::avi::AviStream* video = nullptr;
};
VideoMovie OpenVideoMovie(const std::filesystem::path& path, int width, int height, int bits,
                          uint32_t fps, const platform::avi::WriterOptions& options = {});

// Runs ffmpeg over the whole file and tells whether it decoded every stream
// without reporting an error.
bool DecodesCleanly(const std::filesystem::path& file, std::string* errors);

}  // namespace avitest
