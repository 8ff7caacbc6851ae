#pragma once

#include <optional>
#include <string>

#include "app/pages/page.h"
#include "platform/audio/sound_player.h"
#include "still/image_type.h"

namespace platform::ui {
class ToolBar;
}

namespace glimmerbox {

// The still file name with its Save As button and the capture button. A
// press on the capture button names the file, makes its folder, sounds the
// shutter and asks the capture session for the still: grabbed at once unless
// a movie is recording, then cut from the movie's next frame. (dialog 156)
class StillBar : public Page {
 public:
  static constexpr int kFileNameEdit = 1050;
  static constexpr int kChooseFileCommand = 32775;
  static constexpr int kTakeStillCommand = 32778;

  StillBar();
  ~StillBar() override;

  bool InitPage() override;
  // Enables the name box and its button unless generated names are on; the
  // still page calls it when its sequential-name switch changes.
  void UpdateStillButtons();
  void OnChooseStillFile();
  void OnTakeStill();

  platform::ui::ToolBar* fileToolbar() const { return fileToolbar_; }
  platform::ui::ToolBar* captureToolbar() const { return captureToolbar_; }

  // The image type a still file name asks for, none for an extension other
  // than .bmp and .jpg. Only the last four bytes count, in any letter case.
  static std::optional<ImageType> ImageTypeOf(const std::string& fileName);

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::string fileName;
  platform::ui::ToolBar* fileToolbar_ = nullptr;
  platform::ui::ToolBar* captureToolbar_ = nullptr;
  platform::audio::SoundPlayer shutter;
};

}  // namespace glimmerbox
