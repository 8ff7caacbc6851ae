#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A name in a folder that is no regular file, and the reason the program
// gives for refusing to write it.
struct NoFileName {
  std::filesystem::path name;
  std::string reason;
  // Whether it is still what it was made as (nothing was written over it).
  bool Unchanged() const;
};

// Makes "fifo<extension>" (a FIFO without a reader), "folder<extension>" (a
// folder) and "device<extension>" (a link to /dev/null) in `dir`.
std::vector<NoFileName> MakeNoFileNames(const std::filesystem::path& dir,
                                        const std::string& extension);

}  // namespace testsupport
