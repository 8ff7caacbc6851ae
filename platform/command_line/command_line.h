#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::command_line {

// What became of the arguments.
struct Outcome {
  bool understood = true;
  // The first argument that names no option, lacks its value or carries a
  // value its option refused (the option's own spelling in the last two cases).
  std::string notUnderstood;
};

class Option;

// Hands each argument, left to right, to the option it names; stops at the
// first one that is not understood or after a final switch.
Outcome Parse(std::span<const std::string_view> arguments, std::span<const Option> options);

// One option of a command line: the spellings that name it and what it does
// when given. A switch stands alone; a valued option takes the argument that
// follows it.
class Option {
 public:
  static Option Switch(std::initializer_list<std::string_view> names, std::function<void()> set);
  // A switch after which the remaining arguments are not looked at.
  static Option FinalSwitch(std::initializer_list<std::string_view> names,
                            std::function<void()> set);
  // `take` answers false when it does not understand the value.
  static Option Valued(std::initializer_list<std::string_view> names,
                       std::function<bool(std::string_view value)> take);
  // Valued options that store their value: as it is, as a number (see
  // ReadNumber), or as a four-character code (cut or padded with blanks).
  static Option Text(std::initializer_list<std::string_view> names, std::string& value);
  static Option Number(std::initializer_list<std::string_view> names, int& value);
  static Option Number(std::initializer_list<std::string_view> names, unsigned& value);
  static Option Number(std::initializer_list<std::string_view> names, double& value);
  static Option FourCharacterCode(std::initializer_list<std::string_view> names, std::string& code);

  bool Names(std::string_view argument) const;

 private:
  friend Outcome Parse(std::span<const std::string_view> arguments,
                       std::span<const Option> options);
  std::vector<std::string_view> names;
  std::function<void()> set;
  std::function<bool(std::string_view)> take;
  bool final = false;
};

// The arguments after the program's own name.
std::vector<std::string_view> ArgumentsOf(int argc, char** argv);

// Readers for option values: the whole text must be the number (decimal, no
// blanks), else false and `value` stays as it was.
bool ReadNumber(std::string_view text, int& value);
bool ReadNumber(std::string_view text, unsigned& value);
bool ReadNumber(std::string_view text, double& value);
// Numbers separated by commas, exactly as many as `values` holds ("X,Y,W,H").
bool ReadNumbers(std::string_view text, std::span<int> values);

}  // namespace platform::command_line
