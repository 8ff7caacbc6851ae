#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace platform::ui {

// Two arrows that step a whole number, shown as plain decimal text in a buddy
// edit. The edit still takes any text; stepping starts from the number the
// edit holds when it holds one, and never wraps past either end of the range.
class UpDown : public QWidget {
 public:
  explicit UpDown(QWidget* parent);

  void SetBuddy(QLineEdit* buddy, bool writeNumber, bool arrowKeys);
  QLineEdit* Buddy() const { return buddy_; }
  // `lower` is where the down arrow leads and `upper` where the up arrow leads.
  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  void SetPos(int pos);
  int Pos() const { return pos_; }
  // One step towards `upper` (up) or towards `lower` (down).
  void Step(bool up);
  // Called after each step the user makes.
  void OnStep(std::function<void()> handler) { onStep_ = std::move(handler); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int Clamp(int value) const;
  void ShowInBuddy();

  QToolButton* up_;
  QToolButton* down_;
  QPointer<QLineEdit> buddy_;
  bool writeNumber_ = false;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  std::function<void()> onStep_;
};

// Reads a plain decimal integer with optional blanks and sign around it.
bool ParsePlainInteger(const QString& text, long long* value);

}  // namespace platform::ui
