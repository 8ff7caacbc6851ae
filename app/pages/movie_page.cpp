/*
 * Builds the movie tab and moves its values between the controls and the settings store, with
 * DoDataExchange as the one route for both directions. UpdateData(true) reads the controls into
 * the store and UpdateData(false) shows the store again, so handlers that act on a setting read
 * first and write last. The numbering controls come from the shared NumberingGroup, while
 * generated names, the compressor and the idle state of the movie bar are reached through the main
 * dialog.
 */
#include "app/pages/movie_page.h"

#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>

#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/setting_exchange.h"
#include "app/settings_store.h"
#include "app/settings_table.h"
#include "app/sound_format_dialog.h"
#include "capture/capture_session.h"
#include "platform/movie/movie_file.h"
#include "platform/ui/up_down.h"
#include "resources/catalogue/texts.h"
#include "still/sequential_name.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;
namespace style = platform::ui::style;

// Generated movie names end as the container the MovieContainer setting names.
const char* GeneratedNameEnding() {
  // ContainerForName expects a file name, so the dot turns the bare setting into an ending: "abc"
  // is passed as ".abc". The result is the ending of the container found, not the setting's own
  // text.
  return platform::movie::ExtensionOf(
      platform::movie::ContainerForName("." + Settings().MovieContainer));
}

// The same entry serves the counter box's exchange and the spin's limits, so the two cannot drift
// apart.
constexpr Setting kCounter = setting::kSeqMovieFileCount;
constexpr Setting kFrameRate = setting::kMovieFrameRate;

platform::ui::Template MoviePageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  // The numbering box starts at y 5 and is 85 high, so it ends at 90, clear of the video group at
  // 100. A greater boxHeight would need the groups below moved down within the page's 226 units.
  t.controls = MoviePage::kNumbering.Controls(
      {.boxHeight = 85, .browseStyles = style::kCenter, .counterStyles = style::kRightAlign});
  t.controls.insert(
      t.controls.end(),
      {
          {kNoId, ControlKind::kGroupBox, texts::kVideoGroup, 0, 100, 140, 55, 0},
          {MoviePage::kCompressorLabel, ControlKind::kStatic, "", 5, 115, 95, 15, style::kVCenter},
          {MoviePage::kCompressorButton, ControlKind::kPushButton, texts::kSetUp, 105, 115, 30, 15,
           0},
          {kNoId, ControlKind::kStatic, texts::kFrameRateLabel, 5, 135, 60, 15, 0},
          {MoviePage::kFrameRateEdit, ControlKind::kEdit, "", 70, 135, 20, 15, style::kRightAlign},
          {kNoId, ControlKind::kGroupBox, texts::kSoundGroup, 0, 165, 140, 55, 0},
          {kNoId, ControlKind::kStatic, texts::kSoundSource, 5, 180, 40, 15, 0},
          {MoviePage::kSoundSourceButton, ControlKind::kPushButton, texts::kSetUp, 50, 180, 30, 15,
           0},
          {kNoId, ControlKind::kStatic, texts::kSoundFormatLabel, 5, 200, 40, 14, 0},
          {MoviePage::kSoundFormatButton, ControlKind::kPushButton, texts::kSetUp, 50, 200, 30, 15,
           0},
      });
  return t;
}

// The recording mixer of the desktop and the arguments that open it on its
// input devices. Started directly, never through a shell.
const char kMixerProgram[] = "pavucontrol";
const char kMixerInputTab[] = "--tab=4";

}  // namespace

MoviePage::MoviePage() : Page(MoviePageTemplate()) {
  OnCommand(kSequentialCheck, [this] { OnSequentialClicked(); });
  OnCommand(kBrowseButton, [this] { OnBrowse(); });
  OnCommand(kCompressorButton, [this] { OnChooseCompressor(); });
  OnCommand(kSoundSourceButton, [this] { OnSoundSource(); });
  OnCommand(kSoundFormatButton, [this] { OnSoundFormat(); });
}

// The compressor label is the one entry backed by a member of the page instead of a setting, so
// compressorLabel must be filled before an UpdateData(false) that is to show it.
void MoviePage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeNumber(dx, kCounterEdit, kCounter);
  ExchangeText(dx, kFolderEdit, setting::kSeqMovieFileDir);
  ExchangeText(dx, kPrefixEdit, setting::kSeqMovieFilePrefix);
  ExchangeNumber(dx, kFrameRateEdit, kFrameRate);
  dx.Text(kCompressorLabel, compressorLabel);
  ExchangeCheck(dx, kSequentialCheck, setting::kCheckSeqMovieFile);
  ExchangeCheck(dx, kSubfolderCheck, setting::kCheckMovieFileSubDir);
}

bool MoviePage::InitPage() {
  // The range is set before the position, so that the position is judged against the right limits.
  // A stored count above kCounter.max puts the spin at the maximum without changing the setting
  // here.
  platform::ui::UpDown* spin = UpDownControl(kCounterSpin);
  spin->SetRange(static_cast<int>(kCounter.min), static_cast<int>(kCounter.max));
  spin->SetPos(static_cast<int>(std::min(Settings().SeqMovieFileCount, kCounter.max)));
  ShowCompressorName();
  UpdateData(false);
  // The controls were just written from the fields, so reading them back
  // would only validate what the settings file held: a bad value there is
  // refused when the user leaves the tab, not with a message at start-up.
  ApplyEnabling(false);
  return true;
}

// Works from the stored settings, not from the controls, so edits must have been read into the
// store beforehand. The callback lets the naming refresh the page: it fetches the count from the
// store afresh, because the one passed in the list is only the value at the time of the call.
bool MoviePage::MakeSequentialName(std::string& name) {
  SettingsStore& settings = Settings();
  return TheMainDialog()->sequentialNaming().MakeSequentialName(
      {settings.CheckSeqMovieFile, settings.SeqMovieFileDir, settings.CheckMovieFileSubDir,
       settings.SeqMovieFilePrefix, settings.SeqMovieFileCount, GeneratedNameEnding(),
       [this] {
         UpDownControl(kCounterSpin)
             ->SetPos(static_cast<int>(std::min(Settings().SeqMovieFileCount, kCounter.max)));
         UpdateData(false);
       }},
      name);
}

void MoviePage::ApplyEnabling(bool readControls) {
  if (readControls) UpdateData(true);
  const bool sequential = Settings().CheckSeqMovieFile != 0;
  // The sequential check box is not among these controls, so it can still be clicked to turn the
  // naming back on.
  for (int id : kNumbering.NamingControls()) Control(id)->setEnabled(sequential);
  Control(kSoundSourceButton)->setEnabled(true);
  UpdateData(false);
}

// Only fills compressorLabel; the caller has to follow with UpdateData(false) to bring it on
// screen.
void MoviePage::ShowCompressorName() {
  std::u16string name;
  // Without a readable name the label says so rather than show a stale one.
  const QString shown = TheMainDialog()->captureSession().GetCompressorName(name)
                            ? QString::fromStdU16String(name)
                            : QString::fromUtf8(texts::kUnknown);
  compressorLabel = texts::Fill(texts::kCompressorShown, shown.toStdString());
}

void MoviePage::OnSequentialClicked() {
  // The new flag has to be in the store before the movie bar sets up its idle controls again.
  ApplyEnabling(true);
  TheMainDialog()->movieBar().ShowIdle();
}

void MoviePage::OnBrowse() { NumberingGroup::BrowseForFolder(*this, Settings().SeqMovieFileDir); }

void MoviePage::OnChooseCompressor() {
  // Brings the sequential flag up to date before it decides below which name counts.
  UpdateData(true);
  // The next movie's container: that of generated names, or of the name in
  // the movie bar's field as it stands.
  const std::string next = Settings().CheckSeqMovieFile != 0
                               ? std::string("x") + GeneratedNameEnding()
                               : (typedName ? typedName() : std::string());
  // The "x" merely gives the generated ending a stem, as in "x.abc". With sequential names off and
  // no name source connected, the container is chosen from an empty name. The label is refreshed
  // afterwards whatever came of the choice.
  TheMainDialog()->captureSession().ChooseCompressor(platform::movie::ContainerForName(next));
  ShowCompressorName();
  UpdateData(false);
}

void MoviePage::OnSoundSource() {
  const QString mixer = QStandardPaths::findExecutable(QString::fromLatin1(kMixerProgram));
  // Without the mixer in the executable search path the button does nothing.
  if (mixer.isEmpty()) return;
  // Detached, so the mixer is not tied to this program's lifetime and the page does not wait for
  // it.
  QProcess::startDetached(mixer, {QString::fromLatin1(kMixerInputTab)});
}

void MoviePage::OnSoundFormat() {
  // The dialog is given a local copy, so the store keeps the old format while the dialog is open.
  // What the copy holds once DoModal returns is stored, without a look at how the dialog was
  // closed.
  SoundFormat format = Settings().soundFormat();
  SoundFormatDialog dialog(format);
  dialog.DoModal(this);
  Settings().SetSoundFormat(format);
}

}  // namespace glimmerbox
