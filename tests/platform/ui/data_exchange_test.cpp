/*
 * Checks how a dialog moves data between its controls and its members, and how typed text becomes
 * a number. UpdateData(true) reads and validates the controls and UpdateData(false) fills them
 * from the members; both follow the calls in the page's DoDataExchange, whose order decides which
 * fields are reached before a failure. The fixture's hook collects the messages, so tests can
 * compare their text and icon. The last test calls the number parsers directly, without a dialog.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/number_text.h"
#include "ui_test_main.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DataExchange;
using platform::ui::Dialog;
using platform::ui::MessageIcon;
using platform::ui::Template;
namespace style = platform::ui::style;

// A page with the field order of a naming page: counter, folder, frame rate,
// a check box.
class NamingPage : public Dialog {
 public:
  // The ids link the controls to the calls in DoDataExchange. The group style on 1064 starts the
  // radio group that 1065 belongs to, so the exchange names only the first button.
  NamingPage()
      : Dialog(Template{142,
                        100,
                        "",
                        false,
                        {{1013, ControlKind::kEdit, "", 90, 70, 36, 15, style::kRightAlign},
                         {1009, ControlKind::kEdit, "", 5, 25, 115, 15, style::kAutoHScroll},
                         {1045, ControlKind::kEdit, "", 70, 35, 20, 15, style::kRightAlign},
                         {1054, ControlKind::kCheckBox, "連番", 5, 5, 74, 10, 0},
                         {1064, ControlKind::kRadioButton, "BMP", 5, 50, 25, 10, style::kGroup},
                         {1065, ControlKind::kRadioButton, "JPEG", 35, 50, 30, 10, 0}}}) {}

  // No case types these starting values, so a member that still holds one was not read.
  std::uint32_t counter = 77;
  std::string folder = "old";
  std::uint32_t frameRate = 33;
  int sequential = 0;
  int fileType = 0;

 protected:
  // UInt stores the number before Range judges it, so a number out of range is already in the
  // member when an ordinary read fails. The folder is read between the two numbers, the check box
  // and the radio group after both.
  void DoDataExchange(DataExchange& dx) override {
    dx.UInt(1013, counter);
    dx.Range(1013, counter, 0, 999999);
    dx.Text(1009, folder);
    dx.UInt(1045, frameRate);
    dx.Range(1045, frameRate, 1, 60);
    dx.Check(1054, sequential);
    // The member is the index of the checked button within the group: 0 for BMP, 1 for JPEG, and
    // -1 for none.
    dx.Radio(1064, fileType);
  }
};

struct Message {
  std::string text;
  MessageIcon icon;
};

class DataExchangeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed.
    previous = platform::ui::SetMessageBoxHook([this](const std::string& text, MessageIcon icon) {
      messages.push_back({text, icon});
    });
  }
  void TearDown() override { platform::ui::SetMessageBoxHook(previous); }

  std::vector<Message> messages;
  platform::ui::MessageBoxHook previous;
};

const std::string kNotANumber = "正の整数を入力してください。";
// The limits are passed as text, so the expected message spells the digits out exactly, without
// separators.
std::string RangeText(const char* min, const char* max) {
  return std::string(min) + " から " + max + " までの整数を入力してください。";
}

TEST_F(DataExchangeTest, ReadingValidatesInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* counterText;
    const char* frameText;
    std::string message;  // empty: the read passes
    int focusId;
    std::uint32_t counter;    // afterwards
    std::uint32_t frameRate;  // afterwards
    bool laterFieldsRead;     // folder and check box taken from the controls
  };
  // Blanks and tabs around a number are dropped, but not accepted inside it. 99999999999 is held
  // at 4294967295 and then fails the range, so it gives the range message and not the one for bad
  // digits. With "999999" and "0" the counter passes and stays read, and the frame rate fails
  // after its 0 was stored.
  const Case cases[] = {
      {"12", "30", "", 0, 12, 30, true},
      {" \t12\t ", " 1 ", "", 0, 12, 1, true},
      // A plus sign is no more a digit than a minus sign is.
      {"+50", "60", kNotANumber, 1013, 77, 33, false},
      {"000", "60", "", 0, 0, 60, true},
      {"-5", "30", kNotANumber, 1013, 77, 33, false},
      {"-0", "30", kNotANumber, 1013, 77, 33, false},
      {"12a", "30", kNotANumber, 1013, 77, 33, false},
      {"1 2", "30", kNotANumber, 1013, 77, 33, false},
      {"", "30", kNotANumber, 1013, 77, 33, false},
      {"   ", "30", kNotANumber, 1013, 77, 33, false},
      {"0x10", "30", kNotANumber, 1013, 77, 33, false},
      {"１２", "30", kNotANumber, 1013, 77, 33, false},
      {"1000000", "30", RangeText("0", "999999"), 1013, 1000000, 33, false},
      {"99999999999", "30", RangeText("0", "999999"), 1013, 4294967295u, 33, false},
      {"999999", "0", RangeText("1", "60"), 1045, 999999, 0, false},
      {"5", "61", RangeText("1", "60"), 1045, 5, 61, false},
      {"5", "abc", kNotANumber, 1045, 5, 33, false},
      {"5", "-1", kNotANumber, 1045, 5, 33, false},
      {"5", "+5", kNotANumber, 1045, 5, 33, false},
      {"5", " +5 ", kNotANumber, 1045, 5, 33, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("counter \"") + c.counterText + "\", frame rate \"" + c.frameText +
                 "\"");
    NamingPage page;
    // The focus checks below need the page to be the active window.
    ASSERT_TRUE(ui_test::ShowActive(page));
    page.Edit(1013)->setText(QString::fromUtf8(c.counterText));
    page.Edit(1009)->setText(QStringLiteral("/新しい"));
    page.Edit(1045)->setText(QString::fromUtf8(c.frameText));
    page.Button(1054)->setChecked(true);
    page.CheckRadio(1065);
    page.Button(1065)->setFocus();  // somewhere else than the edits
    messages.clear();

    const bool passed = page.UpdateData(true);

    EXPECT_EQ(passed, c.message.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      // Exactly one message: the read stops at the first failure, so a second bad field is not
      // reported.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, c.message);
      EXPECT_EQ(messages[0].icon, MessageIcon::kExclamation);
      QLineEdit* failing = page.Edit(c.focusId);
      EXPECT_EQ(QApplication::focusWidget(), failing);
      // The whole text is selected, so that typing replaces the bad entry.
      EXPECT_EQ(failing->selectedText(), failing->text());
    }
    EXPECT_EQ(page.counter, c.counter);
    EXPECT_EQ(page.frameRate, c.frameRate);
    // The folder comes between the two numbers, so a failing frame rate has read it.
    EXPECT_EQ(page.folder, c.laterFieldsRead || c.focusId == 1045 ? "/新しい" : "old");
    // Both are exchanged last, so a failure in either number leaves them at 0.
    EXPECT_EQ(page.sequential, c.laterFieldsRead ? 1 : 0);
    EXPECT_EQ(page.fileType, c.laterFieldsRead ? 1 : 0);
  }
}

// Once the session ends nobody can correct a field: no box is shown, a field
// that fails keeps the value it had, and every other field is still read.
TEST_F(DataExchangeTest, WhenTheSessionEndsAFailingFieldKeepsItsValueAndTheOthersAreRead) {
  struct Case {
    const char* counterText;
    const char* frameText;
    std::uint32_t counter;
    std::uint32_t frameRate;
  };
  // Unlike an ordinary read, which leaves 1000000 in the counter, this one goes back to 77. In the
  // third row both numbers fail, and each keeps its own old value.
  const Case cases[] = {
      {"12", "30", 12, 30},
      {"1000000", "30", 77, 30},  // out of range: back to what it held
      {"abc", "61", 77, 33},
      {"5", "0", 5, 33},
  };
  platform::ui::SetSessionEnding(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.counterText) + ", " + c.frameText);
    NamingPage page;
    ASSERT_TRUE(ui_test::ShowActive(page));
    page.Edit(1013)->setText(QString::fromUtf8(c.counterText));
    page.Edit(1009)->setText(QStringLiteral("/新しい"));
    page.Edit(1045)->setText(QString::fromUtf8(c.frameText));
    page.Button(1054)->setChecked(true);
    page.CheckRadio(1065);
    messages.clear();
    // The read reports success even where a field failed, so the caller can carry on.
    EXPECT_TRUE(page.UpdateData(true));
    EXPECT_TRUE(messages.empty()) << "a box was shown";
    EXPECT_EQ(page.counter, c.counter);
    EXPECT_EQ(page.frameRate, c.frameRate);
    EXPECT_EQ(page.folder, "/新しい");
    EXPECT_EQ(page.sequential, 1);
    EXPECT_EQ(page.fileType, 1);
  }
  // The setting outlives the page, and later tests expect failing reads to show messages again.
  platform::ui::SetSessionEnding(false);
}

TEST_F(DataExchangeTest, WritingShowsEveryFieldUnchecked) {
  struct Case {
    std::uint32_t counter;
    int sequential;
    int fileType;
    const char* counterText;
    Qt::CheckState box;
    int sequentialAfter;  // values outside 0..2 are reset before they are shown
    int sequentialReadBack;
    bool bmp;
    bool jpeg;
  };
  // A 2 is within 0..2 and stays in the member, yet the box shows it as unchecked, so reading back
  // gives 0. 7 and -3 are reset to 0 at once. The file types -1 and 2 match neither button, so
  // both end up unchecked.
  const Case cases[] = {
      {4294967295u, 1, 0, "4294967295", Qt::Checked, 1, 1, true, false},
      {0, 0, 1, "0", Qt::Unchecked, 0, 0, false, true},
      {1000000, 2, -1, "1000000", Qt::Unchecked, 2, 0, false, false},
      {5, 7, 2, "5", Qt::Unchecked, 0, 0, false, false},
      {5, -3, 1, "5", Qt::Unchecked, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counterText);
    NamingPage page;
    // Both buttons start checked, so an unchecked result proves that writing cleared them.
    page.Button(1054)->setChecked(true);
    page.Button(1064)->setChecked(true);
    page.counter = c.counter;
    page.sequential = c.sequential;
    page.fileType = c.fileType;
    page.frameRate = 0;  // out of range, written anyway
    // Ranges are not applied when writing: a counter of 1000000 and a frame rate of 0 are shown
    // without a message.
    EXPECT_TRUE(page.UpdateData(false));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(page.Edit(1013)->text(), QString::fromLatin1(c.counterText));
    EXPECT_EQ(page.Edit(1045)->text(), QStringLiteral("0"));
    EXPECT_EQ(page.Edit(1009)->text(), QStringLiteral("old"));
    EXPECT_EQ(static_cast<QCheckBox*>(page.Button(1054))->checkState(), c.box);
    EXPECT_EQ(page.sequential, c.sequentialAfter);
    EXPECT_EQ(page.Button(1064)->isChecked(), c.bmp);
    EXPECT_EQ(page.Button(1065)->isChecked(), c.jpeg);
    // A click on the box cycles between two states only.
    page.Button(1054)->click();
    EXPECT_EQ(page.Button(1054)->isChecked(), c.box != Qt::Checked);
    page.Button(1054)->click();
    // Both numbers must be in range, or the read below would stop before it reached the check box.
    page.counter = 0;
    page.frameRate = 1;
    page.UpdateData(false);
    ASSERT_TRUE(page.UpdateData(true));
    EXPECT_EQ(page.sequential, c.sequentialReadBack);
  }
}

TEST(NumberTextTest, SignedAndUnsignedReads) {
  struct Case {
    const char* text;
    bool unsignedOk;
    std::uint32_t unsignedValue;
    bool signedOk;
    std::int32_t signedValue;
  };
  // Numbers too large are held at the limit and still accepted: 4294967296 gives 4294967295
  // unsigned and 2147483647 signed. The unsigned reader refuses either sign; the signed one takes
  // both, but only directly before a digit. Blanks and tabs are trimmed, a newline is not. The
  // lowest number is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {"42", true, 42, true, 42},
      {"\t 42 \t", true, 42, true, 42},
      {"-42", false, 0, true, -42},
      {"- 42", false, 0, false, 0},
      {"+42", false, 0, true, 42},
      {"4294967295", true, 4294967295u, true, 2147483647},
      {"4294967296", true, 4294967295u, true, 2147483647},
      {"-2147483648", false, 0, true, -2147483647 - 1},
      {"-99999999999", false, 0, true, -2147483647 - 1},
      {"42\n", false, 0, false, 0},
      {"4.2", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"+", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t u = 0;
    std::int32_t s = 0;
    EXPECT_EQ(platform::ui::ParseUnsignedText(c.text, &u), c.unsignedOk) << c.text;
    // On failure the value in the table is only a filler, so it is not compared.
    if (c.unsignedOk) {
      EXPECT_EQ(u, c.unsignedValue) << c.text;
    }
    EXPECT_EQ(platform::ui::ParseSignedText(c.text, &s), c.signedOk) << c.text;
    if (c.signedOk) {
      EXPECT_EQ(s, c.signedValue) << c.text;
    }
  }
}

}  // namespace
