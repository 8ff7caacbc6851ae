/*
 * Checks a command-line parser driven by a list of options: which handlers run, in what order, and
 * which argument the outcome names when parsing stops. The first test gives the options handlers
 * that log to a string, so order and repeats are visible. The second binds options to variables
 * and reads those after Parse, and the third calls the number readers directly. Throughout, a
 * refused value leaves its target as it was, while options handled before the refusal keep their
 * effect.
 */
#include "platform/command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::command_line {
namespace {

// A tool's options: two switches (one final), a text and a number. Each case
// gives the arguments, what the tool should have taken from them, and the
// argument that was not understood.
TEST(CommandLine, ArgumentsGoToTheOptionsTheyName) {
  struct Case {
    std::vector<std::string_view> args;
    std::string taken;
    bool understood;
    std::string notUnderstood;
  };
  // Arguments are handled from left to right up to the first failure, so "--fps 3O -v" takes
  // nothing: the value ends in a letter O and -v is not reached. A final switch ends parsing with
  // success, which is why "--bogus" passes after "--stop" but fails before it.
  const Case cases[] = {
      {{}, "", true, ""},
      {{"-v", "--out", "a.avi", "--fps", "30"}, "v out=a.avi fps=30", true, ""},
      {{"--verbose", "--out", "a", "--out", "b"}, "v out=a out=b", true, ""},
      {{"--stop", "--bogus"}, "stop", true, ""},
      {{"--bogus", "--stop"}, "", false, "--bogus"},
      {{"-v", "--out"}, "v", false, "--out"},       // the value is missing
      {{"--fps", "3O", "-v"}, "", false, "--fps"},  // the value is refused
      {{"--out", "--fps"}, "out=--fps", true, ""},  // a value may look like an option
      {{"--out=a.avi"}, "", false, "--out=a.avi"},
      {{""}, "", false, ""},
  };
  for (const Case& c : cases) {
    std::string taken;
    // Joins entries with single spaces, so "v" followed by "out=a" reads "v out=a".
    const auto note = [&](const std::string& what) {
      if (!taken.empty()) taken += ' ';
      taken += what;
    };
    // Built anew for each case because the handlers capture this iteration's `taken` by reference.
    const Option options[] = {
        Option::Switch({"-v", "--verbose"}, [&] { note("v"); }),
        Option::FinalSwitch({"--stop"}, [&] { note("stop"); }),
        Option::Valued({"--out"},
                       [&](std::string_view v) {
                         note("out=" + std::string(v));
                         return true;
                       }),
        Option::Valued({"--fps"},
                       [&](std::string_view v) {
                         unsigned fps = 0;
                         // A handler refuses its value by returning false. It does so before
                         // noting anything, so a refused number leaves no trace in `taken`.
                         if (!ReadNumber(v, fps)) return false;
                         note("fps=" + std::to_string(fps));
                         return true;
                       }),
    };
    const Outcome outcome = Parse(c.args, options);
    std::string shown;
    // The brackets tell one empty argument, shown as [], from no arguments at all, shown as
    // nothing.
    for (auto a : c.args) shown.append("[").append(a).append("]");
    EXPECT_EQ(taken, c.taken) << shown;
    EXPECT_EQ(outcome.understood, c.understood) << shown;
    EXPECT_EQ(outcome.notUnderstood, c.notUnderstood) << shown;
  }
}

TEST(CommandLine, StoringOptionsKeepWhatTheyWereGiven) {
  // The starting values differ from those given below, so an option that stored nothing would be
  // noticed.
  std::string out, codec = "DIB ";
  unsigned fps = 20;
  double seconds = 5;
  const Option options[] = {Option::Text({"--out"}, out), Option::Number({"--fps"}, fps),
                            Option::Number({"--seconds"}, seconds),
                            Option::FourCharacterCode({"--codec"}, codec)};
  // The five characters of "H264x" are cut to four when stored.
  const std::string_view given[] = {"--out",     "a b.avi", "--fps",   "30",
                                    "--seconds", "1.5",     "--codec", "H264x"};
  EXPECT_TRUE(Parse(given, options).understood);
  EXPECT_EQ(out, "a b.avi");
  EXPECT_EQ(fps, 30u);
  EXPECT_EQ(seconds, 1.5);
  EXPECT_EQ(codec, "H264");
  // A short code is padded with spaces to four characters. It is stored before "--fps" is refused,
  // and fps keeps the 30 from the first Parse because -3 does not fit an unsigned number.
  const std::string_view shortCode[] = {"--codec", "ab", "--fps", "-3"};
  const Outcome refused = Parse(shortCode, options);
  EXPECT_EQ(codec, "ab  ");
  EXPECT_EQ(refused.notUnderstood, "--fps");
  EXPECT_EQ(fps, 30u);
}

TEST(CommandLine, NumbersAreReadWholeOrNotAtAll) {
  int whole = 7;
  EXPECT_TRUE(ReadNumber("-12", whole));
  EXPECT_EQ(whole, -12);
  // Blanks, trailing characters, a hex prefix and a value too large for a 32-bit int are refused
  // alike, and `whole` keeps the -12 read above.
  for (std::string_view bad : {"", " 5", "5 ", "5x", "0x10", "99999999999"}) {
    EXPECT_FALSE(ReadNumber(bad, whole)) << bad;
    EXPECT_EQ(whole, -12) << bad;
  }
  unsigned count = 3;
  EXPECT_FALSE(ReadNumber("-1", count));
  EXPECT_EQ(count, 3u);
  double seconds = 0;
  EXPECT_TRUE(ReadNumber("2.5", seconds));
  EXPECT_EQ(seconds, 2.5);

  int rect[4] = {1, 2, 3, 4};
  EXPECT_TRUE(ReadNumbers("10,-20,640,480", rect));
  EXPECT_EQ(rect[1], -20);
  EXPECT_EQ(rect[3], 480);
  // The list must hold exactly as many numbers as the array. The numeric lists here start with 1
  // while rect[0] is 10, so writing elements before the whole list is accepted would show.
  for (std::string_view bad : {"1,2,3", "1,2,3,4,5", "1,,3,4", "1,2,3,4,", "a,b,c,d"}) {
    EXPECT_FALSE(ReadNumbers(bad, rect)) << bad;
    EXPECT_EQ(rect[0], 10) << bad;
  }
}

}  // namespace
}  // namespace platform::command_line
