#include "platform/avi/file_appender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/external_tool.h"

namespace {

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
  ASSERT_TRUE(out.Open(path));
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

}  // namespace
