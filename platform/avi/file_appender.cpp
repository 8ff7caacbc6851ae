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

bool FileAppender::Open(const std::filesystem::path& path, WritePolicy policy) {
  Close();
  end_ = 0;
  lastError_ = 0;
  path_ = path;
  // A start that fails before its first write (a compressor that refuses the
  // size, a full disk) must not have emptied a movie already there. Nor may a
  // second writer: the lock is taken before anything is written, and held
  // until the file is closed.
  int error = 0;
  fd_ = files::OpenRegularForWriting(path, 0644, &created_, &error);
  if (fd_ >= 0 && !files::LockForOneWriter(fd_, &error)) {
    // A file this call made and another writer locked at once is theirs now.
    ::close(fd_);
    fd_ = -1;
  }
  emptyPending_ = fd_ >= 0 && !created_;
  if (fd_ < 0) {
    created_ = false;
    lastError_ = error;
    return false;
  }
  if (policy == WritePolicy::kPastCacheWherePossible) direct_ = DirectWriter::Open(fd_);
  if (!direct_) trimmer_ = std::make_unique<PageCacheTrimmer>(fd_);
  return true;
}

bool FileAppender::Cut(uint64_t end) {
  return direct_ ? direct_->Cut(end) : ::ftruncate(fd_, static_cast<off_t>(end)) == 0;
}

bool FileAppender::Append(const iovec* pieces, int count, const PieceCopy* copies) {
  if (fd_ < 0) return false;
  if (emptyPending_) {
    if (::ftruncate(fd_, 0) != 0) {
      lastError_ = errno;
      return false;
    }
    emptyPending_ = false;
  }
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  if (direct_) {
    const int errorBefore = lastError_;
    if (AppendPastCache(pieces, count, total, copies)) return true;
    if (lastError_ != EINVAL || !LeavePastCache()) return false;
    // The file system refused the direct write: from here on through the cache.
    lastError_ = errorBefore;
  }
  if (copies == nullptr) return AppendThroughCache(pieces, count, total);
  // The kernel copies what it is given as it is: the touched copy comes first.
  copied_.resize(total);
  uint8_t* to = copied_.data();
  for (int i = 0; i < count; ++i) {
    const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    if (copies[i] != nullptr) {
      copies[i](to, from, pieces[i].iov_len);
    } else {
      std::memcpy(to, from, pieces[i].iov_len);
    }
    to += pieces[i].iov_len;
  }
  const iovec whole{copied_.data(), total};
  return AppendThroughCache(&whole, 1, total);
}

bool FileAppender::AppendPastCache(const iovec* pieces, int count, size_t total,
                                   const PieceCopy* copies) {
  if (direct_->Append(pieces, count, total, copies)) {
    end_ += total;
    return true;
  }
  lastError_ = errno;
  // Bytes a failed write left past the end are never indexed; the next
  // append writes over them anyway.
  [[maybe_unused]] const bool cut = Cut(end_);
  return false;
}

bool FileAppender::LeavePastCache() {
  if (!direct_->HandBack()) {
    lastError_ = errno;
    return false;
  }
  direct_.reset();
  // What the hand-back wrote past the end is no part of the file.
  if (!Cut(end_)) {
    lastError_ = errno;
    return false;
  }
  trimmer_ = std::make_unique<PageCacheTrimmer>(fd_);
  trimmer_->Advance(end_);
  return true;
}

bool FileAppender::AppendThroughCache(const iovec* pieces, int count, size_t total) {
  // Usually one pwritev does it; short writes (signals, huge chunks) go on
  // from where they stopped.
  std::vector<iovec> rest;
  const iovec* current = pieces;
  int currentCount = count;
  uint64_t offset = end_;
  size_t done = 0;
  while (done < total) {
    ssize_t n =
        ::pwritev(fd_, current, std::min(currentCount, IOV_MAX), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Disk full or another error: leave no partial chunk behind.
      lastError_ = n < 0 ? errno : ENOSPC;
      // Should this fail too, the bytes past end_ are never indexed, and the next
      // append writes over them.
      [[maybe_unused]] const bool cut = Cut(end_);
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
  end_ = offset;
  trimmer_->Advance(end_);
  return true;
}

bool FileAppender::Patch(uint64_t offset, const void* data, size_t bytes) {
  if (fd_ < 0 || offset + bytes > end_) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // The direct writer's copies of the bytes are patched too, for its later
  // writes.
  if (direct_) direct_->PatchHeld(offset, p, bytes);
  while (bytes > 0) {
    ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool FileAppender::Flush() {
  if (fd_ < 0 || !direct_) return true;
  if (direct_->Flush()) return true;
  const int error = errno;
  // Refused: the held bytes go in through the cache, as every later append.
  if (error == EINVAL && LeavePastCache()) return true;
  lastError_ = error;
  return false;
}

bool FileAppender::Close() {
  if (fd_ < 0) return true;
  trimmer_.reset();
  bool ok = Flush();
  direct_.reset();
  ok = (emptyPending_ || Cut(end_)) && ok;
  if (::close(fd_) != 0) {
    lastError_ = errno;
    ok = false;
  }
  fd_ = -1;
  return ok;
}

void FileAppender::Discard() {
  if (fd_ < 0) return;
  if (created_) (void)::unlink(path_.c_str());
  trimmer_.reset();
  // An existing file keeps what reached it; failed writes only leave it
  // shorter, a failed truncation longer.
  if (!created_) {
    [[maybe_unused]] const bool flushed = Flush();
  }
  direct_.reset();
  if (!emptyPending_) {
    [[maybe_unused]] const bool cut = Cut(end_);
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::avi
