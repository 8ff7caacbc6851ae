#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform::text {
namespace {

struct CaseFoldCase {
  std::string_view a;
  std::string_view b;
  bool equal;
};

// The letters fold; the bytes next to them in the table and every byte above
// 0x7f (here the two bytes of "Ä" and "ä") do not.
TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
  const CaseFoldCase cases[] = {
      {"DWORD:", "dword:", true},
      {"HKEY_Local", "hkey_lOCAL", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"@[`{", "`{@[", false},
      {"\xc3\x84", "\xc3\xa4", false},
      {"Z", "z", true},
      {"A\xc3\x84", "a\xc3\x84", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(AsciiLowered(c.a) == AsciiLowered(c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(AsciiCase, EndingsCompareOnlyTheTail) {
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("still.JPG", ".jpg"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase(".bmp", ".BMP"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("bmp", ".bmp"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("still.jpeg", ".jpg"));
}

}  // namespace
}  // namespace platform::text
