#pragma once

#include <string>
#include <vector>

class QWidget;

namespace platform::ui {

struct FileFilter {
  std::string description;  // "AVI ファイル"
  std::string patterns;     // "*.avi", several separated by blanks
};

struct SaveAsRequest {
  std::string title;
  std::vector<FileFilter> filters;
  // Without the dot; added when the name has none. Once the user picks
  // another type, that type's ending is added instead.
  std::string defaultExtension;
  std::string initialPath;  // folder and/or name shown first
};

// The Save As dialog. Does not ask before replacing an existing file. True
// with the chosen path; false, leaving `path` alone, when cancelled.
bool RunSaveAsDialog(QWidget* parent, const SaveAsRequest& request, std::string* path);

// Picks an existing folder in a dialog titled "ディレクトリの選択", starting at
// `*folder` when it names one. True with the folder; false, leaving `folder`
// alone, when cancelled.
bool BrowseForFolder(QWidget* parent, std::string* folder);

}  // namespace platform::ui
