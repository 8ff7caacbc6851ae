#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "capture/frame_write_queue.h"
#include "capture/movie_writer.h"
#include "support/avi_index.h"
#include "support/external_tool.h"

namespace glimmerbox {
namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr unsigned kRate = 10;

// What each tick does: 'G' grabs a new picture, 'R' finds it unchanged. The
// long still stretches pass more than one key-frame interval.
constexpr const char kTicks[] = "GGRGRRRRRRRGGRGGGGGGGRRRRRRRRRRRRGRG";
constexpr size_t kTickCount = sizeof kTicks - 1;

// A smooth background and a bright block, both moved by the picture's
// number, so that neighbouring pictures tell apart even through a lossy codec.
// Bottom-up rows of 32-bit pixels, as a grab gives them.
void PaintPicture(FrameImage& frame, int picture) {
  frame.info.bmiHeader = platform::DibHeader(kWidth, kHeight, 32);
  const uint32_t bytes = frame.header().biSizeImage;
  if (frame.capacity < bytes) {
    frame.FreePixels();
    frame.pixels = static_cast<uint8_t*>(std::malloc(bytes));
    frame.capacity = bytes;
  }
  const int blockX = (picture * 37) % (kWidth - 40), blockY = (picture * 23) % (kHeight - 30);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.pixels + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x) {
      const bool inBlock = x >= blockX && x < blockX + 40 && y >= blockY && y < blockY + 30;
      row[x * 4 + 0] = static_cast<uint8_t>(inBlock ? 240 : (x + picture * 40) % 200);
      row[x * 4 + 1] = static_cast<uint8_t>(inBlock ? 230 : (y * 2 + picture * 25) % 200);
      row[x * 4 + 2] = static_cast<uint8_t>(inBlock ? 20 : 60 + (picture * 50) % 120);
      row[x * 4 + 3] = 0xFF;
    }
  }
}

// The picture of each tick as ffmpeg decodes it to bgra: top row first.
std::vector<uint8_t> TopDown(const FrameImage& frame) {
  const size_t rowBytes = kWidth * 4;
  std::vector<uint8_t> out;
  for (int y = kHeight - 1; y >= 0; --y) {
    const uint8_t* row = frame.pixels + static_cast<size_t>(y) * rowBytes;
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;  // the unused byte
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  const double mse = sum / (a.size() * 3 / 4);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct RepeatCase {
  const char* code;
  int keyFrameEvery;     // 0: the codec's own
  bool lossless;         // decodes to the source picture exactly
  bool sameBytes;        // repeats store the frame before's bytes (else a packet of their own)
  const char* copiesTo;  // containers ffmpeg copies the stream into as it is
  bool inGstreamer;      // GStreamer's AVI reader knows the code
};

class RepeatedFramesTest : public ::testing::TestWithParam<RepeatCase> {
 protected:
  // Writes the ticks through the real queue and writer. With `repeats` false
  // every unchanged tick hands over its picture again, as a recorder that
  // grabs every tick would. Returns the source picture of each tick.
  std::vector<std::vector<uint8_t>> Record(const std::filesystem::path& path, bool repeats) {
    const RepeatCase& c = GetParam();
    PrintedNotices notices;
    NoCompressorChooser noChooser;
    MovieWriter writer(notices, noChooser);
    writer.SetCompressor(platform::FourCC::FromText(c.code));
    writer.SetCompressorOptions({c.keyFrameEvery, 0, -1});
    FrameImage frame;
    PaintPicture(frame, 0);
    EXPECT_TRUE(
        writer.Open(path.string(), false, frame.header(), kRate, 2, 16000, SampleType::kPcm16));
    std::vector<std::vector<uint8_t>> sources;
    {
      FrameWriteQueue queue(writer);
      queue.SetFrameInterval(1000 / kRate);
      int picture = -1;
      for (const char tick : std::string(kTicks)) {
        if (tick == 'G') ++picture;
        if (tick == 'R' && repeats) {
          queue.SubmitRepeat();
        } else {
          PaintPicture(frame, picture);
          sources.push_back(TopDown(frame));
          queue.Submit(frame);
          continue;
        }
        sources.push_back(sources.back());
      }
      queue.Drain();
    }
    EXPECT_EQ(writer.FramesWritten(), static_cast<int>(kTickCount));
    EXPECT_TRUE(writer.Close());
    return sources;
  }

  testsupport::TempDir dir;
};

// Every tick is one frame of the movie, in the index and the headers, and a
// player shows each tick's own picture, whether the unchanged ticks were
// repeats or grabbed again.
TEST_P(RepeatedFramesTest, EveryTickIsOneFrameShowingItsPicture) {
  const RepeatCase& c = GetParam();
  const auto withRepeats = dir / "repeats.avi";
  const auto grabbed = dir / "grabbed.avi";
  const auto sources = Record(withRepeats, true);
  Record(grabbed, false);

  const testsupport::VideoIndex index = testsupport::ReadVideoIndex(withRepeats);
  ASSERT_TRUE(index.readable);
  EXPECT_EQ(index.legacy.size(), kTickCount);
  EXPECT_EQ(index.openDml.size(), kTickCount);
  EXPECT_EQ(index.streamLength, kTickCount);
  EXPECT_EQ(index.totalFrames, kTickCount);
  ASSERT_EQ(index.openDml.size(), kTickCount);
  int lastKey = -1;
  for (size_t t = 0; t < kTickCount; ++t) {
    const testsupport::IndexedFrame& entry = index.openDml[t];
    // Every tick is a packet a decoder makes a frame of: where frames stand
    // alone the same bytes again, else a picture of its own (never empty).
    EXPECT_GT(entry.size, 0u) << "tick " << t;
    if (kTicks[t] == 'R' && c.sameBytes) {
      EXPECT_EQ(entry.size, index.openDml[t - 1].size) << "tick " << t;
      EXPECT_TRUE(entry.keyFrame) << "tick " << t;
    }
    if (entry.keyFrame) lastKey = static_cast<int>(t);
    // Seeking stays as fine as asked: a picture grabbed at tick t has a key
    // frame within the interval before it.
    if (c.keyFrameEvery > 0 && kTicks[t] == 'G') {
      EXPECT_GT(lastKey, static_cast<int>(t) - c.keyFrameEvery) << "tick " << t;
    }
  }

  const auto shown = testsupport::DecodeVideoByFrameTime(withRepeats, "bgra", kTickCount);
  const auto shownGrabbed = testsupport::DecodeVideoByFrameTime(grabbed, "bgra", kTickCount);
  ASSERT_EQ(shown.size(), kTickCount);
  ASSERT_EQ(shownGrabbed.size(), kTickCount);
  // Which picture each tick shows, for the lossy codecs: the nearest of all
  // the pictures grabbed, and near enough.
  const auto nearestPicture = [&](const std::vector<uint8_t>& shownPicture, double& psnr) {
    size_t nearest = 0;
    psnr = 0;
    for (size_t t = 0; t < kTickCount; ++t) {
      if (kTicks[t] != 'G') continue;  // the same picture as the tick before
      const double p = Psnr(shownPicture, sources[t]);
      if (p > psnr) psnr = p, nearest = t;
    }
    return sources[nearest];
  };
  for (size_t t = 0; t < kTickCount; ++t) {
    if (c.lossless) {
      EXPECT_TRUE(shown[t] == sources[t]) << "tick " << t;
    } else {
      for (const auto* movie : {&shown, &shownGrabbed}) {
        double psnr = 0;
        EXPECT_TRUE(nearestPicture((*movie)[t], psnr) == sources[t]) << "tick " << t;
        EXPECT_GT(psnr, 25) << "tick " << t;
      }
    }
    if (c.lossless || c.sameBytes) {
      EXPECT_TRUE(shown[t] == shownGrabbed[t]) << "tick " << t << " differs from the grabbed movie";
    }
  }
}

// The picture ffmpeg shows at `seconds` into the movie, as a seeking editor
// asks for it.
std::vector<uint8_t> PictureAt(const std::filesystem::path& movie, double seconds) {
  const testsupport::ToolResult r = testsupport::RunTool(
      {"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(seconds), "-i", movie.string(),
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// The times GStreamer gives the decoded frames, in seconds.
std::vector<double> GstreamerFrameTimes(const std::filesystem::path& movie) {
  const testsupport::ToolResult r = testsupport::RunTool(
      {"gst-launch-1.0", "-v", "filesrc", "location=" + movie.string(), "!", "decodebin", "!",
       "identity", "silent=false", "!", "fakesink", "sync=false"});
  std::vector<double> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("identity0: last-message = chain") == std::string::npos) continue;
    const size_t at = line.find("pts: ");
    if (at == std::string::npos) continue;
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(line.c_str() + at + 5, "%d:%d:%lf", &h, &m, &sec) == 3) {
      times.push_back(h * 3600.0 + m * 60.0 + sec);
    }
  }
  return times;
}

double Seconds(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

double MovieSeconds(const std::filesystem::path& movie) {
  return Seconds(testsupport::RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                       "-of", "default=nw=1:nk=1", movie.string()})
                     .out);
}

// What every reader must see in a movie of the ticks: ffprobe counts one frame
// a tick and the movie's length, GStreamer gives each its time, and seeking
// with ffmpeg to a time gives the picture the screen showed then (inside
// still stretches and at the end).
void ExpectEveryTickAFrame(const std::filesystem::path& movie, const RepeatCase& c,
                           const std::vector<std::vector<uint8_t>>& sources) {
  SCOPED_TRACE(movie.filename().string());
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "nb_read_frames", true), std::to_string(kTickCount));
  EXPECT_NEAR(MovieSeconds(movie), kTickCount / double(kRate), 1.0 / kRate);
  if (c.inGstreamer) {
    const std::vector<double> times = GstreamerFrameTimes(movie);
    ASSERT_EQ(times.size(), kTickCount);
    for (size_t t = 0; t < kTickCount; ++t) EXPECT_NEAR(times[t], t / double(kRate), 0.002) << t;
  }
  for (const size_t t : {size_t{7}, size_t{28}, kTickCount - 2}) {
    const std::vector<uint8_t> picture = PictureAt(movie, t / double(kRate));
    if (c.lossless) {
      EXPECT_TRUE(picture == sources[t]) << "at tick " << t;
      continue;
    }
    // Lossy: nearer the tick's own picture than any other one grabbed.
    const double own = Psnr(picture, sources[t]);
    EXPECT_GT(own, 25) << "at tick " << t;
    for (size_t other = 0; other < kTickCount; ++other) {
      if (sources[other] != sources[t]) {
        EXPECT_GT(own, Psnr(picture, sources[other])) << t;
      }
    }
  }
}

// What users do with an AVI: count its frames, decode it in GStreamer, ask
// for the picture at a time, and copy it into MKV and MP4 without converting,
// which keeps every frame and the length.
TEST_P(RepeatedFramesTest, EveryReaderSeesEveryTickAsAFrame) {
  const RepeatCase& c = GetParam();
  const auto movie = dir / "repeats.avi";
  const auto sources = Record(movie, true);
  ExpectEveryTickAFrame(movie, c, sources);

  std::istringstream containers(c.copiesTo);
  for (std::string extension; containers >> extension;) {
    const auto copy = dir / ("copy." + extension);
    const testsupport::ToolResult r = testsupport::RunTool(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-c", "copy", copy.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::ProbeStream(copy, 0, "nb_read_frames", true), std::to_string(kTickCount))
        << extension;
    EXPECT_NEAR(MovieSeconds(copy), kTickCount / double(kRate), 1.0 / kRate) << extension;
  }
}

// A movie recorded straight into MKV or MP4 (the containers that carry the
// codec) holds the same frames, and every reader sees them the same way.
TEST_P(RepeatedFramesTest, MkvAndMp4MoviesShowEveryTick) {
  const RepeatCase& c = GetParam();
  std::istringstream containers(c.copiesTo);
  for (std::string extension; containers >> extension;) {
    const auto movie = dir / ("repeats." + extension);
    const auto sources = Record(movie, true);
    // The container itself, as ffprobe finds it from the bytes.
    const std::string format =
        testsupport::RunTool({"ffprobe", "-v", "error", "-show_entries", "format=format_name",
                              "-of", "default=nw=1:nk=1", movie.string()})
            .out;
    EXPECT_NE(format.find(extension == "mp4" ? "mp4" : "matroska"), std::string::npos) << format;
    ExpectEveryTickAFrame(movie, c, sources);
    // One decoded frame a tick, in order, each the tick's own picture.
    const std::vector<uint8_t> frames = testsupport::DecodeVideo(movie, "bgra");
    const size_t pictureBytes = sources[0].size();
    ASSERT_EQ(frames.size(), pictureBytes * kTickCount) << extension;
    for (size_t t = 0; t < kTickCount && c.lossless; ++t) {
      EXPECT_TRUE(std::equal(sources[t].begin(), sources[t].end(),
                             frames.begin() + static_cast<std::ptrdiff_t>(t * pictureBytes)))
          << extension << " tick " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RepeatedFramesTest,
                         ::testing::Values(RepeatCase{"DIB ", 0, true, true, "", true},
                                           RepeatCase{"MJPG", 0, false, true, "mkv mp4", true},
                                           RepeatCase{"ULRG", 0, true, true, "mkv", false},
                                           RepeatCase{"HFYU", 0, true, true, "mkv", true},
                                           RepeatCase{"FFV1", 4, true, true, "mkv", true},
                                           RepeatCase{"H264", 5, false, false, "mkv mp4", true},
                                           RepeatCase{"XVID", 5, false, false, "mkv mp4", true},
                                           RepeatCase{"ZMBV", 5, true, false, "mkv", true}),
                         [](const auto& info) {
                           std::string name = info.param.code;
                           return name == "DIB " ? std::string("DIB") : name;
                         });

}  // namespace
}  // namespace glimmerbox
