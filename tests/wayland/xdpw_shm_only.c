// Test-only LD_PRELOAD shim for xdg-desktop-portal-wlr 0.7 on a compositor
// that draws in software (sway with WLR_RENDERER=pixman): such a compositor
// offers screencopy frames only in shared memory and never tells a dma-buf
// format, which xdpw 0.7 insists on ("unable to receive a valid format from
// wlr_screencopy"; fixed in 0.8). The shim tells xdpw a dma-buf format of the
// same fourcc right after each shared-memory offer, so it goes on; a consumer
// that takes only shared memory (as the recorder does) then gets that.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);  // libwayland-client

// zwlr_screencopy_frame_v1's events, in protocol order (version 3).
struct FrameListener {
  void (*buffer)(void*, struct wl_proxy*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride);
  void (*flags)(void*, struct wl_proxy*, uint32_t);
  void (*ready)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);
  void (*failed)(void*, struct wl_proxy*);
  void (*damage)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*linux_dmabuf)(void*, struct wl_proxy*, uint32_t format, uint32_t width, uint32_t height);
  void (*buffer_done)(void*, struct wl_proxy*);
};

struct Wrapped {
  struct FrameListener mine;
  const struct FrameListener* theirs;
  void* data;
};

static uint32_t DrmFromShm(uint32_t shm) {
  // wl_shm's two fixed codes; every other one is already a DRM fourcc.
  if (shm == 0) return 0x34325241;  // ARGB8888 'AR24'
  if (shm == 1) return 0x34325258;  // XRGB8888 'XR24'
  return shm;
}

static void OnBuffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width,
                     uint32_t height, uint32_t stride) {
  struct Wrapped* w = data;
  w->theirs->buffer(w->data, frame, format, width, height, stride);
  if (w->theirs->linux_dmabuf != NULL)
    w->theirs->linux_dmabuf(w->data, frame, DrmFromShm(format), width, height);
}
#define FORWARD(name, ...) w->theirs->name(w->data, frame, ##__VA_ARGS__)
static void OnFlags(void* d, struct wl_proxy* frame, uint32_t f) {
  struct Wrapped* w = d;
  FORWARD(flags, f);
}
static void OnReady(void* d, struct wl_proxy* frame, uint32_t a, uint32_t b, uint32_t c) {
  struct Wrapped* w = d;
  FORWARD(ready, a, b, c);
}
static void OnFailed(void* d, struct wl_proxy* frame) {
  struct Wrapped* w = d;
  FORWARD(failed);
}
static void OnDamage(void* d, struct wl_proxy* frame, uint32_t a, uint32_t b, uint32_t c,
                     uint32_t e) {
  struct Wrapped* w = d;
  if (w->theirs->damage) FORWARD(damage, a, b, c, e);
}
static void OnDmabuf(void* d, struct wl_proxy* frame, uint32_t f, uint32_t wd, uint32_t h) {
  struct Wrapped* w = d;
  if (w->theirs->linux_dmabuf) FORWARD(linux_dmabuf, f, wd, h);
}
static void OnBufferDone(void* d, struct wl_proxy* frame) {
  struct Wrapped* w = d;
  if (w->theirs->buffer_done) FORWARD(buffer_done);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static int (*real)(struct wl_proxy*, void (**)(void), void*);
  if (real == NULL) real = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0)
    return real(proxy, implementation, data);
  // One per frame; xdpw makes a frame per picture and destroys it, so this
  // small allocation is given up with it (a test's short run).
  struct Wrapped* w = calloc(1, sizeof *w);
  w->theirs = (const struct FrameListener*)implementation;
  w->data = data;
  w->mine = (struct FrameListener){OnBuffer, OnFlags,  OnReady,     OnFailed,
                                   OnDamage, OnDmabuf, OnBufferDone};
  return real(proxy, (void (**)(void)) & w->mine, w);
}
