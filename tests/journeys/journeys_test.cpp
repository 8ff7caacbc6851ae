// The user's journeys: every instruction of the README's "Using Glimmerbox"
// done as a user does it, on the real `glimmerbox` on Xvfb with openbox, with
// input only through the X server (xdotool), and judged by the X server
// (geometry, pixels, windows) and by ffprobe on the files. One fixture, one
// table: each journey names the README claim it proves.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/child_process.h"
#include "support/external_tool.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;
using e2e::ClickOn;
using e2e::Desktop;
using e2e::Glimmerbox;
using e2e::MainWindowMap;
using e2e::Rect;
using e2e::WaitUntil;
using glimmerbox::MovieBar;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A user's home of its own (HOME: the videos and pictures folders are
// ~/Videos and ~/Pictures; "$HOME" in a setting's value names it), an xdg-open that notes what it
// was asked to open, and the real program on the test desktop, started as from that home.
class Journey {
 public:
  explicit Journey(const std::map<std::string, std::string>& settings)
      : desktop_(e2e::TheDesktop()) {
    fs::create_directories(bin());
    const fs::path xdgOpen = bin() / "xdg-open";
    std::ofstream(xdgOpen) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened().string() << "'\n";
    fs::permissions(xdgOpen, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // "$HOME" in a value stands for this home.
    std::map<std::string, std::string> values = settings;
    for (auto& [name, value] : values) {
      if (const size_t at = value.find("$HOME"); at != std::string::npos) {
        value.replace(at, 5, home.path().string());
      }
    }
    app_ = std::make_unique<Glimmerbox>(
        values, std::map<std::string, std::string>{
                    {"HOME", home.path().string()},
                    {"PATH", bin().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                });
  }

  bool Start() {
    if (!app_->WaitForWindows()) return false;
    map_ = std::make_unique<MainWindowMap>(desktop_, app_->mainWindow());
    return true;
  }

  Desktop& desktop() { return desktop_; }
  Glimmerbox& app() { return *app_; }
  const MainWindowMap& map() const { return *map_; }
  fs::path videos() const { return home.path() / "Videos"; }
  fs::path pictures() const { return home.path() / "Pictures"; }
  // What xdg-open was asked to open, one argument a line.
  std::string Opened() const { return ReadFile(opened()); }

  bool Click(const Rect& r) { return ClickOn(desktop_, r); }
  bool Movie(int command) { return Click(map_->MovieButton(command)); }
  // Clicks into a box, selects what it holds and types `text` over it.
  bool Type(const Rect& box, const std::string& text) {
    return Click(box) && desktop_.Key("ctrl+a") && desktop_.Xdotool({"type", "--delay", "5", text});
  }
  // Types `name` into the movie name box and presses ▶; the movie's file
  // (in the videos folder), once it records.
  fs::path StartMovie(const std::string& name) {
    EXPECT_TRUE(Type(map_->MovieNameBox(), name));
    EXPECT_TRUE(Movie(MovieBar::kStartCommand));
    const fs::path movie = videos() / name;
    EXPECT_TRUE(Recording(movie)) << "no movie " << movie << "\n" << app_->Output();
    return movie;
  }
  // Waits until `file` has grown past its first frame.
  bool Recording(const fs::path& file) {
    return WaitUntil([&] { return fs::exists(file) && fs::file_size(file) > 8192; });
  }
  // Waits until the program no longer holds `file` open.
  bool Closed(const fs::path& file) {
    return WaitUntil([&] { return !app_->HasOpen(file); });
  }
  // A top-level window of the program other than its own two with `title`.
  xcb_window_t WaitForDialog(const std::string& title) {
    xcb_window_t found = 0;
    WaitUntil([&] {
      for (xcb_window_t w : desktop_.FindWindows("", title)) {
        if (w != app_->mainWindow() && desktop_.IsViewable(w)) found = w;
      }
      return found != 0;
    });
    return found;
  }
  // Whether the program shows a tooltip window now.
  bool ToolTipShown() {
    for (xcb_window_t w : desktop_.FindWindows("")) {
      if (!desktop_.IsViewable(w)) continue;
      for (const std::string& type : desktop_.AtomListProperty(w, "_NET_WM_WINDOW_TYPE")) {
        if (type == "_NET_WM_WINDOW_TYPE_TOOLTIP") return true;
      }
    }
    return false;
  }

 private:
  fs::path bin() const { return home.path() / "bin"; }
  fs::path opened() const { return home.path() / "opened.txt"; }

  Desktop& desktop_;
  testsupport::TempDir home;
  std::unique_ptr<Glimmerbox> app_;
  std::unique_ptr<MainWindowMap> map_;
};

struct JourneyCase {
  const char* name;
  std::map<std::string, std::string> settings;
  std::function<void(Journey&)> walk;
};

// README: "type a file name ... The ▶ button starts, ■ stops"; a name that is
// not absolute goes into the videos folder, never the start-up folder; after ■
// the status bar's last part shows its name, the whole path under the pointer;
// the right-click menu's "フォルダを開く" opens its folder.
void TypedNameGoesToTheVideosFolder(Journey& j) {
  ASSERT_TRUE(j.Type(j.map().MovieNameBox(), "demo.avi"));
  const Rect namePart = j.map().StatusPart(3);
  const testsupport::Pixels emptyPart = j.desktop().ReadScreen(namePart);
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  const fs::path movie = j.videos() / "demo.avi";
  ASSERT_TRUE(j.Recording(movie)) << "no movie in " << j.videos() << "\n" << j.app().Output();
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  EXPECT_FALSE(fs::exists(fs::current_path() / "demo.avi")) << "written into the start-up folder";
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "codec_type"), "video");

  EXPECT_TRUE(WaitUntil([&] { return j.desktop().ReadScreen(namePart).rgb != emptyPart.rgb; }))
      << "the status bar does not show the movie's name";
  EXPECT_FALSE(j.ToolTipShown());
  j.desktop().Xdotool({"mousemove", std::to_string(namePart.x + 10),
                       std::to_string(namePart.y + namePart.height / 2)});
  EXPECT_TRUE(WaitUntil(std::bind(&Journey::ToolTipShown, &j), std::chrono::seconds(5)))
      << "no tooltip over the movie's name";

  const Rect client = j.map().client();
  ASSERT_TRUE(j.desktop().Click(client.x + 3, client.y + 3, 3));
  // The second item, below the about box's.
  ASSERT_TRUE(j.desktop().Click(client.x + 30, client.y + 3 + 30));
  EXPECT_TRUE(WaitUntil([&] { return !j.Opened().empty(); })) << "xdg-open was not asked";
  EXPECT_EQ(j.Opened(), "file://" + j.videos().string() + "\n");
}

// README: "choose one with the folder button": the Save As dialog is in
// Japanese and opens in the videos folder; its proposed name, taken as it
// is, records there.
void SaveAsDialogOpensInTheVideosFolder(Journey& j) {
  fs::create_directories(j.videos());
  ASSERT_TRUE(j.Click(j.map().MovieFileButton()));
  const xcb_window_t dialog = j.WaitForDialog("名前を付けて保存");
  ASSERT_NE(dialog, 0u) << "no Save As dialog with a Japanese title";
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(dialog)});
  j.desktop().Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(dialog); }));
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  const fs::path movie = j.videos() / "glimmerbox.avi";
  ASSERT_TRUE(j.Recording(movie)) << "no movie in " << j.videos();
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
}

// README: "Stills ... the camera button saves the frame under the hole as BMP
// or JPEG (by the name's extension)": a typed name that is not absolute goes
// into the pictures folder, while idle and while recording.
void StillsGoToThePicturesFolder(Journey& j) {
  ASSERT_TRUE(j.Type(j.map().StillNameBox(), "idle.bmp"));
  ASSERT_TRUE(j.Click(j.map().StillButton()));
  const fs::path idle = j.pictures() / "idle.bmp";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(idle) && fs::file_size(idle) > 54; }))
      << "no still in " << j.pictures();
  const fs::path movie = j.StartMovie("with-still.avi");
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_TRUE(j.Type(j.map().StillNameBox(), "recording.jpg"));
  ASSERT_TRUE(j.Click(j.map().StillButton()));
  const fs::path cut = j.pictures() / "recording.jpg";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(cut) && fs::file_size(cut) > 100; }));
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  const Rect hole = j.desktop().ShapeHole(j.app().captureWindow());
  for (const fs::path& still : {idle, cut}) {
    EXPECT_EQ(testsupport::ProbeStream(still, 0, "width"), std::to_string(hole.width)) << still;
    EXPECT_EQ(testsupport::ProbeStream(still, 0, "height"), std::to_string(hole.height)) << still;
  }
}

// Records `seconds` of a movie named `name` (typed) and stops; the file.
fs::path RecordFor(Journey& j, const std::string& name, double seconds) {
  const fs::path movie = j.StartMovie(name);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  EXPECT_TRUE(j.Movie(MovieBar::kStopCommand));
  EXPECT_TRUE(j.Closed(movie));
  return movie;
}

// The movie's length by its frames at its rate, in seconds.
double Seconds(const fs::path& movie) {
  const std::string frames = testsupport::ProbeStream(movie, 0, "nb_read_frames", true);
  const std::string rate = testsupport::ProbeStream(movie, 0, "r_frame_rate");
  const double fps =
      std::stod(rate.substr(0, rate.find('/'))) /
      std::stod(rate.find('/') == std::string::npos ? "1" : rate.substr(rate.find('/') + 1));
  return frames.empty() || fps <= 0 ? -1 : std::stod(frames) / fps;
}

// README: "Drag its caption to move it and its border to resize it ...
// whatever shows through its hole, at the hole's size": after the drags the
// movie has the new hole's size and shows what lies under its new place.
void CaptureWindowDraggedByCaptionAndBorder(Journey& j) {
  Desktop& d = j.desktop();
  const Rect start = d.RootGeometry(j.app().captureWindow());
  auto drag = [&](int x, int y, int dx, int dy) { return e2e::DragWithButton(d, x, y, dx, dy); };
  ASSERT_TRUE(drag(start.x + start.width / 2, start.y + 10, -300, -150));
  const Rect moved{start.x - 300, start.y - 150, start.width, start.height};
  ASSERT_TRUE(WaitUntil([&] { return d.RootGeometry(j.app().captureWindow()) == moved; }))
      << e2e::ToString(d.RootGeometry(j.app().captureWindow()));
  ASSERT_TRUE(drag(moved.right() - 2, moved.bottom() - 2, 40, 20));
  const Rect sized{moved.x, moved.y, moved.width + 40, moved.height + 20};
  ASSERT_TRUE(WaitUntil([&] { return d.RootGeometry(j.app().captureWindow()) == sized; }))
      << e2e::ToString(d.RootGeometry(j.app().captureWindow()));
  const Rect hole = d.ShapeHole(j.app().captureWindow());
  e2e::ColourWindow magenta(d, hole, 0xFF00FF);
  magenta.Lower();
  const fs::path movie = RecordFor(j, "moved.avi", 0.5);
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "width"), std::to_string(hole.width));
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "height"), std::to_string(hole.height));
  const std::vector<uint8_t> rgb = testsupport::DecodeVideo(movie, "rgb24");
  ASSERT_GE(rgb.size(), static_cast<size_t>(hole.width * hole.height * 3));
  const size_t middle = (static_cast<size_t>(hole.height / 2) * hole.width + hole.width / 2) * 3;
  EXPECT_EQ(rgb[middle], 0xFF);
  EXPECT_EQ(rgb[middle + 1], 0x00);
  EXPECT_EQ(rgb[middle + 2], 0xFF);
}

// README: "the "共通" tab moves and sizes it pixel by pixel".
void ArrowButtonsMoveAndSizeIt(Journey& j) {
  Desktop& d = j.desktop();
  ASSERT_TRUE(j.Click(j.map().Tab(3)));
  const Rect before = d.RootGeometry(j.app().captureWindow());
  for (int id : {glimmerbox::CommonPage::kMoveRight, glimmerbox::CommonPage::kMoveRight,
                 glimmerbox::CommonPage::kWider}) {
    ASSERT_TRUE(j.Click(j.map().CommonPageButton(id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  const Rect expected{before.x + 2, before.y, before.width + 1, before.height};
  EXPECT_TRUE(WaitUntil([&] { return d.RootGeometry(j.app().captureWindow()) == expected; }))
      << e2e::ToString(d.RootGeometry(j.app().captureWindow()));
}

// README: "❚❚ pauses and resumes (the paused time is left out of the movie)".
void PauseLeavesThePausedTimeOut(Journey& j) {
  const fs::path movie = j.StartMovie("paused.avi");
  ASSERT_FALSE(testing::Test::HasFailure());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(j.Movie(MovieBar::kPauseCommand));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  // About 1.6 s recorded of some 3.1 s between ▶ and ■.
  const double seconds = Seconds(movie);
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 2.6) << "the paused time is in the movie";
}

// README: "the speaker button records sound with the movie".
void SpeakerButtonRecordsSound(Journey& j) {
  ASSERT_TRUE(j.Movie(MovieBar::kSoundCommand));
  const fs::path movie = RecordFor(j, "sound.avi", 0.8);
  EXPECT_EQ(testsupport::ProbeStream(movie, 1, "codec_type"), "audio") << j.app().Output();
}

// README: "the "動画" tab's compressor button lists the compressors": ZMBV
// chosen there by the keyboard makes a ZMBV movie.
void CompressorChosenOnTheMovieTab(Journey& j) {
  ASSERT_TRUE(j.Click(j.map().Tab(1)));
  ASSERT_TRUE(j.Click(j.map().FromPageUnits(10, 20, Rect{105, 115, 30, 15})));
  const xcb_window_t dialog = j.WaitForDialog("ビデオの圧縮");
  ASSERT_NE(dialog, 0u);
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(dialog)});
  j.desktop().Xdotool({"type", "Zip"});
  j.desktop().Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(dialog); }));
  ASSERT_TRUE(j.Click(j.map().Tab(0)));
  const fs::path movie = RecordFor(j, "zmbv.avi", 0.5);
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "codec_name"), "zmbv");
}

// README: "a movie named .mkv or .mp4 while frames are stored uncompressed":
// ▶ names the compressors the container takes and offers the choice; No
// records nothing, Yes opens the compressor dialog and the movie is made with
// the compressor chosen there.
void UncompressedIntoMkvOffersTheCompressors(Journey& j) {
  ASSERT_TRUE(j.Type(j.map().MovieNameBox(), "offered.mkv"));
  const fs::path movie = j.videos() / "offered.mkv";
  for (const char* answer : {"Escape", "Return"}) {
    ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
    const xcb_window_t question = j.WaitForDialog("Glimmerbox");
    ASSERT_NE(question, 0u) << "no question\n" << j.app().Output();
    j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(question)});
    j.desktop().Key(answer);
    ASSERT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(question); }));
    if (std::string(answer) == "Escape") {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(fs::exists(movie)) << "recorded though the user said no";
    }
  }
  const xcb_window_t dialog = j.WaitForDialog("ビデオの圧縮");
  ASSERT_NE(dialog, 0u) << "no compressor dialog after yes";
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(dialog)});
  j.desktop().Xdotool({"type", "Zip"});
  j.desktop().Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(dialog); }));
  // Compressed, the still screen's frames are small: the file is there at once
  // but grows slowly.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(movie); })) << "no movie after the choice\n"
                                                            << j.app().Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "codec_name"), "zmbv");
}

// README: "turn on generated names on the "動画" tab": two starts, two
// numbered movies in the folder set there.
void GeneratedNamesNumberTheMovies(Journey& j) {
  ASSERT_TRUE(j.Click(j.map().Tab(1)));
  ASSERT_TRUE(j.Click(j.map().FromPageUnits(10, 20, Rect{5, 5, 10, 10})));
  ASSERT_TRUE(j.Click(j.map().Tab(0)));
  const fs::path folder = j.videos() / "numbered";
  for (const char* name : {"clip000000.avi", "clip000001.avi"}) {
    ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
    ASSERT_TRUE(j.Recording(folder / name)) << name << "\n" << j.app().Output();
    ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
    ASSERT_TRUE(j.Closed(folder / name));
  }
}

// README: "right-click anywhere in the main window and choose
// "Glimmerbox のﾊﾞｰｼﾞｮﾝ情報(&A)..."".
void RightClickShowsTheAboutBox(Journey& j) {
  const Rect client = j.map().client();
  ASSERT_TRUE(j.desktop().Click(client.x + 3, client.y + 3, 3));
  ASSERT_TRUE(j.desktop().Click(client.x + 20, client.y + 12));
  const xcb_window_t about = j.WaitForDialog("Glimmerboxのﾊﾞｰｼﾞｮﾝ情報");
  ASSERT_NE(about, 0u) << "no about box";
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(about)});
  j.desktop().Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(about); }));
}

// README: "Settings are saved when the window closes; closing while recording
// finishes the movie."
void ClosingWhileRecordingFinishesTheMovie(Journey& j) {
  const fs::path movie = j.StartMovie("closed.avi");
  ASSERT_FALSE(testing::Test::HasFailure());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(j.app().mainWindow())});
  j.desktop().Xdotool({"key", "--clearmodifiers", "alt+F4"});
  int status = 0;
  ASSERT_TRUE(j.app().WaitForExit(std::chrono::seconds(20), &status)) << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(Seconds(movie), 0.3);
  EXPECT_NE(ReadFile(j.app().SettingsFile()).find("\"CaptureWindowPlace\""), std::string::npos);
}

// Pixels of the decoded frames that are not magenta.
size_t NotMagenta(const std::vector<uint8_t>& rgb) {
  size_t count = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] != 0xFF || rgb[i + 1] != 0x00 || rgb[i + 2] != 0xFF) ++count;
  }
  return count;
}

// README: "The mouse pointer is drawn into frames when "共通" tab's pointer
// option is on": the pointer resting in the hole is in the movie only then.
void PointerOptionDrawsThePointer(Journey& j) {
  Desktop& d = j.desktop();
  const Rect hole = d.ShapeHole(j.app().captureWindow());
  e2e::ColourWindow magenta(d, hole, 0xFF00FF);
  magenta.Lower();
  auto record = [&](const std::string& name) {
    const fs::path movie = j.StartMovie(name);
    d.Xdotool({"mousemove", std::to_string(hole.x + hole.width / 2),
               std::to_string(hole.y + hole.height / 2), "sleep", "0.6"});
    EXPECT_TRUE(j.Movie(MovieBar::kStopCommand));
    EXPECT_TRUE(j.Closed(movie));
    return testsupport::DecodeVideo(movie, "rgb24");
  };
  const std::vector<uint8_t> without = record("without.avi");
  ASSERT_FALSE(without.empty());
  EXPECT_EQ(NotMagenta(without), 0u) << "a pointer in the movie with the option off";
  ASSERT_TRUE(j.Click(j.map().Tab(3)));
  ASSERT_TRUE(j.Click(j.map().FromPageUnits(10, 20, Rect{0, 5, 30, 10})));
  ASSERT_TRUE(j.Click(j.map().Tab(0)));
  EXPECT_GT(NotMagenta(record("with.avi")), 0u) << "no pointer in the movie with the option on";
}

// README: "The settings tabs are locked while a movie is open": a click on
// "動画" while recording leaves the main tab (its black preview box) shown.
void SettingsTabsAreLockedWhileRecording(Journey& j) {
  const Rect preview = e2e::Inside(j.map().PreviewBox(), 2);
  auto mainTabShown = [&] {
    return j.desktop().ReadScreen(preview).Count([](uint32_t p) { return p == 0; }) ==
           preview.width * preview.height;
  };
  ASSERT_TRUE(WaitUntil(mainTabShown));
  j.StartMovie("locked.avi");
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_TRUE(j.Click(j.map().Tab(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(mainTabShown()) << "the movie tab opened while recording";
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(j.videos() / "locked.avi"));
  ASSERT_TRUE(j.Click(j.map().Tab(1)));
  EXPECT_TRUE(WaitUntil([&] { return !mainTabShown(); })) << "the tabs stay locked after ■";
}

// README: "Global hot keys": turned on on the "拡張" tab, a key recorded in a
// box by pressing it, and the keys work while another program (an xterm,
// which keeps the focus and the typing) is in front: start, pause, resume,
// a still, stop, also with NumLock on. The movie leaves the paused time out.
void HotKeysWorkWhileAnotherProgramHasTheFocus(Journey& j) {
  Desktop& d = j.desktop();
  ASSERT_TRUE(j.Type(j.map().MovieNameBox(), "hotkeys.avi"));
  ASSERT_TRUE(j.Type(j.map().StillNameBox(), "hotkey.bmp"));
  ASSERT_TRUE(j.Click(j.map().Tab(4)));
  // The box's left part, its square and text (extra_page.cpp's template).
  ASSERT_TRUE(j.Click(j.map().PageControl(Rect{5, 11, 40, 10})));
  // The still's key, recorded as pressed: Ctrl+Alt+S instead of the suggested F11.
  ASSERT_TRUE(j.Click(j.map().PageControl(Rect{65, 49, 70, 12})));
  ASSERT_TRUE(d.Key("ctrl+alt+s"));

  // The other program: an xterm whose typing goes into a file.
  const fs::path typed = j.app().folder() / "typed.txt";
  testsupport::ChildProcess xterm({"xterm", "-T", "typing", "-geometry", "60x10+1200+700", "-e",
                                   "sh", "-c", "cat > '" + typed.string() + "'"},
                                  {{"DISPLAY", d.display()}}, testsupport::ChildOutput::Nowhere());
  const xcb_window_t terminal = d.WaitForWindow("", "typing");
  ASSERT_NE(terminal, 0u) << "no xterm";
  const Rect place = d.RootGeometry(terminal);
  ASSERT_TRUE(d.Click(place.x + place.width / 2, place.y + place.height / 2));
  const auto active = [&] {
    const std::vector<uint32_t> window = d.Property32(d.root(), "_NET_ACTIVE_WINDOW");
    return window.empty() ? 0u : d.TopLevelOf(window[0]);
  };
  ASSERT_TRUE(WaitUntil([&] { return active() == d.TopLevelOf(terminal); }))
      << "the xterm has not the focus";

  const fs::path movie = j.videos() / "hotkeys.avi";
  const auto seconds = [](double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
  };
  ASSERT_TRUE(d.Key("ctrl+shift+F9"));
  ASSERT_TRUE(j.Recording(movie)) << "the start key did not start\n" << j.app().Output();
  ASSERT_TRUE(d.Xdotool({"type", "--delay", "5", "typed while recording"}));
  seconds(1.0);
  ASSERT_TRUE(d.Key("ctrl+shift+F10"));
  seconds(1.5);  // paused: left out of the movie
  ASSERT_TRUE(d.Key("ctrl+shift+F10"));
  ASSERT_TRUE(d.Key("ctrl+alt+s"));
  const fs::path still = j.pictures() / "hotkey.bmp";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(still) && fs::file_size(still) > 54; }))
      << "the still key took no still";
  seconds(1.0);
  // A lock key on: the keys were grabbed with every lock combination.
  ASSERT_TRUE(d.Key("Num_Lock"));
  ASSERT_TRUE(d.Key("ctrl+shift+F9"));
  ASSERT_TRUE(d.Key("Num_Lock"));
  ASSERT_TRUE(j.Closed(movie)) << "the stop key did not stop";
  ASSERT_TRUE(d.Key("Return"));

  EXPECT_EQ(active(), d.TopLevelOf(terminal)) << "a hot key took the focus";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(typed) == "typed while recording\n"; }))
      << "the typing did not reach the xterm: '" << ReadFile(typed) << "'";
  // Recorded about 2 s (1 s, pause, 1 s and the still); the 1.5 s paused are not in it.
  const double length = Seconds(movie);
  EXPECT_GT(length, 1.6);
  EXPECT_LT(length, 3.2);
  const Rect hole = d.ShapeHole(j.app().captureWindow());
  EXPECT_EQ(testsupport::ProbeStream(still, 0, "width"), std::to_string(hole.width));
}

const JourneyCase kJourneys[] = {
    {"CaptureWindowDraggedByCaptionAndBorder", {}, CaptureWindowDraggedByCaptionAndBorder},
    {"ArrowButtonsMoveAndSizeIt", {}, ArrowButtonsMoveAndSizeIt},
    {"TypedNameGoesToTheVideosFolder", {}, TypedNameGoesToTheVideosFolder},
    {"SaveAsDialogOpensInTheVideosFolder", {}, SaveAsDialogOpensInTheVideosFolder},
    {"PauseLeavesThePausedTimeOut", {}, PauseLeavesThePausedTimeOut},
    {"SpeakerButtonRecordsSound", {}, SpeakerButtonRecordsSound},
    {"CompressorChosenOnTheMovieTab", {}, CompressorChosenOnTheMovieTab},
    {"UncompressedIntoMkvOffersTheCompressors", {}, UncompressedIntoMkvOffersTheCompressors},
    {"GeneratedNamesNumberTheMovies",
     {{"SeqMovieFileDir", "\"$HOME/Videos/numbered\""}, {"SeqMovieFilePrefix", "\"clip\""}},
     GeneratedNamesNumberTheMovies},
    {"StillsGoToThePicturesFolder", {}, StillsGoToThePicturesFolder},
    {"RightClickShowsTheAboutBox", {}, RightClickShowsTheAboutBox},
    {"PointerOptionDrawsThePointer", {}, PointerOptionDrawsThePointer},
    {"SettingsTabsAreLockedWhileRecording",
     {{"CheckPreview", "dword:00000000"}},
     SettingsTabsAreLockedWhileRecording},
    {"ClosingWhileRecordingFinishesTheMovie", {}, ClosingWhileRecordingFinishesTheMovie},
    {"HotKeysWorkWhileAnotherProgramHasTheFocus", {}, HotKeysWorkWhileAnotherProgramHasTheFocus},
};

class Journeys : public testing::TestWithParam<JourneyCase> {};

TEST_P(Journeys, Walk) {
  Journey journey(GetParam().settings);
  ASSERT_TRUE(journey.Start()) << journey.app().Output();
  GetParam().walk(journey);
}

INSTANTIATE_TEST_SUITE_P(Readme, Journeys, testing::ValuesIn(kJourneys),
                         [](const testing::TestParamInfo<JourneyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace journeys
