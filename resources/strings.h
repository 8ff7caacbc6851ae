#pragma once

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/new_files.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

// The string table: 101 is the about item of the window menu, 102 to 108 the
// toolbar tooltips. An unknown id gives an empty text.
QString LoadResourceString(int id);

// The texts of the command line, printed before any window exists.
QString VersionText();                              // "--version"
QString UsageText();                                // "--help", and after a bad argument
QString BadArgumentText(const QString& argument);   // the line before the usage
QString NoXServerText(const QString& displayName);  // no X server answers at $DISPLAY
// The X server's screen has fewer than 16 bits per pixel.
QString ShallowScreenText(const QString& displayName, int bitsPerPixel);
QString ScreenInUseText(const char* kind);  // "--version": how the screen is read

namespace texts {
// The reason for a failed file operation, from its errno.
inline std::string ReasonFor(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
      return kReasonNoSpace;
    case EROFS:
      return kReasonReadOnly;
    case EACCES:
    case EPERM:
      return kReasonDenied;
    case ENAMETOOLONG:
      return kReasonPathTooLong;
    case ENOENT:
      return kReasonNoFolder;
    case ENOTDIR:
      return kReasonNotAFolder;
    case EIO:
      return kReasonIoError;
    case EISDIR:
      return kReasonIsAFolder;
    case platform::files::kNotRegularFile:
    case ENXIO:
      return kReasonNotAFile;
    case platform::files::kLockedByAnotherWriter:
      return kReasonLocked;
    case 0:
      return kReasonWriteFailed;
    default:
      return std::strerror(errorNumber);
  }
}

}  // namespace texts

// Messages for failures that the string table has no text for, UTF-8.
// A movie cannot start because the screen gives no frame format.
const char* NoFrameFormatMessage();

}  // namespace glimmerbox
