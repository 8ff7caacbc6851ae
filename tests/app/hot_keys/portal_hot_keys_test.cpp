// Hot keys through the desktop's global-shortcuts portal (a fake of it on the
// private session bus this program runs in): what is asked of it, what it
// bound, its activations as presses; and the words a session without the
// portal gets (GNOME 43).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/global_hot_keys.h"
#include "app/settings_store.h"
#include "platform/hotkeys/portal_hot_keys.h"
#include "support/child_process.h"

namespace glimmerbox {
namespace {

using platform::hotkeys::HotKeyState;
using platform::hotkeys::PortalHotKeys;

// The fake portal, running until the object goes away.
class FakePortal {
 public:
  explicit FakePortal(std::vector<std::string> options) {
    std::vector<std::string> args{SYSTEM_PYTHON, FAKE_SHORTCUTS};
    args.insert(args.end(), options.begin(), options.end());
    process = std::make_unique<testsupport::ChildProcess>(
        args, std::map<std::string, std::string>{}, testsupport::ChildOutput::Pipe());
    std::string line;
    ready = process->ReadLine(&line) && line == "ready";
  }
  ~FakePortal() { process->Stop(std::chrono::seconds(2)); }

  // Calls a method of its test interface.
  static QDBusMessage Call(const char* method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                       "/org/freedesktop/portal/desktop",
                                                       "org.glimmerbox.FakeShortcuts", method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
  }
  static std::string Bound() {
    const QDBusMessage reply = Call("Bound");
    return reply.arguments().isEmpty() ? "" : reply.arguments().first().toString().toStdString();
  }

  bool ready = false;

 private:
  std::unique_ptr<testsupport::ChildProcess> process;
};

const std::vector<std::string> kDescriptions{"録画開始/停止", "一時停止/再開", "静止画キャプチャ"};

bool WaitForStates(const PortalHotKeys& keys, const std::vector<HotKeyState>& expected) {
  return QTest::qWaitFor([&] { return keys.States() == expected; }, 5000);
}

TEST(PortalHotKeys, AsksForTheKeysAsTriggersAndReportsTheActivationsOfItsSession) {
  FakePortal portal({});
  ASSERT_TRUE(portal.ready);
  EXPECT_EQ(platform::hotkeys::GlobalShortcutsVersion(QDBusConnection::sessionBus()), 1u);
  std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::Open(kDescriptions);
  ASSERT_NE(keys, nullptr);
  std::vector<int> pressed;
  keys->OnPressed([&](int index) { pressed.push_back(index); });

  EXPECT_EQ(
      keys->SetKeys({"Ctrl+Shift+F9", "", "Meta+Alt+P"}),
      (std::vector<HotKeyState>{HotKeyState::kWaiting, HotKeyState::kNone, HotKeyState::kWaiting}));
  ASSERT_TRUE(
      WaitForStates(*keys, {HotKeyState::kActive, HotKeyState::kNone, HotKeyState::kActive}));
  EXPECT_EQ(
      FakePortal::Bound(),
      R"([["start-stop", {"description": "録画開始/停止", "preferred_trigger": "CTRL+SHIFT+F9"}], )"
      R"(["still", {"description": "静止画キャプチャ", "preferred_trigger": "ALT+LOGO+p"}]])");

  FakePortal::Call("Activate", {QStringLiteral("still")});
  FakePortal::Call("Activate", {QStringLiteral("pause-resume")});  // not asked for
  FakePortal::Call("Activate", {QStringLiteral("start-stop")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.size() >= 2; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(pressed, (std::vector<int>{2, 0}));

  // New keys: the old session is closed, its shortcuts gone with it.
  pressed.clear();
  keys->SetKeys({"", "Ctrl+Shift+F10", ""});
  ASSERT_TRUE(WaitForStates(*keys, {HotKeyState::kNone, HotKeyState::kActive, HotKeyState::kNone}));
  EXPECT_EQ(
      FakePortal::Bound(),
      R"([["pause-resume", {"description": "一時停止/再開", "preferred_trigger": "CTRL+SHIFT+F10"}]])");
  FakePortal::Call("Activate", {QStringLiteral("pause-resume")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !pressed.empty(); }, 5000));
  EXPECT_EQ(pressed, std::vector<int>{1});
}

TEST(PortalHotKeys, KeysTheDesktopDidNotBindAreRefused) {
  struct Case {
    std::vector<std::string> options;
    std::vector<HotKeyState> after;
  };
  const Case cases[] = {
      {{"--decline", "pause-resume"},
       {HotKeyState::kActive, HotKeyState::kRefused, HotKeyState::kActive}},
      {{"--refuse"}, {HotKeyState::kRefused, HotKeyState::kRefused, HotKeyState::kRefused}},
      // As the GNOME 43 test session does (another desktop's backend behind the portal).
      {{"--fail-session"},
       {HotKeyState::kNoService, HotKeyState::kNoService, HotKeyState::kNoService}},
  };
  for (const Case& c : cases) {
    FakePortal portal(c.options);
    ASSERT_TRUE(portal.ready);
    std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::Open(kDescriptions);
    ASSERT_NE(keys, nullptr);
    int changes = 0;
    keys->OnStatesChanged([&] { ++changes; });
    keys->SetKeys({"Ctrl+Shift+F9", "Ctrl+Shift+F10", "Ctrl+Shift+F11"});
    EXPECT_TRUE(WaitForStates(*keys, c.after)) << c.options[0];
    EXPECT_EQ(changes, 1) << c.options[0];
  }
}

// A desktop that leaves a key out of its answer and then runs it all the
// same has bound it after all: the press counts and the key is active.
TEST(PortalHotKeys, AKeyLeftOutOfTheAnswerButActivatedIsBound) {
  FakePortal portal({"--decline", "still"});
  ASSERT_TRUE(portal.ready);
  std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::Open(kDescriptions);
  ASSERT_NE(keys, nullptr);
  std::vector<int> pressed;
  keys->OnPressed([&](int index) { pressed.push_back(index); });
  keys->SetKeys({"", "", "Ctrl+Shift+F11"});
  ASSERT_TRUE(
      WaitForStates(*keys, {HotKeyState::kNone, HotKeyState::kNone, HotKeyState::kRefused}));
  FakePortal::Call("Activate", {QStringLiteral("still")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !pressed.empty(); }, 5000));
  EXPECT_EQ(pressed, std::vector<int>{2});
  EXPECT_EQ(keys->States(), (std::vector<HotKeyState>{HotKeyState::kNone, HotKeyState::kNone,
                                                      HotKeyState::kActive}));
}

// GNOME 43's portal has no global shortcuts: the page says the keys cannot
// work there (once they are on), and no key is ever reported working.
TEST(PortalHotKeys, WithoutThePortalTheKeysAreToldNotToWork) {
  FakePortal portal({"--absent"});
  ASSERT_TRUE(portal.ready);
  EXPECT_EQ(platform::hotkeys::GlobalShortcutsVersion(QDBusConnection::sessionBus()), 0u);
  EXPECT_EQ(PortalHotKeys::Open(kDescriptions), nullptr);

  std::unique_ptr<GlobalHotKeys> hotKeys = GlobalHotKeys::ForThisSession();
  SettingsStore& settings = Settings();
  settings.HotKeyStartStop = "Ctrl+Shift+F9";
  settings.CheckGlobalHotKeys = 0;
  hotKeys->Apply();
  EXPECT_EQ(hotKeys->Report(), "");
  settings.CheckGlobalHotKeys = 1;
  hotKeys->Apply();
  EXPECT_EQ(hotKeys->Report(),
            "このデスクトップではホットキーのポータル (GlobalShortcuts) "
            "が使えないため、ホットキーは使えません。");
  EXPECT_TRUE(hotKeys->SomeKeyFails());
}

// The real desktop portal of a headless GNOME 43 session (run by
// tests/wayland as wayland.gnome_hot_keys, which sets GLIMMERBOX_REAL_PORTAL):
// whatever it offers, the keys end told not to work, never waiting for ever
// nor reported working.
TEST(RealPortal, GnomeTellsTheKeysCannotWork) {
  if (std::getenv("GLIMMERBOX_REAL_PORTAL") == nullptr) GTEST_SKIP() << "not in a GNOME session";
  std::unique_ptr<GlobalHotKeys> hotKeys = GlobalHotKeys::ForThisSession();
  SettingsStore& settings = Settings();
  settings.CheckGlobalHotKeys = 1;
  settings.HotKeyStartStop = "Ctrl+Shift+F9";
  hotKeys->Apply();
  const std::string expected =
      "このデスクトップではホットキーのポータル (GlobalShortcuts) "
      "が使えないため、ホットキーは使えません。";
  EXPECT_TRUE(QTest::qWaitFor([&] { return hotKeys->Report() == expected; }, 20000))
      << hotKeys->Report();
}

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The fakes own the portal's name: not in a session that has the real one.
  if (std::getenv("GLIMMERBOX_REAL_PORTAL") != nullptr) {
    testing::GTEST_FLAG(filter) = "RealPortal.*";
  }
  // A Wayland session, whose hot keys are the portal's.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
