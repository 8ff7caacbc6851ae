/*
 * Answers which compressors can be used and opens encoders for them. The static profile table is
 * filtered once by what libavcodec can encode, and every later lookup goes through that filtered
 * list. Whether a format is accepted is found by really opening an encoder, with the answer cached
 * for the life of the process. Opening then picks between the ZMBV encoder and the libavcodec one
 * by the profile's repeat form.
 */
#include "platform/codecs/compressor.h"

#include <map>
#include <mutex>
#include <tuple>

#include "platform/codecs/codec_profile.h"
#include "platform/codecs/libav_encoder.h"
#include "platform/codecs/zmbv_encoder.h"

namespace platform::codecs {
namespace {

// Only the compressors whose encoder this libavcodec build has.
std::vector<CompressorInfo> ListAvailable() {
  std::vector<CompressorInfo> list;
  for (const CodecProfile& profile : CodecProfiles()) {
    if (avcodec_find_encoder_by_name(profile.encoderName) == nullptr) continue;
    list.push_back({profile.code, profile.description, profile.shortName});
  }
  return list;
}

// Trial opens are slow for some codecs (x264, FFV1), and a chooser asks the
// same question for every listed compressor each time it opens.
class AcceptanceCache {
 public:
  bool Accepts(FourCC code, const BitmapInfoHeader& input, const EncoderSetup& setup) {
    // The padding choice belongs in the key because it can turn a refused odd size into an
    // accepted one.
    const Key key{code.value,       input.biWidth,       input.biHeight,
                  input.biBitCount, input.biCompression, setup.padOddSizes};
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (auto found = known.find(key); found != known.end()) return found->second;
    }
    // The slow open runs without the lock, so lookups of other formats need not wait for it. Two
    // threads may both try the same key; the later one just stores its answer again.
    const bool accepts = TrialOpen(code, input, setup);
    std::lock_guard<std::mutex> hold(mutex);
    known[key] = accepts;
    return accepts;
  }

 private:
  using Key = std::tuple<uint32_t, int32_t, int32_t, uint16_t, uint32_t, bool>;

  static bool TrialOpen(FourCC code, const BitmapInfoHeader& input, const EncoderSetup& setup) {
    const CodecProfile* profile = FindCodecProfile(code);
    if (!profile || !FindCompressor(code)) return false;
    // Only success matters here: the encoder is destroyed at once, and quality, data rate and
    // key-frame interval stay at their defaults.
    return FrameEncoder::Open(CompressOptions{code}, input, 30, setup) != nullptr;
  }

  std::mutex mutex;
  std::map<Key, bool> known;
};

}  // namespace

const std::vector<CompressorInfo>& InstalledCompressors() {
  // Built on first use and never changed afterwards, so the pointers FindCompressor hands out stay
  // valid.
  static const std::vector<CompressorInfo> installed = ListAvailable();
  return installed;
}

const CompressorInfo* FindCompressor(FourCC code) {
  for (const CompressorInfo& info : InstalledCompressors()) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

bool AcceptsFormat(FourCC code, const BitmapInfoHeader& input, const EncoderSetup& setup) {
  static AcceptanceCache cache;
  return cache.Accepts(code, input, setup);
}

bool UsesQuality(FourCC code) {
  const CodecProfile* profile = FindCodecProfile(code);
  return profile != nullptr && profile->quality != QualityScale::kNone;
}

std::unique_ptr<FrameEncoder> FrameEncoder::Open(const CompressOptions& options,
                                                 const BitmapInfoHeader& input,
                                                 uint32_t framesPerSecond,
                                                 const EncoderSetup& setup) {
  const CodecProfile* profile = FindCodecProfile(options.handler);
  // A code can have a profile and still be refused, when this libavcodec lacks its encoder.
  if (!profile || !FindCompressor(options.handler)) return nullptr;
  // ZMBV's deflate stream must be ours for its repeats (see ZmbvEncoder).
  if (profile->repeat == RepeatForm::kUnchangedDelta) {
    return ZmbvEncoder::Open(options, input, /*compressionLevel=*/1);
  }
  return LibavEncoder::Open(*profile, options, input, framesPerSecond, setup);
}

}  // namespace platform::codecs
