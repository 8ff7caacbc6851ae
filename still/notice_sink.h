#pragma once

#include <cstdio>
#include <string>

namespace glimmerbox {

// How a notice looks to the user: a warning or an error.
enum class NoticeIcon { kExclamation, kError };

// Where the engine tells the user something it cannot settle alone (a file
// that cannot be opened, a folder that cannot be made). The engine decides
// what to say; whoever implements this decides how it is shown. Called on the
// GUI thread and returns once the user has seen it.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void Tell(const std::string& text, NoticeIcon icon) = 0;
  // Asks the user a yes-or-no question; true for yes. A sink that cannot ask
  // tells the text and takes the answer as no.
  virtual bool Ask(const std::string& text) {
    Tell(text, NoticeIcon::kExclamation);
    return false;
  }
};

// Prints each notice on stderr: for programs that run without a window.
class PrintedNotices final : public NoticeSink {
 public:
  void Tell(const std::string& text, NoticeIcon) override {
    std::fprintf(stderr, "Glimmerbox: %s\n", text.c_str());
  }
};

}  // namespace glimmerbox
