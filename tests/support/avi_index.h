#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

// One video frame as an AVI index lists it.
struct IndexedFrame {
  uint32_t size = 0;  // 0: an empty chunk, which readers show as the frame before
  bool keyFrame = false;
};

// What a movie's own index and headers say about its first (video) stream,
// read straight from the file rather than through a reader that may skip
// empty chunks (ffprobe's -count_frames does).
struct VideoIndex {
  std::vector<IndexedFrame> legacy;   // "idx1" of the first RIFF part
  std::vector<IndexedFrame> openDml;  // every "ix00" the stream's "indx" points to
  uint32_t streamLength = 0;          // "strh" dwLength
  uint32_t totalFrames = 0;           // "dmlh" dwTotalFrames, else "avih" dwTotalFrames
  // Whole video chunks in the file, empty ones included: what a movie cut off
  // before its index was written holds.
  uint32_t chunks = 0;
  bool readable = false;  // the file is a RIFF AVI this reader could walk
};

VideoIndex ReadVideoIndex(const std::filesystem::path& file);

}  // namespace testsupport
