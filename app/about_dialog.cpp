/*
 * Builds the about box from a template laid out in dialog units, then adds the program icon by
 * hand as a child label.
 */
#include "app/about_dialog.h"

#include <QLabel>

#include "resources/catalogue/texts.h"
#include "resources/icons.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
namespace style = platform::ui::style;

constexpr int kAcknowledgementId = 1001;

platform::ui::Template AboutTemplate() {
  platform::ui::Template t;
  t.width = 235;
  t.height = 55;
  t.caption = texts::kAboutCaption;
  t.controls = {
      {platform::ui::kIdOk, ControlKind::kPushButton, texts::kOk, 178, 7, 50, 14,
       style::kDefault | style::kGroup},
      {platform::ui::kNoId, ControlKind::kStatic, "Glimmerbox Version 2.6", 40, 10, 119, 8, 0},
      {kAcknowledgementId, ControlKind::kStatic,
       "This software is based in part on the work of the Independent JPEG Group.", 40, 24, 188, 24,
       0},
  };
  return t;
}

}  // namespace

AboutDialog::AboutDialog() : Dialog(AboutTemplate()) {
  // Icon 128 at its place in the template (11, 17).
  auto* icon = new QLabel(this);
  const QRect place = platform::ui::DialogUnitsToPixels(QRect(11, 17, 21, 20), baseUnits());
  // Only the corner of the converted rectangle is used; the size stays 32 by 32 to match the
  // pixmap, whatever the base units give.
  icon->setGeometry(QRect(place.topLeft(), QSize(32, 32)));
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  // The sentence needs wrapping to use its control's height of 24 units, three times the version
  // line's 8.
  Label(kAcknowledgementId)->setWordWrap(true);
}

}  // namespace glimmerbox
