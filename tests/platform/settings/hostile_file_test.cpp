// Settings files as a careless or hostile user leaves them: damaged, in the
// wrong encoding, of the wrong kind, linked, huge. Nothing may hang, nothing
// the user wrote may be lost, and a file the program cannot use stays as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings/registry_key.h"

namespace {

namespace fs = std::filesystem;
using platform::settings::Disposition;
using platform::settings::RegistryKey;

const std::string kSection = "[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n";
const std::string kHeader = "REGEDIT4\n\n" + kSection;
const std::string kEmptyKey = kHeader + "\n";

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

bool QueryDword(const RegistryKey& key, const char* name, std::uint32_t* value) {
  std::uint32_t size = 4;
  return key.Query(name, nullptr, value, &size);
}

class HostileFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir =
        fs::temp_directory_path() / ("hostile_settings_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "Glimmerbox.reg";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_all, ignored);
    fs::remove_all(dir);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  fs::path file;
};

// A file without the key is moved aside with its bytes before the new file is
// written, whatever the bytes are.
TEST_F(HostileFileTest, FilesWithoutTheKeyAreKeptAsideBeforeANewOneIsWritten) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string utf16 = "\xff\xfe";
  for (char c : kHeader + "\"JpegQuality\"=dword:0000005a\n") {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const Case cases[] = {
      {"typo in the section header",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbx]\n"
       "\"JpegQuality\"=dword:0000005a\n"},
      {"section line not closed",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox\n"
       "\"JpegQuality\"=dword:0000005a\n"},
      {"UTF-16 with its byte order mark", utf16},
      {"garbage bytes", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xd8", 18)},
      {"nothing but zero bytes", std::string(4096, '\0')},
      {"only the first line", "REGEDIT4\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteAll(file, c.bytes);
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
    ASSERT_TRUE(key) << c.what;
    EXPECT_EQ(disposition, Disposition::kCreatedNewKey) << c.what;
    EXPECT_EQ(ReadAll(file), kEmptyKey) << c.what;
    EXPECT_EQ(ReadAll(dir / "Glimmerbox.reg.bad"), c.bytes) << c.what;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Glimmerbox.reg", "Glimmerbox.reg.bad"}))
        << c.what;
  }

  // An earlier kept file is never overwritten by a later one.
  WriteAll(file, "second damaged file");
  Disposition disposition{};
  ASSERT_TRUE(RegistryKey::CreateOrOpen(file, &disposition));
  EXPECT_EQ(ReadAll(dir / "Glimmerbox.reg.bad"), cases[std::size(cases) - 1].bytes);
  EXPECT_EQ(ReadAll(dir / "Glimmerbox.reg.bad.1"), "second damaged file");

  // An empty file holds nothing worth keeping.
  WriteAll(file, "");
  ASSERT_TRUE(RegistryKey::CreateOrOpen(file, &disposition));
  EXPECT_EQ(disposition, Disposition::kCreatedNewKey);
  EXPECT_FALSE(fs::exists(dir / "Glimmerbox.reg.bad.2"));
}

// A settings file far larger than any settings file is not read at all (a
// sparse file costs no disk): it is kept aside like a damaged one.
TEST_F(HostileFileTest, AHugeFileIsKeptAsideUnread) {
  {
    std::ofstream out(file, std::ios::binary);
    out << kHeader << "\"JpegQuality\"=dword:0000005a\n";
  }
  fs::resize_file(file, std::uintmax_t{1} << 30);
  Disposition disposition{};
  std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
  ASSERT_TRUE(key);
  EXPECT_EQ(disposition, Disposition::kCreatedNewKey);
  EXPECT_EQ(ReadAll(file), kEmptyKey);
  EXPECT_EQ(fs::file_size(dir / "Glimmerbox.reg.bad"), std::uintmax_t{1} << 30);
}

// What is not a regular file, or cannot be read, is left exactly as it is:
// opening fails at once (a FIFO without a writer must not block) and nothing
// is created beside it.
TEST_F(HostileFileTest, WhatCannotBeReadIsLeftAloneAndNeverWaitedFor) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: not possible here
    std::function<bool(const fs::path&)> unchanged;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& f) { return mkfifo(f.c_str(), 0600) == 0; },
       [](const fs::path& f) { return fs::is_fifo(fs::symlink_status(f)); }},
      {"link to a character device",
       [](const fs::path& f) {
         fs::create_symlink("/dev/zero", f);
         return true;
       },
       [](const fs::path& f) { return fs::read_symlink(f) == "/dev/zero"; }},
      {"folder",
       [](const fs::path& f) {
         fs::create_directory(f);
         WriteAll(f / "inside", "x");
         return true;
       },
       [](const fs::path& f) { return ReadAll(f / "inside") == "x"; }},
      {"file without read permission",
       [](const fs::path& f) {
         WriteAll(f, kHeader);
         fs::permissions(f, fs::perms::none);
         return geteuid() != 0;  // root reads it anyway
       },
       [](const fs::path& f) { return fs::status(f).permissions() == fs::perms::none; }},
      {"link loop",
       [](const fs::path& f) {
         fs::create_symlink(f.filename(), f);
         return true;
       },
       [](const fs::path& f) { return fs::read_symlink(f) == f.filename(); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!c.make(file)) {
      std::cout << "not possible here: " << c.what << "\n";
      continue;
    }
    Disposition disposition{};
    EXPECT_FALSE(RegistryKey::CreateOrOpen(file, &disposition)) << c.what;
    EXPECT_TRUE(c.unchanged(file)) << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"Glimmerbox.reg"}) << c.what;
  }

  // A path through a regular file cannot be read by anyone, root included.
  WriteAll(dir / "plain", "x");
  Disposition disposition{};
  EXPECT_FALSE(RegistryKey::CreateOrOpen(dir / "plain" / "Glimmerbox.reg", &disposition));
  EXPECT_EQ(ReadAll(dir / "plain"), "x");
}

// A link (relative, absolute, in a chain, or dangling) stays a link: the file
// it ends at gets the new contents, written atomically in that file's folder.
TEST_F(HostileFileTest, ALinkedFileStaysALinkAndItsTargetIsWritten) {
  const fs::path elsewhere = dir / "dotfiles" / "glimmerbox";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool targetExists;
  };
  const fs::path target = elsewhere / "Glimmerbox.reg";
  const Case cases[] = {
      {"relative link", [&] { fs::create_symlink("dotfiles/glimmerbox/Glimmerbox.reg", file); },
       true},
      {"absolute link", [&] { fs::create_symlink(target, file); }, true},
      {"chain of two links",
       [&] {
         fs::create_symlink(target, dir / "middle");
         fs::create_symlink("middle", file);
       },
       true},
      {"dangling link", [&] { fs::create_symlink(target, file); }, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(elsewhere);
    if (c.targetExists) WriteAll(target, kHeader + "\"JpegQuality\"=dword:0000005a\n\n");
    c.make();
    const fs::path linkTarget = fs::read_symlink(file);
    {
      Disposition disposition{};
      std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
      ASSERT_TRUE(key) << c.what;
      EXPECT_EQ(disposition,
                c.targetExists ? Disposition::kOpenedExistingKey : Disposition::kCreatedNewKey)
          << c.what;
      key->SetDword("JpegQuality", 50);
      ASSERT_TRUE(key->Close()) << c.what;
    }
    ASSERT_TRUE(fs::is_symlink(file)) << c.what;
    EXPECT_EQ(fs::read_symlink(file), linkTarget) << c.what;
    EXPECT_EQ(ReadAll(target), kHeader + "\"JpegQuality\"=dword:00000032\n\n") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1)
        << c.what << ": a temporary file was left";
  }
}

// A link to a file on another file system: the new file must be made beside
// the target, or the final rename could not work.
TEST_F(HostileFileTest, ALinkToAnotherFileSystemIsWrittenThrough) {
  const fs::path shm = "/dev/shm";
  struct stat here {
  }, there{};
  if (stat(dir.c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system here";
  }
  const fs::path target = shm / ("glimmerbox_link_target_" + std::to_string(getpid()));
  WriteAll(target, kEmptyKey);
  fs::create_symlink(target, file);
  {
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
    ASSERT_TRUE(key);
    key->SetDword("MovieFrameRate", 30);
    EXPECT_TRUE(key->Close());
  }
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(ReadAll(target), kHeader + "\"MovieFrameRate\"=dword:0000001e\n\n");
  fs::remove(target);
}

// Damage inside a file that holds the key costs only the damaged lines, and
// a save keeps everything that is not one of the key's values.
TEST_F(HostileFileTest, DamageInsideTheKeyCostsOnlyItsOwnLines) {
  struct Case {
    const char* what;
    std::string file;
    std::uint32_t jpegQuality;  // what is read
    std::string afterSave;      // the file after JpegQuality = 50 and MovieFrameRate = 30
  };
  const std::string longLine(1 << 20, 'z');
  const std::string junk("\"Junk\"=\"a\0b\"\n", 13);
  const Case cases[] = {
      {"zero bytes in a line", kHeader + junk + "\"JpegQuality\"=dword:0000005a\n", 0x5a,
       kHeader + junk + "\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n"},
      {"a line of a megabyte", kHeader + longLine + "\n\"JpegQuality\"=dword:0000005a\n", 0x5a,
       kHeader + longLine +
           "\n\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n"},
      {"a value of the wrong form, kept and never read", kHeader + "\"JpegQuality\"=dword:5a\n", 75,
       kHeader + "\"JpegQuality\"=dword:5a\n\"JpegQuality\"=dword:00000032\n"
                 "\"MovieFrameRate\"=dword:0000001e\n"},
      {"the same value twice: the later counts, one line stays",
       kHeader + "\"JpegQuality\"=dword:00000001\n\"jpegquality\"=dword:0000005a\n", 0x5a,
       kHeader + "\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n"},
      {"the key's section twice",
       kHeader + "\"JpegQuality\"=dword:00000001\n\n[Other]\n\"X\"=dword:00000001\n\n" + kSection +
           "\"JpegQuality\"=dword:0000005a\n",
       0x5a,
       kHeader +
           "\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n\n"
           "[Other]\n\"X\"=dword:00000001\n\n" +
           kSection},
      {"a continued value cut off at the end",
       kHeader + "\"JpegQuality\"=dword:0000005a\n\"Cut\"=hex:41,\\\n", 0x5a,
       kHeader + "\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n"
                 "\"Cut\"=hex:41,\\\n"},
      {"no line end at the end", kHeader + "\"JpegQuality\"=dword:0000005a", 0x5a,
       kHeader + "\"JpegQuality\"=dword:00000032\n\"MovieFrameRate\"=dword:0000001e\n"},
  };
  for (const Case& c : cases) {
    WriteAll(file, c.file);
    {
      Disposition disposition{};
      std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
      ASSERT_TRUE(key) << c.what;
      EXPECT_EQ(disposition, Disposition::kOpenedExistingKey) << c.what;
      std::uint32_t quality = 75;
      QueryDword(*key, "JpegQuality", &quality);
      EXPECT_EQ(quality, c.jpegQuality) << c.what;
      key->SetDword("JpegQuality", 50);
      key->SetDword("MovieFrameRate", 30);
      ASSERT_TRUE(key->Close()) << c.what;
    }
    const std::string saved = ReadAll(file);
    EXPECT_EQ(saved.size(), c.afterSave.size()) << c.what;
    EXPECT_TRUE(saved == c.afterSave) << c.what << ":\n" << saved.substr(0, 400);
    EXPECT_EQ(Names(), std::vector<std::string>{"Glimmerbox.reg"}) << c.what;
  }
}

// Other sections, comments and blank lines survive a save byte for byte;
// values are written where they stood and new ones after the key's last line.
TEST_F(HostileFileTest, ASaveKeepsEverythingButTheValues) {
  const std::string before =
      "\xef\xbb\xbfREGEDIT4\r\n"
      "; written by hand\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"Keep\"=\"me\"\r\n"
      "\r\n"
      "[hkey_local_machine\\software\\quillfen\\glimmerbox]\r\n"
      "; the rate used for demos\r\n"
      "\"MovieFrameRate\"=dword:0000000f\r\n"
      "   ; indented comment\r\n"
      "\"SeqMovieFileDir\"=\"/old\"\r\n"
      "\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Third]\r\n"
      "; last\r\n";
  WriteAll(file, before);
  {
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
    ASSERT_TRUE(key);
    ASSERT_EQ(disposition, Disposition::kOpenedExistingKey);
    key->SetDword("MovieFrameRate", 30);
    key->SetString("SeqMovieFileDir", "/new");
    key->SetDword("JpegQuality", 50);
    ASSERT_TRUE(key->Close());
  }
  EXPECT_EQ(ReadAll(file),
            "\xef\xbb\xbfREGEDIT4\r\n"
            "; written by hand\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
            "\"Keep\"=\"me\"\r\n"
            "\r\n"
            "[hkey_local_machine\\software\\quillfen\\glimmerbox]\r\n"
            "; the rate used for demos\r\n"
            "\"MovieFrameRate\"=dword:0000001e\n"
            "   ; indented comment\r\n"
            "\"SeqMovieFileDir\"=\"/new\"\n"
            "\"JpegQuality\"=dword:00000032\n"
            "\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Third]\r\n"
            "; last\r\n");
}

}  // namespace
