/*
 * Asks the user for a path to save to or for an existing folder, through a QFileDialog that
 * RunOwnedModal keeps modal to its owner. Each function sets its dialog up in full before running
 * it, and writes the caller's string only after the dialog is accepted with a selection. Text
 * crosses the interface as UTF-8 in std::string and is QString inside.
 */
#include "platform/ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/ui/owned_modal.h"
#include "resources/catalogue/texts.h"

namespace platform::ui {

bool RunSaveAsDialog(QWidget* parent, const SaveAsRequest& request, std::string* path) {
  QFileDialog dialog(parent, QString::fromStdString(request.title));
  // Qt's own dialog: the same on every desktop, and never a portal round trip.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const FileFilter& filter : request.filters) {
    // "AVI" with "*.avi" becomes "AVI (*.avi)"; Qt takes the patterns from the parentheses.
    filters << QString::fromStdString(filter.description + " (" + filter.patterns + ")");
  }
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  // A name typed without an ending takes that of the type chosen.
  QObject::connect(
      &dialog, &QFileDialog::filterSelected, &dialog,
      [&dialog, &request, filters](const QString& chosen) {
        // Entry i of `filters` was built from request.filters[i], so the index found here serves
        // both lists. The handler holds `dialog` and `request` by reference, and both outlive the
        // modal loop.
        const qsizetype index = filters.indexOf(chosen);
        if (index < 0) return;
        const std::string& patterns = request.filters[static_cast<size_t>(index)].patterns;
        const size_t dot = patterns.find("*.");
        if (dot == std::string::npos) return;
        // For "*.avi *.divx" dot is 0 and end is 5, so three characters from position 2 give
        // "avi". For "*.avi" alone end is npos, and substr stops at the end of the text.
        const size_t end = patterns.find_first_of(" ;", dot);
        dialog.setDefaultSuffix(QString::fromStdString(patterns.substr(dot + 2, end - (dot + 2))));
      });
  if (!request.initialPath.empty()) {
    const QFileInfo initial(QString::fromStdString(request.initialPath));
    if (initial.isDir()) {
      dialog.setDirectory(initial.absoluteFilePath());
    } else {
      // When the folder is gone the dialog keeps its own starting directory, but the name is still
      // filled in.
      if (initial.dir().exists()) dialog.setDirectory(initial.dir());
      dialog.selectFile(initial.fileName());
    }
  }
  if (RunOwnedModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().first().toStdString();
  return true;
}

bool BrowseForFolder(QWidget* parent, std::string* folder) {
  QFileDialog dialog(parent, QString::fromUtf8(glimmerbox::texts::kChooseFolderTitle));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  const QString start = QString::fromStdString(*folder);
  if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
  if (RunOwnedModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().first();
  if (!QFileInfo(chosen).isDir()) return false;  // only folders that exist
  *folder = QDir::cleanPath(chosen).toStdString();
  return true;
}

}  // namespace platform::ui
