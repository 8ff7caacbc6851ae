#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
  int keyFrameEvery;  // 0: the codec's own
  bool lossless;      // decodes to the source picture exactly
  bool sameBytes;     // repeats store the frame before's bytes (else an empty chunk)
  // Key frames come as often as asked in movie frames, repeats counted. ZMBV
  // counts only the frames it compressed and cannot be made to key one.
  bool keyFramesByTick;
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
    if (kTicks[t] == 'R') {
      // The cheapest repeat: the same bytes where frames stand alone, else nothing.
      EXPECT_EQ(entry.size, c.sameBytes ? index.openDml[t - 1].size : 0u) << "tick " << t;
      EXPECT_EQ(entry.keyFrame, c.sameBytes) << "tick " << t;
    } else {
      EXPECT_GT(entry.size, 0u) << "tick " << t;
    }
    if (entry.keyFrame) lastKey = static_cast<int>(t);
    // Seeking stays as fine as asked: a picture stored at tick t has a key
    // frame within the interval before it.
    if (c.keyFrameEvery > 0 && c.keyFramesByTick && entry.size > 0) {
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

INSTANTIATE_TEST_SUITE_P(Codecs, RepeatedFramesTest,
                         ::testing::Values(RepeatCase{"DIB ", 0, true, true, true},
                                           RepeatCase{"MJPG", 0, false, true, true},
                                           RepeatCase{"H264", 5, false, false, true},
                                           RepeatCase{"ZMBV", 5, true, false, false}),
                         [](const auto& info) {
                           std::string name = info.param.code;
                           return name == "DIB " ? std::string("DIB") : name;
                         });

}  // namespace
}  // namespace glimmerbox
