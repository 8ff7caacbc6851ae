/*
 * Turns the UTF-8 constants in texts into QStrings, either picked by number or by filling a value
 * into a message. The functions keep no state, so they can be called in any order.
 */
#include "resources/strings.h"

namespace glimmerbox {

QString LoadResourceString(int id) {
  switch (id) {
    case 101:
      return QString::fromUtf8(texts::kMenuAbout);
    case 102:
      return QString::fromUtf8(texts::kTipStartMovie);
    case 103:
      return QString::fromUtf8(texts::kTipStopMovie);
    case 104:
      return QString::fromUtf8(texts::kTipPauseMovie);
    case 105:
      return QString::fromUtf8(texts::kTipMovieName);
    case 106:
      return QString::fromUtf8(texts::kTipStill);
    case 107:
      return QString::fromUtf8(texts::kTipStillName);
    case 108:
      return QString::fromUtf8(texts::kTipSound);
    default:
      return QString();
  }
}

QString VersionText() { return QString::fromUtf8(texts::kVersion); }

QString ScreenInUseText(const char* kind) {
  return QString::fromUtf8(texts::kScreenInUse).arg(QString::fromUtf8(kind));
}

QString UsageText() { return QString::fromUtf8(texts::kUsage); }

QString BadArgumentText(const QString& argument) {
  return QString::fromUtf8(texts::kBadArgument).arg(argument);
}

QString NoXServerText(const QString& displayName) {
  // An empty name would leave a gap in the sentence, so a text of its own takes its place.
  const QString shown =
      displayName.isEmpty() ? QString::fromUtf8(texts::kDisplayNotSet) : displayName;
  return QString::fromUtf8(texts::kNoXServer).arg(shown);
}

QString ShallowScreenText(const QString& displayName, int bitsPerPixel) {
  // Both values go in through one arg call: with chained calls, a percent marker inside the
  // display name could be taken for the second place.
  return QString::fromUtf8(texts::kShallowScreen).arg(displayName, QString::number(bitsPerPixel));
}

// Handed out undecoded, so a caller that shows it has to read it as UTF-8.
const char* NoFrameFormatMessage() { return texts::kNoFrameFormat; }

}  // namespace glimmerbox
