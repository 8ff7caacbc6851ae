/*
 * Drives a dialog and widget kit on top of Qt with synthetic mouse and key events and compares
 * geometry, texts and recorded callbacks with expected tables. Dialogs are built from a Template
 * in dialog units, and their controls are then fetched by id. Tests that depend on focus or on a
 * shown window call ui_test::ShowActive first. Modal calls block, so a timer armed beforehand
 * operates the box from inside its event loop. main creates the QApplication before the tests run,
 * because fonts and widgets need it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/up_down.h"
#include "ui_test_main.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::Template;
namespace style = platform::ui::style;

TEST(DialogUnitsTest, TheDialogFontGivesBaseUnitsSevenByThirteen) {
  const QFont font = platform::ui::DialogFont();
  // The numbers below hold for this font only. A substituted font would change 7 and 13, and with
  // them the pixel rectangles expected of dialogs further down, so the family is checked first.
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
  const platform::ui::BaseUnits base = platform::ui::BaseUnitsOf(font);
  EXPECT_EQ(base.x, 7);
  EXPECT_EQ(base.y, 13);
}

TEST(DialogUnitsTest, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, result;
  };
  // 10 × 7 / 4 = 17.5 gives 18 and 20 × 13 / 8 = 32.5 gives 33, while 15 × 13 / 8 = 24.375 gives
  // 24. The minus sign is tried on each operand in turn, and a zero divisor yields -1 instead of a
  // division trap.
  const Case cases[] = {{5, 7, 4, 9},   {10, 7, 4, 18}, {15, 13, 8, 24}, {20, 13, 8, 33},
                        {-5, 7, 4, -9}, {5, -7, 4, -9}, {5, 7, -4, -9},  {3, 1, 2, 2},
                        {1, 1, 3, 0},   {0, 7, 4, 0},   {7, 1, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::ui::MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnitsTest, ControlsAndDialogArePlacedInPixelsOfTheDialogFont) {
  Dialog dialog(Template{142,
                         226,
                         "",
                         false,
                         {{101, ControlKind::kGroupBox, "ビデオ", 5, 15, 120, 105, 0},
                          {102, ControlKind::kEdit, "", 5, 25, 115, 15, 0},
                          {103, ControlKind::kPushButton, "…", 120, 25, 15, 15, 0},
                          {104, ControlKind::kUpDown, "", 126, 70, 10, 15, 0},
                          {105, ControlKind::kStatic, "フレームレート(/秒)", 5, 135, 60, 15, 0}}});
  EXPECT_EQ(dialog.size(), QSize(249, 367));  // 142 × 7 / 4 = 248.5, 226 × 13 / 8 = 367.25
  struct Case {
    int id;
    QRect pixels;
  };
  // Horizontal values scale by 7/4 and vertical ones by 13/8, and position and size are rounded
  // separately. Control 104 shows it: x 126 gives 220.5, so 221, and width 10 gives 17.5, so 18.
  // Its right edge is then 239, although unit 136 converted on its own would be 238.
  const Case cases[] = {{101, QRect(9, 24, 210, 171)},
                        {102, QRect(9, 41, 201, 24)},
                        {103, QRect(210, 41, 26, 24)},
                        {104, QRect(221, 114, 18, 24)},
                        {105, QRect(9, 219, 105, 24)}};
  for (const Case& c : cases) EXPECT_EQ(dialog.Control(c.id)->geometry(), c.pixels) << c.id;
}

TEST(DialogTest, RadioGroupsAreSeparateAndMayHaveNoneChecked) {
  // A control with style::kGroup starts a group that runs up to the next one carrying it, or to
  // the end of the template. Here that makes {1, 2, 3} and {4, 5}, so the order of the entries
  // matters.
  Dialog dialog(Template{100,
                         60,
                         "",
                         false,
                         {{1, ControlKind::kRadioButton, "a", 0, 0, 30, 10, style::kGroup},
                          {2, ControlKind::kRadioButton, "b", 30, 0, 30, 10, 0},
                          {3, ControlKind::kRadioButton, "c", 60, 0, 30, 10, 0},
                          {4, ControlKind::kRadioButton, "x", 0, 20, 30, 10, style::kGroup},
                          {5, ControlKind::kRadioButton, "y", 30, 20, 30, 10, 0}}});
  EXPECT_EQ(dialog.RadioGroup(1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dialog.RadioGroup(4), (std::vector<int>{4, 5}));
  ASSERT_TRUE(ui_test::ShowActive(dialog));
  std::vector<int> commands;
  // The id is captured by value because the loop variable changes and is gone by the time a click
  // runs the handler.
  for (int id = 1; id <= 5; ++id) dialog.OnCommand(id, [&commands, id] { commands.push_back(id); });
  QTest::mouseClick(dialog.Button(3), Qt::LeftButton);
  QTest::mouseClick(dialog.Button(5), Qt::LeftButton);
  QTest::mouseClick(dialog.Button(2), Qt::LeftButton);
  EXPECT_EQ(commands, (std::vector<int>{3, 5, 2}));
  // Clicking 5 leaves 3 checked, since they are in different groups. Clicking 2 then clears 3, so
  // 2 and 5 remain.
  const bool expected[] = {false, true, false, false, true};
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(dialog.Button(id)->isChecked(), expected[id - 1]) << id;
}

// A top-level dialog with an embedded page: Enter and Esc in the page do
// nothing, in the dialog they send the default button's command and Cancel.
TEST(DialogTest, ChildDialogsIgnoreEnterAndEscape) {
  Dialog window(
      Template{200,
               150,
               "Glimmerbox",
               false,
               {{1002, ControlKind::kTabStrip, "", 0, 0, 200, 14, 0},
                {7, ControlKind::kPushButton, "既定", 150, 130, 40, 14, style::kDefault}}});
  // The page lives on the stack although the window becomes its parent. It must be declared after
  // the window so that it is destroyed first and detaches itself; otherwise the parent would
  // delete a stack object.
  Dialog page(Template{142, 60, "", true, {{1012, ControlKind::kEdit, "", 40, 10, 40, 15, 0}}});
  page.CreateChild(&window, 10, 20);
  // CreateChild takes its position in dialog units: 10 × 7 / 4 = 17.5 gives 18, and 20 × 13 / 8 =
  // 32.5 gives 33.
  EXPECT_EQ(page.pos(), QPoint(18, 33));
  EXPECT_FALSE(page.isWindow());
  int defaultPressed = 0;
  window.OnCommand(7, [&] { ++defaultPressed; });

  ASSERT_TRUE(ui_test::ShowActive(window));
  page.show();
  page.Edit(1012)->setFocus();
  // The window around the page has a default button, so an Enter that leaked out of the page would
  // raise defaultPressed, and a leaked Escape would hide the window.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(page.Edit(1012), key);
    EXPECT_TRUE(window.isVisible()) << key;
    EXPECT_TRUE(page.isVisible()) << key;
  }
  EXPECT_EQ(defaultPressed, 0);

  // The tab strip belongs to the window itself, so the same keys now act on the window. Enter runs
  // the handler of button 7, which leaves the window open; Escape closes it.
  window.Control(1002)->setFocus();
  QTest::keyClick(window.Control(1002), Qt::Key_Return);
  EXPECT_EQ(defaultPressed, 1);
  EXPECT_TRUE(window.isVisible());
  QTest::keyClick(window.Control(1002), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), platform::ui::kIdCancel);
}

TEST(DialogTest, ModalDialogEndsWithTheCodeGiven) {
  Dialog dialog(Template{
      100, 40, "t", false, {{1, ControlKind::kPushButton, "OK", 10, 10, 40, 14, style::kDefault}}});
  // Queued before DoModal because that call does not return until the dialog ends. The zero timer
  // fires once the modal event loop runs. No command handler is set, so the dialog's own handling
  // of button 1 must end it.
  QTimer::singleShot(0, [&] { QTest::mouseClick(dialog.Button(1), Qt::LeftButton); });
  EXPECT_EQ(dialog.DoModal(), platform::ui::kIdOk);
}

TEST(TabStripTest, ARefusedChangeJumpsBack) {
  Dialog window(
      Template{200, 100, "", false, {{1002, ControlKind::kTabStrip, "", 0, 0, 200, 14, 0}}});
  platform::ui::TabStrip* tabs = window.Tabs(1002);
  ASSERT_NE(tabs, nullptr);
  for (const char* name : {"メイン", "動画", "静止画", "共通"})
    tabs->addTab(QString::fromUtf8(name));
  tabs->SetCurrent(0);
  bool refuse = false;
  std::vector<int> left;
  std::vector<int> entered;
  // The callback gets the index being left, not the one clicked, and its return value decides
  // whether the change goes ahead.
  tabs->OnLeaving([&](int leaving) {
    left.push_back(leaving);
    return !refuse;
  });
  tabs->OnEntered([&](int index) { entered.push_back(index); });
  ASSERT_TRUE(ui_test::ShowActive(window));

  struct Step {
    int click;
    bool refuse;
    int current;
  };
  // Starting from tab 0, these clicks ask about leaving 0, 1, 1, 1 and 3, and enter only 1, 3 and
  // 0.
  const Step steps[] = {{1, false, 1}, {2, true, 1}, {0, true, 1}, {3, false, 3}, {0, false, 0}};
  std::vector<int> expectedLeft;
  std::vector<int> expectedEntered;
  int current = 0;
  for (const Step& step : steps) {
    refuse = step.refuse;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(step.click).center());
    EXPECT_EQ(tabs->currentIndex(), step.current) << "clicked " << step.click;
    expectedLeft.push_back(current);
    // A refused click still counts as a question but not as an entry. Jumping back must not call
    // either handler, or the recorded lists would grow longer than the expected ones.
    if (!step.refuse) expectedEntered.push_back(step.click);
    current = step.current;
  }
  EXPECT_EQ(left, expectedLeft);
  EXPECT_EQ(entered, expectedEntered);

  left.clear();
  tabs->SetCurrent(2);  // the owner's own selection asks nobody
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_TRUE(left.empty());
}

TEST(UpDownTest, StepsTheNumberInItsBuddyWithinTheRange) {
  // The template names no buddy for the up-down. kAutoBuddy pairs it with the edit, which is the
  // entry just before it.
  Dialog dialog(Template{142,
                         40,
                         "",
                         false,
                         {{1013, ControlKind::kEdit, "", 90, 10, 36, 15, style::kRightAlign},
                          {1014, ControlKind::kUpDown, "", 126, 10, 10, 15,
                           style::kAutoBuddy | style::kSetBuddyInt | style::kArrowKeys}}});
  platform::ui::UpDown* spin = dialog.UpDownControl(1014);
  QLineEdit* edit = dialog.Edit(1013);
  ASSERT_EQ(spin->Buddy(), edit);
  spin->SetRange(0, 999999);
  ASSERT_TRUE(ui_test::ShowActive(dialog));
  const auto arrows = spin->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  // The arrows are told apart by their type, so the test does not depend on the order in which the
  // children were created.
  QToolButton* upArrow = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
  QToolButton* downArrow = upArrow == arrows[0] ? arrows[1] : arrows[0];

  enum class How { kKey, kArrowButton };
  struct Case {
    int startPos;
    const char* typed;  // null: leave the edit as the spin wrote it
    bool up;
    How how;
    const char* shown;
  };
  const Case cases[] = {
      {5, nullptr, true, How::kKey, "6"},
      {5, nullptr, false, How::kArrowButton, "4"},
      {999999, nullptr, true, How::kKey, "999999"},  // no wrap at either end
      {0, nullptr, false, How::kArrowButton, "0"},
      {3, " 41 ", true, How::kKey, "42"},          // starts from what was typed
      {3, "5000000", false, How::kKey, "999998"},  // typed past the end: held at it
      {3, "abc", true, How::kArrowButton, "4"},    // not a number: from its own position
      {1234, nullptr, true, How::kKey, "1235"},    // no thousands separators
  };
  for (const Case& c : cases) {
    // SetPos also writes the number into the edit, so every case starts from known text. Setting
    // the text afterwards changes only the edit, and the spin keeps its own position: with 3 and
    // "abc" a step up falls back to 3 and shows 4.
    spin->SetPos(c.startPos);
    if (c.typed) edit->setText(QString::fromLatin1(c.typed));
    if (c.how == How::kKey) {
      // The key is sent to the edit, not to the spin: with kArrowKeys the buddy's Up and Down keys
      // step the number.
      edit->setFocus();
      QTest::keyClick(edit, c.up ? Qt::Key_Up : Qt::Key_Down);
    } else {
      QTest::mouseClick(c.up ? upArrow : downArrow, Qt::LeftButton);
    }
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown))
        << c.startPos << (c.typed ? c.typed : "") << (c.up ? " up" : " down");
  }
  // Typing is not restricted: the edit keeps letters until a step replaces them.
  edit->clear();
  edit->setFocus();
  QTest::keyClicks(edit, "12x");
  EXPECT_EQ(edit->text(), QStringLiteral("12x"));
}

TEST(StatusBarTest, PartsEndAtFixedRightEdges) {
  QWidget window;
  window.resize(300, 200);
  platform::ui::StatusBar bar(&window);
  // Each value is the right edge of a part, measured from the left of the bar. The final -1
  // stretches the last part to the bar's own right edge.
  bar.SetParts({95, 176, 180, -1});
  EXPECT_EQ(bar.geometry().bottom(), 199);
  EXPECT_EQ(bar.width(), 300);
  const int lefts[] = {0, 95, 176, 180};
  const int rights[] = {95, 176, 180, 300};
  for (int part = 0; part < 4; ++part) {
    EXPECT_EQ(bar.PartRect(part).left(), lefts[part]) << part;
    // QRect::right() is left + width - 1, so 1 is added to compare with the exclusive edge.
    EXPECT_EQ(bar.PartRect(part).right() + 1, rights[part]) << part;
  }
  ASSERT_TRUE(ui_test::ShowActive(window));
  // Only the parent is resized. The bar has to follow by itself, keeping to the bottom and
  // widening its last part.
  window.resize(420, 240);
  QApplication::processEvents();
  EXPECT_EQ(bar.PartRect(3).right() + 1, 420);
  EXPECT_EQ(bar.geometry().bottom(), 239);
  bar.SetText(1, QStringLiteral("00:01:02:03"));
  // There are four parts, so index 7 names none of them, and the call must leave the texts of the
  // others as they were.
  bar.SetText(7, QStringLiteral("nowhere"));
  EXPECT_EQ(bar.Text(1), QStringLiteral("00:01:02:03"));
  EXPECT_TRUE(bar.Text(0).isEmpty());
}

TEST(ToolBarTest, ButtonsCarryTheirImageTooltipAndCommand) {
  QPixmap strip(3 * 16, 15);
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
  {
    // The inner scope ends the painter before the pixmap is handed to the tool bar.
    QPainter painter(&strip);
    for (int i = 0; i < 3; ++i) painter.fillRect(i * 16, 0, 16, 15, colours[i]);
  }
  const std::map<int, std::string> strings = {{101, "録画開始"}, {102, "一時停止"}};
  QWidget window;
  // The second field of an entry picks a 16-pixel image from the strip, independent of the
  // button's place: 101 takes image 2, blue, and 102 takes image 1, green. strings.at throws for
  // an unknown id, so the separator's id 0 must not be looked up.
  platform::ui::ToolBar bar(&window, strip,
                            {{101, 2, platform::ui::ToolButtonStyle::kButton},
                             {0, 0, platform::ui::ToolButtonStyle::kSeparator},
                             {102, 1, platform::ui::ToolButtonStyle::kCheck}},
                            [&](int id) { return strings.at(id); });
  std::vector<int> commands;
  bar.OnCommand([&](int id) { commands.push_back(id); });

  struct Case {
    int command;
    QColor colour;
    const char* tooltip;
  };
  for (const Case& c : {Case{101, Qt::blue, "録画開始"}, Case{102, Qt::green, "一時停止"}}) {
    QAction* action = bar.Action(c.command);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->toolTip(), QString::fromUtf8(c.tooltip));
    const QImage image = action->icon().pixmap(QSize(16, 15)).toImage();
    EXPECT_EQ(image.size(), QSize(16, 15));
    EXPECT_EQ(image.pixelColor(8, 7), c.colour) << c.command;
  }
  bar.Action(102)->trigger();
  EXPECT_TRUE(bar.IsButtonChecked(102));
  bar.CheckButton(102, false);
  EXPECT_FALSE(bar.IsButtonChecked(102));
  bar.EnableButton(101, false);
  bar.Action(101)->trigger();  // a disabled button sends nothing
  EXPECT_FALSE(bar.IsButtonEnabled(101));
  // The single entry comes from triggering 102. It also shows that CheckButton changes the state
  // without sending a command.
  EXPECT_EQ(commands, (std::vector<int>{102}));
}

// Works the next file dialog that opens: `act` returns false to cancel it.
void WhenFileDialogOpens(std::function<bool(QFileDialog&)> act) {
  // The timer is on the heap because it must outlive this function, which returns before the
  // dialog opens. Call this ahead of the blocking dialog call; if no file dialog appears, the
  // timer keeps polling and would act on a later one.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped before `act` runs, so that a later tick cannot work the same dialog twice. The timer
    // is inside its own signal here, hence deleteLater instead of delete.
    poll->stop();
    poll->deleteLater();
    if (act(*dialog)) {
      // QFileDialog declares accept as protected, while QDialog has it public. The call is
      // virtual, so the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    } else {
      dialog->reject();
    }
  });
  poll->start();
}

TEST(FileDialogTest, SaveAsAddsTheDefaultExtensionOnlyWhenNoneWasTyped) {
  QTemporaryDir dir;
  struct Case {
    const char* typed;
    const char* result;
  };
  // Any ending counts as typed, even one that the filter does not list, and its letter case is
  // kept.
  const Case cases[] = {{"movie", "movie.avi"}, {"clip.AVI", "clip.AVI"}, {"動画.old", "動画.old"}};
  for (const Case& c : cases) {
    std::string path = "unchanged";
    WhenFileDialogOpens([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
      EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("AVI ファイル (*.avi)")});
      // This is the object name Qt gives the name field in its own dialog; a native system dialog
      // has no such child widget.
      auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      EXPECT_EQ(name->text(), QStringLiteral("first.avi"));
      name->setText(QString::fromUtf8(c.typed));
      return true;
    });
    platform::ui::SaveAsRequest request{"名前を付けて保存",
                                        {{"AVI ファイル", "*.avi"}},
                                        "avi",
                                        (dir.path() + "/first.avi").toStdString()};
    ASSERT_TRUE(platform::ui::RunSaveAsDialog(nullptr, request, &path));
    EXPECT_EQ(path, (dir.path() + "/" + QString::fromUtf8(c.result)).toStdString());
  }
  // A name without an ending takes that of the type picked.
  std::string picked;
  WhenFileDialogOpens([&](QFileDialog& dialog) {
    dialog.selectNameFilter(QStringLiteral("MP4 ファイル (*.mp4)"));
    // Selecting a filter from code does not emit filterSelected as a user's choice does, so the
    // signal is sent by hand. The picked type then wins over the request's default "avi", giving
    // clip.mp4.
    emit dialog.filterSelected(dialog.selectedNameFilter());
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("clip"));
    return true;
  });
  ASSERT_TRUE(platform::ui::RunSaveAsDialog(nullptr,
                                            {"t",
                                             {{"AVI ファイル", "*.avi"}, {"MP4 ファイル", "*.mp4"}},
                                             "avi",
                                             dir.path().toStdString()},
                                            &picked));
  EXPECT_EQ(picked, (dir.path() + "/clip.mp4").toStdString());

  std::string path = "unchanged";
  // Cancelling returns false and must leave the output string alone. The request here also has no
  // file types and an empty starting path.
  WhenFileDialogOpens([](QFileDialog&) { return false; });
  EXPECT_FALSE(platform::ui::RunSaveAsDialog(nullptr, {"t", {}, "avi", ""}, &path));
  EXPECT_EQ(path, "unchanged");
}

TEST(FileDialogTest, FolderBrowserReturnsExistingFoldersOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("静止画")));
  const QString folder = dir.path() + QStringLiteral("/静止画");

  // The string is both input and output: it names the folder to start in and receives the one
  // chosen. After the cancelled call below it still holds the earlier choice.
  std::string chosen = dir.path().toStdString();
  WhenFileDialogOpens([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ディレクトリの選択"));
    EXPECT_EQ(QDir(dialog.directory()).absolutePath(), dir.path());  // starts at the current folder
    dialog.selectFile(folder);
    return true;
  });
  ASSERT_TRUE(platform::ui::BrowseForFolder(nullptr, &chosen));
  EXPECT_EQ(chosen, folder.toStdString());

  WhenFileDialogOpens([](QFileDialog&) { return false; });
  EXPECT_FALSE(platform::ui::BrowseForFolder(nullptr, &chosen));
  EXPECT_EQ(chosen, folder.toStdString());
}

// A message naming a long path (300 bytes, names without spaces) wraps inside
// the screen instead of running off it, and says exactly what it was given.
TEST(MessageBoxTest, ALongPathWrapsInsideTheScreen) {
  // The two long names offer word wrapping no spaces to break at, so the box must provide break
  // points itself.
  const std::string path = "/tmp/" + std::string(150, 'a') + "/" + std::string(145, 'b') + ".avi";
  const std::string text = "キャプチャファイル " + path + " のオープンに失敗しました。";
  QString shown;
  QFont font;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (open == nullptr || !open->isVisible()) return;
    shown = open->text();
    // The box may hold other labels, so the font is taken from the one showing the message; the
    // layout below is measured with it.
    for (auto* label : open->findChildren<QLabel*>()) {
      if (label->text() == shown) font = label->font();
    }
    open->accept();
  });
  poll.start(20);
  platform::ui::ShowMessageBox(text, platform::ui::MessageIcon::kError);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Laid out as the box's label lays it out, in lines of half the screen, no
  // line runs past the edge.
  ASSERT_FALSE(shown.isEmpty());
  QTextLayout layout(shown, font);
  QTextOption wrapping;
  // Plain WordWrap does not split a word that is too long, so its natural width exceeds the line
  // and the check below catches it. A mode that breaks anywhere would hide the problem.
  wrapping.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(wrapping);
  layout.beginLayout();
  qreal widest = 0;
  int lines = 0;
  // createLine returns an invalid line once the text is used up. Each line needs its width set
  // before it is measured, since that decides how much text it takes.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(screen.width() / 2.0);
    widest = std::max(widest, line.naturalTextWidth());
    ++lines;
  }
  layout.endLayout();
  EXPECT_GT(lines, 2);
  EXPECT_LE(widest, screen.width() / 2.0);
  // Zero-width spaces are allowed as invisible break points. With them removed, the message must
  // equal the original byte for byte.
  shown.remove(QChar(0x200B));
  EXPECT_EQ(shown.toStdString(), text);
}

}  // namespace

int main(int argc, char** argv) {
  // This parses and removes the test framework's own flags, so it must come before list_tests is
  // read and before QApplication looks at the remaining arguments.
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no screen; running them needs the application.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
