#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"

namespace platform::audio {

// One source of the desktop's sound server (PulseAudio, or PipeWire's
// PulseAudio service): a microphone or line input, or the monitor of an
// output, which hears what the computer plays through it.
struct ServerSource {
  std::string name;         // the server's own name, which recording asks for
  std::string description;  // the name the desktop's mixer shows
  bool monitor = false;     // the monitor of an output
};

// The sound server's sources in the server's order. Empty when no server
// answers within the time. Blocks the calling thread meanwhile (any thread).
std::vector<ServerSource> ListServerSources(int timeoutMs = 2000);

// Records one or more of the sound server's sources side by side, each
// converted by the server to one format (rate, channels, 8-bit unsigned or
// 16-bit signed little-endian samples), through one connection. Each source
// hands over its sound in pieces as the server sends them; the caller puts
// them together. A source that goes away (unplugged, its module unloaded) is
// not moved to another one: it is lost, and told once.
//
// Threads: Open, Start, Stop and Close come from one controlling thread (the
// GUI thread in the program) and never from a handler. The handlers run on
// the connection's own thread, one at a time; the loss handler also runs
// inside Open for a source that could not be opened while another one was.
// When Stop or Close returns, no handler is running and none runs until the
// next Start (a loss excepted).
class ServerCapture {
 public:
  // A piece of one source's sound: whole frames of the opened format.
  using SoundHandler = std::function<void(size_t source, const uint8_t* data, size_t bytes)>;
  // Called once per source that stops delivering for good; `everySource`:
  // no source is left (the server gone marks them all before the first call).
  using LossHandler = std::function<void(size_t source, bool everySource)>;

  ServerCapture();
  ~ServerCapture();  // closes
  ServerCapture(const ServerCapture&) = delete;
  ServerCapture& operator=(const ServerCapture&) = delete;

  // Connects to the server and opens one stream per source named, left
  // stopped. True when at least one source opened; those that did not are
  // lost from the start (the loss handler hears of each before Open returns).
  bool Open(const std::vector<std::string>& sources, const CaptureFormat& format,
            SoundHandler onSound, LossHandler onLost);
  // Starts every source that is not lost, from fresh: nothing recorded
  // before the start comes through.
  bool Start();
  // Stops every source; what the server still holds for them is dropped at
  // the next Start.
  bool Stop();
  bool Close();

  bool IsOpen() const { return connection != nullptr; }
  size_t SourceCount() const;
  bool Lost(size_t source) const;

 private:
  class Connection;
  std::unique_ptr<Connection> connection;
};

}  // namespace platform::audio
