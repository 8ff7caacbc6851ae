// The settings pages as they run inside the program's main dialog, with its
// capture window on the X display of the test run.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture_window.h"
#include "app/global_hot_keys.h"
#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "app/pages/extra_page.h"
#include "app/pages/movie_page.h"
#include "app/pages/still_page.h"
#include "app/settings_store.h"
#include "app/sound_format_dialog.h"
#include "app/still_bar.h"
#include "app/tray_control.h"
#include "capture/capture_session.h"
#include "main_dialog_run.h"
#include "platform/hotkeys/x11_hot_keys.h"
#include "platform/ui/hot_key_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/up_down.h"
#include "resources/catalogue/texts.h"
#include "support/external_tool.h"

namespace glimmerbox {
namespace {

namespace fs = std::filesystem;

// Expected for text that isn't plain digits: the cases show it for "-5", "+5", "abc", "12a" and an
// empty box, while blanks around the digits, as in " 60\t", are accepted.
const std::string kNotANumber = "正の整数を入力してください。";
// Expected when the text is a number but lies outside the limits. Both limits are themselves
// allowed: with RangeText(1, 60), 1 and 60 pass while 0 and 61 are refused.
std::string RangeText(int min, int max) {
  return std::to_string(min) + " から " + std::to_string(max) + " までの整数を入力してください。";
}

// Dereferences the pointer unchecked, so the main dialog must exist before the first PageTest is
// constructed; the fixture's page references are bound through this call.
MainDialog& Main() { return *TheMainDialog(); }

// The values the pages hold at a first start.
void ResetPageSettings() {
  // The store is shared by the whole run, so a value one test leaves would reach the next.
  // MovieContainer is not among the fields reset here, which is why the tests that set it clear it
  // themselves.
  SettingsStore& s = Settings();
  s.CheckSeqMovieFile = 0;
  s.SeqMovieFileDir.clear();
  s.CheckMovieFileSubDir = 0;
  s.SeqMovieFilePrefix.clear();
  s.SeqMovieFileCount = 0;
  // The read tests rely on this number: a frame rate expected to be 20 after a failing read means
  // that the read never stored one. JpegQuality's 75 does the same work for the still page.
  s.MovieFrameRate = 20;
  s.CheckSeqStillFile = 0;
  s.SeqStillFileDir.clear();
  s.CheckStillFileSubDir = 0;
  s.SeqStillFilePrefix.clear();
  s.SeqStillFileCount = 0;
  s.SeqStillFileType = 0;
  s.JpegQuality = 75;
  s.CheckShutterWav = 0;
  s.CheckCursorCap = 0;
  s.CheckGlobalHotKeys = 0;
  s.HotKeyStartStop.clear();
  s.HotKeyPauseResume.clear();
  s.HotKeyStill.clear();
  s.SoundSource.clear();
  s.SoundMixSource.clear();
  s.CheckTrayIcon = 0;
  s.CheckHideWhileRecording = 0;
}

// Takes the text as UTF-8, so bytes that are not valid UTF-8 can't be put in this way; the test
// about such bytes goes through the store and InitPage instead.
void SetText(platform::ui::Dialog& page, int id, const std::string& text) {
  page.Edit(id)->setText(QString::fromStdString(text));
}
std::string TextOf(platform::ui::Dialog& page, int id) {
  return page.Edit(id)->text().toStdString();
}

// Each test gets a new fixture but works on the same dialog, pages and store. SetUp therefore
// brings the store and the pages back to a known state, and collects message box texts in
// `messages` so that tests can compare them.
class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook goes in before the pages load, because loading can already report a value that is
    // out of range. The lambda captures this fixture, so it must not stay installed after the
    // test.
    previous = platform::ui::SetMessageBoxHook(
        [this](const std::string& text, platform::ui::MessageIcon) { messages.push_back(text); });
    // The store must be reset before InitPages, since the pages take what they show from it.
    // Messages from that loading are then dropped, so a test sees just what it causes itself.
    ResetPageSettings();
    InitPages();
    messages.clear();
  }
  // Puts back the hook that was there before; the one from SetUp points into a fixture about to be
  // destroyed.
  void TearDown() override { platform::ui::SetMessageBoxHook(previous); }

  void InitPages() {
    moviePage.InitPage();
    stillPage.InitPage();
    commonPage.InitPage();
    extraPage.InitPage();
  }

  // These refer to pages owned elsewhere that outlive the fixture. Control states and the current
  // tab therefore carry over between tests unless InitPages or the test itself sets them.
  MoviePage& moviePage = Main().moviePage();
  StillPage& stillPage = Main().stillPage();
  CommonPage& commonPage = Main().commonPage();
  ExtraPage& extraPage = Main().extraPage();
  std::vector<std::string> messages;
  platform::ui::MessageBoxHook previous;
};

// One read of a page with two numbers in it, and what it must leave.
struct ReadCase {
  const char* label;
  std::string first;    // counter text
  std::string second;   // frame rate or quality text
  std::string message;  // empty: the read passes
  // Used just for rows with a message: the box expected to have its text selected after the
  // refusal. Passing rows put 0 here.
  int failingId;
  // What the store holds after the read, even a failing one. A number out of range is stored
  // before it is refused, so "1000000" leaves 1000000, whereas text that is no number leaves the
  // old value.
  std::uint32_t firstAfter;
  std::uint32_t secondAfter;
};

// The read goes counter, frame rate, check boxes, and stops at the first failure. Each row tells
// from the stored values how far it came.
TEST_F(PageTest, MoviePageReadsCounterAndFrameRateInOrder) {
  // With "5" and "61", the counter is stored as 5, then 61 is stored and refused. With "1000000"
  // and "7", the read stops at the counter, so the frame rate stays 20 and the 7 is never taken.
  const ReadCase cases[] = {
      {"frame rate 0", "5", "0", RangeText(1, 60), MoviePage::kFrameRateEdit, 5, 0},
      {"frame rate 61", "5", "61", RangeText(1, 60), MoviePage::kFrameRateEdit, 5, 61},
      {"frame rate -5", "5", "-5", kNotANumber, MoviePage::kFrameRateEdit, 5, 20},
      {"frame rate letters", "5", "abc", kNotANumber, MoviePage::kFrameRateEdit, 5, 20},
      {"frame rate empty", "5", "", kNotANumber, MoviePage::kFrameRateEdit, 5, 20},
      {"frame rate +5", "5", "+5", kNotANumber, MoviePage::kFrameRateEdit, 5, 20},
      {"counter +50", "+50", "30", kNotANumber, MoviePage::kCounterEdit, 0, 20},
      {"frame rate 1", "5", "1", "", 0, 5, 1},
      {"frame rate 60 with blanks", "5", " 60\t", "", 0, 5, 60},
      {"counter 1000000", "1000000", "7", RangeText(0, 999999), MoviePage::kCounterEdit, 1000000,
       20},
      {"counter 999999", "999999", "7", "", 0, 999999, 7},
      {"counter 0", "0", "7", "", 0, 0, 7},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    ResetPageSettings();  // the pages show the store: each case starts afresh
    moviePage.InitPage();
    messages.clear();
    SetText(moviePage, MoviePage::kCounterEdit, c.first);
    SetText(moviePage, MoviePage::kFrameRateEdit, c.second);
    // The check boxes come last: a failing number leaves them unread.
    moviePage.Button(MoviePage::kSequentialCheck)->setChecked(true);
    const bool passes = c.message.empty();
    // UpdateData(true) moves the controls' values into the store and returns false when one of
    // them is refused.
    EXPECT_EQ(moviePage.UpdateData(true), passes);
    // Comparing the whole list also proves that a failing read reports once and does not go on to
    // complain about later fields.
    EXPECT_EQ(messages, passes ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(Settings().SeqMovieFileCount, c.firstAfter);
    EXPECT_EQ(Settings().MovieFrameRate, c.secondAfter);
    // The sequential box was ticked in the control, so a 0 in the store shows that the read ended
    // before reaching it.
    EXPECT_EQ(Settings().CheckSeqMovieFile, passes ? 1u : 0u);
    if (!passes) {
      QLineEdit* failing = moviePage.Edit(c.failingId);
      // The refused text is left fully selected, so that typing replaces it. For the empty row
      // both sides are empty strings.
      EXPECT_EQ(failing->selectedText(), failing->text());
    }
  }
}

// A tab change reads the page being left, and a failing read keeps the user there.
TEST_F(PageTest, LeavingTheMovieTabWithABadFrameRateIsRefused) {
  platform::ui::TabStrip* tabs = Main().tabControl();
  tabs->setCurrentIndex(1);
  ASSERT_TRUE(moviePage.isVisible());
  SetText(moviePage, MoviePage::kFrameRateEdit, "61");
  // The strip may accept the change for a moment, so the test looks at the index afterwards: it
  // must be 1 again, with one message given.
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(messages, std::vector<std::string>{RangeText(1, 60)});
  // A valid rate lets the same tab change through and is stored by it. It also leaves the shared
  // dialog on its first tab for the tests that follow.
  SetText(moviePage, MoviePage::kFrameRateEdit, "30");
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_FALSE(moviePage.isVisible());
  EXPECT_EQ(Settings().MovieFrameRate, 30u);
}

TEST_F(PageTest, MovieSequentialSwitchEnablesNamingControlsAndTheBar) {
  // These matter just for generated names, so they follow the switch; the controls in `always`
  // serve typed names too and must stay enabled in both states.
  const int naming[] = {MoviePage::kFolderEdit,  MoviePage::kBrowseButton,
                        MoviePage::kPrefixEdit,  MoviePage::kSubfolderCheck,
                        MoviePage::kCounterEdit, MoviePage::kCounterSpin};
  const int always[] = {MoviePage::kSoundSourceButton, MoviePage::kCompressorButton,
                        MoviePage::kFrameRateEdit, MoviePage::kSoundFormatButton,
                        MoviePage::kSequentialCheck};
  // The movie bar's name box is where a name is typed, so it works the opposite way: it is
  // disabled while names are generated.
  QLineEdit* barName = Main().movieBar().Edit(MovieBar::kFileNameEdit);
  // Each click toggles the box, so this list has to begin with true, the reset having left the
  // switch at 0. The third pass shows that the controls come back after being turned off.
  for (bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    moviePage.Button(MoviePage::kSequentialCheck)->click();
    // Nothing calls StoreSettings here: the click alone must bring the switch into the store.
    EXPECT_EQ(Settings().CheckSeqMovieFile, on ? 1u : 0u);
    for (int id : naming) EXPECT_EQ(moviePage.Control(id)->isEnabled(), on) << id;
    for (int id : always) EXPECT_TRUE(moviePage.Control(id)->isEnabled()) << id;
    EXPECT_EQ(barName->isEnabled(), !on);
  }
  EXPECT_TRUE(messages.empty());
}

// Clicking the switch reads the whole page. When that read fails, the page shows the store again,
// so what a box shows afterwards depends on whether it was read before or after the failing
// number.
TEST_F(PageTest, SequentialClickIsUndoneByAFailingRead) {
  // Movie page: both check boxes come after the frame rate.
  SetText(moviePage, MoviePage::kFrameRateEdit, "abc");
  // setChecked() emits no clicked signal, so this tick waits in the control until the click on the
  // next line reads the page.
  moviePage.Button(MoviePage::kSubfolderCheck)->setChecked(true);
  moviePage.Button(MoviePage::kSequentialCheck)->click();
  EXPECT_EQ(messages, std::vector<std::string>{kNotANumber});
  // The read stopped at "abc" before either box, so the store still has 0 for both and showing it
  // again clears both ticks, the clicked one included.
  EXPECT_FALSE(moviePage.Button(MoviePage::kSequentialCheck)->isChecked());
  EXPECT_FALSE(moviePage.Button(MoviePage::kSubfolderCheck)->isChecked());
  EXPECT_FALSE(moviePage.Control(MoviePage::kFolderEdit)->isEnabled());
  // The number that could not be read shows its last value again.
  EXPECT_EQ(TextOf(moviePage, MoviePage::kFrameRateEdit), "20");

  // Still page: its switch is read before the quality, the subfolder box after.
  messages.clear();
  // 101 is a number, so it reaches the store before the range check refuses it, unlike "abc"
  // above. That is why the quality box shows "101" again and not 75.
  SetText(stillPage, StillPage::kQualityEdit, "101");
  stillPage.Button(StillPage::kSubfolderCheck)->setChecked(true);
  stillPage.Button(StillPage::kSequentialCheck)->click();
  EXPECT_EQ(messages, std::vector<std::string>{RangeText(0, 100)});
  // On this page the switch comes before the failing quality, so its click holds and the naming
  // controls are enabled; the subfolder box comes later and falls back to the stored 0.
  EXPECT_EQ(Settings().CheckSeqStillFile, 1u);
  EXPECT_TRUE(stillPage.Control(StillPage::kFolderEdit)->isEnabled());
  EXPECT_FALSE(stillPage.Button(StillPage::kSubfolderCheck)->isChecked());
  EXPECT_EQ(TextOf(stillPage, StillPage::kQualityEdit), "101");  // kept, as read
}

// Follows the movie page through one life: loading from the store, refusing a bad rate on leaving,
// making names, and storing edited values.
TEST_F(PageTest, MoviePageLoadsStoresAndNamesFromItsValues) {
  testsupport::TempDir dir;
  SettingsStore& s = Settings();
  s.CheckSeqMovieFile = 1;
  s.SeqMovieFileDir = (dir / "movies").string();
  s.CheckMovieFileSubDir = 1;
  s.SeqMovieFilePrefix = "mv";
  s.SeqMovieFileCount = 41;
  s.MovieFrameRate = 0;  // from a damaged settings file
  moviePage.InitPage();
  EXPECT_EQ(TextOf(moviePage, MoviePage::kFolderEdit), s.SeqMovieFileDir);
  EXPECT_EQ(TextOf(moviePage, MoviePage::kPrefixEdit), "mv");
  EXPECT_EQ(TextOf(moviePage, MoviePage::kCounterEdit), "41");
  EXPECT_EQ(TextOf(moviePage, MoviePage::kFrameRateEdit), "0");
  EXPECT_TRUE(moviePage.Button(MoviePage::kSubfolderCheck)->isChecked());
  // The request lifts a stored rate of 0 to 1 frame per second, while the store and the edit box
  // keep showing 0.
  EXPECT_EQ(s.MovieRequestFor("m.avi").framesPerSecond, 1u);
  // Loading says nothing: the bad rate is refused when the user leaves the tab.
  EXPECT_TRUE(messages.empty());
  platform::ui::TabStrip* tabs = Main().tabControl();
  // The page is entered first because the refusal comes from leaving it; after the second call the
  // index has to be back at 1.
  tabs->setCurrentIndex(1);
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(messages, std::vector<std::string>{RangeText(1, 60)});
  std::u16string compressor;
  // The label is checked against the name the session itself reports, so the test does not depend
  // on which compressor is chosen.
  ASSERT_TRUE(Main().captureSession().GetCompressorName(compressor));
  EXPECT_FALSE(compressor.empty());
  EXPECT_EQ(moviePage.Label(MoviePage::kCompressorLabel)->text(),
            QStringLiteral("圧縮: ") + QString::fromStdU16String(compressor));

  // The starting text must not survive: MakeSequentialName replaces the whole string with a name
  // built from the page's values.
  std::string name = "typed.avi";
  ASSERT_TRUE(moviePage.MakeSequentialName(name));
  // Counter 41 is padded to six digits, giving "mv000041.avi", and the ticked subfolder box puts
  // "000K" between the folder and the file name.
  EXPECT_EQ(name, (dir / "movies" / "000K" / "mv000041.avi").string());
  // Making a name moves the counter on from 41 to 42, and both the edit box and its up-down
  // control must follow.
  EXPECT_EQ(TextOf(moviePage, MoviePage::kCounterEdit), "42");
  EXPECT_EQ(moviePage.UpDownControl(MoviePage::kCounterSpin)->Pos(), 42);

  SetText(moviePage, MoviePage::kPrefixEdit, "clip");
  SetText(moviePage, MoviePage::kFrameRateEdit, "25");
  moviePage.Button(MoviePage::kSubfolderCheck)->setChecked(false);
  moviePage.StoreSettings();
  // This succeeds now because 25 has replaced the damaged rate of 0. The counter checked below is
  // 42, the value left by the name made above.
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(s.SeqMovieFilePrefix, "clip");
  EXPECT_EQ(s.MovieFrameRate, 25u);
  EXPECT_EQ(s.CheckMovieFileSubDir, 0u);
  EXPECT_EQ(s.SeqMovieFileCount, 42u);
  EXPECT_EQ(s.CheckSeqMovieFile, 1u);

  // The MovieContainer value names the ending of generated names; AVI for
  // anything it does not know.
  for (const auto& [container, ending] :
       {std::pair{"MKV", ".mkv"}, std::pair{"mp4", ".mp4"}, std::pair{"webm", ".avi"}}) {
    // The container is changed in the store with no InitPage in between, so the page must look it
    // up each time it makes a name. "MKV" and "mp4" also show that upper and lower case are both
    // understood.
    s.MovieContainer = container;
    ASSERT_TRUE(moviePage.MakeSequentialName(name));
    EXPECT_EQ(fs::path(name).extension().string(), ending) << container;
  }
  // The fixture's reset does not cover this field, so a value left here would change the endings
  // in later tests.
  s.MovieContainer.clear();
}

// Folder and prefix bytes that are not UTF-8 (names from another system) go
// into generated names and back into the settings exactly; only a text the
// user changes is taken from the box.
TEST_F(PageTest, FolderAndPrefixBytesThatAreNotUtf8AreKeptExactly) {
  testsupport::TempDir dir;                                              // names are made as files
  const std::string folder = dir.path().string() + "/caf\xe9/\x82\xa0";  // Latin-1, Shift_JIS
  const std::string prefix = "\xff\xfe-";
  // Holds a page's steps as functions, so that the movie and the still page go through exactly the
  // same checks although their store fields differ.
  struct Case {
    const char* page;
    std::function<void()> load;
    std::function<bool(std::string&)> name;
    // Runs StoreSettings first and then reads the store, so the pair shows what the page wrote
    // back.
    std::function<std::pair<std::string, std::string>()> stored;  // folder, prefix
    // A reference to the shared page, needed to type into its prefix box through SetText.
    platform::ui::Dialog& dialog;
    int prefixEdit;
    const char* extension;
  };
  SettingsStore& s = Settings();
  const Case cases[] = {
      {"movie",
       [&] {
         s.CheckSeqMovieFile = 1;
         s.SeqMovieFileDir = folder;
         s.SeqMovieFilePrefix = prefix;
         moviePage.InitPage();
       },
       [&](std::string& n) { return moviePage.MakeSequentialName(n); },
       [&] {
         moviePage.StoreSettings();
         return std::make_pair(s.SeqMovieFileDir, s.SeqMovieFilePrefix);
       },
       moviePage, MoviePage::kPrefixEdit, ".avi"},
      {"still",
       [&] {
         s.CheckSeqStillFile = 1;
         s.SeqStillFileDir = folder;
         s.SeqStillFilePrefix = prefix;
         stillPage.InitPage();
       },
       [&](std::string& n) { return stillPage.MakeSequentialName(n); },
       [&] {
         stillPage.StoreSettings();
         return std::make_pair(s.SeqStillFileDir, s.SeqStillFilePrefix);
       },
       stillPage, StillPage::kPrefixEdit, ".bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    c.load();
    std::string name;
    ASSERT_TRUE(c.name(name));
    // Compared byte for byte. The reset counter of 0 gives "000000", and with the subfolder box
    // off the file sits directly in the folder.
    EXPECT_EQ(name, folder + "/" + prefix + "000000" + c.extension);
    // The edit box can't hold these bytes as text, so storing what it shows would alter them. As
    // the user changed nothing, the original bytes must come back.
    EXPECT_EQ(c.stored(), std::make_pair(folder, prefix));

    // Changing the prefix affects the prefix alone: the untouched folder beside it must still keep
    // its odd bytes.
    SetText(c.dialog, c.prefixEdit, "新しい");
    EXPECT_EQ(c.stored(), std::make_pair(folder, std::string("新しい")));
  }
}

// Runs `act` on the first modal dialog of type T that opens while `open` runs.
template <typename T>
void WithModal(const std::function<void()>& open, const std::function<void(T&)>& act) {
  // `open` does not return until the dialog is closed, so `act` has to run from a timer inside the
  // dialog's own event loop. `act` must close the dialog, or `open` would keep waiting.
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The cast gives null both when no modal widget is up yet and when it is of another type; in
    // either case the timer simply tries again 10 ms later.
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen) return;
    // Set before `act` runs, because `act` may process events itself and must not be entered a
    // second time.
    seen = true;
    poll.stop();
    act(*dialog);
  });
  // The timer has to be running before `open` is called, as the code after `open` is reached only
  // once the dialog is gone.
  poll.start();
  open();
  // Catches the case where `open` returned without such a dialog ever showing; the checks inside
  // `act` would otherwise be skipped silently.
  EXPECT_TRUE(seen);
}

// Cancelling must leave the label alone and accepting must change it.
TEST_F(PageTest, CompressorButtonShowsTheChosenCompressor) {
  const QString before = moviePage.Label(MoviePage::kCompressorLabel)->text();
  QString chosen;
  // The cancelled pass comes first, while `before` is still the label's text.
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    WithModal<QDialog>([&] { moviePage.Button(MoviePage::kCompressorButton)->click(); },
                       [&](QDialog& dialog) {
                         auto* list = dialog.findChild<QComboBox*>(QStringLiteral("compressors"));
                         ASSERT_NE(list, nullptr);
                         ASSERT_GT(list->count(), 1);
                         list->setCurrentIndex(list->count() - 1);
                         chosen = list->currentText();
                         accept ? dialog.accept() : dialog.reject();
                       });
    EXPECT_EQ(moviePage.Label(MoviePage::kCompressorLabel)->text(),
              accept ? QStringLiteral("圧縮: ") + chosen : before);
  }
  // The session is shared and the fixture does not reset it, so the compressor chosen in the
  // accepted pass is taken back here.
  Main().captureSession().SetCompressor(platform::kUncompressedCode);
}

// The compressor dialog offers what the next movie's container carries: that
// of the name in the movie bar, or with generated names the MovieContainer one.
TEST_F(PageTest, CompressorDialogOffersWhatTheNextMoviesContainerCarries) {
  SettingsStore& s = Settings();
  QLineEdit* name = Main().movieBar().Edit(MovieBar::kFileNameEdit);
  // The bar's name box is not covered by the fixture's reset, so its text is saved here and put
  // back at the end.
  const QString typedBefore = name->text();
  const bool generatedBefore = moviePage.Button(MoviePage::kSequentialCheck)->isChecked();
  // The third row shows that a typed name is ignored while names are generated: "/tmp/clip.mp4"
  // with "mkv" offers ZMBV, which the first row's mp4 does not. The fourth has no container set
  // and so follows the AVI rules, offering uncompressed as well.
  struct Case {
    bool generated;
    const char* typed;
    const char* container;
    bool uncompressed;  // offered
    bool zmbv;
  } const cases[] = {{false, "/tmp/clip.mp4", "", false, false},
                     {false, "/tmp/clip.avi", "mp4", true, true},
                     {true, "/tmp/clip.mp4", "mkv", false, true},
                     {true, "/tmp/clip.mkv", "", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.container);
    moviePage.Button(MoviePage::kSequentialCheck)->setChecked(c.generated);
    name->setText(QString::fromUtf8(c.typed));
    s.MovieContainer = c.container;
    // Filled inside the dialog and checked after it closes, since the list box can't be relied on
    // once the dialog is gone.
    std::vector<uint32_t> listed;
    WithModal<QDialog>([&] { moviePage.Button(MoviePage::kCompressorButton)->click(); },
                       [&](QDialog& dialog) {
                         auto* list = dialog.findChild<QComboBox*>(QStringLiteral("compressors"));
                         ASSERT_NE(list, nullptr);
                         for (int i = 0; i < list->count(); ++i) {
                           // Each item carries its compressor code as a number, so the check does
                           // not depend on the names shown.
                           listed.push_back(list->itemData(i).toUInt());
                         }
                         dialog.reject();
                       });
    const auto offered = [&](platform::FourCC code) {
      return std::count(listed.begin(), listed.end(), code.value) > 0;
    };
    EXPECT_EQ(offered(platform::kUncompressedCode), c.uncompressed);
    EXPECT_EQ(offered(platform::FourCC("ZMBV")), c.zmbv);
    // MJPG is expected in every row, which also proves that the list was really filled when the
    // other codes are absent.
    EXPECT_TRUE(offered(platform::FourCC("MJPG")));
  }
  s.MovieContainer.clear();
  name->setText(typedBefore);
  moviePage.Button(MoviePage::kSequentialCheck)->setChecked(generatedBefore);
}

TEST_F(PageTest, BrowseTakesOnlyAChosenFolder) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "picked");
  // A value that differs from the picked folder, so that the cancelled pass can show it was kept.
  SetText(moviePage, MoviePage::kFolderEdit, "/old");
  moviePage.Button(MoviePage::kSequentialCheck)->click();  // the browse button is off without it
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    WithModal<QFileDialog>([&] { moviePage.Button(MoviePage::kBrowseButton)->click(); },
                           [&](QFileDialog& dialog) {
                             EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ディレクトリの選択"));
                             dialog.setDirectory(QString::fromStdString(dir.path().string()));
                             // Typed into the name box, as a user would. selectFile()
                             // leaves that box alone while it has the keyboard focus,
                             // which depends on what the X server focused last.
                             auto* name =
                                 dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                             ASSERT_NE(name, nullptr);
                             name->setText(QString::fromStdString((dir / "picked").string()));
                             // Through the base, as the dialog's own button would.
                             QDialog& base = dialog;
                             // QFileDialog declares accept() protected, so it is called through
                             // QDialog; being virtual, it still runs the file dialog's own
                             // version.
                             accept ? base.accept() : base.reject();
                           });
    // A cancelled dialog leaves "/old", an accepted one gives the picked folder, and the store
    // must agree with the edit box in both passes.
    EXPECT_EQ(Settings().SeqMovieFileDir, accept ? (dir / "picked").string() : "/old");
    EXPECT_EQ(TextOf(moviePage, MoviePage::kFolderEdit), Settings().SeqMovieFileDir);
  }
}

TEST_F(PageTest, SoundFormatButtonEditsTheBarsValues) {
  // The values go straight into the store: the dialog reads them when it opens, as the 16000Hz
  // entry shows, and writes them back on OK.
  Settings().SamplingChannel = 2;
  Settings().SampleType = 1;
  Settings().SamplingRate = 16000;
  WithModal<SoundFormatDialog>(
      [&] { moviePage.Button(MoviePage::kSoundFormatButton)->click(); },
      [&](SoundFormatDialog& dialog) {
        EXPECT_EQ(dialog.ComboBox(SoundFormatDialog::kRateList)->currentText(), "16000Hz");
        // Entry 8 is the 48000 Hz one, as the stored rate confirms after OK. The sample type is
        // not touched and must come back as 1.
        dialog.ComboBox(SoundFormatDialog::kRateList)->setCurrentIndex(8);
        dialog.Button(SoundFormatDialog::kMonoRadio)->click();
        dialog.Button(platform::ui::kIdOk)->click();
      });
  EXPECT_EQ(Settings().SamplingRate, 48000u);
  EXPECT_EQ(Settings().SamplingChannel, 1u);
  EXPECT_EQ(Settings().SampleType, 1u);
}

// A small script stands in for the mixer and records its arguments, so the test can tell that the
// program was started and how.
TEST_F(PageTest, SoundSourceButtonStartsTheMixerWhenInstalled) {
  testsupport::TempDir dir;
  const fs::path mixer = dir / "pavucontrol";
  const fs::path record = dir / "arguments";
  // The script writes to a ".part" file and then renames it, so the record never appears half
  // written to the loop waiting for it. mv is given by its full path because PATH will hold just
  // the temporary folder.
  std::ofstream(mixer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\n"
                       << "/bin/mv '" << record.string() << ".part' '" << record.string() << "'\n";
  fs::permissions(mixer, fs::perms::owner_all);
  const QByteArray path = qgetenv("PATH");

  // This folder is never created, so no mixer can be found. The click must then do nothing, and
  // the final check on `messages` covers this silence too.
  qputenv("PATH", QByteArray::fromStdString((dir / "empty").string()));
  moviePage.Button(MoviePage::kSoundSourceButton)->click();  // nothing to start

  qputenv("PATH", QByteArray::fromStdString(dir.path().string()));
  moviePage.Button(MoviePage::kSoundSourceButton)->click();
  // Put back as soon as the click has been handled, so that later tests can find their tools
  // again.
  qputenv("PATH", path);
  QElapsedTimer wait;
  wait.start();
  while (!fs::exists(record) && wait.elapsed() < 10000) QTest::qWait(20);
  // The script prints one argument per line, so "--tab=4\n" means exactly one argument was passed.
  // Should the wait run out, the file can't be opened and the comparison fails on an empty string.
  std::ifstream in(record);
  const std::string arguments((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(arguments, "--tab=4\n");
  EXPECT_TRUE(messages.empty());
}

// As on the movie page, the read stops at the first bad number: the counter, then the quality, and
// the shutter box after both.
TEST_F(PageTest, StillPageReadsCounterAndQualityInOrder) {
  // In "quality 101" the counter 3 is stored, then 101 is stored and refused, so the shutter flag
  // stays 0. In "quality +5" nothing is stored for the quality and 75 remains.
  const ReadCase cases[] = {
      {"counter with blanks", " 12\t", "50", "", 0, 12, 50},
      {"counter negative", "-3", "50", kNotANumber, StillPage::kCounterEdit, 0, 75},
      {"counter digits and a letter", "12a", "50", kNotANumber, StillPage::kCounterEdit, 0, 75},
      {"counter empty", "", "50", kNotANumber, StillPage::kCounterEdit, 0, 75},
      {"counter +50", "+50", "50", kNotANumber, StillPage::kCounterEdit, 0, 75},
      {"quality +5", "3", "+5", kNotANumber, StillPage::kQualityEdit, 3, 75},
      {"counter 1000000", "1000000", "50", RangeText(0, 999999), StillPage::kCounterEdit, 1000000,
       75},
      {"counter 999999", "999999", "50", "", 0, 999999, 50},
      {"quality 101", "3", "101", RangeText(0, 100), StillPage::kQualityEdit, 3, 101},
      {"quality 100", "3", "100", "", 0, 3, 100},
      {"quality letters", "3", "hi", kNotANumber, StillPage::kQualityEdit, 3, 75},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    ResetPageSettings();  // the pages show the store: each case starts afresh
    stillPage.InitPage();
    messages.clear();
    SetText(stillPage, StillPage::kCounterEdit, c.first);
    SetText(stillPage, StillPage::kQualityEdit, c.second);
    stillPage.Button(StillPage::kShutterCheck)->setChecked(true);  // read after both
    const bool passes = c.message.empty();
    EXPECT_EQ(stillPage.UpdateData(true), passes);
    EXPECT_EQ(messages, passes ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(Settings().SeqStillFileCount, c.firstAfter);
    EXPECT_EQ(Settings().JpegQuality, c.secondAfter);
    // The shutter box was ticked in the control; 0 in the store shows that the failing read did
    // not get that far.
    EXPECT_EQ(Settings().CheckShutterWav, passes ? 1u : 0u);
    if (!passes) {
      QLineEdit* failing = stillPage.Edit(c.failingId);
      EXPECT_EQ(failing->selectedText(), failing->text());
    }
  }
}

TEST_F(PageTest, StillSequentialSwitchEnablesNamingControlsAndTheBar) {
  // The file type buttons belong to this group, as they decide the ending of generated names. The
  // quality controls are in the other list and stay enabled with the switch off.
  const int naming[] = {StillPage::kFolderEdit,  StillPage::kBrowseButton,
                        StillPage::kPrefixEdit,  StillPage::kSubfolderCheck,
                        StillPage::kCounterEdit, StillPage::kCounterSpin,
                        StillPage::kBmpRadio,    StillPage::kJpegRadio};
  const int always[] = {StillPage::kQualityEdit, StillPage::kQualitySpin, StillPage::kShutterCheck,
                        StillPage::kSequentialCheck};
  QLineEdit* barName = Main().stillBar().Edit(StillBar::kFileNameEdit);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    stillPage.Button(StillPage::kSequentialCheck)->click();
    EXPECT_EQ(Settings().CheckSeqStillFile, on ? 1u : 0u);
    for (int id : naming) EXPECT_EQ(stillPage.Control(id)->isEnabled(), on) << id;
    for (int id : always) EXPECT_TRUE(stillPage.Control(id)->isEnabled()) << id;
    EXPECT_EQ(barName->isEnabled(), !on);
  }
}

TEST_F(PageTest, StillFileTypeDecidesTheExtension) {
  // `stored` is put into the store before loading, and `read` is what the store holds once the
  // page has loaded it.
  struct Case {
    std::uint32_t stored;
    bool bmpChecked, jpegChecked;
    int read;
    const char* extension;
  };
  // A stored 2 matches neither button, so none is checked and loading leaves -1 in the store. Just
  // 0 gives ".bmp"; 2 and 0xFFFFFFFF end in ".jpg" like 1.
  const Case cases[] = {
      {0, true, false, 0, ".bmp"},
      {1, false, true, 1, ".jpg"},
      {2, false, false, -1, ".jpg"},
      {0xFFFFFFFFu, false, false, -1, ".jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    testsupport::TempDir dir;  // names are made as files; a folder per case
    ResetPageSettings();
    Settings().CheckSeqStillFile = 1;
    Settings().SeqStillFileDir = dir.path().string();
    Settings().SeqStillFileType = c.stored;
    stillPage.InitPage();
    EXPECT_EQ(stillPage.Button(StillPage::kBmpRadio)->isChecked(), c.bmpChecked);
    EXPECT_EQ(stillPage.Button(StillPage::kJpegRadio)->isChecked(), c.jpegChecked);
    // The field is unsigned, so it is cast to compare with the -1 that stands for no button
    // checked.
    EXPECT_EQ(static_cast<int>(Settings().SeqStillFileType), c.read);
    std::string name;
    ASSERT_TRUE(stillPage.MakeSequentialName(name));
    EXPECT_EQ(name, dir.path().string() + "/000000" + c.extension);
  }
}

TEST_F(PageTest, StillCounterWrapsAndStoredValuesOutOfRangeAreReported) {
  SettingsStore& s = Settings();
  testsupport::TempDir dir;
  s.CheckSeqStillFile = 1;
  s.SeqStillFileDir = dir.path().string();
  // The highest allowed counter, so loading it reports nothing.
  s.SeqStillFileCount = 999999;
  stillPage.InitPage();
  EXPECT_TRUE(messages.empty());
  std::string name;
  // The name still uses 999999. The next number would be 1000000, past the limit, so the counter
  // goes to 0 and one message tells of it.
  ASSERT_TRUE(stillPage.MakeSequentialName(name));
  EXPECT_EQ(name, dir.path().string() + "/999999.bmp");
  EXPECT_EQ(TextOf(stillPage, StillPage::kCounterEdit), "0");
  EXPECT_EQ(messages.size(), 1u);

  messages.clear();
  // Both values are out of range, but loading reports just the counter, because the read stops
  // there and never reaches the quality.
  s.SeqStillFileCount = 1000000;
  s.JpegQuality = 300;
  stillPage.InitPage();
  EXPECT_EQ(messages, std::vector<std::string>{RangeText(0, 999999)});
  stillPage.StoreSettings();  // closing goes on with what the read left
  // The bad values are neither corrected nor replaced by defaults on storing; both stay exactly as
  // they were.
  EXPECT_EQ(s.SeqStillFileCount, 1000000u);
  EXPECT_EQ(s.JpegQuality, 300u);
}

TEST_F(PageTest, StillPageStoresWhatTheControlsShow) {
  stillPage.Button(StillPage::kSequentialCheck)->click();  // the naming controls are off without it
  // The non-ASCII folder also checks that text typed by a user reaches the store as UTF-8.
  SetText(stillPage, StillPage::kFolderEdit, "/pictures/写真");
  SetText(stillPage, StillPage::kPrefixEdit, "img");
  SetText(stillPage, StillPage::kCounterEdit, "77");
  SetText(stillPage, StillPage::kQualityEdit, "90");
  stillPage.Button(StillPage::kJpegRadio)->click();
  stillPage.Button(StillPage::kShutterCheck)->click();
  stillPage.Button(StillPage::kSubfolderCheck)->click();
  // Everything is compared after this call, so the test covers the final result and not the moment
  // at which each click reached the store.
  stillPage.StoreSettings();
  const SettingsStore& s = Settings();
  EXPECT_EQ(s.SeqStillFileDir, "/pictures/写真");
  EXPECT_EQ(s.SeqStillFilePrefix, "img");
  EXPECT_EQ(s.SeqStillFileCount, 77u);
  EXPECT_EQ(s.JpegQuality, 90u);
  EXPECT_EQ(s.SeqStillFileType, 1u);
  EXPECT_EQ(s.CheckShutterWav, 1u);
  EXPECT_EQ(s.CheckStillFileSubDir, 1u);
  EXPECT_EQ(s.CheckSeqStillFile, 1u);
}

// The click must reach the store by itself; StoreSettings afterwards must leave the value as it
// is.
TEST_F(PageTest, CursorCheckBoxIsTheFieldAtOnce) {
  QAbstractButton* box = commonPage.Button(CommonPage::kCursorCheck);
  box->click();
  EXPECT_EQ(Settings().CheckCursorCap, 1u);
  commonPage.StoreSettings();
  EXPECT_EQ(Settings().CheckCursorCap, 1u);
  box->click();
  EXPECT_EQ(Settings().CheckCursorCap, 0u);

  Settings().CheckCursorCap = 5;  // not a flag: shown cleared
  commonPage.InitPage();
  EXPECT_FALSE(box->isChecked());
  // Loading also writes the cleared state back, so the 5 does not stay behind in the store.
  EXPECT_EQ(Settings().CheckCursorCap, 0u);
}

// Off at a first start with no keys; turned on, the suggested keys appear and
// are the settings; keys pressed in a box become its setting; Backspace
// empties one, and turning the keys off and on again keeps that.
TEST_F(PageTest, HotKeysAreOffAtFirstAndTurningThemOnOffersTheSuggestedKeys) {
  QAbstractButton* box = extraPage.Button(ExtraPage::kHotKeysCheck);
  platform::ui::HotKeyEdit* startStop = extraPage.HotKey(ExtraPage::kStartStopKey);
  platform::ui::HotKeyEdit* still = extraPage.HotKey(ExtraPage::kStillKey);
  EXPECT_FALSE(box->isChecked());
  // An empty key is shown as this word, so the box's text and the stored empty string differ.
  EXPECT_EQ(startStop->text(), QString::fromUtf8("なし"));

  box->click();
  // Turning the keys on fills the three empty settings with the suggested combinations, in the
  // store and in the boxes together.
  EXPECT_EQ(Settings().CheckGlobalHotKeys, 1u);
  EXPECT_EQ(Settings().HotKeyStartStop, "Ctrl+Shift+F9");
  EXPECT_EQ(Settings().HotKeyPauseResume, "Ctrl+Shift+F10");
  EXPECT_EQ(Settings().HotKeyStill, "Ctrl+Shift+F11");
  EXPECT_EQ(startStop->text(), QStringLiteral("Ctrl+Shift+F9"));

  // keyClick sends the event straight to the widget and not through the X server, so it works as
  // typing into the box and triggers no hot key.
  QTest::keyClick(still, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(still->text(), QStringLiteral("Ctrl+Alt+P"));
  QTest::keyClick(startStop, Qt::Key_Backspace);
  EXPECT_EQ(startStop->text(), QString::fromUtf8("なし"));
  extraPage.StoreSettings();
  EXPECT_EQ(Settings().HotKeyStill, "Ctrl+Alt+P");
  EXPECT_EQ(Settings().HotKeyStartStop, "");

  // One click turns the keys off and the next turns them on. The suggestions must not return for
  // the emptied key, although its setting is as empty as at a first start.
  box->click();
  box->click();
  EXPECT_EQ(Settings().CheckGlobalHotKeys, 1u);
  EXPECT_EQ(Settings().HotKeyStartStop, "") << "a key emptied by the user stays empty";
  EXPECT_EQ(Settings().HotKeyStill, "Ctrl+Alt+P");

  Settings().HotKeyPauseResume = "Meta+F5";
  extraPage.InitPage();
  EXPECT_EQ(extraPage.HotKey(ExtraPage::kPauseResumeKey)->text(), QStringLiteral("Meta+F5"));
}

// The tray boxes are the settings at once; with no tray on this desktop (no
// session bus, no X11 panel), the page says the icon is not shown.
TEST_F(PageTest, TrayBoxesTurnTheIconOnAndSayWhenNoTrayTookIt) {
  QAbstractButton* icon = extraPage.Button(ExtraPage::kTrayIconCheck);
  QAbstractButton* hide = extraPage.Button(ExtraPage::kHideWhileRecordingCheck);
  QLabel* state = extraPage.Label(ExtraPage::kTrayState);
  EXPECT_FALSE(icon->isChecked());
  // Hiding the window depends on the tray icon, so its box can be used only while the icon box is
  // ticked.
  EXPECT_FALSE(hide->isEnabled());
  EXPECT_TRUE(state->text().isEmpty());

  icon->click();
  EXPECT_EQ(Settings().CheckTrayIcon, 1u);
  EXPECT_TRUE(hide->isEnabled());
  // The setting is on although no tray took the icon: the wish and the outcome are kept apart, and
  // the label tells of the outcome.
  EXPECT_FALSE(Main().trayControl().InTray());
  EXPECT_EQ(state->text(), QString::fromUtf8(glimmerbox::texts::kNoTray));
  hide->click();
  EXPECT_EQ(Settings().CheckHideWhileRecording, 1u);

  icon->click();
  EXPECT_EQ(Settings().CheckTrayIcon, 0u);
  EXPECT_FALSE(hide->isEnabled());
  EXPECT_TRUE(state->text().isEmpty());
  // Turning the icon off disables the hide box but leaves its stored value at 1.
  EXPECT_EQ(Settings().CheckHideWhileRecording, 1u) << "kept for the next time";
}

// The default is ALSA's "default" with nothing mixed in, the mix list off; a
// chosen source the server does not have stays chosen, marked; the keys of
// a list pick among the server's sources, and the first item goes back to
// the default.
TEST_F(PageTest, SoundSourceListsKeepTheChoiceAndMixOnlyWithAChosenSource) {
  QComboBox* sources = extraPage.ComboBox(SoundSourceGroup::kSourceList);
  QComboBox* mix = extraPage.ComboBox(SoundSourceGroup::kMixList);
  ASSERT_NE(sources, nullptr);
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(sources->currentText(), QString::fromUtf8("既定の録音デバイス"));
  EXPECT_EQ(mix->currentText(), QString::fromUtf8("なし"));
  EXPECT_FALSE(mix->isEnabled());

  // A name no server is expected to offer. The page must keep it as the choice, and since it
  // counts as a chosen source, the mix list is enabled.
  Settings().SoundSource = "gone-mic";
  extraPage.InitPage();
  EXPECT_EQ(sources->currentText(), QString::fromUtf8("gone-mic (見つかりません)"));
  EXPECT_TRUE(mix->isEnabled());
  extraPage.StoreSettings();
  EXPECT_EQ(Settings().SoundSource, "gone-mic");

  // Home picks the first entry, the default, which is stored as an empty string and disables the
  // mix list again.
  QTest::keyClick(sources, Qt::Key_Home);
  EXPECT_FALSE(mix->isEnabled());
  extraPage.StoreSettings();
  EXPECT_EQ(Settings().SoundSource, "");

  // With a sound server (the test run's), its first source and the last one.
  extraPage.InitPage();
  const std::vector<std::string>& listed = extraPage.SoundSources().SourceValues();
  // Entry 0 is the default, so three entries are needed for listed[1] and listed.back() to be two
  // different sources. With fewer, the rest of the test does not run.
  if (listed.size() < 3) return;
  // One step down from the default chooses listed[1]. This comes before the key for the mix list,
  // which is disabled until a source is chosen.
  QTest::keyClick(sources, Qt::Key_Down);
  QTest::keyClick(mix, Qt::Key_End);
  extraPage.StoreSettings();
  EXPECT_EQ(Settings().SoundSource, listed[1]);
  EXPECT_EQ(Settings().SoundMixSource, listed.back());
}

std::string ShownReport(ExtraPage& page) {
  return page.Label(ExtraPage::kHotKeyState)->text().toStdString();
}

// A key another program grabbed first is told on the page by its name, the
// others work; once that program lets it go, turning the keys on again takes it.
TEST_F(PageTest, AHotKeyAnotherProgramHoldsIsToldOnThePage) {
  // A second holder of hot keys, opened apart from the program's own, plays the other program.
  std::unique_ptr<platform::hotkeys::X11HotKeys> other = platform::hotkeys::X11HotKeys::Open();
  ASSERT_NE(other, nullptr);
  // The other program must really hold the key before the page's box is clicked; otherwise there
  // would be no clash to report.
  ASSERT_EQ(other->SetKeys({"Ctrl+Shift+F10"}),
            std::vector<platform::hotkeys::HotKeyState>{platform::hotkeys::HotKeyState::kActive});
  QAbstractButton* box = extraPage.Button(ExtraPage::kHotKeysCheck);
  box->click();
  EXPECT_EQ(ShownReport(extraPage), "Ctrl+Shift+F10 は他のプログラムが使用中のため使えません。");
  EXPECT_TRUE(Main().globalHotKeys()->SomeKeyFails());

  // Destroying the holder lets its key go. The program does not take it by itself, so the box is
  // turned off and on again below.
  other.reset();
  box->click();
  EXPECT_EQ(ShownReport(extraPage), "");  // off: nothing to tell
  box->click();
  EXPECT_EQ(ShownReport(extraPage), "ホットキーは他のプログラムの使用中も働きます。");
  EXPECT_FALSE(Main().globalHotKeys()->SomeKeyFails());
  // Turns the keys off again, since the dialog lives on into the next test.
  box->click();
}

// Presses (XTest, to the X server) run the buttons: start without a name is
// refused with the start button's message, on the main tab; with a name the
// keys start, pause, resume and stop a movie, as the buttons' states allow.
TEST_F(PageTest, HotKeysDoWhatTheirButtonsDoWithTheirRefusals) {
  MovieBar& bar = Main().movieBar();
  // With the name cleared, the first press must be refused just as the start button would refuse
  // it.
  bar.Edit(MovieBar::kFileNameEdit)->clear();
  extraPage.Button(ExtraPage::kHotKeysCheck)->click();
  // Starts on another tab, so that the jump to tab 0 on a refusal can be seen.
  Main().tabControl()->setCurrentIndex(4);
  const auto press = [&](const std::string& keys) {
    // A failed ASSERT inside the lambda records the failure but leaves just the lambda, so the
    // test goes on to its waits.
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", keys}).exitCode, 0);
  };
  press("ctrl+shift+F9");
  // The press comes back through the X server as an event, so the test keeps the event loop
  // running until the message arrives, for up to five seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 5000));
  EXPECT_EQ(messages, std::vector<std::string>{"キャプチャファイル名が指定されていません。"});
  EXPECT_EQ(Main().tabControl()->currentIndex(), 0);
  EXPECT_EQ(bar.state(), MovieBar::Idle);

  press("ctrl+shift+F10");  // pause, whose button is off while idle
  // No change is expected, so there is no condition to wait for; a fixed pause gives a wrong
  // reaction time to show itself.
  QTest::qWait(300);
  EXPECT_EQ(bar.state(), MovieBar::Idle);

  testsupport::TempDir dir;
  const std::string movie = (dir / "hotkeys.avi").string();
  bar.Edit(MovieBar::kFileNameEdit)->setText(QString::fromStdString(movie));
  // F9 starts when idle and stops when recording, and F10 pauses and then resumes, so the same key
  // must act according to the state left by the step before.
  const struct {
    const char* keys;
    MovieBar::State after;
  } steps[] = {{"ctrl+shift+F9", MovieBar::Recording},
               {"ctrl+shift+F10", MovieBar::Paused},
               {"ctrl+shift+F10", MovieBar::Recording},
               {"ctrl+shift+F9", MovieBar::Idle}};
  for (const auto& step : steps) {
    press(step.keys);
    // Each state must be reached before the next key is sent, because that key's effect depends on
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.state() == step.after; }, 5000)) << step.keys;
  }
  EXPECT_TRUE(fs::exists(movie));
  // Still the one message from the refused start, so the four steps themselves reported nothing.
  EXPECT_EQ(messages.size(), 1u);
  extraPage.Button(ExtraPage::kHotKeysCheck)->click();
}

// Which pressed keys a hot-key box keeps, and as what text.
TEST(HotKeyEditTest, KeepsOnlyCombinationsAHotKeyCanBe) {
  // These rows call the static text function directly, so the test needs neither the fixture nor a
  // page.
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // empty: refused
  };
  // A function key may stand alone or with Shift, but a letter needs more than Shift: Alt+R is
  // kept, Shift+A refused. Pressing a modifier key by itself gives nothing, and the keypad flag is
  // dropped, so Print with Ctrl becomes "Ctrl+Print".
  const Case cases[] = {
      {Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+F9"},
      {Qt::Key_F12, Qt::NoModifier, "F12"},
      {Qt::Key_F35, Qt::ShiftModifier, "Shift+F35"},
      {Qt::Key_R, Qt::AltModifier, "Alt+R"},
      {Qt::Key_1, Qt::MetaModifier | Qt::ControlModifier, "Meta+Ctrl+1"},
      {Qt::Key_Print, Qt::ControlModifier | Qt::KeypadModifier, "Ctrl+Print"},
      {Qt::Key_A, Qt::NoModifier, ""},
      {Qt::Key_A, Qt::ShiftModifier, ""},
      {Qt::Key_Space, Qt::NoModifier, ""},
      {Qt::Key_Control, Qt::ControlModifier, ""},
      {Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ui::HotKeyEdit::CombinationText(c.key, c.modifiers), c.text)
        << c.key << " " << c.modifiers.toInt();
  }
}

// The capture window's outer rectangle as the X server has it.
QRect ServerGeometry(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // Replies from xcb are allocated for the caller, who must free them. With null as the error
  // argument, a failed request simply gives a null reply.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  // The geometry's own position is relative to the parent, which may be a window manager's frame,
  // so the window's corner is translated to root coordinates.
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
  // Stays empty if either request failed; the caller's check on isEmpty() catches that before any
  // arithmetic is done on it.
  QRect rect;
  if (geometry != nullptr && origin != nullptr) {
    rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  }
  free(geometry);
  free(origin);
  return rect;
}

TEST_F(PageTest, ArrowButtonsMoveAndSizeTheCaptureWindowByOnePixel) {
  struct Case {
    int id;
    int clicks;
    // The total change expected after all the clicks of a row, so three clicks on kNarrower are
    // written as a width of -3 with the position unchanged.
    int dx, dy, dWidth, dHeight;
  };
  const Case cases[] = {
      {CommonPage::kMoveLeft, 1, -1, 0, 0, 0}, {CommonPage::kMoveRight, 2, 2, 0, 0, 0},
      {CommonPage::kMoveUp, 1, 0, -1, 0, 0},   {CommonPage::kMoveDown, 1, 0, 1, 0, 0},
      {CommonPage::kNarrower, 3, 0, 0, -3, 0}, {CommonPage::kWider, 1, 0, 0, 1, 0},
      {CommonPage::kShorter, 1, 0, 0, 0, -1},  {CommonPage::kTaller, 2, 0, 0, 0, 2},
  };
  // A connection of the test's own asks the server where the window really is, independent of what
  // Qt believes its geometry to be.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  CaptureWindow& window = Main().captureWindow();
  const auto id = static_cast<xcb_window_t>(window.winId());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Lets the changes of the previous row settle before measuring, or a late one would be counted
    // as part of this row.
    QTest::qWait(50);
    // Measured anew for each row, so the rows may build on one another without the window being
    // put back.
    const QRect before = ServerGeometry(connection, id);
    ASSERT_FALSE(before.isEmpty());
    for (int i = 0; i < c.clicks; ++i) commonPage.Button(c.id)->click();
    const QRect expected(before.x() + c.dx, before.y() + c.dy, before.width() + c.dWidth,
                         before.height() + c.dHeight);
    QRect after;
    QElapsedTimer wait;
    wait.start();
    // Window changes reach the server asynchronously, so the rectangle is polled for up to three
    // seconds while events are processed. On a timeout the last one read is compared and shown in
    // the failure.
    do {
      QTest::qWait(10);
      after = ServerGeometry(connection, id);
    } while (after != expected && wait.elapsed() < 3000);
    EXPECT_EQ(after, expected);
  }
  xcb_disconnect(connection);
}

}  // namespace
}  // namespace glimmerbox

// The tests can't run under a plain gtest main, because Main() needs the program's dialog to be in
// place already.
int main(int argc, char** argv) { return apptest::RunTestsInMainDialog(argc, argv); }
