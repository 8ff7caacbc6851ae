/*
 * Runs the shared compressor choice dialog for one movie container, which decides both the video
 * codes let through and the encoder setup passed along.
 */
#include "app/compressor_dialog.h"

namespace glimmerbox {

bool CompressorDialog::Choose(platform::codecs::CompressorChoice& choice,
                              const platform::BitmapInfoHeader& input,
                              platform::movie::Container container) {
  return platform::codecs::RunCompressorChoiceDialog(
      choice, input,
      [container](platform::FourCC code) { return platform::movie::CarriesVideo(container, code); },
      platform::movie::EncoderSetupFor(container));
}

}  // namespace glimmerbox
