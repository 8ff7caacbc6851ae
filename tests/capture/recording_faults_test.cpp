// Recording when things go wrong, on a private X server: a disk that fills
// up, a read-only place, a missing sound device, and recordings killed at
// random moments. Every movie left behind must decode with ffmpeg.
//   test_recording_faults            (seed of the kill moments: GLIMMERBOX_FAULT_SEED)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_window.h"
#include "capture/capture_session.h"
#include "capture/x_screen_source.h"
#include "support/avi_index.h"
#include "support/child_process.h"
#include "support/desktop_main.h"
#include "support/external_tool.h"
#include "support/no_file_names.h"
#include "support/recorded_notices.h"
#include "support/small_disk.h"
#include "support/test_sound_sources.h"
#include "tools/tool_support.h"

namespace glimmerbox {
namespace {

using testsupport::ProbeStream;
using testsupport::SmallDisk;
using Kind = RecordingFault::Kind;

using testsupport::ProcessUntil;

// The frames of the movie's index that hold a picture (GStreamer, like
// ffmpeg, hands on no empty chunk): the OpenDML index, else the legacy one.
long IndexedPictures(const testsupport::VideoIndex& index) {
  const auto& listed = index.openDml.empty() ? index.legacy : index.openDml;
  return std::count_if(listed.begin(), listed.end(),
                       [](const testsupport::IndexedFrame& f) { return f.size > 0; });
}

// ffmpeg reads every stream of the movie to the end without a complaint, and
// GStreamer's AVI demuxer, a reader of its own, hands on every picture the
// movie's index lists (a movie killed before its first index is walked chunk
// by chunk: some picture, at most every chunk).
void ExpectDecodesCleanly(const std::filesystem::path& file) {
  const testsupport::ToolResult decode =
      testsupport::RunTool({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.exitCode, 0) << file;
  EXPECT_EQ(decode.err, "") << file;
  const testsupport::VideoIndex index = testsupport::ReadVideoIndex(file);
  const long read = testsupport::GstVideoChunks(file);
  if (index.openDml.empty() && index.legacy.empty()) {
    EXPECT_GT(read, 0) << file;
    EXPECT_LE(read, static_cast<long>(index.chunks)) << file;
  } else {
    EXPECT_EQ(read, IndexedPictures(index)) << file;
  }
}

class RecordingFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testsupport::TheDesktop().ok()); }
  void TearDown() override { session.reset(); }

  CaptureSession& MakeSession() {
    session.reset();
    captureWindow = std::make_unique<CaptureWindow>();
    captureWindow->show();
    screen = std::make_unique<XScreenSource>(*captureWindow);
    session = std::make_unique<CaptureSession>(notices, noChooser, *captureWindow, *screen);
    session->SetFaultHandler([this](const RecordingFault& fault) {
      std::lock_guard guard(faultLock);
      faults.push_back(fault);
    });
    EXPECT_TRUE(PlaceHoleOver(*session, *captureWindow, QRect(40, 30, 320, 240)));
    return *session;
  }

  std::vector<RecordingFault> Faults() {
    std::lock_guard guard(faultLock);
    return faults;
  }

  bool StartRaw(const std::filesystem::path& file, bool sound = false) {
    return session->StartRecording(
        MovieRequest{file.string(),
                     20,
                     false,
                     sound ? std::optional<SoundFormat>(SoundFormat{1, 16000, SampleType::kPcm16})
                           : std::nullopt,
                     {}});
  }

  testsupport::RecordedNotices notices;
  NoCompressorChooser noChooser;
  std::unique_ptr<CaptureWindow> captureWindow;  // outlives the session that records it
  std::unique_ptr<XScreenSource> screen;
  std::unique_ptr<CaptureSession> session;
  std::mutex faultLock;
  std::vector<RecordingFault> faults;
};

// The disk fills up while recording: the engine says so once, naming the
// file and the reason, writes nothing more, and the movie it stops holds
// every frame written before and decodes.
TEST_F(RecordingFaultsTest, DiskFillingUpIsToldOnceAndTheMovieEndsWhole) {
  SmallDisk disk(3 << 20);  // ten frames of 320 x 240 x 32 bits
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const auto file = disk / "full.avi";
  CaptureSession& s = MakeSession();
  ASSERT_TRUE(StartRaw(file));
  ASSERT_TRUE(ProcessUntil([&] { return !Faults().empty(); }, 20000)) << "no fault was told";
  const int32_t frames = s.FramesWritten();
  ProcessUntil([] { return false; }, 300);  // ticks go on until the GUI stops the movie
  EXPECT_EQ(s.FramesWritten(), frames) << "frames reached the file after the failure";
  ASSERT_EQ(Faults().size(), 1u);
  EXPECT_EQ(Faults()[0].kind, Kind::kMovieStopped);
  EXPECT_EQ(Faults()[0].message, "キャプチャファイル " + file.string() +
                                     " への書き込みに失敗しました。録画を停止しました。\n"
                                     "ディスクの空き容量が不足しています。");
  EXPECT_TRUE(s.IsCurrentMovie(Faults()[0].movie));
  s.StopRecording();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(ProbeStream(file, 0, "nb_read_frames", true), std::to_string(frames));
  ExpectDecodesCleanly(file);
  EXPECT_TRUE(notices.texts.empty());

  // The fault reaching the GUI thread only after the next movie started is
  // recognised as the old movie's and does not concern the new one.
  testsupport::TempDir dir;
  ASSERT_TRUE(StartRaw(dir / "next.avi"));
  EXPECT_FALSE(s.IsCurrentMovie(Faults()[0].movie));
  s.StopRecording();
  EXPECT_FALSE(s.IsCurrentMovie(Faults()[0].movie));
}

// Nothing can be written at all: the start fails with a message and leaves no
// file; a still fails, says why and leaves nothing either.
TEST_F(RecordingFaultsTest, FullOrReadOnlyDiskRefusesStartAndStillWithTheReason) {
  struct Case {
    const char* label;
    bool readOnly;
    std::string startMessage;  // %1: the movie's name
    std::string stillReason;
  };
  const Case cases[] = {
      {"full", false,
       "キャプチャファイル %1 に書き込めないため、録画を開始できません。\n"
       "ディスクの空き容量が不足しています。",
       "ディスクの空き容量が不足しています。"},
      {"read-only", true,
       "キャプチャファイル %1 のオープンに失敗しました。\n読み取り専用の場所には書き込めません。",
       "読み取り専用の場所には書き込めません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmallDisk disk(1 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    if (c.readOnly) {
      ASSERT_TRUE(disk.SetReadOnly(true));
    } else {
      ASSERT_TRUE(disk.Fill("filler"));
    }
    CaptureSession& s = MakeSession();
    faults.clear();
    notices.Clear();
    const auto movie = disk / "movie.avi";
    EXPECT_FALSE(StartRaw(movie));
    EXPECT_FALSE(s.MovieOpen());
    std::string expected = c.startMessage;
    expected.replace(expected.find("%1"), 2, movie.string());
    EXPECT_THAT(notices.texts, ::testing::ElementsAre(expected));
    EXPECT_FALSE(std::filesystem::exists(movie));

    for (const char* name : {"still.bmp", "still.jpg"}) {
      const auto still = disk / name;
      faults.clear();
      const ImageType type =
          std::string(name).ends_with(".bmp") ? ImageType::kBmp : ImageType::kJpeg;
      s.RequestStill(still.string(), type, true, 80, false);
      ASSERT_TRUE(ProcessUntil([&] { return !Faults().empty(); }, 5000)) << name;
      EXPECT_EQ(Faults()[0].kind, Kind::kStillNotSaved);
      EXPECT_EQ(Faults()[0].message,
                "静止画ファイル " + still.string() + " の保存に失敗しました。\n" + c.stillReason);
      EXPECT_FALSE(std::filesystem::exists(still)) << name;
      EXPECT_FALSE(std::filesystem::exists(still.string() + ".part")) << name;
    }
    session.reset();
  }
}

// What was planted at a still's temporary name (a link to a victim, a FIFO,
// a link to a device) is never opened: the still is written under another
// name, becomes a file of its own, and the plant and its victim stay as they
// were. Before, the link was followed and the FIFO blocked the caller.
TEST_F(RecordingFaultsTest, StillsNeverOpenWhatIsPlantedAtTheirTemporaryName) {
  testsupport::TempDir dir;
  const auto victim = dir / "victim.txt";
  std::ofstream(victim) << "keep me";
  CaptureSession& s = MakeSession();
  int index = 0;
  const std::string plants[] = {"link", "fifo", "device"};
  const std::string extensions[] = {".bmp", ".jpg"};
  for (const std::string& plant : plants) {
    for (const std::string& extension : extensions) {
      SCOPED_TRACE(plant + extension);
      std::string name = "s";
      name += std::to_string(index++);
      name += extension;
      const auto still = dir / name;
      const std::filesystem::path part = still.string() + ".part";
      if (plant == "link") {
        std::filesystem::create_symlink(victim, part);
      } else if (plant == "fifo") {
        ASSERT_EQ(mkfifo(part.c_str(), 0600), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", part);
      }
      faults.clear();
      s.RequestStill(still.string(), extension == ".bmp" ? ImageType::kBmp : ImageType::kJpeg, true,
                     80, false);
      ASSERT_TRUE(ProcessUntil([&] { return std::filesystem::exists(still); }, 5000))
          << "no still was saved";
      EXPECT_TRUE(Faults().empty());
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(still)));
      EXPECT_GT(std::filesystem::file_size(still), 1000u);
      EXPECT_TRUE(std::filesystem::is_symlink(part) || std::filesystem::is_fifo(part));
    }
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  // Nothing but the stills, the plants and the victim: no temporary file stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 13);
}

// A still name that is no file (a FIFO, a folder, a device) is refused at
// once, with the reason, and stays as it was.
TEST_F(RecordingFaultsTest, AStillNameThatIsNoFileIsRefusedAtOnceWithTheReason) {
  testsupport::TempDir dir;
  CaptureSession& s = MakeSession();
  for (const char* extension : {".bmp", ".jpg"}) {
    for (const testsupport::NoFileName& c : testsupport::MakeNoFileNames(dir.path(), extension)) {
      SCOPED_TRACE(c.name);
      faults.clear();
      s.RequestStill(c.name.string(),
                     std::string(extension) == ".bmp" ? ImageType::kBmp : ImageType::kJpeg, true,
                     80, false);
      ASSERT_TRUE(ProcessUntil([&] { return !Faults().empty(); }, 5000));
      EXPECT_EQ(Faults()[0].message,
                "静止画ファイル " + c.name.string() + " の保存に失敗しました。\n" + c.reason);
      EXPECT_TRUE(c.Unchanged());
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);
}

// Seconds of sound ffmpeg decodes from the movie (AVI gives sound streams no
// duration of their own).
double DecodedSoundSeconds(const std::filesystem::path& movie) {
  const testsupport::ToolResult pcm =
      testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map",
                            "0:a", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
  return pcm.exitCode == 0 ? static_cast<double>(pcm.out.size()) / 2 / 48000 : -1;
}

// Pauses and resumes keep the sound with the picture: after twenty cycles the
// two streams' lengths (ffprobe) differ by at most 0.15 s, at every rate, and
// the paused time is in neither. Before, each cycle lost sound (the part of a
// block under way at the pause) and gained picture (the frame at the resume),
// some 70 ms a cycle at 30 fps.
TEST_F(RecordingFaultsTest, PausesAndResumesKeepTheSoundWithThePicture) {
  constexpr int kCycles = 20;
  constexpr int kRecordMs = 100, kPauseMs = 100;
  for (const unsigned fps : {15u, 30u, 60u}) {
    SCOPED_TRACE(std::to_string(fps) + " fps");
    testsupport::TempDir dir;
    const auto movie = dir / "paused.avi";
    CaptureSession& s = MakeSession();
    ASSERT_TRUE(s.StartRecording(
        MovieRequest{movie.string(), fps, false, SoundFormat{2, 48000, SampleType::kPcm16}, {}}));
    QElapsedTimer recorded;
    qint64 recordedMs = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      recorded.start();
      ProcessUntil([] { return false; }, kRecordMs);
      s.PauseRecording();
      recordedMs += recorded.elapsed();
      ProcessUntil([] { return false; }, kPauseMs);
      s.ResumeRecording();
    }
    recorded.start();
    ProcessUntil([] { return false; }, kRecordMs);
    s.StopRecording();
    recordedMs += recorded.elapsed();
    EXPECT_TRUE(Faults().empty()) << Faults()[0].message;
    const double video = std::atof(ProbeStream(movie, 0, "duration").c_str());
    const double sound = DecodedSoundSeconds(movie);
    std::printf(
        "%u fps, %d pause cycles: video %.3f s, sound %.3f s, apart %.3f s; recorded %.3f s\n", fps,
        kCycles, video, sound, std::abs(video - sound), recordedMs / 1000.0);
    EXPECT_LE(std::abs(video - sound), 0.15);
    // The paused time (2 s) is absent: the picture holds at most the time
    // recorded and the frame each resume writes at once.
    const double recordedSeconds = recordedMs / 1000.0;
    EXPECT_LT(video, recordedSeconds + (kCycles + 1.0) / fps + 0.2);
    ExpectDecodesCleanly(movie);
    session.reset();
  }
}

// The desktop's sound and a microphone mixed, through pauses, keep the sound
// with the picture as one device does; the microphone unplugged midway is
// told once, by name, and the movie goes on with the desktop's sound.
TEST_F(RecordingFaultsTest, TwoMixedSourcesKeepTheSoundWithThePictureAndALostOneIsToldOnce) {
  testsupport::TempDir dir;
  testsupport::UnpluggedMic mic;
  const auto movie = dir / "mixed.avi";
  CaptureSession& s = MakeSession();
  ASSERT_TRUE(
      s.StartRecording(MovieRequest{movie.string(),
                                    30,
                                    false,
                                    SoundFormat{2, 48000, SampleType::kPcm16},
                                    {testsupport::kDesktopSource, testsupport::kMicSource}}));
  for (int cycle = 0; cycle < 8; ++cycle) {
    if (cycle == 4) {
      ASSERT_TRUE(mic.Unplug());
    }
    ProcessUntil([] { return false; }, 150);
    s.PauseRecording();
    ProcessUntil([] { return false; }, 80);
    s.ResumeRecording();
  }
  ProcessUntil([] { return false; }, 150);
  EXPECT_TRUE(s.MovieOpen()) << "a lost source does not stop the movie";
  s.StopRecording();
  ASSERT_EQ(Faults().size(), 1u);
  EXPECT_EQ(Faults()[0].kind, Kind::kSoundLost);
  EXPECT_EQ(Faults()[0].message,
            "録音ソース testmic "
            "からの音声が途絶えました。以降はもう一方のソースの音声だけで録画を続けます。");
  const double video = std::atof(ProbeStream(movie, 0, "duration").c_str());
  const double sound = DecodedSoundSeconds(movie);
  std::printf("two sources, 8 pause cycles: video %.3f s, sound %.3f s, apart %.3f s\n", video,
              sound, std::abs(video - sound));
  EXPECT_GT(video, 1.0);
  EXPECT_LE(std::abs(video - sound), 0.15);
  ExpectDecodesCleanly(movie);
}

// A chosen source the server does not have at the start is told, and the
// other one records.
TEST_F(RecordingFaultsTest, AMixedSourceMissingAtTheStartIsToldAndTheOtherRecords) {
  testsupport::TempDir dir;
  const auto movie = dir / "one.avi";
  CaptureSession& s = MakeSession();
  ASSERT_TRUE(
      s.StartRecording(MovieRequest{movie.string(),
                                    20,
                                    false,
                                    SoundFormat{1, 16000, SampleType::kPcm16},
                                    {"glimmerbox-no-such-source", testsupport::kDesktopSource}}));
  ProcessUntil([&] { return s.FramesWritten() >= 10; }, 10000);
  s.StopRecording();
  ASSERT_EQ(Faults().size(), 1u);
  EXPECT_EQ(Faults()[0].kind, Kind::kSoundLost);
  EXPECT_EQ(Faults()[0].message,
            "録音ソース glimmerbox-no-such-source "
            "が見つかりません。もう一方のソースの音声だけで録画します。");
  EXPECT_GT(DecodedSoundSeconds(movie), 0.2);
}

// A sound device that cannot be opened, or one that makes sound up faster
// than real time (ALSA's "null"), is told once; the movie is recorded as
// before.
struct SoundDeviceCase {
  const char* name;
  const char* pcm;
  Kind kind;
  const char* message;
};

class SoundDeviceFaults : public RecordingFaultsTest,
                          public ::testing::WithParamInterface<SoundDeviceCase> {};

TEST_P(SoundDeviceFaults, AreToldOnceAndTheMovieGoesOn) {
  const SoundDeviceCase& c = GetParam();
  testsupport::TempDir dir;
  setenv("GLIMMERBOX_CAPTURE_PCM", c.pcm, 1);
  CaptureSession& s = MakeSession();
  unsetenv("GLIMMERBOX_CAPTURE_PCM");
  const auto movie = dir / "sound.avi";
  ASSERT_TRUE(StartRaw(movie, true));
  ProcessUntil([&] { return s.FramesWritten() >= 5; }, 10000);
  s.StopRecording();
  ASSERT_EQ(Faults().size(), 1u);
  EXPECT_EQ(Faults()[0].kind, c.kind);
  EXPECT_EQ(Faults()[0].message, c.message);
  EXPECT_GE(std::stoi(ProbeStream(movie, 0, "nb_read_frames", true)), 5);
  ExpectDecodesCleanly(movie);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SoundDeviceFaults,
    ::testing::Values(
        SoundDeviceCase{"missing", "glimmerbox_no_such_device", Kind::kSoundLost,
                        "録音デバイスを開けませんでした。音声なしで録画を続けます。"},
        SoundDeviceCase{"faster_than_real_time", "null", Kind::kSoundPaced,
                        "録音デバイスが実際の時間より速く音声を送ってきます。実在の録音デバイスでは"
                        "ない可能性があります。音声は時間に合わせて記録します。"}),
    [](const ::testing::TestParamInfo<SoundDeviceCase>& info) { return info.param.name; });

// --- Two writers, names that are no file ----------------------------------------

std::vector<std::string> RecordArgs(const std::filesystem::path& movie, const char* seconds) {
  return {GLIMMERBOX_RECORD_TOOL,
          "--rect",
          "40,30,320,240",
          "--fps",
          "20",
          "--codec",
          "DIB ",
          "--seconds",
          seconds,
          "--out",
          movie.string()};
}

// Runs the tool to its end, giving up (exit 124) after ten seconds: a start that
// blocks fails instead of hanging the suite.
testsupport::ToolResult RecordBriefly(const std::filesystem::path& movie) {
  std::vector<std::string> args = RecordArgs(movie, "1");
  args.insert(args.begin(), {"timeout", "10"});
  return testsupport::RunTool(args);
}

// A second recording of a movie that is being recorded is refused before it
// touches the file, saying why; the first movie comes out whole, every frame
// its header declares read by both readers. Before, the second emptied the
// file under the first.
TEST(OneWriterTest, ASecondRecordingOfTheSameMovieIsRefusedAndTheFirstStaysWhole) {
  testsupport::TempDir dir;
  const auto movie = dir / "same.avi";
  std::vector<std::string> args = RecordArgs(movie, "3");
  args.push_back("--progress");
  testsupport::ChildProcess first(args, {}, testsupport::ChildOutput::Pipe());
  ASSERT_TRUE(first.started());
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line)) << "the first recording never started";

  const testsupport::ToolResult second = RecordBriefly(movie);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.err, ::testing::HasSubstr("キャプチャファイル " + movie.string() +
                                               " のオープンに失敗しました。\n"
                                               "別のプログラムが書き込み中です。"));
  while (first.ReadLine(&line)) {
  }
  int status = 0;
  ASSERT_TRUE(first.WaitForExit(std::chrono::seconds(20), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string declared = ProbeStream(movie, 0, "nb_frames");
  EXPECT_GE(std::atoi(declared.c_str()), 40);
  EXPECT_EQ(ProbeStream(movie, 0, "nb_read_frames", true), declared);
  EXPECT_EQ(std::to_string(testsupport::GstVideoChunks(movie)), declared);
  ExpectDecodesCleanly(movie);
}

// A movie name that is a FIFO (no reader), a folder or a device is refused at
// once with the reason, never waited on. Before, a FIFO hung the start in
// open() where no signal but SIGKILL ended it.
TEST(OneWriterTest, AMovieNameThatIsNoFileIsRefusedAtOnceWithTheReason) {
  testsupport::TempDir dir;
  const std::vector<testsupport::NoFileName> cases =
      testsupport::MakeNoFileNames(dir.path(), ".avi");
  ASSERT_FALSE(cases.empty());
  for (const testsupport::NoFileName& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer took;
    took.start();
    const testsupport::ToolResult run = RecordBriefly(c.name);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_THAT(run.err, ::testing::HasSubstr("キャプチャファイル " + c.name.string() +
                                              " のオープンに失敗しました。\n" + c.reason));
    EXPECT_TRUE(c.Unchanged());
  }
}

// --- Killed recordings ---------------------------------------------------------

struct KillCase {
  const char* codec;
  unsigned fps;
  bool sound;
};
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.codec << " " << c.fps << " fps" << (c.sound ? " with sound" : "");
}

// Starts the recording tool, reads how many frames it has grabbed and kills
// it with SIGKILL once `killAfterMs` have passed since its first report.
// Returns the last count it reported, -1 when it never reported.
long RecordAndKill(const KillCase& c, const std::filesystem::path& movie, int killAfterMs) {
  std::vector<std::string> args = {GLIMMERBOX_RECORD_TOOL,
                                   "--rect",
                                   "40,30,320,240",
                                   "--fps",
                                   std::to_string(c.fps),
                                   "--codec",
                                   c.codec,
                                   "--seconds",
                                   "60",
                                   "--out",
                                   movie.string(),
                                   "--progress"};
  if (c.sound) args.insert(args.end(), {"--sound", "1,16000,1"});
  testsupport::ChildProcess tool(args, {}, testsupport::ChildOutput::Pipe());
  if (!tool.started()) return -1;
  long grabbed = -1;
  std::chrono::steady_clock::time_point firstReport;
  std::string line;
  while (tool.ReadLine(&line)) {
    long value = 0;
    if (std::sscanf(line.c_str(), "grabbed=%ld", &value) != 1) continue;
    const auto now = std::chrono::steady_clock::now();
    if (grabbed < 0) firstReport = now;
    grabbed = value;
    if (now - firstReport >= std::chrono::milliseconds(killAfterMs)) {
      tool.Signal(SIGKILL);
      break;
    }
  }
  // A report written just before the kill may still be in the pipe.
  while (tool.ReadLine(&line)) {
    long value = 0;
    if (std::sscanf(line.c_str(), "grabbed=%ld", &value) == 1) grabbed = value;
  }
  tool.WaitForExit(std::chrono::seconds(30));
  return grabbed;
}

// Killed at a seeded random moment, every movie decodes and holds all but at
// most one second of the frames grabbed before the kill. Release builds only:
// under the sanitizers the encoders are too slow for the bound to mean much.
TEST(KilledRecordingTest, EveryMovieDecodesAndLosesAtMostOneSecond) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "random kills run in the release build only";
#endif
  const char* seedText = std::getenv("GLIMMERBOX_FAULT_SEED");
  const unsigned seed =
      seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 20261215u;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> killAfter(600, 2500);
  const KillCase cases[] = {
      {"DIB ", 30, false}, {"ULRG", 15, false}, {"H264", 2, false}, {"H264", 30, true}};
  testsupport::TempDir dir;
  int trial = 0;
  for (const KillCase& c : cases) {
    const int afterMs = killAfter(random);
    SCOPED_TRACE(::testing::PrintToString(c) + ", killed " + std::to_string(afterMs) +
                 " ms in, seed " + std::to_string(seed));
    const auto movie = dir / ("killed" + std::to_string(trial++) + ".avi");
    const long grabbed = RecordAndKill(c, movie, afterMs);
    ASSERT_GT(grabbed, 0) << "the recording never started";
    ExpectDecodesCleanly(movie);
    // Counted from the file's chunks: a repeated frame is an empty chunk,
    // which a decoder skips, and a killed movie has no index.
    const testsupport::VideoIndex index = testsupport::ReadVideoIndex(movie);
    const long stored = index.chunks;
    // The index a reader without a chunk walk (GStreamer) goes by is at most a
    // second behind the chunks.
    EXPECT_LE(stored - static_cast<long>(index.openDml.size()), static_cast<long>(c.fps))
        << "the index lags more than a second";
    std::printf("killed %s %u fps%s after %d ms: grabbed %ld, stored %ld, lost %ld\n", c.codec,
                c.fps, c.sound ? " with sound" : "", afterMs, grabbed, stored, grabbed - stored);
    EXPECT_LE(grabbed - stored, static_cast<long>(c.fps)) << "more than a second was lost";
    if (c.sound) {
      EXPECT_EQ(ProbeStream(movie, 1, "codec_type"), "audio");
    }
  }
}

}  // namespace
}  // namespace glimmerbox

// A painted screen without a window manager.
testsupport::DesktopOptions testsupport::DesktopOfThisProgram(int, char**) {
  DesktopOptions options;
  options.painted = true;
  return options;
}
