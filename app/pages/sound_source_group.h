#pragma once

#include <string>
#include <vector>

#include "platform/audio/server_capture.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace glimmerbox {

// The sound source controls of a page: which of the sound server's sources
// movies record (the first item, the default, is ALSA's "default" as
// before), and a second source mixed into it (the first item: none), with a
// button that asks the server for its sources again. The lists show the
// sources by the names the desktop's mixer gives them and bind the settings
// SoundSource and SoundMixSource, which hold the server's names. A chosen
// source the server does not have (a microphone unplugged) stays chosen,
// marked as not found. The second list is enabled once a source is chosen
// in the first.
//
// GUI thread only. Listing asks the server and waits for its answer (at
// most 2 s when it does not answer; at once when there is none).
class SoundSourceGroup {
 public:
  static constexpr int kSourceList = 1120;
  static constexpr int kMixList = 1121;
  static constexpr int kRefreshButton = 1122;

  // The group's controls in tab order, framed, with the frame's top at `top`
  // in a page `width` dialog units wide.
  static std::vector<platform::ui::ControlSpec> Controls(int top, int width);

  // Wires the group's commands on the page that holds its controls.
  explicit SoundSourceGroup(platform::ui::Dialog& page_);

  // Fills both lists with the server's sources; call before the page's first
  // exchange (InitPage).
  void ListSources();
  // One step of the page's exchange: both lists, in order.
  void Exchange(platform::ui::DataExchange& dx);

  // What the lists hold, for tests: the server's name behind each item.
  const std::vector<std::string>& SourceValues() const { return sourceValues; }

 private:
  void FillList(int id, const char* firstItem, const std::string& chosen,
                std::vector<std::string>& values);
  void EnableMixList();

  platform::ui::Dialog& page;
  std::vector<platform::audio::ServerSource> sources;
  // The server's name behind each item of each list; the first is empty.
  std::vector<std::string> sourceValues;
  std::vector<std::string> mixValues;
};

}  // namespace glimmerbox
