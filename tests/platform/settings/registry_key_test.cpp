/*
 * Tests a settings key that is kept on disk as REGEDIT4 text, both through RegistryKey and through
 * ParseRegistryText and FormatRegistryText directly. The fixture gives each of its tests a folder
 * of its own, where the test can write raw bytes, open the key and compare the values found or the
 * exact text of the file. Tests that set values close the key before they read the file back. The
 * path test works on the process environment instead and puts the variables back at its end.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings/registry_key.h"
#include "platform/settings/registry_text.h"

namespace {

namespace fs = std::filesystem;
using platform::settings::DefaultSettingsFile;
using platform::settings::Disposition;
using platform::settings::FormatRegistryText;
using platform::settings::kProgramKey;
using platform::settings::ParseRegistryText;
using platform::settings::RegistryKey;
using platform::settings::RegistryValue;
using platform::settings::ValueType;

const std::string kSection = "[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n";
// A key without values is this header plus one more newline, the blank line that closes the
// section.
const std::string kHeader = "REGEDIT4\n\n" + kSection;

class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that happen side by side out of each other's
    // folders.
    dir =
        fs::temp_directory_path() / ("settings_test_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an aborted run with the same process id would make the first open find a
    // key instead of creating one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Neither the file nor its parent folder exists yet, so the first CreateOrOpen has to make
    // both.
    settingsFile = dir / "Quillfen" / "Glimmerbox.reg";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Replaces the whole file. The temporary stream is closed at the end of its statement, so the
  // bytes are there for the next open.
  void WriteFile(const std::string& bytes) {
    fs::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string ReadFile() const {
    std::ifstream in(settingsFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens the fixture's file and checks whether the key was made or found. The key is moved out to
  // the caller, whose scope then decides when it closes.
  RegistryKey Open(Disposition expected) {
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(settingsFile, &disposition);
    EXPECT_TRUE(key.has_value());
    EXPECT_EQ(disposition, expected);
    return std::move(*key);
  }

  fs::path dir;
  fs::path settingsFile;
};

// The size goes in as the buffer's capacity. The type is not asked for, so a value of any type
// that fits in four bytes is accepted.
bool QueryDword(const RegistryKey& key, const char* name, std::uint32_t* value) {
  std::uint32_t size = 4;
  return key.Query(name, nullptr, value, &size);
}

// Stored texts count their closing zero in the size: "a\nb" comes back as 4 bytes and yields 3
// characters. The check for size 0 keeps the unsigned subtraction from wrapping. On failure the
// caller's text is left as it was.
bool QueryText(const RegistryKey& key, const char* name, std::string* text) {
  char buffer[512];
  std::uint32_t size = sizeof buffer;
  if (!key.Query(name, nullptr, buffer, &size)) return false;
  *text = std::string(buffer, size > 0 ? size - 1 : 0);
  return true;
}

TEST_F(SettingsFileTest, FirstOpenCreatesTheEmptyKeyAndLaterOpensFindIt) {
  {
    // The inner scope closes the key before the file is read and opened again.
    RegistryKey key = Open(Disposition::kCreatedNewKey);
    EXPECT_TRUE(key.values().empty());
  }
  EXPECT_EQ(ReadFile(), kHeader + "\n");
  RegistryKey again = Open(Disposition::kOpenedExistingKey);
  EXPECT_TRUE(again.values().empty());

  // Gone while the program runs: the closing open makes it again, empty, and
  // closing without setting anything leaves it that way.
  fs::remove(settingsFile);
  RegistryKey recreated = Open(Disposition::kCreatedNewKey);
  EXPECT_TRUE(recreated.Close());
  EXPECT_EQ(ReadFile(), kHeader + "\n");
}

TEST_F(SettingsFileTest, ValuesRoundTripInTheOrderFirstSet) {
  {
    RegistryKey key = Open(Disposition::kCreatedNewKey);
    key.SetDword("MovieFrameRate", 30);
    key.SetString("SeqMovieFileDir", "/home/ユーザー/動画 \"x\" \\y");
    key.SetDword("VideoCompressorType", 0x20424944);
    key.SetString("Empty", "");
    key.SetString("Lines", "a\nb");              // not expressible as a quoted text
    key.SetString("Latin1", "caf\xe9");          // not UTF-8
    key.SetDword("MovieFrameRate", 0xffffffff);  // changing keeps the first position
    EXPECT_TRUE(key.Close());
  }
  // The frame rate shows its second setting in its first position. Quotes and backslashes are
  // escaped, while other UTF-8 text stands as it is. The two texts that cannot be quoted become
  // hex(1) with the closing zero included, so "a\nb" is 61,0a,62,00.
  EXPECT_EQ(ReadFile(), kHeader +
                            "\"MovieFrameRate\"=dword:ffffffff\n"
                            "\"SeqMovieFileDir\"=\"/home/ユーザー/動画 \\\"x\\\" \\\\y\"\n"
                            "\"VideoCompressorType\"=dword:20424944\n"
                            "\"Empty\"=\"\"\n"
                            "\"Lines\"=hex(1):61,0a,62,00\n"
                            "\"Latin1\"=hex(1):63,61,66,e9,00\n\n");

  RegistryKey key = Open(Disposition::kOpenedExistingKey);
  // Must hold before the loop below indexes the values by position.
  ASSERT_EQ(key.values().size(), 6u);
  const std::vector<std::string> order = {
      "MovieFrameRate", "SeqMovieFileDir", "VideoCompressorType", "Empty", "Lines", "Latin1"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(key.values()[i].name, order[i]);
  std::uint32_t number = 0;
  ValueType type{};
  std::uint32_t size = 4;
  ASSERT_TRUE(key.Query("videocompressortype", &type, &number, &size));  // names ignore case
  EXPECT_EQ(type, ValueType::kDword);
  EXPECT_EQ(number, 0x20424944u);
  std::string text;
  ASSERT_TRUE(QueryText(key, "SeqMovieFileDir", &text));
  EXPECT_EQ(text, "/home/ユーザー/動画 \"x\" \\y");
  ASSERT_TRUE(QueryText(key, "Lines", &text));
  EXPECT_EQ(text, "a\nb");
  ASSERT_TRUE(QueryText(key, "Latin1", &text));
  EXPECT_EQ(text, "caf\xe9");
}

TEST_F(SettingsFileTest, QueryFailsWhenTheDataDoesNotFitTheBuffer) {
  {
    RegistryKey key = Open(Disposition::kCreatedNewKey);
    // 511 characters and the closing zero fill a 512-byte buffer exactly; one character more needs
    // 513.
    key.SetString("Text511", std::string(511, 'a'));
    key.SetString("Text512", std::string(512, 'a'));
    key.SetString("Text600", std::string(600, 'x'));
    key.SetString("Short", "a");
    key.SetDword("Number", 7);
    EXPECT_TRUE(key.Close());
  }
  std::string file = ReadFile();
  // SetDword takes just 32-bit numbers, so a five-byte value of type 4 is put in by hand.
  // Inserting before the last newline places the line inside the section, ahead of the blank line
  // that ends it.
  file.insert(file.size() - 1, "\"Wide\"=hex(4):01,02,03,04,05\n");
  WriteFile(file);

  const RegistryKey key = Open(Disposition::kOpenedExistingKey);
  // The length is what Query reports in the size whether or not the data fits, so a failed call
  // tells the caller how much room is needed.
  struct Case {
    const char* name;
    std::uint32_t bufferSize;
    bool fits;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"Text511", 512, true, 512}, {"Text512", 512, false, 513}, {"Text600", 512, false, 601},
      {"Number", 4, true, 4},      {"Number", 3, false, 4},      {"Wide", 4, false, 5},
      {"Short", 4, true, 2},  // the type is not checked: a short text fits a number's buffer
  };
  for (const Case& c : cases) {
    // None of the stored values begins with 0x55, so a first byte that still holds it shows that
    // nothing was copied.
    std::vector<char> buffer(c.bufferSize, '\x55');
    std::uint32_t size = c.bufferSize;
    EXPECT_EQ(key.Query(c.name, nullptr, buffer.data(), &size), c.fits) << c.name;
    EXPECT_EQ(size, c.length) << c.name;
    if (!c.fits) {
      EXPECT_EQ(buffer[0], '\x55') << c.name << " was written into";
    }
  }
  std::uint32_t size = 4;
  std::uint32_t number = 0;
  EXPECT_FALSE(key.Query("Missing", nullptr, &number, &size));
}

TEST_F(SettingsFileTest, UnreadableLinesLoseOnlyTheirOwnValue) {
  struct Line {
    std::string text;
    bool readable;
  };
  // A number needs exactly eight hex digits and a hex byte exactly two. Blanks around the equals
  // sign and a carriage return at the end are accepted, and a backslash joins the next line, so N
  // holds 41,42,00. The explicit length 17 keeps the zero byte inside I, where a plain literal
  // would end early.
  const std::vector<Line> lines = {
      {"\"A\"=dword:0000001e", true},
      {"\"B\"=\"text\"", true},
      {"\"C\"=dword:1e", false},  // not eight digits: may be a cut-off line
      {"\"D\"=dword:0000001g", false},
      {"\"E\"=\"no closing quote", false},
      {"\"F\"=\"trailing\" junk", false},
      {"\"G=\"name not closed\"", false},
      {"\"H\"=\"bad \xff\xfe utf-8\"", false},
      {std::string("\"I\"=\"zero\0inside\"", 17), false},
      {"\"J\"=hex(4):1e,00,00,00", true},
      {"\"K\"=hex(7):00", false},
      {"\"KK\"=hex(ffffffff):00", false},  // a type too large for a signed number
      {"\"L\"=hex(1):41,4", false},
      {"\"M\"    =    dword:00000001   \r", true},
      {"\"N\"=hex(1):41,\\\n   42,00", true},
      {"\"O\"=", false},
      {"garbage line", false},
      {std::string(100000, 'q'), false},
      {"\"P\"=\"" + std::string(100000, 'p') + "\"", true},
  };
  // The wanted section comes second, in lower case and with a CRLF ending. It must still be found,
  // and A0 from the other section must not show up among its values.
  std::string file = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"A0\"=dword:00000001\n" +
                     std::string("[hkey_local_machine\\software\\quillfen\\glimmerbox]\r\n");
  for (const Line& line : lines) file += line.text + "\n";
  WriteFile(file);

  const RegistryKey key = Open(Disposition::kOpenedExistingKey);
  std::vector<std::string> expected;
  for (const Line& line : lines) {
    // Readable lines have one-letter names right after the opening quote, so the character at
    // index 1 is the name.
    if (line.readable) expected.push_back(line.text.substr(1, 1));
  }
  std::vector<std::string> found;
  for (const RegistryValue& value : key.values()) found.push_back(value.name);
  // Comparing whole lists also catches a wrong order or an extra value; the names expected are A,
  // B, J, M, N and P.
  EXPECT_EQ(found, expected);
  std::uint32_t number = 0;
  ASSERT_TRUE(QueryDword(key, "J", &number));
  // The bytes are little-endian: 1e,00,00,00 is 0x1e, or 30.
  EXPECT_EQ(number, 30u);
  std::string text;
  ASSERT_TRUE(QueryText(key, "N", &text));
  EXPECT_EQ(text, "AB");
}

TEST_F(SettingsFileTest, AFileWithoutTheKeyIsReplacedByTheEmptyKey) {
  // A section line without its closing bracket, four bytes that are no text, and an empty file.
  for (const std::string& bytes :
       {std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\n\"A\"=dword:00000001\n"),
        std::string("\0\0\0\xff", 4), std::string()}) {
    WriteFile(bytes);
    RegistryKey key = Open(Disposition::kCreatedNewKey);
    EXPECT_TRUE(key.values().empty());
    // The key is still open here, so the open itself has already replaced the file.
    EXPECT_EQ(ReadFile(), kHeader + "\n");
  }
}

// Every cut of a good file reads as the values whose lines came through whole.
TEST_F(SettingsFileTest, TruncatedFilesGiveOnlyCompleteValues) {
  std::vector<RegistryValue> original;
  // Data is held as raw bytes, low byte first, so this is 20. The explicit lengths keep the zeros,
  // including the one that ends the text below.
  original.push_back({"MovieFrameRate", ValueType::kDword, std::string("\x14\0\0\0", 4)});
  original.push_back({"SeqMovieFileDir", ValueType::kString, std::string("/動画/a\"b\\c\0", 14)});
  original.push_back({"JpegQuality", ValueType::kDword, std::string("\x4b\0\0\0", 4)});
  const std::string full = FormatRegistryText(kProgramKey, original);
  // Both ends are included, so the empty text and the whole file are read too.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    // A cut one digit short turns dword:00000014 into dword:0000001, which would be misread as 1
    // if fewer than eight digits were accepted.
    const auto parsed = ParseRegistryText(full.substr(0, cut), kProgramKey);
    for (const RegistryValue& value : parsed.values) {
      bool matches = false;
      for (const RegistryValue& o : original)
        matches = matches || (o.name == value.name && o.type == value.type && o.data == value.data);
      // Values lost to the cut are fine; one that differs from its original is not.
      EXPECT_TRUE(matches) << "cut at " << cut << " misread " << value.name;
    }
  }
}

// Random bytes and random damage to a good file: never a crash, and what is
// read writes out and reads back the same.
TEST(SettingsTextRandomTest, AnyBytesReadAndRewriteStably) {
  // The fixed seed repeats the same rounds on each run, so the round number printed on failure is
  // enough to find the input again.
  std::mt19937 random(12345);
  // Holds one value in each written form: a number, a quoted text with escapes, and hex data
  // continued on a second line.
  const std::string good =
      kHeader + "\"A\"=dword:0000001e\n\"B\"=\"x\\\\y\\\"\"\n\"C\"=hex(1):41,\\\n00\n";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      bytes = good;
      const int flips = 1 + static_cast<int>(random() % 8);
      // Replaces one to eight bytes, fewer if the same place is hit twice.
      for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = static_cast<char>(random());
    } else {
      bytes.resize(random() % 300);
      // Mostly characters that mean something to the reader, so that random input gets past the
      // first checks more often than evenly spread bytes would.
      const char alphabet[] = "\"\\=[]:,\n\r dwordhex(1)04AaFf\xe3\x81\x82\xff";
      for (char& c : bytes)
        c = random() % 4 == 0 ? static_cast<char>(random())
                              : alphabet[random() % (sizeof alphabet - 1)];
      // With the header in front, the random bytes fall inside the key instead of before any
      // section.
      if (random() % 2) bytes = kHeader + bytes;
    }
    // The first reading is the reference, not the input, because damaged lines may rightly be
    // dropped.
    const auto first = ParseRegistryText(bytes, kProgramKey);
    const auto again =
        ParseRegistryText(FormatRegistryText(kProgramKey, first.values), kProgramKey);
    ASSERT_EQ(again.values.size(), first.values.size()) << round;
    for (std::size_t i = 0; i < first.values.size(); ++i) {
      EXPECT_EQ(again.values[i].name, first.values[i].name) << round;
      EXPECT_EQ(again.values[i].type, first.values[i].type) << round;
      EXPECT_EQ(again.values[i].data, first.values[i].data) << round;
    }
  }
}

TEST(SettingsPathTest, FollowsXdgConfigHome) {
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  // setenv may invalidate what getenv returned, so the texts are copied now. Afterwards the
  // pointers only tell set from unset.
  const std::string restoreConfig = savedConfig ? savedConfig : "";
  const char* savedHome = std::getenv("HOME");
  const std::string restoreHome = savedHome ? savedHome : "";
  struct Case {
    const char* config;  // null: unset
    const char* expected;
  };
  // Only an absolute path counts; unset, empty and relative values fall back to .config under
  // HOME.
  const Case cases[] = {{"/cfg", "/cfg/Quillfen/Glimmerbox.reg"},
                        {nullptr, "/home/u/.config/Quillfen/Glimmerbox.reg"},
                        {"", "/home/u/.config/Quillfen/Glimmerbox.reg"},
                        {"relative", "/home/u/.config/Quillfen/Glimmerbox.reg"}};
  setenv("HOME", "/home/u", 1);
  for (const Case& c : cases) {
    if (c.config) {
      setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(DefaultSettingsFile(), fs::path(c.expected)) << (c.config ? c.config : "unset");
  }
  if (savedConfig) {
    setenv("XDG_CONFIG_HOME", restoreConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // Without HOME (a service, a cron job) the home folder comes from the
  // password database, never "/".
  passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  unsetenv("XDG_CONFIG_HOME");
  // The cast gives the list a single element type, which a bare nullptr beside string literals
  // would not.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    if (home != nullptr) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
    EXPECT_EQ(DefaultSettingsFile(), fs::path(user->pw_dir) / ".config/Quillfen/Glimmerbox.reg")
        << (home != nullptr ? home : "unset");
  }
  // The variable is unset at this point, so it needs restoring only if it was set before.
  if (savedConfig) setenv("XDG_CONFIG_HOME", restoreConfig.c_str(), 1);
  if (savedHome) {
    setenv("HOME", restoreHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
