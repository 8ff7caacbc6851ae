/*
 * Checks how settings survive a start and a close of the program, and what the user is told when
 * the file fails. Most tests go through the same cycle: point a store at a file, Load it, change
 * fields, Save, then read the raw text or Load it into a second store. The compressor code travels
 * apart from the fields: Load hands it to a callback and Save asks one for it. The file is text in
 * registry export form, so tests also write it by hand to feed Load odd values. The movie request
 * test alone uses no file and only sets fields.
 */
#include "app/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "support/external_tool.h"
#include "support/small_disk.h"

namespace glimmerbox {
namespace {

using platform::FourCC;
using testsupport::TempDir;

std::string ReadText(const std::filesystem::path& file) {
  const auto bytes = testsupport::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so a
// Load on the next line sees all the text. It creates no folders: a test that writes before any
// Load must make the parent folder first, or nothing is written and no error shows.
void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Only names the file. Neither it nor its folder exists yet, so the first Load of a test that
  // prepares nothing is a first start.
  void SetUp() override { store.SetFile(file); }

  // Returns the code Load passes to its callback, or 0 if the callback is not called. The callback
  // writes to a local by reference, so this relies on Load calling it before returning.
  FourCC LoadStore() {
    FourCC handed{0};
    store.Load([&](FourCC code) { handed = code; });
    return handed;
  }

  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::filesystem::path file = dir / "Quillfen" / "Glimmerbox.reg";
  SettingsStore store;
};

// The compressor is not among these fields; a test that cares about its default compares what
// LoadStore returns. A new setting needs its default here and its name in the order list of the
// test below.
void ExpectDefaults(const SettingsStore& s) {
  EXPECT_EQ(s.CheckPreview, 1u);
  EXPECT_EQ(s.CheckSoundCapture, 0u);
  EXPECT_EQ(s.CheckSeqMovieFile, 0u);
  EXPECT_EQ(s.SeqMovieFileDir, "");
  EXPECT_EQ(s.CheckMovieFileSubDir, 0u);
  EXPECT_EQ(s.SeqMovieFilePrefix, "");
  EXPECT_EQ(s.SeqMovieFileCount, 0u);
  EXPECT_EQ(s.MovieFrameRate, 20u);
  EXPECT_EQ(s.SamplingChannel, 2u);
  EXPECT_EQ(s.SampleType, 1u);
  EXPECT_EQ(s.SamplingRate, 16000u);
  EXPECT_EQ(s.CheckSeqStillFile, 0u);
  EXPECT_EQ(s.SeqStillFileDir, "");
  EXPECT_EQ(s.CheckStillFileSubDir, 0u);
  EXPECT_EQ(s.SeqStillFilePrefix, "");
  EXPECT_EQ(s.SeqStillFileCount, 0u);
  EXPECT_EQ(s.SeqStillFileType, 0u);
  EXPECT_EQ(s.JpegQuality, 75u);
  EXPECT_EQ(s.CheckShutterWav, 0u);
  EXPECT_EQ(s.CheckCursorCap, 0u);
  EXPECT_EQ(s.ScreenCastRestoreToken, "");
  EXPECT_EQ(s.CaptureWindowPlace, "");
  EXPECT_EQ(s.MovieContainer, "");
  EXPECT_EQ(s.CheckGlobalHotKeys, 0u);
  EXPECT_EQ(s.HotKeyStartStop, "");
  EXPECT_EQ(s.HotKeyPauseResume, "");
  EXPECT_EQ(s.HotKeyStill, "");
  EXPECT_EQ(s.SoundSource, "");
  EXPECT_EQ(s.SoundMixSource, "");
}

TEST_F(SettingsStoreTest, FirstStartTakesDefaultsAndCloseWritesEveryValueInOrder) {
  EXPECT_EQ(LoadStore(), platform::kUncompressedCode);
  ExpectDefaults(store);
  ASSERT_TRUE(std::filesystem::exists(file)) << "the key is created on first start";

  store.SeqMovieFileDir = "/home/user/動画";
  store.JpegQuality = 90;
  store.ScreenCastRestoreToken = "0f6c8a1e-2b3d-4c5e-8f90-a1b2c3d4e5f6";
  store.CaptureWindowPlace = "120,-40,328,286";
  store.MovieContainer = "mp4";
  store.CheckGlobalHotKeys = 1;
  store.HotKeyStartStop = "Ctrl+Shift+F9";
  store.HotKeyStill = "Ctrl+Alt+S";
  store.SoundSource = "alsa_input.usb-mic";
  store.SoundMixSource = "alsa_output.pci.analog-stereo.monitor";
  store.Save([] { return FourCC("ZMBV"); });
  const std::string text = ReadText(file);
  EXPECT_THAT(text, ::testing::HasSubstr("\"SeqMovieFileDir\"=\"/home/user/動画\""));
  EXPECT_THAT(text, ::testing::HasSubstr("\"JpegQuality\"=dword:0000005a"));
  // The code is stored as a little-endian number, its first letter in the lowest byte: Z, M, B, V
  // are 5a, 4d, 42, 56, which reads 56424d5a as a dword.
  EXPECT_THAT(text, ::testing::HasSubstr("\"VideoCompressorType\"=dword:56424d5a"));
  // Save order is the load order: the compressor between the counter and the rate.
  const auto at = [&](const char* name) { return text.find(std::string("\"") + name + "\""); };
  const char* order[] = {"CheckPreview",         "CheckSoundCapture",
                         "CheckSeqMovieFile",    "SeqMovieFileDir",
                         "CheckMovieFileSubDir", "SeqMovieFilePrefix",
                         "SeqMovieFileCount",    "VideoCompressorType",
                         "MovieFrameRate",       "SamplingChannel",
                         "SampleType",           "SamplingRate",
                         "CheckSeqStillFile",    "SeqStillFileDir",
                         "CheckStillFileSubDir", "SeqStillFilePrefix",
                         "SeqStillFileCount",    "SeqStillFileType",
                         "JpegQuality",          "CheckShutterWav",
                         "CheckCursorCap",       "ScreenCastRestoreToken",
                         "CaptureWindowPlace",   "MovieContainer",
                         "CheckGlobalHotKeys",   "HotKeyStartStop",
                         "HotKeyPauseResume",    "HotKeyStill",
                         "SoundSource",          "SoundMixSource"};
  // HotKeyPauseResume was left empty, yet its name must be found too: empty strings are written
  // like the rest. If the first name were missing, its position would be npos, the largest size_t,
  // and the first comparison would fail.
  for (size_t i = 1; i < std::size(order); ++i) {
    ASSERT_NE(at(order[i]), std::string::npos) << order[i];
    EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
  }

  // A fresh store, so that the values below can only have come from the file.
  SettingsStore again;
  again.SetFile(file);
  FourCC code;
  again.Load([&](FourCC c) { code = c; });
  EXPECT_EQ(again.SeqMovieFileDir, "/home/user/動画");
  EXPECT_EQ(again.ScreenCastRestoreToken, "0f6c8a1e-2b3d-4c5e-8f90-a1b2c3d4e5f6");
  EXPECT_EQ(again.CaptureWindowPlace, "120,-40,328,286");
  EXPECT_EQ(again.MovieContainer, "mp4");
  EXPECT_EQ(again.CheckGlobalHotKeys, 1u);
  EXPECT_EQ(again.HotKeyStartStop, "Ctrl+Shift+F9");
  EXPECT_EQ(again.HotKeyPauseResume, "");
  EXPECT_EQ(again.HotKeyStill, "Ctrl+Alt+S");
  EXPECT_EQ(again.SoundSource, "alsa_input.usb-mic");
  EXPECT_EQ(again.SoundMixSource, "alsa_output.pci.analog-stereo.monitor");
  EXPECT_EQ(again.JpegQuality, 90u);
  EXPECT_EQ(code, FourCC("ZMBV"));
}

// The chosen sources go with a movie that has sound: the first alone, or
// both; a second without a first, or the first again, is not mixed.
TEST(MovieRequestTest, SoundSourcesGoWithAMovieWithSound) {
  struct Case {
    uint32_t sound;
    std::string source, mix;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, "", "", {}},
      {1, "mic", "", {"mic"}},
      {1, "mic", "desk.monitor", {"mic", "desk.monitor"}},
      {1, "", "desk.monitor", {}},
      {1, "mic", "mic", {"mic"}},
      {0, "mic", "desk.monitor", {}},
  };
  for (const Case& c : cases) {
    SettingsStore s;
    s.CheckSoundCapture = c.sound;
    s.SoundSource = c.source;
    s.SoundMixSource = c.mix;
    const MovieRequest request = s.MovieRequestFor("m.avi");
    EXPECT_EQ(request.soundSources, c.expected) << c.source << " + " << c.mix;
    // The sound format depends on the check box alone: the rows with sound on and no first source
    // still carry a format, with an empty source list.
    EXPECT_EQ(request.sound.has_value(), c.sound != 0);
  }
}

TEST_F(SettingsStoreTest, ValuesThatCannotBeReadTakeTheirDefaultsAndTheOthersAreRead) {
  std::filesystem::create_directories(file.parent_path());
  const std::string longFolder(600, 'a');
  // The odd values stand between good ones, which shows that reading goes on past them. The two
  // bytes 11,2b are taken low byte first: 0x2b11 is 11025. The compressor 47504a4d holds 4d, 4a,
  // 50, 47 from its low byte up, which is MJPG.
  WriteText(file,
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n"
            "\"MovieFrameRate\"=dword:00000000\n"  // loaded unchanged, even 0
            "\"SeqMovieFileDir\"=\"" +
                longFolder +
                "\"\n"  // too long for its buffer
                "\"SeqStillFilePrefix\"=\"shot\"\n"
                "\"JpegQuality\"=hex:64,00,00,00,00\n"  // five bytes: not a number
                "\"SamplingRate\"=hex:11,2b\n"          // two bytes are a number
                "\"VideoCompressorType\"=dword:47504a4d\n");
  EXPECT_EQ(LoadStore(), FourCC("MJPG"));
  EXPECT_EQ(store.MovieFrameRate, 0u);
  EXPECT_EQ(store.SeqMovieFileDir, "");
  EXPECT_EQ(store.SeqStillFilePrefix, "shot");
  EXPECT_EQ(store.JpegQuality, 75u);
  EXPECT_EQ(store.SamplingRate, 11025u);
  // This value and the next are absent from the file, so they take their defaults as well.
  EXPECT_EQ(store.CheckPreview, 1u);
  EXPECT_EQ(store.SamplingChannel, 2u);
}

TEST_F(SettingsStoreTest, AnyBytesLoadWithoutACrash) {
  std::filesystem::create_directories(file.parent_path());
  // A fixed seed gives the same 300 files on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  const std::string valid =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n"
      "\"JpegQuality\"=dword:00000032\n\"SeqMovieFileDir\"=\"/tmp/x\"\n";
  for (int round = 0; round < 300; ++round) {
    // Cuts the valid text anywhere from nothing to its full length, then overwrites up to seven
    // bytes at random places, which may coincide.
    std::string bytes = valid.substr(0, random() % (valid.size() + 1));
    for (int i = random() % 8; i > 0; --i) {
      // An empty text gets one byte first, because a remainder by a size of zero is undefined.
      if (bytes.empty()) bytes.push_back('\0');
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    WriteText(file, bytes);
    SettingsStore s;
    s.SetFile(file);
    s.Load([](FourCC) {});
    // Values the bytes never held keep their defaults whatever else happened.
    EXPECT_EQ(s.CheckPreview, 1u);
    EXPECT_EQ(s.SamplingRate, 16000u);
  }
}

TEST_F(SettingsStoreTest, KeyDeletedWhileRunningIsRecreatedEmptyAndNothingIsWritten) {
  // The key must exist before it is deleted, so this Load creates it. The Save after the removal
  // makes the file again but drops the changed quality of 10, and the next start finds only
  // defaults.
  LoadStore();
  store.JpegQuality = 10;
  std::filesystem::remove(file);
  store.Save([] { return FourCC("ZMBV"); });
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_THAT(ReadText(file), ::testing::Not(::testing::HasSubstr("JpegQuality")));
  SettingsStore next;
  next.SetFile(file);
  next.Load([](FourCC) {});
  ExpectDefaults(next);
}

// The user hears of a settings file that could not be used: one without the
// program's key is moved aside (and its name told), one that cannot be read
// at all is left alone. A missing or good file says nothing.
TEST_F(SettingsStoreTest, AFileThatCannotBeUsedIsTold) {
  std::filesystem::create_directories(file.parent_path());
  const std::string bad = file.string() + ".bad";

  LoadStore();  // missing: created
  EXPECT_EQ(store.loadNotice(), "");
  LoadStore();  // the file just made
  EXPECT_EQ(store.loadNotice(), "");

  WriteText(file,
            "[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbux]\n\"JpegQuality\"=dword:1\n");
  LoadStore();
  // The notice says that the file could not be read, that it was moved to the .bad name, and that
  // the program started with default settings.
  EXPECT_EQ(store.loadNotice(), "設定ファイル " + file.string() + " を読み取れなかったため、" +
                                    bad + " に移して既定の設定で起動しました。");
  EXPECT_TRUE(std::filesystem::exists(bad));

  // Clears the path for the folder; remove does not fail if the file is already gone.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  LoadStore();
  // This notice adds that settings will not be saved, which is why a later Save need not tell the
  // user again.
  EXPECT_EQ(store.loadNotice(),
            "設定ファイル " + file.string() +
                " を読み取れないため、既定の設定で起動しました。設定は保存されません。");
  ExpectDefaults(store);
}

// Settings that cannot be written at close (a read-only mount, a full disk)
// are told with the file and the reason, and the file keeps what it held. A
// file the start could not read was told of then, and is not told again.
TEST(SettingsSaveTest, ASaveThatFailsIsToldWithTheFileAndTheReason) {
  struct Case {
    const char* label;
    bool readOnly;
    const char* reason;
  };
  for (const Case& c : {Case{"read-only", true, "読み取り専用の場所には書き込めません。"},
                        Case{"full", false, "ディスクの空き容量が不足しています。"}}) {
    SCOPED_TRACE(c.label);
    testsupport::SmallDisk disk(1 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    const auto file = disk / "Glimmerbox.reg";
    SettingsStore store;
    store.SetFile(file);
    store.Load([](FourCC) {});
    store.MovieFrameRate = 12;
    // A Save that works gives the file known content, with a rate of 12, to compare with after the
    // failure.
    ASSERT_TRUE(store.Save([] { return FourCC(0); }));
    EXPECT_EQ(store.saveNotice(), "");
    const std::string before = ReadText(file);

    // Loads again as a new start would, while the disk still accepts writes, so that only the Save
    // below meets the obstacle. The rate changes from 12 to 30, so a write that got through would
    // change the text.
    store.Load([](FourCC) {});
    store.MovieFrameRate = 30;
    ASSERT_TRUE(c.readOnly ? disk.SetReadOnly(true) : disk.Fill("filler"));
    EXPECT_FALSE(store.Save([] { return FourCC(0); }));
    EXPECT_EQ(store.saveNotice(),
              "設定ファイル " + file.string() + " に設定を保存できませんでした。\n" + c.reason);
    EXPECT_EQ(ReadText(file), before);
    if (c.readOnly) {
      ASSERT_TRUE(disk.SetReadOnly(false));
    }
  }

  TempDir dir;
  const auto folder = dir / "Glimmerbox.reg";
  std::filesystem::create_directory(folder);  // unreadable: told at the start
  SettingsStore store;
  store.SetFile(folder);
  store.Load([](FourCC) {});
  EXPECT_NE(store.loadNotice(), "");
  // Save still returns false here, so a caller must look at saveNotice, not the result, to know
  // whether there is something to show.
  EXPECT_FALSE(store.Save([] { return FourCC(0); }));
  EXPECT_EQ(store.saveNotice(), "");
}

}  // namespace
}  // namespace glimmerbox
