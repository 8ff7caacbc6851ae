#include "platform/codecs/codec_profile.h"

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
  // Every entry is set up to give exactly one packet per frame: no B-frames,
  // no look-ahead, no frame threads.
  static const std::vector<CodecProfile> profiles = {
      {FourCC("ZMBV"), u"Zip Motion Blocks Video", u"ZMBV", "zmbv", AV_PIX_FMT_BGR0,
       AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB555LE, QualityScale::kNone, true, false, false,
       "compression_level=1:me_range=2", ""},
      {FourCC("ULRG"), u"Ut Video (RGB)", u"ULRG", "utvideo", AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP,
       AV_PIX_FMT_GBRP, QualityScale::kNone, false, false, false, "pred=left", ""},
      // Huffyuv reads B,G,R,A bytes: the 32-bit DIB is passed as it is.
      {FourCC("HFYU"), u"Huffyuv", u"HFYU", "huffyuv", AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24,
       AV_PIX_FMT_RGB24, QualityScale::kNone, false, false, false, "", ""},
      {FourCC("FFV1"), u"FFV1 (可逆圧縮)", u"FFV1", "ffv1", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0,
       AV_PIX_FMT_BGR0, QualityScale::kNone, false, true, false, "level=3:slices=4", ""},
      {FourCC("H264"), u"H.264 (x264)", u"H264", "libx264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P,
       AV_PIX_FMT_YUV420P, QualityScale::kCrf, false, true, true,
       "preset=veryfast:tune=zerolatency", "preset=ultrafast:tune=zerolatency"},
      {FourCC("XVID"), u"MPEG-4 Part 2 (Xvid)", u"XVID", "mpeg4", AV_PIX_FMT_YUV420P,
       AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, QualityScale::kQScale, false, false, true, "", ""},
      {FourCC("MJPG"), u"Motion JPEG", u"MJPG", "mjpeg", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P,
       AV_PIX_FMT_YUVJ420P, QualityScale::kQScale, false, false, false, "", ""},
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
