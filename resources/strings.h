#pragma once

#include <QString>

namespace glimmerbox {

// The string table: 101 is the about item of the window menu, 102 to 108 the
// toolbar tooltips. An unknown id gives an empty text.
QString LoadResourceString(int id);

// The texts of the command line, printed before any window exists.
QString VersionText();                              // "--version"
QString UsageText();                                // "--help", and after a bad argument
QString BadArgumentText(const QString& argument);   // the line before the usage
QString NoXServerText(const QString& displayName);  // no X server answers at $DISPLAY

}  // namespace glimmerbox
