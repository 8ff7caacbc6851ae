#include "resources/strings.h"

namespace glimmerbox {

QString LoadResourceString(int id) {
  switch (id) {
    case 101:
      return QStringLiteral("Glimmerbox のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    default:
      return QString();
  }
}

}  // namespace glimmerbox
