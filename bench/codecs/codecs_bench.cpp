// Side-by-side CPU cost of our compressors against the ffmpeg command line
// encoding the same frames with the same settings.
//
// For each frame size, ffmpeg's testsrc2 makes a raw B,G,R,X file. Our side
// encodes those frames (turned into bottom-up DIBs, as the grabber delivers
// them) in this process; ffmpeg's side encodes the file to the null muxer.
// ffmpeg's cost of starting and reading the file is measured by a run that
// encodes nothing and taken off. Runs alternate ours, ffmpeg, ffmpeg idle;
// the table shows the median over the rounds of the per-round ratio.
//
//   bench_codecs [--frames N] [--rounds R] [--sizes 1920x1080,640x480] [--codecs H264,MJPG]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/compressor.h"

// Main makes the frames for one size, then runs the chosen codecs over them, with the rounds
// inside each codec. Our encoder is timed through this process's own CPU counters and ffmpeg
// through the usage the kernel reports when the child is reaped, so neither side's time leaks into
// the other's. Timings are CPU seconds, and a negative one means the run failed. A size or codec
// that fails is reported and passed over, the rest still run, and the exit status becomes 1.
extern char** environ;

namespace {

using platform::BitmapInfoHeader;
using platform::FourCC;
using platform::codecs::CompressOptions;
using platform::codecs::FrameEncoder;

// The code must be exactly four characters: RunOurs copies four bytes of it, and --codecs is
// matched against it.
struct BenchCodec {
  const char* code;
  std::vector<std::string> ffmpegArgs;  // the same settings our table gives
};

// FfmpegArgsFor looks for "veryfast" as a whole element, so the H264 preset has to stay an
// argument of its own.
const std::vector<BenchCodec>& BenchCodecs() {
  static const std::vector<BenchCodec> codecs = {
      {"ZMBV", {"-c:v", "zmbv", "-compression_level", "1", "-me_range", "2", "-threads", "1"}},
      {"ULRG", {"-c:v", "utvideo", "-pred", "left", "-pix_fmt", "gbrp", "-threads", "1"}},
      {"HFYU", {"-c:v", "huffyuv", "-pix_fmt", "bgra", "-threads", "1"}},
      {"FFV1",
       {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-thread_type", "slice", "-threads", "0"}},
      {"H264",
       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt", "yuv420p", "-thread_type",
        "frame", "-threads", "0"}},
      {"XVID",
       {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "0", "-q:v", "5", "-pix_fmt", "yuv420p",
        "-threads", "1"}},
      {"MJPG", {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-threads", "1"}},
  };
  return codecs;
}

// User and kernel time together: 1 s + 250000 us of user time and 500000 us of system time give
// 1.75.
double CpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program with output thrown away; its user+system CPU seconds, or -1.
double RunMeasured(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn; the cast is there because
  // posix_spawnp takes non-const pointers.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, zero on success. No child exists to wait for
  // when it fails.
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and reports the usage of that child alone, so earlier ffmpeg runs do not
  // add up here. Death by a signal counts as failure, as does a non-zero exit.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return CpuSeconds(usage);
}

// RUSAGE_SELF covers all threads of this process, so encoder worker threads are counted, but not
// child processes.
double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// The raw file has to stay on disk until the last codec of its size has run, as ffmpeg rereads it
// every round.
struct Frames {
  int width = 0;
  int height = 0;
  std::filesystem::path rawFile;          // top-down B,G,R,X for ffmpeg
  std::vector<std::vector<uint8_t>> dib;  // bottom-up copies for us
};

bool MakeFrames(int width, int height, int count, const std::filesystem::path& folder,
                Frames& frames) {
  frames.width = width;
  frames.height = height;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  frames.rawFile = folder / (size + ".bgr0");
  if (RunMeasured({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=" + size + ":rate=30", "-frames:v", std::to_string(count),
                   "-pix_fmt", "bgr0", "-f", "rawvideo", frames.rawFile.string()}) < 0) {
    return false;
  }
  std::ifstream in(frames.rawFile, std::ios::binary);
  // The whole file is held in memory beside the flipped copies: 60 frames of 1920x1080 take 60 *
  // 8294400 bytes, about 498 MB, twice over until this function returns.
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), {});
  const size_t row = static_cast<size_t>(width) * 4;
  const size_t frameBytes = row * height;
  if (raw.size() != frameBytes * count) return false;
  for (int f = 0; f < count; ++f) {
    std::vector<uint8_t> dib(frameBytes);
    const uint8_t* top = raw.data() + f * frameBytes;
    for (int y = 0; y < height; ++y) {
      // Row 0 of 1080 lands in row 1079, and row 1079 in row 0.
      std::memcpy(dib.data() + (height - 1 - y) * row, top + y * row, row);
    }
    frames.dib.push_back(std::move(dib));
  }
  return true;
}

// Our CPU seconds for opening the compressor, encoding every frame and closing it.
double RunOurs(const BenchCodec& codec, const Frames& frames, bool& onePacketEach) {
  const BitmapInfoHeader input = platform::DibHeader(frames.width, frames.height, 32);
  FourCC code;
  std::memcpy(&code.value, codec.code, 4);
  const double start = SelfCpuSeconds();
  {
    // The inner block destroys the encoder before the clock is read again, so that closing it is
    // part of the cost.
    auto encoder = FrameEncoder::Open(CompressOptions{code}, input, 30);
    if (!encoder) return -1;
    size_t packets = 0;
    auto takeReady = [&] {
      while (const auto packet = encoder->TakePacket()) {
        ++packets;
        // The flag is only ever and-ed, so one empty packet in any round keeps it false for the
        // rest of that codec's rounds.
        onePacketEach = onePacketEach && packet->size > 0;
      }
    };
    for (const auto& frame : frames.dib) {
      if (!encoder->Send(frame.data(), frame.size())) return -1;
      takeReady();
    }
    // Finishing may release packets the encoder held back, hence one more drain before the count
    // is compared.
    if (!encoder->Finish()) return -1;
    takeReady();
    onePacketEach = onePacketEach && packets == frames.dib.size();
  }
  return SelfCpuSeconds() - start;
}

// Above a 720p30 pixel rate our H.264 switches to x264's ultrafast preset;
// ffmpeg gets the same preset there, so that both sides do the same work.
std::vector<std::string> FfmpegArgsFor(const BenchCodec& codec, const Frames& frames) {
  std::vector<std::string> args = codec.ffmpegArgs;
  // The rate is always 30, so comparing pixels per frame is enough: 1920x1080 is 2073600, above
  // 921600, and becomes ultrafast; 640x480 and 1280x720 itself keep veryfast.
  if (std::strcmp(codec.code, "H264") == 0 &&
      static_cast<int64_t>(frames.width) * frames.height > int64_t{1280} * 720) {
    std::replace(args.begin(), args.end(), std::string("veryfast"), std::string("ultrafast"));
  }
  return args;
}

std::vector<std::string> FfmpegCommand(const Frames& frames,
                                       const std::vector<std::string>& codec) {
  // Raw video has no header, so format, size and rate must stand before -i, where they describe
  // the input; the codec's arguments come after it and apply to the output.
  std::vector<std::string> argv{
      "ffmpeg",     "-v",
      "error",      "-nostdin",
      "-f",         "rawvideo",
      "-pix_fmt",   "bgr0",
      "-s",         std::to_string(frames.width) + "x" + std::to_string(frames.height),
      "-framerate", "30",
      "-i",         frames.rawFile.string()};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"-f", "null", "-"});
  return argv;
}

// Sorts its own copy and needs at least one value. An even count averages the middle two: 1, 2, 4,
// 9 give 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  int frameCount = 60;
  int rounds = 5;
  std::vector<std::string> sizes{"1920x1080", "640x480"};
  std::vector<std::string> only;
  // Options are read in pairs; an unknown key is skipped with its value, and a last key without a
  // value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    // Text that is not a number reads as 0 and is raised to 1, which also keeps the divisions by
    // the frame count valid.
    if (key == "--frames") frameCount = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--sizes") sizes = Split(argv[i + 1]);
    if (key == "--codecs") only = Split(argv[i + 1]);
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/bench-codecs-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;

  std::printf("%d frames of testsrc2, %d rounds; CPU ms per frame (user+sys), median\n", frameCount,
              rounds);
  std::printf("%-6s %-10s %10s %10s %12s %s\n", "codec", "size", "ours", "ffmpeg", "ours/ffmpeg",
              "one packet per frame");
  int status = 0;
  for (const std::string& size : sizes) {
    int width = 0, height = 0;
    Frames frames;
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 ||
        !MakeFrames(width, height, frameCount, folder, frames)) {
      std::fprintf(stderr, "cannot make %s frames\n", size.c_str());
      status = 1;
      continue;
    }
    for (const BenchCodec& codec : BenchCodecs()) {
      if (!only.empty() && std::find(only.begin(), only.end(), codec.code) == only.end()) continue;
      std::vector<double> ours, theirs, ratios;
      bool onePacketEach = true;
      bool failed = false;
      for (int r = 0; r < rounds && !failed; ++r) {
        const double a = RunOurs(codec, frames, onePacketEach);
        const double b = RunMeasured(FfmpegCommand(frames, FfmpegArgsFor(codec, frames)));
        // wrapped_avframe passes the frames on unencoded, leaving only the start-up and reading
        // cost.
        const double idle = RunMeasured(FfmpegCommand(frames, {"-c:v", "wrapped_avframe"}));
        if (a < 0 || b < 0 || idle < 0) {
          failed = true;
          break;
        }
        // Noise can make the idle run cost as much as the encoding one; the floor keeps the
        // divisor positive. With a = 0.99, b = 1.20 and idle = 0.30, encoding took 0.90 and the
        // ratio is 1.10.
        const double encodeOnly = std::max(b - idle, 1e-6);
        ours.push_back(a * 1000 / frameCount);
        theirs.push_back(encodeOnly * 1000 / frameCount);
        ratios.push_back(a / encodeOnly);
      }
      if (failed) {
        std::printf("%-6s %-10s   failed\n", codec.code, size.c_str());
        status = 1;
        continue;
      }
      // The ratio column is a median of its own, so it need not equal the quotient of the two
      // columns before it.
      std::printf("%-6s %-10s %10.2f %10.2f %11.2fx %s\n", codec.code, size.c_str(), Median(ours),
                  Median(theirs), Median(ratios), onePacketEach ? "yes" : "NO");
      std::fflush(stdout);
    }
    // Only one size's raw file is on disk at a time; one left by a failed MakeFrames goes with the
    // folder at the end.
    std::filesystem::remove(frames.rawFile);
  }
  std::filesystem::remove_all(folder);
  return status;
}
