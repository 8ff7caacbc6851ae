#pragma once

#include "app/pages/page.h"

namespace glimmerbox {

// The caption line above the still bar. (dialog 161)
class StillLabelPage : public Page {
 public:
  StillLabelPage();

 protected:
  void OnOK() override {}
  void OnCancel() override {}
};

}  // namespace glimmerbox
