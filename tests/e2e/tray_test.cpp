// The tray icon of the real program as a panel sees it: a StatusNotifierWatcher
// of our own (status_notifier_watcher) on a private session bus takes the
// program's item; the test reads the item's properties and its menu
// (com.canonical.dbusmenu) over that bus and clicks the menu's entries as a
// panel does, and judges by the movie on disk (ffprobe), the windows on the
// X server and the program's exit. Without a watcher, Qt's older X11 tray
// (XEmbed) in trayer, its menu used with the mouse. Runs on the end-to-end
// desktop (Xvfb with openbox).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMenu>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/movie_bar.h"
#include "app/settings_table.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/external_tool.h"

namespace {

namespace fs = std::filesystem;
using e2e::Desktop;
using e2e::Glimmerbox;
using e2e::TheDesktop;
using e2e::WaitUntil;
using testsupport::ChildOutput;
using testsupport::ChildProcess;
using testsupport::TempDir;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// A session bus of the test's own (nothing on it can be started on demand),
// with or without the panel's watcher on it.
class PrivateBus {
 public:
  explicit PrivateBus(bool withWatcher) {
    const fs::path config = dir / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path="
                          << (dir / "bus").string()
                          << "</listen><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                 "--config-file=" + config.string(), "--print-address=1"},
        std::map<std::string, std::string>{}, ChildOutput::Pipe());
    std::string line;
    if (!daemon->ReadLine(&line)) return;
    address = line;
    connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromStdString(address), QStringLiteral("tray-test-%1").arg(++connections)));
    if (withWatcher) {
      watcher = std::make_unique<ChildProcess>(
          std::vector<std::string>{STATUS_NOTIFIER_WATCHER},
          std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address},
                                             {"QT_QPA_PLATFORM", "offscreen"}},
          ChildOutput::Pipe());
      if (!watcher->ReadLine(&line) || line != "ready") watcher.reset();
    }
  }
  ~PrivateBus() {
    if (connection) QDBusConnection::disconnectFromBus(connection->name());
  }

  bool up() const { return connection && connection->isConnected(); }
  bool watching() const { return watcher != nullptr; }
  QDBusConnection& bus() { return *connection; }
  // The bus for the program's environment.
  std::map<std::string, std::string> Environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address}};
  }

  // The items the watcher took, as "<bus name>/<object path>".
  QStringList RegisteredItems() {
    const QVariant items = Property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                    QStringLiteral("/StatusNotifierWatcher"),
                                    QStringLiteral("org.kde.StatusNotifierWatcher"),
                                    QStringLiteral("RegisteredStatusNotifierItems"));
    return items.toStringList();
  }

  QVariant Property(const QString& service, const QString& path, const QString& interface,
                    const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = connection->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
  }

 private:
  static inline int connections = 0;
  TempDir dir;
  std::string address;
  std::unique_ptr<ChildProcess> daemon;
  std::unique_ptr<ChildProcess> watcher;
  std::unique_ptr<QDBusConnection> connection;
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
};

struct ToolTip {
  std::string title;
  std::string text;
};

void ReadMenuItem(const QDBusArgument& argument, std::vector<MenuEntry>* entries) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  std::vector<MenuEntry> children;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    ReadMenuItem(child.variant().value<QDBusArgument>(), &children);
  }
  argument.endArray();
  argument.endStructure();
  if (id != 0 && properties.value(QStringLiteral("type")).toString() != "separator") {
    entries->push_back({id, properties.value(QStringLiteral("label")).toString().toStdString(),
                        properties.value(QStringLiteral("enabled"), true).toBool()});
  }
  entries->insert(entries->end(), children.begin(), children.end());
}

// The program's item as the panel sees it.
class TrayItem {
 public:
  TrayItem(PrivateBus& bus_, const QString& registered) : bus(bus_) {
    const qsizetype slash = registered.indexOf(QLatin1Char('/'));
    service = registered.left(slash);
    path = registered.mid(slash);
  }

  std::string Text(const char* name) {
    return bus.Property(service, path, kItemInterface, QString::fromLatin1(name))
        .toString()
        .toStdString();
  }
  std::string Status() { return Text("Status"); }
  std::string IconName() { return Text("IconName"); }

  ToolTip Tip() {
    const QVariant value = bus.Property(service, path, kItemInterface, QStringLiteral("ToolTip"));
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
      int width = 0, height = 0;
      QByteArray bytes;
      argument.beginStructure();
      argument >> width >> height >> bytes;
      argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return {title.toStdString(), text.toStdString()};
  }

  // The pixels of the item's picture at its smallest size (ARGB, network order).
  QByteArray Picture() {
    const QVariant value =
        bus.Property(service, path, kItemInterface, QStringLiteral("IconPixmap"));
    const QDBusArgument argument = value.value<QDBusArgument>();
    QByteArray smallest;
    int smallestWidth = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
      int width = 0, height = 0;
      QByteArray bytes;
      argument.beginStructure();
      argument >> width >> height >> bytes;
      argument.endStructure();
      if (smallestWidth == 0 || width < smallestWidth) {
        smallestWidth = width;
        smallest = bytes;
      }
    }
    argument.endArray();
    return smallest;
  }

  std::vector<MenuEntry> Menu() {
    const QString menuPath = bus.Property(service, path, kItemInterface, QStringLiteral("Menu"))
                                 .value<QDBusObjectPath>()
                                 .path();
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface,
                                                       QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.bus().call(call, QDBus::Block, 5000);
    std::vector<MenuEntry> entries;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
    ReadMenuItem(reply.arguments().at(1).value<QDBusArgument>(), &entries);
    return entries;
  }

  std::optional<MenuEntry> Entry(const std::string& label) {
    for (const MenuEntry& entry : Menu()) {
      if (entry.label == label) return entry;
    }
    return std::nullopt;
  }

  // What a panel sends when the user clicks the entry: true when the item
  // took the event.
  bool Click(const std::string& label) {
    const std::optional<MenuEntry> entry = Entry(label);
    if (!entry) return false;
    const QString menuPath = bus.Property(service, path, kItemInterface, QStringLiteral("Menu"))
                                 .value<QDBusObjectPath>()
                                 .path();
    QDBusMessage event =
        QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("Event"));
    event << entry->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    return bus.bus().call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }

  // A click on the icon itself, as a panel reports it.
  bool Activate() {
    QDBusMessage activate =
        QDBusMessage::createMethodCall(service, path, kItemInterface, QStringLiteral("Activate"));
    activate << 0 << 0;
    return bus.bus().call(activate, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }

  // Whether the item still answers on the bus.
  bool Answers() { return bus.Property(service, path, kItemInterface, "Status").isValid(); }

 private:
  PrivateBus& bus;
  QString service;
  QString path;
};

// The menu's entries.
constexpr char kStart[] = "動画キャプチャ開始";
constexpr char kStop[] = "動画キャプチャ停止";
constexpr char kPause[] = "動画キャプチャ一時停止";
constexpr char kStill[] = "静止画キャプチャ";
constexpr char kShowWindow[] = "ウィンドウを表示";
constexpr char kQuit[] = "終了";

std::string Setting(const glimmerbox::Setting& setting) { return std::string(setting.name); }

// The program on a private bus with recording settings (generated movie and
// still names, ten frames a second) and the tray settings given.
class TrayTest : public ::testing::Test {
 protected:
  void Start(bool withWatcher, std::map<std::string, std::string> settings) {
    bus = std::make_unique<PrivateBus>(withWatcher);
    ASSERT_TRUE(bus->up()) << "no private session bus";
    ASSERT_EQ(bus->watching(), withWatcher) << "the watcher did not start";
    std::map<std::string, std::string> all = e2e::RecordingSettings(movies.path(), false);
    namespace s = glimmerbox::setting;
    all[Setting(s::kCheckSeqStillFile)] = e2e::Dword(1);
    all[Setting(s::kSeqStillFileDir)] = e2e::Quoted(stills.path().string());
    for (auto& [name, value] : settings) all[name] = value;
    app = std::make_unique<Glimmerbox>(all, bus->Environment());
    ASSERT_TRUE(app->WaitForWindows()) << app->Output();
    e2e::MoveMainWindowAside(TheDesktop(), *app);
  }

  // The program's item, once the watcher has it.
  std::unique_ptr<TrayItem> WaitForItem() {
    QStringList items;
    WaitUntil([&] {
      items = bus->RegisteredItems();
      return !items.isEmpty();
    });
    if (items.isEmpty()) return nullptr;
    return std::make_unique<TrayItem>(*bus, items.first());
  }

  bool MainWindowShown() { return TheDesktop().IsViewable(app->mainWindow()); }

  // A box of the program's over its main window (wider than its tray icon's
  // window); 0 when none comes.
  xcb_window_t WaitForBox() {
    Desktop& desktop = TheDesktop();
    xcb_window_t box = 0;
    WaitUntil([&] {
      for (xcb_window_t w : desktop.FindWindows("", "Glimmerbox")) {
        if (w != app->mainWindow() && desktop.IsViewable(w) && desktop.RootGeometry(w).width > 48) {
          box = w;
        }
      }
      return box != 0;
    });
    return box;
  }

  fs::path Movie() const { return e2e::FirstMovie(movies.path()); }

  // Waits until the movie holds frames past its headers.
  bool MovieGrows() {
    return WaitUntil([&] {
      const fs::path movie = Movie();
      return !movie.empty() && fs::file_size(movie) > 65536;
    });
  }

  bool MovieClosed() {
    return WaitUntil([&] { return !Movie().empty() && !app->HasOpen(Movie()); });
  }

  long FramesOnDisk() {
    const std::string frames = testsupport::ProbeStream(Movie(), 0, "nb_read_frames", true);
    return frames.empty() ? -1 : std::stol(frames);
  }

  TempDir movies;
  TempDir stills;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Glimmerbox> app;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> TraySettings(bool hide) {
  namespace s = glimmerbox::setting;
  return {{Setting(s::kCheckTrayIcon), e2e::Dword(1)},
          {Setting(s::kCheckHideWhileRecording), e2e::Dword(hide ? 1 : 0)}};
}

TEST_F(TrayTest, ItemShowsTheStateAndItsMenuRecordsWithTheWindowHidden) {
  ASSERT_NO_FATAL_FAILURE(Start(true, TraySettings(true)));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << "the program's item never reached the watcher\n" << app->Output();

  // Idle: the program's own icon; only what the toolbar offers is enabled.
  EXPECT_EQ(item->Status(), "Active");
  EXPECT_EQ(item->IconName(), "io.github.quillfen.Glimmerbox");
  EXPECT_EQ(item->Tip().title, "Glimmerbox: 待機中");
  const QByteArray idlePicture = item->Picture();
  EXPECT_FALSE(idlePicture.isEmpty());
  std::map<std::string, bool> enabled;
  for (const MenuEntry& entry : item->Menu()) enabled[entry.label] = entry.enabled;
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{kStart, true},
                                                  {kStop, false},
                                                  {kPause, false},
                                                  {kStill, true},
                                                  {kShowWindow, true},
                                                  {kQuit, true}}));

  // Start: a movie grows, the item says so, and the main window goes.
  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  EXPECT_TRUE(WaitUntil([&] { return item->IconName() == "media-record"; }));
  EXPECT_EQ(item->Tip().title, "Glimmerbox: 動画録画中");
  EXPECT_NE(item->Picture(), idlePicture);
  EXPECT_EQ(item->Status(), "Active");
  EXPECT_TRUE(WaitUntil([&] { return !MainWindowShown(); })) << "the main window stayed";
  EXPECT_TRUE(TheDesktop().IsViewable(app->captureWindow()));

  // A still from the menu while recording, as the camera button takes one.
  ASSERT_TRUE(item->Click(kStill));
  EXPECT_TRUE(WaitUntil([&] {
    return fs::exists(stills.path() / "000000.bmp") &&
           fs::file_size(stills.path() / "000000.bmp") > 54;
  })) << app->Output();

  // Pause: the window stays hidden; the menu's "show" brings it back.
  ASSERT_TRUE(item->Click(kPause));
  EXPECT_TRUE(WaitUntil([&] { return item->IconName() == "media-playback-pause"; }));
  EXPECT_EQ(item->Tip().title, "Glimmerbox: 一時停止中");
  EXPECT_FALSE(MainWindowShown());
  ASSERT_TRUE(item->Click(kShowWindow));
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); })) << "the menu did not show the window";

  // Resume and stop: the movie is complete on disk.
  ASSERT_TRUE(item->Click(kStart));
  EXPECT_TRUE(WaitUntil([&] { return item->IconName() == "media-record"; }));
  ASSERT_TRUE(item->Click(kStop));
  EXPECT_TRUE(WaitUntil([&] { return item->IconName() == "io.github.quillfen.Glimmerbox"; }));
  EXPECT_EQ(item->Tip().title, "Glimmerbox: 待機中");
  ASSERT_TRUE(MovieClosed());
  EXPECT_GT(FramesOnDisk(), 0) << Movie();
  EXPECT_TRUE(MainWindowShown());

  // Quit: the program ends as its close box ends it, the icon leaves the tray.
  ASSERT_TRUE(item->Click(kQuit));
  int status = 0;
  ASSERT_TRUE(app->WaitForExit(std::chrono::seconds(20), &status)) << app->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TrayTest, StopBringsTheWindowBackAndQuitWhileHiddenFinishesTheMovie) {
  ASSERT_NO_FATAL_FAILURE(Start(true, TraySettings(true)));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << app->Output();

  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  EXPECT_TRUE(WaitUntil([&] { return !MainWindowShown(); }));
  ASSERT_TRUE(item->Click(kStop));
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); })) << "stop did not bring the window back";
  ASSERT_TRUE(MovieClosed());
  const fs::path first = Movie();

  // The second movie, hidden again; quitting finishes it as closing the window does.
  ASSERT_TRUE(item->Click(kStart));
  fs::path second;
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& entry : fs::directory_iterator(movies.path())) {
      if (entry.path() != first && fs::file_size(entry.path()) > 65536) second = entry.path();
    }
    return !second.empty();
  })) << app->Output();
  EXPECT_TRUE(WaitUntil([&] { return !MainWindowShown(); }));
  ASSERT_TRUE(item->Click(kQuit));
  int status = 0;
  ASSERT_TRUE(app->WaitForExit(std::chrono::seconds(20), &status)) << app->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string frames = testsupport::ProbeStream(second, 0, "nb_read_frames", true);
  EXPECT_FALSE(frames.empty()) << second;
  if (!frames.empty()) {
    EXPECT_GT(std::stol(frames), 0);
  }
  // The settings were saved on the way out, as at every close.
  const std::string saved = ReadText(app->SettingsFile());
  EXPECT_NE(saved.find("\"SeqMovieFileCount\"=dword:00000002"), std::string::npos) << saved;
}

TEST_F(TrayTest, AClickOnTheIconShowsTheWindowAndSigtermWhileHiddenFinishesTheMovie) {
  ASSERT_NO_FATAL_FAILURE(Start(true, TraySettings(true)));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << app->Output();

  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  ASSERT_TRUE(WaitUntil([&] { return !MainWindowShown(); }));
  ASSERT_TRUE(item->Activate());
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); })) << "the icon's click showed nothing";

  // Hidden again by the next movie; logging out ends the program as ever,
  // the movie finished and the icon gone from the bus.
  ASSERT_TRUE(item->Click(kStop));
  ASSERT_TRUE(MovieClosed());
  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(WaitUntil([&] { return !MainWindowShown(); }));
  ASSERT_TRUE(app->Signal(SIGTERM));
  int status = 0;
  ASSERT_TRUE(app->WaitForExit(std::chrono::seconds(20), &status)) << app->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(item->Answers());
  long movies = 0;
  for (const auto& entry : fs::directory_iterator(this->movies.path())) {
    ++movies;
    const std::string frames = testsupport::ProbeStream(entry.path(), 0, "nb_read_frames", true);
    EXPECT_FALSE(frames.empty()) << entry.path();
    if (!frames.empty()) {
      EXPECT_GT(std::stol(frames), 0) << entry.path();
    }
  }
  EXPECT_EQ(movies, 2);
}

TEST_F(TrayTest, MenuRefusesWhatTheButtonsRefuse) {
  namespace s = glimmerbox::setting;
  std::map<std::string, std::string> settings = TraySettings(true);
  // Typed names, and none typed: the start button refuses with a box.
  settings[Setting(s::kCheckSeqMovieFile)] = e2e::Dword(0);
  ASSERT_NO_FATAL_FAILURE(Start(true, settings));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << app->Output();

  ASSERT_TRUE(item->Click(kStart));
  xcb_window_t box = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (xcb_window_t w : TheDesktop().FindWindows("", "Glimmerbox")) {
      if (w != app->mainWindow() && TheDesktop().IsViewable(w)) box = w;
    }
    return box != 0;
  })) << "no box refused the start\n"
      << app->Output();
  EXPECT_EQ(item->IconName(), "io.github.quillfen.Glimmerbox");
  EXPECT_TRUE(MainWindowShown());
  EXPECT_TRUE(fs::is_empty(movies.path()));

  // While the box is open the buttons take no click, and neither does the menu.
  // (Refused here by the movie bar; a settings page's refusal is below.)
  ASSERT_TRUE(item->Click(kQuit));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(app->Running());
  EXPECT_TRUE(TheDesktop().IsViewable(box));

  // The box answered, the menu quits.
  ASSERT_TRUE(TheDesktop().Key("Return"));
  ASSERT_TRUE(WaitUntil([&] { return !TheDesktop().IsViewable(box); }));
  ASSERT_TRUE(item->Click(kQuit));
  EXPECT_TRUE(app->WaitForExit(std::chrono::seconds(20))) << app->Output();
}

TEST_F(TrayTest, FromASettingsPageTheMenuGoesToTheMainTabFirst) {
  ASSERT_NO_FATAL_FAILURE(Start(true, TraySettings(false)));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << app->Output();
  // On the "動画" tab, a frame rate the page refuses typed into its box.
  Desktop& desktop = TheDesktop();
  const e2e::MainWindowMap map(desktop, app->mainWindow());
  ASSERT_TRUE(e2e::ClickOn(desktop, map.Tab(1)));
  ASSERT_TRUE(e2e::ClickOn(desktop, map.FromPageUnits(10, 20, e2e::Rect{70, 135, 20, 15})));
  ASSERT_TRUE(desktop.Key("ctrl+a"));
  ASSERT_TRUE(desktop.Key("0"));

  // Start from the menu: leaving the page refuses, as a click on the main tab
  // would, and no movie begins.
  ASSERT_TRUE(item->Click(kStart));
  const xcb_window_t box = WaitForBox();
  ASSERT_NE(box, 0u) << "the page did not refuse\n" << app->Output();
  ASSERT_TRUE(desktop.Key("Return"));
  ASSERT_TRUE(WaitUntil([&] { return !desktop.IsViewable(box); }));
  EXPECT_TRUE(fs::is_empty(movies.path()));
  EXPECT_EQ(item->IconName(), "io.github.quillfen.Glimmerbox");

  // A rate the page takes: the menu leaves the page (storing it) and starts.
  ASSERT_TRUE(desktop.Key("ctrl+a"));
  ASSERT_TRUE(desktop.Key("5"));
  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  ASSERT_TRUE(item->Click(kStop));
  ASSERT_TRUE(MovieClosed());
  EXPECT_EQ(testsupport::ProbeStream(Movie(), 0, "r_frame_rate"), "5/1");
}

TEST_F(TrayTest, ABoxWhileTheWindowIsHiddenLeavesTheMovieRecording) {
  namespace s = glimmerbox::setting;
  // Stills into a folder that cannot be made (a file lies where its parent should be).
  const fs::path notAFolder = stills.path() / "file";
  std::ofstream(notAFolder) << "x";
  std::map<std::string, std::string> settings = TraySettings(true);
  settings[Setting(s::kSeqStillFileDir)] = e2e::Quoted((notAFolder / "stills").string());
  ASSERT_NO_FATAL_FAILURE(Start(true, settings));
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << app->Output();
  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  ASSERT_TRUE(WaitUntil([&] { return !MainWindowShown(); }));

  // The camera button's refusal, with the main window off the screen.
  ASSERT_TRUE(item->Click(kStill));
  Desktop& desktop = TheDesktop();
  const xcb_window_t box = WaitForBox();
  ASSERT_NE(box, 0u) << "no box refused the still\n" << app->Output();
  ASSERT_TRUE(desktop.Key("Return"));
  ASSERT_TRUE(WaitUntil([&] { return !desktop.IsViewable(box); }));

  // Answered, the box leaves the program and its movie running.
  const std::uintmax_t size = fs::file_size(Movie());
  EXPECT_TRUE(WaitUntil([&] { return fs::file_size(Movie()) > size; })) << "the movie stopped";
  EXPECT_TRUE(app->Running());
  EXPECT_EQ(item->IconName(), "media-record");
  ASSERT_TRUE(item->Click(kStop));
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
  ASSERT_TRUE(MovieClosed());
  EXPECT_GT(FramesOnDisk(), 0);
}

TEST_F(TrayTest, ThePageTurnsTheIconAndTheHidingOn) {
  ASSERT_NO_FATAL_FAILURE(Start(true, {}));
  // Off by default: nothing reaches the panel.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(bus->RegisteredItems().isEmpty());

  // The "拡張" tab's boxes, clicked as the user clicks them.
  Desktop& desktop = TheDesktop();
  const e2e::MainWindowMap map(desktop, app->mainWindow());
  ASSERT_TRUE(e2e::ClickOn(desktop, map.Tab(4)));
  const auto box = [&](int top) { return map.FromPageUnits(10, 20, e2e::Rect{5, top, 10, 10}); };
  ASSERT_TRUE(e2e::ClickOn(desktop, box(175)));  // the tray icon
  const std::unique_ptr<TrayItem> item = WaitForItem();
  ASSERT_NE(item, nullptr) << "the page's box did not put the icon into the tray\n"
                           << app->Output();
  ASSERT_TRUE(e2e::ClickOn(desktop, box(189)));  // hidden while recording
  ASSERT_TRUE(e2e::ClickOn(desktop, map.Tab(0)));

  ASSERT_TRUE(item->Click(kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  EXPECT_TRUE(WaitUntil([&] { return !MainWindowShown(); })) << "the page's hiding box did nothing";
  ASSERT_TRUE(item->Click(kStop));
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
  ASSERT_TRUE(MovieClosed());
  EXPECT_GT(FramesOnDisk(), 0);

  // Turned off on the page: the icon leaves the tray at once.
  ASSERT_TRUE(e2e::ClickOn(desktop, map.Tab(4)));
  ASSERT_TRUE(e2e::ClickOn(desktop, box(175)));
  EXPECT_TRUE(WaitUntil([&] { return !item->Answers(); })) << "the icon stayed in the tray";
  // On again: Qt registers the item anew, under a bus name of its own.
  ASSERT_TRUE(e2e::ClickOn(desktop, box(175)));
  QStringList items;
  ASSERT_TRUE(WaitUntil([&] {
    items = bus->RegisteredItems();
    return items.size() == 2;
  })) << "the icon did not come back";
  TrayItem again(*bus, items.last());
  EXPECT_TRUE(again.Answers());

  ASSERT_TRUE(again.Click(kQuit));
  ASSERT_TRUE(app->WaitForExit(std::chrono::seconds(20))) << app->Output();
  const std::string saved = ReadText(app->SettingsFile());
  EXPECT_NE(saved.find("\"CheckTrayIcon\"=dword:00000001"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"CheckHideWhileRecording\"=dword:00000001"), std::string::npos) << saved;
}

// Where the entry `label` of the program's menu lies in the menu's window:
// the same menu laid out in this process, in the same style and font.
e2e::Rect MenuEntryPlace(const std::string& label) {
  QMenu menu;
  QAction* wanted = nullptr;
  for (const char* text : {kStart, kStop, kPause, kStill, "", kShowWindow, kQuit}) {
    if (*text == '\0') {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(text));
    if (label == text) wanted = action;
  }
  menu.ensurePolished();
  menu.adjustSize();
  const QRect r = wanted != nullptr ? menu.actionGeometry(wanted) : QRect();
  return {r.x(), r.y(), r.width(), r.height()};
}

// Chooses `label` from the icon's menu in an X11 panel's tray: a right click
// on the icon, then a click on the entry.
bool ChooseFromIconMenu(Desktop& desktop, xcb_window_t icon, const std::string& label) {
  const auto shown = [&] {
    std::set<xcb_window_t> windows;
    for (xcb_window_t w : desktop.FindWindows("Glimmerbox")) {
      if (desktop.IsViewable(w)) windows.insert(w);
    }
    return windows;
  };
  const std::set<xcb_window_t> before = shown();
  const e2e::Rect place = desktop.RootGeometry(icon);
  // The menu: the window of the program that the click brought up. Right
  // after the main window hides, the toolkit learns late that none of the
  // program's windows has the focus any more and then closes every open pop-up,
  // so a menu opened in between vanishes unseen: a user would click again, and
  // so does the test, once the first click brought nothing up for a while.
  xcb_window_t popup = 0;
  for (int click = 0; click < 3 && popup == 0; ++click) {
    if (!desktop.Click(place.x + place.width / 2, place.y + place.height / 2, 3)) return false;
    WaitUntil(
        [&] {
          for (xcb_window_t w : shown()) {
            if (before.count(w) == 0) popup = w;
          }
          return popup != 0;
        },
        std::chrono::seconds(5));
  }
  if (popup == 0) return false;
  const e2e::Rect menu = desktop.RootGeometry(popup);
  const e2e::Rect entry = MenuEntryPlace(label);
  if (entry.width == 0) return false;
  const bool clicked =
      desktop.Click(menu.x + entry.x + entry.width / 2, menu.y + entry.y + entry.height / 2);
  return clicked && WaitUntil([&] { return !desktop.IsViewable(popup); });
}

TEST_F(TrayTest, InAnOlderX11TrayTheIconsMenuRecordsToo) {
  // trayer: an X11 panel's tray (XEmbed), and no watcher on the bus.
  Desktop& desktop = TheDesktop();
  ChildProcess trayer({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--heighttype", "pixel", "--height", "32", "--expand", "false"},
                      {{"DISPLAY", desktop.display()}}, ChildOutput::Nowhere());
  ASSERT_NE(desktop.WaitForWindow("trayer"), 0u) << "trayer did not come up";
  ASSERT_NO_FATAL_FAILURE(Start(false, TraySettings(true)));
  xcb_window_t icon = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (xcb_window_t w : desktop.FindWindows("Glimmerbox")) {
      const e2e::Rect r = desktop.RootGeometry(w);
      if (w != app->mainWindow() && desktop.IsViewable(w) && r.width <= 48 && r.height <= 48) {
        icon = w;
      }
    }
    return icon != 0;
  })) << "no icon in the tray\n"
      << app->Output();

  ASSERT_TRUE(ChooseFromIconMenu(desktop, icon, kStart));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  EXPECT_TRUE(WaitUntil([&] { return !MainWindowShown(); })) << "the main window stayed";
  ASSERT_TRUE(ChooseFromIconMenu(desktop, icon, kStop));
  EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
  ASSERT_TRUE(MovieClosed());
  EXPECT_GT(FramesOnDisk(), 0);
  ASSERT_TRUE(ChooseFromIconMenu(desktop, icon, kQuit));
  int status = 0;
  ASSERT_TRUE(app->WaitForExit(std::chrono::seconds(20), &status)) << app->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TrayTest, WithoutAPanelTheWindowStaysWhileRecording) {
  // No watcher on the bus, no XEmbed tray on the screen: nowhere to hide to.
  ASSERT_NO_FATAL_FAILURE(Start(false, TraySettings(true)));
  const e2e::Rect start = e2e::MainWindowMap(TheDesktop(), app->mainWindow())
                              .MovieButton(glimmerbox::MovieBar::kStartCommand);
  ASSERT_TRUE(e2e::ClickOn(TheDesktop(), start));
  ASSERT_TRUE(MovieGrows()) << app->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(MainWindowShown()) << "hidden with no tray to bring it back from";
  const e2e::Rect stop = e2e::MainWindowMap(TheDesktop(), app->mainWindow())
                             .MovieButton(glimmerbox::MovieBar::kStopCommand);
  ASSERT_TRUE(e2e::ClickOn(TheDesktop(), stop));
  ASSERT_TRUE(MovieClosed());
  EXPECT_GT(FramesOnDisk(), 0);
}

}  // namespace
