#include "app/settings_store.h"

#include <cstring>
#include <variant>

#include "capture/capture_session.h"
#include "platform/settings/registry_key.h"

namespace glimmerbox {

namespace {

using platform::FourCC;
using platform::settings::Disposition;
using platform::settings::RegistryKey;

constexpr uint32_t kNumberBufferSize = 4;
constexpr uint32_t kTextBufferSize = 512;
constexpr char kCompressorValue[] = "VideoCompressorType";

// One row of the settings table: its value name, where it lives and its default.
struct Row {
  const char* name;
  std::variant<uint32_t SettingsStore::*, std::string SettingsStore::*> field;
  uint32_t defaultNumber;
};

// The table in load order, which is also the save order. Row 8, the
// compressor, is handled between rows 7 and 9.
const Row kRowsBeforeCompressor[] = {
    {"CheckPreview", &SettingsStore::CheckPreview, 1},
    {"CheckSoundCapture", &SettingsStore::CheckSoundCapture, 0},
    {"CheckSeqMovieFile", &SettingsStore::CheckSeqMovieFile, 0},
    {"SeqMovieFileDir", &SettingsStore::SeqMovieFileDir, 0},
    {"CheckMovieFileSubDir", &SettingsStore::CheckMovieFileSubDir, 0},
    {"SeqMovieFilePrefix", &SettingsStore::SeqMovieFilePrefix, 0},
    {"SeqMovieFileCount", &SettingsStore::SeqMovieFileCount, 0},
};
const Row kRowsAfterCompressor[] = {
    {"MovieFrameRate", &SettingsStore::MovieFrameRate, 20},
    {"SamplingChannel", &SettingsStore::SamplingChannel, 2},
    {"SampleType", &SettingsStore::SampleType, 1},
    {"SamplingRate", &SettingsStore::SamplingRate, 16000},
    {"CheckSeqStillFile", &SettingsStore::CheckSeqStillFile, 0},
    {"SeqStillFileDir", &SettingsStore::SeqStillFileDir, 0},
    {"CheckStillFileSubDir", &SettingsStore::CheckStillFileSubDir, 0},
    {"SeqStillFilePrefix", &SettingsStore::SeqStillFilePrefix, 0},
    {"SeqStillFileCount", &SettingsStore::SeqStillFileCount, 0},
    {"SeqStillFileType", &SettingsStore::SeqStillFileType, 0},
    {"JpegQuality", &SettingsStore::JpegQuality, 75},
    {"CheckShutterWav", &SettingsStore::CheckShutterWav, 0},
    {"CheckCursorCap", &SettingsStore::CheckCursorCap, 0},
};

// A number is whatever the value's data holds in up to 4 bytes.
uint32_t ReadNumber(const RegistryKey& key, const char* name, uint32_t fallback) {
  uint8_t buffer[kNumberBufferSize] = {};
  uint32_t size = kNumberBufferSize;
  if (!key.Query(name, nullptr, buffer, &size)) return fallback;
  uint32_t value = 0;
  std::memcpy(&value, buffer, size);
  return value;
}

std::string ReadText(const RegistryKey& key, const char* name) {
  char buffer[kTextBufferSize] = {};
  uint32_t size = kTextBufferSize;
  if (!key.Query(name, nullptr, buffer, &size)) return std::string();
  return std::string(buffer, strnlen(buffer, size));
}

void ReadRow(SettingsStore& store, const RegistryKey& key, const Row& row) {
  if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
    store.*(*number) = ReadNumber(key, row.name, row.defaultNumber);
  } else {
    store.*std::get<std::string SettingsStore::*>(row.field) = ReadText(key, row.name);
  }
}

void WriteRow(const SettingsStore& store, RegistryKey& key, const Row& row) {
  if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
    key.SetDword(row.name, store.*(*number));
  } else {
    key.SetString(row.name, store.*std::get<std::string SettingsStore::*>(row.field));
  }
}

}  // namespace

SettingsStore& Settings() {
  static SettingsStore store;
  return store;
}

void SettingsStore::SetDefaults() {
  auto apply = [this](const Row& row) {
    if (auto number = std::get_if<uint32_t SettingsStore::*>(&row.field)) {
      this->*(*number) = row.defaultNumber;
    } else {
      this->*std::get<std::string SettingsStore::*>(row.field) = std::string();
    }
  };
  for (const Row& row : kRowsBeforeCompressor) apply(row);
  for (const Row& row : kRowsAfterCompressor) apply(row);
}

void SettingsStore::Load(CaptureSession& session) {
  Load([&session](FourCC code) { session.SetCompressor(code); });
}

void SettingsStore::Save(CaptureSession& session) {
  Save([&session] {
    FourCC code;
    session.TakeCompressor(code);
    return code;
  });
}

void SettingsStore::Load(const std::function<void(FourCC)>& setCompressor) {
  if (file_.empty()) file_ = platform::settings::DefaultSettingsFile();
  Disposition disposition;
  std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file_, &disposition);
  if (!key || disposition == Disposition::kCreatedNewKey) {
    SetDefaults();
    setCompressor(platform::kUncompressedCode);
    if (key) key->Close();
    return;
  }
  for (const Row& row : kRowsBeforeCompressor) ReadRow(*this, *key, row);
  setCompressor(FourCC(ReadNumber(*key, kCompressorValue, platform::kUncompressedCode.value)));
  for (const Row& row : kRowsAfterCompressor) ReadRow(*this, *key, row);
  key->Close();
}

void SettingsStore::Save(const std::function<FourCC()>& takeCompressor) {
  if (file_.empty()) file_ = platform::settings::DefaultSettingsFile();
  Disposition disposition;
  std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file_, &disposition);
  if (!key) return;
  // A key that vanished while the program ran was just created again, empty:
  // nothing is written into it.
  if (disposition == Disposition::kOpenedExistingKey) {
    for (const Row& row : kRowsBeforeCompressor) WriteRow(*this, *key, row);
    key->SetDword(kCompressorValue, takeCompressor().value);
    for (const Row& row : kRowsAfterCompressor) WriteRow(*this, *key, row);
  }
  key->Close();
}

}  // namespace glimmerbox
