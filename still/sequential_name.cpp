#include "still/sequential_name.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

#include "platform/ui/message_box.h"

namespace glimmerbox {

namespace {

constexpr char kSeparator = '/';
const char kNoFolderMessage[] = "キャプチャフォルダ名が指定されていません。";
const char kWrapMessage[] = "ファイル番号が最大値に達しました。0にリセットします。";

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

}  // namespace

bool MakeSequentialName(NumberingSettings settings, std::string& name) {
  if (!settings.sequential) {
    if (settings.refresh) settings.refresh();
    return true;
  }
  if (settings.folder.empty()) {
    platform::ui::ShowMessageBox(kNoFolderMessage, platform::ui::MessageIcon::kExclamation);
    return false;
  }
  // Unsigned throughout: a number from the settings file may be far above
  // the range the page accepts, and must still come out as its digits.
  const std::uint32_t number = settings.nextNumber;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", number);
  std::string folderPart = settings.folder;
  if (settings.subfolders) {
    char block[16];
    std::snprintf(block, sizeof block, "%03uK", number / 1000);
    folderPart += kSeparator;
    folderPart += block;
  }
  name = folderPart + kSeparator + settings.prefix + digits + settings.extension;

  // The number is used up now, whatever happens to the file afterwards.
  const std::uint64_t next = std::uint64_t{number} + 1;
  if (next > kMaxSequenceNumber) {
    platform::ui::ShowMessageBox(kWrapMessage, platform::ui::MessageIcon::kExclamation);
    settings.nextNumber = 0;
  } else {
    settings.nextNumber = static_cast<std::uint32_t>(next);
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
  if (::mkdir(path.c_str(), 0777) != 0) return PathExists(path);
  return true;
}

bool EnsureFolderOf(const std::string& fileName) {
  if (!NameFitsFileSystem(fileName)) return false;
  const std::size_t last = fileName.rfind(kSeparator);
  if (last == std::string::npos) return true;  // relative to the current folder
  return CreateFolderPath(last == 0 ? std::string(1, kSeparator) : fileName.substr(0, last));
}

}  // namespace glimmerbox
