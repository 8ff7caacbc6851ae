/*
 * Installs a do-nothing ALSA error handler, once even when several threads ask together.
 */
#include "platform/audio/alsa_quiet.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace platform::audio {
namespace {

// Must match snd_lib_error_handler_t, variadic tail included.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaDiagnostics() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaMessage); });
}

}  // namespace platform::audio
