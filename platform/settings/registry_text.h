#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

// The value types the registry knows by these numbers (REG_SZ, REG_BINARY, REG_DWORD).
enum class ValueType { kString = 1, kBinary = 3, kDword = 4 };

// One named value of a key. `data` holds the value's bytes as the registry
// keeps them: four little-endian bytes for a number, the text plus its
// terminating zero for a string.
struct RegistryValue {
  std::string name;
  ValueType type = ValueType::kBinary;
  std::string data;
};

struct ParsedKey {
  bool keyFound = false;  // the file holds a section for the key
  std::vector<RegistryValue> values;
};

// Reads the registry's text export format and returns the values of the
// section `keyPath` (compared without regard to ASCII case). Whatever cannot
// be read is skipped; any byte sequence is accepted.
ParsedKey ParseRegistryText(std::string_view text, std::string_view keyPath);

// Writes the key and its values in the same format: "REGEDIT4", a blank line,
// the section line, then one line per value.
std::string FormatRegistryText(std::string_view keyPath, const std::vector<RegistryValue>& values);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace platform::settings
