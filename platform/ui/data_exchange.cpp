#include "platform/ui/data_exchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "platform/ui/dialog.h"
#include "platform/ui/hot_key_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/number_text.h"
#include "resources/catalogue/texts.h"

namespace platform::ui {
namespace {

namespace texts = glimmerbox::texts;

std::string RangeMessage(const std::string& min, const std::string& max) {
  return texts::Fill(texts::kNotInRange, min, max);
}

QString ControlText(const Dialog& dialog, int id) {
  QWidget* control = dialog.Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  // QLabel and other widgets that declare a Qt property named text end up here; one without it
  // yields an empty string, as does an id with no control.
  if (control != nullptr) return control->property("text").toString();
  return QString();
}

void SetControlText(Dialog& dialog, int id, const QString& text) {
  QWidget* control = dialog.Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (control != nullptr) {
    control->setProperty("text", text);
  }
}

}  // namespace

void DataExchange::Fail(int id, const std::string& message) {
  if (SessionEnding()) {
    // The text goes to the log; the field keeps what it held.
    ShowMessageBox(message, MessageIcon::kExclamation);
    if (id == lastNumberId && restoreLastNumber) restoreLastNumber();
    return;
  }
  failed_ = true;
  ShowMessageBox(message, MessageIcon::kExclamation);
  if (QWidget* control = dialog.Control(id)) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  }
}

void DataExchange::UInt(int id, std::uint32_t& field) {
  if (!Active()) return;
  if (!saving()) {
    SetControlText(dialog, id, QString::number(field));
    return;
  }
  lastNumberId = id;
  restoreLastNumber = [&field, before = field] { field = before; };
  std::uint32_t value = 0;
  if (!ParseUnsignedText(ControlText(dialog, id).toStdString(), &value)) {
    Fail(id, texts::kNotUnsigned);
    return;
  }
  field = value;
}

void DataExchange::Int(int id, std::int32_t& field) {
  if (!Active()) return;
  if (!saving()) {
    SetControlText(dialog, id, QString::number(field));
    return;
  }
  lastNumberId = id;
  restoreLastNumber = [&field, before = field] { field = before; };
  std::int32_t value = 0;
  if (!ParseSignedText(ControlText(dialog, id).toStdString(), &value)) {
    Fail(id, texts::kNotSigned);
    return;
  }
  field = value;
}

// Both bounds are allowed values. With 1 to 60, a typed 75 is already in the field when this call
// fails the pass, and it stays there. If the preceding Int failed, this does nothing, so the user
// sees one message and not two.
void DataExchange::Range(int id, std::int32_t& field, std::int32_t min, std::int32_t max) {
  if (!Active() || !saving()) return;
  if (field < min || field > max) Fail(id, RangeMessage(std::to_string(min), std::to_string(max)));
}

void DataExchange::Range(int id, std::uint32_t& field, std::uint32_t min, std::uint32_t max) {
  if (!Active() || !saving()) return;
  if (field < min || field > max) Fail(id, RangeMessage(std::to_string(min), std::to_string(max)));
}

void DataExchange::Text(int id, std::string& field) {
  if (!Active()) return;
  if (saving()) {
    // Bytes that are not UTF-8 (a folder name from another system, say) show
    // with replacement characters; they stay as they are unless the user
    // changed the text, so they still name the same folder.
    const QString shown = ControlText(dialog, id);
    if (shown != QString::fromStdString(field)) field = shown.toStdString();
  } else {
    SetControlText(dialog, id, QString::fromStdString(field));
  }
}

void DataExchange::Check(int id, int& field) {
  if (!Active()) return;
  auto* box = qobject_cast<QCheckBox*>(dialog.Control(id));
  if (box == nullptr) return;
  if (saving()) {
    field = box->isChecked() ? 1 : 0;
    return;
  }
  // Boxes here have two states: 2 is kept in the field but shows unchecked.
  if (field < 0 || field > 2) field = 0;
  box->setTristate(false);
  box->setChecked(field == 1);
}

void DataExchange::Radio(int firstId, int& field) {
  if (!Active()) return;
  const std::vector<int> group = dialog.RadioGroup(firstId);
  if (saving()) {
    field = -1;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (dialog.Button(group[i])->isChecked()) {
        field = static_cast<int>(i);
        break;
      }
    }
    return;
  }
  for (std::size_t i = 0; i < group.size(); ++i)
    dialog.Button(group[i])->setChecked(static_cast<int>(i) == field);
}

void DataExchange::ComboIndex(int id, int& field) {
  if (!Active()) return;
  auto* combo = qobject_cast<QComboBox*>(dialog.Control(id));
  if (combo == nullptr) return;
  if (saving()) {
    field = combo->currentIndex();
  } else {
    combo->setCurrentIndex(field >= 0 && field < combo->count() ? field : -1);
  }
}

void DataExchange::HotKey(int id, std::string& field) {
  if (!Active()) return;
  HotKeyEdit* edit = dialog.HotKey(id);
  if (edit == nullptr) return;
  if (saving()) {
    field = edit->combination();
  } else {
    edit->SetCombination(field);
  }
}

}  // namespace platform::ui
