#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace glimmerbox {

struct MeterColour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const MeterColour&, const MeterColour&) = default;
};

// A filled rectangle in the bar's client coordinates; left and top are
// included, right and bottom are not.
struct MeterFill {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  MeterColour colour;
};

// A one-pixel horizontal line from left to right (right not drawn) on row y.
struct MeterLine {
  int left = 0;
  int right = 0;
  int y = 0;
  MeterColour colour;
};

// Everything a level bar shows at one moment: up to four filled zones, painted
// in order, and the peak-hold line over them.
struct MeterPicture {
  std::array<MeterFill, 4> fills{};
  int fillCount = 0;
  bool hasHoldLine = false;
  MeterLine holdLine;

  void Fill(int left, int top, int right, int bottom, MeterColour colour) {
    fills[static_cast<size_t>(fillCount++)] = MeterFill{left, top, right, bottom, colour};
  }
};

struct MeterClientSize {
  int width = 0;
  int height = 0;
};

// Stands for one bar's widget between the sound thread, which computes the
// pictures, and the GUI thread, which owns the widget: the GUI thread tells it
// the widget's client size and paints the latest picture; the meters publish
// pictures from either thread and never touch the widget itself. A canvas
// must outlive the recording it is attached to: detach it only while no block
// arrives (before Start or after Stop).
class MeterCanvas {
 public:
  void SetClientSize(int width, int height) {
    std::lock_guard guard(mutex);
    size = MeterClientSize{width, height};
  }
  MeterClientSize ClientSize() const {
    std::lock_guard guard(mutex);
    return size;
  }

  // Called after every published picture, on the publishing thread; a widget
  // uses it only to schedule a repaint on the GUI thread.
  void SetRepaintRequest(std::function<void()> request) {
    std::lock_guard guard(mutex);
    repaintRequest =
        request ? std::make_shared<const std::function<void()>>(std::move(request)) : nullptr;
  }

  void Publish(const MeterPicture& next) {
    std::shared_ptr<const std::function<void()>> request;
    {
      std::lock_guard guard(mutex);
      picture = next;
      ++serial;
      request = repaintRequest;
    }
    if (request) (*request)();
  }

  MeterPicture Latest() const {
    std::lock_guard guard(mutex);
    return picture;
  }
  // How many pictures were published so far.
  uint64_t Serial() const {
    std::lock_guard guard(mutex);
    return serial;
  }

 private:
  // Guards everything below: the GUI thread and the publishing thread share it all.
  mutable std::mutex mutex;
  MeterClientSize size;
  MeterPicture picture;
  uint64_t serial = 0;
  std::shared_ptr<const std::function<void()>> repaintRequest;
};

}  // namespace glimmerbox
