#pragma once

#include <QIcon>

namespace glimmerbox {

// Icon 128: the program's own icon.
QIcon ProgramIcon();

}  // namespace glimmerbox
