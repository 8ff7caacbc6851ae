#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/settings_table.h"
#include "capture/movie_request.h"
#include "platform/formats/fourcc.h"
#include "sound/sound_format.h"

namespace glimmerbox {

class CaptureSession;

// Every persistent setting, held in memory for the whole run and moved to and
// from the settings key once at start and once at close. Fields are named by
// their value names and declared, with their defaults, by the rows of
// settings_table.h; the pages bind their controls to them (setting_exchange.h).
class SettingsStore {
 public:
#define GLIMMERBOX_NUMBER_FIELD(name, defaultValue, ...) std::uint32_t name = defaultValue;
#define GLIMMERBOX_TEXT_FIELD(name) std::string name;
#define GLIMMERBOX_NO_FIELD(...)
  GLIMMERBOX_SETTINGS(GLIMMERBOX_NUMBER_FIELD, GLIMMERBOX_TEXT_FIELD, GLIMMERBOX_NO_FIELD)
#undef GLIMMERBOX_NUMBER_FIELD
#undef GLIMMERBOX_TEXT_FIELD
#undef GLIMMERBOX_NO_FIELD

  // The field of a number or text setting.
  std::uint32_t& Number(const Setting& setting);
  std::string& Text(const Setting& setting);

  // The three sound format settings as one, as the sound format dialog edits
  // them. They are kept as the settings file holds them, offered or not.
  SoundFormat soundFormat() const;
  void SetSoundFormat(const SoundFormat& format);

  // The movie these settings record into `file`. The session refuses rates
  // outside 1..60 without a word; a rate stored outside them is brought in
  // rather than failing the start silently. A sound format from the settings
  // file that is none of the offered ones is recorded as the nearest offered
  // one, for the same reason.
  MovieRequest MovieRequestFor(const std::string& file) const;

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
  bool unusable = false;  // the start found the file unreadable and said so
};

// The one store of the process.
SettingsStore& Settings();

}  // namespace glimmerbox
