#pragma once

#include <string>

class QApplication;

namespace glimmerbox {

// The user's own folders, as the desktop names them (XDG_VIDEOS_DIR and
// XDG_PICTURES_DIR in user-dirs.dirs; ~/Videos and ~/Pictures by default).
std::string VideosFolder();
std::string PicturesFolder();

// `name` as typed: an absolute name as it is, "~/..." in the home folder, any
// other inside `folder` (never the folder the program was started from).
std::string InFolder(const std::string& name, const std::string& folder);

// Puts Qt's own texts (file dialogs, standard buttons) into Japanese, the
// program's only language, where Qt's translations are installed
// (qt6-translations-l10n). False when they are not.
bool LoadQtTranslations(QApplication& app);

}  // namespace glimmerbox
