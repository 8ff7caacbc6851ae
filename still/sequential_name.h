#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "still/notice_sink.h"

namespace glimmerbox {

// One page's numbering values, seen through references so that the counter
// advances in the page that owns it.
struct NumberingSettings {
  const std::uint32_t& sequential;  // generated names on
  const std::string& folder;        // base folder
  const std::uint32_t& subfolders;  // one subfolder per thousand numbers
  const std::string& prefix;        // put in front of the number, may be empty
  std::uint32_t& nextNumber;        // the number the next name gets
  const char* extension;            // ".avi", ".bmp" or ".jpg"
  std::function<void()> refresh;    // shows the page's values in its boxes
};

// Highest number a generated name gets before the counter starts at 0 again.
inline constexpr std::uint32_t kMaxSequenceNumber = 999999;

// Makes `path` and every missing folder above it. True when it exists after;
// when false, errno tells why.
bool CreateFolderPath(const std::string& path);

// Generated names and the folders they point into. What goes wrong is told
// to the user through `notices`, which must outlive this. GUI thread.
//
// A generated name is taken by making its file, empty, only where no file of
// that name exists yet: another running copy of the program, or a movie that
// survived a crash, holds its number, and each number is handed out to one
// taker only. The movie or still then writes into (or over) that file.
class SequentialNaming {
 public:
  explicit SequentialNaming(NoticeSink& notices) : notices(notices) {}

  // Writes folder[/NNNK]/prefixNNNNNN.ext into `name`, makes its folder and
  // its empty file, and advances the counter (with the wrap message past
  // 999999). Numbers whose file already exists are passed over and used up.
  // Where the folder or the file cannot be made, the name is given as it is
  // and the start that follows says why. False, with a message and nothing
  // changed, when no folder is set. With generated names off, only refreshes
  // the page and leaves `name` alone.
  bool MakeSequentialName(NumberingSettings settings, std::string& name);

  // Removes the file made for `name` by MakeSequentialName, whatever it holds
  // now, and forgets it: for a movie whose start failed (the writer leaves a
  // file it found where it was). Names not made here are left alone.
  void GiveBack(const std::string& name);
  // Removes the files made for generated names that are still empty (a still
  // that failed or never came) and forgets every name made so far. Call only
  // while nothing is writing them: no movie running, no still waiting for the
  // next frame.
  void ReleaseUnusedNames();

  // Makes the folder that a file name points into (everything before its last
  // "/"). True when there is nothing to make or the folder exists after. False
  // as well when the name is longer than the file system takes, so that such a
  // file is never attempted. A false is told to the user with the reason.
  bool EnsureFolderOf(const std::string& fileName);

 private:
  NoticeSink& notices;
  std::set<std::string> madeFiles;  // empty files made for names handed out
};

}  // namespace glimmerbox
