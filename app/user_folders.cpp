/*
 * Turns the desktop's standard locations and typed file names into path strings, and separately
 * installs Qt's Japanese texts. No folder is created here or checked for existence.
 */
#include "app/user_folders.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace glimmerbox {

namespace {

std::string Folder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  return QDir::cleanPath(folder.isEmpty() ? QDir::homePath() : folder).toStdString();
}

}  // namespace

std::string VideosFolder() { return Folder(QStandardPaths::MoviesLocation); }
std::string PicturesFolder() { return Folder(QStandardPaths::PicturesLocation); }

std::string InFolder(const std::string& name, const std::string& folder) {
  if (name.empty() || name.front() == '/') return name;
  // Only the tilde is dropped and its slash kept: with the home folder /home/u, "~/a.avi" gives
  // "/home/u/a.avi". A bare "~" or "~name/a.avi" falls through and lands inside `folder`.
  if (name.rfind("~/", 0) == 0) return QDir::homePath().toStdString() + name.substr(1);
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

bool LoadQtTranslations(QApplication& app) {
  // Owned by the application for the rest of the run.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Deleting the translator also removes it from its parent's children, so the application does
    // not delete it again.
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

}  // namespace glimmerbox
