#include "platform/settings/registry_key.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform::settings {
namespace {

// A settings file is a few kilobytes; reading stops here so that a huge or
// endless file (a device, say) cannot exhaust memory.
constexpr std::size_t kReadLimit = 16 << 20;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::CreateOrOpen(const std::filesystem::path& file,
                                                     Disposition* disposition, FileOps& ops) {
  RegistryKey key(file, ops);
  std::string text;
  if (ReadFilePrefix(file, kReadLimit, &text)) {
    ParsedKey parsed = ParseRegistryText(text, kProgramKey);
    if (parsed.keyFound) {
      key.values_ = std::move(parsed.values);
      *disposition = Disposition::kOpenedExistingKey;
      return key;
    }
  } else {
    // A file that exists but cannot be read is not ours to replace.
    std::error_code error;
    if (std::filesystem::exists(file, error) || error) return std::nullopt;
  }
  // Missing file or a file without the key: the key comes into being at once,
  // empty, as creating a registry key makes it exist before any value is set.
  if (!ReplaceFileAtomically(ops, file, FormatRegistryText(kProgramKey, {}))) return std::nullopt;
  *disposition = Disposition::kCreatedNewKey;
  return key;
}

const RegistryValue* RegistryKey::Find(std::string_view name) const {
  for (const RegistryValue& value : values_)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

bool RegistryKey::Query(std::string_view name, ValueType* type, void* buffer,
                        std::uint32_t* size) const {
  const RegistryValue* value = Find(name);
  if (value == nullptr) return false;
  if (type != nullptr) *type = value->type;
  const std::uint32_t length = static_cast<std::uint32_t>(value->data.size());
  if (buffer == nullptr) {
    if (size != nullptr) *size = length;
    return true;
  }
  if (size == nullptr) return false;
  if (length > *size) {
    *size = length;
    return false;
  }
  std::memcpy(buffer, value->data.data(), length);
  *size = length;
  return true;
}

void RegistryKey::Set(std::string_view name, ValueType type, std::string data) {
  for (RegistryValue& value : values_) {
    if (SameName(value.name, name)) {
      if (value.type != type || value.data != data) modified_ = true;
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
  modified_ = true;
}

void RegistryKey::SetDword(std::string_view name, std::uint32_t value) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(value >> (8 * i) & 0xff);
  Set(name, ValueType::kDword, std::move(data));
}

void RegistryKey::SetString(std::string_view name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  Set(name, ValueType::kString, std::move(data));
}

bool RegistryKey::Save() {
  if (!modified_) return true;
  if (!ReplaceFileAtomically(*ops_, file_, FormatRegistryText(kProgramKey, values_))) return false;
  modified_ = false;
  return true;
}

std::filesystem::path DefaultSettingsFile() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
  }
  return base / "Quillfen" / "Glimmerbox.reg";
}

}  // namespace platform::settings
