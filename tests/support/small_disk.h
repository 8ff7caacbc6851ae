#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/external_tool.h"

namespace testsupport {

// A tmpfs of a few megabytes mounted on a fresh folder, for running out of
// space or writing into a read-only place on purpose. Mounting needs root (as
// in CI); where it is refused, ok() is false and why() says so. Unmounted,
// with everything in it, when the object goes away.
class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return dir.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }

  // Writes a file that takes all the room left. True when the disk is full after.
  bool Fill(const std::string& name);
  // Makes the whole disk read-only (or writable again).
  bool SetReadOnly(bool readOnly);

 private:
  TempDir dir;
  bool mounted = false;
  std::string why_;
};

}  // namespace testsupport
