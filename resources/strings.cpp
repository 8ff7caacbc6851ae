#include "resources/strings.h"

namespace glimmerbox {

QString LoadResourceString(int id) {
  switch (id) {
    case 101:
      return QStringLiteral("Glimmerbox のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    case 102:
      return QStringLiteral("動画キャプチャ開始");
    case 103:
      return QStringLiteral("動画キャプチャ停止");
    case 104:
      return QStringLiteral("動画キャプチャ一時停止");
    case 105:
      return QStringLiteral("動画ファイル名指定");
    case 106:
      return QStringLiteral("静止画キャプチャ");
    case 107:
      return QStringLiteral("静止画ファイル名指定");
    case 108:
      return QStringLiteral("音声キャプチャON/OFF");
    default:
      return QString();
  }
}

QString VersionText() { return QStringLiteral("Glimmerbox Version 2.6\n"); }

QString ScreenInUseText(const char* kind) {
  return QStringLiteral("画面の読み取り: %1\n").arg(QString::fromUtf8(kind));
}

QString UsageText() {
  return QStringLiteral(
      "使い方: glimmerbox [オプション]\n"
      "キャプチャウィンドウの穴から見える画面を AVI 動画に録画し、"
      "静止画を BMP または JPEG で保存します。\n"
      "\n"
      "オプション:\n"
      "  -h, --help     この使い方を表示して終了します\n"
      "  -V, --version  バージョンと画面の読み取り方 (x11 または portal) を表示して終了します\n"
      "  --screen=x11|portal\n"
      "                 画面を X サーバーから直接読むか (x11)、デスクトップの画面共有\n"
      "                 (portal、Wayland デスクトップ) で読むかを指定します。既定は\n"
      "                 環境変数 GLIMMERBOX_SCREEN、なければセッションの種類で決まります\n"
      "\n"
      "設定ファイル: $XDG_CONFIG_HOME/Quillfen/Glimmerbox.reg "
      "(既定は ~/.config/Quillfen/Glimmerbox.reg)\n");
}

QString BadArgumentText(const QString& argument) {
  return QStringLiteral("glimmerbox: 不明な引数です: '%1'\n").arg(argument);
}

QString NoXServerText(const QString& displayName) {
  const QString shown = displayName.isEmpty() ? QStringLiteral("(未設定)") : displayName;
  return QStringLiteral(
             "glimmerbox: X サーバーに接続できません (DISPLAY=%1)。\n"
             "Glimmerbox は X11 の画面を録画します。デスクトップのセッション (Wayland "
             "では XWayland) で起動するか、DISPLAY に X サーバーを設定してください。\n"
             "glimmerbox: cannot connect to an X server (DISPLAY=%1). Glimmerbox records an "
             "X11 screen: start it in a desktop session (XWayland under Wayland) or set "
             "DISPLAY to an X server.\n")
      .arg(shown);
}

QString ShallowScreenText(const QString& displayName, int bitsPerPixel) {
  return QStringLiteral(
             "glimmerbox: 画面の色数が16ビット未満 (%2 ビット, DISPLAY=%1) のため、起動できません。"
             "16 ビット以上の画面で起動してください。\n"
             "glimmerbox: the screen has %2 bits per pixel (DISPLAY=%1); Glimmerbox needs 16 "
             "or more.\n")
      .arg(displayName, QString::number(bitsPerPixel));
}

const char* NoFrameFormatMessage() {
  return "画面の色数が16ビット未満のため、動画を録画できません。";
}

}  // namespace glimmerbox
