#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

namespace platform::ui {

class HotKeyEdit;
class TabStrip;
class UpDown;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// A dialog made from a template: its controls are created at once, placed in
// pixels converted from dialog units of the dialog font, and found by id.
// Commands (button clicks, check and radio clicks, drop-down selections,
// toolbar buttons) go to handlers registered by id; the ids 1 (OK) and 2
// (Cancel) fall back to OnOK and OnCancel. Enter sends the default button's
// command (or OK), Esc sends Cancel; a child dialog ignores both.
class Dialog : public QDialog {
 public:
  explicit Dialog(const Template& dialogTemplate);
  ~Dialog() override;

  // Runs modally; returns the code given to EndDialog (kIdOk, kIdCancel, ...).
  int DoModal(QWidget* parent = nullptr);
  // Shows a modeless top-level dialog.
  void CreateModeless(QWidget* parent = nullptr);
  // Places a child dialog inside `parent` at a position given in dialog
  // units of the dialog font, hidden until shown.
  void CreateChild(QWidget* parent, int xDu, int yDu);
  void EndDialog(int result);

  bool isChildDialog() const { return child; }
  BaseUnits baseUnits() const { return base; }

  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;
  QAbstractButton* Button(int id) const;
  QComboBox* ComboBox(int id) const;
  QLabel* Label(int id) const;
  UpDown* UpDownControl(int id) const;
  TabStrip* Tabs(int id) const;
  HotKeyEdit* HotKey(int id) const;
  // The ids of the radio buttons in the group that starts at `firstId`.
  std::vector<int> RadioGroup(int firstId) const;
  // Checks the radio button `id` and clears the others of its group.
  void CheckRadio(int id);

  void OnCommand(int id, std::function<void()> handler);
  void OnEditChange(int id, std::function<void()> handler);
  // Runs the command `id` as a click on it would.
  void Command(int id);

  // Runs the data exchange: true when every field passed.
  bool UpdateData(bool save);

 protected:
  // Runs once before the dialog is first shown; the base loads the fields
  // into the controls. Returns false when it set the focus itself.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange&) {}
  // Default OK: read with validation and close only when it passed.
  virtual void OnOK();
  virtual void OnCancel();

  void keyPressEvent(QKeyEvent* event) override;
  void accept() override { Command(kIdOk); }
  void reject() override { Command(kIdCancel); }

 private:
  void Build(const Template& dialogTemplate);
  QWidget* MakeControl(const ControlSpec& spec, QWidget* previous);
  // Edit-change handlers follow the box's text.
  void WatchEditChanges(QLineEdit* edit, int id);
  void InitOnce();
  int DefaultButtonId() const;

  bool child = false;
  bool initialised = false;
  BaseUnits base;
  std::map<int, QWidget*> controls;
  std::map<int, std::vector<int>> radioGroups;  // first id → members
  std::map<int, int> radioGroupOf;              // member id → first id
  std::map<int, std::function<void()>> commands;
  std::map<int, std::function<void()>> editChanges;
};

}  // namespace platform::ui
