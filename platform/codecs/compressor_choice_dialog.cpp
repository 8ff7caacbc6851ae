#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/codecs/compressor_choice.h"
#include "platform/ui/owned_modal.h"
#include "resources/catalogue/texts.h"

namespace platform::codecs {
namespace {

namespace texts = glimmerbox::texts;

QString FromUtf16(const std::u16string& text) { return QString::fromStdU16String(text); }
QString Text(const char* text) { return QString::fromUtf8(text); }

// The chooser's window: a list of compressors and the three compression fields.
// Quality is shown 0..100 and kept 0..10000; each field's lowest value stands
// for "not set".
class CompressorChoiceDialog : public QDialog {
 public:
  CompressorChoiceDialog(const CompressorChoice& current, const BitmapInfoHeader& input,
                         const std::function<bool(FourCC)>& offered, const EncoderSetup& setup) {
    setWindowTitle(Text(texts::kCompressorChoiceTitle));
    setModal(true);

    compressors = new QComboBox(this);
    compressors->setObjectName(QStringLiteral("compressors"));
    if (!offered || offered(kUncompressedCode)) {
      compressors->addItem(QString::fromUtf16(texts::kUncompressed), kUncompressedCode.value);
    }
    for (const CompressorInfo& info : InstalledCompressors()) {
      if ((offered && !offered(info.code)) || !AcceptsFormat(info.code, input, setup)) continue;
      const QString name =
          info.description.empty() ? FromUtf16(info.shortName) : FromUtf16(info.description);
      compressors->addItem(name, info.code.value);
    }

    keyFrames = MakeSpin(QStringLiteral("keyFrames"), 0, 99999, Text(texts::kFieldDefault));
    dataRate = MakeSpin(QStringLiteral("dataRate"), 0, 999999, Text(texts::kFieldNone));
    quality = MakeSpin(QStringLiteral("quality"), -1, 100, Text(texts::kFieldDefault));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(Text(texts::kCompressorLabel)), 0, 0);
    fields->addWidget(compressors, 0, 1, 1, 2);
    fields->addWidget(new QLabel(Text(texts::kKeyFrameLabel)), 1, 0);
    fields->addWidget(keyFrames, 1, 1);
    fields->addWidget(new QLabel(Text(texts::kKeyFrameUnit)), 1, 2);
    fields->addWidget(new QLabel(Text(texts::kDataRateLabel)), 2, 0);
    fields->addWidget(dataRate, 2, 1);
    fields->addWidget(new QLabel(Text(texts::kDataRateUnit)), 2, 2);
    fields->addWidget(new QLabel(Text(texts::kQualityLabel)), 3, 0);
    fields->addWidget(quality, 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(texts::kCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    ShowChoice(current);
    connect(compressors, &QComboBox::currentIndexChanged, this, [this] { EnableFields(); });
    EnableFields();
  }

  // Writes the user's choice into `choice`.
  void TakeChoice(CompressorChoice& choice) const {
    const FourCC code(compressors->currentData().toUInt());
    choice.dwFlags |= kCompVarsValid;
    choice.fccType = kCompressorTypeVideo;
    choice.code = code;
    choice.compressor = code == kUncompressedCode ? nullptr : OpenCompressor(code);
    choice.options.keyFrameEvery = keyFrames->value();
    choice.options.dataRateKBps = dataRate->value();
    choice.options.quality = quality->value() < 0 ? kQualityDefault : quality->value() * 100;
  }

 private:
  QSpinBox* MakeSpin(const QString& name, int lowest, int highest, const QString& unset) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(name);
    spin->setRange(lowest, highest);
    // Qt shows this text in place of the number while the box is at its lowest value, which is why
    // that value has to mean "not set".
    spin->setSpecialValueText(unset);
    return spin;
  }

  void ShowChoice(const CompressorChoice& current) {
    const int listed = compressors->findData(current.code.value);
    // A compressor that is gone, refuses these frames or is not offered falls
    // back to the first listed (none, where offered).
    compressors->setCurrentIndex(listed >= 0 ? listed : 0);
    const CompressorOptions& options = current.options;
    keyFrames->setValue(options.keyFrameEvery);
    dataRate->setValue(options.dataRateKBps);
    quality->setValue(options.quality < 0 ? -1 : (options.quality + 50) / 100);
  }

  // Uncompressed frames take no settings; lossless compressors only a key-frame interval.
  void EnableFields() {
    const FourCC code(compressors->currentData().toUInt());
    const bool compressed = !(code == kUncompressedCode);
    keyFrames->setEnabled(compressed);
    dataRate->setEnabled(compressed && UsesQuality(code));
    quality->setEnabled(compressed && UsesQuality(code));
  }

  QComboBox* compressors;
  QSpinBox* keyFrames;
  QSpinBox* dataRate;
  QSpinBox* quality;
};

}  // namespace

bool RunCompressorChoiceDialog(CompressorChoice& choice, const BitmapInfoHeader& input,
                               const std::function<bool(FourCC)>& offered,
                               const EncoderSetup& setup) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  CompressorChoiceDialog dialog(choice, input, offered, setup);
  if (platform::ui::RunOwnedModal(dialog) != QDialog::Accepted) return false;
  dialog.TakeChoice(choice);
  return true;
}

}  // namespace platform::codecs
