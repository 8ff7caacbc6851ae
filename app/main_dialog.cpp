#include "app/main_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/global_hot_keys.h"
#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "app/pages/extra_page.h"
#include "app/pages/movie_page.h"
#include "app/pages/preview_page.h"
#include "app/pages/still_label_page.h"
#include "app/pages/still_page.h"
#include "app/settings_store.h"
#include "app/still_bar.h"
#include "app/tray_control.h"
#include "app/window_places.h"
#include "capture/capture_session.h"
#include "platform/portal/screen_cast_portal.h"
#include "platform/ui/message_box.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_strip.h"
#include "resources/icons.h"
#include "resources/strings.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;

MainDialog* theMainDialog = nullptr;

constexpr int kAboutString = 101;

platform::ui::Template MainTemplate() {
  platform::ui::Template t;
  t.width = 159;
  t.height = 269;
  t.caption = "Glimmerbox";
  t.controls = {
      {MainDialog::kTabControlId, ControlKind::kTabStrip, "Tab1", 5, 5, 150, 245, 0},
  };
  return t;
}

}  // namespace

MainDialog* TheMainDialog() { return theMainDialog; }
void SetTheMainDialog(MainDialog* dialog) { theMainDialog = dialog; }

MainDialog::MainDialog(ScreenKind screenKind) : Dialog(MainTemplate()), screenKind(screenKind) {
  // An ordinary top-level window, with its own taskbar entry: a dialog type
  // would make window managers treat it as belonging to another window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ProgramIcon());
}

MainDialog::~MainDialog() = default;

platform::ui::TabStrip* MainDialog::tabControl() { return Tabs(kTabControlId); }

bool MainDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  platform::ui::TabStrip* tabs = tabControl();

  // The main tab: its four children, created and shown in order.
  tabs->addTab(QString::fromUtf8(texts::kMainTab));
  previewPage_ = std::make_unique<PreviewPage>();
  previewPage_->CreateChild(this, 10, 20);
  previewPage_->show();
  movieBar_ = std::make_unique<MovieBar>();
  movieBar_->CreateChild(this, 10, 160);
  movieBar_->show();
  stillLabelPage_ = std::make_unique<StillLabelPage>();
  stillLabelPage_->CreateChild(this, 10, 200);
  stillLabelPage_->show();
  stillBar_ = std::make_unique<StillBar>();
  stillBar_->CreateChild(this, 10, 210);
  stillBar_->show();
  // The settings tabs, hidden until chosen.
  tabs->addTab(QString::fromUtf8(texts::kMovieTab));
  moviePage_ = std::make_unique<MoviePage>();
  moviePage_->SetTypedNameSource(
      [this] { return movieBar_->Edit(MovieBar::kFileNameEdit)->text().toStdString(); });
  moviePage_->CreateChild(this, 10, 20);
  moviePage_->hide();
  tabs->addTab(QString::fromUtf8(texts::kStillTab));
  stillPage_ = std::make_unique<StillPage>();
  stillPage_->CreateChild(this, 10, 20);
  stillPage_->hide();
  tabs->addTab(QString::fromUtf8(texts::kCommonTab));
  commonPage_ = std::make_unique<CommonPage>();
  commonPage_->CreateChild(this, 10, 20);
  commonPage_->hide();
  tabs->addTab(QString::fromUtf8(texts::kExtraTab));
  extraPage_ = std::make_unique<ExtraPage>();
  extraPage_->CreateChild(this, 10, 20);
  extraPage_->hide();
  tabs->SetCurrent(0);
  currentTab = 0;
  tabs->OnLeaving([this](int leaving) { return LeaveTab(leaving); });
  tabs->OnEntered([this](int entered) { EnterTab(entered); });

  // The capture window appears with the engine, without taking the focus,
  // once its place is known (below).
  captureWindow_ = std::make_unique<CaptureWindow>();
  // The desktop is asked for the screen (Wayland) only when a movie or still needs it.
  screen = MakeScreenSource(screenKind, *captureWindow_, screenTokens);
  session = std::make_unique<CaptureSession>(notices, compressorDialog, *captureWindow_, *screen);
  // Faults come from the engine's threads; they are shown on this one.
  session->SetFaultHandler([this](const RecordingFault& fault) {
    QMetaObject::invokeMethod(
        this, [this, fault] { ShowRecordingFault(fault); }, Qt::QueuedConnection);
  });
  Settings().Load(*session);
  // Told once the window is up, so that the box has its owner on the screen.
  if (!Settings().loadNotice().empty()) {
    QMetaObject::invokeMethod(
        this,
        [] {
          platform::ui::ShowMessageBox(Settings().loadNotice(),
                                       platform::ui::MessageIcon::kExclamation);
        },
        Qt::QueuedConnection);
  }
  // The tray icon before the pages: the extra page tells whether it is in a
  // tray, and the movie bar shows it its first state.
  tray = std::make_unique<TrayControl>(*this);
  movieBar_->OnStateShown([this](MovieBar::State state) { tray->ShowState(state); });
  tray->ApplySettings();
  // The hot keys, which the extra page takes from the settings.
  hotKeys = GlobalHotKeys::ForThisSession();
  hotKeys->OnPressed([this](GlobalHotKeys::Action action) {
    if (!extraPage_->RecordInFocusedBox(action)) RunAsItsButton(action);
  });
  hotKeys->OnChanged([this] {
    if (extraPage_) extraPage_->ShowHotKeyReport();
  });
  for (Page* page : std::initializer_list<Page*>{
           previewPage_.get(), moviePage_.get(), stillPage_.get(), commonPage_.get(),
           extraPage_.get(), movieBar_.get(), stillBar_.get()}) {
    page->InitPage();
  }
  // A key asked for that does not work is told, not lost with the page unseen.
  if (hotKeys->SomeKeyFails()) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (hotKeys) {
            platform::ui::ShowMessageBox(hotKeys->Report(),
                                         platform::ui::MessageIcon::kExclamation);
          }
        },
        Qt::QueuedConnection);
  }

  statusBar_ = new platform::ui::StatusBar(this);
  statusBar_->SetParts({95, 176, 180, -1});
  statusBar_->show();
  PlaceWindows();
  captureWindow_->show();
  // The program's window keeps the focus.
  raise();
  activateWindow();
  return true;
}

void MainDialog::PlaceWindows() {
  // The window manager's frame is not known before the first show: room for
  // a title bar and borders.
  const QSize mainFrame = size() + QSize(10, 34);
  QList<QRect> screens;
  for (const QScreen* s : QGuiApplication::screens()) screens.append(s->geometry());
  const std::optional<QRect> remembered = ParseWindowPlace(Settings().CaptureWindowPlace);
  QRect capture;
  if (remembered && CaptionOnAScreen(*remembered, screens)) {
    capture =
        QRect(remembered->topLeft(), remembered->size().expandedTo(CaptureWindow::MinimumSize()));
  } else {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return;
    capture = FirstCapturePlace(primary->availableGeometry(), captureWindow_->size(), mainFrame);
  }
  captureWindow_->setGeometry(capture);
  const QScreen* screen = QGuiApplication::screenAt(capture.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // Where neither side has room the toolkit centres the main window.
  if (const std::optional<QPoint> main =
          MainBeside(screen->availableGeometry(), capture, mainFrame)) {
    move(*main);
  }
}

void MainDialog::ShowRecordingFault(const RecordingFault& fault) {
  using platform::ui::MessageIcon;
  switch (fault.kind) {
    case RecordingFault::Kind::kMovieStopped:
      // A fault of a movie already stopped still tells the user that movie
      // ended early, but must not stop the one recording now.
      if (session->IsCurrentMovie(fault.movie)) movieBar_->OnStop();
      platform::ui::ShowMessageBox(fault.message, MessageIcon::kError);
      break;
    case RecordingFault::Kind::kStillNotSaved:
      platform::ui::ShowMessageBox(fault.message, MessageIcon::kError);
      break;
    case RecordingFault::Kind::kSoundLost:
    case RecordingFault::Kind::kSoundPaced:
      platform::ui::ShowMessageBox(fault.message, MessageIcon::kExclamation);
      break;
  }
}

std::vector<Page*> MainDialog::PagesOfTab(int tab) {
  switch (tab) {
    case 0:
      return {previewPage_.get(), movieBar_.get(), stillLabelPage_.get(), stillBar_.get()};
    case 1:
      return {moviePage_.get()};
    case 2:
      return {stillPage_.get()};
    case 3:
      return {commonPage_.get()};
    case 4:
      return {extraPage_.get()};
    default:
      return {};
  }
}

bool MainDialog::LeaveTab(int leaving) {
  if (statusBar_ != nullptr) statusBar_->SetText(1, QString());
  currentTab = leaving;
  const std::vector<Page*> pages = PagesOfTab(leaving);
  for (Page* page : pages) {
    if (!page->UpdateData(true)) {
      // The page keeps its tab, with the focus on the offending field.
      changeRefused = true;
      return false;
    }
  }
  for (Page* page : pages) {
    page->hide();
    page->UpdateData(false);
  }
  changeRefused = false;
  return true;
}

void MainDialog::EnterTab(int entered) {
  for (Page* page : PagesOfTab(entered)) page->show();
}

void MainDialog::ShowAbout() {
  AboutDialog about;
  about.DoModal(this);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
  const QString text = LoadResourceString(kAboutString);
  if (text.isEmpty()) return;
  QMenu menu(this);
  menu.addAction(text, this, [this] { ShowAbout(); });
  // Where the last movie or still went; nothing to open before the first.
  QAction* open =
      menu.addAction(QString::fromUtf8(texts::kOpenFolder), this, [this] { OpenLastFolder(); });
  open->setEnabled(!lastFile.empty());
  menu.exec(event->globalPos());
}

void MainDialog::OpenLastFolder() {
  if (lastFile.empty()) return;
  const QString folder =
      QFileInfo(QFile::decodeName(QByteArray::fromStdString(lastFile))).absolutePath();
  // The desktop's file manager (xdg-open on X11 desktops).
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainDialog::HideToTray() {
  // QWidget's own hide: QDialog's would end the loop the window runs in.
  QWidget::setVisible(false);
}

void MainDialog::ShowWindow() {
  if (isHidden()) show();
  raise();
  activateWindow();
}

QWidget* MainDialog::BoxOverWindow() const {
  QWidget* modal = QApplication::activeModalWidget();
  return modal == this ? nullptr : modal;
}

bool MainDialog::ShowMainTab() {
  platform::ui::TabStrip* tabs = tabControl();
  // Not SetCurrent: the change goes through the leaving and entering handlers.
  if (tabs->currentIndex() != 0) tabs->setCurrentIndex(0);
  return tabs->currentIndex() == 0;
}

void MainDialog::StopMovieNow() {
  if (session && session->MovieOpen()) session->StopRecording();
}

void MainDialog::OnOK() { CloseProgram(platform::ui::kIdOk); }
void MainDialog::OnCancel() { CloseProgram(platform::ui::kIdCancel); }

void MainDialog::CloseProgram(int result) {
  if (closing) return;
  // Closed while the desktop asks for the screen (a start waits for its
  // answer further down this thread's stack): the question ends first, and
  // the close goes on once that start has given up.
  if (platform::portal::ScreenCastPortal::CancelQuestion()) {
    QTimer::singleShot(0, this, [this, result] { CloseProgram(result); });
    return;
  }
  closing = true;
  // A hidden dialog's end would not end its loop; the boxes of the close
  // want their owner on the screen too.
  if (isHidden()) show();
  // No key runs a command once the closing has begun.
  hotKeys.reset();
  for (Page* page :
       std::initializer_list<Page*>{previewPage_.get(), movieBar_.get(), moviePage_.get(),
                                    stillPage_.get(), commonPage_.get(), extraPage_.get()}) {
    if (page != nullptr) page->StoreSettings();
  }
  if (captureWindow_) Settings().CaptureWindowPlace = FormatWindowPlace(captureWindow_->geometry());
  // Told once, and the window still closes: the settings are lost, nothing else.
  if (session && !Settings().Save(*session) && !Settings().saveNotice().empty()) {
    platform::ui::ShowMessageBox(Settings().saveNotice(), platform::ui::MessageIcon::kError);
  }
  // Only now is a recording in progress stopped, by the movie bar as its own
  // stop button would, so that the file is complete.
  if (movieBar_) movieBar_->OnStop();
  // The icon leaves the tray with the window; it is destroyed with the
  // dialog, after the command that may have led here has returned.
  if (tray) tray->Remove();
  previewPage_.reset();
  movieBar_.reset();
  stillLabelPage_.reset();
  stillBar_.reset();
  moviePage_.reset();
  stillPage_.reset();
  commonPage_.reset();
  extraPage_.reset();
  // The engine first, then the window whose hole it records.
  session.reset();
  captureWindow_.reset();
  EndDialog(result);
}

}  // namespace glimmerbox
