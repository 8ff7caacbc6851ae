/*
 * Drives the modal compressor dialog from inside its own event loop and checks what it lists and
 * what it leaves in the caller's CompressorChoice. A test builds a starting choice with Chosen,
 * gives Run a lambda that reads or sets the controls and names the button to press, and compares
 * the captured values once Run has returned. The widgets are looked up by object name, so the
 * dialog and these tests must agree on those names. One QApplication serves the whole suite, since
 * widgets need it to exist.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "dib_frames.h"
#include "platform/codecs/compressor_choice.h"

namespace {

using platform::BitmapInfoHeader;
using platform::FourCC;
using platform::codecs::CompressorChoice;
using platform::codecs::CompressorOptions;

// Runs the modal dialog and lets `act` work its controls once it shows;
// `act` returns the button to press.
class ChoiceDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // rather than locals of this function.
    static int argc = 1;
    static char name[] = "test_codecs";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  // Destroys the application while main is still running instead of leaving it to static
  // destruction.
  static void TearDownTestSuite() { app.reset(); }

  using Action = std::function<QDialogButtonBox::StandardButton(QDialog&)>;

  // The dialog call blocks until the dialog closes, so the controls are worked from a timer that
  // its event loop keeps firing. The lambda captures locals by reference, which holds because
  // `poll`, and the connection with it, ends with this function.
  bool Run(CompressorChoice& choice, const BitmapInfoHeader& input, Action act,
           const std::function<bool(FourCC)>& offered = {}) {
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // Ticks before the dialog is the active modal widget do nothing, and the next one 10 ms
      // later tries again. `acted` is set before `act` runs, so a tick arriving during or after it
      // cannot work the controls twice.
      if (!dialog || acted) return;
      acted = true;
      const auto button = act(*dialog);
      dialog->findChild<QDialogButtonBox*>()->button(button)->click();
    });
    poll.start();
    const bool confirmed = platform::codecs::RunCompressorChoiceDialog(choice, input, offered);
    EXPECT_TRUE(acted) << "the dialog never showed";
    return confirmed;
  }

  static QComboBox* List(QDialog& d) { return d.findChild<QComboBox*>("compressors"); }
  static QSpinBox* Spin(QDialog& d, const char* name) { return d.findChild<QSpinBox*>(name); }
  // Entries are found by the FourCC's number kept as item data, not by their text. A failed ASSERT
  // leaves only this helper: the calling lambda goes on with the entry that was selected before.
  static void Pick(QDialog& d, FourCC code) {
    QComboBox* list = List(d);
    const int index = list->findData(code.value);
    ASSERT_GE(index, 0) << code.ToString();
    list->setCurrentIndex(index);
  }

  static CompressorChoice Chosen(FourCC code) {
    CompressorChoice choice;
    choice.dwFlags = platform::codecs::kCompVarsValid;
    choice.fccType = platform::codecs::kCompressorTypeVideo;
    choice.code = code;
    choice.compressor = platform::codecs::OpenCompressor(code);
    return choice;
  }

  static inline std::unique_ptr<QApplication> app;
};

TEST_F(ChoiceDialogTest, ListsUncompressedFirstThenOnlyAcceptingCompressors) {
  for (const auto& input : {platform::DibHeader(321, 241, 32), platform::DibHeader(640, 480, 16)}) {
    CompressorChoice choice = Chosen(platform::kUncompressedCode);
    std::vector<uint32_t> listed;
    QString first;
    Run(choice, input, [&](QDialog& d) {
      QComboBox* list = List(d);
      first = list->itemText(0);
      for (int i = 0; i < list->count(); ++i) listed.push_back(list->itemData(i).toUInt());
      return QDialogButtonBox::Cancel;
    });
    EXPECT_EQ(first, QString::fromUtf8("全フレーム（未圧縮）"));
    std::vector<uint32_t> expected{platform::kUncompressedCode.value};
    for (const auto& info : platform::codecs::InstalledCompressors()) {
      if (platform::codecs::AcceptsFormat(info.code, input)) expected.push_back(info.code.value);
    }
    EXPECT_EQ(listed, expected);
    // The expected list comes from AcceptsFormat itself, so these counts pin the outcome
    // independently: 321 is odd and H264 must be absent, 640 is even and it must appear once,
    // while ZMBV takes both inputs.
    const bool odd = input.biWidth % 2 != 0;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), FourCC("H264").value), odd ? 0 : 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), FourCC("ZMBV").value), 1);
  }
}

// Only the compressors the movie's container carries are offered (here those
// of MP4, which has no uncompressed frames); a current choice it does not
// carry falls back to the first one listed.
TEST_F(ChoiceDialogTest, ListsOnlyTheCompressorsOffered) {
  const std::vector<uint32_t> carried{FourCC("H264").value, FourCC("XVID").value,
                                      FourCC("MJPG").value};
  const auto offered = [&](FourCC code) {
    return std::count(carried.begin(), carried.end(), code.value) > 0;
  };
  CompressorChoice choice = Chosen(FourCC("ZMBV"));
  std::vector<uint32_t> listed;
  int current = -1;
  Run(
      choice, platform::DibHeader(640, 480, 32),
      [&](QDialog& d) {
        QComboBox* list = List(d);
        current = list->currentIndex();
        for (int i = 0; i < list->count(); ++i) listed.push_back(list->itemData(i).toUInt());
        return QDialogButtonBox::Cancel;
      },
      offered);
  // Order follows InstalledCompressors, not `carried`. AcceptsFormat is not applied here, so the
  // test counts on 640x480 at 32 bits suiting each offered compressor.
  std::vector<uint32_t> expected;
  for (const auto& info : platform::codecs::InstalledCompressors()) {
    if (offered(info.code)) expected.push_back(info.code.value);
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(current, 0);
}

TEST_F(ChoiceDialogTest, OkTakesTheCompressorAndItsSettings) {
  CompressorChoice choice = Chosen(platform::kUncompressedCode);
  const bool confirmed = Run(choice, platform::DibHeader(640, 480, 32), [](QDialog& d) {
    Pick(d, FourCC("MJPG"));
    Spin(d, "keyFrames")->setValue(15);
    Spin(d, "dataRate")->setValue(300);
    Spin(d, "quality")->setValue(75);
    return QDialogButtonBox::Ok;
  });
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(choice.code, FourCC("MJPG"));
  EXPECT_EQ(choice.compressor, platform::codecs::FindCompressor(FourCC("MJPG")));
  EXPECT_EQ(choice.fccType, platform::codecs::kCompressorTypeVideo);
  // The quality box works in whole units and the option in hundredths of them, so 75 becomes 7500;
  // the other two values pass through unchanged.
  EXPECT_EQ(choice.options, (CompressorOptions{15, 300, 7500}));
}

TEST_F(ChoiceDialogTest, UncompressedEntryGivesDibAndNoCompressor) {
  CompressorChoice choice = Chosen(FourCC("FFV1"));
  const bool confirmed = Run(choice, platform::DibHeader(640, 480, 24), [](QDialog& d) {
    // Index 0 is the uncompressed entry, as the listing test establishes.
    List(d)->setCurrentIndex(0);
    return QDialogButtonBox::Ok;
  });
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(choice.code, platform::kUncompressedCode);
  EXPECT_EQ(choice.compressor, nullptr);
}

TEST_F(ChoiceDialogTest, ShowsTheCurrentChoiceAndCancelKeepsIt) {
  CompressorChoice choice = Chosen(FourCC("H264"));
  choice.options = {30, 500, 6000};
  const CompressorChoice before = choice;
  // Zeros differ from each value expected below, so a control that was never read shows up as a
  // failure.
  int shownKey = 0, shownRate = 0, shownQuality = 0;
  uint32_t shownCode = 0;
  const bool confirmed = Run(choice, platform::DibHeader(640, 480, 32), [&](QDialog& d) {
    shownCode = List(d)->currentData().toUInt();
    shownKey = Spin(d, "keyFrames")->value();
    shownRate = Spin(d, "dataRate")->value();
    shownQuality = Spin(d, "quality")->value();
    // Edits made before Cancel must not reach `choice`, which is compared with the copy taken
    // earlier.
    Pick(d, FourCC("ZMBV"));
    Spin(d, "keyFrames")->setValue(99);
    return QDialogButtonBox::Cancel;
  });
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(shownCode, FourCC("H264").value);
  EXPECT_EQ(shownKey, 30);
  EXPECT_EQ(shownRate, 500);
  EXPECT_EQ(shownQuality, 60);
  EXPECT_TRUE(choice == before);
}

}  // namespace
