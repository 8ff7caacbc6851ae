#include "platform/avi/direct_writer.h"

#include <fcntl.h>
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
constexpr size_t kFirstCapacity = 1u << 20;

ssize_t PlainBlockWrite(int fd, const void* data, size_t bytes, off_t offset) {
  return ::pwrite(fd, data, bytes, offset);
}

std::atomic<DirectWriter::BlockWrite> blockWrite{&PlainBlockWrite};

size_t RoundUp(size_t bytes, size_t block) { return (bytes + block - 1) / block * block; }

uint8_t* AlignedBlock(size_t block, size_t bytes) {
  return static_cast<uint8_t*>(std::aligned_alloc(block, RoundUp(bytes, block)));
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

void DirectWriter::SetBlockWriteForTests(BlockWrite write) {
  blockWrite.store(write ? write : &PlainBlockWrite);
}

std::unique_ptr<DirectWriter> DirectWriter::Open(int fd) {
  const size_t block = DirectBlockOf(fd);
  if (block == 0 || block > kFirstCapacity) return nullptr;
  // A descriptor of our own on the same file (not the path, which may name
  // another file by now), so that patches still go through the cache.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int direct = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (direct < 0) return nullptr;
  uint8_t* buffer = AlignedBlock(block, kFirstCapacity);
  uint8_t* tailCopy = AlignedBlock(block, block);
  if (buffer == nullptr || tailCopy == nullptr) {
    std::free(buffer);
    std::free(tailCopy);
    ::close(direct);
    return nullptr;
  }
  return std::unique_ptr<DirectWriter>(new DirectWriter(direct, block, buffer, tailCopy));
}

DirectWriter::DirectWriter(int fd, size_t block, uint8_t* buffer, uint8_t* tailCopy)
    : fd_(fd), block_(block), buffer_(buffer), capacity_(kFirstCapacity), tailCopy_(tailCopy) {}

DirectWriter::~DirectWriter() {
  ::close(fd_);
  std::free(buffer_);
  std::free(tailCopy_);
}

void DirectWriter::Reserve(size_t bytes) {
  if (bytes <= capacity_ || capacity_ >= kMostBuffered) return;
  const size_t capacity = std::min(kMostBuffered, RoundUp(bytes, block_));
  uint8_t* grown = AlignedBlock(block_, capacity);
  if (grown == nullptr) return;  // the smaller buffer still works, in more writes
  std::memcpy(grown, buffer_, held_);
  std::free(buffer_);
  buffer_ = grown;
  capacity_ = capacity;
}

bool DirectWriter::WriteOut(size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n =
        blockWrite.load()(fd_, buffer_ + done, bytes - done, static_cast<off_t>(base_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<size_t>(n) % block_ != 0) {
      if (n >= 0) errno = ENOSPC;  // a short write: the disk is full
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool DirectWriter::WriteBlocks(size_t bytes) {
  if (bytes == 0) return true;
  if (!WriteOut(bytes)) return false;
  // What is left is the start of the next block.
  std::memmove(buffer_, buffer_ + bytes, held_ - bytes);
  held_ -= bytes;
  base_ += bytes;
  return true;
}

bool DirectWriter::Append(const iovec* pieces, int count, size_t total, const PieceCopy* copies) {
  const uint64_t oldBase = base_;
  const size_t oldHeld = held_;
  std::memcpy(tailCopy_, buffer_, held_);  // less than a block
  Reserve(held_ + total);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    size_t left = pieces[i].iov_len;
    const PieceCopy copy = copies != nullptr ? copies[i] : nullptr;
    while (left > 0) {
      // A piece that does not fit goes in slices, after the whole blocks
      // before it make room.
      if (capacity_ - held_ < std::min(left, kPieceSlice) &&
          !WriteBlocks(held_ / block_ * block_)) {
        ok = false;
        break;
      }
      const size_t room = capacity_ - held_;
      const size_t n = left <= room ? left : room / kPieceSlice * kPieceSlice;
      if (copy != nullptr) {
        copy(buffer_ + held_, from, n);
      } else {
        std::memcpy(buffer_ + held_, from, n);
      }
      held_ += n;
      from += n;
      left -= n;
    }
  }
  ok = ok && WriteBlocks(held_ / block_ * block_);
  if (!ok) {
    const int error = errno;
    base_ = oldBase;
    held_ = oldHeld;
    std::memcpy(buffer_, tailCopy_, held_);
    errno = error;
    return false;
  }
  unflushed_ = held_ > 0;
  return true;
}

size_t DirectWriter::PatchBuffered(uint64_t offset, const uint8_t* data, size_t bytes) {
  if (offset + bytes <= base_) return bytes;
  const size_t before = offset < base_ ? static_cast<size_t>(base_ - offset) : 0;
  std::memcpy(buffer_ + (offset + before - base_), data + before, bytes - before);
  unflushed_ = true;
  return before;
}

bool DirectWriter::Flush() {
  if (!Unflushed()) return true;
  const size_t padded = RoundUp(held_, block_);
  std::memset(buffer_ + held_, 0, padded - held_);
  if (!WriteOut(padded)) return false;
  unflushed_ = false;
  return true;
}

}  // namespace platform::avi
