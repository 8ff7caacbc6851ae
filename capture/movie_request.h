#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/movie/movie_file.h"
#include "sound/sound_format.h"

namespace glimmerbox {

// Everything one movie is started with, handed to CaptureSession as one value.
struct MovieRequest {
  std::string file;
  unsigned framesPerSecond = 20;  // 1..60; the session refuses any other
  bool drawPointer = false;       // the mouse pointer drawn into every frame
  // The sound stream's format; none: the movie has no sound stream.
  std::optional<SoundFormat> sound;
  // The sound server's sources the sound is recorded from, by the server's
  // names: one, or two mixed (the first leads); none: the ALSA PCM "default",
  // as before sources could be chosen.
  std::vector<std::string> soundSources;

  // The container the file is written in, which its name picks (a movie's
  // name and its container never disagree).
  platform::movie::Container container() const { return platform::movie::ContainerForName(file); }
};

}  // namespace glimmerbox
