/*
 * Drives the frame encoder with painted test pictures and checks what comes out, codec by codec,
 * against the expectations in the kCodecs table. EncodeFrames is the common path: it opens an
 * encoder, paints and sends frames, collects packets after each send and again after Finish, and
 * leaves packets, key flags and reference pictures in an EncodedStream. The round-trip tests feed
 * those packets to a libavcodec decoder and compare pictures, while other tests call the encoder
 * directly to check packet timing, refusals and the stored header. The last tests cover formats
 * that must be refused, silence on stderr, and agreement between the table and the compressor
 * registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dib_frames.h"
#include "packet_decoder.h"
#include "platform/codecs/compressor.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using codectest::DibToBgr24;
using codectest::PaintFrame;
using platform::BitmapInfoHeader;
using platform::DibHeader;
using platform::FourCC;
using platform::codecs::CompressOptions;
using platform::codecs::FrameEncoder;

// One row of expectations for a codec. A flag here changes what the tests demand, so a codec whose
// behaviour changes needs its row changed too.
struct CodecCase {
  const char* code;
  const char* decoder;  // libavcodec's decoder for the stream
  bool lossless;
  bool intraOnly;         // every frame is a key frame
  bool acceptsOddSize;    // 321x241
  // Compared only for 32-bit input; the stored depth for 24-bit and 16-bit input is not checked.
  uint16_t storedBits32;  // biBitCount stored for 32-bit input
  bool hasExtradata;
};

// Row order matters: LossyTest picks its codecs by index 4, 5 and 6. The row count matters as
// well, because RegistryTest requires exactly as many installed compressors as there are rows.
const CodecCase kCodecs[] = {
    {"ZMBV", "zmbv", true, false, true, 24, false},
    {"ULRG", "utvideo", true, true, true, 24, true},
    {"HFYU", "huffyuv", true, true, true, 32, true},
    {"FFV1", "ffv1", true, true, true, 24, true},
    {"H264", "h264", false, false, false, 24, false},
    {"XVID", "mpeg4", false, false, false, 24, false},
    {"MJPG", "mjpeg", false, true, true, 24, false},
};

// Copies exactly four bytes, so the text must have at least four characters. On a little-endian
// machine the first character becomes the lowest byte: "ZMBV" gives 0x56424D5A.
FourCC Code(const char* text) {
  uint32_t v = 0;
  std::memcpy(&v, text, 4);
  return FourCC(v);
}

// Becomes part of the generated test names, so codes must be unique and use only characters
// googletest allows there.
std::string CaseName(const CodecCase& c) { return c.code; }
// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as CodecCase.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.code; }

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 10;

// packets and keys grow together and share an index. Because each frame must give one packet, the
// same index also finds the matching picture in inputs.
struct EncodedStream {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
  std::vector<std::vector<uint8_t>> inputs;  // each input as top-down B,G,R
  std::vector<uint8_t> storedFormat;
  size_t totalBytes = 0;
};

// Empties the encoder's queue until TakePacket has nothing left. The bytes are copied and
// appended, so it can be called after every send and the result outlives the encoder.
void TakeReadyPackets(FrameEncoder& encoder, EncodedStream& out) {
  while (const auto packet = encoder.TakePacket()) {
    out.packets.emplace_back(packet->data, packet->data + packet->size);
    out.keys.push_back(packet->keyFrame);
    out.totalBytes += packet->size;
  }
}

// Encodes kFrames frames painted one after another into the same buffer, as a
// grabber would, so that an encoder keeping the caller's pixels shows up.
bool EncodeFrames(const CompressOptions& options, const BitmapInfoHeader& input,
                  EncodedStream& out) {
  std::unique_ptr<FrameEncoder> encoder = FrameEncoder::Open(options, input, 30);
  if (!encoder) return false;
  out.storedFormat = encoder->StoredFormat();
  std::vector<uint8_t> dib;
  for (int i = 0; i < kFrames; ++i) {
    PaintFrame(input, i, dib);
    // The reference picture has to be taken now, since the next pass paints over the same buffer.
    out.inputs.push_back(DibToBgr24(input, dib));
    if (!encoder->Send(dib.data(), dib.size())) return false;
    TakeReadyPackets(*encoder, out);
  }
  // Finish lets the encoder release frames it may still hold, so the queue must be emptied once
  // more afterwards; otherwise those packets would be missing from the count below.
  if (!encoder->Finish()) return false;
  TakeReadyPackets(*encoder, out);
  // A dropped or split frame makes the whole run fail, which lets callers index packets and keys
  // by frame number.
  return out.packets.size() == static_cast<size_t>(kFrames);
}

// --- Round trip: every depth and row order through the codec and back ---------

struct DepthCase {
  uint16_t bits;
  bool topDown;
};
void PrintTo(const DepthCase& d, std::ostream* os) {
  *os << d.bits << (d.topDown ? " bits top-down" : " bits");
}
const DepthCase kDepths[] = {{32, false}, {24, false}, {16, false}, {32, true}};

class RoundTripTest : public testing::TestWithParam<std::tuple<CodecCase, DepthCase>> {};

// Sends ten frames through encoder and decoder, then compares picture by picture. Lossless codecs
// must match in the input's colour depth; lossy ones only have to exceed the PSNR floor.
TEST_P(RoundTripTest, EachFrameGivesOnePacketThatDecodesToTheInput) {
  const auto& [codec, depth] = GetParam();
  // A negative height marks a DIB whose rows run top-down. The references are top-down in either
  // case, so a flipped picture would fail the comparison.
  const BitmapInfoHeader input = DibHeader(kWidth, depth.topDown ? -kHeight : kHeight, depth.bits);
  ASSERT_TRUE(platform::codecs::AcceptsFormat(Code(codec.code), input));
  EncodedStream stream;
  ASSERT_TRUE(EncodeFrames(CompressOptions{Code(codec.code)}, input, stream));

  ASSERT_TRUE(stream.keys[0]) << "the first frame must be a key frame";
  codectest::PacketDecoder decoder(codec.decoder, stream.storedFormat);
  ASSERT_TRUE(decoder.ok());
  for (const auto& packet : stream.packets) {
    ASSERT_FALSE(packet.empty()) << "a frame came out empty";
    ASSERT_TRUE(decoder.Decode(packet.data(), packet.size()));
  }
  ASSERT_TRUE(decoder.Finish());
  // Checked before the loop, which indexes pictures by frame number.
  ASSERT_EQ(decoder.pictures().size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    if (codec.lossless) {
      EXPECT_TRUE(codectest::SamePicture(decoder.pictures()[i], stream.inputs[i], depth.bits))
          << "frame " << i << " differs";
    } else {
      EXPECT_GT(codectest::Psnr(decoder.pictures()[i], stream.inputs[i]),
                codectest::kLossyPsnrFloor)
          << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RoundTripTest,
                         testing::Combine(testing::ValuesIn(kCodecs), testing::ValuesIn(kDepths)),
                         [](const auto& info) {
                           // The suffix keeps the two 32-bit cases apart, as in "ZMBV_32" and
                           // "ZMBV_32_topdown"; duplicate names are not allowed within a suite.
                           const DepthCase depth = std::get<1>(info.param);
                           return CaseName(std::get<0>(info.param)) + "_" +
                                  std::to_string(depth.bits) + (depth.topDown ? "_topdown" : "");
                         });

// --- Per codec: key frames, stored format, size limits ------------------------

class CodecTest : public testing::TestWithParam<CodecCase> {};

// The interval of 4 is set in both cases and only the flag differs. With it, frames 0, 4 and 8 of
// the ten must be key frames; without it, only frame 0. Intra-only codecs must mark all ten either
// way. The comparison is exact, so an extra key frame chosen by the encoder itself fails too.
TEST_P(CodecTest, KeyFrameIntervalIsHonouredOnlyWhenFlagged) {
  const CodecCase& codec = GetParam();
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 32);
  struct {
    uint32_t flags;
    bool expectEveryFourth;
  } const cases[] = {{platform::codecs::kCompressKeyFrames, true}, {0, false}};
  for (const auto& c : cases) {
    CompressOptions options{Code(codec.code)};
    options.keyFrameEvery = 4;
    options.flags = c.flags;
    EncodedStream stream;
    ASSERT_TRUE(EncodeFrames(options, input, stream));
    for (int i = 0; i < kFrames; ++i) {
      const bool expected = codec.intraOnly || i == 0 || (c.expectEveryFourth && i % 4 == 0);
      EXPECT_EQ(stream.keys[i], expected) << "frame " << i << " flags " << c.flags;
    }
  }
}

// A tick where nothing changed is stored as an empty chunk right behind the
// frame before, and a killed recording keeps every frame written: both need
// each frame's packet out before the next frame goes in, at any rate (x264
// works on one thread at low rates and on slices at high ones).
TEST_P(CodecTest, EachFramesPacketComesOutBeforeTheNextFrameGoesIn) {
  const CodecCase& codec = GetParam();
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 32);
  for (const uint32_t fps : {2u, 30u, 1000u}) {
    std::unique_ptr<FrameEncoder> encoder =
        FrameEncoder::Open(CompressOptions{Code(codec.code)}, input, fps);
    ASSERT_TRUE(encoder) << fps << " fps";
    std::vector<uint8_t> dib;
    for (int i = 0; i < kFrames; ++i) {
      PaintFrame(input, i, dib);
      ASSERT_TRUE(encoder->Send(dib.data(), dib.size()));
      // Taken without calling Finish, so a frame the encoder is still holding shows up as an empty
      // result.
      const auto packet = encoder->TakePacket();
      ASSERT_TRUE(packet.has_value()) << fps << " fps: frame " << i << " was held back";
      EXPECT_GT(packet->size, 0u);
      EXPECT_FALSE(encoder->TakePacket().has_value()) << fps << " fps: frame " << i;
    }
  }
}

// Opens with a top-down header so that the check for a positive stored height means something. The
// image size is expected to be 320 * 240 * 3 = 230400 whatever the input depth.
TEST_P(CodecTest, StoredFormatDescribesTheCompressedStream) {
  const CodecCase& codec = GetParam();
  for (const uint16_t bits : {32, 24, 16}) {
    std::unique_ptr<FrameEncoder> encoder = FrameEncoder::Open(
        CompressOptions{Code(codec.code)}, DibHeader(kWidth, -kHeight, bits), 25);
    ASSERT_TRUE(encoder) << bits;
    const std::vector<uint8_t>& stored = encoder->StoredFormat();
    ASSERT_GE(stored.size(), sizeof(BitmapInfoHeader));
    BitmapInfoHeader header;
    std::memcpy(&header, stored.data(), sizeof header);
    // biSize covers the header plus any codec data behind it, so it must equal the length of the
    // whole block.
    EXPECT_EQ(header.biSize, stored.size());
    EXPECT_EQ(header.biWidth, kWidth);
    EXPECT_EQ(header.biHeight, kHeight) << "stored height is positive";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biCompression, Code(codec.code).value);
    EXPECT_EQ(header.biSizeImage, static_cast<uint32_t>(kWidth * kHeight * 3));
    if (bits == 32) {
      EXPECT_EQ(header.biBitCount, codec.storedBits32);
    }
    EXPECT_EQ(stored.size() > sizeof header, codec.hasExtradata) << bits;
  }
}

TEST_P(CodecTest, OddSizesAreRefusedOnlyByCodecsThatNeedEvenOnes) {
  const CodecCase& codec = GetParam();
  for (const uint16_t bits : {32, 24, 16}) {
    const BitmapInfoHeader odd = DibHeader(321, 241, bits);
    EXPECT_EQ(platform::codecs::AcceptsFormat(Code(codec.code), odd), codec.acceptsOddSize);
    // Asked twice: the remembered answer must match.
    EXPECT_EQ(platform::codecs::AcceptsFormat(Code(codec.code), odd), codec.acceptsOddSize);
    auto encoder = FrameEncoder::Open(CompressOptions{Code(codec.code)}, odd, 30);
    // Open has to agree with AcceptsFormat: a refused size gives a null encoder, and there is
    // nothing further to check for it.
    ASSERT_EQ(encoder != nullptr, codec.acceptsOddSize);
    if (!encoder) continue;
    std::vector<uint8_t> dib;
    PaintFrame(odd, 0, dib);
    ASSERT_TRUE(encoder->Send(dib.data(), dib.size()));
    ASSERT_TRUE(encoder->Finish());
    const auto packet = encoder->TakePacket();
    ASSERT_TRUE(packet);
    EXPECT_GT(packet->size, 0u);
    EXPECT_FALSE(encoder->TakePacket()) << "one frame, one packet";
  }
}

// The order of calls matters. The two refused sends come first, and the full frame after them must
// still be accepted, so a refusal may not spoil the encoder. Once Finish has run, even a valid
// frame is refused.
TEST_P(CodecTest, ShortMissingOrLateFrameIsRefusedNotRead) {
  const CodecCase& codec = GetParam();
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 24);
  auto encoder = FrameEncoder::Open(CompressOptions{Code(codec.code)}, input, 30);
  ASSERT_TRUE(encoder);
  std::vector<uint8_t> dib;
  PaintFrame(input, 0, dib);
  EXPECT_FALSE(encoder->Send(dib.data(), dib.size() - 1));
  EXPECT_FALSE(encoder->Send(nullptr, dib.size()));
  EXPECT_TRUE(encoder->Send(dib.data(), dib.size()));
  ASSERT_TRUE(encoder->Finish());
  EXPECT_FALSE(encoder->Send(dib.data(), dib.size())) << "after the end";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, testing::ValuesIn(kCodecs),
                         [](const auto& info) { return CaseName(info.param); });

// --- Lossy codecs: quality and data rate steer the output -------------------

class LossyTest : public testing::TestWithParam<CodecCase> {};

TEST_P(LossyTest, QualityAndDataRateChangeTheSize) {
  const CodecCase& codec = GetParam();
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 32);
  // Returns the total packet size for one setting. EXPECT is used because the ASSERT macros return
  // without a value, which a lambda returning a size cannot do.
  auto sizeWith = [&](int32_t quality, uint32_t bytesPerSecond, uint32_t flags) {
    CompressOptions options{Code(codec.code)};
    options.quality = quality;
    options.bytesPerSecond = bytesPerSecond;
    options.flags = flags;
    EncodedStream stream;
    EXPECT_TRUE(EncodeFrames(options, input, stream));
    return stream.totalBytes;
  };
  const uint32_t rate = platform::codecs::kCompressDataRate;
  EXPECT_LT(sizeWith(1000, 0, 0), sizeWith(9000, 0, 0)) << "quality";
  // At 30 frames a second, 20 * 1024 bytes per second leaves about 682 bytes a frame, against
  // about 68,000 for the larger rate.
  EXPECT_LT(sizeWith(-1, 20 * 1024, rate), sizeWith(-1, 2000 * 1024, rate)) << "data rate";
  // Exact equality also relies on two runs with the same input giving the same number of bytes.
  EXPECT_EQ(sizeWith(-1, 20 * 1024, 0), sizeWith(-1, 0, 0)) << "rate without its flag";
}

INSTANTIATE_TEST_SUITE_P(Codecs, LossyTest, testing::Values(kCodecs[4], kCodecs[5], kCodecs[6]),
                         [](const auto& info) { return CaseName(info.param); });

// --- Formats nobody takes -----------------------------------------------------

// Frames an encoder holds back are lost when the program dies: at any rate
// no more than one second of frames may wait inside it.
class HeldBackTest : public testing::TestWithParam<std::tuple<CodecCase, uint32_t>> {};

TEST_P(HeldBackTest, NeverMoreThanOneSecondOfFramesWaits) {
  const auto& [codec, rate] = GetParam();
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 32);
  std::unique_ptr<FrameEncoder> encoder =
      FrameEncoder::Open(CompressOptions{Code(codec.code)}, input, rate);
  ASSERT_TRUE(encoder);
  EncodedStream out;
  std::vector<uint8_t> dib;
  size_t mostWaiting = 0;
  // Twenty frames more than one second's worth, so an encoder that holds back too many has room to
  // exceed the limit: at rate 30, 50 frames are sent and at most 30 may wait.
  const int frames = static_cast<int>(rate) + 20;
  for (int i = 0; i < frames; ++i) {
    PaintFrame(input, i, dib);
    ASSERT_TRUE(encoder->Send(dib.data(), dib.size()));
    TakeReadyPackets(*encoder, out);
    // Frames sent so far minus packets received. The subtraction is unsigned, so more packets than
    // frames would wrap to a huge value and fail the limit below.
    mostWaiting = std::max(mostWaiting, static_cast<size_t>(i + 1) - out.packets.size());
  }
  ASSERT_TRUE(encoder->Finish());
  TakeReadyPackets(*encoder, out);
  EXPECT_EQ(out.packets.size(), static_cast<size_t>(frames));
  EXPECT_LE(mostWaiting, rate) << "frames held back at " << rate << " per second";
}

INSTANTIATE_TEST_SUITE_P(Rates, HeldBackTest,
                         testing::Combine(testing::ValuesIn(kCodecs),
                                          testing::Values(1u, 2u, 5u, 30u)),
                         [](const testing::TestParamInfo<HeldBackTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).code) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(AcceptsFormatTest, RefusesWhatNoCompressorTakes) {
  BitmapInfoHeader eightBit = DibHeader(kWidth, kHeight, 8);
  BitmapInfoHeader compressed = DibHeader(kWidth, kHeight, 32);
  // An otherwise acceptable 32-bit header, so only the compression field can be the reason for
  // refusal, even when the codec asked is MJPG itself.
  compressed.biCompression = Code("MJPG").value;
  const BitmapInfoHeader noWidth = DibHeader(0, kHeight, 32);
  const BitmapInfoHeader noHeight = DibHeader(kWidth, 0, 32);
  // At four bytes a pixel this is 40,000,000,000 bytes, more than a 32-bit size can hold.
  const BitmapInfoHeader huge = DibHeader(100000, 100000, 32);
  for (const CodecCase& codec : kCodecs) {
    for (const BitmapInfoHeader& header : {eightBit, compressed, noWidth, noHeight, huge}) {
      EXPECT_FALSE(platform::codecs::AcceptsFormat(Code(codec.code), header))
          << codec.code << " " << header.biWidth << "x" << header.biHeight << "x"
          << header.biBitCount;
    }
  }
  // A header the codecs do take, so the refusals below come from the code alone.
  const BitmapInfoHeader good = DibHeader(kWidth, kHeight, 32);
  EXPECT_FALSE(platform::codecs::AcceptsFormat(platform::kUncompressedCode, good));
  EXPECT_FALSE(platform::codecs::AcceptsFormat(Code("ABCD"), good));
  EXPECT_FALSE(FrameEncoder::Open(CompressOptions{Code("ABCD")}, good, 30));
}

TEST(FrameEncoderTest, PrintsNothingWhateverTheLibraryLogLevel) {
  // Raised after the compressors were first used; x264 reports its settings
  // on open and its statistics on close at this level.
  const BitmapInfoHeader input = DibHeader(kWidth, kHeight, 32);
  ASSERT_TRUE(FrameEncoder::Open(CompressOptions{Code("ZMBV")}, input, 30));
  av_log_set_level(AV_LOG_DEBUG);
  testing::internal::CaptureStderr();
  {
    auto encoder = FrameEncoder::Open(CompressOptions{Code("H264")}, input, 30);
    std::vector<uint8_t> dib;
    PaintFrame(input, 0, dib);
    // EXPECT rather than ASSERT: an early return would leave stderr captured and the log level
    // raised for later tests.
    EXPECT_TRUE(encoder && encoder->Send(dib.data(), dib.size()) && encoder->Finish());
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  av_log_set_level(AV_LOG_QUIET);
  EXPECT_EQ(printed, "");
}

// Looking up each table row and then comparing the counts ties the two lists together, so a
// compressor installed without a row in kCodecs fails here.
TEST(RegistryTest, ListsEveryCompressorWithItsNames) {
  const auto& installed = platform::codecs::InstalledCompressors();
  for (const CodecCase& codec : kCodecs) {
    const auto* info = platform::codecs::FindCompressor(Code(codec.code));
    ASSERT_NE(info, nullptr) << codec.code;
    EXPECT_FALSE(info->description.empty());
    EXPECT_EQ(info->shortName.size(), 4u);
  }
  EXPECT_EQ(installed.size(), std::size(kCodecs));
  EXPECT_EQ(platform::codecs::FindCompressor(platform::kUncompressedCode), nullptr);
}

}  // namespace
