/*
 * Feeds painted DIB frames to the stream that MakeCompressedStream wraps around an AviStream, then
 * decodes the result and compares it with the source pictures. The first tests put a MemoryStream
 * underneath, so formats, chunks and key flags can be inspected directly and decoded with
 * PacketDecoder. The parameterised test writes a real AVI file and reads it back with external
 * tools. The calls have a fixed order: SetFormat must succeed before Write is accepted, and Finish
 * ends the stream, after which Write is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dib_frames.h"
#include "packet_decoder.h"
#include "platform/avi/avi_file.h"
#include "platform/codecs/compressing_stream.h"
#include "support/external_tool.h"

namespace {

using codectest::PaintFrame;
using platform::BitmapInfoHeader;
using platform::DibHeader;
using platform::FourCC;
using platform::codecs::CompressOptions;

// Copies exactly four bytes in memory order, so the text has to be a full four-character code; the
// first character lands at the lowest address.
FourCC Code(const std::string& text) {
  uint32_t v = 0;
  std::memcpy(&v, text.data(), 4);
  return FourCC(v);
}

// The file's own stream, kept in memory.
class MemoryStream : public platform::avi::AviStream {
 public:
  // The parameter hides the member of the same name, hence `this->format`. The bytes are copied,
  // so the caller's buffer may go away afterwards.
  bool SetFormat(const void* format, size_t bytes) override {
    const auto* p = static_cast<const uint8_t*>(format);
    this->format.assign(p, p + bytes);
    return true;
  }
  // Each call adds one entry to both `chunks` and `keys`, so an index means the same chunk in
  // either. `length` grows by the samples instead, which need not equal the number of chunks.
  bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) override {
    const auto* p = static_cast<const uint8_t*>(data);
    chunks.emplace_back(p, p + bytes);
    keys.push_back(keyFrame);
    length += samples;
    return true;
  }
  int64_t Length() const override { return length; }

  std::vector<uint8_t> format;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<bool> keys;
  int64_t length = 0;
};

TEST(CompressingStreamTest, StoresTheCompressorsFormatAndOneChunkPerFrame) {
  MemoryStream raw;
  CompressOptions options{Code("FFV1")};
  options.keyFrameEvery = 3;
  options.flags = platform::codecs::kCompressKeyFrames;
  auto stream = platform::codecs::MakeCompressedStream(&raw, options, 15);
  ASSERT_TRUE(stream);
  std::vector<uint8_t> dib;
  const BitmapInfoHeader input = DibHeader(160, 120, 32);
  PaintFrame(input, 0, dib);
  EXPECT_FALSE(stream->Write(dib.data(), dib.size(), 1, true)) << "no format yet";
  ASSERT_TRUE(stream->SetFormat(&input, sizeof input));
  // The stored format is the header followed by the codec's own data, and biSize must cover both.
  // The decoder below is therefore given the whole block rather than just the header.
  ASSERT_GT(raw.format.size(), sizeof(BitmapInfoHeader)) << "FFV1 keeps extra data";
  BitmapInfoHeader stored;
  std::memcpy(&stored, raw.format.data(), sizeof stored);
  EXPECT_EQ(stored.biCompression, Code("FFV1").value);
  EXPECT_EQ(stored.biSize, raw.format.size());

  codectest::PacketDecoder decoder("ffv1", raw.format);
  ASSERT_TRUE(decoder.ok());
  for (int i = 0; i < 7; ++i) {
    PaintFrame(input, i, dib);
    ASSERT_TRUE(stream->Write(dib.data(), dib.size(), 1, true));
    ASSERT_EQ(raw.chunks.size(), static_cast<size_t>(i + 1));
    // FFV1 keys every frame, whatever the interval: its repeats store a packet again.
    EXPECT_TRUE(raw.keys[i]) << "frame " << i;
    // Each chunk must yield its picture at once, without any later chunk to push it out. FFV1 is
    // lossless, so the comparison is exact.
    ASSERT_TRUE(decoder.Decode(raw.chunks[i].data(), raw.chunks[i].size()));
    ASSERT_EQ(decoder.pictures().size(), static_cast<size_t>(i + 1));
    EXPECT_TRUE(decoder.pictures()[i] == codectest::DibToBgr24(input, dib)) << "frame " << i;
  }
  EXPECT_EQ(stream->Length(), 7);
}

// Skip pictures between x264's own pictures, with a still stretch longer than
// x264's frame numbers reach (they wrap around) and x264's later pictures
// renumbered after it, on one thread and in slices: every chunk decodes to a
// picture, each repeat to the very picture before it, each frame near its source.
TEST(CompressingStreamTest, H264SkipPicturesKeepTheStreamWhole) {
  for (const uint32_t fps : {30u, 1000u}) {
    MemoryStream raw;
    auto stream = platform::codecs::MakeCompressedStream(&raw, CompressOptions{Code("H264")}, fps);
    ASSERT_TRUE(stream);
    const BitmapInfoHeader input = DibHeader(320, 240, 32);
    ASSERT_TRUE(stream->SetFormat(&input, sizeof input));
    // Frames painted (their picture numbers) and, for each, the repeats after it.
    const int repeatsAfter[] = {300, 3, 0, 20, 1};
    // `sources` and `repeat` get one entry for each Write or WriteRepeat, in step with the chunks:
    // 5 painted frames and 300 + 3 + 0 + 20 + 1 repeats make 329.
    std::vector<std::vector<uint8_t>> sources;  // of each chunk
    std::vector<bool> repeat;
    std::vector<uint8_t> dib;
    for (int picture = 0; picture < 5; ++picture) {
      PaintFrame(input, picture, dib);
      ASSERT_TRUE(stream->Write(dib.data(), dib.size(), 1, true));
      sources.push_back(codectest::DibToBgr24(input, dib));
      repeat.push_back(false);
      for (int r = 0; r < repeatsAfter[picture]; ++r) {
        ASSERT_TRUE(stream->WriteRepeat());
        sources.push_back(sources.back());
        repeat.push_back(true);
      }
    }
    // Chunks are counted only after Finish, so the test does not require each one to be stored
    // during its own Write.
    ASSERT_TRUE(stream->Finish());
    ASSERT_EQ(raw.chunks.size(), sources.size());

    codectest::PacketDecoder decoder("h264", raw.format);
    ASSERT_TRUE(decoder.ok());
    for (const auto& chunk : raw.chunks) {
      ASSERT_GT(chunk.size(), 0u);
      ASSERT_TRUE(decoder.Decode(chunk.data(), chunk.size()));
    }
    // Ends decoding before the pictures are counted, so that any the decoder still holds are
    // included.
    ASSERT_TRUE(decoder.Finish());
    const auto& pictures = decoder.pictures();
    ASSERT_EQ(pictures.size(), sources.size()) << fps << " fps";
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (repeat[i]) {
        // The first entry is always a painted frame, so `i - 1` never goes below zero. Repeats
        // must match the previous decoded picture exactly, although the codec is lossy against the
        // source.
        EXPECT_TRUE(pictures[i] == pictures[i - 1]) << fps << " fps: chunk " << i;
      } else {
        EXPECT_GT(codectest::Psnr(pictures[i], sources[i]), codectest::kLossyPsnrFloor)
            << fps << " fps: chunk " << i;
      }
    }
  }
}

TEST(CompressingStreamTest, RefusedFormatStoresNothing) {
  MemoryStream raw;
  auto stream = platform::codecs::MakeCompressedStream(&raw, CompressOptions{Code("H264")}, 30);
  ASSERT_TRUE(stream);
  const BitmapInfoHeader odd = DibHeader(321, 241, 32);
  EXPECT_FALSE(stream->SetFormat(&odd, sizeof odd));
  // 12 bytes are too few for the header structure, so its fields cannot all be read.
  EXPECT_FALSE(stream->SetFormat(&odd, 12)) << "a cut-off header";
  EXPECT_TRUE(raw.format.empty());
  std::vector<uint8_t> dib;
  PaintFrame(odd, 0, dib);
  // A refused SetFormat leaves the stream without a format, so writing fails just as it does
  // before any SetFormat, and nothing reaches `raw`.
  EXPECT_FALSE(stream->Write(dib.data(), dib.size(), 1, true));
  EXPECT_TRUE(raw.chunks.empty());
  EXPECT_FALSE(platform::codecs::MakeCompressedStream(&raw, CompressOptions{Code("NONE")}, 30));
}

// --- Through the real AVI writer, read back by ffprobe and ffmpeg -------------

struct MovieCase {
  // `code` is the FourCC written to the file and `ffprobeCodec` the name ffprobe reports for it,
  // which can differ, as with XVID and mpeg4. `lossless` selects exact comparison over a PSNR
  // floor.
  const char* code;
  const char* ffprobeCodec;
  bool lossless;
};

// GoogleTest finds this by argument-dependent lookup and prints the code in place of the
// structure's raw bytes.
void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.code; }

class CompressedMovieTest : public testing::TestWithParam<MovieCase> {};

TEST_P(CompressedMovieTest, EveryFrameIsStoredAndReadable) {
  const MovieCase& movie = GetParam();
  testsupport::TempDir dir;
  const auto path = dir / "movie.avi";
  constexpr int kFrames = 12;
  const BitmapInfoHeader input = DibHeader(256, 144, 32);
  std::vector<std::vector<uint8_t>> expected;
  {
    // The inner scope destroys the compressing stream and then the file before the external tools
    // open the path.
    auto file = platform::avi::AviFile::Create(path);
    ASSERT_TRUE(file);
    platform::avi::StreamInfo info;
    info.fccType = platform::avi::kStreamTypeVideo;
    info.fccHandler = Code(movie.code);
    // The same rate, 20, is passed to MakeCompressedStream below.
    info.dwRate = 20;
    info.rcRight = 256;
    info.rcBottom = 144;
    info.szName = "Video #1";
    auto* raw = file->CreateStream(info, platform::avi::ChunkKind::kCompressedVideo);
    ASSERT_TRUE(raw);
    CompressOptions options{Code(movie.code)};
    options.keyFrameEvery = 5;
    options.flags = platform::codecs::kCompressKeyFrames;
    auto stream = platform::codecs::MakeCompressedStream(raw, options, 20);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->SetFormat(&input, sizeof input));
    std::vector<uint8_t> dib;
    for (int i = 0; i < kFrames; ++i) {
      PaintFrame(input, i, dib);
      expected.push_back(codectest::DibToBgr24(input, dib));
      ASSERT_TRUE(stream->Write(dib.data(), dib.size(), 1, true));
    }
    EXPECT_EQ(stream->Length(), kFrames);
    // Finish comes before Close, so whatever the compressor still has to store reaches the file
    // while it is open.
    ASSERT_TRUE(stream->Finish());
    EXPECT_FALSE(stream->Write(dib.data(), dib.size(), 1, true)) << "after the end";
    ASSERT_TRUE(file->Close());
  }
  EXPECT_EQ(testsupport::ProbeStream(path, 0, "codec_name"), movie.ffprobeCodec);
  EXPECT_EQ(testsupport::ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  const std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, "bgr24");
  // bgr24 has three bytes a pixel and no row padding: 256 * 144 * 3 = 110592 bytes a frame, so
  // frame 1 occupies bytes 110592 up to 221184.
  const size_t frameBytes = 256 * 144 * 3;
  ASSERT_EQ(decoded.size(), frameBytes * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const std::vector<uint8_t> picture(decoded.begin() + i * frameBytes,
                                       decoded.begin() + (i + 1) * frameBytes);
    if (movie.lossless) {
      EXPECT_TRUE(picture == expected[i]) << "frame " << i;
    } else {
      EXPECT_GT(codectest::Psnr(picture, expected[i]), codectest::kLossyPsnrFloor) << "frame " << i;
    }
  }
}

// The code doubles as the test name suffix, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CompressedMovieTest,
    testing::Values(MovieCase{"ZMBV", "zmbv", true}, MovieCase{"ULRG", "utvideo", true},
                    MovieCase{"HFYU", "huffyuv", true}, MovieCase{"FFV1", "ffv1", true},
                    MovieCase{"H264", "h264", false}, MovieCase{"XVID", "mpeg4", false},
                    MovieCase{"MJPG", "mjpeg", false}),
    [](const auto& info) { return std::string(info.param.code); });

}  // namespace
