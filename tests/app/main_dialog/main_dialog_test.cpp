// The main dialog as the program shows it: tabs, children, status bar, about box.
#include "app/main_dialog.h"
#include "main_dialog_run.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "app/pages/extra_page.h"
#include "app/pages/movie_page.h"
#include "app/pages/preview_page.h"
#include "app/pages/still_label_page.h"
#include "app/pages/still_page.h"
#include "app/settings_store.h"
#include "app/still_bar.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_strip.h"
#include "support/external_tool.h"

namespace glimmerbox {
namespace {

// Hands out the one dialog that RunTestsInMainDialog registers before the tests run. The tests of
// this binary share it, so what one test changes is what the next one finds.
MainDialog& Main() { return *TheMainDialog(); }

TEST(MainDialog, StartsOnTheMainTabWithItsFourChildrenOnly) {
  platform::ui::TabStrip* tabs = Main().tabControl();
  ASSERT_EQ(tabs->count(), 5);
  const char* texts[] = {"メイン", "動画", "静止画", "共通", "拡張"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(texts[i]));
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_TRUE(Main().previewPage().isVisible());
  EXPECT_TRUE(Main().movieBar().isVisible());
  EXPECT_TRUE(Main().stillLabelPage().isVisible());
  EXPECT_TRUE(Main().stillBar().isVisible());
  EXPECT_FALSE(Main().moviePage().isVisible());
  EXPECT_FALSE(Main().stillPage().isVisible());
  EXPECT_FALSE(Main().commonPage().isVisible());
  EXPECT_FALSE(Main().extraPage().isVisible());
  EXPECT_EQ(Main().windowTitle(), "Glimmerbox");
}

// The five tabs stand in one row inside the strip, without scroll arrows,
// and the extra page takes the same place and size as the other pages.
TEST(MainDialog, FiveTabsFitTheStripAndTheExtraPageLiesWithTheOthers) {
  platform::ui::TabStrip* tabs = Main().tabControl();
  ASSERT_EQ(tabs->count(), 5);
  const QRect last = tabs->tabRect(4);
  // QRect::right() is the last column inside the rectangle, so a tab that ends flush with the
  // strip has right() equal to width() - 1.
  EXPECT_LE(last.right(), tabs->width() - 1);
  EXPECT_EQ(last.top(), tabs->tabRect(0).top());
  EXPECT_FALSE(tabs->usesScrollButtons() && last.right() >= tabs->width());
  EXPECT_EQ(Main().extraPage().geometry(), Main().commonPage().geometry());
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height: 10 * 7 / 4 = 17.5 gives 18, and 226 * 13 / 8 = 367.25 gives 367.
  EXPECT_EQ(Main().extraPage().geometry(), QRect(18, 33, 249, 367));  // 10,20 142x226
}

// With the dialog font's base units of 7 x 13, dialog units become pixels
// the way the template arithmetic gives them.
TEST(MainDialog, TemplateGeometryInPixels) {
  // The pixel numbers below hold for these base units only, so another font ends the test here
  // instead of failing line after line.
  ASSERT_EQ(Main().baseUnits().x, 7);
  ASSERT_EQ(Main().baseUnits().y, 13);
  EXPECT_EQ(Main().size(), QSize(278, 437));  // 159 x 269 dialog units
  EXPECT_EQ(Main().tabControl()->geometry().topLeft(), QPoint(9, 8));
  EXPECT_EQ(Main().previewPage().geometry(), QRect(18, 33, 249, 229));  // 10,20 142x141
  EXPECT_EQ(Main().stillBar().geometry().topLeft(), QPoint(18, 341));   // 10,210
  const platform::ui::StatusBar* status = Main().statusBar();
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->PartCount(), 4);
  // Adding 1 to right() gives the edge just past the part, which is where the next part may begin.
  EXPECT_EQ(status->PartRect(0).right() + 1, 95);
  EXPECT_EQ(status->PartRect(1).right() + 1, 176);
  EXPECT_EQ(status->PartRect(2).right() + 1, 180);
  EXPECT_EQ(status->PartRect(3).right() + 1, Main().width());
}

TEST(MainDialog, TabChangeEmptiesTheClockAndShowsTheChosenPage) {
  // Part 0 is only a marker: it must survive the tab change that empties part 1.
  Main().statusBar()->SetText(0, QStringLiteral("keep"));
  Main().statusBar()->SetText(1, QStringLiteral("00:00:01:20"));
  Main().tabControl()->setCurrentIndex(3);
  EXPECT_EQ(Main().statusBar()->Text(1), QString());
  EXPECT_EQ(Main().statusBar()->Text(0), QStringLiteral("keep"));
  EXPECT_TRUE(Main().commonPage().isVisible());
  EXPECT_FALSE(Main().previewPage().isVisible());
  Main().tabControl()->setCurrentIndex(4);
  EXPECT_TRUE(Main().extraPage().isVisible());
  EXPECT_FALSE(Main().commonPage().isVisible());
  Main().tabControl()->setCurrentIndex(0);
  EXPECT_TRUE(Main().previewPage().isVisible());
  EXPECT_FALSE(Main().commonPage().isVisible());
  EXPECT_FALSE(Main().extraPage().isVisible());
  // Together with the return to tab 0, this puts the shared dialog back as the test found it.
  Main().statusBar()->SetText(0, QString());
}

TEST(AboutDialog, NamesTheVersionAndTheJpegLibrary) {
  AboutDialog about;
  QStringList texts;
  // The search goes through nested children too. QStringList::contains compares whole strings, so
  // a label must hold exactly the expected sentence.
  for (const QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Glimmerbox Version 2.6"));
  EXPECT_TRUE(
      texts.contains("This software is based in part on the work of the Independent JPEG Group."));
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Glimmerboxのﾊﾞｰｼﾞｮﾝ情報"));
  // OK closes it.
  QTimer::singleShot(0, &about, [&about] { about.Command(platform::ui::kIdOk); });
  // DoModal blocks in an event loop of its own. The zero timer armed before it fires inside that
  // loop, and the command it sends becomes the return value.
  EXPECT_EQ(about.DoModal(), platform::ui::kIdOk);
}

}  // namespace
}  // namespace glimmerbox

// The QApplication and the dialog have to exist before the first test and outlive the last one, so
// the runner owns them around RUN_ALL_TESTS.
int main(int argc, char** argv) { return apptest::RunTestsInMainDialog(argc, argv); }
