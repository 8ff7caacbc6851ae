#include "platform/ui/owned_modal.h"

#include <QApplication>
#include <QDialog>

namespace platform::ui {

int RunOwnedModal(QDialog& dialog) {
  if (dialog.parentWidget() == nullptr) {
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = QApplication::activeWindow();
    if (owner != nullptr && owner != &dialog) dialog.setParent(owner, dialog.windowFlags());
  }
  // QDialog::exec makes a dialog without a modality of its own application
  // modal, which would take the mouse from the capture window as well.
  dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

}  // namespace platform::ui
