#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ToolResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program found on PATH with the given arguments (no shell) and
// collects what it prints.
ToolResult RunTool(const std::vector<std::string>& argv);

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// ffprobe's value of one stream entry, e.g. ProbeStream(f, 0, "nb_read_frames", true),
// or of a whole section such as "stream_tags=title".
std::string ProbeStream(const std::filesystem::path& file, int stream, const std::string& entry,
                        bool countFrames = false);

// GStreamer's AVI demuxer as a second reader, independent of ffmpeg: the
// number of video chunks it hands on from the first video stream, -1 when the
// pipeline fails.
long GstVideoChunks(const std::filesystem::path& file);

// Decodes every frame of the video stream with ffmpeg into raw pixels of the
// given ffmpeg pixel format (e.g. "bgra"), top row first. Empty when ffmpeg fails.
std::vector<uint8_t> DecodeVideo(const std::filesystem::path& file, const std::string& pixFmt);

// Decodes every stored frame of the video stream and places each at its
// time, counted in frames of the movie's constant rate, until the next one:
// one picture per frame time, `frameTimes` of them, as a player shows them.
// An empty chunk (a repeat) shows the frame before. Empty when ffmpeg fails.
std::vector<std::vector<uint8_t>> DecodeVideoByFrameTime(const std::filesystem::path& file,
                                                         const std::string& pixFmt,
                                                         size_t frameTimes);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);

}  // namespace testsupport
