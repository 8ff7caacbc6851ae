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

    compressors_ = new QComboBox(this);
    compressors_->setObjectName(QStringLiteral("compressors"));
    if (!offered || offered(kUncompressedCode)) {
      compressors_->addItem(QString::fromUtf16(texts::kUncompressed), kUncompressedCode.value);
    }
    for (const CompressorInfo& info : InstalledCompressors()) {
      if ((offered && !offered(info.code)) || !AcceptsFormat(info.code, input, setup)) continue;
      const QString name =
          info.description.empty() ? FromUtf16(info.shortName) : FromUtf16(info.description);
      compressors_->addItem(name, info.code.value);
    }

    keyFrames_ = MakeSpin(QStringLiteral("keyFrames"), 0, 99999, Text(texts::kFieldDefault));
    dataRate_ = MakeSpin(QStringLiteral("dataRate"), 0, 999999, Text(texts::kFieldNone));
    quality_ = MakeSpin(QStringLiteral("quality"), -1, 100, Text(texts::kFieldDefault));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(Text(texts::kCompressorLabel)), 0, 0);
    fields->addWidget(compressors_, 0, 1, 1, 2);
    fields->addWidget(new QLabel(Text(texts::kKeyFrameLabel)), 1, 0);
    fields->addWidget(keyFrames_, 1, 1);
    fields->addWidget(new QLabel(Text(texts::kKeyFrameUnit)), 1, 2);
    fields->addWidget(new QLabel(Text(texts::kDataRateLabel)), 2, 0);
    fields->addWidget(dataRate_, 2, 1);
    fields->addWidget(new QLabel(Text(texts::kDataRateUnit)), 2, 2);
    fields->addWidget(new QLabel(Text(texts::kQualityLabel)), 3, 0);
    fields->addWidget(quality_, 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(texts::kCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    ShowChoice(current);
    connect(compressors_, &QComboBox::currentIndexChanged, this, [this] { EnableFields(); });
    EnableFields();
  }

  // Writes the user's choice into `choice`.
  void TakeChoice(CompressorChoice& choice) const {
    const FourCC code(compressors_->currentData().toUInt());
    choice.dwFlags |= kCompVarsValid;
    choice.fccType = kCompressorTypeVideo;
    choice.code = code;
    choice.compressor = code == kUncompressedCode ? nullptr : OpenCompressor(code);
    choice.options.keyFrameEvery = keyFrames_->value();
    choice.options.dataRateKBps = dataRate_->value();
    choice.options.quality = quality_->value() < 0 ? kQualityDefault : quality_->value() * 100;
  }

 private:
  QSpinBox* MakeSpin(const QString& name, int lowest, int highest, const QString& unset) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(name);
    spin->setRange(lowest, highest);
    spin->setSpecialValueText(unset);
    return spin;
  }

  void ShowChoice(const CompressorChoice& current) {
    const int listed = compressors_->findData(current.code.value);
    // A compressor that is gone, refuses these frames or is not offered falls
    // back to the first listed (none, where offered).
    compressors_->setCurrentIndex(listed >= 0 ? listed : 0);
    const CompressorOptions& options = current.options;
    keyFrames_->setValue(options.keyFrameEvery);
    dataRate_->setValue(options.dataRateKBps);
    quality_->setValue(options.quality < 0 ? -1 : (options.quality + 50) / 100);
  }

  // Uncompressed frames take no settings; lossless compressors only a key-frame interval.
  void EnableFields() {
    const FourCC code(compressors_->currentData().toUInt());
    const bool compressed = !(code == kUncompressedCode);
    keyFrames_->setEnabled(compressed);
    dataRate_->setEnabled(compressed && UsesQuality(code));
    quality_->setEnabled(compressed && UsesQuality(code));
  }

  QComboBox* compressors_;
  QSpinBox* keyFrames_;
  QSpinBox* dataRate_;
  QSpinBox* quality_;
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
