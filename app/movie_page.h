#pragma once

#include "app/page.h"

namespace glimmerbox {

// The movie settings tab. (dialog 130)
class MoviePage : public Page {
 public:
  MoviePage();
};

}  // namespace glimmerbox
