/*
 * Writes AVI movies through AviFile and its streams into temporary folders, then judges the files
 * from outside. DibFrame makes numbered frames whose pixels are collected while writing and
 * compared with what ffmpeg decodes. WalkRiff and Read32 look at the raw bytes for header and
 * index fields that the tools do not show. A movie has to be closed, by Close or by its
 * destructor, before the file is read, since the checks cover totals and indexes for the whole
 * run. The cases go from plain video through sound and many-part files to replacing, closing and
 * empty movies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "avi_test_util.h"
#include "support/external_tool.h"

namespace {

using avitest::DibFrame;
using avitest::OpenVideoMovie;
using avitest::Read32;
using avitest::TopDownPixels;
using platform::avi::AviFile;
using platform::avi::ChunkKind;
using platform::avi::StreamInfo;
using platform::avi::WriterOptions;
using testsupport::ProbeStream;
using testsupport::TempDir;

// Matches a chunk's own code or, for a list, its type, so "movi" is found as well as "strh". nth
// drops only on a match: with nth = 1 the first match lowers it to 0 and the second is returned.
// The pointer leads into `chunks`, which must outlive it; null means there is no such match.
const avitest::FoundChunk* Find(const std::vector<avitest::FoundChunk>& chunks,
                                const std::string& id, int nth = 0) {
  for (const auto& c : chunks) {
    if ((c.id == id || c.listType == id) && nth-- == 0) return &c;
  }
  return nullptr;
}

// Uses the same match as Find, which is what lets "AVIX", a list type and not a chunk code, be
// counted.
int Count(const std::vector<avitest::FoundChunk>& chunks, const std::string& id) {
  return static_cast<int>(std::count_if(
      chunks.begin(), chunks.end(), [&](const auto& c) { return c.id == id || c.listType == id; }));
}

// ---------------------------------------------------------------------------
// Uncompressed frames come back pixel for pixel, with the header values set.

struct DibCase {
  int bits;
  int width, height;
  // The ffmpeg pixel format whose bytes are compared directly with those from TopDownPixels.
  const char* pixFmt;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, so it has
// to stay in the namespace of its type.
void PrintTo(const DibCase& c, std::ostream* os) {
  *os << c.bits << " bit " << c.width << "x" << c.height;
}

class UncompressedMovie : public ::testing::TestWithParam<DibCase> {};

TEST_P(UncompressedMovie, DecodesEveryFrameExactlyWithItsHeaders) {
  const DibCase c = GetParam();
  TempDir dir;
  const auto path = dir / "movie.avi";
  const int kFrames = 7;
  std::vector<uint8_t> expected;
  {
    // The movie lives only in this block, so it is closed and destroyed before the tools read the
    // file.
    auto movie = OpenVideoMovie(path, c.width, c.height, c.bits, 20);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < kFrames; ++i) {
      auto frame = DibFrame(c.width, c.height, c.bits, i);
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true));
      auto pixels = TopDownPixels(frame, c.width, c.height, c.bits);
      expected.insert(expected.end(), pixels.begin(), pixels.end());
    }
    // The length is in samples; each Write above passed one sample, so it equals the number of
    // frames.
    EXPECT_EQ(movie.video->Length(), kFrames);
    ASSERT_TRUE(movie.file->Close());
  }

  // nb_read_frames is counted by reading the stream, while nb_frames below comes from the headers.
  // Checking both catches a header that disagrees with the data.
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  EXPECT_EQ(ProbeStream(path, 0, "width"), std::to_string(c.width));
  EXPECT_EQ(ProbeStream(path, 0, "height"), std::to_string(c.height));
  EXPECT_EQ(ProbeStream(path, 0, "r_frame_rate"), "20/1");
  EXPECT_EQ(ProbeStream(path, 0, "nb_frames"), std::to_string(kFrames));
  auto tags =
      testsupport::RunTool({"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries",
                            "stream_tags=title", "-of", "default=nw=1:nk=1", path.string()});
  // ffprobe shows the stream's name chunk as its title; the output options leave the bare value
  // and a line end.
  EXPECT_EQ(tags.out, "Video #1\n");
  std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, c.pixFmt);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected) << "decoded pixels differ";

  // Header fields that ffprobe does not show.
  const auto bytes = testsupport::ReadFileBytes(path);
  const auto chunks = avitest::WalkRiff(bytes);
  const auto* avih = Find(chunks, "avih");
  const auto* strh = Find(chunks, "strh");
  const auto* strn = Find(chunks, "strn");
  const auto* strf = Find(chunks, "strf");
  const auto* movi = Find(chunks, "movi");
  const auto* idx1 = Find(chunks, "idx1");
  ASSERT_TRUE(avih && strh && strn && strf && movi && idx1);
  // Skips the chunk's four-character code and size, 8 bytes, so the offsets below count from the
  // first field of each header.
  const uint64_t a = avih->offset + 8, h = strh->offset + 8;
  // Counts whole stored rows, padding included: at 321 pixels and 24 bits a row is 964 bytes, not
  // 963.
  const uint32_t frameBytes = platform::DibStride(c.width, c.bits) * c.height;
  // 1000000 / 20 frames a second.
  EXPECT_EQ(Read32(bytes, a), 50000u);                // microseconds per frame
  EXPECT_EQ(Read32(bytes, a + 12) & 0x110u, 0x110u);  // has index, interleaved
  EXPECT_EQ(Read32(bytes, a + 16), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(Read32(bytes, a + 24), 1u);  // streams
  EXPECT_EQ(Read32(bytes, a + 32), static_cast<uint32_t>(c.width));
  EXPECT_EQ(Read32(bytes, a + 36), static_cast<uint32_t>(c.height));
  // Two codes of four bytes side by side, the stream type and its handler; the space after DIB
  // belongs to the second.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[h]), 8), "vidsDIB ");
  EXPECT_EQ(Read32(bytes, h + 20), 1u);   // scale
  EXPECT_EQ(Read32(bytes, h + 24), 20u);  // rate
  EXPECT_EQ(Read32(bytes, h + 32), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(Read32(bytes, h + 36), frameBytes);   // suggested buffer: the largest chunk
  EXPECT_EQ(Read32(bytes, h + 40), 0xFFFFFFFFu);  // default quality
  EXPECT_EQ(Read32(bytes, h + 44), 0u);           // sample size
  EXPECT_EQ(Read32(bytes, h + 48), 0u);           // frame left, top
  // Right and bottom are 16-bit values read as one little-endian number, width in the low half:
  // 321x241 gives 0x00F10141.
  EXPECT_EQ(Read32(bytes, h + 52), static_cast<uint32_t>(c.width | c.height << 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[strn->offset + 8])), "Video #1");
  // The size of a BITMAPINFOHEADER alone, with no colour table or masks after it.
  EXPECT_EQ(strf->size, 40u);
  // The legacy index: one key entry per frame, offsets from the "movi" code.
  ASSERT_EQ(idx1->size, 16u * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // An entry is four 32-bit fields: chunk code, flags, offset and size. 0x10 is the key frame
    // flag.
    const uint64_t e = idx1->offset + 8 + 16 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[e]), 4), "00db");
    EXPECT_EQ(Read32(bytes, e + 4), 0x10u);
    // Adding 8 to the list's start reaches the "movi" code. A chunk directly behind that code
    // therefore has the offset 4.
    const uint64_t chunkAt = movi->offset + 8 + Read32(bytes, e + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[chunkAt]), 4), "00db");
    EXPECT_EQ(Read32(bytes, e + 12), frameBytes);
  }
}

// The odd width makes row padding matter: 321 pixels are 963 bytes at 24 bits, stored as 964, and
// 642 at 16 bits, stored as 644. At 32 bits there is none. The 1x1 case has 3 bytes of pixel in a
// row of 4.
INSTANTIATE_TEST_SUITE_P(Depths, UncompressedMovie,
                         ::testing::Values(DibCase{16, 321, 241, "rgb555le"},
                                           DibCase{24, 321, 241, "bgr24"},
                                           DibCase{32, 321, 241, "bgra"},
                                           DibCase{24, 1, 1, "bgr24"}),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. Two cases have 24 bits, so the size is part of the name.
                           return std::to_string(info.param.bits) + "bit_" +
                                  std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// ---------------------------------------------------------------------------
// A sound stream beside the video.

struct SoundCase {
  const char* name;
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  // The name ffprobe gives the codec that belongs to `tag` and `bits`.
  const char* codec;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundStream : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundStream, DecodesWithItsFormatAndEverySample) {
  const SoundCase c = GetParam();
  TempDir dir;
  const auto path = dir / "sound.avi";
  // Bytes of one sample across all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
  const uint16_t blockAlign = static_cast<uint16_t>(c.channels * c.bits / 8);
  // Whole samples only: 11025 / 10 gives 1102, so that sound runs slightly shorter than the video.
  const uint32_t kFps = 10, kFrames = 12, kSamplesPerFrame = c.rate / kFps;
  std::vector<uint8_t> allSound;
  {
    auto movie = OpenVideoMovie(path, 64, 48, 24, kFps);
    ASSERT_TRUE(movie.video);
    platform::WaveFormatEx wave;
    wave.wFormatTag = c.tag;
    wave.nChannels = c.channels;
    wave.nSamplesPerSec = c.rate;
    wave.wBitsPerSample = c.bits;
    wave.nBlockAlign = blockAlign;
    wave.nAvgBytesPerSec = blockAlign * c.rate;
    StreamInfo info;
    info.fccType = platform::avi::kStreamTypeAudio;
    // With scale 1 and the sample rate as rate, one unit of stream time is one sample. The fixed
    // sample size lets a single chunk hold many samples.
    info.dwScale = 1;
    info.dwRate = c.rate;
    info.dwSampleSize = blockAlign;
    info.szName = "Audio #1";
    // Both streams exist before the first frame is written, because CreateStream returns null once
    // chunks are in the file.
    auto* sound = movie.file->CreateStream(info, ChunkKind::kSound);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(sound->SetFormat(&wave, sizeof wave));
    for (uint32_t i = 0; i < kFrames; ++i) {
      auto frame = DibFrame(64, 48, 24, static_cast<int>(i));
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true));
      // Blocks of uneven sizes, an odd byte count among them for 8-bit sound.
      const uint32_t samples = kSamplesPerFrame + (i % 2 ? 1 : 0) - (i % 3 == 2 ? 1 : 0);
      // DibFrame serves as a byte generator here, with numbers from 100 up to keep the sound apart
      // from the pictures. At 11025 Hz the blocks are 1102, 1103, 1101, 1103, 1102 and 1102
      // samples, then the same again.
      auto block =
          DibFrame(static_cast<int>(samples * blockAlign), 1, 8, 100 + static_cast<int>(i));
      // Cuts off the padding of the DIB row: 1103 bytes of mono 8-bit sound would otherwise be
      // stored as 1104.
      block.resize(samples * blockAlign);
      ASSERT_TRUE(sound->Write(block.data(), block.size(), samples, true));
      allSound.insert(allSound.end(), block.begin(), block.end());
    }
    EXPECT_EQ(sound->Length(), static_cast<int64_t>(allSound.size() / blockAlign));
    ASSERT_TRUE(movie.file->Close());
  }
  // Stream numbers follow the order of creation: 0 is the video, 1 the sound.
  EXPECT_EQ(ProbeStream(path, 1, "codec_name"), c.codec);
  EXPECT_EQ(ProbeStream(path, 1, "sample_rate"), std::to_string(c.rate));
  EXPECT_EQ(ProbeStream(path, 1, "channels"), std::to_string(c.channels));
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  std::string errors;
  EXPECT_TRUE(avitest::DecodesCleanly(path, &errors)) << errors;

  // The stored sound comes back byte for byte (16-bit and 8-bit PCM as they
  // are, G.711 as its 8-bit codes), so the sample count matches too.
  const std::string format = c.tag == platform::kWaveFormatMuLaw  ? "mulaw"
                             : c.tag == platform::kWaveFormatALaw ? "alaw"
                             : c.bits == 16                       ? "s16le"
                                                                  : "u8";
  // Copying the codec takes the stored bytes without decoding, and the raw output format adds no
  // header, so the output can be compared directly with what was written.
  auto r = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(), "-map",
                                 "0:a", "-c:a", "copy", "-f", format, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), allSound.size());
  EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == allSound);
  auto decoded = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(),
                                       "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  // Decoded to 16 bits and mixed to one channel, each sample is 2 bytes whatever the source. For
  // 16-bit stereo, 4 stored bytes become 2 decoded ones, one sample on both sides.
  EXPECT_EQ(decoded.out.size() / 2, allSound.size() / blockAlign);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoundStream,
    ::testing::Values(
        SoundCase{"pcm16_stereo_16k", platform::kWaveFormatPcm, 2, 16000, 16, "pcm_s16le"},
        SoundCase{"pcm8_mono_11k", platform::kWaveFormatPcm, 1, 11025, 8, "pcm_u8"},
        SoundCase{"mulaw_mono_8k", platform::kWaveFormatMuLaw, 1, 8000, 8, "pcm_mulaw"},
        SoundCase{"alaw_stereo_8k", platform::kWaveFormatALaw, 2, 8000, 8, "pcm_alaw"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// OpenDML: many RIFF parts, read back through the super and standard indexes.

class ManyParts : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ManyParts, EveryFrameCountedAndExactAcrossParts) {
  TempDir dir;
  const auto path = dir / "parts.avi";
  WriterOptions options;
  // A frame is 160 * 120 * 3 = 57600 bytes, so a part holds only a few. All 60 frames, 3456000
  // bytes, are more than 17 times this limit.
  options.riffPartLimit = 200 * 1000;
  options.refreshIntervalMs = GetParam();
  const int kWidth = 160, kHeight = 120, kFrames = 60;
  std::vector<uint8_t> expected;
  {
    auto movie = OpenVideoMovie(path, kWidth, kHeight, 24, 30, options);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < kFrames; ++i) {
      auto frame = DibFrame(kWidth, kHeight, 24, i);
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true));
      auto pixels = TopDownPixels(frame, kWidth, kHeight, 24);
      expected.insert(expected.end(), pixels.begin(), pixels.end());
    }
    ASSERT_TRUE(movie.file->Close());
  }
  const auto bytes = testsupport::ReadFileBytes(path);
  const auto chunks = avitest::WalkRiff(bytes);
  EXPECT_GE(Count(chunks, "AVIX"), 10);
  EXPECT_EQ(Count(chunks, "00db"), kFrames);
  // The first part's counts stay within it; the totals cover every part.
  const auto* avih = Find(chunks, "avih");
  const auto* dmlh = Find(chunks, "dmlh");
  const auto* strh = Find(chunks, "strh");
  ASSERT_TRUE(avih && dmlh && strh);
  const auto* idx1 = Find(chunks, "idx1");
  ASSERT_TRUE(idx1);
  // The video is the only stream, so each 16-byte entry of the legacy index stands for one frame,
  // and the main header must give the same count for the first part.
  EXPECT_EQ(Read32(bytes, avih->offset + 8 + 16), idx1->size / 16);
  EXPECT_LT(Read32(bytes, avih->offset + 8 + 16), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(Read32(bytes, dmlh->offset + 8), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(Read32(bytes, strh->offset + 8 + 32), static_cast<uint32_t>(kFrames));

  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  EXPECT_EQ(ProbeStream(path, 0, "nb_frames"), std::to_string(kFrames));
  EXPECT_TRUE(testsupport::DecodeVideo(path, "bgr24") == expected);
  std::string errors;
  EXPECT_TRUE(avitest::DecodesCleanly(path, &errors)) << errors;
  // Seeking goes through the OpenDML index: the frame 1.5 s in is frame 45.
  auto r =
      testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-ss", "1.5", "-i", path.string(),
                            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  // The size has to be right before the comparison below, which reads a full frame from the output
  // without checking its end.
  ASSERT_EQ(r.out.size(), frameBytes) << r.err;
  EXPECT_TRUE(std::equal(expected.begin() + 45 * frameBytes, expected.begin() + 46 * frameBytes,
                         reinterpret_cast<const uint8_t*>(r.out.data())));
}

// Refreshing after every chunk leaves many small indexes per part, which the
// part's closing index replaces; the default interval leaves one per part.
INSTANTIATE_TEST_SUITE_P(RefreshIntervals, ManyParts, ::testing::Values(0u, 1000u));

// Refreshing after every one of many small chunks: the super index must keep
// covering every chunk, through its part-closing indexes.
TEST(ManyPartsIndex, SuperIndexCoversEveryChunkOfALongRun) {
  TempDir dir;
  const auto path = dir / "small.avi";
  WriterOptions options;
  options.refreshIntervalMs = 0;
  // An 8x8 frame is only 192 bytes, so the run is long in chunks but short in bytes.
  const int kFrames = 700;
  {
    auto movie = OpenVideoMovie(path, 8, 8, 24, 50, options);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < kFrames; ++i) {
      auto frame = DibFrame(8, 8, 24, i);
      // Every tenth frame is a key frame, from frame 0 to 690, which makes the 70 counted at the
      // end.
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, i % 10 == 0));
    }
    ASSERT_TRUE(movie.file->Close());
  }
  const auto bytes = testsupport::ReadFileBytes(path);
  const auto chunks = avitest::WalkRiff(bytes);
  const auto* indx = Find(chunks, "indx");
  ASSERT_TRUE(indx);
  const uint64_t body = indx->offset + 8;
  const uint32_t entries = Read32(bytes, body + 4);
  // With two entries or more, the loop below has to cross from one standard index to the next.
  EXPECT_GE(entries, 2u);
  uint64_t covered = 0, keyFrames = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    // The super index has 24 bytes of header, then 16 bytes per entry: a 64-bit file offset, the
    // index's size and its duration.
    const uint64_t at = body + 24 + 16 * e;
    // The offset is stored low half first and put together from two 32-bit reads.
    const uint64_t ixAt = Read32(bytes, at) | uint64_t{Read32(bytes, at + 4)} << 32;
    // Keeps the reads of the index's 8-byte chunk head and 24-byte header inside the file.
    ASSERT_LT(ixAt + 32, bytes.size());
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[ixAt]), 4), "ix00");
    const uint32_t inUse = Read32(bytes, ixAt + 8 + 4);
    EXPECT_EQ(Read32(bytes, at + 12), inUse);  // duration: one sample per frame
    // Chunk positions in a standard index are relative to this 64-bit base.
    const uint64_t base = Read32(bytes, ixAt + 8 + 12) | uint64_t{Read32(bytes, ixAt + 8 + 16)}
                                                             << 32;
    for (uint32_t k = 0; k < inUse; ++k) {
      const uint64_t entry = ixAt + 8 + 24 + 8 * k;
      // An entry points at the chunk's data; going back 8 bytes reaches its four-character code.
      const uint64_t chunkAt = base + Read32(bytes, entry) - 8;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[chunkAt]), 4), "00db");
      // The top bit of the size field marks a frame that is not a key frame, so a clear bit counts
      // as one.
      keyFrames += (Read32(bytes, entry + 4) & 0x80000000u) == 0;
    }
    covered += inUse;
  }
  // A chunk left out would lower the sum and one listed twice would raise it.
  EXPECT_EQ(covered, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(keyFrames, static_cast<uint64_t>(kFrames / 10));
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
}

// The recorder writes frames and sound blocks from two threads at once.
TEST(ManyPartsIndex, VideoAndSoundFromTwoThreads) {
  TempDir dir;
  const auto path = dir / "threads.avi";
  WriterOptions options;
  options.riffPartLimit = 150 * 1000;
  options.refreshIntervalMs = 0;
  const int kFrames = 60;
  auto movie = OpenVideoMovie(path, 80, 60, 24, 20, options);
  ASSERT_TRUE(movie.video);
  // In order: format, channels, samples a second, bytes a second (8000 * 2), bytes per sample,
  // bits and no extra bytes.
  platform::WaveFormatEx wave{platform::kWaveFormatPcm, 1, 8000, 16000, 2, 16, 0};
  StreamInfo info;
  info.fccType = platform::avi::kStreamTypeAudio;
  info.dwRate = 8000;
  info.dwSampleSize = 2;
  auto* sound = movie.file->CreateStream(info, ChunkKind::kSound);
  ASSERT_TRUE(sound && sound->SetFormat(&wave, sizeof wave));
  // Both threads add to this, hence atomic. An ASSERT in a thread would only leave its lambda, so
  // failures are counted and checked after the joins.
  std::atomic<int> failures{0};
  std::thread videoThread([&] {
    for (int i = 0; i < kFrames; ++i) {
      auto frame = DibFrame(80, 60, 24, i);
      failures += !movie.video->Write(frame.data(), frame.size(), 1, true);
    }
  });
  std::thread soundThread([&] {
    // 400 samples of 2 bytes last 1/20 s at 8000 Hz, as long as one video frame at 20 a second.
    std::vector<uint8_t> block(800, 0);
    for (int i = 0; i < kFrames; ++i)
      failures += !sound->Write(block.data(), block.size(), 400, true);
  });
  // Both writers have to be finished before the count is read and the file closed.
  videoThread.join();
  soundThread.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(movie.file->Close());
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  auto r = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(), "-map",
                                 "0:a", "-f", "s16le", "-"});
  EXPECT_EQ(r.out.size(), 800u * kFrames) << r.err;
  // Checks only the amount of decoded video, 14400 bytes for each of the 60 frames, not the
  // pixels.
  EXPECT_TRUE(testsupport::DecodeVideo(path, "bgr24").size() == size_t{80} * 60 * 3 * kFrames);
}

// ---------------------------------------------------------------------------
// Creating, replacing, closing.

TEST(AviLifecycle, ReplacesAnExistingFileAndFailsInAMissingFolder) {
  TempDir dir;
  const auto path = dir / "old.avi";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(1 << 20, 'x');
  }
  {
    auto movie = OpenVideoMovie(path, 32, 16, 32, 15);
    ASSERT_TRUE(movie.video);
    auto frame = DibFrame(32, 16, 32, 0);
    ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true));
    ASSERT_TRUE(movie.file->Close());
  }
  const auto bytes = testsupport::ReadFileBytes(path);
  // The old file was 1 MiB, so a file that had been overwritten without being cut short would fail
  // here.
  EXPECT_LT(bytes.size(), 300u * 1024);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte head. The sum matches the file's size only when there
  // is a single part and nothing follows it.
  EXPECT_EQ(Read32(bytes, 4) + 8, bytes.size());
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "1");

  EXPECT_EQ(AviFile::Create(dir / "missing" / "x.avi"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(AviLifecycle, DestructorFinishesTheFileAndCloseIsFinal) {
  TempDir dir;
  const auto closedByDestructor = dir / "a.avi";
  const auto closedTwice = dir / "b.avi";
  for (const auto& path : {closedByDestructor, closedTwice}) {
    auto movie = OpenVideoMovie(path, 40, 30, 24, 25);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < 3; ++i) {
      auto frame = DibFrame(40, 30, 24, i);
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true));
    }
    // Streams cannot be added once chunks are in the file.
    EXPECT_EQ(movie.file->CreateStream(avitest::VideoInfo(40, 30, 25), ChunkKind::kSound), nullptr);
    if (path == closedTwice) {
      ASSERT_TRUE(movie.file->Close());
      auto size = std::filesystem::file_size(path);
      // Closing again reports success, while a later Write is refused and the file keeps its size.
      EXPECT_TRUE(movie.file->Close());
      auto frame = DibFrame(40, 30, 24, 9);
      EXPECT_FALSE(movie.video->Write(frame.data(), frame.size(), 1, true));
      EXPECT_EQ(std::filesystem::file_size(path), size);
    }
  }
  // A separate loop, because a.avi is finished only when its movie is destroyed at the end of its
  // round above.
  for (const auto& path : {closedByDestructor, closedTwice}) {
    EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), "3") << path;
    const auto bytes = testsupport::ReadFileBytes(path);
    EXPECT_EQ(Read32(bytes, 4) + 8, bytes.size()) << path;
  }
}

TEST(AviLifecycle, EmptyMovieStillOpens) {
  TempDir dir;
  const auto path = dir / "empty.avi";
  auto movie = OpenVideoMovie(path, 40, 30, 24, 25);
  ASSERT_TRUE(movie.video);
  // Closed without a single frame: the headers must still give the width, and the RIFF size must
  // still fit the file.
  ASSERT_TRUE(movie.file->Close());
  EXPECT_EQ(ProbeStream(path, 0, "width"), "40");
  const auto bytes = testsupport::ReadFileBytes(path);
  EXPECT_EQ(Read32(bytes, 4) + 8, bytes.size());
  std::string errors;
  EXPECT_TRUE(avitest::DecodesCleanly(path, &errors)) << errors;
}

}  // namespace
