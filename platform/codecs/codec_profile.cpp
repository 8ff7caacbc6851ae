#include "platform/codecs/codec_profile.h"

#include "resources/catalogue/texts.h"

namespace platform::codecs {

AVPixelFormat CodecProfile::PixelFormatFor(uint16_t bitCount) const {
  switch (bitCount) {
    case 32:
      return for32;
    case 24:
      return for24;
    case 16:
      return for16;
    default:
      return AV_PIX_FMT_NONE;
  }
}

const std::vector<CodecProfile>& CodecProfiles() {
  // Every entry gives exactly one packet per frame, in frame order, before the
  // next frame goes in: no B-frames, no look-ahead, no frame threads. A frame
  // never waits inside the encoder, so a killed recording keeps it, and a tick
  // where nothing changed can be stored at once, in the cheapest form that
  // readers still decode as a frame: FFV1 (every frame a key frame, which
  // costs it next to nothing at level 3) and the intra-only codecs repeat the
  // packet before, H.264 and MPEG-4 get pictures of skipped macroblocks made
  // here, and ZMBV, whose deflate stream runs across frames and so must be
  // ours, is compressed by our own encoder (ZmbvEncoder), which makes a delta
  // frame that says nothing changed.
  static const std::vector<CodecProfile> profiles = {
      {FourCC("ZMBV"), u"Zip Motion Blocks Video", u"ZMBV", "zmbv", AV_PIX_FMT_BGR0,
       AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB555LE, QualityScale::kNone, true, Threading::kOne, false,
       "compression_level=1:me_range=2", "", RepeatForm::kUnchangedDelta},
      {FourCC("ULRG"), u"Ut Video (RGB)", u"ULRG", "utvideo", AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP,
       AV_PIX_FMT_GBRP, QualityScale::kNone, false, Threading::kOne, false, "pred=left", "",
       RepeatForm::kSamePacket},
      // Huffyuv reads B,G,R,A bytes: the 32-bit DIB is passed as it is.
      {FourCC("HFYU"), u"Huffyuv", u"HFYU", "huffyuv", AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24,
       AV_PIX_FMT_RGB24, QualityScale::kNone, false, Threading::kOne, false, "", "",
       RepeatForm::kSamePacket},
      {FourCC("FFV1"), glimmerbox::texts::kFfv1Description, u"FFV1", "ffv1", AV_PIX_FMT_BGR0,
       AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0, QualityScale::kNone, false, Threading::kSlices, false,
       "level=3:slices=4", "", RepeatForm::kSamePacket},
      // NV12 is the layout x264 keeps its pictures in: given I420 it would
      // interleave the chroma planes itself on every frame.
      {FourCC("H264"), u"H.264 (x264)", u"H264", "libx264", AV_PIX_FMT_NV12, AV_PIX_FMT_NV12,
       AV_PIX_FMT_NV12, QualityScale::kCrf, false, Threading::kOneThenSlices, true,
       // x264 would hold frames back for its look-ahead, and for the next
       // frame's time unless it takes every frame as lasting one tick.
       "preset=veryfast:rc-lookahead=0:x264-params='sync-lookahead=0:force-cfr=1'",
       "preset=ultrafast:rc-lookahead=0:x264-params='sync-lookahead=0:force-cfr=1'",
       RepeatForm::kSkipPicture},
      {FourCC("XVID"), u"MPEG-4 Part 2 (Xvid)", u"XVID", "mpeg4", AV_PIX_FMT_YUV420P,
       AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, QualityScale::kQScale, false, Threading::kOne, true,
       "", "", RepeatForm::kUncodedVop},
      {FourCC("MJPG"), u"Motion JPEG", u"MJPG", "mjpeg", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P,
       AV_PIX_FMT_YUVJ420P, QualityScale::kQScale, false, Threading::kOne, false, "", "",
       RepeatForm::kSamePacket},
  };
  return profiles;
}

const CodecProfile* FindCodecProfile(FourCC code) {
  for (const CodecProfile& profile : CodecProfiles()) {
    if (profile.code == code) return &profile;
  }
  return nullptr;
}

}  // namespace platform::codecs
