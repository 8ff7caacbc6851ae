#include "capture/frame_write_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "capture/movie_writer.h"
#include "support/external_tool.h"

namespace glimmerbox {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBytes = kWidth * kHeight * 4;

// Fills the frame the way a grab does: header and a block of its own, one
// grey level per frame.
void PaintFrame(FrameImage& frame, uint8_t level) {
  frame.info.bmiHeader = platform::DibHeader(kWidth, kHeight, 32);
  if (frame.capacity < kBytes) {
    frame.FreePixels();
    frame.pixels = static_cast<uint8_t*>(std::malloc(kBytes));
    frame.capacity = kBytes;
  }
  std::memset(frame.pixels, level, kBytes);
}

// An uncompressed movie of kWidth x kHeight frames at ten a second, and the
// caller's frame, painted black, to hand over.
class FrameWriteQueueTest : public ::testing::Test {
 protected:
  bool OpenMovie(const char* name) {
    path = dir / name;
    writer.SetCompressor(platform::kUncompressedCode);
    PaintFrame(frame, 0);
    return writer.Open(path.string(), false, frame.header(), 10, 2, 16000, SampleType::kPcm16);
  }

  // Each decoded frame is of one grey level: the movie's levels in order.
  void ExpectMovieLevels(const std::vector<int>& levels) {
    const std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, "gray");
    ASSERT_EQ(decoded.size(), levels.size() * kWidth * kHeight);
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(decoded[i * kWidth * kHeight], levels[i]) << "frame " << i;
    }
  }

  testsupport::TempDir dir;
  std::filesystem::path path;
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer{notices, noChooser};
  FrameImage frame;
};

// Frames handed over faster than the writer takes them all reach the movie,
// in order, through no more buffers than the backlog allows; the frame the
// caller keeps is always one the writer is not reading.
TEST_F(FrameWriteQueueTest, EveryFrameInOrderThroughABoundedPool) {
  ASSERT_TRUE(OpenMovie("queued.avi"));

  constexpr int kFrames = 60;
  std::set<uint8_t*> buffers;
  {
    FrameWriteQueue queue(writer);
    queue.SetFrameInterval(100);  // a backlog of three frames at most
    for (int i = 0; i < kFrames; ++i) {
      PaintFrame(frame, static_cast<uint8_t>(i * 4));
      uint8_t* const handedOver = frame.pixels;
      queue.Submit(frame);
      EXPECT_NE(frame.pixels, handedOver);
      buffers.insert(handedOver);
      if (i == kFrames / 2) {
        queue.Drain();
        EXPECT_EQ(writer.FramesWritten(), i + 1) << "drained, every frame is in the movie";
      }
    }
    EXPECT_LE(queue.DeepestBacklog(), 3u);
    // Going out of scope writes what is still queued.
  }
  EXPECT_EQ(writer.FramesWritten(), kFrames);
  // Three in the backlog, the caller's, and the last one written, which an
  // uncompressed movie keeps for repeats.
  EXPECT_LE(buffers.size(), 5u) << "buffers are reused, not made per frame";
  ASSERT_TRUE(writer.Close());
  std::vector<int> levels;
  for (int i = 0; i < kFrames; ++i) levels.push_back(i * 4);
  ExpectMovieLevels(levels);
}

// With a writer that keeps up, the grab and the writer take turns with two
// buffers (at 1080p an 8 MB segment fewer than keeping the frame for repeats
// apart), and repeats, which store the frame kept, still store the right one.
TEST_F(FrameWriteQueueTest, AWriterThatKeepsUpTakesTurnsWithTwoBuffers) {
  ASSERT_TRUE(OpenMovie("turns.avi"));
  std::set<uint8_t*> buffers;
  std::vector<int> expected;
  {
    FrameWriteQueue queue(writer);
    queue.SetFrameInterval(100);
    for (int i = 0; i < 12; ++i) {
      const int level = 10 + i * 15;
      PaintFrame(frame, static_cast<uint8_t>(level));
      buffers.insert(frame.pixels);
      queue.Submit(frame);
      expected.push_back(level);
      queue.Drain();  // written before the next tick, as a writer that keeps up
      if (i % 3 == 1) {
        queue.SubmitRepeat();
        expected.push_back(level);
        queue.Drain();
      }
      // The caller's buffer is never the one kept for the repeat of what was
      // just handed over: painting it changes nothing in the movie.
      PaintFrame(frame, 255);
    }
  }
  EXPECT_EQ(buffers.size(), 2u);
  ASSERT_TRUE(writer.Close());
  ExpectMovieLevels(expected);
}

// A frame whose grab had no room for pixels is not written.
TEST_F(FrameWriteQueueTest, FrameWithoutPixelsIsLeftOut) {
  ASSERT_TRUE(OpenMovie("none.avi"));
  FrameWriteQueue queue(writer);
  frame.FreePixels();
  queue.Submit(frame);
  queue.Drain();
  EXPECT_EQ(writer.FramesWritten(), 0);
  EXPECT_TRUE(writer.Close());
}

// Repeats take their place between frames in tick order, each a copy of the
// frame before; a repeat before any frame has nothing to repeat and is left out.
TEST_F(FrameWriteQueueTest, RepeatsStoreTheFrameBeforeInTickOrder) {
  ASSERT_TRUE(OpenMovie("repeats.avi"));
  // 0 grabs a new picture of that level; -1 repeats.
  const std::vector<int> ticks = {-1, 10, -1, -1, 20, 30, -1, 40, -1, -1, -1};
  std::vector<int> expected;
  {
    FrameWriteQueue queue(writer);
    queue.SetFrameInterval(100);
    for (const int level : ticks) {
      if (level < 0) {
        queue.SubmitRepeat();
        if (!expected.empty()) expected.push_back(expected.back());
      } else {
        PaintFrame(frame, static_cast<uint8_t>(level));
        queue.Submit(frame);
        // The caller's new buffer is free to be painted over at once.
        PaintFrame(frame, 255);
        expected.push_back(level);
      }
    }
    queue.Drain();
    EXPECT_EQ(writer.FramesWritten(), static_cast<int>(expected.size()));
  }
  ASSERT_TRUE(writer.Close());
  ExpectMovieLevels(expected);
}

}  // namespace
}  // namespace glimmerbox
