#include "capture/movie_writer.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/external_tool.h"
#include "support/no_file_names.h"
#include "support/recorded_notices.h"
#include "support/small_disk.h"

namespace glimmerbox {
namespace {

using platform::BitmapInfoHeader;
using platform::FourCC;
using testsupport::ProbeStream;
using testsupport::TempDir;

// A bottom-up DIB picture that differs from frame to frame.
struct TestFrame {
  BitmapInfoHeader header{};
  // Rows are stored bottom row first, each padded to the stride, so a row's start must be computed
  // from DibStride and not from width times pixel size.
  std::vector<uint8_t> pixels;

  // Any depth other than 32 or 24 is painted as 16-bit, five bits a colour. Channel values wrap at
  // 256 through the casts. With index 1, x 2 and y 3: blue is 14 + 13 = 27, green 15 + 3 = 18, red
  // (2 ^ 3) + 29 = 30.
  TestFrame(int width, int height, int bits, int index)
      : header(platform::DibHeader(width, height, static_cast<uint16_t>(bits))) {
    const uint32_t stride = platform::DibStride(width, header.biBitCount);
    // Zeroing first gives the row padding a fixed value, since the loops below write pixels only.
    // At 24 bits a width of 321 takes 963 bytes in a 964-byte row.
    pixels.assign(header.biSizeImage, 0);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const uint8_t b = static_cast<uint8_t>(x * 7 + index * 13);
        const uint8_t g = static_cast<uint8_t>(y * 5 + index * 3);
        const uint8_t r = static_cast<uint8_t>((x ^ y) + index * 29);
        if (bits == 32) {
          uint8_t* p = row + 4 * x;
          p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
        } else if (bits == 24) {
          uint8_t* p = row + 3 * x;
          p[0] = b, p[1] = g, p[2] = r;
        } else {
          // Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4. Red 30, green 18 and blue
          // 27 become levels 3, 2 and 3, packed as 3072 + 64 + 3 = 3139.
          const uint16_t w = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
          std::memcpy(row + 2 * x, &w, 2);
        }
      }
    }
  }

  // The picture top row first, as bgr24, the way ffmpeg hands decoded frames back.
  std::vector<uint8_t> TopDownBgr() const {
    const int w = header.biWidth, h = header.biHeight;
    const uint32_t stride = platform::DibStride(w, header.biBitCount);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(w) * h * 3);
    // Counting down from the last stored row puts the top of the picture first; the padding is
    // left behind because only w pixels of each row are copied.
    for (int y = h - 1; y >= 0; --y) {
      const uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
      for (int x = 0; x < w; ++x) {
        if (header.biBitCount == 16) {
          uint16_t v;
          std::memcpy(&v, row + 2 * x, 2);
          // ffmpeg widens 5-bit levels by repeating the top bits.
          auto widen = [](int l) { return static_cast<uint8_t>(l << 3 | l >> 2); };
          // Blue goes out first to match bgr24. Level 20 widens to 160 | 5 = 165 and level 31 to
          // 255, so full brightness stays full.
          out.push_back(widen(v & 31));
          out.push_back(widen(v >> 5 & 31));
          out.push_back(widen(v >> 10 & 31));
        } else {
          // The step is 3 or 4 bytes, but three are copied either way, which drops the fourth byte
          // of a 32-bit pixel.
          const uint8_t* p = row + x * (header.biBitCount / 8);
          out.insert(out.end(), p, p + 3);
        }
      }
    }
    return out;
  }
};

// The fields of every "strh" chunk in a file, read straight from its bytes.
struct StreamHeaderFields {
  std::string type, handler;
  uint32_t scale, rate, length, sampleSize;
  // Signed, because the expected value is -1, which in AVI asks for the default quality.
  int32_t quality;
  // Left, top, right, bottom, as 16-bit numbers.
  int16_t rect[4];
};

// Searches for the tag at every byte offset instead of walking the chunk tree. Results come in
// file order, which the tests rely on: video at 0, sound at 1.
std::vector<StreamHeaderFields> ReadStreamHeaders(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
  std::vector<StreamHeaderFields> headers;
  // Copying avoids an unaligned read, as a chunk may be found at any offset. The bytes are taken
  // in the host's order, so this needs a little-endian machine like the file format.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // 64 bytes are the 8-byte chunk head plus the 56 bytes read below, so no field read can pass the
  // end. A file shorter than that gives an empty list. The search stops after the first MiB, as
  // headers come before the frames.
  for (size_t at = 0; at + 64 <= bytes.size() && at < 1024 * 1024; ++at) {
    if (std::memcmp(bytes.data() + at, "strh", 4) != 0) continue;
    const size_t d = at + 8;
    StreamHeaderFields f;
    f.type.assign(reinterpret_cast<const char*>(bytes.data() + d), 4);
    f.handler.assign(reinterpret_cast<const char*>(bytes.data() + d + 4), 4);
    // Offsets are those of the AVI stream header. The start field at 28 and the suggested buffer
    // size at 36 are passed over.
    f.scale = u32(d + 20);
    f.rate = u32(d + 24);
    f.length = u32(d + 32);
    f.quality = static_cast<int32_t>(u32(d + 40));
    f.sampleSize = u32(d + 44);
    std::memcpy(f.rect, bytes.data() + d + 48, 8);
    headers.push_back(f);
  }
  return headers;
}

class MovieWriterTest : public ::testing::Test {
 protected:
  // Runs before each test body, so a test that wants another compressor calls SetCompressor again
  // before its Open.
  void SetUp() override { writer.SetCompressor(platform::kUncompressedCode); }

  // Writes `count` frames of the given size and depth; returns them.
  std::vector<TestFrame> WriteMovie(const std::filesystem::path& path, int width, int height,
                                    int bits, int count, unsigned fps = 20) {
    // At least one frame is needed: the first one's header describes the movie to Open.
    std::vector<TestFrame> frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(width, height, bits, i);
    // EXPECT is used because ASSERT cannot return from a function that gives back a value. A
    // failure here is recorded and the steps after it still run.
    EXPECT_TRUE(
        writer.Open(path.string(), false, frames[0].header, fps, 2, 16000, SampleType::kPcm16));
    for (const TestFrame& f : frames) {
      EXPECT_TRUE(writer.WriteVideoFrame(f.pixels.data(), f.header.biSizeImage));
    }
    EXPECT_TRUE(writer.Close());
    return frames;
  }

  TempDir dir;
  testsupport::RecordedNotices notices;
  NoCompressorChooser noChooser;
  // Built from the two members above, so it must stay declared after them. Members are destroyed
  // in reverse order, which keeps them and the folder alive until the writer is gone.
  MovieWriter writer{notices, noChooser};
};

// The odd width makes rows need padding at 16 and 24 bits (642 to 644 and 963 to 964 bytes), so a
// wrong stride would shear the picture and fail the comparison.
TEST_F(MovieWriterTest, UncompressedMoviesHoldTheFramesExactlyAtEveryDepth) {
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const auto path = dir / ("raw" + std::to_string(bits) + ".avi");
    const std::vector<TestFrame> frames = WriteMovie(path, 321, 241, bits, 6);

    EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "6");
    const std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, "bgr24");
    std::vector<uint8_t> expected;
    for (const TestFrame& f : frames) {
      const auto picture = f.TopDownBgr();
      expected.insert(expected.end(), picture.begin(), picture.end());
    }
    // Checked apart from the contents, so a lost or extra frame is told from wrong pixels.
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected);
  }
  // The notices are not cleared between depths, so one from any of the three movies fails here.
  EXPECT_THAT(notices.texts, ::testing::IsEmpty());
}

// Top-down 32-bit frames as the screen gives them (rows top first, the
// unused byte anything) make an uncompressed movie byte for byte the same as
// the bottom-up frames a grab converts them to; repeats of either kind too.
TEST_F(MovieWriterTest, TopDownFramesMakeTheSameUncompressedMovieAsBottomUpOnes) {
  const int width = 333, height = 203;  // more rows than one gathered write takes
  std::vector<TestFrame> frames;
  for (int i = 0; i < 4; ++i) frames.emplace_back(width, height, 32, i);
  const uint32_t stride = platform::DibStride(width, 32);
  const auto topDown = [&](const TestFrame& f) {
    std::vector<uint8_t> rows(f.pixels.size());
    for (int y = 0; y < height; ++y) {
      std::memcpy(rows.data() + static_cast<size_t>(y) * stride,
                  f.pixels.data() + static_cast<size_t>(height - 1 - y) * stride, stride);
      for (int x = 0; x < width; ++x) rows[y * stride + 4 * x + 3] = static_cast<uint8_t>(x + y);
    }
    return rows;
  };
  const auto bottomUpPath = dir / "bottom_up.avi", topDownPath = dir / "top_down.avi";
  ASSERT_TRUE(writer.Open(bottomUpPath.string(), false, frames[0].header, 20, 2, 16000,
                          SampleType::kPcm16));
  for (const TestFrame& f : frames) {
    ASSERT_TRUE(writer.WriteVideoFrame(f.pixels.data(), f.header.biSizeImage));
    ASSERT_TRUE(writer.WriteRepeatedFrame(f.pixels.data(), f.header.biSizeImage));
  }
  ASSERT_TRUE(writer.Close());

  ASSERT_TRUE(
      writer.Open(topDownPath.string(), false, frames[0].header, 20, 2, 16000, SampleType::kPcm16));
  ASSERT_TRUE(writer.TakesTopDownFrames());
  for (const TestFrame& f : frames) {
    const std::vector<uint8_t> rows = topDown(f);
    ASSERT_TRUE(writer.WriteTopDownFrame(rows.data(), f.header.biSizeImage, {}));
    ASSERT_TRUE(writer.WriteRepeatedFrame(rows.data(), f.header.biSizeImage));
  }
  ASSERT_TRUE(writer.Close());

  EXPECT_EQ(ProbeStream(topDownPath, 0, "nb_read_frames", true), "8");
  EXPECT_TRUE(testsupport::ReadFileBytes(topDownPath) == testsupport::ReadFileBytes(bottomUpPath));
  EXPECT_THAT(notices.texts, ::testing::IsEmpty());
}

// Movies of other depths take no top-down frames: the grab converts for them.
TEST_F(MovieWriterTest, OnlyThirtyTwoBitUncompressedMoviesTakeTopDownFrames) {
  for (int bits : {16, 24}) {
    const TestFrame f(64, 48, bits, 0);
    ASSERT_TRUE(writer.Open((dir / ("d" + std::to_string(bits) + ".avi")).string(), false, f.header,
                            20, 2, 16000, SampleType::kPcm16));
    EXPECT_FALSE(writer.TakesTopDownFrames()) << bits;
    EXPECT_FALSE(writer.WriteTopDownFrame(f.pixels.data(), f.header.biSizeImage, {})) << bits;
    EXPECT_FALSE(writer.Failed());
    ASSERT_TRUE(writer.Close());
  }
}

TEST_F(MovieWriterTest, VideoStreamHeaderCarriesRateRectangleNameAndHandler) {
  const auto path = dir / "header.avi";
  WriteMovie(path, 200, 150, 32, 3, 20);

  const auto headers = ReadStreamHeaders(path);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].type, "vids");
  EXPECT_EQ(headers[0].handler, "DIB ");
  EXPECT_EQ(headers[0].scale, 1u);
  // Rate over scale is the frame rate, 20 / 1, and length counts in the same unit, so three frames
  // give 3.
  EXPECT_EQ(headers[0].rate, 20u);
  EXPECT_EQ(headers[0].length, 3u);
  EXPECT_EQ(headers[0].quality, -1);
  EXPECT_THAT(headers[0].rect, ::testing::ElementsAre(0, 0, 200, 150));
  EXPECT_EQ(ProbeStream(path, 0, "r_frame_rate"), "20/1");
  EXPECT_EQ(ProbeStream(path, 0, "stream_tags=title"), "Video #1");
}

struct CompressorCase {
  // Serves three times: as the compressor to set, the handler expected in the file and the test's
  // name.
  const char* code;
  // Lossy compressors are checked for frame count and decoded size only, not for pixel values.
  bool lossless;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CompressedMovieTest : public MovieWriterTest,
                            public ::testing::WithParamInterface<CompressorCase> {};

TEST_P(CompressedMovieTest, EveryFrameIsStoredAndDecodes) {
  const CompressorCase& c = GetParam();
  writer.SetCompressor(FourCC::FromText(c.code));
  std::u16string name;
  ASSERT_TRUE(writer.GetCompressorName(name));
  // The writer gives this label, "all frames (uncompressed)", for a code it finds no compressor
  // for, so getting it here means the codec is absent.
  EXPECT_NE(name, u"全フレーム（未圧縮）") << "compressor " << c.code << " is not installed";

  const auto path = dir / "compressed.avi";
  // Even sides matter: H264 refuses to open a 33 x 31 picture, as the failure test below expects.
  const std::vector<TestFrame> frames = WriteMovie(path, 320, 240, 32, 12);
  EXPECT_THAT(notices.texts, ::testing::IsEmpty());

  // A compressor may hold frames back, so a full count also shows that Close wrote out the ones
  // still waiting.
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "12");
  const auto headers = ReadStreamHeaders(path);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].handler, c.code);
  const std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, "bgr24");
  ASSERT_EQ(decoded.size(), 12u * 320 * 240 * 3);
  if (c.lossless) {
    std::vector<uint8_t> expected;
    for (const TestFrame& f : frames) {
      const auto picture = f.TopDownBgr();
      expected.insert(expected.end(), picture.begin(), picture.end());
    }
    EXPECT_TRUE(decoded == expected);
  }
}

// Test names may hold only letters, digits and underscores. These codes fit as they are; one with
// a space, such as "DIB ", would not.
INSTANTIATE_TEST_SUITE_P(
    AllCompressors, CompressedMovieTest,
    ::testing::Values(CompressorCase{"ZMBV", true}, CompressorCase{"ULRG", true},
                      CompressorCase{"HFYU", true}, CompressorCase{"FFV1", true},
                      CompressorCase{"H264", false}, CompressorCase{"XVID", false},
                      CompressorCase{"MJPG", false}),
    [](const auto& info) { return std::string(info.param.code); });

// One second of a 440 Hz tone as the recorder delivers it for a sample type.
std::vector<uint8_t> RecordedTone(const SoundFormat& format) {
  // Only kPcm8 gives bytes here. The mu-law and A-law cases get 16-bit samples like kPcm16,
  // leaving the encoding to the writer.
  std::vector<uint8_t> bytes;
  const int rate = format.samplesPerSec;
  for (int i = 0; i < rate; ++i) {
    const double v = std::sin(2 * M_PI * 440.0 * i / rate);
    for (int c = 0; c < format.channels; ++c) {
      if (format.sampleType == SampleType::kPcm8) {
        // Eight-bit sound is unsigned with silence at 128, so the tone runs from 28 to 228.
        bytes.push_back(static_cast<uint8_t>(128 + std::lround(100 * v)));
      } else {
        const int16_t s = static_cast<int16_t>(std::lround(20000 * v));
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return bytes;
}

struct SoundCase {
  SoundFormat format;
  const char* codecName;
  // Stored bytes for one sample of all channels: 2 channels of 16-bit PCM take 4, 2 of A-law take
  // 2.
  int blockAlign;
};

class SoundMovieTest : public MovieWriterTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundMovieTest, SoundBlocksFollowEachOtherInTheSoundStream) {
  const SoundCase& c = GetParam();
  const int channels = c.format.channels, rate = c.format.samplesPerSec;
  const TestFrame frame(64, 48, 32, 0);
  const auto path = dir / "sound.avi";
  ASSERT_TRUE(
      writer.Open(path.string(), true, frame.header, 25, channels, rate, c.format.sampleType));

  // One second of tone in 40 ms blocks, with a frame between blocks.
  const std::vector<uint8_t> tone = RecordedTone(c.format);
  // Each case's tone divides evenly by 25, for example 64000 / 25 = 2560 for stereo at 16000 Hz. A
  // new case must keep this, or the last pass of the loop would read beyond the tone.
  const size_t block = tone.size() / 25;
  for (size_t at = 0; at < tone.size(); at += block) {
    ASSERT_TRUE(writer.WriteSoundBlock(tone.data() + at, static_cast<uint32_t>(block)));
    ASSERT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
  }
  ASSERT_TRUE(writer.Close());

  EXPECT_EQ(ProbeStream(path, 1, "codec_name"), c.codecName);
  EXPECT_EQ(ProbeStream(path, 1, "sample_rate"), std::to_string(rate));
  EXPECT_EQ(ProbeStream(path, 1, "channels"), std::to_string(channels));
  EXPECT_EQ(ProbeStream(path, 1, "stream_tags=title"), "Audio #1");
  const auto headers = ReadStreamHeaders(path);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, "auds");
  EXPECT_EQ(headers[1].sampleSize, static_cast<uint32_t>(c.blockAlign));
  EXPECT_EQ(headers[1].rate, static_cast<uint32_t>(rate));
  // Length counts samples per channel, not bytes or blocks, and must add up over all 25 blocks to
  // one second.
  EXPECT_EQ(headers[1].length, static_cast<uint32_t>(rate)) << "running position";

  // ffmpeg decodes the whole second, sample for sample close to the tone.
  const auto pcm = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(),
                                         "-map", "0:a:0", "-f", "s16le", "-"});
  ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
  // The decoder is asked for 16-bit output, so there are two bytes a sample whatever the movie
  // stores.
  ASSERT_EQ(pcm.out.size(), static_cast<size_t>(rate) * channels * 2);
  double worst = 0;
  for (int i = 0; i < rate * channels; ++i) {
    int16_t got;
    std::memcpy(&got, pcm.out.data() + 2 * i, 2);
    int wanted;
    if (c.format.sampleType == SampleType::kPcm8) {
      // Brings an unsigned byte to the 16-bit scale: 228 becomes 100 * 256 = 25600.
      wanted = (tone[i] - 128) * 256;
    } else {
      int16_t s;
      std::memcpy(&s, tone.data() + 2 * i, 2);
      wanted = s;
    }
    // G.711 keeps about 4 significant bits after the segment; PCM is exact.
    const double allowed =
        c.format.sampleType == SampleType::kMuLaw || c.format.sampleType == SampleType::kALaw
            ? 16 + std::abs(wanted) / 16.0
            : 0;
    // Holds the largest excess over the allowance, not the largest error. A companded sample of
    // 20000 may be off by 16 + 1250 = 1266; since the start is 0, a final 0 means no sample went
    // over.
    worst = std::max(worst, std::abs(got - wanted) - allowed);
  }
  EXPECT_LE(worst, 0.0);
}

// Sound made up to the picture at a pause is silence in the movie's own
// format, as much as the frames' time holds and no more, and the tone before
// it is untouched.
TEST_P(SoundMovieTest, SoundIsMadeAsLongAsThePictureWithSilence) {
  const SoundCase& c = GetParam();
  const int channels = c.format.channels, rate = c.format.samplesPerSec;
  const TestFrame frame(64, 48, 32, 0);
  const auto path = dir / "padded.avi";
  ASSERT_TRUE(
      writer.Open(path.string(), true, frame.header, 20, channels, rate, c.format.sampleType));
  // Half a second of picture, a quarter of a second of tone.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
  }
  const std::vector<uint8_t> tone = RecordedTone(c.format);
  ASSERT_TRUE(writer.WriteSoundBlock(tone.data(), static_cast<uint32_t>(tone.size() / 4)));
  EXPECT_TRUE(writer.PadSoundToPicture());
  EXPECT_TRUE(writer.PadSoundToPicture());  // nothing missing the second time
  ASSERT_TRUE(writer.Close());

  const auto pcm = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(),
                                         "-map", "0:a:0", "-f", "s16le", "-"});
  ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
  ASSERT_EQ(pcm.out.size(), static_cast<size_t>(rate / 2) * channels * 2);
  int loudest = 0, loudestSilence = 0;
  for (size_t i = 0; i < pcm.out.size() / 2; ++i) {
    int16_t got;
    std::memcpy(&got, pcm.out.data() + 2 * i, 2);
    int& peak = i < pcm.out.size() / 4 ? loudest : loudestSilence;
    peak = std::max(peak, std::abs(static_cast<int>(got)));
  }
  EXPECT_GT(loudest, 10000);
  EXPECT_LE(loudestSilence, 8);  // A-law has no exact zero: its quietest level decodes to 8
}

INSTANTIATE_TEST_SUITE_P(
    AllSampleTypes, SoundMovieTest,
    ::testing::Values(SoundCase{{1, 11025, SampleType::kPcm8}, "pcm_u8", 1},
                      SoundCase{{2, 16000, SampleType::kPcm16}, "pcm_s16le", 4},
                      SoundCase{{1, 8000, SampleType::kMuLaw}, "pcm_mulaw", 1},
                      SoundCase{{2, 48000, SampleType::kALaw}, "pcm_alaw", 2},
                      SoundCase{{2, 22050, SampleType::kMuLaw}, "pcm_mulaw", 2}),
    [](const auto& info) {
      // Channels and rate are part of the name because two cases share pcm_mulaw, and test names
      // must differ.
      const SoundFormat& f = info.param.format;
      return std::string(info.param.codecName) + "_" + std::to_string(f.channels) + "ch_" +
             std::to_string(f.samplesPerSec);
    });

TEST_F(MovieWriterTest, MovieWithoutSoundTakesSoundBlocksAsSilentSuccess) {
  const TestFrame frame(32, 32, 24, 0);
  const auto path = dir / "nosound.avi";
  // The false leaves the sound stream out even though a full sound format is passed.
  ASSERT_TRUE(writer.Open(path.string(), false, frame.header, 10, 2, 16000, SampleType::kPcm16));
  const std::vector<uint8_t> block(2560, 7);
  EXPECT_TRUE(writer.WriteSoundBlock(block.data(), 2560));
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadStreamHeaders(path).size(), 1u);
  // After the movie is closed, late frames and blocks find no stream and write nothing.
  EXPECT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
  EXPECT_TRUE(writer.WriteSoundBlock(block.data(), 2560));
}

// A start that fails leaves the disk as it found it: no file of its own
// behind, and a movie already under the name untouched.
TEST_F(MovieWriterTest, FailuresShowTheirMessageWithTheErrorIconAndLeaveNothingOpen) {
  const TestFrame frame(32, 32, 32, 0);
  const TestFrame oddFrame(33, 31, 32, 0);
  struct Case {
    std::string file;
    const char* code;
    const TestFrame& frame;
    int channels;
    std::string message;
    bool existedBefore;
    SampleType sampleType = SampleType::kPcm16;
  };
  const std::string missing = (dir / "no such folder" / "a.avi").string();
  const Case cases[] = {
      {missing, "DIB ", frame, 2,
       "キャプチャファイル " + missing + " のオープンに失敗しました。\nフォルダが見つかりません。",
       false},
      {(dir / "unknown.avi").string(), "QQQQ", frame, 2,
       "ビデオストリームのオープンに失敗しました。", false},
      {(dir / "nochannels.avi").string(), "DIB ", frame, 0,
       "オーディオストリームのオープンに失敗しました。", false},
      {(dir / "odd size over a movie.avi").string(), "H264", oddFrame, 2,
       "ビデオストリームのオープンに失敗しました。", true},
      {(dir / "no sound over a movie.avi").string(), "DIB ", frame, 0,
       "オーディオストリームのオープンに失敗しました。", true},
      // A sample type that names no format would make a sound stream no reader knows.
      {(dir / "unknown sample type.avi").string(), "DIB ", frame, 2,
       "オーディオストリームのオープンに失敗しました。", false, static_cast<SampleType>(16)},
  };
  const std::string earlier = "an earlier movie's bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    notices.Clear();
    if (c.existedBefore) std::ofstream(c.file, std::ios::binary) << earlier;
    writer.SetCompressor(FourCC::FromText(c.code));
    EXPECT_FALSE(writer.Open(c.file, true, c.frame.header, 20, c.channels, 16000, c.sampleType));
    EXPECT_THAT(notices.texts, ::testing::ElementsAre(c.message));
    EXPECT_THAT(notices.icons, ::testing::ElementsAre(NoticeIcon::kError));
    EXPECT_EQ(std::filesystem::exists(c.file), c.existedBefore);
    if (c.existedBefore) {
      const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(c.file);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier);
    }
    // Nothing is left open: frames go nowhere, a second Close does nothing.
    EXPECT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(std::filesystem::exists(c.file), c.existedBefore);
  }
}

// A name that is no regular file is refused at once with the reason, never
// opened (a FIFO would block the caller until a reader comes, a device could be
// acted on), and what is there stays as it was.
TEST_F(MovieWriterTest, NamesThatAreNoRegularFileAreRefusedWithTheReasonAndNeverWaitedOn) {
  const TestFrame frame(32, 32, 32, 0);
  std::vector<testsupport::NoFileName> cases = testsupport::MakeNoFileNames(dir.path(), ".avi");
  ASSERT_FALSE(cases.empty());
  const auto plain = dir / "plain";
  std::ofstream(plain) << "x";
  cases.push_back({plain / "a.avi", "パスの途中にフォルダでないものがあります。"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.Clear();
    EXPECT_FALSE(
        writer.Open(c.name.string(), false, frame.header, 20, 2, 16000, SampleType::kPcm16));
    EXPECT_THAT(notices.texts, ::testing::ElementsAre("キャプチャファイル " + c.name.string() +
                                                      " のオープンに失敗しました。\n" + c.reason));
  }
  cases.pop_back();
  for (const auto& c : cases) EXPECT_TRUE(c.Unchanged()) << c.name;
}

// One writer per movie: a second writer of the same file is refused before it
// touches it, and the first one's movie comes out whole.
TEST_F(MovieWriterTest, ASecondWriterOfTheSameFileIsRefusedAndTheFirstMovieStaysWhole) {
  const auto path = dir / "shared.avi";
  const TestFrame frame(32, 32, 32, 0);
  ASSERT_TRUE(writer.Open(path.string(), false, frame.header, 20, 2, 16000, SampleType::kPcm16));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));

  MovieWriter second(notices, noChooser);
  EXPECT_FALSE(second.Open(path.string(), false, frame.header, 20, 2, 16000, SampleType::kPcm16));
  EXPECT_THAT(notices.texts, ::testing::ElementsAre("キャプチャファイル " + path.string() +
                                                    " のオープンに失敗しました。\n"
                                                    "別のプログラムが書き込み中です。"));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(ProbeStream(path, 0, "nb_frames"), "6");
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "6");

  // Once the first has closed, the file is free for the next one.
  notices.Clear();
  EXPECT_TRUE(second.Open(path.string(), false, frame.header, 20, 2, 16000, SampleType::kPcm16));
  EXPECT_TRUE(second.Close());
  EXPECT_TRUE(notices.texts.empty());
}

// The headers are on the disk from the start: a recording killed before its
// first frame reaches the file (a compressor holds it back) leaves a movie
// that readers know, not an empty file.
TEST_F(MovieWriterTest, HeadersAreWrittenWhenTheMovieOpens) {
  const auto path = dir / "opened.avi";
  const TestFrame frame(16, 16, 32, 0);
  writer.SetCompressor(FourCC::FromText("H264"));
  ASSERT_TRUE(writer.Open(path.string(), true, frame.header, 20, 1, 16000, SampleType::kPcm16));
  // Probed while the writer still has the movie open and no frame has been handed over.
  EXPECT_EQ(ProbeStream(path, 0, "codec_type"), "video");
  EXPECT_EQ(ProbeStream(path, 1, "codec_type"), "audio");
  EXPECT_TRUE(writer.Close());
}

// A movie written over an older file replaces it whole once frames come.
TEST_F(MovieWriterTest, MovieOverAnOlderFileReplacesItWhole) {
  const auto path = dir / "over.avi";
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
  const std::vector<TestFrame> frames = WriteMovie(path, 16, 16, 32, 3);
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "3");
  // Three frames hold 3 * 1024 bytes of pixels, far below the limit, while any leftover tail of
  // the old 1 MiB file would exceed it.
  EXPECT_LT(std::filesystem::file_size(path), 100000u);
}

// The disk filling up ends the movie's writing at the first refused frame or
// block: the handler hears of it once, with the file and the reason; nothing
// more reaches the file, even once room is free again (no hole in the
// middle); and the closed movie holds every frame written before.
TEST_F(MovieWriterTest, FirstFailedWriteIsToldOnceAndEndsTheMovieWhole) {
  // The two mixes let either kind of write be the one that meets the full disk.
  for (const bool soundFirst : {false, true}) {
    SCOPED_TRACE(soundFirst ? "mostly sound" : "mostly frames");
    testsupport::SmallDisk disk(2 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    // Takes a quarter of the 2 MiB disk, to be deleted later so that room returns after the
    // failure.
    std::ofstream(disk / "spare", std::ios::binary) << std::string(512 << 10, 's');
    const std::string file = (disk / "full.avi").string();
    const TestFrame frame(128, 96, 32, 0);  // 48 KiB a frame
    const std::vector<uint8_t> block(16000, 0x11);
    ASSERT_TRUE(writer.Open(file, true, frame.header, 20, 1, 8000, SampleType::kPcm16));
    std::vector<std::string> told;
    writer.SetFailureHandler([&](const std::string& message) { told.push_back(message); });
    int written = 0;
    // The bound only stops a writer that never fails: 200 frames are about 9.8 million bytes, and
    // 200 large sound blocks 3.2 million, both more than the disk holds.
    for (int i = 0; i < 200 && !writer.Failed(); ++i) {
      if (soundFirst) {
        if (!writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size()))) break;
        // Round 0 writes a frame too, so the sound-heavy mix has at least one before the disk
        // fills. Only accepted frames are counted.
        if (i % 8 == 0 && writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage)) {
          ++written;
        }
      } else if (writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage)) {
        ++written;
        (void)writer.WriteSoundBlock(block.data(), 1600);
      }
    }
    ASSERT_TRUE(writer.Failed());
    ASSERT_GT(written, 0);
    // Room again: still nothing more goes in, and nobody is told twice.
    std::filesystem::remove(disk / "spare");
    // Each write would fit now, so a refusal shows that the failure is remembered and not tested
    // again against the disk.
    EXPECT_FALSE(writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage));
    EXPECT_FALSE(writer.WriteSoundBlock(block.data(), 1600));
    EXPECT_EQ(writer.FramesWritten(), written);
    EXPECT_EQ(told, (std::vector<std::string>{"キャプチャファイル " + file +
                                              " への書き込みに失敗しました。録画を停止しました。"
                                              "\nディスクの空き容量が不足しています。"}));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ProbeStream(file, 0, "nb_read_frames", true), std::to_string(written));
    const testsupport::ToolResult decode =
        testsupport::RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    // ffmpeg can report damaged data and still exit with 0, so its error output must be empty as
    // well.
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
  }
}

TEST_F(MovieWriterTest, CompressorChoiceNamesAndHandsBackTheCode) {
  struct Case {
    const char* code;
    bool named;  // an installed compressor gives its own name
  };
  for (const Case c : {Case{"DIB ", false}, Case{"QQQQ", false}, Case{"ZMBV", true}}) {
    SCOPED_TRACE(c.code);
    writer.SetCompressor(FourCC::FromText(c.code));
    std::u16string name;
    ASSERT_TRUE(writer.GetCompressorName(name));
    // True on both sides for the unnamed codes: "QQQQ" shows the uncompressed label, yet the code
    // handed back below is still "QQQQ".
    EXPECT_EQ(name == u"全フレーム（未圧縮）", !c.named);
    FourCC taken;
    ASSERT_TRUE(writer.TakeCompressor(taken));
    EXPECT_EQ(taken.ToString(), c.code);
  }
}

// Frames and sound blocks come from two threads while the movie is closed
// under them: every write either completes or finds its stream gone.
TEST_F(MovieWriterTest, ConcurrentFramesAndBlocksAcrossClose) {
  const TestFrame frame(64, 48, 32, 1);
  const std::vector<uint8_t> block(2560, 0);
  // Each round reopens the same writer, so Close must leave it ready for another movie.
  for (int round = 0; round < 3; ++round) {
    const auto path = dir / ("threads" + std::to_string(round) + ".avi");
    ASSERT_TRUE(writer.Open(path.string(), true, frame.header, 30, 2, 16000, SampleType::kPcm16));
    std::atomic<bool> stop = false;
    std::thread video([&] {
      while (!stop) writer.WriteVideoFrame(frame.pixels.data(), frame.header.biSizeImage);
    });
    std::thread sound([&] {
      while (!stop) writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Closing comes before stop is set, so both threads are still writing during and after it.
    // Setting stop first would let them finish early and leave nothing to collide.
    writer.Close();
    stop = true;
    // Both threads must end before the next round opens a movie, or their late writes would land
    // in it.
    video.join();
    sound.join();
    const std::string frames = ProbeStream(path, 0, "nb_read_frames", true);
    // An empty probe result is read as 0, so it fails the check instead of making stoi throw.
    EXPECT_GT(std::stoi(frames.empty() ? "0" : frames), 0);
    EXPECT_EQ(ProbeStream(path, 1, "codec_name"), "pcm_s16le");
  }
}

}  // namespace
}  // namespace glimmerbox
