/*
 * Runs outside programs and turns what they leave behind into values a test can compare. RunTool
 * does the groundwork: it spawns the program, drains both output pipes until they close, then
 * collects the exit code. The ffprobe, ffmpeg and GStreamer helpers build an argument list, hand
 * it to RunTool and read its captured standard output, except for the chunk count, which comes
 * from files written into a TempDir. ReadFileBytes reads the disk directly.
 */
#include "support/external_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made at 1 and 2 do not inherit close-on-exec, so they survive into the program
  // while the original pipe ends disappear from it.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends here. While one stays open, read() never reports end
  // of file and the loop below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "cannot start " + argv[0];
    return result;
  }
  // Both pipes are watched at once. Reading one to its end first could deadlock, with the program
  // blocked on the other pipe once that is full.
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      // Besides data, revents also carries a hang-up, which poll reports unasked. The read then
      // returns 0 and the pipe is closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the slot can stay and index i keeps matching its
        // sink.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // Waiting comes after draining, since a program stuck on a full pipe would never exit. Death by
  // a signal gives -1, the same value as a program that did not start.
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "glimmerbox-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so pattern is the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A folder that a test left without owner write permission could not be emptied, so the
  // permissions are put back first. Errors go into a code because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ProbeStream(const std::filesystem::path& file, int stream, const std::string& entry,
                        bool countFrames) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  if (countFrames) argv.push_back("-count_frames");
  // "stream_tags=title" names its own section; a plain name is a stream field.
  const std::string section = entry.find('=') == std::string::npos ? "stream=" + entry : entry;
  argv.insert(argv.end(), {"-select_streams", std::to_string(stream), "-show_entries", section,
                           "-of", "default=nw=1:nk=1", file.string()});
  std::string out = RunTool(argv).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

long GstVideoChunks(const std::filesystem::path& file) {
  // One file per buffer the demuxer hands on (fakesink's messages are not
  // reliable for counting: gst-launch drops some when they come fast).
  const TempDir chunks;
  const ToolResult r = RunTool({"gst-launch-1.0", "-q", "filesrc", "location=" + file.string(), "!",
                                "avidemux", "name=demux", "demux.video_0", "!", "multifilesink",
                                "location=" + (chunks / "%06d").string()});
  if (r.exitCode != 0) return -1;
  // The %06d pattern gives each buffer its own numbered file, so directory entries equal buffers.
  // A pipeline that succeeds without video gives 0, not -1.
  return static_cast<long>(std::distance(std::filesystem::directory_iterator(chunks.path()), {}));
}

std::vector<uint8_t> DecodeVideo(const std::filesystem::path& file, const std::string& pixFmt) {
  // Raw video carries no header or frame separator, so the caller must know the picture size to
  // split the result.
  ToolResult r = RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0:v:0",
                          "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
  if (r.exitCode != 0) return {};
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::vector<std::vector<uint8_t>> DecodeVideoByFrameTime(const std::filesystem::path& file,
                                                         const std::string& pixFmt,
                                                         size_t frameTimes) {
  // Timestamps in the stream's time base, which for AVI is one frame.
  const ToolResult times =
      RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "frame=best_effort_timestamp", "-of", "csv=p=0", file.string()});
  // Every decoded frame once, in order, without ffmpeg filling gaps itself.
  const ToolResult pictures =
      RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0:v:0",
               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
  if (times.exitCode != 0 || pictures.exitCode != 0) return {};
  std::vector<int64_t> stamps;
  std::istringstream lines(times.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) stamps.push_back(std::stoll(line));
  }
  // With no separators in the raw data, the picture size comes from dividing by the number of
  // timestamps: 36 bytes and 3 stamps give 12 bytes each. A remainder means the two runs disagree
  // about the frames.
  if (stamps.empty() || pictures.out.size() % stamps.size() != 0) return {};
  const size_t pictureBytes = pictures.out.size() / stamps.size();
  std::vector<std::vector<uint8_t>> shown(frameTimes);
  for (size_t i = 0; i < stamps.size(); ++i) {
    // Each picture lasts until the next stamp, the last one until the end. Stamps 0, 2, 3 with
    // frameTimes 5 put picture 0 at times 0 and 1, picture 1 at 2, and picture 2 at 3 and 4.
    const int64_t until = i + 1 < stamps.size() ? stamps[i + 1] : static_cast<int64_t>(frameTimes);
    const auto first = pictures.out.begin() + static_cast<std::ptrdiff_t>(i * pictureBytes);
    // Negative stamps start at 0 and times past frameTimes are dropped, so the index stays in
    // range. Times before the first stamp keep an empty vector.
    for (int64_t t = std::max<int64_t>(stamps[i], 0);
         t < until && t < static_cast<int64_t>(frameTimes); ++t) {
      shown[static_cast<size_t>(t)].assign(first,
                                           first + static_cast<std::ptrdiff_t>(pictureBytes));
    }
  }
  return shown;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
