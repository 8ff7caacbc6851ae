/*
 * Supplies the AVI tests with reproducible frames, an opened movie to write them to, and ways to
 * inspect the result. DibFrame makes frames in the bottom-up, padded layout that is written, and
 * TopDownPixels converts them to the layout a raw decode yields, so both must use the same stride.
 * WalkRiff flattens the chunk tree of a file, while DecodesCleanly leaves the judgement to ffmpeg.
 */
#include "avi_test_util.h"

#include "support/external_tool.h"

namespace avitest {

namespace {

// Appends each chunk before its children, with offsets counted from the start of the file. Fewer
// than 8 trailing bytes are ignored.
void Walk(const std::vector<uint8_t>& b, uint64_t begin, uint64_t end,
          std::vector<FoundChunk>& out) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    FoundChunk c;
    c.id.assign(reinterpret_cast<const char*>(b.data() + at), 4);
    c.size = Read32(b, at + 4);
    c.offset = at;
    // A truncated file can declare more than it holds, so the descent stops at the enclosing end
    // while c.size keeps the declared value.
    uint64_t bodyEnd = std::min<uint64_t>(at + 8 + c.size, end);
    if ((c.id == "RIFF" || c.id == "LIST") && at + 12 <= end) {
      c.listType.assign(reinterpret_cast<const char*>(b.data() + at + 8), 4);
      out.push_back(c);
      Walk(b, at + 12, bodyEnd, out);
    } else {
      out.push_back(c);
    }
    // Chunks are padded to even length: a size of 5 advances by 14. The 64-bit sum cannot wrap for
    // sizes near 4 GiB.
    at += 8 + static_cast<uint64_t>(c.size) + (c.size & 1);
  }
}

}  // namespace

std::vector<FoundChunk> WalkRiff(const std::vector<uint8_t>& file) {
  std::vector<FoundChunk> chunks;
  Walk(file, 0, file.size(), chunks);
  return chunks;
}

std::vector<uint8_t> DibFrame(int width, int height, int bits, int frameNumber) {
  const uint32_t stride = platform::DibStride(width, static_cast<uint16_t>(bits));
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * height);
  uint32_t state = 2654435761u * static_cast<uint32_t>(frameNumber + 1);
  for (auto& byte : frame) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, since the low bits of such a generator repeat after short periods. Row
    // padding is filled as well.
    byte = static_cast<uint8_t>(state >> 24);
  }
  if (bits == 16) {
    // 5-5-5 pixels leave the top bit unused.
    for (size_t i = 1; i < frame.size(); i += 2) frame[i] &= 0x7F;
  }
  return frame;
}

std::vector<uint8_t> TopDownPixels(const std::vector<uint8_t>& dib, int width, int height,
                                   int bits) {
  const uint32_t stride = platform::DibStride(width, static_cast<uint16_t>(bits));
  const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
  std::vector<uint8_t> out;
  out.reserve(rowBytes * height);
  for (int y = 0; y < height; ++y) {
    // Output row 0 comes from the last stored row; copying only rowBytes drops the padding.
    const uint8_t* row = dib.data() + static_cast<size_t>(height - 1 - y) * stride;
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

VideoMovie OpenVideoMovie(const std::filesystem::path& path, int width, int height, int bits,
                          uint32_t fps, const platform::avi::WriterOptions& options) {
  VideoMovie movie;
  movie.file = platform::avi::AviFile::Create(path, options);
  if (!movie.file) return movie;
  movie.video = movie.file->CreateStream(VideoInfo(width, height, fps),
                                         platform::avi::ChunkKind::kUncompressedVideo);
  platform::BitmapInfoHeader format =
      platform::DibHeader(width, height, static_cast<uint16_t>(bits));
  // Clearing video lets callers detect any failed step by testing that one pointer.
  if (movie.video && !movie.video->SetFormat(&format, sizeof format)) movie.video = nullptr;
  return movie;
}

bool DecodesCleanly(const std::filesystem::path& file, std::string* errors) {
  testsupport::ToolResult r = testsupport::RunTool(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0", "-f", "null", "-"});
  if (errors) *errors = r.err;
  // Both checks count, because ffmpeg can report decoding errors and still exit with 0.
  return r.exitCode == 0 && r.err.empty();
}

}  // namespace avitest
