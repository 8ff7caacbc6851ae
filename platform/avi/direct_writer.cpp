#include "platform/avi/direct_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::avi {

namespace {

// Blocks smaller than a memory page are rounded up to one: a page-aligned
// buffer and page-sized writes suit every device.
constexpr size_t kSmallestBlock = 4096;

ssize_t PlainBlockWrite(int fd, const void* data, size_t bytes, off_t offset) {
  return ::pwrite(fd, data, bytes, offset);
}

std::atomic<DirectWriter::BlockWrite> blockWrite{&PlainBlockWrite};
std::atomic<bool> claimsAllowed{true};

uint64_t RoundUp(uint64_t bytes, uint64_t block) { return (bytes + block - 1) / block * block; }
uint64_t RoundDown(uint64_t bytes, uint64_t block) { return bytes / block * block; }

// Writes bytes through a descriptor of the page cache.
bool WriteThrough(int fd, const uint8_t* bytes, size_t count, uint64_t at) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

uint8_t* AlignedBlock(size_t block, size_t bytes) {
  return static_cast<uint8_t*>(std::aligned_alloc(block, RoundUp(bytes, block)));
}

// A buffer of `bytes`; from a huge page's size on, on huge pages where the
// kernel has them: each direct write pins the buffer's pages for the disk, a
// couple of huge pages instead of a thousand small ones.
uint8_t* BufferOfHugePages(size_t block, size_t bytes) {
  constexpr size_t kHugePage = 2u << 20;
  if (bytes < kHugePage) return AlignedBlock(block, bytes);
  const size_t alignment = std::max(block, kHugePage);
  auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(alignment, RoundUp(bytes, alignment)));
  if (buffer != nullptr) (void)::madvise(buffer, RoundUp(bytes, alignment), MADV_HUGEPAGE);
  return buffer;
}

// The block size direct writes to the file need: what the file system says
// (0 when it takes no direct writes), or the smallest when it cannot say.
size_t DirectBlockOf(int fd) {
  struct statx about {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &about) != 0 ||
      (about.stx_mask & STATX_DIOALIGN) == 0) {
    return kSmallestBlock;
  }
  if (about.stx_dio_offset_align == 0 || about.stx_dio_mem_align == 0) return 0;
  const size_t needed = std::max(about.stx_dio_offset_align, about.stx_dio_mem_align);
  return std::bit_ceil(std::max(kSmallestBlock, needed));
}

}  // namespace

void DirectWriter::SetBlockWriteForTests(BlockWrite write, bool claimsSpace) {
  blockWrite.store(write ? write : &PlainBlockWrite);
  claimsAllowed.store(claimsSpace);
}

std::unique_ptr<DirectWriter> DirectWriter::Open(int fd) {
  const size_t block = DirectBlockOf(fd);
  if (block == 0 || block > kFirstBufferBytes / 4) return nullptr;
  // A descriptor of our own on the same file (not the path, which may name
  // another file by now), so that patches still go through the cache.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int direct = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (direct < 0) return nullptr;
  Buffer first{BufferOfHugePages(block, kFirstBufferBytes)};
  Buffer second{BufferOfHugePages(block, kFirstBufferBytes)};
  uint8_t* tailCopy = AlignedBlock(block, block);
  if (first.bytes == nullptr || second.bytes == nullptr || tailCopy == nullptr) {
    std::free(first.bytes);
    std::free(second.bytes);
    std::free(tailCopy);
    ::close(direct);
    return nullptr;
  }
  return std::unique_ptr<DirectWriter>(
      new DirectWriter(fd, direct, block, first, second, tailCopy));
}

DirectWriter::DirectWriter(int cachedFd_, int directFd_, size_t block_, Buffer first, Buffer second,
                           uint8_t* tailCopy_)
    : cachedFd(cachedFd_),
      directFd(directFd_),
      block(block_),
      buffers{first, second},
      tailCopy(tailCopy_),
      thread([this] { WriteLoop(); }) {}

DirectWriter::~DirectWriter() {
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return writing == 0; });
    stopping = true;
  }
  changed.notify_all();
  thread.join();
  ::close(directFd);
  std::free(buffers[0].bytes);
  std::free(buffers[1].bytes);
  std::free(tailCopy);
}

bool DirectWriter::WriteOut(const uint8_t* bytes, size_t count, uint64_t at) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        blockWrite.load()(directFd, bytes + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<size_t>(n) % block != 0) {
      if (n >= 0) errno = ENOSPC;  // a short write: the disk is full
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void DirectWriter::WriteLoop() {
  std::unique_lock guard(lock);
  for (;;) {
    changed.wait(guard, [&] { return stopping || writing > 0; });
    if (writing == 0) return;  // stopping, nothing to write
    const Buffer& other = buffers[1 - current];
    const size_t count = writing;
    guard.unlock();
    const bool ok = WriteOut(other.bytes, count, other.at);
    const int error = errno;
    guard.lock();
    if (!ok) {
      writeError = error;
      failedBytes = count;
    }
    writing = 0;
    changed.notify_all();
  }
}

bool DirectWriter::AwaitWrites() {
  std::unique_lock guard(lock);
  changed.wait(guard, [&] { return writing == 0; });
  if (writeError == 0) return true;
  errno = writeError;
  return false;
}

bool DirectWriter::Submit() {
  Buffer& full = buffers[current];
  Buffer& next = buffers[1 - current];
  const size_t whole = RoundDown(held, block);
  if (!AwaitWrites()) return false;
  // What follows the whole blocks starts the next buffer.
  next.at = full.at + whole;
  std::memcpy(next.bytes, full.bytes + whole, held - whole);
  {
    std::lock_guard guard(lock);
    current = 1 - current;
    writing = whole;
  }
  held -= whole;
  changed.notify_all();
  if (claims || AwaitWrites()) return true;
  // Without space claimed ahead, a write fails its own append: the buffer
  // goes back to being filled, its bytes as they were.
  std::lock_guard guard(lock);
  current = 1 - current;
  held += whole;
  failedBytes = 0;
  writeError = 0;
  return false;
}

bool DirectWriter::ClaimSpace(size_t total) {
  if (!claims) return true;
  if (!claimsAllowed.load()) {
    claims = false;
    return true;
  }
  const uint64_t end = RoundUp(buffers[current].at + held + total, block);
  if (end <= claimedEnd) return true;
  // Claimed beyond the file's size; whatever a cut leaves beyond it goes then.
  if (::fallocate(directFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(claimedEnd),
                  static_cast<off_t>(end - claimedEnd)) == 0) {
    claimedEnd = end;
    return true;
  }
  if (errno == ENOSPC || errno == EDQUOT || errno == EINTR) return false;
  claims = false;  // the file system cannot: every buffer written at once
  return AwaitWrites();
}

void DirectWriter::Grow(size_t bytes) {
  if (bytes <= capacity || capacity >= kBufferBytes) return;
  const size_t grownCapacity = std::min<size_t>(kBufferBytes, RoundUp(bytes, block));
  // Both buffers are idle here (the caller waited): the current one's bytes
  // move over, the other holds nothing of worth.
  uint8_t* grown[2] = {BufferOfHugePages(block, grownCapacity),
                       BufferOfHugePages(block, grownCapacity)};
  if (grown[0] == nullptr || grown[1] == nullptr) {
    std::free(grown[0]);
    std::free(grown[1]);
    return;  // the smaller buffers still work, in more writes
  }
  std::memcpy(grown[current], buffers[current].bytes, held);
  if (failedBytes > 0) {
    std::memcpy(grown[1 - current], buffers[1 - current].bytes, failedBytes);
  }
  for (int i = 0; i < 2; ++i) {
    std::free(buffers[i].bytes);
    buffers[i].bytes = grown[i];
  }
  capacity = grownCapacity;
}

bool DirectWriter::Append(const iovec* pieces, int count, size_t total, const PieceCopy* copies) {
  // A write that failed in the background, and the room for this append, are
  // told before anything of it is taken.
  if (!AwaitWrites() || !ClaimSpace(total)) return false;
  Grow(held + total);
  const uint64_t oldEnd = buffers[current].at + held;
  const size_t oldHeld = held;
  // The partial block at the end so far, should the append fail after
  // a write of its own took the rest of the buffer.
  const size_t oldTail = static_cast<size_t>(oldEnd % block);
  std::memcpy(tailCopy, buffers[current].bytes + (held - oldTail), oldTail);
  bool submitted = false;
  bool ok = true;
  const auto copyPiece = [&](int i, uint8_t* to, const uint8_t* from, size_t n) {
    if (copies != nullptr && copies[i] != nullptr) {
      copies[i](to, from, n);
    } else {
      std::memcpy(to, from, n);
    }
  };
  for (int i = 0; i < count && ok; ++i) {
    // The whole pieces that fit in the room left go in as one run, copied
    // last piece first. Rows of a top-down picture come bottom row first:
    // copied back to front, they are read in the order they lie in memory,
    // which the processor's prefetching follows (read against it, the copy
    // of a frame just drawn by the X server takes about twice as long).
    int runEnd = i;
    size_t run = 0;
    while (runEnd < count && pieces[runEnd].iov_len <= capacity - held - run) {
      run += pieces[runEnd++].iov_len;
    }
    if (runEnd > i) {
      size_t at = held + run;
      for (int k = runEnd - 1; k >= i; --k) {
        at -= pieces[k].iov_len;
        copyPiece(k, buffers[current].bytes + at, static_cast<const uint8_t*>(pieces[k].iov_base),
                  pieces[k].iov_len);
      }
      held += run;
      i = runEnd - 1;
      continue;
    }
    // A piece that does not fit goes in slices, after the full buffer.
    const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    size_t left = pieces[i].iov_len;
    while (left > 0) {
      if (capacity - held < std::min(left, kPieceSlice)) {
        if (!Submit()) {
          ok = false;
          break;
        }
        submitted = true;
      }
      const size_t room = capacity - held;
      const size_t n = left <= room ? left : room / kPieceSlice * kPieceSlice;
      copyPiece(i, buffers[current].bytes + held, from, n);
      held += n;
      from += n;
      left -= n;
    }
  }
  // Whole blocks go to the disk at once when no write is running; with none
  // to go, the partial block goes through the cache, so that a killed
  // recording has every byte. (Not while a direct write runs: one that makes
  // the file longer keeps every other write to it waiting.) While a write
  // runs, everything waits for the buffer to fill, or for the next append.
  if (ok) {
    bool idle = false;
    {
      std::lock_guard guard(lock);
      idle = writing == 0;
    }
    unflushed = true;
    if (idle && held >= block) {
      ok = Submit();
    } else if (idle) {
      // At best: should it fail, the block's direct write comes later.
      unflushed = !WriteThrough(cachedFd, buffers[current].bytes, held, buffers[current].at);
    }
  }
  if (ok) return true;
  const int error = errno;
  if (!claims) {
    // The write that failed was this append's own (Submit waited for it).
    // Before it, everything up to the old end was held, or in the file with
    // its partial last block kept aside.
    if (submitted) {
      Buffer& buffer = buffers[current];
      buffer.at = oldEnd - oldTail;
      std::memcpy(buffer.bytes, tailCopy, oldTail);
      held = oldTail;
    } else {
      held = oldHeld;
    }
  }
  // With space claimed, only a write of the disk's own fails, in the
  // background: it stays told, and what it held is kept for HandBack.
  errno = error;
  return false;
}

void DirectWriter::PatchHeld(uint64_t offset, const uint8_t* data, size_t bytes) {
  // Once the write in progress is done, every copy of the bytes is one of
  // these: the current buffer's, and what a failed write held (told by the
  // next append or flush), for HandBack.
  std::unique_lock guard(lock);
  changed.wait(guard, [&] { return writing == 0; });
  const size_t heldBytes[2] = {current == 0 ? held : failedBytes,
                               current == 1 ? held : failedBytes};
  for (int i = 0; i < 2; ++i) {
    const Buffer& buffer = buffers[i];
    const uint64_t from = std::max(offset, buffer.at);
    const uint64_t end = std::min(offset + bytes, buffer.at + heldBytes[i]);
    if (from < end) {
      std::memcpy(buffer.bytes + (from - buffer.at), data + (from - offset), end - from);
    }
  }
}

bool DirectWriter::Flush() {
  if (!AwaitWrites()) return false;
  if (!unflushed) return true;
  // Whole blocks past the cache, the partial one after them through it.
  if (held >= block && (!Submit() || !AwaitWrites())) return false;
  if (!WriteThrough(cachedFd, buffers[current].bytes, held, buffers[current].at)) {
    return false;
  }
  unflushed = false;
  return true;
}

bool DirectWriter::Cut(uint64_t end) {
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return writing == 0; });
  }
  // Space claimed beyond the end goes with the cut.
  claimedEnd = std::min(claimedEnd, RoundUp(end, block));
  return ::ftruncate(directFd, static_cast<off_t>(end)) == 0;
}

bool DirectWriter::HandBack() {
  AwaitWrites();
  const Buffer& failed = buffers[1 - current];
  const Buffer& currentBuffer = buffers[current];
  if (!WriteThrough(cachedFd, failed.bytes, failedBytes, failed.at) ||
      !WriteThrough(cachedFd, currentBuffer.bytes, held, currentBuffer.at)) {
    return false;
  }
  std::lock_guard guard(lock);
  writeError = 0;
  failedBytes = 0;
  held = 0;
  unflushed = false;
  return true;
}

}  // namespace platform::avi
