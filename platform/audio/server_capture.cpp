#include "platform/audio/server_capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kOperationTimeoutMs = 2000;
// Pieces of 20 ms: small enough that two sources put together wait little
// for each other, large enough not to wake the connection's thread often.
constexpr unsigned kFragmentMicroseconds = 20000;
constexpr char kClientName[] = "Glimmerbox";

// A connection to the sound server with its own thread (libpulse's threaded
// main loop). Every call that touches the connection is made with the
// loop's lock held (`Locked`), and every callback runs on the loop's thread
// with that lock held, so the two never overlap.
class ServerLink {
 public:
  ServerLink() : loop(pa_threaded_mainloop_new()) {}
  ~ServerLink() {
    if (loop == nullptr) return;
    if (started) pa_threaded_mainloop_stop(loop);
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
  }
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Connects within the time limit; `onState` also hears of every later change.
  bool Connect(pa_context_notify_cb_t onState, void* user) {
    if (loop == nullptr) return false;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
    if (context == nullptr) return false;
    pa_context_set_state_callback(context, onState, user);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop) < 0) return false;
    started = true;
    Lock lock(loop);
    WaitUntil([this] { return !PA_CONTEXT_IS_GOOD(State()) || State() == PA_CONTEXT_READY; },
              kConnectTimeoutMs);
    return State() == PA_CONTEXT_READY;
  }

  // Waits, the lock held, until `done` holds or the time is up: the loop's
  // thread signals after every callback, and an alarm signals at the limit.
  template <class Done>
  bool WaitUntil(Done done, int timeoutMs) {
    struct Alarm {
      pa_threaded_mainloop* loop;
      bool rang = false;
    } alarm{loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval at{};
    pa_timeval_add(pa_gettimeofday(&at), static_cast<pa_usec_t>(timeoutMs) * 1000);
    pa_time_event* event = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
          auto* a = static_cast<Alarm*>(user);
          a->rang = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &alarm);
    while (!done() && !alarm.rang) pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    return done();
  }

  // Waits for an operation, the lock held; true when it succeeded.
  bool Await(pa_operation* operation, const bool& succeeded) {
    if (operation == nullptr) return false;
    WaitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
              kOperationTimeoutMs);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done && succeeded;
  }

  bool Usable() const { return loop != nullptr; }
  pa_context_state_t State() const { return pa_context_get_state(context); }
  void Signal() { pa_threaded_mainloop_signal(loop, 0); }

  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop;
  };
  Lock Locked() { return Lock(loop); }

  pa_context* context = nullptr;

 private:
  pa_threaded_mainloop* loop;
  bool started = false;
};

// An operation's answer, for ServerLink::Await.
struct Answer {
  ServerLink* link;
  bool succeeded = false;
};

void OnAnswer(pa_stream*, int success, void* user) {
  auto* answer = static_cast<Answer*>(user);
  answer->succeeded = success != 0;
  answer->link->Signal();
}

pa_sample_spec SpecFor(const CaptureFormat& format) {
  pa_sample_spec spec{};
  spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  spec.rate = format.samplesPerSec;
  spec.channels = static_cast<uint8_t>(format.channels);
  return spec;
}

}  // namespace

std::vector<ServerSource> ListServerSources(int timeoutMs) {
  struct Listing {
    ServerLink link;
    std::vector<ServerSource> sources;
    bool complete = false;
  } listing;
  auto onState = [](pa_context*, void* user) { static_cast<Listing*>(user)->link.Signal(); };
  if (!listing.link.Connect(onState, &listing)) return {};
  auto lock = listing.link.Locked();
  pa_operation* operation = pa_context_get_source_info_list(
      listing.link.context,
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* l = static_cast<Listing*>(user);
        if (eol != 0 || info == nullptr) {
          l->complete = eol > 0;
          l->link.Signal();
          return;
        }
        l->sources.push_back(ServerSource{info->name, info->description ? info->description : "",
                                          info->monitor_of_sink != PA_INVALID_INDEX});
      },
      &listing);
  if (operation == nullptr) return {};
  listing.link.WaitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                         timeoutMs);
  pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return listing.complete ? listing.sources : std::vector<ServerSource>{};
}

// The connection, its streams and what the loop's thread shares with the
// controlling thread: all of it guarded by the loop's lock.
class ServerCapture::Connection {
 public:
  Connection(const CaptureFormat& format, SoundHandler onSound, LossHandler onLost)
      : spec(SpecFor(format)), onSound(std::move(onSound)), onLost(std::move(onLost)) {}

  ~Connection() {
    if (!link.Usable()) return;
    {
      auto lock = link.Locked();
      closing = true;
      running = false;
      // No callback reaches this object once the lock is let go.
      if (link.context != nullptr) pa_context_set_state_callback(link.context, nullptr, nullptr);
      for (Stream& s : streams) {
        if (s.stream == nullptr) continue;
        pa_stream_set_state_callback(s.stream, nullptr, nullptr);
        pa_stream_set_read_callback(s.stream, nullptr, nullptr);
        pa_stream_disconnect(s.stream);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
      }
    }
    // The link then stops the loop's thread and disconnects.
  }

  bool Open(const std::vector<std::string>& names) {
    streams.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) streams[i] = Stream{this, i, nullptr, false};
    if (!link.Connect(&Connection::OnContextState, this)) return false;
    auto lock = link.Locked();
    for (size_t i = 0; i < names.size(); ++i) Connect(streams[i], names[i]);
    link.WaitUntil(
        [this] {
          for (const Stream& s : streams) {
            if (!s.lost && pa_stream_get_state(s.stream) != PA_STREAM_READY) return false;
          }
          return true;
        },
        kConnectTimeoutMs);
    bool any = false;
    for (Stream& s : streams) {
      if (!s.lost && pa_stream_get_state(s.stream) != PA_STREAM_READY) s.lost = true;
      any = any || !s.lost;
    }
    opening = false;
    return any;
  }

  // Tells of the sources that could not be opened; controlling thread, once.
  void TellSourcesNotOpened() {
    std::vector<size_t> lost;
    {
      auto lock = link.Locked();
      for (const Stream& s : streams) {
        if (s.lost) lost.push_back(s.index);
      }
    }
    // At least one source opened, so not all are lost.
    if (onLost) {
      for (size_t source : lost) onLost(source, false);
    }
  }

  bool Start() {
    auto lock = link.Locked();
    bool any = false;
    for (Stream& s : streams) {
      if (s.lost) continue;
      // Corked, the stream records nothing new; what it held from before the
      // stop is thrown away, and only then does it record again.
      Answer flushed{&link};
      Answer uncorked{&link};
      const bool ok =
          link.Await(pa_stream_flush(s.stream, OnAnswer, &flushed), flushed.succeeded) &&
          link.Await(pa_stream_cork(s.stream, 0, OnAnswer, &uncorked), uncorked.succeeded);
      any = any || (ok && !s.lost);
    }
    running = any;
    return any;
  }

  bool Stop() {
    auto lock = link.Locked();
    running = false;
    bool ok = true;
    for (Stream& s : streams) {
      if (s.lost) continue;
      Answer corked{&link};
      ok = link.Await(pa_stream_cork(s.stream, 1, OnAnswer, &corked), corked.succeeded) && ok;
    }
    return ok;
  }

  size_t SourceCount() const { return streams.size(); }

  bool Lost(size_t source) {
    auto lock = link.Locked();
    return source >= streams.size() || streams[source].lost;
  }

 private:
  struct Stream {
    Connection* owner = nullptr;
    size_t index = 0;
    pa_stream* stream = nullptr;
    bool lost = false;
  };

  void Connect(Stream& s, const std::string& name) {
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    s.stream = pa_stream_new(link.context, kClientName, &spec, &map);
    if (s.stream == nullptr) {
      s.lost = true;
      return;
    }
    pa_stream_set_state_callback(s.stream, &Connection::OnStreamState, &s);
    pa_stream_set_read_callback(s.stream, &Connection::OnReadable, &s);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // the server's choice for all but one
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &spec));
    // Never moved to another source: a microphone that goes away must not be
    // replaced by whatever the server picks.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(s.stream, name.c_str(), &attributes, flags) < 0) s.lost = true;
  }

  // Loop's thread, the lock held. Every stream given is marked lost before
  // the first is told, so that a server gone (all of them at once) is told
  // as every source lost from the first call on.
  void Lose(const std::vector<Stream*>& going) {
    std::vector<size_t> told;
    for (Stream* s : going) {
      if (s->lost) continue;
      s->lost = true;
      told.push_back(s->index);
    }
    link.Signal();
    if (opening || closing || !onLost) return;
    const bool everyOne =
        std::all_of(streams.begin(), streams.end(), [](const Stream& st) { return st.lost; });
    for (size_t index : told) onLost(index, everyOne);
  }

  static void OnContextState(pa_context* context, void* user) {
    auto* self = static_cast<Connection*>(user);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      std::vector<Stream*> all;
      for (Stream& s : self->streams) all.push_back(&s);
      self->Lose(all);
    }
    self->link.Signal();
  }

  static void OnStreamState(pa_stream* stream, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) s->owner->Lose({s});
    s->owner->link.Signal();
  }

  static void OnReadable(pa_stream* stream, size_t, void* user) {
    auto* s = static_cast<Stream*>(user);
    Connection& self = *s->owner;
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (self.running && !s->lost) {
        if (data != nullptr) {
          self.onSound(s->index, static_cast<const uint8_t*>(data), bytes);
        } else {
          // A hole the server left: silence of its length keeps the time.
          self.hole.assign(bytes, self.spec.format == PA_SAMPLE_U8 ? 0x80 : 0);
          self.onSound(s->index, self.hole.data(), bytes);
        }
      }
      pa_stream_drop(stream);
    }
  }

  const pa_sample_spec spec;
  const SoundHandler onSound;
  const LossHandler onLost;
  // Declared after the handlers and before the streams' state: the link's
  // thread ends (in its destructor) before the handlers go.
  ServerLink link;
  std::vector<Stream> streams;  // sized once in Open; callbacks hold addresses
  bool running = false;
  bool opening = true;
  bool closing = false;
  std::vector<uint8_t> hole;  // loop's thread only
};

ServerCapture::ServerCapture() = default;

ServerCapture::~ServerCapture() { Close(); }

bool ServerCapture::Open(const std::vector<std::string>& sources, const CaptureFormat& format,
                         SoundHandler onSound, LossHandler onLost) {
  if (connection != nullptr || sources.empty() || !onSound) return false;
  if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || format.samplesPerSec == 0 ||
      (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
    return false;
  }
  auto opened = std::make_unique<Connection>(format, std::move(onSound), std::move(onLost));
  if (!opened->Open(sources)) return false;
  connection = std::move(opened);
  connection->TellSourcesNotOpened();
  return true;
}

bool ServerCapture::Start() { return connection != nullptr && connection->Start(); }

bool ServerCapture::Stop() { return connection != nullptr && connection->Stop(); }

bool ServerCapture::Close() {
  if (connection == nullptr) return false;
  connection.reset();
  return true;
}

size_t ServerCapture::SourceCount() const {
  return connection != nullptr ? connection->SourceCount() : 0;
}

bool ServerCapture::Lost(size_t source) const {
  return connection == nullptr || connection->Lost(source);
}

}  // namespace platform::audio
