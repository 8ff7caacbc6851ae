#pragma once

namespace platform::audio {

// ALSA prints its own diagnostics to stderr (e.g. when no sound server is
// reachable). Our callers report failures through return values, so those
// lines are silenced once for the whole process.
void SilenceAlsaDiagnostics();

}  // namespace platform::audio
