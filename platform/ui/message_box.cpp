#include "platform/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/ui/owned_modal.h"

namespace platform::ui {
namespace {

std::mutex hookMutex;
std::atomic<bool> sessionEnding{false};
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

QString WithLineBreakChances(const QString& text) {
  // A zero-width space lets the line break there and shows nothing.
  constexpr char16_t kBreakChance = u'\u200B';
  constexpr int kLongestUnbroken = 40;
  QString out;
  out.reserve(text.size() + text.size() / 8);
  int run = 0;  // characters since the last place a line may break
  for (const QChar c : text) {
    out += c;
    if (c.isSpace()) {
      run = 0;
    } else if (c == u'/' || ++run >= kLongestUnbroken) {
      out += QChar(kBreakChance);
      run = 0;
    }
  }
  return out;
}

void SetSessionEnding(bool ending) { sessionEnding.store(ending); }
bool SessionEnding() { return sessionEnding.load(); }

namespace {

// Shows `text` in a modal box with `buttons`; the button that closed it, or
// NoButton when the text went to stderr or a test's hook instead.
QMessageBox::StandardButton RunMessageBox(const std::string& text, MessageIcon icon,
                                          QMessageBox::Icon boxIcon,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
  // Nobody is there to answer: the text is kept on stderr, for the log.
  if (SessionEnding()) {
    std::fprintf(stderr, "Glimmerbox: %s\n", text.c_str());
    return QMessageBox::NoButton;
  }
  MessageBoxHook hook;
  {
    std::lock_guard lock(hookMutex);
    hook = Hook();
  }
  if (hook) {
    hook(text, icon);
    return QMessageBox::NoButton;
  }
  // Without a running GUI (command-line tools) the text goes to stderr instead.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    std::fprintf(stderr, "Glimmerbox: %s\n", text.c_str());
    return QMessageBox::NoButton;
  }
  // The box belongs to the window the user is working in, so that the window
  // manager keeps it above that window and with it.
  QMessageBox box(boxIcon, QStringLiteral("Glimmerbox"),
                  WithLineBreakChances(QString::fromStdString(text)), buttons);
  box.setDefaultButton(defaultButton);
  RunOwnedModal(box);
  return box.standardButton(box.clickedButton());
}

}  // namespace

void ShowMessageBox(const std::string& text, MessageIcon icon) {
  RunMessageBox(text, icon,
                icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::Warning,
                QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(const std::string& text) {
  return RunMessageBox(text, MessageIcon::kExclamation, QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(hookMutex);
  MessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace platform::ui
