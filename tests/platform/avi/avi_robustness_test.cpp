/*
 * Exercises the AVI writer under conditions where writing stops badly or the file grows very
 * large: a process killed while recording, a disk that runs full, and a movie past 4 GiB. Each
 * test writes numbered frames through OpenVideoMovie, then reads the result back with ffmpeg-based
 * tools. SameFrames regenerates the expected pixels from the frame number, so a lost, repeated or
 * reordered frame shows up as a mismatch. The kill test runs the writer in a forked child that
 * reports through a shared Progress, while the other two write in the test process and close the
 * file before reading it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "avi_test_util.h"
#include "support/external_tool.h"

namespace {

using avitest::DibFrame;
using avitest::OpenVideoMovie;
using avitest::TopDownPixels;
using platform::avi::WriterOptions;
using testsupport::ProbeStream;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

bool SameFrames(const std::vector<uint8_t>& decoded, int frames, int width, int height, int bits,
                int firstFrame = 0) {
  const size_t frameBytes = static_cast<size_t>(width) * height * (bits / 8);
  // Only too little data fails here. Extra decoded frames are ignored, so callers can check a
  // prefix of a longer recording.
  if (decoded.size() < frameBytes * frames) return false;
  for (int i = 0; i < frames; ++i) {
    auto expected =
        TopDownPixels(DibFrame(width, height, bits, firstFrame + i), width, height, bits);
    if (!std::equal(expected.begin(), expected.end(), decoded.begin() + i * frameBytes)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// A recorder killed mid-write leaves a file that opens with all but the last
// moment of what it wrote.

struct KillCase {
  const char* name;
  uint64_t partLimit;
  bool withSound;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledRecording : public ::testing::TestWithParam<KillCase> {};

// Shared with the child: how many frames it began writing, and when each
// write returned. The kill can land between the two, so a frame may be in the
// file before the child counted it as written.
struct Progress {
  std::atomic<int> begun{0};
  std::atomic<int> frames{0};
  // One slot per pass of the child's loop, so this size and the loop bound of 4096 must change
  // together.
  std::atomic<int64_t> writtenAtNs[4096];
};

TEST_P(KilledRecording, KeepsFramesUpToAboutOneSecondBeforeTheKill) {
  const KillCase c = GetParam();
  TempDir dir;
  const auto path = dir / "killed.avi";
  const int kWidth = 320, kHeight = 200, kBits = 32;

  // MAP_SHARED keeps the pages common to both processes after fork. With a private mapping the
  // parent would never see the child's counts.
  void* shared =
      mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Constructed before the fork, so parent and child start from the same zeroed counters.
  auto* progress = new (shared) Progress();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit or the kill, so it never runs the parent's gtest code or
  // the TempDir destructor. The distinct exit codes show up in the status message below.
  if (child == 0) {
    WriterOptions options;
    options.riffPartLimit = c.partLimit;
    auto movie = OpenVideoMovie(path, kWidth, kHeight, kBits, 100, options);
    platform::avi::AviStream* sound = nullptr;
    if (movie.video && c.withSound) {
      // 2 channels of 16 bits make 4-byte blocks, and 16000 blocks a second make 64000 bytes. The
      // 4 and 16000 must agree with dwSampleSize and dwRate.
      platform::WaveFormatEx wave{1, 2, 16000, 64000, 4, 16, 0};
      platform::avi::StreamInfo info;
      info.fccType = platform::avi::kStreamTypeAudio;
      info.dwRate = 16000;
      info.dwSampleSize = 4;
      info.szName = "Audio #1";
      sound = movie.file->CreateStream(info, platform::avi::ChunkKind::kSound);
      if (!sound || !sound->SetFormat(&wave, sizeof wave)) _exit(2);
    }
    if (!movie.video) _exit(2);
    std::vector<uint8_t> block(640 * 4, 0x11);
    for (int i = 0; i < 4096; ++i) {
      auto frame = DibFrame(kWidth, kHeight, kBits, i);
      // Raised before the write, so it is an upper bound on the frames that can be in the file at
      // any moment.
      progress->begun = i + 1;
      if (!movie.video->Write(frame.data(), frame.size(), 1, true)) _exit(3);
      if (sound && !sound->Write(block.data(), block.size(), 640, true)) _exit(3);
      // Stored before the frame count goes up, so a parent that reads a count of n finds n valid
      // timestamps.
      progress->writtenAtNs[i] = Clock::now().time_since_epoch().count();
      progress->frames = i + 1;
      // At 4 ms or more per frame, at most about 750 frames fit in the parent's 3 seconds, so the
      // kill comes well before the loop's end.
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    _exit(4);
  }

  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int64_t killedAt = Clock::now().time_since_epoch().count();
  kill(child, SIGKILL);
  int status = 0;
  // Once the child is reaped, neither the file nor the shared counters can change any more.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended early, status " << status;

  const int written = progress->frames;
  const int begun = progress->begun;
  int safe = 0;
  // Counts the leading frames whose writes returned at least 1.2 seconds before the kill. With a
  // kill at 3.0 s, frames stamped up to 1.8 s must survive, and later ones may be missing.
  const int64_t margin = std::chrono::nanoseconds(std::chrono::milliseconds(1200)).count();
  while (safe < written && progress->writtenAtNs[safe] <= killedAt - margin) ++safe;
  munmap(shared, sizeof(Progress));
  ASSERT_GE(safe, 3) << "the child wrote too little to judge";

  // The leading "0" keeps stoi from throwing on an empty probe result: "" becomes 0 and fails the
  // check below, while "412" still reads as 412.
  const int counted = std::stoi("0" + ProbeStream(path, 0, "nb_read_frames", true));
  EXPECT_GE(counted, safe) << "written " << written;
  EXPECT_LE(counted, begun);
  std::string errors;
  EXPECT_TRUE(avitest::DecodesCleanly(path, &errors)) << errors;
  EXPECT_TRUE(SameFrames(testsupport::DecodeVideo(path, "bgra"), safe, kWidth, kHeight, kBits));

  // FFmpeg alone would find the frames by scanning; players that trust the
  // headers and indexes need those brought up to date too: the frame count,
  // and seeking to the last safe frame through the index.
  const int claimed = std::stoi("0" + ProbeStream(path, 0, "nb_frames"));
  EXPECT_GE(claimed, safe);
  EXPECT_LE(claimed, begun);
  // The movie runs at 100 frames a second, so with safe at 450 this seeks to 4.49 s and expects
  // frame 449.
  auto r = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-ss",
                                 std::to_string((safe - 1) / 100.0), "-i", path.string(),
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  EXPECT_TRUE(SameFrames(std::vector<uint8_t>(r.out.begin(), r.out.end()), 1, kWidth, kHeight,
                         kBits, safe - 1))
      << r.err;
}

// A frame is 256,000 bytes, so about 750 of them come to 192 MB, far below the first limit, while
// 2 MB is passed after every seven or so.
INSTANTIATE_TEST_SUITE_P(Cases, KilledRecording,
                         ::testing::Values(KillCase{"first_part", 1000ull * 1000 * 1000, false},
                                           KillCase{"many_parts", 2ull * 1000 * 1000, false},
                                           KillCase{"many_parts_with_sound", 3ull * 1000 * 1000,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A full disk: the write that does not fit fails, and the closed file holds
// every frame that was accepted.

class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::filesystem::path& where_) : where(where_) {
    std::filesystem::create_directories(where);
    // A failed mount is only recorded, which lets the test skip instead of fail.
    mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, "size=2M") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(where.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where;
  bool mounted_ = false;
};

struct DiskFullCase {
  const char* name;
  int width, height, bits;
  uint64_t partLimit;
  uint32_t refreshMs;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(DiskFull, FailedWriteLeavesAValidFileOfTheAcceptedFrames) {
  const DiskFullCase c = GetParam();
  TempDir dir;
  // Declared after dir, so it is destroyed first and the unmount comes before the directory's own
  // cleanup.
  SmallTmpfs disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const auto path = dir / "disk" / "full.avi";
  WriterOptions options;
  options.riffPartLimit = c.partLimit;
  options.refreshIntervalMs = c.refreshMs;
  int accepted = 0;
  {
    auto movie = OpenVideoMovie(path, c.width, c.height, c.bits, 30, options);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < 2000; ++i) {
      auto frame = DibFrame(c.width, c.height, c.bits, accepted);
      if (!movie.video->Write(frame.data(), frame.size(), 1, true)) break;
      ++accepted;
    }
    // The bounds fit both frame sizes: 2 MiB holds about 116 frames of 18,000 bytes, or about 512
    // chunks of 4,096 bytes (1022 * 4 plus an 8-byte header).
    ASSERT_GT(accepted, 20);
    ASSERT_LT(accepted, 2000) << "the disk never filled";
    // Further writes keep failing without changing the stream.
    for (int i = 0; i < 3; ++i) {
      auto frame = DibFrame(c.width, c.height, c.bits, accepted);
      EXPECT_FALSE(movie.video->Write(frame.data(), frame.size(), 1, true));
    }
    EXPECT_EQ(movie.video->Length(), accepted);
    // Closed explicitly to check the result while the disk is still full.
    EXPECT_TRUE(movie.file->Close()) << "the closing indexes did not fit";
  }
  const auto bytes = testsupport::ReadFileBytes(path);
  const auto chunks = avitest::WalkRiff(bytes);
  // The RIFF parts tile the file exactly: no half chunk was left behind.
  uint64_t tiled = 0;
  // A chunk's size leaves out its 8-byte header, so parts of sizes 1000 and 492 tile 1508 bytes.
  for (const auto& k : chunks) tiled += k.id == "RIFF" ? 8 + k.size : 0;
  EXPECT_EQ(tiled, bytes.size());
  EXPECT_EQ(
      std::count_if(chunks.begin(), chunks.end(), [](const auto& k) { return k.id == "idx1"; }), 1);
  EXPECT_EQ(ProbeStream(path, 0, "nb_frames"), std::to_string(accepted));
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(accepted));
  std::string errors;
  EXPECT_TRUE(avitest::DecodesCleanly(path, &errors)) << errors;
  const int bpp = c.bits / 8;
  auto decoded = testsupport::DecodeVideo(path, bpp == 4 ? "bgra" : "bgr24");
  EXPECT_EQ(decoded.size(), static_cast<size_t>(accepted) * c.width * c.height * bpp);
  EXPECT_TRUE(SameFrames(decoded, accepted, c.width, c.height, c.bits));
}

// Page-sized chunks fill the disk to the last byte, so that undoing the failed
// chunk frees nothing and the closing indexes need the reserve.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskFull,
    ::testing::Values(DiskFullCase{"one_part", 100, 60, 24, 1000ull * 1000 * 1000, 1000},
                      DiskFullCase{"many_parts", 100, 60, 24, 200ull * 1000, 0},
                      DiskFullCase{"page_sized_chunks", 1022, 1, 32, 1000ull * 1000 * 1000, 1000},
                      DiskFullCase{"page_sized_chunks_many_parts", 1022, 1, 32, 100ull * 1000,
                                   1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Past 4 GB for real.

TEST(LargeMovie, PastFourGigabytesEveryFrameCounted) {
  TempDir dir;
  std::error_code error;
  auto space = std::filesystem::space(dir.path(), error);
  if (error || space.available < 6ull * 1000 * 1000 * 1000) {
    GTEST_SKIP() << "needs 6 GB free in " << dir.path() << ", has " << space.available;
  }
  const auto path = dir / "large.avi";
  const int kWidth = 1920, kHeight = 1080, kFrames = 520, kFps = 20;
  // One buffer serves all frames, and only the four stamped bytes change between writes.
  auto frame = DibFrame(kWidth, kHeight, 32, 0);
  {
    auto movie = OpenVideoMovie(path, kWidth, kHeight, 32, kFps);
    ASSERT_TRUE(movie.video);
    for (int i = 0; i < kFrames; ++i) {
      // The frame number stamped into the top-left pixel (the last stored row).
      std::memcpy(frame.data() + frame.size() - kWidth * 4, &i, sizeof i);
      ASSERT_TRUE(movie.video->Write(frame.data(), frame.size(), 1, true)) << i;
    }
    ASSERT_TRUE(movie.file->Close());
  }
  // 520 frames of 8,294,400 bytes make 4,313,088,000, just over the 4,294,967,296 tested here.
  // Fewer or smaller frames would miss the mark.
  EXPECT_GT(std::filesystem::file_size(path), 4ull << 30);
  EXPECT_EQ(ProbeStream(path, 0, "nb_read_frames", true), std::to_string(kFrames));
  // The last frame, found by seeking through the index of the last part.
  for (int wanted : {kFrames - 1, 300}) {
    // At 20 frames a second, frame 519 is sought at 25.95 s and frame 300 at 15 s.
    auto r = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-ss",
                                   std::to_string(wanted / static_cast<double>(kFps)), "-i",
                                   path.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "bgra", "-"});
    // Stops the test on a short result, since the copy below needs at least four bytes.
    ASSERT_EQ(r.out.size(), static_cast<size_t>(kWidth) * kHeight * 4) << r.err;
    int stamp = 0;
    // The last stored row of the bottom-up frame decodes as the top row, so the stamp comes out as
    // the first four bytes.
    std::memcpy(&stamp, r.out.data(), sizeof stamp);
    EXPECT_EQ(stamp, wanted);
  }
  std::filesystem::remove(path);
}

}  // namespace
