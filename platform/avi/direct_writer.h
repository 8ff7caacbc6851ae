#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::avi {

// How a piece's bytes are copied into a file's own buffer, for bytes that
// take a touch on their way in (the unused byte of 32-bit pixels set, say).
// Called on a whole piece, or on slices of one that start a multiple of
// kPieceSlice bytes into it; nullptr copies the bytes as they are.
using PieceCopy = void (*)(uint8_t* to, const uint8_t* from, size_t bytes);
inline constexpr size_t kPieceSlice = 64;

// Appends to a file past the page cache (O_DIRECT), for a recording that
// streams gigabytes nobody reads back soon: the kernel neither copies the
// bytes into the cache nor zeroes fresh pages for them, and nothing is left
// for a trimmer to write back and drop.
//
// Direct writes must start and end on whole blocks, from memory aligned the
// same way. So the appended bytes are gathered into an aligned buffer (the
// one copy they get: the pieces may be rows of a picture in any order), and
// whole blocks of it are written; the last, partial block stays in the
// buffer until more bytes complete it. Flush writes that partial block as
// well, padded, so that the file holds every byte appended (the caller then
// cuts off the padding). The buffer grows to hold the largest append at once,
// up to kMostBuffered.
//
// Used by one file appender, under its owner's lock; not thread-safe itself.
class DirectWriter {
 public:
  static constexpr size_t kMostBuffered = 64u << 20;
  // What writes a block-aligned stretch; replaced only in tests, to act as a
  // file system that refuses direct writes or runs out of space.
  using BlockWrite = ssize_t (*)(int fd, const void* data, size_t bytes, off_t offset);
  static void SetBlockWriteForTests(BlockWrite write);

  // Direct writes to the empty file open as `fd`, through a descriptor of
  // its own. nullptr when the file system refuses direct writes to it.
  static std::unique_ptr<DirectWriter> Open(int fd);
  ~DirectWriter();
  DirectWriter(const DirectWriter&) = delete;
  DirectWriter& operator=(const DirectWriter&) = delete;

  // Appends the pieces, `total` bytes, back to back after everything before.
  // False, with errno set, when a write failed; everything appended before
  // is then still held (the caller cuts the file back to the old end, where
  // a failed write may have left bytes). EINVAL: the file system refused.
  // `copies`, where given, has one entry for each piece.
  bool Append(const iovec* pieces, int count, size_t total, const PieceCopy* copies = nullptr);
  // Copies the part of a patch at or past Unwritten() into the buffer;
  // returns how many of its first bytes lie before, for the caller to write.
  size_t PatchBuffered(uint64_t offset, const uint8_t* data, size_t bytes);
  // Writes the partial block too, padded with zeros up to the block's end.
  // False, with errno set, when the write failed.
  bool Flush();
  // Whether the buffer holds bytes the file does not have yet.
  bool Unflushed() const { return unflushed_ && held_ > 0; }
  // Where the bytes held in the buffer start: everything before is in the file.
  uint64_t Unwritten() const { return base_; }
  // The bytes held from Unwritten() on, and how many of them.
  const uint8_t* Held() const { return buffer_; }
  size_t HeldBytes() const { return held_; }
  size_t BlockBytes() const { return block_; }

 private:
  DirectWriter(int fd, size_t block, uint8_t* buffer, uint8_t* tailCopy);
  // Grows the buffer towards `bytes`, as far as memory and kMostBuffered allow.
  void Reserve(size_t bytes);
  // Writes the buffer's first `bytes` (whole blocks) at base_.
  bool WriteOut(size_t bytes);
  // Writes them and moves what follows them to the buffer's start.
  bool WriteBlocks(size_t bytes);

  int fd_;  // our own descriptor, opened for direct writes
  size_t block_;
  uint8_t* buffer_;
  size_t capacity_;
  uint64_t base_ = 0;       // block-aligned file offset of buffer_[0]
  size_t held_ = 0;         // bytes of the buffer that belong to the file
  bool unflushed_ = false;  // held bytes not yet in the file
  uint8_t* tailCopy_;       // the partial block as it was before an append
};

}  // namespace platform::avi
