/*
 * Checks how numbered capture files get their names and how the folders for them are made, against
 * real files in scratch folders. A request carries the caller's settings and its counter;
 * MakeSequentialName fills in a name, makes an empty file under it to claim it, and moves the
 * counter past it. An unused claim is undone by GiveBack for one name or by ReleaseUnusedNames for
 * those still empty. EnsureFolderOf makes a missing folder before a file is written and reports a
 * refusal. Refusals and the wrap of the counter go to a recorder, whose texts the tests compare
 * whole.
 */
#include "still/sequential_name.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/external_tool.h"
#include "support/recorded_notices.h"

namespace glimmerbox {
namespace {

namespace fs = std::filesystem;

// Compared as whole strings with the recorded texts, so a change of wording or punctuation in the
// messages has to be made here too.
const std::string kNoFolder = "キャプチャフォルダ名が指定されていません。";
const std::string kWrap = "ファイル番号が最大値に達しました。0にリセットします。";

class SequentialNameTest : public testing::Test {
 protected:
  void TearDown() override {
    // Every refusal and the wrap are warnings.
    for (NoticeIcon icon : notices.icons) EXPECT_EQ(icon, NoticeIcon::kExclamation);
  }

  // Declared before naming, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the recorder exists for as long as its user.
  testsupport::RecordedNotices notices;
  SequentialNaming naming{notices};
};

// The subfolder is the number divided by 1000, padded to three digits, then K: 1234 gives 001K.
// The file number is padded to six digits, but both widths are minimums, so 1234567 keeps its
// seven digits and lands in 1234K.
TEST_F(SequentialNameTest, NamesFolderSubfolderPrefixNumberAndExtension) {
  struct Case {
    const char* label;
    std::string folder;
    std::uint32_t subfolders;
    std::string prefix;
    std::uint32_t number;
    const char* extension;
    std::string name;
    // The counter after the call: number + 1, or 0 once the number used was 999999 or more. A
    // stored 1234567 is therefore still used for one name and then wraps, with the same notice as
    // 999999.
    std::uint32_t next;
    bool wraps;
  };
  const Case cases[] = {
      {"subfolders on", "/cap", 1, "shot", 1234, ".jpg", "/cap/001K/shot001234.jpg", 1235, false},
      {"subfolders off", "/cap", 0, "shot", 1234, ".jpg", "/cap/shot001234.jpg", 1235, false},
      {"empty prefix", "/cap", 0, "", 42, ".avi", "/cap/000042.avi", 43, false},
      {"999 in 000K", "/cap", 1, "s", 999, ".bmp", "/cap/000K/s000999.bmp", 1000, false},
      {"1000 in 001K", "/cap", 1, "s", 1000, ".bmp", "/cap/001K/s001000.bmp", 1001, false},
      {"last number wraps", "/cap", 1, "s", 999999, ".avi", "/cap/999K/s999999.avi", 0, true},
      {"seven digits from the settings", "/cap", 1, "m", 1234567, ".avi", "/cap/1234K/m1234567.avi",
       0, true},
      {"largest stored number", "/cap", 1, "m", 4294967295u, ".avi",
       "/cap/4294967K/m4294967295.avi", 0, true},
      {"folder ending in the separator", "/", 0, "p", 7, ".jpg", "//p000007.jpg", 8, false},
      {"relative folder", "cap", 0, "p", 0, ".avi", "cap/p000000.avi", 1, false},
  };
  // Names are made as files: absolute folders go below a scratch folder, which
  // is also the current folder for the relative one.
  testsupport::TempDir dir;
  // The initializer of before runs ahead of the constructor body, so it holds the old current
  // folder when the body changes it. The object is declared after dir and so is destroyed first:
  // the process has left the scratch folder by the time that is cleaned up.
  struct CurrentFolder {
    explicit CurrentFolder(const fs::path& path) { fs::current_path(path); }
    ~CurrentFolder() { fs::current_path(before); }
    fs::path before = fs::current_path();
  } inside(dir.path());
  // Plain joining, not fs::path, so that separators stay as written: the folder "/" becomes the
  // scratch path plus "/", and the name then has "//p000007.jpg" after the scratch path. A
  // relative path is returned as it is and resolves against the current folder set above.
  const auto below = [&](const std::string& path) {
    return path.front() == '/' ? dir.path().string() + path : path;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    notices.Clear();
    const int sequential = 1;
    std::uint32_t number = c.number;
    int refreshes = 0;
    std::string name = "typed";
    const std::string folder = below(c.folder);
    // The request refers to the local number instead of holding a copy, which is how both the
    // callback and the checks after the call see it advance. The counter must be advanced before
    // the callback runs, or the page would show the number just used.
    ASSERT_TRUE(
        naming.MakeSequentialName({sequential, folder, c.subfolders, c.prefix, number, c.extension,
                                   [&] {
                                     // The page shows the advanced number.
                                     EXPECT_EQ(number, c.next);
                                     ++refreshes;
                                   }},
                                  name));
    EXPECT_EQ(name, below(c.name));
    EXPECT_TRUE(fs::is_regular_file(name)) << "the name's file is made, empty";
    EXPECT_EQ(number, c.next);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(notices.texts,
              c.wraps ? std::vector<std::string>{kWrap} : std::vector<std::string>{});
  }
}

// The two ways of getting no generated name differ in result. With generated names off the typed
// name is good to use, so the call succeeds and still refreshes once; without a folder it fails,
// says why and does not refresh.
TEST_F(SequentialNameTest, OffOrWithoutFolderLeavesNameAndCounterAlone) {
  struct Case {
    const char* label;
    std::uint32_t sequential;
    std::string folder;
    bool result;
    int refreshes;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"generated names off", 0, "/cap", true, 1, {}},
      {"no folder set", 1, "", false, 0, {kNoFolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    notices.Clear();
    const int subfolders = 1;
    const std::string prefix = "p";
    std::uint32_t number = 5;
    int refreshes = 0;
    std::string name = "typed.avi";
    EXPECT_EQ(naming.MakeSequentialName({c.sequential, c.folder, subfolders, prefix, number, ".avi",
                                         [&] { ++refreshes; }},
                                        name),
              c.result);
    EXPECT_EQ(name, "typed.avi");
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(refreshes, c.refreshes);
    EXPECT_EQ(notices.texts, c.messages);
  }
}

// A movie that survived a crash, or any file already there, keeps its name:
// the numbers of existing files are passed over and used up.
TEST_F(SequentialNameTest, NamesAlreadyTakenArePassedOver) {
  // The last two sit on either side of the wrap: starting at 999999, that number is taken, the
  // counter wraps to 0, which is taken as well, and 1 is the first free one. The wrap is still
  // reported once.
  const char* const taken[] = {"m000007.avi", "m000008.avi", "000K/s000999.bmp", "m999999.avi",
                               "m000000.avi"};
  struct Case {
    const char* label;
    std::uint32_t subfolders;
    const char* prefix;
    std::uint32_t number;
    const char* extension;
    std::string name;  // below the folder
    std::uint32_t next;
    bool wraps;
  };
  // Taken means the full path exists, so extension and subfolder count: m000007.avi does not block
  // m000007.bmp. For 999 in 000K the search moves on to 1000, whose folder 001K does not exist yet
  // and is made by the call.
  const Case cases[] = {
      {"two taken in a row", 0, "m", 7, ".avi", "/m000009.avi", 10, false},
      {"taken only with another extension", 0, "m", 7, ".bmp", "/m000007.bmp", 8, false},
      {"free number", 0, "m", 9, ".avi", "/m000009.avi", 10, false},
      {"into the next thousand's folder", 1, "s", 999, ".bmp", "/001K/s001000.bmp", 1001, false},
      {"across the wrap", 0, "m", 999999, ".avi", "/m000001.avi", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    notices.Clear();
    // A new folder for each case, because a call leaves its own file behind: the m000009.avi made
    // by the first case would block the one that expects number 9 to be free.
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    fs::create_directories(dir / "000K");
    for (const char* file : taken) std::ofstream(dir / file) << "kept";
    const int sequential = 1;
    std::uint32_t number = c.number;
    std::string name;
    ASSERT_TRUE(naming.MakeSequentialName(
        {sequential, folder, c.subfolders, c.prefix, number, c.extension, {}}, name));
    EXPECT_EQ(name, folder + c.name);
    EXPECT_EQ(number, c.next);
    EXPECT_EQ(notices.texts,
              c.wraps ? std::vector<std::string>{kWrap} : std::vector<std::string>{});
    for (const char* file : taken) {
      // Four bytes is the length of "kept": a file that had been opened for a new recording and
      // truncated would show 0.
      EXPECT_EQ(testsupport::ReadFileBytes(dir / file).size(), 4u) << file;
    }
  }
}

// Two programs whose counters stand at the same number, naming into one
// folder at the same moment: each name goes to one of them only, so no
// recording can replace the other's.
TEST_F(SequentialNameTest, TwoProgramsAtTheSameNumberGetDistinctFiles) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string(), prefix = "m";
  const int sequential = 1, subfolders = 1;
  constexpr int kNames = 300;
  std::vector<std::string> names[2];
  // Each run has its own recorder, naming object and counter and writes to its own vector, so the
  // two threads share nothing but the folder and need no lock. A failed call just ends the run;
  // the shortage shows in the total checked after the join.
  auto takeNames = [&](int program) {
    testsupport::RecordedNotices quiet;
    SequentialNaming own(quiet);
    std::uint32_t number = 41;  // where both counters stand
    for (int i = 0; i < kNames; ++i) {
      std::string name;
      if (!own.MakeSequentialName({sequential, folder, subfolders, prefix, number, ".avi", {}},
                                  name)) {
        return;
      }
      names[program].push_back(name);
    }
  };
  std::thread other(takeNames, 1);
  takeNames(0);
  other.join();
  ASSERT_EQ(names[0].size() + names[1].size(), 2u * kNames);
  std::set<std::string> distinct(names[0].begin(), names[0].end());
  distinct.insert(names[1].begin(), names[1].end());
  EXPECT_EQ(distinct.size(), 2u * kNames) << "a name was given to both";
  EXPECT_EQ(*distinct.begin(), folder + "/000K/m000041.avi");
  // Starting at 41, 600 names with no gap end at 41 + 599 = 640. The set orders by text, which
  // matches number order here because the names share one folder and are zero-padded to equal
  // length.
  EXPECT_EQ(*distinct.rbegin(), folder + "/000K/m000640.avi");
}

// A movie whose start failed, or a still that was never written, leaves no
// file under its generated name; what was written, and what the user owns,
// stays.
TEST_F(SequentialNameTest, NamesNotFilledAreGivenBack) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string(), prefix = "s";
  const int sequential = 1, subfolders = 0;
  std::uint32_t number = 0;
  std::string names[3];
  for (std::string& name : names) {
    ASSERT_TRUE(naming.MakeSequentialName(
        {sequential, folder, subfolders, prefix, number, ".bmp", {}}, name));
  }
  std::ofstream(names[0]) << "picture";   // a still written over its name's file
  std::ofstream(dir / "mine.bmp") << "";  // an empty file of the user's
  // This name was never handed out by naming, so giving it back must not delete the file, even
  // though it is as empty as an unused claim.
  naming.GiveBack((dir / "mine.bmp").string());
  naming.GiveBack(names[2]);  // a failed start, whatever its file holds
  EXPECT_FALSE(fs::exists(names[2]));
  // Of the names still remembered, names[0] now holds 7 bytes and stays, while names[1] is still
  // empty and goes.
  naming.ReleaseUnusedNames();
  EXPECT_EQ(testsupport::ReadFileBytes(names[0]).size(), 7u);
  EXPECT_FALSE(fs::exists(names[1]));
  EXPECT_TRUE(fs::exists(dir / "mine.bmp"));
  // Forgotten once released: a later release leaves the written one alone.
  std::ofstream(names[0], std::ios::trunc).close();
  naming.ReleaseUnusedNames();
  EXPECT_TRUE(fs::exists(names[0]));
}

class FolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "plain.txt") << "x";  // a file where a folder is wanted
  }
  void TearDown() override {
    for (NoticeIcon icon : notices.icons) EXPECT_EQ(icon, NoticeIcon::kExclamation);
  }
  testsupport::TempDir dir;
  testsupport::RecordedNotices notices;
  SequentialNaming naming{notices};
};

TEST_F(FolderTest, EnsureFolderOfMakesWhatIsMissing) {
  fs::create_directories(dir / "there");
  const std::string base = dir.path().string();
  // One character over the limit for a single path component, while the whole path stays well
  // below PATH_MAX.
  const std::string longPart(NAME_MAX + 1, 'n');
  // The opposite case: short components, repeated until the total reaches PATH_MAX. The case using
  // it expects that not even the first abcdefghij folder exists, so the length has to be checked
  // before any folder is made.
  std::string deep = base;
  while (deep.size() < PATH_MAX) deep += "/abcdefghij";
  struct Case {
    const char* label;
    std::string fileName;
    bool result;
    std::string folderAfter;  // empty: nothing to look at
    bool folderExists;
    std::string message;  // what the refusal says; empty when there is none
  };
  const std::string tooLong = "ファイル名が長すぎます。\n";
  const Case cases[] = {
      {"missing parents", base + "/a/b/c/f.avi", true, base + "/a/b/c", true, ""},
      {"existing folder", base + "/there/f.avi", true, base + "/there", true, ""},
      {"doubled separator", base + "//there//f.avi", true, base + "/there", true, ""},
      {"trailing separator of a new folder", base + "/t/u//f.avi", true, base + "/t/u", true, ""},
      {"no separator: the current folder", "f.avi", true, "", false, ""},
      {"file at the root", "/f.avi", true, "/", true, ""},
      // Not even root may make folders in /proc.
      {"unwritable parent", "/proc/glimmerbox-none/sub/f.avi", false, "/proc/glimmerbox-none",
       false, "フォルダ /proc/glimmerbox-none/sub を作成できません。\nフォルダが見つかりません。"},
      {"parent is a file", base + "/plain.txt/sub/f.avi", false, base + "/plain.txt/sub", false,
       "フォルダ " + base +
           "/plain.txt/sub を作成できません。\nパスの途中にフォルダでないものがあります。"},
      {"folder name too long", base + "/" + longPart + "/f.avi", false, base + "/" + longPart,
       false, tooLong + base + "/" + longPart + "/f.avi"},
      {"file name too long", base + "/there/" + longPart + ".avi", false, "", false,
       tooLong + base + "/there/" + longPart + ".avi"},
      {"path too long", deep + "/f.avi", false, base + "/abcdefghij", false,
       tooLong + deep + "/f.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    notices.Clear();
    EXPECT_EQ(naming.EnsureFolderOf(c.fileName), c.result);
    if (!c.folderAfter.empty()) {
      // The overload without an error code throws for a path the system rejects as too long, which
      // would end the test in the overlong cases instead of yielding false.
      std::error_code error;
      EXPECT_EQ(fs::is_directory(c.folderAfter, error), c.folderExists);
    }
    EXPECT_EQ(notices.texts,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

TEST_F(FolderTest, CreateFolderPathReportsWhetherTheFolderExistsAfter) {
  const std::string base = dir.path().string();
  struct Case {
    const char* label;
    std::string path;
    bool result;
  };
  // The order matters: "existing" relies on x/y, made as a parent by the first case in the same
  // scratch folder.
  const Case cases[] = {
      {"new with parents", base + "/x/y/z", true},
      {"new with a trailing separator", base + "/p/q/", true},
      {"existing", base + "/x/y", true},
      {"under a file", base + "/plain.txt/z", false},
      {"empty path", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CreateFolderPath(c.path), c.result);
    if (c.result) {
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
}

// Naming succeeds even where no file can be made, and the refusal comes from EnsureFolderOf. Each
// attempt still uses up its number, so two attempts from 10 give names 10 and 11 and leave 12.
TEST_F(FolderTest, NumberIsUsedUpWhenTheFolderCannotBeMade) {
  const int sequential = 1, subfolders = 0;
  const std::string folder = (dir / "plain.txt" / "sub").string(), prefix = "s";
  std::uint32_t number = 10;
  std::vector<std::string> names;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string name;
    ASSERT_TRUE(naming.MakeSequentialName(
        {sequential, folder, subfolders, prefix, number, ".bmp", {}}, name));
    EXPECT_FALSE(naming.EnsureFolderOf(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{folder + "/s000010.bmp", folder + "/s000011.bmp"}));
  EXPECT_EQ(number, 12u);
  // Each refusal says why.
  const std::string refusal =
      "フォルダ " + folder + " を作成できません。\nパスの途中にフォルダでないものがあります。";
  // Exactly two texts for two attempts: MakeSequentialName adds no notice of its own when it
  // cannot make the file.
  EXPECT_EQ(notices.texts, (std::vector<std::string>{refusal, refusal}));
}

}  // namespace
}  // namespace glimmerbox
