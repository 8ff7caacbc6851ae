#include "platform/settings/registry_key.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace platform::settings {
namespace {

// A settings file is a few kilobytes; a larger file than this is no settings
// file and is moved aside unread, so it can never exhaust memory.
constexpr std::size_t kReadLimit = 16 << 20;

}  // namespace

std::optional<RegistryKey> RegistryKey::CreateOrOpen(const std::filesystem::path& file,
                                                     Disposition* disposition, FileOps& ops) {
  RegistryKey key(file, ops);
  const std::filesystem::path target = FollowLinks(file);
  std::string text;
  switch (ReadRegularFile(target, kReadLimit, &text)) {
    case ReadOutcome::kNotReadable:
      // A file that exists but cannot be read is not ours to replace.
      return std::nullopt;
    case ReadOutcome::kRead: {
      ParsedKey parsed = ParseRegistryText(text, kProgramKey);
      if (parsed.keyFound) {
        key.values_ = std::move(parsed.values);
        key.layout = std::move(parsed.layout);
        for (std::size_t i = 0; i < key.values_.size(); ++i)
          key.index.emplace(FoldName(key.values_[i].name), i);
        *disposition = Disposition::kOpenedExistingKey;
        return key;
      }
      if (!text.empty() && !KeepAside(ops, target, &key.keptAside_)) return std::nullopt;
      break;
    }
    case ReadOutcome::kTooLarge:
      if (!KeepAside(ops, target, &key.keptAside_)) return std::nullopt;
      break;
    case ReadOutcome::kMissing:
      break;
  }
  // Missing file or a file without the key: the key comes into being at once,
  // empty, as creating a registry key makes it exist before any value is set.
  if (!ReplaceFileAtomically(ops, target, FormatRegistryText(kProgramKey, {}))) return std::nullopt;
  *disposition = Disposition::kCreatedNewKey;
  return key;
}

const RegistryValue* RegistryKey::Find(std::string_view name) const {
  const auto found = index.find(FoldName(name));
  return found == index.end() ? nullptr : &values_[found->second];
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
  const auto [at, added] = index.try_emplace(FoldName(name), values_.size());
  if (added) {
    values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
    modified = true;
    return;
  }
  RegistryValue& value = values_[at->second];
  if (value.type != type || value.data != data) modified = true;
  value.type = type;
  value.data = std::move(data);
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
  if (!modified) return true;
  // Through a link to the file it points at: the link itself stays.
  if (!ReplaceFileAtomically(*ops, FollowLinks(file),
                             FormatRegistryText(kProgramKey, values_, &layout)))
    return false;
  modified = false;
  return true;
}

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  // HOME unset (a service, a cron job) or not absolute: the user's home from
  // the password database, as the shell would have set it.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path DefaultSettingsFile() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    base = HomeFolder() / ".config";
  }
  return base / "Quillfen" / "Glimmerbox.reg";
}

}  // namespace platform::settings
