// Still writers side by side with their plain counterparts on one 1920x1080
// 32-bit frame: WriteJpegFile against the cjpeg program compressing the same
// picture at the same quality (CPU time per image, the child's as wait4 counts
// it), and WriteBmpFile against one plain write() of the same bytes. After the
// runs the medians of the repetitions are printed as ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/formats/bitmap_info.h"
#include "still/bmp_writer.h"
#include "still/jpeg_writer.h"

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop-like picture: a gradient, flat panels and rows of busy "text".
struct Frame {
  platform::BitmapInfoHeader header{};
  std::vector<uint8_t> pixels;
};

Frame MakeDesktopFrame() {
  Frame frame;
  frame.header = {
      40, kWidth, kHeight, 1, 32, platform::kBiRgb, platform::DibStride(kWidth, 32) * kHeight,
      0,  0,      0,       0};
  frame.pixels.resize(frame.header.biSizeImage);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = frame.pixels.data() + static_cast<size_t>(y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x, p += 4) {
      seed = seed * 1103515245u + 12345u;
      uint8_t r = static_cast<uint8_t>(x * 255 / kWidth),
              g = static_cast<uint8_t>(y * 255 / kHeight), b = 160;
      const bool panel = (x / 240 + y / 180) % 3 == 0;
      if (panel) r = g = b = 236;
      if (panel && (y % 18) < 12 && ((seed >> 16) & 3) == 0) r = g = b = 20;  // glyph strokes
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 0xFF;
    }
  }
  return frame;
}

struct Fixture {
  Frame frame = MakeDesktopFrame();
  std::filesystem::path dir;
  std::filesystem::path ppm;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "still-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    ppm = dir / "frame.ppm";
    // The same picture for cjpeg, converted the way the writer converts it.
    std::vector<uint8_t> rgb(3u * kWidth * kHeight);
    std::vector<uint8_t*> rows(kHeight);
    for (int i = 0; i < kHeight; ++i) rows[i] = rgb.data() + 3u * kWidth * i;
    if (!glimmerbox::ConvertFrameToRgbRows(&frame.header, frame.pixels.data(), 3 * kWidth,
                                           rows.data())) {
      std::abort();
    }
    FILE* file = std::fopen(ppm.c_str(), "wb");
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Every benchmark reports its CPU time per image in this counter, so the
// in-process runs and the child process runs compare like for like.
void ReportCpu(benchmark::State& state, double seconds) {
  state.counters["cpu_ms"] = benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_WriteJpegFile(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = (f.dir / "ours.jpg").string();
  const int quality = static_cast<int>(state.range(0));
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    if (!glimmerbox::WriteJpegFile(&f.frame.header, f.frame.pixels.data(), quality, out.c_str())) {
      state.SkipWithError("WriteJpegFile failed");
      break;
    }
    cpu += ThreadCpuSeconds() - start;
  }
  ReportCpu(state, cpu);
}

// Runs cjpeg once and returns the CPU time (user + system) it used.
bool RunCjpeg(int quality, const std::string& in, const std::string& out, double* seconds) {
  const std::string q = std::to_string(quality);
  const char* argv[] = {"cjpeg",     "-quality", q.c_str(), "-outfile",
                        out.c_str(), in.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "cjpeg", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
             usage.ru_stime.tv_usec * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CjpegProcess(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = (f.dir / "cjpeg.jpg").string();
  double cpu = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!RunCjpeg(static_cast<int>(state.range(0)), f.ppm.string(), out, &seconds)) {
      state.SkipWithError("cjpeg failed");
      break;
    }
    state.SetIterationTime(seconds);
    cpu += seconds;
  }
  ReportCpu(state, cpu);
}

void BM_WriteBmpFile(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = (f.dir / "ours.bmp").string();
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    if (!glimmerbox::WriteBmpFile(&f.frame.header, f.frame.pixels.data(), out.c_str())) {
      state.SkipWithError("WriteBmpFile failed");
      break;
    }
    cpu += ThreadCpuSeconds() - start;
  }
  ReportCpu(state, cpu);
}

// The floor: the same number of bytes in one write() to a replaced file.
void BM_PlainWrite(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = (f.dir / "plain.bmp").string();
  std::vector<uint8_t> bytes(54 + f.frame.pixels.size(), 0);
  std::copy(f.frame.pixels.begin(), f.frame.pixels.end(), bytes.begin() + 54);
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    if (!ok) {
      state.SkipWithError("write failed");
      break;
    }
    cpu += ThreadCpuSeconds() - start;
  }
  ReportCpu(state, cpu);
}

// The pixel conversion alone, per depth, for a view of its share of a still.
void BM_ConvertFrameToRgbRows(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  platform::BitmapInfoHeader header = Shared().frame.header;
  header.biBitCount = static_cast<uint16_t>(bits);
  header.biSizeImage = platform::DibStride(kWidth, header.biBitCount) * kHeight;
  std::vector<uint8_t> pixels(Shared().frame.pixels.begin(),
                              Shared().frame.pixels.begin() + header.biSizeImage);
  std::vector<uint8_t> rgb(3u * kWidth * kHeight);
  std::vector<uint8_t*> rows(kHeight);
  for (int i = 0; i < kHeight; ++i) rows[i] = rgb.data() + 3u * kWidth * i;
  for (auto _ : state) {
    glimmerbox::ConvertFrameToRgbRows(&header, pixels.data(), 3 * kWidth, rows.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
}

constexpr int kRepetitions = 5;

BENCHMARK(BM_WriteJpegFile)
    ->Arg(75)
    ->Arg(95)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_CjpegProcess)
    ->Arg(75)
    ->Arg(95)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ConvertFrameToRgbRows)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmpFile)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// Prints as usual and keeps each repetition's CPU time per image.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto counter = run.counters.find("cpu_ms");
      if (counter == run.counters.end()) continue;
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      samples[key].push_back(counter->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double Median(const std::string& key) const {
    const auto found = samples.find(key);
    if (found == samples.end() || found->second.empty()) return 0;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  void PrintRatio(const char* label, const std::string& ours, const std::string& theirs) const {
    const double a = Median(ours), b = Median(theirs);
    if (a <= 0 || b <= 0) {
      std::printf("%-34s (not measured)\n", label);
      return;
    }
    std::printf("%-34s %8.2f ms vs %8.2f ms CPU per image: ratio %.2f\n", label, a, b, a / b);
  }

 private:
  std::map<std::string, std::vector<double>> samples;
};

}  // namespace

int main(int argc, char** argv) {
  // Alternate the repetitions of the benchmarks so that a busy moment on a
  // shared machine falls on both sides of a comparison alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedians of %d repetitions, ours / theirs:\n", kRepetitions);
  reporter.PrintRatio("WriteJpegFile q75 / cjpeg q75", "BM_WriteJpegFile/75", "BM_CjpegProcess/75");
  reporter.PrintRatio("WriteJpegFile q95 / cjpeg q95", "BM_WriteJpegFile/95", "BM_CjpegProcess/95");
  reporter.PrintRatio("WriteBmpFile / plain write()", "BM_WriteBmpFile", "BM_PlainWrite");
  benchmark::Shutdown();
  return 0;
}
