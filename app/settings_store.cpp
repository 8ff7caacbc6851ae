/*
 * Holds the settings during the run and moves them from and to the settings file. One table,
 * generated from the settings list, links each setting to its field, and loading, saving, defaults
 * and lookup all work from it. The compressor code has no field: Load and Save pass it to and from
 * the capture session through callbacks. Load also notes whether the file could be opened, which
 * Save uses to avoid reporting the same trouble twice.
 */
#include "app/settings_store.h"

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <variant>

#include "app/settings_table.h"
#include "capture/capture_session.h"
#include "platform/settings/registry_key.h"
#include "resources/strings.h"

namespace glimmerbox {

namespace {

using platform::FourCC;
using platform::settings::Disposition;
using platform::settings::RegistryKey;

constexpr uint32_t kNumberBufferSize = 4;
constexpr uint32_t kTextBufferSize = 512;

// Where each setting lives during the run: a number or text field of the
// store, or nothing for the compressor code, which the movie writer holds and
// which only passes through the store.
using Field = std::variant<std::monostate, uint32_t SettingsStore::*, std::string SettingsStore::*>;
struct Row {
  const Setting* setting;
  Field field;
};

// Number and Text index this table by a setting's order, so that order must equal the row's
// position here.
constexpr Row kRows[] = {
#define GLIMMERBOX_NUMBER_ROW(name, ...) {&setting::k##name, &SettingsStore::name},
#define GLIMMERBOX_TEXT_ROW(name) {&setting::k##name, &SettingsStore::name},
#define GLIMMERBOX_PASSED_ROW(name, ...) {&setting::k##name, {}},
    GLIMMERBOX_SETTINGS(GLIMMERBOX_NUMBER_ROW, GLIMMERBOX_TEXT_ROW, GLIMMERBOX_PASSED_ROW)
#undef GLIMMERBOX_NUMBER_ROW
#undef GLIMMERBOX_TEXT_ROW
#undef GLIMMERBOX_PASSED_ROW
};

// A row without a field is taken for the compressor code, so a second setting that only passes
// through would need a test of its own.
bool IsCompressor(const Row& row) { return std::holds_alternative<std::monostate>(row.field); }

// A number is whatever the value's data holds in up to 4 bytes.
uint32_t ReadNumber(const RegistryKey& key, std::string_view name, uint32_t fallback) {
  uint8_t buffer[kNumberBufferSize] = {};
  uint32_t size = kNumberBufferSize;
  if (!key.Query(name, nullptr, buffer, &size)) return fallback;
  // Starts at zero because the data may be shorter than 4 bytes: the single byte 5 reads as 5 on a
  // little-endian machine.
  uint32_t value = 0;
  std::memcpy(&value, buffer, size);
  return value;
}

std::string ReadText(const RegistryKey& key, std::string_view name) {
  char buffer[kTextBufferSize] = {};
  uint32_t size = kTextBufferSize;
  if (!key.Query(name, nullptr, buffer, &size)) return std::string();
  // The text ends at its first zero byte or after size bytes, whichever comes first, so the stored
  // data needs no terminator.
  return std::string(buffer, strnlen(buffer, size));
}

void ReadRow(SettingsStore& store, const RegistryKey& key, const Row& row) {
  const Setting& setting = *row.setting;
  if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
    // The default stands in only for a value that cannot be read. A number outside its range is
    // loaded as it is, and code that depends on the range limits it on use, as MovieRequestFor
    // does with the frame rate.
    store.*(*number) = ReadNumber(key, setting.name, setting.defaultNumber);
  } else if (auto text = std::get_if<std::string SettingsStore::*>(&row.field)) {
    store.*(*text) = ReadText(key, setting.name);
  }
}

void WriteRow(const SettingsStore& store, RegistryKey& key, const Row& row) {
  if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
    key.SetDword(row.setting->name, store.*(*number));
  } else if (auto text = std::get_if<std::string SettingsStore::*>(&row.field)) {
    key.SetString(row.setting->name, store.*(*text));
  }
}

}  // namespace

uint32_t& SettingsStore::Number(const Setting& setting) {
  // Throws std::bad_variant_access for a text setting or the compressor code, as neither is linked
  // to a number field. The reference is to the store's own field, so writing to it changes the
  // setting at once.
  return this->*std::get<uint32_t SettingsStore::*>(kRows[setting.order].field);
}

std::string& SettingsStore::Text(const Setting& setting) {
  // The counterpart for texts; a number setting or the compressor code throws here.
  return this->*std::get<std::string SettingsStore::*>(kRows[setting.order].field);
}

// The cast names the enum with its namespace because the member SampleType hides it inside the
// class.
SoundFormat SettingsStore::soundFormat() const {
  return SoundFormat{static_cast<int>(SamplingChannel), static_cast<int>(SamplingRate),
                     static_cast<glimmerbox::SampleType>(SampleType)};
}

void SettingsStore::SetSoundFormat(const SoundFormat& format) {
  SamplingChannel = static_cast<uint32_t>(format.channels);
  SamplingRate = static_cast<uint32_t>(format.samplesPerSec);
  SampleType = static_cast<uint32_t>(format.sampleType);
}

MovieRequest SettingsStore::MovieRequestFor(const std::string& file) const {
  MovieRequest request;
  request.file = file;
  request.framesPerSecond =
      std::clamp(MovieFrameRate, setting::kMovieFrameRate.min, setting::kMovieFrameRate.max);
  request.drawPointer = CheckCursorCap != 0;
  if (CheckSoundCapture != 0) {
    // With sound capture off, neither the format nor the sources are filled in.
    request.sound =
        NearestOfferedSoundFormat(static_cast<int>(SamplingChannel), static_cast<int>(SamplingRate),
                                  static_cast<int>(SampleType));
    // Without a chosen source the list stays empty and the mix source is ignored, just as the page
    // enables its second list only after a choice in the first. Sources a and b give both in that
    // order; a and a give a single entry.
    if (!SoundSource.empty()) {
      request.soundSources.push_back(SoundSource);
      // The same source twice would only double it.
      if (!SoundMixSource.empty() && SoundMixSource != SoundSource) {
        request.soundSources.push_back(SoundMixSource);
      }
    }
  }
  return request;
}

SettingsStore& Settings() {
  // Created at the first call and shared by all callers, so references to its fields stay valid
  // for the rest of the run.
  static SettingsStore store;
  return store;
}

void SettingsStore::SetDefaults() {
  // The compressor row matches neither branch; Load hands out that default itself.
  for (const Row& row : kRows) {
    if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
      this->*(*number) = row.setting->defaultNumber;
    } else if (auto text = std::get_if<std::string SettingsStore::*>(&row.field)) {
      this->*(*text) = std::string();
    }
  }
}

void SettingsStore::Load(CaptureSession& session) {
  Load([&session](FourCC code) { session.SetCompressor(code); });
}

bool SettingsStore::Save(CaptureSession& session) {
  return Save([&session] {
    FourCC code;
    session.TakeCompressor(code);
    return code;
  });
}

void SettingsStore::Load(const std::function<void(FourCC)>& setCompressor) {
  // A path that is already set is kept; the default file is used only when there is none.
  if (file_.empty()) file_ = platform::settings::DefaultSettingsFile();
  Disposition disposition;
  std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file_, &disposition);
  loadNotice_.clear();
  unusable = !key;
  if (!key) {
    loadNotice_ = texts::Fill(texts::kSettingsUnreadable, file_.string());
  } else if (!key->keptAside().empty()) {
    loadNotice_ = texts::Fill(texts::kSettingsKeptAside, file_.string(), key->keptAside().string());
  }
  // An unusable file and a key created just now both lead to the defaults, the compressor's
  // included. Only the second has a key to close.
  if (!key || disposition == Disposition::kCreatedNewKey) {
    SetDefaults();
    setCompressor(FourCC(setting::kVideoCompressorType.defaultNumber));
    if (key) key->Close();
    return;
  }
  for (const Row& row : kRows) {
    // The code is handed over as soon as it is read, before the next value.
    if (IsCompressor(row)) {
      setCompressor(FourCC(ReadNumber(*key, row.setting->name, row.setting->defaultNumber)));
    } else {
      ReadRow(*this, *key, row);
    }
  }
  key->Close();
}

bool SettingsStore::Save(const std::function<FourCC()>& takeCompressor) {
  if (file_.empty()) file_ = platform::settings::DefaultSettingsFile();
  saveNotice_.clear();
  // Takes the reason from errno, so it has to run before another call can change that. It returns
  // false so that callers can pass its result straight on.
  const auto failed = [this] {
    // The start already said that nothing would be saved into this file.
    if (!unusable) {
      saveNotice_ = texts::Fill(texts::kSettingsNotSaved, file_.string(), texts::ReasonFor(errno));
    }
    return false;
  };
  Disposition disposition;
  std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file_, &disposition);
  if (!key) return failed();
  // A key that vanished while the program ran was just created again, empty:
  // nothing is written into it.
  if (disposition == Disposition::kOpenedExistingKey) {
    for (const Row& row : kRows) {
      if (IsCompressor(row)) {
        // The code is asked for only when its row is reached, so a key that was just created never
        // triggers the callback.
        key->SetDword(row.setting->name, takeCompressor().value);
      } else {
        WriteRow(*this, *key, row);
      }
    }
  }
  // Cleared so that a failing Close is not explained by an error left over from an earlier call.
  errno = 0;
  // Close decides the result of the whole save; the notice is written only when it reports
  // failure.
  return key->Close() || failed();
}

}  // namespace glimmerbox
