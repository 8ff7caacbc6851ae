#pragma once

namespace glimmerbox {

// The file format a still is saved in, numbered as the still bar hands it to
// the capture session.
enum class ImageType : int {
  kBmp = 0,
  kJpeg = 1,
};

}  // namespace glimmerbox
