#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/settings/file_ops.h"
#include "platform/settings/registry_text.h"

namespace platform::settings {

// The key every setting of the program lives under.
inline constexpr std::string_view kProgramKey =
    "HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox";

enum class Disposition { kCreatedNewKey, kOpenedExistingKey };

// One registry key kept in a text file. Opening creates the file with the
// empty key when it is missing, as creating a registry key does. Values are
// changed in memory and written to the file, in the order in which they were
// first set, when the key is saved or closed. Saving keeps the rest of the
// file (other sections, comments) and writes through a symbolic link to the
// file it points at, so the link stays a link.
class RegistryKey {
 public:
  // Opens the key in the file at `file`, creating the file (and its folders)
  // holding just the empty key when the file or the key is missing. A file
  // that is there but holds no key (damaged, or not a settings file at all)
  // or is too large to be one is first moved aside to "<name>.bad" so its
  // bytes are not lost. Fails, touching nothing, when the file is there but
  // cannot be read (a folder, FIFO or device, no permission), and when it
  // can be neither moved aside nor created.
  static std::optional<RegistryKey> CreateOrOpen(const std::filesystem::path& file,
                                                 Disposition* disposition,
                                                 FileOps& ops = DefaultFileOps());

  // Looks a value up. `type` (may be null) receives its type. With `buffer`
  // null only the size is reported. Otherwise `*size` is the buffer's size in
  // bytes: a value whose data does not fit fails and `*size` becomes the size
  // needed; a value that fits is copied and `*size` becomes its length.
  bool Query(std::string_view name, ValueType* type, void* buffer, std::uint32_t* size) const;

  void SetDword(std::string_view name, std::uint32_t value);
  // Stores the text with its terminating zero; the text must not contain zeros
  // itself (anything after one would be lost on reading, as in the registry).
  void SetString(std::string_view name, std::string_view text);

  // Writes the key to its file when a value has changed since it was opened
  // or last saved.
  bool Save();
  // Saves and lets go of the key; the object stays usable for queries.
  bool Close() { return Save(); }

  const std::vector<RegistryValue>& values() const { return values_; }
  // Where opening moved a file that held no key; empty when nothing was moved.
  const std::filesystem::path& keptAside() const { return keptAside_; }

 private:
  RegistryKey(std::filesystem::path file_, FileOps& ops_) : file(std::move(file_)), ops(&ops_) {}
  void Set(std::string_view name, ValueType type, std::string data);
  const RegistryValue* Find(std::string_view name) const;

  std::filesystem::path file;
  FileOps* ops;
  std::vector<RegistryValue> values_;
  std::unordered_map<std::string, std::size_t> index;  // folded name → position in values_
  FileLayout layout;                                   // the file as read, around the values
  bool modified = false;
  std::filesystem::path keptAside_;
};

// $XDG_CONFIG_HOME/Quillfen/Glimmerbox.reg, or ~/.config/Quillfen/Glimmerbox.reg
// when XDG_CONFIG_HOME is unset or not absolute.
std::filesystem::path DefaultSettingsFile();
// $HOME when it is an absolute path, else the user's home folder in the
// password database ("/" when that has none).
std::filesystem::path HomeFolder();

}  // namespace platform::settings
