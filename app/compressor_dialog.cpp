/*
 * Passes both arguments straight to the platform's modal dialog and returns its answer unchanged.
 */
#include "app/compressor_dialog.h"

namespace glimmerbox {

bool CompressorDialog::Choose(platform::codecs::CompressorChoice& choice,
                              const platform::BitmapInfoHeader& input) {
  return platform::codecs::RunCompressorChoiceDialog(choice, input);
}

}  // namespace glimmerbox
