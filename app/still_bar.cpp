/*
 * Runs the row where a still image is named and taken. The page's two toolbars pass their button
 * commands to handlers registered in the constructor, so a press and a command sent by other code
 * take the same path. The file name lives both in the edit box and in fileName: a handler pulls
 * the box into the field before using it and pushes it back when done. Taking a still settles the
 * name, folder and image type in turn, and any step that fails ends the attempt before the capture
 * session is asked.
 */
#include "app/still_bar.h"

#include <QWidget>

#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/still_page.h"
#include "app/settings_store.h"
#include "app/user_folders.h"
#include "capture/capture_session.h"
#include "platform/text/ascii_case.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tool_bar.h"
#include "resources/shutter_sound.h"
#include "resources/strings.h"
#include "resources/toolbar_images.h"
#include "still/sequential_name.h"

namespace glimmerbox {

namespace {

using platform::ui::ToolButton;
using platform::ui::ToolButtonStyle;

// Both toolbars share this lookup; an id without a text, such as the separator's 0, gets an empty
// string.
std::string Tooltip(int command) {
  switch (command) {
    case StillBar::kChooseFileCommand:
      return LoadResourceString(107).toStdString();
    case StillBar::kTakeStillCommand:
      return LoadResourceString(106).toStdString();
    default:
      return std::string();
  }
}

void Complain(const char* text) {
  platform::ui::ShowMessageBox(text, platform::ui::MessageIcon::kExclamation);
}

}  // namespace

StillBar::StillBar() : Page(FileNameBarTemplate(kFileNameEdit)) {
  OnCommand(kChooseFileCommand, [this] { OnChooseStillFile(); });
  OnCommand(kTakeStillCommand, [this] { OnTakeStill(); });
}

StillBar::~StillBar() = default;

// UpdateData runs this in both directions: true copies the box into fileName, false copies
// fileName into the box.
void StillBar::DoDataExchange(platform::ui::DataExchange& dx) { dx.Text(kFileNameEdit, fileName); }

bool StillBar::InitPage() {
  fileToolbar_ = new platform::ui::ToolBar(this, ToolbarBitmap(157),
                                           {ToolButton{kChooseFileCommand, 0}}, Tooltip);
  captureToolbar_ = new platform::ui::ToolBar(
      this, ToolbarBitmap(159),
      {ToolButton{kTakeStillCommand, 0}, ToolButton{0, 0, ToolButtonStyle::kSeparator}}, Tooltip);
  // Command leads to the handlers registered in the constructor, so these must be in place before
  // a button is pressed.
  for (platform::ui::ToolBar* bar : {fileToolbar_, captureToolbar_}) {
    bar->OnCommand([this](int command) { Command(command); });
  }
  // The file button at the top left, beside the name box; the capture
  // button along the bottom edge.
  fileToolbar_->setGeometry(0, 0, Control(kFileNameEdit)->x(), fileToolbar_->sizeHint().height());
  const int captureHeight = captureToolbar_->sizeHint().height();
  captureToolbar_->setGeometry(0, height() - captureHeight, width(), captureHeight);
  fileToolbar_->show();
  captureToolbar_->show();
  UpdateStillButtons();
  return true;
}

// The null checks let this run before InitPage has made the toolbars. Reading the box first
// matters, since the closing UpdateData(false) would otherwise overwrite newly typed text with the
// old fileName.
void StillBar::UpdateStillButtons() {
  UpdateData(true);
  const bool typedNames = Settings().CheckSeqStillFile == 0;
  Control(kFileNameEdit)->setEnabled(typedNames);
  if (fileToolbar_ != nullptr) fileToolbar_->EnableButton(kChooseFileCommand, typedNames);
  if (captureToolbar_ != nullptr) captureToolbar_->EnableButton(kTakeStillCommand, true);
  UpdateData(false);
}

void StillBar::OnChooseStillFile() {
  UpdateData(true);
  platform::ui::SaveAsRequest request;
  request.filters = {{texts::kBmpFiles, "*.bmp"}, {texts::kJpegFiles, "*.jpg"}};
  request.defaultExtension = "bmp";
  request.initialPath = InFolder(fileName.empty() ? "glimmerbox" : fileName, PicturesFolder());
  std::string chosen;
  // Cancelling leaves both the field and the box as they were.
  if (!platform::ui::RunSaveAsDialog(TheMainDialog(), request, &chosen)) return;
  fileName = chosen;
  UpdateData(false);
}

// "shot.JPG" gives kJpeg, while "shot.jpeg" ends in "jpeg" without the dot and gives none.
std::optional<ImageType> StillBar::ImageTypeOf(const std::string& name) {
  if (platform::text::EndsWithIgnoringAsciiCase(name, ".bmp")) return ImageType::kBmp;
  if (platform::text::EndsWithIgnoringAsciiCase(name, ".jpg")) return ImageType::kJpeg;
  return std::nullopt;
}

void StillBar::OnTakeStill() {
  UpdateData(true);
  MainDialog* main = TheMainDialog();
  StillPage& stillPage = main->stillPage();
  const SettingsStore& settings = Settings();
  // A generated number is used up here, before anything later can fail.
  if (settings.CheckSeqStillFile != 0) {
    if (!stillPage.MakeSequentialName(fileName)) return;
  } else if (fileName.empty()) {
    Complain(texts::kNoCaptureFileName);
    return;
  }
  // A typed name that is not absolute goes into the pictures folder.
  const std::string file =
      settings.CheckSeqStillFile != 0 ? fileName : InFolder(fileName, PicturesFolder());
  if (!main->sequentialNaming().EnsureFolderOf(file)) return;
  if (settings.CheckShutterWav != 0) {
    const std::vector<uint8_t>& wave = ShutterWave();
    shutter.Play(wave.data(), wave.size());
  }
  // A paused movie counts as immediate too, because only the Recording state defers the still to a
  // movie frame.
  const bool immediate = main->movieBar().state() != MovieBar::Recording;
  const std::optional<ImageType> imageType = ImageTypeOf(fileName);
  if (!imageType) {
    Complain(texts::kExtensionNotUsable);
    return;
  }
  // The quality matters only to JPEG; a BMP request carries 0.
  const int jpegQuality = *imageType == ImageType::kJpeg ? StillPage::JpegQualityForStill() : 0;
  main->captureSession().RequestStill(file, *imageType, immediate, jpegQuality,
                                      settings.CheckCursorCap != 0);
  main->SetLastFile(file);
  // Taken at once, the still is written (or failed) by now: a generated name
  // it did not fill leaves no empty file. One taken while recording is
  // written with a later frame, and given back when the movie stops.
  if (immediate) main->sequentialNaming().ReleaseUnusedNames();
  // Shows a generated name in the box; a typed name goes back as typed, without the folder added
  // for file.
  UpdateData(false);
}

}  // namespace glimmerbox
