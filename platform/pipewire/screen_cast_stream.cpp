/*
 * Receives a screen-cast stream from PipeWire and publishes its newest picture and pointer.
 * Connect builds the loop, context, core, registry and stream in that order; after that the loop's
 * thread calls the functions in the event tables, which find their Parts through `data`. OnFormat
 * has to settle the pixel format before OnBuffer publishes pictures. Outside that thread the
 * running stream is touched only under the loop's lock, while the destructor stops the loop first.
 * Each sign that the stream is gone ends in the one flag set by End.
 */
#include "platform/pipewire/screen_cast_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform::pipewire {

namespace {

constexpr int kMaxSide = 16384;
// The pointer's picture comes in a block of the size the compositor chooses
// (mutter offers one fixed size, a 384x384 picture); a range that misses it
// leaves every buffer without a pointer position, so any size up to this is taken.
constexpr int kCursorSide = 1024;

// The two structs and then the bitmap at 4 bytes a pixel: a 64x64 pointer needs 16384 bytes
// besides the structs.
constexpr uint32_t CursorMetaSize(uint32_t width, uint32_t height) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + width * height * 4;
}

// However many streams connect, and from whichever threads, the library is set up once.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// The listeners hold this object's bare address, so it must stay in place until the loop has
// stopped. Pointers are null until their object is made, which tells the destructor how far
// Connect came.
struct ScreenCastStream::Parts {
  ScreenCastStream* owner = nullptr;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  spa_hook streamListener{};
  uint32_t node = 0;
  // PipeWire's thread only: the format agreed on.
  spa_video_info_raw format{};
  PixelOrder order = PixelOrder::kBgrx;
  // Holds back pictures, not pointer positions, until OnFormat has accepted a layout.
  bool formatKnown = false;

  // Only raises the flag and frees nothing, because it runs in callbacks on the loop's own thread.
  // The release pairs with the acquire in Ended.
  void End() { owner->ended.store(true, std::memory_order_release); }
  void OnFormat(const spa_pod* param);
  void OnBuffer();
};

namespace {

// Every error is logged, but only one on the core itself means the connection is lost; the
// stream's own failure arrives through OnStateChanged.
void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
  auto* parts = static_cast<ScreenCastStream::Parts*>(data);
  std::fprintf(stderr, "Glimmerbox: PipeWire: %s (%s)\n", message, spa_strerror(res));
  if (id == PW_ID_CORE) parts->End();
}

// The registry reports the removal of any object, so the id is compared with the node we capture.
void OnGlobalRemove(void* data, uint32_t id) {
  auto* parts = static_cast<ScreenCastStream::Parts*>(data);
  if (id == parts->node) parts->End();
}

// Unconnected is also the state a stream starts in, so it counts as the end only when another
// state came before.
void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char*) {
  auto* parts = static_cast<ScreenCastStream::Parts*>(data);
  if (state == PW_STREAM_STATE_ERROR ||
      (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)) {
    parts->End();
  }
}

// A null param means the format was cleared; it is passed over, and the last format stays in
// force.
void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  if (param != nullptr && id == SPA_PARAM_Format) {
    static_cast<ScreenCastStream::Parts*>(data)->OnFormat(param);
  }
}

void OnProcess(void* data) { static_cast<ScreenCastStream::Parts*>(data)->OnBuffer(); }

// PipeWire keeps a pointer to the table, so it has to outlive the listener and is not a local of
// Connect. Events left null are not delivered.
const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = OnCoreError;
  return events;
}();

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global_remove = OnGlobalRemove;
  return events;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = OnStateChanged;
  events.param_changed = OnParamChanged;
  events.process = OnProcess;
  return events;
}();

// The formats we read, in the order we prefer them; with `maxRate` > 0 the
// source is asked for no more pictures a second than that (a desktop that
// sends what changes, as often as its screen is redrawn, sends less).
const spa_pod* EnumFormats(spa_pod_builder* builder, unsigned maxRate) {
  spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{kMaxSide, kMaxSide};
  // The lowest rate is 0/1 because sources with a variable rate announce just that; without it
  // they would not match.
  spa_fraction defaultRate{30, 1}, minRate{0, 1}, maxRate1000{1000, 1};
  spa_pod_frame frame;
  spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  // The first value of an enum choice is its default and the alternatives follow, so BGRx stands
  // twice and the count is 5 for four formats.
  spa_pod_builder_add(
      builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate1000), 0);
  // With 60 the range runs from 1/1 to 60/1 and prefers 60/1. At 0 the property is left out, which
  // sets no limit.
  if (maxRate > 0) {
    spa_fraction wanted{maxRate, 1}, least{1, 1};
    spa_pod_builder_add(builder, SPA_FORMAT_VIDEO_maxFramerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&wanted, &least, &wanted), 0);
  }
  return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame));
}

}  // namespace

void ScreenCastStream::Parts::OnFormat(const spa_pod* param) {
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  spa_video_info_raw raw{};
  if (spa_format_video_raw_parse(param, &raw) < 0) return;
  // The formats with alpha share an order with those without, as the fourth byte is never read.
  switch (raw.format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      order = PixelOrder::kBgrx;
      break;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      order = PixelOrder::kRgbx;
      break;
    default:
      // Pictures stop here until a readable format is agreed on, since the old layout would
      // misread the new pixels.
      formatKnown = false;
      return;
  }
  format = raw;
  formatKnown = true;

  uint8_t space[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
  const spa_pod* params[3];
  // Pixels we can read with the processor: shared memory, mapped for us.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  // The header carries the corrupted flag that OnBuffer looks at.
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  // Asks for pointer positions with the buffers: 64x64 is the preferred room, and anything from
  // 1x1 to kCursorSide squared is accepted.
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64, 64), CursorMetaSize(1, 1),
                               CursorMetaSize(kCursorSide, kCursorSide))));
  // This answers the format. The pods lie in `space`, so the call has to come before the function
  // returns.
  pw_stream_update_params(stream, params, 3);
}

// Each buffer taken from the stream must be queued again on every path, or the source runs out of
// buffers to fill. That is why a picture that can't be used is skipped without an early return.
void ScreenCastStream::Parts::OnBuffer() {
  // Only the newest waiting buffer matters; older ones go straight back.
  pw_buffer* newest = pw_stream_dequeue_buffer(stream);
  if (newest == nullptr) return;
  // With three buffers waiting, the first two go back unread and the third is kept.
  while (pw_buffer* newer = pw_stream_dequeue_buffer(stream)) {
    pw_stream_queue_buffer(stream, newest);
    newest = newer;
  }
  spa_buffer* buffer = newest->buffer;

  auto* cursor = static_cast<spa_meta_cursor*>(
      spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
  // Published apart from the picture, because a buffer may bring only the pointer. Without this
  // metadata the last position stays.
  if (cursor != nullptr) {
    StreamPointer where;
    where.known = true;
    where.visible = spa_meta_cursor_is_valid(cursor);
    where.x = cursor->position.x;
    where.y = cursor->position.y;
    owner->frames.PublishPointer(where);
  }

  auto* header = static_cast<spa_meta_header*>(
      spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
  const bool corrupted = header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
  if (formatKnown && !corrupted && buffer->n_datas > 0) {
    const spa_data& data = buffer->datas[0];
    const int width = static_cast<int>(format.size.width);
    const int height = static_cast<int>(format.size.height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // A chunk that names no positive stride is read as packed rows, 7680 bytes at a width of 1920.
    const size_t stride =
        data.chunk->stride > 0 ? static_cast<size_t>(data.chunk->stride) : rowBytes;
    // The offset is taken modulo the memory's size; the 1 avoids a division by zero when that size
    // is 0.
    const size_t offset = data.chunk->offset % (data.maxsize > 0 ? data.maxsize : 1);
    // A buffer that carries only the pointer has no picture; one whose rows
    // would run past its memory is not read.
    const bool hasPicture = data.data != nullptr && data.chunk->size > 0 && width > 0 &&
                            height > 0 && stride >= rowBytes &&
                            !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
    // The last row needs only its pixels, not its padding: 1920x1080 at stride 8192 takes 8192 *
    // 1079 + 7680 = 8846848 bytes.
    if (hasPicture &&
        offset + stride * static_cast<size_t>(height - 1) + rowBytes <= data.maxsize) {
      owner->frames.PublishPicture(static_cast<const uint8_t*>(data.data) + offset, width, height,
                                   stride, order);
    }
  }
  // PublishPicture has copied the rows by now, so the source may overwrite the buffer.
  pw_stream_queue_buffer(stream, newest);
}

ScreenCastStream::ScreenCastStream(LatestFrame& frames) : frames(frames) {}

ScreenCastStream::~ScreenCastStream() {
  if (!parts) return;
  // Stopping waits for the loop's thread to finish, so no callback runs during the rest and no
  // lock is needed. It must be called from another thread, without the loop's lock.
  if (parts->loop != nullptr) pw_thread_loop_stop(parts->loop);
  // From here on in reverse order of making: stream and registry live on the core, the core on the
  // context, and the context on the loop.
  if (parts->stream != nullptr) pw_stream_destroy(parts->stream);
  if (parts->registry != nullptr) {
    spa_hook_remove(&parts->registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(parts->registry));
  }
  if (parts->core != nullptr) pw_core_disconnect(parts->core);
  if (parts->context != nullptr) pw_context_destroy(parts->context);
  if (parts->loop != nullptr) pw_thread_loop_destroy(parts->loop);
}

// Does nothing before a stream exists or when the rate stays the same, which spares a needless new
// agreement. All formats are offered again, so OnFormat runs anew.
void ScreenCastStream::SetMaxFrameRate(unsigned framesPerSecond) {
  if (!parts || parts->stream == nullptr || framesPerSecond == maxFrameRate) return;
  maxFrameRate = framesPerSecond;
  // The loop's thread is using the stream at the same time, so it is held off while the parameters
  // change.
  pw_thread_loop_lock(parts->loop);
  uint8_t space[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
  const spa_pod* params[1] = {EnumFormats(&builder, maxFrameRate)};
  // The source agrees on a format again, with the new rate.
  pw_stream_update_params(parts->stream, params, 1);
  pw_thread_loop_unlock(parts->loop);
}

// True means only that the request went out; the format and the first picture come later on the
// loop's thread. After a failure, whatever was made stays in `parts` for the destructor.
bool ScreenCastStream::Connect(int fd, uint32_t node, unsigned maxRate) {
  maxFrameRate = maxRate;
  InitOnce();
  parts = std::make_unique<Parts>();
  parts->owner = this;
  parts->node = node;
  parts->loop = pw_thread_loop_new("glimmerbox-screen", nullptr);
  // Until the core takes the descriptor, each early return has to close it.
  if (parts->loop == nullptr) {
    ::close(fd);
    return false;
  }
  parts->context = pw_context_new(pw_thread_loop_get_loop(parts->loop), nullptr, 0);
  if (parts->context == nullptr) {
    ::close(fd);
    return false;
  }
  if (pw_thread_loop_start(parts->loop) < 0) {
    ::close(fd);
    return false;
  }
  // The loop is already running, so the lock keeps callbacks out until the listeners and the
  // stream are in place.
  pw_thread_loop_lock(parts->loop);
  bool connected = false;
  // The core owns the descriptor from here on, also when it fails.
  parts->core = pw_context_connect_fd(parts->context, fd, nullptr, 0);
  if (parts->core != nullptr) {
    pw_core_add_listener(parts->core, &parts->coreListener, &kCoreEvents, parts.get());
    // Serves only to notice the node's removal, so the stream is connected even without it.
    parts->registry = pw_core_get_registry(parts->core, PW_VERSION_REGISTRY, 0);
    if (parts->registry != nullptr) {
      pw_registry_add_listener(parts->registry, &parts->registryListener, &kRegistryEvents,
                               parts.get());
    }
    parts->stream =
        pw_stream_new(parts->core, "Glimmerbox",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (parts->stream != nullptr) {
      pw_stream_add_listener(parts->stream, &parts->streamListener, &kStreamEvents, parts.get());
      uint8_t space[1024];
      spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
      const spa_pod* params[1] = {EnumFormats(&builder, maxFrameRate)};
      // Mapping the buffers is what gives OnBuffer a `data` pointer to read from.
      connected = pw_stream_connect(parts->stream, PW_DIRECTION_INPUT, node,
                                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                 PW_STREAM_FLAG_MAP_BUFFERS),
                                    params, 1) == 0;
    }
  }
  pw_thread_loop_unlock(parts->loop);
  if (!connected) ended.store(true, std::memory_order_release);
  return connected;
}

}  // namespace platform::pipewire
