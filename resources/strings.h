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
      return "ディスクの空き容量が不足しています。";
    case EROFS:
      return "読み取り専用の場所には書き込めません。";
    case EACCES:
    case EPERM:
      return "アクセスが拒否されました。";
    case ENAMETOOLONG:
      return "パス名が長すぎます。";
    case ENOENT:
      return "フォルダが見つかりません。";
    case ENOTDIR:
      return "パスの途中にフォルダでないものがあります。";
    case EIO:
      return "入出力エラーが発生しました。";
    case EISDIR:
      return "同じ名前のフォルダがあります。";
    case platform::files::kNotRegularFile:
    case ENXIO:
      return "通常のファイルではありません (名前付きパイプやデバイスなど)。";
    case platform::files::kLockedByAnotherWriter:
      return "別のプログラムが書き込み中です。";
    case 0:
      return "書き込みに失敗しました。";
    default:
      return std::strerror(errorNumber);
  }
}

}  // namespace texts

// Messages for failures that the string table has no text for, UTF-8.
// A movie cannot start because the screen gives no frame format.
const char* NoFrameFormatMessage();

}  // namespace glimmerbox
