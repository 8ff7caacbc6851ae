/*
 * Drives recording and still capture through the main dialog's toolbars and checks both what the
 * window shows and which files are left on disk. The MainTabTest fixture builds a dialog over
 * settings in a temporary folder and collects message texts. Where the picture matters, a
 * ColourPatch covers the capture hole and changes colour between steps, and the colours are read
 * back from decoded frames. MeasuredSpan times the button presses, so that frame counts are held
 * to real time and not to the nominal waits. The clock text and the shutter sound are tested at
 * the end without a dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_window.h"
#include "app/level_bar_widget.h"
#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "app/pages/movie_page.h"
#include "app/pages/preview_page.h"
#include "app/pages/still_page.h"
#include "app/preview_box.h"
#include "app/settings_store.h"
#include "app/sound_format_dialog.h"
#include "app/still_bar.h"
#include "capture/capture_session.h"
#include "platform/ui/message_box.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/tool_bar.h"
#include "resources/shutter_sound.h"
#include "sound/level_meter.h"
#include "support/external_tool.h"
#include "support/small_disk.h"

namespace glimmerbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ProbeStream;
using testsupport::RunTool;

// Two of these colours differ by 180 in two channels, far beyond the tolerance of Near(), so a
// frame changed a little by lossy coding still matches one of them at most.
const QColor kBeforePause(220, 40, 40);
const QColor kDuringPause(40, 220, 40);
const QColor kAfterPause(40, 40, 220);

// A plain window of one colour laid over the capture window's hole, so that
// every grabbed frame tells what the screen showed at that moment.
class ColourPatch : public QWidget {
 public:
  // Without a parent the rectangle is taken in screen coordinates, and bypassing the window
  // manager keeps it from moving or framing the patch. The patch therefore covers exactly the
  // given area.
  explicit ColourPatch(const QRect& screenRect)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    // Showing the patch must not take the activation away from the dialog under test.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setGeometry(screenRect);
    show();
  }
  void Show(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    // Paints at once instead of at the next turn of the event loop, so the wait that follows is
    // spent on the display and not on a paint event still in the queue.
    repaint();
    QTest::qWait(150);  // until the server shows it
  }
};

// The limit is strict and holds per channel: 220 against 185 passes with a difference of 35, while
// 220 against 180 fails with exactly 40.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

// "hh:mm:ss:cc" back to milliseconds; -1 when it is not such a text.
int ClockMs(const QString& text) {
  // Only the number of parts is checked. An empty status text splits into a single part and so
  // gives -1.
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 4) return -1;
  // "00:00:01:20" gives 1 second and 20 hundredths, 1000 + 200 = 1200 ms. The text is exact to 10
  // ms only.
  return ((parts[0].toInt() * 60 + parts[1].toInt()) * 60 + parts[2].toInt()) * 1000 +
         parts[3].toInt() * 10;
}

// The colour at the centre of each decoded frame of a movie.
std::vector<QColor> FrameColours(const fs::path& movie) {
  // The decoded bytes are one raw run without frame borders, so the size has to come from the
  // stream's description.
  const int w = std::stoi(ProbeStream(movie, 0, "width"));
  const int h = std::stoi(ProbeStream(movie, 0, "height"));
  const std::vector<uint8_t> bgra = testsupport::DecodeVideo(movie, "bgra");
  const size_t frameBytes = static_cast<size_t>(w) * h * 4;
  std::vector<QColor> colours;
  // Stepping stops before an incomplete last frame, and a movie that decodes to nothing gives an
  // empty list.
  for (size_t at = 0; at + frameBytes <= bgra.size(); at += frameBytes) {
    // Row h / 2, column w / 2: at 320 x 240 this is pixel 120 * 320 + 160 = 38560, which starts at
    // byte 154240 of the frame.
    const uint8_t* p = bgra.data() + at + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
    // The bytes lie in the order blue, green, red, alpha, while QColor takes red first.
    colours.emplace_back(p[2], p[1], p[0]);
  }
  return colours;
}

// The centre colour of an image file as ffmpeg decodes it.
QColor ImageColour(const fs::path& image) {
  const std::vector<QColor> colours = FrameColours(image);
  // An invalid QColor reads as 0, 0, 0 and is not Near() any of the patch colours, so an image
  // without a frame fails the comparison.
  return colours.empty() ? QColor() : colours.front();
}

QColor CentreOf(QWidget* widget) {
  // grab() renders the widget itself and does not read the screen, so a window lying over it does
  // not change the result.
  const QImage image = widget->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// How long a stretch of recording really lasted. A loaded machine stretches
// the waits, so times and frame counts are bounded by what was measured: at
// least from the end of the press that began the stretch to the start of the
// press that ended it, at most from the start of the first to the end of the last.
class MeasuredSpan {
 public:
  // The press is timed from both sides. However long it takes, its duration counts towards the
  // upper bound only.
  void Begin(const std::function<void()>& press) {
    outerBegin = Clock::now();
    press();
    innerBegin = Clock::now();
  }
  void End(const std::function<void()>& press) {
    innerEnd = Clock::now();
    press();
    outerEnd = Clock::now();
  }
  // The getters mean something only after Begin and then End have run, since each difference needs
  // a time point from both.
  int ShortestMs() const { return Ms(innerEnd - innerBegin); }
  int LongestMs() const { return Ms(outerEnd - outerBegin); }
  // Frames at 10 a second, frame 0 at the press; one tick of slack each way.
  int FewestFrames() const { return ShortestMs() / 100 - 1; }
  // A stretch measured between 1500 and 1620 ms must hold at least 15 - 1 = 14 and at most 16 + 2
  // = 18 frames. The divisions round down, which the slack also covers.
  int MostFrames() const { return LongestMs() / 100 + 2; }

 private:
  using Clock = std::chrono::steady_clock;
  static int Ms(Clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  Clock::time_point outerBegin, innerBegin, innerEnd, outerEnd;
};

// The program as a user starts it, with its settings file in a fresh folder
// and message boxes collected instead of shown.
class MainTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the dialog is built, so whatever the dialog reads or writes from its first moment
    // on stays in the temporary folder. A later call of SetUp in the same test finds the same file
    // again.
    Settings().SetFile(dir / "Glimmerbox.reg");
    dialog = std::make_unique<MainDialog>();
    SetTheMainDialog(dialog.get());
    dialog->CreateModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    previousHook = platform::ui::SetMessageBoxHook(
        [this](const std::string& text, platform::ui::MessageIcon) { messages.push_back(text); });
    // Ten frames a second keeps the counts readable.
    Settings().MovieFrameRate = 10;
    // The rate was changed in the store directly, so the page's controls are filled from it again
    // to agree with it.
    moviePage().UpdateData(false);
  }
  void TearDown() override {
    // Goes through the command that closes the dialog, so its shutdown steps run before the object
    // is destroyed.
    dialog->Command(platform::ui::kIdCancel);
    platform::ui::SetMessageBoxHook(previousHook);
    dialog.reset();
  }

  MovieBar& bar() { return dialog->movieBar(); }
  StillBar& stillBar() { return dialog->stillBar(); }
  MoviePage& moviePage() { return dialog->moviePage(); }
  StillPage& stillPage() { return dialog->stillPage(); }
  PreviewPage& previewPage() { return dialog->previewPage(); }
  CaptureSession& session() { return dialog->captureSession(); }
  QString Status(int part) { return dialog->statusBar()->Text(part); }

  // Presses a toolbar button as the user does.
  void Press(platform::ui::ToolBar* toolbar, int command) {
    QAction* action = toolbar->Action(command);
    ASSERT_NE(action, nullptr);
    // Triggering a disabled action does nothing and reports nothing, so this is checked first. A
    // failed ASSERT leaves only this helper and not the calling test, which is why tests check the
    // bar's state after a press.
    ASSERT_TRUE(action->isEnabled()) << command;
    action->trigger();
  }
  void PressMovie(int command) { Press(bar().movieToolbar(), command); }
  void TypeName(platform::ui::Dialog& page, int edit, const fs::path& name) {
    page.Edit(edit)->setText(QString::fromStdString(name.string()));
  }

  // Which of the bar's controls are enabled, and the status text, per state.
  struct Look {
    // The tests fill these by position: {false, false, false, true, true, false, ...} means that
    // tabs, name and chooser are locked, start and stop can be pressed, and pause cannot.
    bool tabs, name, chooser, start, stop, pause;
    const char* status;
  };
  void ExpectLook(const Look& want) {
    platform::ui::ToolBar* movie = bar().movieToolbar();
    EXPECT_EQ(dialog->tabControl()->isEnabled(), want.tabs);
    EXPECT_EQ(bar().Control(MovieBar::kFileNameEdit)->isEnabled(), want.name);
    EXPECT_EQ(bar().fileToolbar()->IsButtonEnabled(MovieBar::kChooseFileCommand), want.chooser);
    EXPECT_EQ(movie->IsButtonEnabled(MovieBar::kStartCommand), want.start);
    EXPECT_EQ(movie->IsButtonEnabled(MovieBar::kStopCommand), want.stop);
    EXPECT_EQ(movie->IsButtonEnabled(MovieBar::kPauseCommand), want.pause);
    // The sound button has to stay usable in every state that is compared here, so Look has no
    // field for it.
    EXPECT_TRUE(movie->IsButtonEnabled(MovieBar::kSoundCommand));
    EXPECT_EQ(Status(0), QString::fromUtf8(want.status));
  }

  QRect HoleOnScreen() {
    CaptureWindow& window = dialog->captureWindow();
    const QRect hole = window.HoleRect();
    // HoleRect() is relative to the capture window. Only its corner needs mapping, since the size
    // is the same on the screen.
    return QRect(window.mapToGlobal(hole.topLeft()), hole.size());
  }

  // Members are destroyed in reverse order, so the folder outlives the dialog that has files in
  // it.
  testsupport::TempDir dir;
  std::unique_ptr<MainDialog> dialog;
  // The texts are kept in order of arrival and nothing clears them between steps, so a comparison
  // with the whole list also proves that no further box came up.
  std::vector<std::string> messages;
  platform::ui::MessageBoxHook previousHook;
};

// The patch is red for the first part, green only within the pause and blue for the second part. A
// green frame in the movie could therefore only have been taken during the pause.
TEST_F(MainTabTest, StartPauseResumeStopRecordsOnlyTheRecordedTime) {
  ColourPatch patch(HoleOnScreen());
  patch.Show(kBeforePause);
  const fs::path movie = dir / "take.avi";
  TypeName(bar(), MovieBar::kFileNameEdit, movie);
  const Look idle{true, true, true, true, false, false, ""};
  ExpectLook(idle);

  // The clock shows the whole recorded time as of its last 100 ms update; it
  // reads a millisecond clock of its own, hence a few ms of slack above.
  const auto clockFits = [](int shown, int shortest, int longest) {
    // For a stretch measured between 1500 and 1620 ms the clock may show 1250 to 1625. The wide
    // lower side covers the update interval and a tick that comes late.
    return shown >= shortest - 250 && shown <= longest + 5;
  };
  MeasuredSpan first;
  first.Begin([&] { PressMovie(MovieBar::kStartCommand); });
  ASSERT_EQ(bar().state(), MovieBar::Recording) << (messages.empty() ? "" : messages.front());
  ExpectLook({false, false, false, false, true, true, "動画録画中"});
  // qWait keeps the event loop running, so the clock and the preview go on being updated. A plain
  // sleep would stop them.
  QTest::qWait(1500);
  EXPECT_TRUE(Near(CentreOf(previewPage().previewBox()), kBeforePause));

  first.End([&] { PressMovie(MovieBar::kPauseCommand); });
  ExpectLook({false, false, false, true, true, false, "一時停止中"});
  // Lets an update already under way arrive first, because this reading is compared for equality
  // after the pause.
  QTest::qWait(150);
  const int atPause = ClockMs(Status(1));
  EXPECT_PRED3(clockFits, atPause, first.ShortestMs(), first.LongestMs());
  patch.Show(kDuringPause);
  QTest::qWait(1000);
  EXPECT_EQ(ClockMs(Status(1)), atPause) << "the clock must stand still in a pause";
  EXPECT_EQ(CentreOf(previewPage().previewBox()), QColor(Qt::black));

  // Changed before the second span begins. The 150 ms inside Show() then stay out of the measured
  // time, and the first frame after the pause is already blue.
  patch.Show(kAfterPause);
  MeasuredSpan second;
  second.Begin([&] { PressMovie(MovieBar::kStartCommand); });
  ExpectLook({false, false, false, false, true, true, "動画録画中"});
  QTest::qWait(1500);
  const int beforeStop = ClockMs(Status(1));
  second.End([&] { PressMovie(MovieBar::kStopCommand); });
  // Neither span covers the pause, so their sums bound the recorded time alone.
  const int shortest = first.ShortestMs() + second.ShortestMs();
  const int longest = first.LongestMs() + second.LongestMs();
  // The second wait is 1500 ms, so 1000 leaves room for a slow machine. A clock that restarted at
  // the resume would show about 1500 and fall short of atPause + 1000 - 250.
  EXPECT_PRED3(clockFits, beforeStop, atPause + 1000, longest) << "the clock goes on after a pause";
  ExpectLook(idle);
  const QString finalClock = Status(1);
  EXPECT_PRED3(clockFits, ClockMs(finalClock), shortest, longest);
  QTest::qWait(300);
  EXPECT_EQ(Status(1), finalClock) << "the last time stays after a stop";
  EXPECT_EQ(CentreOf(previewPage().previewBox()), QColor(Qt::black));

  // The movie holds the first part, then at once the second: nothing of the pause.
  const std::vector<QColor> frames = FrameColours(movie);
  ASSERT_FALSE(frames.empty());
  int before = 0;
  while (before < static_cast<int>(frames.size()) && Near(frames[before], kBeforePause)) ++before;
  // The first walk stops at the first frame that is not red, and this one goes on from there
  // through the blue ones. It reaches the end only if no other colour follows, so one stray frame
  // is enough to fail, and its index goes into the message.
  int after = before;
  while (after < static_cast<int>(frames.size()) && Near(frames[after], kAfterPause)) ++after;
  EXPECT_EQ(after, static_cast<int>(frames.size())) << "frame " << after << " is neither part";
  EXPECT_GE(before, first.FewestFrames());
  EXPECT_LE(before, first.MostFrames());
  EXPECT_GE(after - before, second.FewestFrames());
  EXPECT_LE(after - before, second.MostFrames());
  // At ten frames a second each frame stands for 100 ms, so a clock of 3000 ms belongs to about 30
  // frames.
  EXPECT_NEAR(static_cast<double>(frames.size()), ClockMs(finalClock) / 100.0, 5);
  EXPECT_TRUE(messages.empty());

  // The next movie's clock starts from nothing.
  TypeName(bar(), MovieBar::kFileNameEdit, dir / "next.avi");
  PressMovie(MovieBar::kStartCommand);
  QTest::qWait(350);
  // The movie before this one ran for about three seconds, so a clock that carried on from it
  // would be far above 900.
  EXPECT_LT(ClockMs(Status(1)), 900);
  PressMovie(MovieBar::kStopCommand);
}

TEST_F(MainTabTest, GeneratedNamesAndASecondStartRecordOneMovie) {
  Settings().CheckSeqMovieFile = 1;
  Settings().SeqMovieFileDir = (dir / "movies").string();
  Settings().SeqMovieFilePrefix = "m";
  Settings().SeqMovieFileCount = 7;
  moviePage().UpdateData(false);
  // The settings were changed without the window knowing. The page is refilled first, and then the
  // bar sets its controls again for generated names.
  bar().ShowIdle();
  const Look idle{true, false, false, true, false, false, ""};
  ExpectLook(idle);

  MeasuredSpan span;
  span.Begin([&] { PressMovie(MovieBar::kStartCommand); });
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  // The name is the prefix and the count padded to six digits, so m and 7 give m000007. The test
  // does not create the folder, so the start has to do it.
  const fs::path expected = dir / "movies" / "m000007.avi";
  EXPECT_EQ(bar().Edit(MovieBar::kFileNameEdit)->text().toStdString(), expected.string());
  EXPECT_FALSE(bar().Control(MovieBar::kFileNameEdit)->isEnabled());
  QTest::qWait(500);
  // The handler is called directly because the start button is disabled by now and Press() would
  // stop at its own check.
  bar().OnStart();  // pressed again while recording: nothing new
  // One start takes the count from 7 to 8. A second name used up by the repeated start would make
  // it 9.
  EXPECT_EQ(Settings().SeqMovieFileCount, 8u);
  QTest::qWait(500);
  span.End([&] { PressMovie(MovieBar::kStopCommand); });
  ExpectLook(idle);
  EXPECT_EQ(bar().Edit(MovieBar::kFileNameEdit)->text().toStdString(), expected.string());

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir / "movies")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.front(), expected);
  // This number comes from reading the stream through to its end, not from what the file's header
  // claims.
  const int frames = std::stoi(ProbeStream(expected, 0, "nb_read_frames", true));
  EXPECT_GE(frames, span.FewestFrames());
  EXPECT_LE(frames, span.MostFrames());
}

TEST_F(MainTabTest, MissingNameIsRefusedAndRatesOutsideTheRangeStillRecord) {
  PressMovie(MovieBar::kStartCommand);
  // The refusal leaves the bar idle, so the starts below work without a stop in between.
  EXPECT_EQ(bar().state(), MovieBar::Idle);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), "キャプチャファイル名が指定されていません。");

  struct Case {
    uint32_t stored;
    const char* recorded;
  };
  // A stored 0 is raised to 1 and a stored 100 is lowered to 60. ffprobe gives rates as fractions,
  // hence the "/1".
  for (const Case c : {Case{0, "1/1"}, Case{100, "60/1"}}) {
    SCOPED_TRACE(c.stored);
    Settings().MovieFrameRate = c.stored;
    const fs::path movie = dir / ("rate" + std::to_string(c.stored) + ".avi");
    TypeName(bar(), MovieBar::kFileNameEdit, movie);
    PressMovie(MovieBar::kStartCommand);
    ASSERT_EQ(bar().state(), MovieBar::Recording);
    QTest::qWait(200);
    PressMovie(MovieBar::kStopCommand);
    EXPECT_EQ(ProbeStream(movie, 0, "r_frame_rate"), c.recorded);
  }
}

// The disk filling up stops the movie as the stop button does, and the user
// is told which file and why; the movie holds what was written and decodes.
TEST_F(MainTabTest, AFullDiskStopsTheMovieAsTheStopButtonDoesAndSaysWhy) {
  // 3 << 20 is 3145728 bytes, small enough for a recording to fill within the wait below.
  testsupport::SmallDisk disk(3 << 20);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const fs::path movie = disk / "full.avi";
  TypeName(bar(), MovieBar::kFileNameEdit, movie);
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  // Nothing presses stop here: the bar has to return to idle by itself. The condition is checked
  // while events keep running, so the recording goes on until the disk is full.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar().state() == MovieBar::Idle; }, 30000))
      << "the movie was not stopped";
  ExpectLook({true, true, true, true, false, false, ""});
  // Comparing the whole list also demands a single message, so a failed write must not be reported
  // again and again.
  EXPECT_EQ(messages, std::vector<std::string>{"キャプチャファイル " + movie.string() +
                                               " への書き込みに失敗しました。録画を停止しました。\n"
                                               "ディスクの空き容量が不足しています。"});
  EXPECT_GT(std::stoi(ProbeStream(movie, 0, "nb_read_frames", true)), 0);
  const testsupport::ToolResult decode =
      testsupport::RunTool({"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "null", "-"});
  // With "-v error" ffmpeg prints errors only, and the null output throws the pictures away. An
  // empty text therefore means that decoding the whole movie raised no error.
  EXPECT_EQ(decode.err, "");
}

// A settings file may hold values the pages never offer. A JPEG quality
// above 100 and a sound format that is none of the offered ones are used as
// the nearest valid ones instead of losing the still or the movie's sound.
TEST_F(MainTabTest, StoredQualityAndSoundFormatOutsideTheOfferedOnesAreBroughtIn) {
  Settings().JpegQuality = 200;
  const fs::path still = dir / "quality200.jpg";
  TypeName(stillBar(), StillBar::kFileNameEdit, still);
  Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
  ASSERT_TRUE(fs::exists(still));
  // ffprobe reports a JPEG still under the codec name mjpeg.
  EXPECT_EQ(ProbeStream(still, 0, "codec_name"), "mjpeg");

  Settings().SamplingChannel = 7;
  Settings().SamplingRate = 12345;
  Settings().SampleType = 9;
  PressMovie(MovieBar::kSoundCommand);
  const fs::path movie = dir / "format.avi";
  TypeName(bar(), MovieBar::kFileNameEdit, movie);
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  QTest::qWait(300);
  PressMovie(MovieBar::kStopCommand);
  // Stream 0 is the picture and stream 1 the sound. The stored 7 channels become 2, the rate 12345
  // becomes 12000, and the sample type 9 is recorded as A-law.
  EXPECT_EQ(ProbeStream(movie, 1, "codec_name"), "pcm_alaw");
  EXPECT_EQ(ProbeStream(movie, 1, "channels"), "2");
  EXPECT_EQ(ProbeStream(movie, 1, "sample_rate"), "12000");
  // The bar keeps what it was given: the settings file gets back what it held.
  EXPECT_EQ(Settings().SamplingChannel, 7u);
  EXPECT_EQ(Settings().SamplingRate, 12345u);
  EXPECT_EQ(Settings().SampleType, 9u);
}

TEST_F(MainTabTest, ClosingTheWindowWhileRecordingLeavesACompleteMovie) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "recording");
    // The first pass destroys the dialog the fixture made, so the second one has to build its own.
    if (!dialog) SetUp();
    const fs::path movie = dir / (paused ? "paused.avi" : "recording.avi");
    TypeName(bar(), MovieBar::kFileNameEdit, movie);
    MeasuredSpan span;
    span.Begin([&] { PressMovie(MovieBar::kStartCommand); });
    QTest::qWait(700);
    if (paused) PressMovie(MovieBar::kPauseCommand);
    // Closing is the press that ends this span, since the close itself has to finish the movie. In
    // the paused pass the span includes the pause, which is why it serves as an upper bound only.
    span.End([&] { dialog->close(); });
    QTest::qWait(100);
    // The file is probed after the dialog is gone, so what is read is what the closing left
    // behind.
    dialog.reset();
    const int frames = std::stoi(ProbeStream(movie, 0, "nb_read_frames", true));
    // 700 ms at ten frames a second make about seven frames, and 5 leaves room for late ticks.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, span.MostFrames()) << span.LongestMs() << " ms";
    // nb_frames is the number the file states about itself, while frames was counted by reading.
    // They agree only if the header was completed when the window closed.
    EXPECT_EQ(ProbeStream(movie, 0, "nb_frames"), std::to_string(frames));
  }
  // TearDown uses the dialog without testing for null, and the last pass has reset it.
  SetUp();
}

TEST_F(MainTabTest, SoundIsRecordedAndTheBarsShowItOnlyWhileRecording) {
  PressMovie(MovieBar::kSoundCommand);
  ASSERT_EQ(Settings().CheckSoundCapture, 1u);
  ASSERT_TRUE(bar().movieToolbar()->IsButtonChecked(MovieBar::kSoundCommand));
  LevelBarWidget* bars[] = {previewPage().leftBar(), previewPage().rightBar()};
  // A bar counts as idle when its latest picture equals the resting picture for its own size, fill
  // by fill, and has no hold line. The fill counts are compared first, so one index is good for
  // both pictures in the loop.
  auto idle = [](LevelBarWidget* bar) {
    const MeterClientSize size = bar->canvas()->ClientSize();
    const MeterPicture now = bar->canvas()->Latest();
    const MeterPicture rest = LevelBar::IdlePicture(size);
    if (now.fillCount != rest.fillCount || now.hasHoldLine) return false;
    for (int i = 0; i < now.fillCount; ++i) {
      const MeterFill& a = now.fills[static_cast<size_t>(i)];
      const MeterFill& b = rest.fills[static_cast<size_t>(i)];
      if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom ||
          !(a.colour == b.colour)) {
        return false;
      }
    }
    return true;
  };
  // The bottom of the bar's inside, as it shows on the screen.
  auto bottomColour = [](LevelBarWidget* bar) {
    const QImage image = bar->grab().toImage();
    // The grabbed image includes the widget's frame. contentsRect() leaves it out, and the sample
    // is taken three pixels above the lowest inner row.
    const QRect inside = bar->contentsRect();
    return image.pixelColor(inside.center().x(), inside.bottom() - 3);
  };
  for (LevelBarWidget* b : bars) {
    EXPECT_TRUE(idle(b));
    EXPECT_EQ(bottomColour(b), QColor(0, 128, 0));
  }

  const fs::path movie = dir / "tone.avi";
  TypeName(bar(), MovieBar::kFileNameEdit, movie);
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  QTest::qWait(1000);
  for (LevelBarWidget* b : bars) {
    EXPECT_FALSE(idle(b));
    // The lowest segment is dark green, 128, at rest and bright green, 255, as soon as a level is
    // shown.
    EXPECT_EQ(bottomColour(b), QColor(0, 255, 0));
  }
  PressMovie(MovieBar::kPauseCommand);
  QTest::qWait(200);
  for (LevelBarWidget* b : bars) EXPECT_TRUE(idle(b));
  PressMovie(MovieBar::kStartCommand);
  QTest::qWait(1000);
  for (LevelBarWidget* b : bars) EXPECT_FALSE(idle(b));
  PressMovie(MovieBar::kStopCommand);
  QTest::qWait(200);
  for (LevelBarWidget* b : bars) {
    EXPECT_TRUE(idle(b));
    EXPECT_EQ(bottomColour(b), QColor(0, 128, 0));
  }

  // The sound server plays 1000 Hz: count the sign changes of the decoded track.
  EXPECT_EQ(ProbeStream(movie, 1, "channels"), "2");
  // Both channels are mixed into one, so neighbouring samples belong to the same wave. Interleaved
  // left and right samples would spoil the count of sign changes.
  const auto pcm = RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map",
                            "0:a:0", "-ac", "1", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
  // Without the silence the pause put in to keep the sound as long as the
  // picture (runs of exact zeros, which the tone never holds).
  const auto* decoded = reinterpret_cast<const int16_t*>(pcm.out.data());
  const size_t decodedCount = pcm.out.size() / 2;
  std::vector<int16_t> tone;
  // Each round looks at the run of zeros that starts at i. A sample that is not zero is copied
  // alone, a run of up to 15 zeros is copied whole, and a run of 16 or more is dropped. The step
  // is at least 1, so the loop ends.
  for (size_t i = 0; i < decodedCount;) {
    size_t zeros = 0;
    while (i + zeros < decodedCount && decoded[i + zeros] == 0) ++zeros;
    if (zeros < 16) tone.insert(tone.end(), decoded + i, decoded + i + std::max<size_t>(zeros, 1));
    i += std::max<size_t>(zeros, 1);
  }
  const int16_t* samples = tone.data();
  const size_t count = tone.size();
  const int rate = std::stoi(ProbeStream(movie, 1, "sample_rate"));
  // Two stretches of about a second each were recorded, so more than one second must be left
  // without the pause. The check also keeps count above zero for the divisions below.
  ASSERT_GT(count, static_cast<size_t>(rate));  // more than a second of sound
  size_t crossings = 0;
  double energy = 0;
  for (size_t i = 1; i < count; ++i) {
    // Zero counts as positive here, so a passage such as -3, 0, 4 is one crossing and not two.
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    energy += static_cast<double>(samples[i]) * samples[i];
  }
  // A wave crosses zero twice in each cycle. 4000 crossings in 96000 samples at 48000 a second are
  // 2000 cycles in 2 seconds, which is 1000 Hz.
  const double hertz = crossings / 2.0 / (static_cast<double>(count) / rate);
  EXPECT_NEAR(hertz, 1000, 50);
  // The root mean square shows that the tone has real strength, since even a very faint one would
  // give the right crossings.
  EXPECT_GT(std::sqrt(energy / count), 1000);
}

TEST_F(MainTabTest, SoundFormatLeftWithoutAChannelStillRecordsSound) {
  // A channel count from a damaged settings file selects neither button; OK
  // without a choice must leave a format that a movie can be recorded with.
  Settings().SamplingChannel = 0;
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  // The click below does not return while the format dialog is open, so a timer has to press OK
  // from inside the dialog's event loop. It polls because the moment the dialog appears is not
  // known, and seen keeps it to one press.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* format = dynamic_cast<SoundFormatDialog*>(QApplication::activeModalWidget());
    if (format == nullptr || seen) return;
    seen = true;
    poll.stop();
    format->Button(platform::ui::kIdOk)->click();
  });
  poll.start();
  moviePage().Button(MoviePage::kSoundFormatButton)->click();
  ASSERT_TRUE(seen);
  // OK replaced the stored 0 by one channel. The rest of the test proves that a movie recorded
  // with it holds sound.
  EXPECT_EQ(Settings().SamplingChannel, 1u);

  PressMovie(MovieBar::kSoundCommand);
  const fs::path movie = dir / "mono.avi";
  TypeName(bar(), MovieBar::kFileNameEdit, movie);
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  QTest::qWait(800);
  PressMovie(MovieBar::kStopCommand);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ProbeStream(movie, 1, "channels"), "1");
  const auto pcm = RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map",
                            "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
  EXPECT_GT(pcm.out.size(), 0u);
}

TEST_F(MainTabTest, PreviewSwitchTurnsPictureAndBarsOffTogether) {
  ColourPatch patch(HoleOnScreen());
  patch.Show(kBeforePause);
  PressMovie(MovieBar::kSoundCommand);
  QAbstractButton* check = previewPage().Button(PreviewPage::kPreviewCheck);
  ASSERT_TRUE(check->isChecked()) << "on by default";
  // Switched off before the start, so that no frame of this recording has reached the preview yet.
  check->click();
  TypeName(bar(), MovieBar::kFileNameEdit, dir / "preview.avi");
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);
  QTest::qWait(800);
  LevelBarWidget* left = previewPage().leftBar();
  const MeterPicture rest = LevelBar::IdlePicture(left->canvas()->ClientSize());
  // The serial grows with every picture given to the canvas. Its value is taken here to show below
  // that the bar is still being fed: an idle look would prove nothing if no sound arrived at all.
  const uint64_t published = left->canvas()->Serial();
  QTest::qWait(300);
  EXPECT_GT(left->canvas()->Serial(), published) << "blocks keep arriving";
  EXPECT_FALSE(left->canvas()->Latest().hasHoldLine);
  EXPECT_EQ(left->canvas()->Latest().fills[0].colour, rest.fills[0].colour);
  EXPECT_EQ(CentreOf(previewPage().previewBox()), QColor(Qt::black));

  check->click();  // on again: the next frame shows, the bars light up
  QTest::qWait(500);
  EXPECT_TRUE(Near(CentreOf(previewPage().previewBox()), kBeforePause));
  EXPECT_TRUE(left->canvas()->Latest().hasHoldLine);
  check->click();
  PressMovie(MovieBar::kStopCommand);

  // The switch was clicked three times, off, on and off again, so the close has to store 0 for it.
  // TearDown sends the same command once more afterwards.
  dialog->Command(platform::ui::kIdCancel);
  EXPECT_EQ(Settings().CheckPreview, 0u);
  EXPECT_EQ(Settings().CheckSoundCapture, 1u);
}

TEST_F(MainTabTest, StillsTakeTheTypeTheirNameAsksFor) {
  Settings().CheckShutterWav = 1;
  struct Case {
    const char* name;
    const char* codec;  // empty: refused
  };
  // Upper and mixed case are accepted, but .jpeg is not, although .jpg is. "ab" is shorter than
  // any extension, and the names in sub/dir and sub2 lead into folders that do not exist yet.
  const Case cases[] = {
      {"upper.JPG", "mjpeg"}, {"mixed.Bmp", "bmp"}, {"sub/dir/long.jpeg", ""},
      {"noextension", ""},    {"ab", ""},           {"sub2/plain.bmp", "bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const fs::path file = dir / c.name;
    TypeName(stillBar(), StillBar::kFileNameEdit, file);
    Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
    // Taken at once outside a recording: the file is there when the press returns.
    EXPECT_TRUE(fs::is_directory(file.parent_path())) << "the folder is made first";
    if (*c.codec == '\0') {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(messages, std::vector<std::string>{"指定された拡張子は利用できません。"});
    } else {
      EXPECT_TRUE(messages.empty());
      ASSERT_TRUE(fs::exists(file));
      EXPECT_EQ(ProbeStream(file, 0, "codec_name"), c.codec);
    }
  }
  messages.clear();
  TypeName(stillBar(), StillBar::kFileNameEdit, "");
  Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
  EXPECT_EQ(messages, std::vector<std::string>{"キャプチャファイル名が指定されていません。"});
}

// The patch changes colour between the two stills, so the colour of each tells whether it shows
// the recorded picture or the screen during the pause.
TEST_F(MainTabTest, StillsWhileRecordingComeFromTheMovieAndWhilePausedFromTheScreen) {
  ColourPatch patch(HoleOnScreen());
  patch.Show(kBeforePause);
  TypeName(bar(), MovieBar::kFileNameEdit, dir / "m.avi");
  PressMovie(MovieBar::kStartCommand);
  ASSERT_EQ(bar().state(), MovieBar::Recording);

  const fs::path recording = dir / "recording.bmp";
  TypeName(stillBar(), StillBar::kFileNameEdit, recording);
  Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
  // Served by a following tick; a loaded machine may take a while.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(recording); }, 3000));
  QTest::qWait(300);  // until it is written out
  EXPECT_TRUE(Near(ImageColour(recording), kBeforePause));

  PressMovie(MovieBar::kPauseCommand);
  patch.Show(kDuringPause);
  const fs::path paused = dir / "paused.jpg";
  TypeName(stillBar(), StillBar::kFileNameEdit, paused);
  Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
  ASSERT_TRUE(fs::exists(paused)) << "grabbed at once while paused";
  EXPECT_TRUE(Near(ImageColour(paused), kDuringPause)) << "the screen now, not the last frame";
  PressMovie(MovieBar::kStopCommand);

  // Generated still names: the box is disabled and shows the name just taken.
  Settings().CheckSeqStillFile = 1;
  Settings().SeqStillFileDir = (dir / "stills").string();
  Settings().SeqStillFileCount = 41;
  stillPage().UpdateData(false);
  // The page and the bar are refreshed separately: the page takes over the settings, and the bar
  // then locks its name box and chooser.
  stillBar().UpdateStillButtons();
  EXPECT_FALSE(stillBar().Control(StillBar::kFileNameEdit)->isEnabled());
  EXPECT_FALSE(stillBar().fileToolbar()->IsButtonEnabled(StillBar::kChooseFileCommand));
  EXPECT_TRUE(stillBar().captureToolbar()->IsButtonEnabled(StillBar::kTakeStillCommand));
  Press(stillBar().captureToolbar(), StillBar::kTakeStillCommand);
  // Without a prefix set here the name is just the count, 41 padded to six digits, and the type
  // comes out as bmp.
  const fs::path generated = dir / "stills" / "000041.bmp";
  EXPECT_TRUE(fs::exists(generated));
  EXPECT_EQ(stillBar().Edit(StillBar::kFileNameEdit)->text().toStdString(), generated.string());
}

TEST_F(MainTabTest, SaveAsDialogsOfferTheirTypes) {
  struct Case {
    // Each row carries its page, the box that receives the name and the call that opens the
    // dialog, so one loop can test both bars.
    platform::ui::Dialog* page;
    int edit;
    std::function<void()> open;
    QStringList filters;
    const char* suffix;
    const char* typed;
    const char* chosen;
  };
  const Case cases[] = {
      {&bar(),
       MovieBar::kFileNameEdit,
       [this] { bar().OnChooseFile(); },
       {"AVIファイル (*.avi)", "MKVファイル (*.mkv)", "MP4ファイル (*.mp4)"},
       "avi",
       "clip",
       "clip.avi"},
      {&stillBar(),
       StillBar::kFileNameEdit,
       [this] { stillBar().OnChooseStillFile(); },
       {"BMPファイル (*.bmp)", "JPEGファイル (*.jpg)"},
       "bmp",
       "shot",
       "shot.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    QStringList filters;
    QString suffix, initial;
    // Starts with the value the test rejects, so the check below fails if the dialog was never
    // reached.
    bool confirmsOverwrite = true;
    // c.open() blocks while its dialog is up, so the answer has to be scheduled before it. The
    // lambda fills the local variables by reference, and they are read once open() has returned.
    QTimer::singleShot(200, [&] {
      auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(fileDialog, nullptr);
      filters = fileDialog->nameFilters();
      suffix = fileDialog->defaultSuffix();
      // fileNameEdit is the object name Qt gives the name box in its own file dialog, so this
      // finds nothing in a dialog of the desktop.
      auto* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(nameEdit, nullptr);
      initial = nameEdit->text();
      confirmsOverwrite = !fileDialog->testOption(QFileDialog::DontConfirmOverwrite);
      // The typed name has no folder, so it is the dialog's current directory that decides where
      // it points.
      fileDialog->setDirectory(QString::fromStdString(dir.path().string()));
      nameEdit->setText(QString::fromUtf8(c.typed));
      // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
      // through the base still runs the file dialog's version, which checks the name and adds the
      // suffix.
      static_cast<QDialog*>(fileDialog)->accept();
    });
    c.open();
    EXPECT_EQ(filters, c.filters);
    EXPECT_EQ(suffix, QString::fromUtf8(c.suffix));
    EXPECT_EQ(initial, QStringLiteral("glimmerbox"));
    EXPECT_FALSE(confirmsOverwrite);
    // "clip" was typed without an extension, so clip.avi in the box shows that the default suffix
    // was added.
    EXPECT_EQ(c.page->Edit(c.edit)->text().toStdString(), (dir / c.chosen).string());
  }
}

TEST_F(MainTabTest, ToolbarsCarryTheirTooltipsAndImages) {
  struct Case {
    platform::ui::ToolBar* toolbar;
    int command;
    const char* tooltip;
  };
  const Case cases[] = {
      {bar().movieToolbar(), MovieBar::kStartCommand, "動画キャプチャ開始"},
      {bar().movieToolbar(), MovieBar::kStopCommand, "動画キャプチャ停止"},
      {bar().movieToolbar(), MovieBar::kPauseCommand, "動画キャプチャ一時停止"},
      {bar().fileToolbar(), MovieBar::kChooseFileCommand, "動画ファイル名指定"},
      {bar().movieToolbar(), MovieBar::kSoundCommand, "音声キャプチャON/OFF"},
      {stillBar().captureToolbar(), StillBar::kTakeStillCommand, "静止画キャプチャ"},
      {stillBar().fileToolbar(), StillBar::kChooseFileCommand, "静止画ファイル名指定"},
  };
  std::vector<QImage> images;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    QAction* action = c.toolbar->Action(c.command);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->toolTip(), QString::fromUtf8(c.tooltip));
    const QImage image = action->icon().pixmap(16, 15).toImage();
    EXPECT_EQ(image.size(), QSize(16, 15));
    // Each picture is compared with those before it, so the seven buttons are checked in 21 pairs.
    // Two buttons with the same image fail here.
    for (const QImage& other : images) EXPECT_NE(image, other) << "each button has its picture";
    images.push_back(image);
  }
  // actions() lists the separators as well as the buttons.
  EXPECT_EQ(bar().movieToolbar()->actions().size(), 9) << "five buttons and four separators";
  EXPECT_EQ(stillBar().captureToolbar()->actions().size(), 2);
}

TEST(ClockTextTest, ShowsHoursMinutesSecondsHundredths) {
  struct Case {
    uint32_t ms;
    const char* text;
  };
  // 65500 ms are 1 minute, 5 seconds and 50 hundredths. 3599999 must end in 99, so the hundredths
  // are cut and not rounded up. Hours may take more than two digits, and the largest 32-bit value
  // gives 1193 of them.
  for (const Case c :
       {Case{0, "00:00:00:00"}, Case{65500, "00:01:05:50"}, Case{3599999, "00:59:59:99"},
        Case{360000000, "100:00:00:00"}, Case{4294967295u, "1193:02:47:29"}}) {
    EXPECT_EQ(MovieBar::FormatElapsed(c.ms), c.text);
  }
}

TEST(ShutterSoundTest, IsAWaveFileThatFfprobeReads) {
  testsupport::TempDir dir;
  // ffprobe reads files, so the sound built into the program is written out first, byte for byte.
  const fs::path file = dir / "shutter.wav";
  const std::vector<uint8_t>& wave = ShutterWave();
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(wave.data(), 1, wave.size(), out);
  std::fclose(out);
  EXPECT_EQ(ProbeStream(file, 0, "codec_name"), "pcm_s16le");
  EXPECT_EQ(ProbeStream(file, 0, "channels"), "2");
  EXPECT_EQ(ProbeStream(file, 0, "sample_rate"), "44100");
  // A stereo frame of 16-bit samples takes 4 bytes, so 62208 bytes are 15552 frames, about 0.353
  // seconds at 44100 a second.
  EXPECT_NEAR(std::stod(ProbeStream(file, 0, "duration")), 62208.0 / 4 / 44100, 0.001);
  EXPECT_EQ(wave.size(), 44u + 62208u);
  // Not silence: a click the user hears.
  int16_t loudest = 0;
  // Starts behind the 44 header bytes, which are no samples. Each sample has its low byte first:
  // 0x34 followed by 0x12 gives 0x1234.
  for (size_t i = 44; i + 1 < wave.size(); i += 2) {
    const auto s = static_cast<int16_t>(wave[i] | (wave[i + 1] << 8));
    loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
  }
  EXPECT_GT(loudest, 8000);
}

}  // namespace
}  // namespace glimmerbox

// The D-Bus library that Qt's X platform loads keeps a buffer to the end of
// the process; the leak checker of sanitizer builds should not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Widgets need the application object before the first of them is built. The dialogs themselves
  // come from the fixture, so unlike the runner for a shared dialog this makes none.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
