#include "platform/avi/file_appender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/external_tool.h"

namespace {

using platform::avi::DirectWriter;
using platform::avi::FileAppender;
using platform::avi::PageCacheTrimmer;
using testsupport::TempDir;

constexpr size_t kPiece = 1 << 20;

uint8_t PatternByte(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 16)); }

// Fraction of the file's pages in [begin, end) that sit in the page cache.
double CachedShare(int fd, uint64_t begin, uint64_t end) {
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, end, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> resident((end + page - 1) / page);
  const int rc = mincore(map, end, resident.data());
  munmap(map, end);
  if (rc != 0) return -1;
  size_t cached = 0, pages = 0;
  for (uint64_t p = begin / page; p < end / page; ++p, ++pages) cached += resident[p] & 1;
  return pages == 0 ? 0 : static_cast<double>(cached) / static_cast<double>(pages);
}

// A long recording leaves the stretches well behind its end on the disk and
// out of the page cache, while every byte, patched ones too, reads back.
TEST(FileAppender, DropsFinishedStretchesFromTheCacheAndKeepsEveryByte) {
  TempDir dir;
  struct statfs fs {};
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a tmpfs keeps every page in memory";

  const auto path = dir.path() / "long.bin";
  FileAppender out;
  ASSERT_TRUE(out.Open(path, FileAppender::WritePolicy::kThroughCache));
  const uint64_t total = (PageCacheTrimmer::kCachedStretches + 4) * PageCacheTrimmer::kStretchBytes;
  std::vector<uint8_t> piece(kPiece);
  for (uint64_t at = 0; at < total; at += kPiece) {
    for (size_t i = 0; i < kPiece; ++i) piece[i] = PatternByte(at + i);
    iovec v{piece.data(), piece.size()};
    ASSERT_TRUE(out.Append(&v, 1));
  }
  // A header patch at the front, long after that stretch left the cache.
  const uint8_t patch[4] = {'R', 'I', 'F', 'F'};
  ASSERT_TRUE(out.Patch(0, patch, sizeof patch));

  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint64_t oldEnd = 2 * PageCacheTrimmer::kStretchBytes;
  EXPECT_LT(CachedShare(fd, PageCacheTrimmer::kStretchBytes, oldEnd), 0.1)
      << "old stretches stay cached";
  ASSERT_TRUE(out.Close());

  std::vector<uint8_t> back(kPiece);
  for (uint64_t at = 0; at < total; at += kPiece) {
    ASSERT_EQ(pread(fd, back.data(), kPiece, static_cast<off_t>(at)), static_cast<ssize_t>(kPiece));
    for (size_t i = at == 0 ? sizeof patch : 0; i < kPiece; ++i) {
      ASSERT_EQ(back[i], PatternByte(at + i)) << "at " << at + i;
    }
    if (at == 0) {
      EXPECT_EQ(0, std::memcmp(back.data(), patch, sizeof patch));
    }
  }
  close(fd);
}

// A copy that touches every byte on its way, as the movie's pixel copy does.
void CopyInverted(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends what a movie does, in every shape: a header, frames as many row
// pieces (more than one pwritev takes) in reverse order, odd-sized chunks,
// and patches both far behind the end and inside the last partial block;
// `model` gets the same bytes. Flushes now and then, as the movie's refresh
// does, and with `readBack` checks the file is then exactly the model.
void WriteLikeAMovie(FileAppender& out, const std::filesystem::path& path,
                     std::vector<uint8_t>& model, bool readBack) {
  // Every piece but the first is copied inverted where `inverted` says.
  const auto append = [&](const std::vector<iovec>& pieces, bool inverted = false) {
    std::vector<platform::avi::PieceCopy> copies(pieces.size(), &CopyInverted);
    copies[0] = nullptr;
    ASSERT_TRUE(out.Append(pieces.data(), static_cast<int>(pieces.size()),
                           inverted ? copies.data() : nullptr));
    for (size_t i = 0; i < pieces.size(); ++i) {
      const auto* p = static_cast<const uint8_t*>(pieces[i].iov_base);
      for (size_t k = 0; k < pieces[i].iov_len; ++k) {
        model.push_back(inverted && i > 0 ? static_cast<uint8_t>(~p[k]) : p[k]);
      }
    }
    ASSERT_EQ(out.End(), model.size());
  };
  const auto patch = [&](uint64_t at, uint32_t value) {
    ASSERT_TRUE(out.Patch(at, &value, sizeof value));
    std::memcpy(model.data() + at, &value, sizeof value);
  };
  std::vector<uint8_t> header(2048 + 12);
  for (size_t i = 0; i < header.size(); ++i) header[i] = PatternByte(i);
  append({{header.data(), header.size()}});
  constexpr size_t kRow = 640 * 4, kRows = 1100;
  std::vector<uint8_t> picture(kRow * kRows);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = PatternByte(i * 3);
  for (int frame = 0; frame < 12; ++frame) {
    uint32_t head[2] = {0x62643030u, static_cast<uint32_t>(picture.size())};
    std::vector<iovec> pieces{{head, sizeof head}};
    for (size_t row = kRows; row-- > 0;) pieces.push_back({picture.data() + row * kRow, kRow});
    append(pieces, frame % 2 == 1);
    std::vector<uint8_t> odd(777 + frame * 13, static_cast<uint8_t>(frame));
    append({{odd.data(), odd.size()}});
    patch(4, static_cast<uint32_t>(model.size()));  // long written
    patch(model.size() - 6, 0xA5A5A5A5u + frame);   // still in the last block
    if (frame % 4 == 3) {
      ASSERT_TRUE(out.Flush());
      if (readBack) {
        ASSERT_EQ(FileBytes(path), model) << "after a flush, at frame " << frame;
      }
    }
  }
}

struct PolicyCase {
  const char* name;
  FileAppender::WritePolicy policy;
};

class AppendPolicy : public ::testing::TestWithParam<PolicyCase> {};

// Past the cache or through it, the file is the same byte for byte, and past
// the cache none of it lingers in the page cache.
TEST_P(AppendPolicy, FileHoldsExactlyWhatWasAppendedAndPatched) {
  TempDir dir;
  const auto path = dir.path() / "movie.bin";
  FileAppender out;
  ASSERT_TRUE(out.Open(path, GetParam().policy));
  if (GetParam().policy == FileAppender::WritePolicy::kThroughCache) {
    EXPECT_FALSE(out.WritesPastCache());
  } else if (!out.WritesPastCache()) {
    GTEST_SKIP() << "the file system here takes no direct writes";
  }
  std::vector<uint8_t> model;
  WriteLikeAMovie(out, path, model, false);
  if (out.WritesPastCache()) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct statfs fs {};
    ASSERT_EQ(fstatfs(fd, &fs), 0);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // The pages the header patches went through may stay; no frame's do.
    if (fs.f_type != TMPFS_MAGIC) {
      EXPECT_LT(CachedShare(fd, 4 * page, model.size() / page * page), 0.05);
    }
    close(fd);
  }
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(FileBytes(path), model);
}

// A piece larger than the direct writer's buffers goes in slices, each
// copied as the piece would be.
TEST_P(AppendPolicy, PiecesLargerThanTheBufferArriveWhole) {
  TempDir dir;
  const auto path = dir.path() / "large.bin";
  FileAppender out;
  ASSERT_TRUE(out.Open(path, GetParam().policy));
  std::vector<uint8_t> head(4099, 0x5C), large(3 * DirectWriter::kBufferBytes + (3 << 20) + 68);
  for (size_t i = 0; i < large.size(); ++i) large[i] = PatternByte(i);
  const iovec pieces[2] = {{head.data(), head.size()}, {large.data(), large.size()}};
  const platform::avi::PieceCopy copies[2] = {nullptr, &CopyInverted};
  ASSERT_TRUE(out.Append(pieces, 2, copies));
  ASSERT_TRUE(out.Close());
  std::vector<uint8_t> model = head;
  for (uint8_t b : large) model.push_back(static_cast<uint8_t>(~b));
  EXPECT_TRUE(FileBytes(path) == model);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendPolicy,
    ::testing::Values(PolicyCase{"past_cache", FileAppender::WritePolicy::kPastCacheWherePossible},
                      PolicyCase{"through_cache", FileAppender::WritePolicy::kThroughCache}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that takes direct writes for a while and then fails them
// with `error` from the `failFrom`th write on.
std::atomic<int> blockWrites{0};
std::atomic<int> failFrom{0};
std::atomic<int> failWith{0};
ssize_t FailingBlockWrite(int fd, const void* data, size_t bytes, off_t offset) {
  if (blockWrites.fetch_add(1) + 1 >= failFrom.load()) {
    errno = failWith.load();
    return -1;
  }
  return pwrite(fd, data, bytes, offset);
}

class FailingDirectWrites : public ::testing::Test {
 protected:
  void Fail(int fromWrite, int error, bool claimsSpace = true) {
    blockWrites = 0;
    failFrom = fromWrite;
    failWith = error;
    DirectWriter::SetBlockWriteForTests(&FailingBlockWrite, claimsSpace);
  }
  void TearDown() override { DirectWriter::SetBlockWriteForTests(nullptr); }
  TempDir dir;
};

// A file system that refuses direct writes midway (EINVAL) gets the rest of
// the recording through the cache, and the file misses nothing.
TEST_F(FailingDirectWrites, RefusalMidwayGoesOnThroughTheCache) {
  const auto path = dir.path() / "refused.bin";
  FileAppender out;
  ASSERT_TRUE(out.Open(path));
  if (!out.WritesPastCache()) GTEST_SKIP() << "the file system here takes no direct writes";
  Fail(5, EINVAL);
  std::vector<uint8_t> model;
  WriteLikeAMovie(out, path, model, true);
  EXPECT_FALSE(out.WritesPastCache());
  EXPECT_EQ(out.LastError(), 0);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(FileBytes(path), model);
}

// On a file system that cannot claim space ahead, a full disk fails the
// append that did not fit, whether its first buffer or a later one filled
// up, and leaves everything before it, held or written, exactly as it was.
TEST_F(FailingDirectWrites, FullDiskFailsTheAppendAndKeepsWhatCameBefore) {
  for (const int failingWrite : {1, 2}) {
    SCOPED_TRACE(failingWrite);
    const auto path = dir.path() / "full.bin";
    std::filesystem::remove(path);
    FileAppender out;
    Fail(1000, 0, false);
    ASSERT_TRUE(out.Open(path));
    if (!out.WritesPastCache()) GTEST_SKIP() << "the file system here takes no direct writes";
    std::vector<uint8_t> first(DirectWriter::kBufferBytes - 5000, 0x11);
    std::vector<uint8_t> second(2 * DirectWriter::kBufferBytes, 0x22);
    iovec v{first.data(), first.size()};
    ASSERT_TRUE(out.Append(&v, 1));
    Fail(failingWrite, ENOSPC, false);
    v = {second.data(), second.size()};
    EXPECT_FALSE(out.Append(&v, 1));
    EXPECT_TRUE(out.LastFailureWasNoSpace());
    EXPECT_EQ(out.End(), first.size());
    Fail(1000, 0, false);
    const uint8_t tail = 0x33;
    v = {const_cast<uint8_t*>(&tail), 1};
    ASSERT_TRUE(out.Append(&v, 1));
    ASSERT_TRUE(out.Close());
    std::vector<uint8_t> expected = first;
    expected.push_back(tail);
    EXPECT_TRUE(FileBytes(path) == expected);
  }
}

}  // namespace
