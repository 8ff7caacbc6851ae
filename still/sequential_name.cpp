#include "still/sequential_name.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "resources/strings.h"

namespace glimmerbox {

namespace {

constexpr char kSeparator = '/';

bool PathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the system can take the name at all: the whole path and each of
// its parts within the limits of the file system.
bool NameFitsFileSystem(const std::string& name) {
  if (name.size() >= PATH_MAX) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(kSeparator, start);
    if (end == std::string::npos) end = name.size();
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  return true;
}

// folder[/NNNK]/prefixNNNNNN.ext for the number. Unsigned throughout: a
// number from the settings file may be far above the range the page accepts,
// and must still come out as its digits.
std::string NameFor(const NumberingSettings& settings, std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", number);
  std::string folderPart = settings.folder;
  if (settings.subfolders) {
    char block[16];
    std::snprintf(block, sizeof block, "%03uK", number / 1000);
    folderPart += kSeparator;
    folderPart += block;
  }
  return folderPart + kSeparator + settings.prefix + digits + settings.extension;
}

enum class Claim { kMade, kTaken, kNotPossible };

// Makes the name's folder and its empty file, only if no file of the name
// exists (O_EXCL: of two programs asking at once, one gets it). Quiet: what
// cannot be made here is told by the start that follows.
Claim ClaimName(const std::string& name) {
  if (!NameFitsFileSystem(name)) return Claim::kNotPossible;
  const std::size_t last = name.rfind(kSeparator);
  if (last != std::string::npos && last > 0) CreateFolderPath(name.substr(0, last));
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return Claim::kMade;
  }
  return errno == EEXIST ? Claim::kTaken : Claim::kNotPossible;
}

}  // namespace

bool SequentialNaming::MakeSequentialName(NumberingSettings settings, std::string& name) {
  if (!settings.sequential) {
    if (settings.refresh) settings.refresh();
    return true;
  }
  if (settings.folder.empty()) {
    notices.Tell(texts::kNoCaptureFolder, NoticeIcon::kExclamation);
    return false;
  }
  // A name already taken is passed over, so that no recording replaces
  // another: a movie that survived a crash still holds the number the saved
  // counter points to. Each number passed over is used up like the one taken.
  bool wrapTold = false;
  for (std::uint32_t tried = 0;; ++tried) {
    name = NameFor(settings, settings.nextNumber);
    // The number is used up now, whatever happens to the file afterwards.
    const std::uint64_t next = std::uint64_t{settings.nextNumber} + 1;
    if (next > kMaxSequenceNumber) {
      if (!wrapTold) {
        notices.Tell(texts::kNumberWrapped, NoticeIcon::kExclamation);
        wrapTold = true;
      }
      settings.nextNumber = 0;
    } else {
      settings.nextNumber = static_cast<std::uint32_t>(next);
    }
    // Every number taken: the last one is used as it is.
    if (tried > kMaxSequenceNumber) break;
    const Claim claim = ClaimName(name);
    if (claim == Claim::kMade) madeFiles.insert(name);
    if (claim != Claim::kTaken) break;
  }
  if (settings.refresh) settings.refresh();
  return true;
}

bool CreateFolderPath(const std::string& path) {
  if (PathExists(path)) return true;
  const std::size_t last = path.rfind(kSeparator);
  // Parents first; an empty part before a leading "/" is the root.
  if (last != std::string::npos && last > 0 && !CreateFolderPath(path.substr(0, last))) {
    return false;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    const int reason = errno;
    if (PathExists(path)) return true;
    errno = reason;  // for the caller's message
    return false;
  }
  return true;
}

void SequentialNaming::GiveBack(const std::string& name) {
  if (madeFiles.erase(name) != 0) ::unlink(name.c_str());
}

void SequentialNaming::ReleaseUnusedNames() {
  for (const std::string& name : madeFiles) {
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      ::unlink(name.c_str());
    }
  }
  madeFiles.clear();
}

bool SequentialNaming::EnsureFolderOf(const std::string& fileName) {
  if (!NameFitsFileSystem(fileName)) {
    notices.Tell(texts::Fill(texts::kNameTooLong, fileName), NoticeIcon::kExclamation);
    return false;
  }
  const std::size_t last = fileName.rfind(kSeparator);
  if (last == std::string::npos) return true;  // relative to the current folder
  const std::string folder = last == 0 ? std::string(1, kSeparator) : fileName.substr(0, last);
  errno = 0;
  if (CreateFolderPath(folder)) return true;
  notices.Tell(
      texts::Fill(texts::kFolderNotMade, folder, texts::ReasonFor(errno != 0 ? errno : ENOTDIR)),
      NoticeIcon::kExclamation);
  return false;
}

}  // namespace glimmerbox
