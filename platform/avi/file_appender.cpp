#include "platform/avi/file_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/files/new_files.h"

namespace platform::avi {

FileAppender::~FileAppender() { Close(); }

bool FileAppender::Open(const std::filesystem::path& path_, WritePolicy policy) {
  Close();
  end = 0;
  lastError = 0;
  path = path_;
  // A start that fails before its first write (a compressor that refuses the
  // size, a full disk) must not have emptied a movie already there. Nor may a
  // second writer: the lock is taken before anything is written, and held
  // until the file is closed.
  int error = 0;
  fd = files::OpenRegularForWriting(path_, 0644, &created, &error);
  if (fd >= 0 && !files::LockForOneWriter(fd, &error)) {
    // A file this call made and another writer locked at once is theirs now.
    ::close(fd);
    fd = -1;
  }
  emptyPending = fd >= 0 && !created;
  if (fd < 0) {
    created = false;
    lastError = error;
    return false;
  }
  if (policy == WritePolicy::kPastCacheWherePossible) direct = DirectWriter::Open(fd);
  if (!direct) trimmer = std::make_unique<PageCacheTrimmer>(fd);
  return true;
}

bool FileAppender::Cut(uint64_t length) {
  return direct ? direct->Cut(length) : ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool FileAppender::Append(const iovec* pieces, int count, const PieceCopy* copies) {
  if (fd < 0) return false;
  if (emptyPending) {
    if (::ftruncate(fd, 0) != 0) {
      lastError = errno;
      return false;
    }
    emptyPending = false;
  }
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  if (direct) {
    const int errorBefore = lastError;
    if (AppendPastCache(pieces, count, total, copies)) return true;
    if (lastError != EINVAL || !LeavePastCache()) return false;
    // The file system refused the direct write: from here on through the cache.
    lastError = errorBefore;
  }
  if (copies == nullptr) return AppendThroughCache(pieces, count, total);
  // The kernel copies what it is given as it is: the touched copy comes first.
  copied.resize(total);
  uint8_t* to = copied.data();
  for (int i = 0; i < count; ++i) {
    const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    if (copies[i] != nullptr) {
      copies[i](to, from, pieces[i].iov_len);
    } else {
      std::memcpy(to, from, pieces[i].iov_len);
    }
    to += pieces[i].iov_len;
  }
  const iovec whole{copied.data(), total};
  return AppendThroughCache(&whole, 1, total);
}

bool FileAppender::AppendPastCache(const iovec* pieces, int count, size_t total,
                                   const PieceCopy* copies) {
  if (direct->Append(pieces, count, total, copies)) {
    end += total;
    return true;
  }
  lastError = errno;
  // Bytes a failed write left past the end are never indexed; the next
  // append writes over them anyway.
  [[maybe_unused]] const bool cut = Cut(end);
  return false;
}

bool FileAppender::LeavePastCache() {
  if (!direct->HandBack()) {
    lastError = errno;
    return false;
  }
  direct.reset();
  // What the hand-back wrote past the end is no part of the file.
  if (!Cut(end)) {
    lastError = errno;
    return false;
  }
  trimmer = std::make_unique<PageCacheTrimmer>(fd);
  trimmer->Advance(end);
  return true;
}

bool FileAppender::AppendThroughCache(const iovec* pieces, int count, size_t total) {
  // Usually one pwritev does it; short writes (signals, huge chunks) go on
  // from where they stopped.
  std::vector<iovec> rest;
  const iovec* current = pieces;
  int currentCount = count;
  uint64_t offset = end;
  size_t done = 0;
  while (done < total) {
    ssize_t n = ::pwritev(fd, current, std::min(currentCount, IOV_MAX), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Disk full or another error: leave no partial chunk behind.
      lastError = n < 0 ? errno : ENOSPC;
      // Should this fail too, the bytes past end are never indexed, and the next
      // append writes over them.
      [[maybe_unused]] const bool cut = Cut(end);
      return false;
    }
    done += static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
    if (done == total) break;
    // Rebuild the remaining pieces after a short write (or past IOV_MAX pieces).
    rest.clear();
    size_t skip = done;
    for (int i = 0; i < count; ++i) {
      if (skip >= pieces[i].iov_len) {
        skip -= pieces[i].iov_len;
        continue;
      }
      rest.push_back({static_cast<char*>(pieces[i].iov_base) + skip, pieces[i].iov_len - skip});
      skip = 0;
    }
    current = rest.data();
    currentCount = static_cast<int>(rest.size());
  }
  end = offset;
  trimmer->Advance(end);
  return true;
}

bool FileAppender::Patch(uint64_t offset, const void* data, size_t bytes) {
  if (fd < 0 || offset + bytes > end) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // The direct writer's copies of the bytes are patched too, for its later
  // writes.
  if (direct) direct->PatchHeld(offset, p, bytes);
  while (bytes > 0) {
    ssize_t n = ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool FileAppender::Flush() {
  if (fd < 0 || !direct) return true;
  if (direct->Flush()) return true;
  const int error = errno;
  // Refused: the held bytes go in through the cache, as every later append.
  if (error == EINVAL && LeavePastCache()) return true;
  lastError = error;
  return false;
}

bool FileAppender::Close() {
  if (fd < 0) return true;
  trimmer.reset();
  bool ok = Flush();
  direct.reset();
  ok = (emptyPending || Cut(end)) && ok;
  if (::close(fd) != 0) {
    lastError = errno;
    ok = false;
  }
  fd = -1;
  return ok;
}

void FileAppender::Discard() {
  if (fd < 0) return;
  if (created) (void)::unlink(path.c_str());
  trimmer.reset();
  // An existing file keeps what reached it; failed writes only leave it
  // shorter, a failed truncation longer.
  if (!created) {
    [[maybe_unused]] const bool flushed = Flush();
  }
  direct.reset();
  if (!emptyPending) {
    [[maybe_unused]] const bool cut = Cut(end);
  }
  ::close(fd);
  fd = -1;
}

}  // namespace platform::avi
