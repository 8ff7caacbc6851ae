/*
 * Matches arguments against a table of options and converts their values. An option carries either
 * `set` or `take`, and Parse tells a switch from a valued option by whether `take` is filled. The
 * storing options keep a reference to the caller's variable, and the names are only views, so both
 * must outlive the parsing.
 */
#include "platform/command_line/command_line.h"

#include <algorithm>
#include <charconv>

namespace platform::command_line {

Option Option::Switch(std::initializer_list<std::string_view> names, std::function<void()> set) {
  Option option;
  option.names.assign(names);
  option.set = std::move(set);
  return option;
}

Option Option::FinalSwitch(std::initializer_list<std::string_view> names,
                           std::function<void()> set) {
  Option option = Switch(names, std::move(set));
  option.final = true;
  return option;
}

Option Option::Valued(std::initializer_list<std::string_view> names,
                      std::function<bool(std::string_view value)> take) {
  Option option;
  option.names.assign(names);
  option.take = std::move(take);
  return option;
}

Option Option::Text(std::initializer_list<std::string_view> names, std::string& value) {
  return Valued(names, [&value](std::string_view v) {
    value = v;
    return true;
  });
}

Option Option::Number(std::initializer_list<std::string_view> names, int& value) {
  return Valued(names, [&value](std::string_view v) { return ReadNumber(v, value); });
}

Option Option::Number(std::initializer_list<std::string_view> names, unsigned& value) {
  return Valued(names, [&value](std::string_view v) { return ReadNumber(v, value); });
}

Option Option::Number(std::initializer_list<std::string_view> names, double& value) {
  return Valued(names, [&value](std::string_view v) { return ReadNumber(v, value); });
}

Option Option::FourCharacterCode(std::initializer_list<std::string_view> names, std::string& code) {
  return Valued(names, [&code](std::string_view v) {
    code = v;
    // "MP4" becomes "MP4 " and "ABCDE" becomes "ABCD"; an empty value gives four blanks.
    code.resize(4, ' ');
    return true;
  });
}

bool Option::Names(std::string_view argument) const {
  // Whole spellings only, case included: "--size=5" does not match "--size".
  return std::find(names.begin(), names.end(), argument) != names.end();
}

Outcome Parse(std::span<const std::string_view> arguments, std::span<const Option> options) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // If two options share a spelling, the earlier one in the table wins.
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return o.Names(argument); });
    if (option == options.end()) return {false, std::string(argument)};
    if (option->take) {
      // The next argument is taken as the value even if it spells an option. Options handled
      // before a failure have already taken effect.
      if (i + 1 >= arguments.size() || !option->take(arguments[i + 1])) {
        return {false, std::string(argument)};
      }
      ++i;
      continue;
    }
    option->set();
    if (option->final) break;
  }
  return {};
}

std::vector<std::string_view> ArgumentsOf(int argc, char** argv) {
  // argc may be 0, and then argv + 1 would lie past the end of the range.
  if (argc <= 1) return {};
  return std::vector<std::string_view>(argv + 1, argv + argc);
}

namespace {

template <typename Number>
bool ReadWhole(std::string_view text, Number& value) {
  Number read{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, read);
  // from_chars stops at the first character that does not fit, so "12x" is caught by `stop !=
  // end`; a number out of range comes back as an error.
  if (text.empty() || error != std::errc() || stop != end) return false;
  value = read;
  return true;
}

}  // namespace

bool ReadNumber(std::string_view text, int& value) { return ReadWhole(text, value); }
bool ReadNumber(std::string_view text, unsigned& value) { return ReadWhole(text, value); }
bool ReadNumber(std::string_view text, double& value) { return ReadWhole(text, value); }

bool ReadNumbers(std::string_view text, std::span<int> values) {
  // Collected aside first, so a bad last number leaves `values` untouched.
  std::vector<int> read(values.size());
  for (size_t i = 0; i < read.size(); ++i) {
    // The last number takes all the remaining text, so a surplus one fails: for two values,
    // "1,2,3" leaves "2,3", which is no whole number. Too few fail for want of a comma.
    const size_t comma = i + 1 < read.size() ? text.find(',') : text.size();
    if (comma == std::string_view::npos || !ReadWhole(text.substr(0, comma), read[i])) return false;
    // After the last number comma + 1 is one past the text's length, more than remove_prefix may
    // drop.
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  std::copy(read.begin(), read.end(), values.begin());
  return true;
}

}  // namespace platform::command_line
