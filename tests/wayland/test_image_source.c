// A PipeWire video source for the tests: one known picture in BGRx, served in
// shared memory with rows padded past the picture's width, the way compositors
// hand out their screens.
//
//   test_image_source --width W --height H [--stride-pad BYTES] [--fps N]
//                     [--name NAME] [--no-picture]
//
// Prints "node=ID" once the node is ready for a consumer, and then
// "max_framerate=N/D" each time a consumer's format is agreed on (the most
// pictures a second the consumer asked for; 0/1 when it asked for no limit).
// --no-picture agrees on a format but never sends a picture, as a compositor
// that cannot draw its screen does. --fps 0 is a still
// screen: a compositor sends one frame and then nothing; this node sends the
// picture once a second, since a first frame sent while the consumer is still
// getting ready can be lost on a loaded machine, and a consumer must then not
// wait for ever. A recording at several frames a second still repeats it.
// SIGTERM or SIGINT takes the node away and ends the program, as a compositor
// that stops sharing its screen does.
//
// The picture: pixel (x, y) has blue = x mod 256, green = y mod 256 and
// red = (7x + 13y) mod 256, so a shifted, mirrored or cropped read shows.

#include <errno.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Source {
  struct pw_main_loop* loop;
  struct pw_stream* stream;
  struct spa_hook listener;
  struct spa_source* timer;
  int width, height, stridePad, fps;
  int stride;
  int announced;
  int noPicture;
};

static void PaintPicture(const struct Source* s, uint8_t* data) {
  for (int y = 0; y < s->height; ++y) {
    uint8_t* row = data + (size_t)y * (size_t)s->stride;
    for (int x = 0; x < s->width; ++x) {
      row[4 * x + 0] = (uint8_t)x;
      row[4 * x + 1] = (uint8_t)y;
      row[4 * x + 2] = (uint8_t)(7 * x + 13 * y);
      row[4 * x + 3] = 0;
    }
    // The padding carries a colour the picture never has in a row's end
    // (all 0xEE), so a reader that takes the stride for the width shows it.
    memset(row + 4 * s->width, 0xEE, (size_t)(s->stride - 4 * s->width));
  }
}

static void SendFrame(struct Source* s) {
  struct pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
  if (b == NULL) return;
  struct spa_buffer* buf = b->buffer;
  if (buf->datas[0].data == NULL) {
    pw_stream_queue_buffer(s->stream, b);
    return;
  }
  PaintPicture(s, buf->datas[0].data);
  buf->datas[0].chunk->offset = 0;
  buf->datas[0].chunk->size = (uint32_t)(s->stride * s->height);
  buf->datas[0].chunk->stride = s->stride;
  pw_stream_queue_buffer(s->stream, b);
}

static void OnTimer(void* data, uint64_t expirations) {
  (void)expirations;
  struct Source* s = data;
  SendFrame(s);
}

static void ArmTimer(struct Source* s) {
  struct timespec first = {0, 1}, interval = {1, 0};
  if (s->fps > 0) {
    interval.tv_sec = 0;
    interval.tv_nsec = 1000000000L / s->fps;
  }
  pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &first, &interval, false);
}

static void OnStateChanged(void* data, enum pw_stream_state old, enum pw_stream_state state,
                           const char* error) {
  (void)old;
  struct Source* s = data;
  if (state == PW_STREAM_STATE_ERROR) {
    fprintf(stderr, "test_image_source: stream error: %s\n", error ? error : "");
    pw_main_loop_quit(s->loop);
  }
  if (!s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
    uint32_t id = pw_stream_get_node_id(s->stream);
    if (id != SPA_ID_INVALID) {
      printf("node=%u\n", id);
      fflush(stdout);
      s->announced = 1;
    }
  }
  if (state == PW_STREAM_STATE_STREAMING && !s->noPicture) {
    ArmTimer(s);
  }
}

static void OnParamChanged(void* data, uint32_t id, const struct spa_pod* param) {
  struct Source* s = data;
  if (param == NULL || id != SPA_PARAM_Format) return;
  struct spa_video_info_raw agreed;
  memset(&agreed, 0, sizeof agreed);
  if (spa_format_video_raw_parse(param, &agreed) >= 0) {
    printf("max_framerate=%u/%u\n", agreed.max_framerate.num, agreed.max_framerate.denom);
    fflush(stdout);
  }
  uint8_t space[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof(space));
  const struct spa_pod* params[1];
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(s->stride * s->height), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(s->stride), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
  pw_stream_update_params(s->stream, params, 1);
}

static const struct pw_stream_events kStreamEvents = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = OnStateChanged,
    .param_changed = OnParamChanged,
};

static void OnStopSignal(void* data, int number) {
  (void)number;
  struct Source* s = data;
  pw_main_loop_quit(s->loop);
}

static int ReadOption(int argc, char** argv, int* i, const char* name, int* value) {
  if (strcmp(argv[*i], name) != 0 || *i + 1 >= argc) return 0;
  char* end = NULL;
  long v = strtol(argv[*i + 1], &end, 10);
  if (end == argv[*i + 1] || *end != '\0' || v < 0 || v > 100000) return 0;
  *value = (int)v;
  *i += 1;
  return 1;
}

int main(int argc, char** argv) {
  struct Source s = {0};
  s.width = 321, s.height = 241, s.stridePad = 60, s.fps = 30;
  const char* name = "glimmerbox-test-image";
  for (int i = 1; i < argc; ++i) {
    if (ReadOption(argc, argv, &i, "--width", &s.width) ||
        ReadOption(argc, argv, &i, "--height", &s.height) ||
        ReadOption(argc, argv, &i, "--stride-pad", &s.stridePad) ||
        ReadOption(argc, argv, &i, "--fps", &s.fps)) {
      continue;
    }
    if (strcmp(argv[i], "--no-picture") == 0) {
      s.noPicture = 1;
      continue;
    }
    if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
      name = argv[++i];
      continue;
    }
    fprintf(stderr, "test_image_source: bad argument %s\n", argv[i]);
    return 2;
  }
  if (s.width <= 0 || s.height <= 0 || s.stridePad % 4 != 0) {
    fprintf(stderr, "test_image_source: width and height must be positive, the pad whole pixels\n");
    return 2;
  }
  s.stride = 4 * s.width + s.stridePad;

  pw_init(&argc, &argv);
  s.loop = pw_main_loop_new(NULL);
  struct pw_loop* loop = pw_main_loop_get_loop(s.loop);
  s.timer = pw_loop_add_timer(loop, OnTimer, &s);
  pw_loop_add_signal(loop, SIGTERM, OnStopSignal, &s);
  pw_loop_add_signal(loop, SIGINT, OnStopSignal, &s);
  s.stream = pw_stream_new_simple(
      loop, name,
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, name, NULL),
      &kStreamEvents, &s);

  uint8_t space[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof(space));
  const struct spa_pod* params[1];
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
      SPA_POD_Rectangle(&SPA_RECTANGLE((uint32_t)s.width, (uint32_t)s.height)),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&SPA_FRACTION(0, 1)),
      SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(60, 1), &SPA_FRACTION(1, 1),
                                    &SPA_FRACTION(60, 1)));
  int result = pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                 PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1);
  if (result < 0) {
    fprintf(stderr, "test_image_source: cannot connect: %s\n", strerror(-result));
    return 1;
  }
  pw_main_loop_run(s.loop);
  pw_stream_destroy(s.stream);
  pw_main_loop_destroy(s.loop);
  pw_deinit();
  return 0;
}
