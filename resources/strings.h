#pragma once

#include <QString>

namespace glimmerbox {

// The string table: 101 is the about item of the window menu, 102 to 108 the
// toolbar tooltips. An unknown id gives an empty text.
QString LoadResourceString(int id);

}  // namespace glimmerbox
