#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "app/main_dialog.h"
#include "app/settings_store.h"
#include "support/external_tool.h"

namespace apptest {

// Runs the tests of a binary inside one real main dialog, on the X display of
// the test run, with its settings file in a fresh folder.
inline int RunTestsInMainDialog(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no screen; running them needs the program's window.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // No session bus: libdbus leaks a buffer when Qt's attempt to reach a
  // missing one fails, and the sanitizer builds would report it.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  QApplication app(argc, argv);
  testsupport::TempDir settingsDir;
  glimmerbox::Settings().SetFile(settingsDir / "Glimmerbox.reg");
  glimmerbox::MainDialog dialog;
  glimmerbox::SetTheMainDialog(&dialog);
  dialog.CreateModeless();
  return RUN_ALL_TESTS();
}

}  // namespace apptest
