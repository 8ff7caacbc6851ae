/*
 * Passes the engine's notices on to the platform's message boxes: kError keeps the error icon,
 * other notices get the exclamation mark, and a question returns its answer.
 */
#include "app/message_box_notices.h"

#include "platform/ui/message_box.h"

namespace glimmerbox {

void MessageBoxNotices::Tell(const std::string& text, NoticeIcon icon) {
  platform::ui::ShowMessageBox(text, icon == NoticeIcon::kError
                                         ? platform::ui::MessageIcon::kError
                                         : platform::ui::MessageIcon::kExclamation);
}

bool MessageBoxNotices::Ask(const std::string& text) { return platform::ui::AskYesNo(text); }

}  // namespace glimmerbox
