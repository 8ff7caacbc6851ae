#pragma once

#include "capture/compressor_chooser.h"

namespace glimmerbox {

// Lets the user choose in the modal compressor dialog, which lists only the
// compressors that accept the frames. GUI thread.
class CompressorDialog final : public CompressorChooser {
 public:
  bool Choose(platform::codecs::CompressorChoice& choice, const platform::BitmapInfoHeader& input,
              platform::movie::Container container) override;
};

}  // namespace glimmerbox
