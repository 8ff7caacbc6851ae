#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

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
// same way. So the appended bytes are gathered into one of two aligned
// buffers (the one copy they get: the pieces may be rows of a picture in any
// order); a buffer's whole blocks go to the disk on a thread of its own
// while the other fills, so that copying and the disk's work overlap: at the
// end of each append when no write is running, else once the buffer is full
// (or at the end of a later append). The last, partial block moves on to the
// next buffer, and goes to the file through the page cache as well (one
// page, which the next direct write of its block takes back out), so that
// the file holds every byte appended once no write runs. Flush waits for
// the write in progress and does the same.
//
// The space a buffer's write needs is claimed (fallocate) by the append that
// fills it, so that a full disk fails that append, before anything of it is
// written, and never a write in the background. Where the file system
// cannot claim space ahead, each buffer is written before its append
// returns. An error of the disk itself in the background fails the next
// append or flush.
//
// Threads: every operation from one thread at a time, the file appender's
// owner (the movie's lock sees to that); its own thread writes full buffers.
class DirectWriter {
 public:
  // Each buffer starts small and grows with the appends, up to kBufferBytes:
  // a compressed movie's small packets keep small buffers.
  static constexpr size_t kBufferBytes = 4u << 20;
  static constexpr size_t kFirstBufferBytes = 256u << 10;
  // What writes a block-aligned stretch; replaced only in tests, to act as a
  // file system that refuses direct writes or fails them.
  using BlockWrite = ssize_t (*)(int fd, const void* data, size_t bytes, off_t offset);
  // `claimsSpace` false: as a file system that cannot claim space ahead.
  static void SetBlockWriteForTests(BlockWrite write, bool claimsSpace = true);

  // Direct writes to the empty file open as `fd`, through a descriptor of
  // its own; `fd` (which must outlive this) takes what HandBack writes.
  // nullptr when the file system refuses direct writes to the file.
  static std::unique_ptr<DirectWriter> Open(int fd);
  ~DirectWriter();  // waits for the write in progress
  DirectWriter(const DirectWriter&) = delete;
  DirectWriter& operator=(const DirectWriter&) = delete;

  // Appends the pieces, `total` bytes, back to back after everything before.
  // `copies`, where given, has one entry for each piece. False, with errno
  // set, when the space could not be claimed or a write failed; EINVAL: the
  // file system refused a direct write. Without space claimed ahead, a failed
  // append leaves everything before it as it was (held or in the file); with
  // it, a write fails only in the background, and everything the file does
  // not have yet is kept for HandBack, but the failure stays told.
  bool Append(const iovec* pieces, int count, size_t total, const PieceCopy* copies = nullptr);
  // Copies a patch into the bytes held for later direct writes; the caller
  // writes it through the cache as well.
  void PatchHeld(uint64_t offset, const uint8_t* data, size_t bytes);
  // Puts everything appended into the file: waits for the write in
  // progress, writes the whole blocks held past the cache and the partial
  // one through it. False, with errno set, when a write failed.
  bool Flush();
  // Cuts the file to `end` bytes (the cached descriptor's file too: it is
  // one file), once the write in progress is done.
  bool Cut(uint64_t end);
  // Writes every byte the file does not have yet through the cache (after a
  // refusal: the rest of the file goes that way). False, with errno set,
  // when that failed.
  bool HandBack();

 private:
  struct Buffer {
    uint8_t* bytes = nullptr;
    uint64_t at = 0;  // file offset of bytes[0], block-aligned
  };

  DirectWriter(int cachedFd, int directFd, size_t block, Buffer first, Buffer second,
               uint8_t* tailCopy);
  // Hands the current buffer's whole blocks to the writing thread and goes on
  // in the other buffer with what follows them.
  bool Submit();
  // Grows both buffers towards `bytes`, as far as memory and kBufferBytes
  // allow; no write may run.
  void Grow(size_t bytes);
  // Waits until no write runs; false, with errno set, when one failed.
  bool AwaitWrites();
  bool ClaimSpace(size_t total);
  bool WriteOut(const uint8_t* bytes, size_t count, uint64_t at);
  void WriteLoop();

  const int cachedFd;  // the file appender's, through the cache
  const int directFd;  // our own, opened for direct writes
  const size_t block;
  Buffer buffers[2];
  size_t capacity = kFirstBufferBytes;  // bytes of each buffer
  int current = 0;                      // the buffer being filled
  size_t held = 0;                      // bytes of the current buffer that belong to the file
  bool unflushed = false;               // held bytes not yet in the file
  bool claims = true;                   // the file system claims space ahead
  uint64_t claimedEnd = 0;
  uint8_t* tailCopy;  // the partial block as it was before an append

  // Guards the fields below, shared with the writing thread.
  std::mutex lock;
  std::condition_variable changed;
  size_t writing = 0;  // bytes of the other buffer being written; 0: none
  bool stopping = false;
  int writeError = 0;  // errno of a failed write, until it is told
  // A failed write's bytes, still in the other buffer (for HandBack).
  size_t failedBytes = 0;
  std::thread thread;  // last: starts once everything above is ready
};

}  // namespace platform::avi
