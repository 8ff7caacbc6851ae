#pragma once

#include "app/pages/page.h"

namespace glimmerbox {

// The common settings tab: whether the mouse pointer is drawn into frames,
// and arrow buttons that move or resize the capture window one pixel per
// click. (dialog 164) Its box shows the settings store's CheckCursorCap,
// which the movie and still bars read.
class CommonPage : public Page {
 public:
  static constexpr int kCursorCheck = 1082;
  static constexpr int kMoveUp = 1083;
  static constexpr int kMoveLeft = 1084;
  static constexpr int kMoveRight = 1085;
  static constexpr int kMoveDown = 1086;
  static constexpr int kNarrower = 1087;
  static constexpr int kWider = 1088;
  static constexpr int kShorter = 1089;
  static constexpr int kTaller = 1090;

  CommonPage();

  bool InitPage() override;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}
};

}  // namespace glimmerbox
