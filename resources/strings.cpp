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

}  // namespace glimmerbox
