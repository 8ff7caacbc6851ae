#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/movie_writer.h"
#include "platform/movie/movie_file.h"
#include "support/external_tool.h"
#include "support/recorded_notices.h"

namespace glimmerbox {
namespace {

using platform::movie::Container;
using platform::movie::ContainerForName;
using Clock = std::chrono::steady_clock;
using testsupport::RecordedNotices;

constexpr int kWidth = 160, kHeight = 120;

std::vector<uint8_t> Picture(int number) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const size_t x = (i / 4) % kWidth, y = (i / 4) / kWidth;
    pixels[i] = static_cast<uint8_t>(x * 2 + number * 9);
    pixels[i + 1] = static_cast<uint8_t>(y * 2 + number * 5);
    pixels[i + 2] = static_cast<uint8_t>(number * 30);
    pixels[i + 3] = 0xFF;
  }
  return pixels;
}

// 50 ms of a 440 Hz tone in 16-bit PCM, two blocks a tick of 10 fps.
std::vector<int16_t> ToneBlock(int rate, int channels, int block) {
  const int frames = rate / 20;
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double t = double(block * frames + i) / rate;
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    }
  }
  return samples;
}

std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  std::string out = testsupport::RunTool({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                                          "default=nw=1", file.string()})
                        .out;
  return out;
}

double Seconds(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

TEST(MovieContainerTest, TheNamesEndingPicksTheContainer) {
  EXPECT_EQ(ContainerForName("a/b.mkv"), Container::kMatroska);
  EXPECT_EQ(ContainerForName("b.MKV"), Container::kMatroska);
  EXPECT_EQ(ContainerForName("b.mp4"), Container::kMp4);
  EXPECT_EQ(ContainerForName("b.Mp4"), Container::kMp4);
  for (const char* other : {"b.avi", "b", "b.webm", "mkv", "b.mkv.part", "dir.mp4/b", ".mkv"}) {
    EXPECT_EQ(ContainerForName(other),
              other == std::string(".mkv") ? Container::kMatroska : Container::kAvi)
        << other;
  }
}

struct ContainerCase {
  const char* name;
  const char* file;
  const char* compressor;
  SampleType sound;
  int channels;
  int rate;
  const char* videoCodec;  // as ffprobe names it
  const char* soundCodec;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerMovieTest : public ::testing::TestWithParam<ContainerCase> {
 protected:
  testsupport::TempDir dir;
};

// Two seconds of frames and sound through the movie writer, as a recording
// writes them: the container holds both streams as asked, at their rates and
// lengths, and ffmpeg and GStreamer decode them.
TEST_P(ContainerMovieTest, HoldsVideoAndSoundEveryReaderDecodes) {
  const ContainerCase& c = GetParam();
  const auto path = dir / c.file;
  RecordedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC::FromText(c.compressor));
  const platform::BitmapInfoHeader format = platform::DibHeader(kWidth, kHeight, 32);
  ASSERT_TRUE(writer.Open(path.string(), true, format, 10, c.channels, c.rate, c.sound))
      << (notices.texts.empty() ? "" : notices.texts[0]);
  std::vector<uint8_t> picture;
  for (int tick = 0; tick < 20; ++tick) {
    if (tick % 5 == 3) {
      EXPECT_TRUE(writer.WriteRepeatedFrame(picture.data(), static_cast<uint32_t>(picture.size())));
    } else {
      picture = Picture(tick);
      EXPECT_TRUE(writer.WriteVideoFrame(picture.data(), static_cast<uint32_t>(picture.size())));
    }
    for (int b = 0; b < 2; ++b) {
      std::vector<int16_t> block = ToneBlock(c.rate, c.channels, tick * 2 + b);
      if (c.sound == SampleType::kPcm8) {
        // 8-bit sound comes as unsigned bytes.
        std::vector<uint8_t> bytes(block.size());
        for (size_t i = 0; i < block.size(); ++i)
          bytes[i] = static_cast<uint8_t>((block[i] >> 8) + 128);
        EXPECT_TRUE(writer.WriteSoundBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
      } else {
        EXPECT_TRUE(writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size() * 2)));
      }
    }
  }
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(notices.texts.empty());

  std::ostringstream codecs, soundFormat;
  codecs << "codec_name=" << c.videoCodec << "\ncodec_name=" << c.soundCodec << "\n";
  soundFormat << "sample_rate=" << c.rate << "\nchannels=" << c.channels << "\n";
  // The container itself, as ffprobe finds it from the bytes, not the name.
  const std::string container = Probe(path, "format=format_name");
  EXPECT_NE(
      container.find(std::string(c.file).find("mp4") != std::string::npos ? "mp4" : "matroska"),
      std::string::npos)
      << container;
  EXPECT_EQ(Probe(path, "stream=codec_name"), codecs.str());
  EXPECT_EQ(Probe(path, "stream=sample_rate,channels"), soundFormat.str());
  EXPECT_EQ(testsupport::ProbeStream(path, 0, "nb_read_frames", true), "20");
  // Picture and sound begin together.
  EXPECT_NEAR(Seconds(testsupport::ProbeStream(path, 0, "start_time")),
              Seconds(testsupport::ProbeStream(path, 1, "start_time")), 0.002);
  for (int stream = 0; stream < 2; ++stream) {
    const testsupport::ToolResult r = testsupport::RunTool(
        {"ffprobe", "-v", "error", "-select_streams", std::to_string(stream), "-show_entries",
         "packet=pts_time,duration_time", "-of", "csv=p=0", path.string()});
    // The stream's end: its last packet's time plus its length.
    double end = 0;
    for (size_t at = 0; at < r.out.size();) {
      const size_t line = r.out.find('\n', at);
      // A frame lasts a tick where the container leaves its length out.
      double pts = 0, duration = stream == 0 ? 0.1 : 0;
      if (std::sscanf(r.out.c_str() + at, "%lf,%lf", &pts, &duration) >= 1) {
        end = std::max(end, pts + duration);
      }
      at = line == std::string::npos ? r.out.size() : line + 1;
    }
    // AAC starts every stream one encoder frame late (its priming) and pads
    // its last frame; everything else ends within a sound block.
    const double aacFrame = 1024.0 / c.rate;
    if (std::string(c.soundCodec) == "aac") {
      EXPECT_GE(end, 2.0 - 0.05) << "stream " << stream;
      EXPECT_LE(end, 2.0 + 2 * aacFrame + 0.05) << "stream " << stream;
    } else {
      EXPECT_NEAR(end, 2.0, 0.05) << "stream " << stream;
    }
  }
  const testsupport::ToolResult decoded = testsupport::RunTool(
      {"ffmpeg", "-v", "error", "-xerror", "-i", path.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  const testsupport::ToolResult gst = testsupport::RunTool({"gst-launch-1.0",
                                                            "-q",
                                                            "filesrc",
                                                            "location=" + path.string(),
                                                            "!",
                                                            "decodebin",
                                                            "name=d",
                                                            "d.",
                                                            "!",
                                                            "queue",
                                                            "!",
                                                            "videoconvert",
                                                            "!",
                                                            "fakesink",
                                                            "d.",
                                                            "!",
                                                            "queue",
                                                            "!",
                                                            "audioconvert",
                                                            "!",
                                                            "fakesink"});
  EXPECT_EQ(gst.exitCode, 0) << gst.out << gst.err;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerMovieTest,
    ::testing::Values(
        ContainerCase{"mkv_h264_pcm16", "m.mkv", "H264", SampleType::kPcm16, 2, 44100, "h264",
                      "pcm_s16le"},
        ContainerCase{"mkv_zmbv_mulaw", "m.mkv", "ZMBV", SampleType::kMuLaw, 1, 8000, "zmbv",
                      "pcm_mulaw"},
        ContainerCase{"mkv_ffv1_alaw", "m.MKV", "FFV1", SampleType::kALaw, 1, 11025, "ffv1",
                      "pcm_alaw"},
        ContainerCase{"mkv_mjpg_pcm8", "m.mkv", "MJPG", SampleType::kPcm8, 2, 22050, "mjpeg",
                      "pcm_u8"},
        // MP4 carries neither PCM nor G.711 for browsers: AAC at the chosen rate and channels.
        ContainerCase{"mp4_h264_pcm16", "m.mp4", "H264", SampleType::kPcm16, 2, 48000, "h264",
                      "aac"},
        ContainerCase{"mp4_xvid_mulaw", "m.mp4", "XVID", SampleType::kMuLaw, 1, 16000, "mpeg4",
                      "aac"},
        ContainerCase{"mp4_mjpg_pcm8", "m.mp4", "MJPG", SampleType::kPcm8, 1, 32000, "mjpeg",
                      "aac"}),
    [](const auto& info) { return std::string(info.param.name); });

// A compressor the container does not carry is refused with a message before
// anything is made or touched.
TEST(MovieContainerTest, AContainerRefusesCompressorsItDoesNotCarry) {
  testsupport::TempDir dir;
  const platform::BitmapInfoHeader format = platform::DibHeader(kWidth, kHeight, 32);
  struct {
    const char* file;
    const char* compressor;
  } const refused[] = {{"u.mp4", "DIB "}, {"z.mp4", "ZMBV"}, {"f.mp4", "FFV1"}, {"u.mkv", "DIB "}};
  for (const auto& r : refused) {
    RecordedNotices notices;
    NoCompressorChooser noChooser;
    MovieWriter writer(notices, noChooser);
    writer.SetCompressor(platform::FourCC::FromText(r.compressor));
    EXPECT_FALSE(
        writer.Open((dir / r.file).string(), false, format, 10, 1, 8000, SampleType::kPcm16))
        << r.file << " " << r.compressor;
    ASSERT_EQ(notices.texts.size(), 1u) << r.file;
    EXPECT_NE(notices.texts[0].find(platform::movie::ExtensionOf(ContainerForName(r.file))),
              std::string::npos)
        << notices.texts[0];
    EXPECT_FALSE(std::filesystem::exists(dir / r.file)) << r.file;
  }
}

// A sink that answers every question with `yes` and keeps what it was asked.
class AnsweringNotices final : public glimmerbox::NoticeSink {
 public:
  explicit AnsweringNotices(bool yes) : yes(yes) {}
  void Tell(const std::string& text, glimmerbox::NoticeIcon) override { told.push_back(text); }
  bool Ask(const std::string& text) override {
    asked.push_back(text);
    return yes;
  }
  const bool yes;
  std::vector<std::string> told;
  std::vector<std::string> asked;
};

// A chooser that picks `code` among what the container carries (cancels for
// kUncompressedCode), as the user would in the dialog.
class PickingChooser final : public glimmerbox::CompressorChooser {
 public:
  explicit PickingChooser(platform::FourCC code) : code(code) {}
  bool Choose(platform::codecs::CompressorChoice& choice, const platform::BitmapInfoHeader&,
              Container container) override {
    ++calls;
    if (code == platform::kUncompressedCode || !platform::movie::CarriesVideo(container, code))
      return false;
    choice.code = code;
    choice.compressor = platform::codecs::OpenCompressor(code);
    return true;
  }
  const platform::FourCC code;
  int calls = 0;
};

// Uncompressed frames (where every user starts) into a container that does not
// carry them: the user is told what the container takes and asked whether to
// choose one; yes and a choice make the movie with it, no or a cancelled
// choice make nothing. Any other compressor is refused without a question, and
// AVI takes uncompressed frames without one.
TEST(MovieContainerTest, UncompressedIntoMkvOrMp4OffersTheCarriedCompressors) {
  testsupport::TempDir dir;
  const platform::BitmapInfoHeader format = platform::DibHeader(kWidth, kHeight, 32);
  struct {
    const char* file;
    const char* compressor;
    bool yes;
    const char* picked;
    bool opens;
    bool asked;
    const char* codec;  // what ffprobe reads in the movie made
  } const cases[] = {
      {"yes.mkv", "DIB ", true, "FFV1", true, true, "ffv1"},
      {"yes.mp4", "DIB ", true, "H264", true, true, "h264"},
      {"cancel.mp4", "DIB ", true, "DIB ", false, true, nullptr},
      {"no.mkv", "DIB ", false, "FFV1", false, true, nullptr},
      {"zmbv.mp4", "ZMBV", true, "H264", false, false, nullptr},
      {"plain.avi", "DIB ", true, "FFV1", true, false, "rawvideo"},
  };
  for (const auto& c : cases) {
    AnsweringNotices notices(c.yes);
    PickingChooser chooser(platform::FourCC::FromText(c.picked));
    MovieWriter writer(notices, chooser);
    writer.SetCompressor(platform::FourCC::FromText(c.compressor));
    const auto path = dir / c.file;
    EXPECT_EQ(writer.Open(path.string(), false, format, 10, 1, 8000, SampleType::kPcm16), c.opens)
        << c.file;
    ASSERT_EQ(notices.asked.size(), c.asked ? 1u : 0u) << c.file;
    EXPECT_EQ(chooser.calls, c.asked && c.yes ? 1 : 0) << c.file;
    if (c.asked) {
      // The question names the container and what it carries, and only that.
      const std::string& q = notices.asked[0];
      EXPECT_NE(q.find(platform::movie::ExtensionOf(ContainerForName(c.file))), std::string::npos);
      EXPECT_NE(q.find("H.264 (x264)"), std::string::npos) << q;
      const bool mp4 = ContainerForName(c.file) == Container::kMp4;
      EXPECT_EQ(q.find("Huffyuv") == std::string::npos, mp4) << q;
      EXPECT_TRUE(notices.told.empty()) << c.file;
    }
    if (!c.opens) {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.file;
      if (!c.asked) {
        EXPECT_EQ(notices.told.size(), 1u) << c.file;
      }
      continue;
    }
    const std::vector<uint8_t> picture = Picture(1);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(writer.WriteVideoFrame(picture.data(), static_cast<uint32_t>(picture.size())));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(testsupport::ProbeStream(path, 0, "codec_name"), c.codec) << c.file;
  }
}

// A recording killed while it runs plays up to about a second before the
// kill: Matroska in clusters, MP4 in fragments of about a second.
TEST(MovieContainerTest, AKilledMkvOrMp4KeepsAllButItsLastSecond) {
  for (const char* name : {"killed.mkv", "killed.mp4"}) {
    testsupport::TempDir dir;
    const auto path = dir / name;
    struct Progress {
      std::atomic<int> frames{0};
      std::atomic<int64_t> writtenAtNs[2000];
    };
    void* shared =
        mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* progress = new (shared) Progress();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PrintedNotices notices;
      NoCompressorChooser noChooser;
      MovieWriter writer(notices, noChooser);
      writer.SetCompressor(platform::FourCC("H264"));
      if (!writer.Open(path.string(), true, platform::DibHeader(kWidth, kHeight, 32), 50, 1, 16000,
                       SampleType::kPcm16)) {
        _exit(2);
      }
      for (int i = 0; i < 2000; ++i) {
        const std::vector<uint8_t> picture = Picture(i);
        if (!writer.WriteVideoFrame(picture.data(), static_cast<uint32_t>(picture.size())))
          _exit(3);
        if (i % 2 == 0) {
          const std::vector<int16_t> block = ToneBlock(16000, 1, i / 2);
          if (!writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size() * 2))) {
            _exit(3);
          }
        }
        progress->writtenAtNs[i] = Clock::now().time_since_epoch().count();
        progress->frames = i + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      _exit(4);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int64_t killedAt = Clock::now().time_since_epoch().count();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << name << ": child ended early, status " << status;
    const int written = progress->frames;
    const int64_t margin = std::chrono::nanoseconds(std::chrono::milliseconds(1200)).count();
    int safe = 0;
    while (safe < written && progress->writtenAtNs[safe] <= killedAt - margin) ++safe;
    munmap(shared, sizeof(Progress));
    ASSERT_GE(safe, 20) << name << ": the child wrote too little to judge";
    const std::string frames = testsupport::ProbeStream(path, 0, "nb_read_frames", true);
    const int counted = frames.empty() || frames == "N/A" ? 0 : std::stoi(frames);
    EXPECT_GE(counted, safe) << name << ": written " << written;
    EXPECT_LE(counted, written + 1) << name;
    // What the kill left ends with a whole cluster or fragment: no reader
    // meets a cut packet.
    const testsupport::ToolResult decoded = testsupport::RunTool(
        {"ffmpeg", "-v", "error", "-xerror", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << name << ": " << decoded.err;
  }
}

// A hole of odd width and height: H.264 and MPEG-4 need even sizes, so an
// MP4 or MKV gets one black column on the right and one black row at the
// bottom, and plays in a browser as it is; the picture itself is unchanged.
TEST(MovieContainerTest, OddSizesArePaddedByABlackColumnAndRow) {
  constexpr int kOddWidth = 161, kOddHeight = 121;
  for (const char* name : {"odd.mp4", "odd.mkv"}) {
    testsupport::TempDir dir;
    const auto path = dir / name;
    RecordedNotices notices;
    NoCompressorChooser noChooser;
    MovieWriter writer(notices, noChooser);
    writer.SetCompressor(platform::FourCC("H264"));
    const platform::BitmapInfoHeader format = platform::DibHeader(kOddWidth, kOddHeight, 32);
    ASSERT_TRUE(writer.Open(path.string(), false, format, 10, 1, 8000, SampleType::kPcm16)) << name;
    // Bottom-up rows, padded to 4 bytes (32-bit rows need none): a light grey picture.
    std::vector<uint8_t> picture(static_cast<size_t>(kOddWidth) * kOddHeight * 4, 0xC0);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(writer.WriteVideoFrame(picture.data(), static_cast<uint32_t>(picture.size())));
    }
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Probe(path, "stream=width,height,pix_fmt"),
              "width=162\nheight=122\npix_fmt=yuv420p\n")
        << name;
    const std::vector<uint8_t> decoded = testsupport::DecodeVideo(path, "gray");
    ASSERT_EQ(decoded.size(), 162u * 122u * 5u) << name;
    const auto at = [&](int x, int y) { return decoded[static_cast<size_t>(y) * 162 + x]; };
    for (int y = 0; y < kOddHeight; y += 10) EXPECT_NEAR(at(kOddWidth - 1, y), 0xC0, 12) << y;
    for (int y = 0; y < 122; y += 10) EXPECT_LT(at(161, y), 40) << "right column, row " << y;
    for (int x = 0; x < 162; x += 10) EXPECT_LT(at(x, 121), 40) << "bottom row, column " << x;
  }
  // Offered for such holes where they are padded; AVI stays as it was: the
  // codec refuses odd sizes and is not offered for them.
  const platform::BitmapInfoHeader odd = platform::DibHeader(kOddWidth, kOddHeight, 32);
  for (const Container container : {Container::kMp4, Container::kMatroska, Container::kAvi}) {
    EXPECT_EQ(platform::codecs::AcceptsFormat(platform::FourCC("H264"), odd,
                                              platform::movie::EncoderSetupFor(container)),
              container != Container::kAvi);
  }
}

}  // namespace
}  // namespace glimmerbox
