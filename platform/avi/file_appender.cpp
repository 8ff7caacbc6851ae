#include "platform/avi/file_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/files/new_files.h"

namespace platform::avi {

FileAppender::~FileAppender() { Close(); }

bool FileAppender::Open(const std::filesystem::path& path) {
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
  trimmer_ = std::make_unique<PageCacheTrimmer>(fd_);
  return true;
}

bool FileAppender::Append(const iovec* pieces, int count) {
  if (fd_ < 0) return false;
  if (emptyPending_) {
    if (::ftruncate(fd_, 0) != 0) {
      lastError_ = errno;
      return false;
    }
    emptyPending_ = false;
  }
  // Usually one pwritev does it; short writes (signals, huge chunks) go on
  // from where they stopped.
  std::vector<iovec> rest;
  const iovec* current = pieces;
  int currentCount = count;
  uint64_t offset = end_;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  size_t done = 0;
  while (done < total) {
    ssize_t n =
        ::pwritev(fd_, current, std::min(currentCount, IOV_MAX), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Disk full or another error: leave no partial chunk behind.
      lastError_ = n < 0 ? errno : ENOSPC;
      // Should this fail too, the bytes past end_ are never indexed, and the next
      // append writes over them. (A named result: glibc's fortified headers
      // warn on a (void) cast.)
      [[maybe_unused]] const int truncated = ::ftruncate(fd_, static_cast<off_t>(end_));
      return false;
    }
    done += static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
    if (done == total) break;
    // Rebuild the remaining pieces after a short write.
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
  const char* p = static_cast<const char*>(data);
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

bool FileAppender::Close() {
  if (fd_ < 0) return true;
  trimmer_.reset();
  bool ok = emptyPending_ || ::ftruncate(fd_, static_cast<off_t>(end_)) == 0;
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
  if (!emptyPending_) {
    // The file is being thrown away: a failed truncation only leaves it longer.
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, static_cast<off_t>(end_));
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::avi
