#pragma once

#include "app/page.h"

namespace glimmerbox {

// The common settings tab. (dialog 164)
class CommonPage : public Page {
 public:
  CommonPage();
};

}  // namespace glimmerbox
