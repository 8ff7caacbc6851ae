#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::avi {

// Holds disk space in reserve in an unnamed temporary file on the same file
// system as the movie, so that when the disk fills up the movie's closing
// indexes still fit: the reserve is given back and they take its place. The
// unnamed file never shows in the folder and vanishes even after a crash.
// Where the file system cannot hold such a file there is simply no reserve.
class SpaceReserve {
 public:
  explicit SpaceReserve(std::filesystem::path folder_) : folder(std::move(folder_)) {}
  ~SpaceReserve() { Release(); }
  SpaceReserve(const SpaceReserve&) = delete;
  SpaceReserve& operator=(const SpaceReserve&) = delete;

  // Makes sure at least `bytes` are held. False only when the disk has no room
  // for them.
  bool Ensure(uint64_t bytes);
  // Gives the space back to the file system.
  void Release();
  // Gives the space back without waiting for it. On a journalling file system
  // busy writing a recording out, freeing the unnamed file can wait seconds
  // behind that write-back; when nobody needs the room at once, nobody waits.
  void ReleaseInBackground();
  // Takes back as much as was held before the last Release, and at least
  // `bytes`. False while the disk has no room for it.
  bool Regain(uint64_t bytes);
  bool Held() const { return fd >= 0; }

 private:
  bool Grow(uint64_t bytes);
  // Forgets the unnamed file, remembering how much it held; returns its
  // descriptor (-1 when none) for the caller to close.
  int TakeFile();

  std::filesystem::path folder;
  int fd = -1;
  uint64_t heldBytes = 0;
  uint64_t released = 0;
  bool supported = true;
};

}  // namespace platform::avi
