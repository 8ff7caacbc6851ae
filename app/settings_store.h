#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/formats/fourcc.h"

namespace glimmerbox {

class CaptureSession;

// Every persistent setting, held in memory for the whole run and moved to and
// from the settings key once at start and once at close. Fields are named by
// their value names; the pages read and write them directly. Names, types,
// defaults and ranges are declared in settings_table.h.
class SettingsStore {
 public:
  uint32_t CheckPreview = 0;
  uint32_t CheckSoundCapture = 0;
  uint32_t CheckSeqMovieFile = 0;
  std::string SeqMovieFileDir;
  uint32_t CheckMovieFileSubDir = 0;
  std::string SeqMovieFilePrefix;
  uint32_t SeqMovieFileCount = 0;
  // VideoCompressorType lives in the movie writer and only passes through here.
  uint32_t MovieFrameRate = 0;
  uint32_t SamplingChannel = 0;
  uint32_t SampleType = 0;
  uint32_t SamplingRate = 0;
  uint32_t CheckSeqStillFile = 0;
  std::string SeqStillFileDir;
  uint32_t CheckStillFileSubDir = 0;
  std::string SeqStillFilePrefix;
  uint32_t SeqStillFileCount = 0;
  uint32_t SeqStillFileType = 0;
  uint32_t JpegQuality = 0;
  uint32_t CheckShutterWav = 0;
  uint32_t CheckCursorCap = 0;
  std::string ScreenCastRestoreToken;
  std::string CaptureWindowPlace;
  std::string MovieContainer;

  // Reads every value (defaults for what cannot be read) and hands the
  // compressor code to the session.
  void Load(CaptureSession& session);
  // Writes every value, the compressor code taken from the session, unless
  // the key vanished while the program ran. False when the file could not be
  // written (a read-only folder, a full disk): saveNotice() then says so.
  bool Save(CaptureSession& session);

  // The same, with the compressor code handed over by functions (for tests).
  void Load(const std::function<void(platform::FourCC)>& setCompressor);
  bool Save(const std::function<platform::FourCC()>& takeCompressor);

  // What the user must hear of the last Load, empty when the file was read or
  // created: it held no settings and was moved aside, or it cannot be read at
  // all (the defaults are used then, and nothing is saved into it).
  const std::string& loadNotice() const { return loadNotice_; }
  // What the user must hear of the last Save: the file and why it could not
  // be written; empty when it was, or when the start already told that
  // nothing would be saved.
  const std::string& saveNotice() const { return saveNotice_; }

  // The settings file; tests point it elsewhere.
  void SetFile(std::filesystem::path file) { file_ = std::move(file); }
  const std::filesystem::path& file() const { return file_; }

 private:
  void SetDefaults();
  std::filesystem::path file_;
  std::string loadNotice_;
  std::string saveNotice_;
  bool unusable_ = false;  // the start found the file unreadable and said so
};

// The one store of the process.
SettingsStore& Settings();

}  // namespace glimmerbox
