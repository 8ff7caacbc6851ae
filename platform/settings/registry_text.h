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

// How a file looked around the key's values, so that writing it again
// changes only the value lines: other sections, comments, blank lines and
// lines that are not values stay as they were, byte for byte.
struct FileLayout {
  static constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);
  struct Piece {
    std::string text;  // whole lines kept as they stand, with their line ends
    // Or: the line of this value stood here (its position in the values as
    // read; values may be changed and added, never removed or reordered).
    std::size_t value = kNoValue;
  };
  std::vector<Piece> pieces;
  // Values that have no line in the file go before this piece: after the last
  // line of the key's first section that is not blank.
  std::size_t newValuesAt = 0;
};

struct ParsedKey {
  bool keyFound = false;  // the file holds a section for the key
  std::vector<RegistryValue> values;
  FileLayout layout;  // empty when the key was not found
};

// Reads the registry's text export format and returns the values of the
// section `keyPath` (compared without regard to ASCII case) and the layout of
// the file around them. Whatever cannot be read is skipped; any byte sequence
// is accepted. Time and memory grow linearly with the text.
ParsedKey ParseRegistryText(std::string_view text, std::string_view keyPath);

// Writes the key and its values in the same format. Without a layout (or with
// an empty one): "REGEDIT4", a blank line, the section line, then one line per
// value. With the layout of a file that held the key: that file again, each
// value in place of its first line there, values the file did not hold after
// the key's last line, and the lines of unreadable values left out.
std::string FormatRegistryText(std::string_view keyPath, const std::vector<RegistryValue>& values,
                               const FileLayout* layout = nullptr);

// A value name with ASCII letters made small: names that differ only in the
// case of ASCII letters are the same name.
std::string FoldName(std::string_view name);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace platform::settings
