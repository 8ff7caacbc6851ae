#pragma once

#include "app/pages/page.h"

namespace glimmerbox {

class PreviewBox;
class LevelBarWidget;

// The preview box with the two level bars and the preview switch. The capture
// session draws every grabbed frame into the box and the level meters paint
// the bars; the switch turns both on or off. (dialog 129)
class PreviewPage : public Page {
 public:
  static constexpr int kPreviewCheck = 1068;
  static constexpr int kPreviewBox = 1004;
  static constexpr int kLeftBar = 1073;
  static constexpr int kRightBar = 1074;

  PreviewPage();
  ~PreviewPage() override;

  bool InitPage() override;
  void OnPreviewClicked();

  PreviewBox* previewBox() const { return previewBox_; }
  LevelBarWidget* leftBar() const { return leftBar_; }
  LevelBarWidget* rightBar() const { return rightBar_; }

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void paintEvent(QPaintEvent* event) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // Hands the box and the bars to the session with the current switch and
  // redraws them (box black, bars idle).
  void ConnectPreview();

  PreviewBox* previewBox_ = nullptr;
  LevelBarWidget* leftBar_ = nullptr;
  LevelBarWidget* rightBar_ = nullptr;
};

}  // namespace glimmerbox
