#include "platform/ui/number_text.h"

#include <limits>

namespace platform::ui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits "  -123  " into its sign and its digits; false unless the text is
// blanks, an optional sign, at least one digit, and blanks.
bool SplitNumber(std::string_view text, bool* negative, std::string_view* digits) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start) return false;
  *digits = text.substr(start, i - start);
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Leftover characters mean failure, although the sign and digits are already stored by then: "12
  // 3" stops at the 3.
  return i == text.size();
}

// The digits' value, held at `limit` when larger.
std::uint64_t Saturated(std::string_view digits, std::uint64_t limit) {
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value within the 32-bit limits passed here, so the next
    // multiplication by ten cannot overflow 64 bits however long the text is.
    if (value > limit) return limit;
  }
  return value;
}

}  // namespace

bool ParseUnsignedText(std::string_view text, std::uint32_t* value) {
  bool negative = false;
  std::string_view digits;
  // Blanks and digits only: "+50" fails as "-50" does.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first != std::string_view::npos && (text[first] == '+' || text[first] == '-')) return false;
  if (!SplitNumber(text, &negative, &digits)) return false;
  *value = static_cast<std::uint32_t>(Saturated(digits, std::numeric_limits<std::uint32_t>::max()));
  return true;
}

bool ParseSignedText(std::string_view text, std::int32_t* value) {
  bool negative = false;
  std::string_view digits;
  if (!SplitNumber(text, &negative, &digits)) return false;
  // The negative side reaches one further: "-2147483648" is exact, while "2147483648" is held at
  // 2147483647. The negation runs in 64 bits because 2147483648 does not fit an int32_t.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  const std::uint64_t magnitude = Saturated(digits, limit);
  *value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
  return true;
}

}  // namespace platform::ui
