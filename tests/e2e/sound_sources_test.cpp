// The sound sources chosen on the "拡張" tab as a user chooses them: clicks
// on the two lists and the keys of their pop-up lists through xdotool (XTest)
// into the real program with openbox, then ▶ and ■ on the main tab. Judged by
// the movie on disk (both tones of the test sound server in its sound) and
// by the settings file the program writes when it is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/movie_bar.h"
#include "app/settings_table.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "platform/audio/server_capture.h"
#include "sound/recorder/tone_analysis.h"
#include "support/external_tool.h"
#include "support/test_sound_sources.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using glimmerbox::MovieBar;

// Where the extra page lies in the main window and where the group's lists
// lie on it (dialog units; the group starts at the page's row 92).
constexpr int kPageX = 10, kPageY = 20;
constexpr Rect kSourceListDu{45, 103, 90, 12};
constexpr Rect kMixListDu{45, 119, 90, 12};
constexpr int kExtraTab = 4;

// The item of `name` in a list whose first item is the default.
int ItemOf(const std::string& name) {
  const auto sources = platform::audio::ListServerSources();
  const auto found =
      std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.name == name; });
  return found == sources.end() ? -1 : static_cast<int>(found - sources.begin()) + 1;
}

// The program's windows that are mapped now; an open drop-down list adds
// its pop-up.
size_t MappedWindowsOf(Desktop& desktop, pid_t pid) {
  size_t count = 0;
  for (xcb_window_t w : desktop.FindWindows("")) {
    const auto owner = desktop.Property32(w, "_NET_WM_PID");
    if (!owner.empty() && owner[0] == static_cast<uint32_t>(pid) && desktop.IsViewable(w)) ++count;
  }
  return count;
}

// Opens the list with a click and picks the item with the pop-up's keys,
// each step once the pop-up has come or gone.
bool Choose(Desktop& desktop, pid_t pid, const Rect& list, int item) {
  const size_t closed = MappedWindowsOf(desktop, pid);
  if (!ClickOn(desktop, list)) return false;
  if (!WaitUntil([&] { return MappedWindowsOf(desktop, pid) > closed; })) return false;
  std::vector<std::string> keys{"key", "--delay", "60", "Home"};
  for (int i = 0; i < item; ++i) keys.push_back("Down");
  keys.push_back("Return");
  return desktop.Xdotool(keys) &&
         WaitUntil([&] { return MappedWindowsOf(desktop, pid) == closed; });
}

std::string ReadText(const fs::path& file) {
  const auto bytes = testsupport::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SoundSourcesOnTheExtraTab, ChosenByClicksTheyRecordTheDesktopAndTheMicrophoneMixed) {
  const int desktopItem = ItemOf(testsupport::kDesktopSource);
  const int micItem = ItemOf(testsupport::kMicSource);
  ASSERT_GT(desktopItem, 0) << "the test sound server is not running";
  ASSERT_GT(micItem, 0);

  testsupport::TempDir movies;
  namespace s = glimmerbox::setting;
  auto settings = RecordingSettings(movies.path(), false);
  settings[std::string(s::kCheckSoundCapture.name)] = Dword(1);
  settings[std::string(s::kSamplingChannel.name)] = Dword(1);
  settings[std::string(s::kSamplingRate.name)] = Dword(16000);
  settings[std::string(s::kSampleType.name)] = Dword(1);
  Glimmerbox app(settings);
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(TheDesktop(), app);
  const MainWindowMap map(TheDesktop(), app.mainWindow());

  ASSERT_TRUE(ClickOn(TheDesktop(), map.Tab(kExtraTab)));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(Choose(TheDesktop(), app.pid(), map.FromPageUnits(kPageX, kPageY, kSourceListDu),
                     desktopItem))
      << "the source list's pop-up did not come and go";
  ASSERT_TRUE(
      Choose(TheDesktop(), app.pid(), map.FromPageUnits(kPageX, kPageY, kMixListDu), micItem))
      << "the mix list's pop-up did not come and go";
  // Leaving the tab stores what it shows.
  ASSERT_TRUE(ClickOn(TheDesktop(), map.Tab(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ASSERT_TRUE(ClickOn(TheDesktop(), map.MovieButton(MovieBar::kStartCommand)));
  fs::path movie;
  ASSERT_TRUE(WaitUntil([&] {
    movie = FirstMovie(movies.path());
    return !movie.empty() && fs::file_size(movie) > 0;
  })) << "the recording did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(ClickOn(TheDesktop(), map.MovieButton(MovieBar::kStopCommand)));
  ASSERT_TRUE(WaitUntil([&] { return !app.HasOpen(movie); })) << "the movie was not closed";

  const std::vector<double> x = soundtest::Channel(soundtest::DecodeSound(movie), 1, 0);
  const double rate = 16000;
  ASSERT_GT(x.size(), static_cast<size_t>(rate)) << "less than a second of sound";
  // Past the start-up, in which the microphone fills up before it is mixed in.
  const size_t from = static_cast<size_t>(0.3 * rate);
  EXPECT_NEAR(soundtest::ToneAmplitude(x, from, x.size(), 1000, rate), 0.5, 0.03);
  EXPECT_NEAR(soundtest::ToneAmplitude(x, from, x.size(), 440, rate), 0.5, 0.03);

  // Closed from the task bar: the choice is in the settings file.
  AskWindowManagerToClose(TheDesktop(), app.mainWindow());
  ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(20))) << "still running";
  const std::string saved = ReadText(app.SettingsFile());
  EXPECT_NE(saved.find("\"SoundSource\"=\"testsink.monitor\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"SoundMixSource\"=\"testmic\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace e2e
