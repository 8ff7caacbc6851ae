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
  QLineEdit* Buddy() const { return buddy; }
  // `lower` is where the down arrow leads and `upper` where the up arrow leads.
  void SetRange(int lower, int upper);
  int Lower() const { return lowerEnd; }
  int Upper() const { return upperEnd; }
  void SetPos(int pos);
  int Pos() const { return position; }
  // One step towards `upper` (up) or towards `lower` (down).
  void Step(bool up);
  // Called after each step the user makes.
  void OnStep(std::function<void()> handler) { onStep = std::move(handler); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int Clamp(int value) const;
  void ShowInBuddy();

  QToolButton* upButton;
  QToolButton* downButton;
  QPointer<QLineEdit> buddy;
  bool writeNumber = false;
  int lowerEnd = 0;
  int upperEnd = 100;
  int position = 0;
  std::function<void()> onStep;
};

// Reads a plain decimal integer with optional blanks and sign around it.
bool ParsePlainInteger(const QString& text, long long* value);

}  // namespace platform::ui
