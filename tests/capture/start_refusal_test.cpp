// A start the session refuses reaches its notice sink with the user's text,
// with no screen and no window: without an X server there is no frame format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "capture/capture_session.h"
#include "capture/x_screen_source.h"
#include "support/external_tool.h"
#include "support/recorded_notices.h"

namespace glimmerbox {
namespace {

// A hole of fixed size in no window; it remembers whether its size is locked.
class FixedArea final : public CaptureArea {
 public:
  uint32_t NativeWindowId() override { return 0; }
  QRect DeviceHoleRect() const override { return QRect(0, 0, 320, 240); }
  bool LockSize() override { return locked = true; }
  bool UnlockSize() override {
    locked = false;
    return true;
  }
  bool MoveBy(int, int, int, int) override { return true; }
  bool locked = false;
};

TEST(StartRefusal, WithoutAFrameFormatIsToldAndOpensNothing) {
  ::unsetenv("DISPLAY");
  testsupport::RecordedNotices notices;
  NoCompressorChooser noChooser;
  FixedArea area;
  XScreenSource screen(area);
  CaptureSession session(notices, noChooser, area, screen);
  testsupport::TempDir dir;
  const std::string file = (dir / "refused.avi").string();
  EXPECT_FALSE(session.StartRecording(MovieRequest{file, 20, false, std::nullopt, {}}));
  EXPECT_EQ(notices.texts,
            std::vector<std::string>{"画面の色数が16ビット未満のため、動画を録画できません。"});
  EXPECT_EQ(notices.icons, std::vector<NoticeIcon>{NoticeIcon::kExclamation});
  EXPECT_FALSE(session.MovieOpen());
  EXPECT_FALSE(area.locked);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace glimmerbox
