#include "platform/ui/dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/group_box.h"
#include "platform/ui/hot_key_edit.h"
#include "platform/ui/owned_modal.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/up_down.h"

namespace platform::ui {

Dialog::Dialog(const Template& dialogTemplate) : QDialog(nullptr) {
  child = dialogTemplate.child;
  setFont(DialogFont());
  base = BaseUnitsOf(font());
  setWindowTitle(QString::fromStdString(dialogTemplate.caption));
  setFixedSize(HorizontalPixels(dialogTemplate.width, base),
               VerticalPixels(dialogTemplate.height, base));
  Build(dialogTemplate);
}

Dialog::~Dialog() = default;

void Dialog::Build(const Template& dialogTemplate) {
  QWidget* previous = nullptr;
  int openGroup = kNoId;
  bool previousWasRadio = false;
  for (const ControlSpec& spec : dialogTemplate.controls) {
    QWidget* widget = MakeControl(spec, previous);
    widget->setGeometry(DialogUnitsToPixels(QRect(spec.x, spec.y, spec.width, spec.height), base));
    if (spec.kind == ControlKind::kDropDownList) {
      // The template's height is that of the dropped list; the closed box is one line.
      widget->resize(widget->width(), std::min(widget->height(), widget->sizeHint().height()));
    }
    if (spec.styles & style::kDisabled) widget->setEnabled(false);
    if (spec.styles & style::kHidden) widget->hide();
    if (spec.kind == ControlKind::kGroupBox) widget->lower();
    if (spec.id != kNoId) controls[spec.id] = widget;

    // Radio groups run from a button with kGroup (or one after other
    // controls) up to the next control that starts a group.
    if (spec.kind == ControlKind::kRadioButton) {
      if ((spec.styles & style::kGroup) || !previousWasRadio || openGroup == kNoId) {
        openGroup = spec.id;
      }
      radioGroups[openGroup].push_back(spec.id);
      radioGroupOf[spec.id] = openGroup;
      previousWasRadio = true;
    } else if (spec.styles & style::kGroup) {
      openGroup = kNoId;
      previousWasRadio = false;
    }
    previous = widget;
  }
}

QWidget* Dialog::MakeControl(const ControlSpec& spec, QWidget* previous) {
  const QString text = QString::fromStdString(spec.text);
  const int id = spec.id;
  switch (spec.kind) {
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      connect(box, &QCheckBox::clicked, this, [this, id] { Command(id); });
      return box;
    }
    case ControlKind::kRadioButton: {
      auto* radio = new QRadioButton(text, this);
      radio->setAutoExclusive(false);  // groups are ours, so that none may be checked
      connect(radio, &QRadioButton::clicked, this, [this, id] {
        CheckRadio(id);
        Command(id);
      });
      return radio;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, this);
      if (spec.styles & style::kRightAlign) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      WatchEditChanges(edit, id);
      return edit;
    }
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, this);
      Qt::Alignment align = (spec.styles & style::kCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
      align |= (spec.styles & style::kVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
      label->setAlignment(align);
      label->setWordWrap(!(spec.styles & style::kVCenter));
      return label;
    }
    case ControlKind::kBlackRect: {
      auto* frame = new QFrame(this);
      frame->setAutoFillBackground(true);
      QPalette palette = frame->palette();
      palette.setColor(QPalette::Window, Qt::black);
      frame->setPalette(palette);
      return frame;
    }
    case ControlKind::kGrayFrame: {
      auto* frame = new QFrame(this);
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      return frame;
    }
    case ControlKind::kGroupBox:
      return new GroupBox(text, this);
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault(spec.styles & style::kDefault);
      connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
      return button;
    }
    case ControlKind::kDropDownList: {
      auto* combo = new QComboBox(this);
      if (!spec.text.empty()) combo->addItems(text.split(QLatin1Char('\n')));
      combo->setCurrentIndex(-1);
      connect(combo, &QComboBox::activated, this, [this, id] { Command(id); });
      return combo;
    }
    case ControlKind::kUpDown: {
      auto* upDown = new UpDown(this);
      auto* buddy = qobject_cast<QLineEdit*>(previous);
      if ((spec.styles & style::kAutoBuddy) && buddy != nullptr) {
        upDown->SetBuddy(buddy, spec.styles & style::kSetBuddyInt, spec.styles & style::kArrowKeys);
      }
      return upDown;
    }
    case ControlKind::kTabStrip:
      return new TabStrip(this);
    case ControlKind::kHotKey: {
      auto* edit = new HotKeyEdit(this);
      WatchEditChanges(edit, id);
      return edit;
    }
  }
  return new QWidget(this);
}

void Dialog::WatchEditChanges(QLineEdit* edit, int id) {
  connect(edit, &QLineEdit::textChanged, this, [this, id] {
    const auto handler = editChanges.find(id);
    if (handler != editChanges.end() && handler->second) handler->second();
  });
}

QWidget* Dialog::Control(int id) const {
  const auto found = controls.find(id);
  return found == controls.end() ? nullptr : found->second;
}
QLineEdit* Dialog::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QAbstractButton* Dialog::Button(int id) const {
  return qobject_cast<QAbstractButton*>(Control(id));
}
QComboBox* Dialog::ComboBox(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QLabel* Dialog::Label(int id) const { return qobject_cast<QLabel*>(Control(id)); }
UpDown* Dialog::UpDownControl(int id) const { return dynamic_cast<UpDown*>(Control(id)); }
TabStrip* Dialog::Tabs(int id) const { return dynamic_cast<TabStrip*>(Control(id)); }
HotKeyEdit* Dialog::HotKey(int id) const { return dynamic_cast<HotKeyEdit*>(Control(id)); }

std::vector<int> Dialog::RadioGroup(int firstId) const {
  const auto found = radioGroups.find(firstId);
  return found == radioGroups.end() ? std::vector<int>{} : found->second;
}

void Dialog::CheckRadio(int id) {
  const auto group = radioGroupOf.find(id);
  if (group == radioGroupOf.end()) return;
  for (int member : radioGroups[group->second]) Button(member)->setChecked(member == id);
}

void Dialog::OnCommand(int id, std::function<void()> handler) { commands[id] = std::move(handler); }

void Dialog::OnEditChange(int id, std::function<void()> handler) {
  editChanges[id] = std::move(handler);
}

void Dialog::Command(int id) {
  const auto handler = commands.find(id);
  if (handler != commands.end() && handler->second) {
    handler->second();
  } else if (id == kIdOk) {
    OnOK();
  } else if (id == kIdCancel) {
    OnCancel();
  }
}

// Each call uses a fresh exchange, so an earlier failure is not remembered. After a failed save,
// the fields ahead of the failing one already hold their new values.
bool Dialog::UpdateData(bool save) {
  DataExchange exchange(*this,
                        save ? DataExchange::Direction::kSave : DataExchange::Direction::kLoad);
  DoDataExchange(exchange);
  return !exchange.failed();
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

// Closing the window also leads here by default, since Qt turns it into reject(), which sends the
// Cancel command.
void Dialog::OnCancel() { EndDialog(kIdCancel); }

// Calls done() directly because accept() and reject() are overridden to send commands; using them
// here would loop back through OnOK or OnCancel.
void Dialog::EndDialog(int result) { QDialog::done(result); }

void Dialog::InitOnce() {
  if (initialised) return;
  initialised = true;
  OnInitDialog();
}

int Dialog::DoModal(QWidget* parent) {
  if (parent != nullptr) setParent(parent, windowFlags());
  InitOnce();
  return RunOwnedModal(*this);
}

void Dialog::CreateModeless(QWidget* parent) {
  if (parent != nullptr) setParent(parent, windowFlags());
  InitOnce();
  show();
}

void Dialog::CreateChild(QWidget* parent, int xDu, int yDu) {
  setParent(parent, Qt::Widget);
  move(HorizontalPixels(xDu, base), VerticalPixels(yDu, base));
  InitOnce();
}

int Dialog::DefaultButtonId() const {
  for (const auto& [id, widget] : controls) {
    const auto* button = qobject_cast<const QPushButton*>(widget);
    if (button != nullptr && button->isDefault() && button->isEnabled()) return id;
  }
  return kIdOk;
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Escape) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Taken here in every case, so that a page's Enter never reaches the window around it.
  event->accept();
  if (child) return;
  Command(enter ? DefaultButtonId() : kIdCancel);
}

}  // namespace platform::ui
