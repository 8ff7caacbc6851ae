#pragma once

#include "platform/codecs/compressor_choice.h"
#include "platform/formats/bitmap_info.h"
#include "platform/movie/movie_file.h"

namespace glimmerbox {

// Lets the user pick a compressor and its options for frames of `input`'s
// format, among those `container` carries. A confirmed choice updates
// `choice` and returns true; a cancelled one leaves it as it was and returns
// false. Called on the GUI thread.
class CompressorChooser {
 public:
  virtual ~CompressorChooser() = default;
  virtual bool Choose(platform::codecs::CompressorChoice& choice,
                      const platform::BitmapInfoHeader& input,
                      platform::movie::Container container) = 0;
};

// For programs without a dialog: every choice is cancelled.
class NoCompressorChooser final : public CompressorChooser {
 public:
  bool Choose(platform::codecs::CompressorChoice&, const platform::BitmapInfoHeader&,
              platform::movie::Container) override {
    return false;
  }
};

}  // namespace glimmerbox
