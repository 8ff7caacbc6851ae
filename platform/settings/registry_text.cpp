#include "platform/settings/registry_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "platform/text/ascii_case.h"

namespace platform::settings {
namespace {

using text::EqualsIgnoringAsciiCase;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string with \\ and \" escapes from the front of `s`, leaving
// `s` after the closing quote. Nothing when the quotes are not closed.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size()) {
      out.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return std::nullopt;
}

bool HasControlCharacters(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::optional<std::string> ParseDword(std::string_view digits) {
  // Always eight digits as the export writes them, so that a line cut short
  // is not taken for a smaller number.
  digits = TrimBlanks(digits);
  if (digits.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(value >> (8 * i) & 0xff);
  return data;
}

// "41,42,00" with optional blanks and line breaks already joined.
std::optional<std::string> ParseHexBytes(std::string_view list) {
  std::string data;
  list = TrimBlanks(list);
  if (list.empty()) return data;
  while (true) {
    list = TrimBlanks(list);
    if (list.size() < 2) return std::nullopt;
    const int hi = HexDigit(list[0]);
    const int lo = HexDigit(list[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    data.push_back(static_cast<char>(hi << 4 | lo));
    list.remove_prefix(2);
    list = TrimBlanks(list);
    if (list.empty()) return data;
    if (list.front() != ',') return std::nullopt;
    list.remove_prefix(1);
  }
}

// The part after '=' of a value line; nothing when it cannot be read.
std::optional<RegistryValue> ParseData(std::string_view rest) {
  RegistryValue value;
  rest = TrimBlanks(rest);
  if (!rest.empty() && rest.front() == '"') {
    std::optional<std::string> text = TakeQuoted(rest);
    if (!text || !TrimBlanks(rest).empty()) return std::nullopt;
    // The file is UTF-8; a text that is not, or that holds a zero, is unreadable.
    if (!IsValidUtf8(*text) || text->find('\0') != std::string::npos) return std::nullopt;
    value.type = ValueType::kString;
    value.data = std::move(*text);
    value.data.push_back('\0');
    return value;
  }
  constexpr std::string_view kDword = "dword:";
  if (EqualsIgnoringAsciiCase(rest.substr(0, kDword.size()), kDword)) {
    std::optional<std::string> data = ParseDword(rest.substr(kDword.size()));
    if (!data) return std::nullopt;
    value.type = ValueType::kDword;
    value.data = std::move(*data);
    return value;
  }
  constexpr std::string_view kHex = "hex";
  if (!EqualsIgnoringAsciiCase(rest.substr(0, kHex.size()), kHex)) return std::nullopt;
  rest.remove_prefix(kHex.size());
  // Up to eight hex digits: unsigned, so that "hex(ffffffff)" does not overflow.
  uint32_t typeNumber = static_cast<uint32_t>(ValueType::kBinary);
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos || close < 2 || close > 9) return std::nullopt;
    typeNumber = 0;
    for (char c : rest.substr(1, close - 1)) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      typeNumber = typeNumber * 16 + static_cast<uint32_t>(d);
    }
    rest.remove_prefix(close + 1);
  }
  if (rest.empty() || rest.front() != ':') return std::nullopt;
  if (typeNumber != static_cast<uint32_t>(ValueType::kString) &&
      typeNumber != static_cast<uint32_t>(ValueType::kBinary) &&
      typeNumber != static_cast<uint32_t>(ValueType::kDword))
    return std::nullopt;
  std::optional<std::string> data = ParseHexBytes(rest.substr(1));
  if (!data) return std::nullopt;
  value.type = static_cast<ValueType>(typeNumber);
  value.data = std::move(*data);
  return value;
}

// The values of a key in the order of their first appearance, found by name
// without regard to ASCII case in constant time.
class ValueList {
 public:
  explicit ValueList(std::vector<RegistryValue>& values_) : values(values_) {}
  // Stores the value; a later value of the same name replaces the earlier
  // one's type and data. True when the name is new.
  bool Store(RegistryValue value) {
    const auto [at, added] = index.try_emplace(FoldName(value.name), values.size());
    if (!added) {
      values[at->second].type = value.type;
      values[at->second].data = std::move(value.data);
      return false;
    }
    values.push_back(std::move(value));
    return true;
  }
  std::size_t size() const { return values.size(); }

 private:
  std::vector<RegistryValue>& values;
  std::unordered_map<std::string, std::size_t> index;
};

// Splits text into lines; `raw` (may be null) receives the line as it
// stands in the text, with its line end.
class LineReader {
 public:
  explicit LineReader(std::string_view text_) : text(text_) {}
  bool Next(std::string_view* line, std::string_view* raw = nullptr) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    *line = text.substr(pos, end - pos);
    if (raw != nullptr) *raw = text.substr(pos, end + 1 - pos);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos = end + 1;
    return true;
  }

 private:
  std::string_view text;
  std::size_t pos = 0;
};

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
}

void AppendHex(std::string& out, std::string_view bytes) {
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i > 0) out.push_back(',');
    out.append(buf);
  }
}

}  // namespace

std::string FoldName(std::string_view name) { return text::AsciiLowered(name); }

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    int extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      code = code << 6 | (t & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
      return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// A value line with its continuation lines joined; nothing when unreadable.
std::optional<RegistryValue> ParseValueLine(std::string_view line) {
  std::optional<std::string> name = TakeQuoted(line);
  if (!name || name->empty() || HasControlCharacters(*name) || !IsValidUtf8(*name))
    return std::nullopt;
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '=') return std::nullopt;
  std::optional<RegistryValue> value = ParseData(line.substr(1));
  if (value) value->name = std::move(*name);
  return value;
}

// Collects the pieces of a file's layout while it is read.
class LayoutBuilder {
 public:
  explicit LayoutBuilder(FileLayout& layout_) : layout(layout_) {}

  // Lines outside the key are kept together in one piece.
  void Outside(std::string_view raw) {
    if (!outsideOpen) {
      layout.pieces.emplace_back();
      outsideOpen = true;
    }
    layout.pieces.back().text.append(raw);
  }
  // The key's lines stay one piece each, so that new values can go between them.
  void KeyHeader(std::string_view raw) {
    ++sectionsOfKey;
    Push({std::string(raw), FileLayout::kNoValue}, true);
  }
  void KeyLine(std::string_view raw, bool newValuesMayFollow) {
    Push({std::string(raw), FileLayout::kNoValue}, newValuesMayFollow);
  }
  void KeyValue(std::size_t value) { Push({std::string(), value}, true); }

 private:
  void Push(FileLayout::Piece piece, bool newValuesMayFollow) {
    layout.pieces.push_back(std::move(piece));
    outsideOpen = false;
    if (sectionsOfKey == 1 && newValuesMayFollow) layout.newValuesAt = layout.pieces.size();
  }

  FileLayout& layout;
  int sectionsOfKey = 0;
  bool outsideOpen = false;
};

}  // namespace

ParsedKey ParseRegistryText(std::string_view text, std::string_view keyPath) {
  ParsedKey result;
  ValueList values(result.values);
  LayoutBuilder layout(result.layout);
  constexpr std::string_view kBom = "\xef\xbb\xbf";
  const bool hasBom = text.substr(0, kBom.size()) == kBom;
  LineReader lines(text);
  std::string_view line;
  std::string_view raw;
  bool firstLine = true;
  bool inKey = false;
  std::string joined;
  while (lines.Next(&line, &raw)) {
    if (firstLine && hasBom) line.remove_prefix(kBom.size());
    firstLine = false;
    std::string_view trimmed = TrimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      inKey = trimmed.back() == ']' && trimmed.size() >= 2 &&
              EqualsIgnoringAsciiCase(trimmed.substr(1, trimmed.size() - 2), keyPath);
      result.keyFound = result.keyFound || inKey;
      if (inKey) {
        layout.KeyHeader(raw);
      } else {
        layout.Outside(raw);
      }
      continue;
    }
    if (!inKey) {
      layout.Outside(raw);
      continue;
    }
    if (trimmed.empty() || trimmed.front() != '"') {
      layout.KeyLine(raw, !trimmed.empty());
      continue;
    }
    // Hexadecimal data may go on over lines that end with a backslash.
    std::string_view lastRaw = raw;
    joined.assign(trimmed);
    while (!joined.empty() && joined.back() == '\\' && lines.Next(&line, &lastRaw)) {
      joined.pop_back();
      joined.append(TrimBlanks(line));
    }
    const std::string_view valueRaw(raw.data(), lastRaw.data() + lastRaw.size() - raw.data());
    std::optional<RegistryValue> value = ParseValueLine(joined);
    if (!value) {
      // Kept as it stands, never read. One still open at the end of the file
      // would swallow what came after it, so new values go before it.
      const bool open = !joined.empty() && joined.back() == '\\';
      layout.KeyLine(valueRaw, !open);
      continue;
    }
    if (values.Store(std::move(*value))) layout.KeyValue(values.size() - 1);
  }
  if (!result.keyFound) result.layout = FileLayout();
  return result;
}

namespace {

void AppendValueLine(std::string& out, const RegistryValue& value) {
  out.push_back('"');
  AppendEscaped(out, value.name);
  out.append("\"=");
  const std::string_view data = value.data;
  const bool plainText =
      value.type == ValueType::kString && !data.empty() && data.find('\0') == data.size() - 1 &&
      !HasControlCharacters(data.substr(0, data.size() - 1)) && IsValidUtf8(data);
  if (plainText) {
    out.push_back('"');
    AppendEscaped(out, data.substr(0, data.size() - 1));
    out.push_back('"');
  } else if (value.type == ValueType::kDword && data.size() == 4) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", number);
    out.append(buf);
  } else {
    // Anything the plain forms cannot carry keeps its exact bytes.
    if (value.type == ValueType::kBinary) {
      out.append("hex:");
    } else {
      out.append(value.type == ValueType::kString ? "hex(1):" : "hex(4):");
    }
    AppendHex(out, data);
  }
  out.push_back('\n');
}

}  // namespace

std::string FormatRegistryText(std::string_view keyPath, const std::vector<RegistryValue>& values,
                               const FileLayout* layout) {
  if (layout == nullptr || layout->pieces.empty()) {
    std::string out = "REGEDIT4\n\n[";
    out.append(keyPath);
    out.append("]\n");
    for (const RegistryValue& value : values) AppendValueLine(out, value);
    out.push_back('\n');
    return out;
  }
  std::vector<bool> placed(values.size(), false);
  for (const FileLayout::Piece& piece : layout->pieces)
    if (piece.value < values.size()) placed[piece.value] = true;

  std::string out;
  std::vector<bool> written(values.size(), false);
  auto write = [&](std::size_t i) {
    if (written[i]) return;
    written[i] = true;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    AppendValueLine(out, values[i]);
  };
  auto writeNewValues = [&] {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!placed[i]) write(i);
  };
  for (std::size_t p = 0; p < layout->pieces.size(); ++p) {
    if (p == layout->newValuesAt) writeNewValues();
    const FileLayout::Piece& piece = layout->pieces[p];
    if (piece.value == FileLayout::kNoValue) {
      out.append(piece.text);
    } else if (piece.value < values.size()) {
      write(piece.value);
    }
  }
  if (layout->newValuesAt >= layout->pieces.size()) writeNewValues();
  return out;
}

}  // namespace platform::settings
