#pragma once

#include <string>
#include <vector>

#include "still/notice_sink.h"

namespace testsupport {

// Keeps what the engine tells the user, in order, instead of showing it.
class RecordedNotices final : public glimmerbox::NoticeSink {
 public:
  void Tell(const std::string& text, glimmerbox::NoticeIcon icon) override {
    texts.push_back(text);
    icons.push_back(icon);
  }
  void Clear() {
    texts.clear();
    icons.clear();
  }

  std::vector<std::string> texts;
  std::vector<glimmerbox::NoticeIcon> icons;
};

}  // namespace testsupport
