#pragma once

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/new_files.h"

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

// Messages about files that could not be written and sound that could not be
// had. "%1" stands for a file or folder name, "%2" for the reason.
namespace texts {
inline constexpr char kMovieWriteFailed[] =
    "キャプチャファイル %1 への書き込みに失敗しました。録画を停止しました。\n%2";
inline constexpr char kContainerRefusesCompressor[] =
    "%1 のファイルには圧縮形式 %2 の映像を保存できません。\n"
    "ファイル名を .avi にするか、別の圧縮形式を選んでください。";
inline constexpr char kMovieOpenFailed[] = "キャプチャファイル %1 のオープンに失敗しました。\n%2";
inline constexpr char kMovieStartFailed[] =
    "キャプチャファイル %1 に書き込めないため、録画を開始できません。\n%2";
inline constexpr char kStillWriteFailed[] = "静止画ファイル %1 の保存に失敗しました。\n%2";
inline constexpr char kFolderNotMade[] = "フォルダ %1 を作成できません。\n%2";
inline constexpr char kNameTooLong[] = "ファイル名が長すぎます。\n%1";
inline constexpr char kSoundNotOpened[] =
    "録音デバイスを開けませんでした。音声なしで録画を続けます。";
inline constexpr char kSoundStopped[] =
    "録音デバイスからの音声が途絶えました。以降は音声なしで録画を続けます。";
inline constexpr char kSoundTooFast[] =
    "録音デバイスが実際の時間より速く音声を送ってきます。実在の録音デバイスではない可能性が"
    "あります。音声は時間に合わせて記録します。";
inline constexpr char kSettingsKeptAside[] =
    "設定ファイル %1 を読み取れなかったため、%2 に移して既定の設定で起動しました。";
inline constexpr char kSettingsUnreadable[] =
    "設定ファイル %1 を読み取れないため、既定の設定で起動しました。設定は保存されません。";
inline constexpr char kSettingsNotSaved[] = "設定ファイル %1 に設定を保存できませんでした。\n%2";
inline constexpr char kCompressionFailed[] = "圧縮に失敗しました。";
// The desktop's screen sharing (Wayland desktops).
inline constexpr char kScreenShareRefused[] =
    "画面の共有が許可されなかったため、録画を開始できません。";
inline constexpr char kScreenShareUnavailable[] =
    "デスクトップの画面共有を利用できないため、録画を開始できません。\n%1";
// "%1" names the step of the screen sharing that failed, "%2" how.
inline constexpr char kScreenShareFailed[] =
    "デスクトップの画面共有 (%1) に失敗したため、録画を開始できません。\n%2";
inline constexpr char kScreenShareNoPicture[] =
    "デスクトップの画面共有から映像が届かないため、録画を開始できません。";
inline constexpr char kScreenShareEnded[] = "画面の共有が終了したため、録画を停止しました。";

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

// The text with "%1" and "%2" replaced (a name that itself holds "%2" is
// left as it is).
inline std::string Fill(const char* text, const std::string& first,
                        const std::string& second = {}) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
}  // namespace texts

// Messages for failures that the string table has no text for, UTF-8.
// A movie cannot start because the screen gives no frame format.
const char* NoFrameFormatMessage();

}  // namespace glimmerbox
