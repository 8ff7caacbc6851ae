#pragma once

#include "still/notice_sink.h"

namespace glimmerbox {

// Shows the engine's notices as the program's message boxes: the caption, the
// notice's icon and an OK button, owned by the window the user works in.
// GUI thread.
class MessageBoxNotices final : public NoticeSink {
 public:
  void Tell(const std::string& text, NoticeIcon icon) override;
  // A question box with Yes and No.
  bool Ask(const std::string& text) override;
};

}  // namespace glimmerbox
