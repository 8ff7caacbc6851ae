#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace platform::codecs {

// Owners for the library's objects, each freed by its own release call.
struct CodecContextRelease {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameRelease {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketRelease {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerRelease {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct DictionaryRelease {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextRelease>;
using FramePtr = std::unique_ptr<AVFrame, FrameRelease>;
using PacketPtr = std::unique_ptr<AVPacket, PacketRelease>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerRelease>;

// Keeps the libraries from printing: every failure is reported through results.
void SilenceLibraryLog();

}  // namespace platform::codecs
