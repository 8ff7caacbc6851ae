/*
 * Checks that a settings save leaves the target file with either its complete old bytes or its
 * complete new bytes. The fixture writes a file with old values and keeps its bytes; the tests
 * then save new values through a set of file operations that can be stopped at one chosen step.
 * One test makes the step fail, another ends a forked child there, and a third kills a child that
 * saves in a loop. Results are judged by comparing whole files with the old bytes and with a
 * reference made by NewContents.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/settings/file_ops.h"
#include "platform/settings/registry_key.h"

namespace {

namespace fs = std::filesystem;
using platform::settings::Disposition;
using platform::settings::PosixFileOps;
using platform::settings::RegistryKey;

// The tests cast loop counters to this type, so the values must run from zero without gaps.
enum class Step {
  kMakeDirectories,
  kCreateTemporary,
  kWrite,
  kSync,
  kClose,
  kRename,
  kSyncDirectory
};
// Must equal the number of enumerators in Step; with a smaller number the loops would skip the
// last steps.
constexpr int kSteps = 7;

// The real steps, except that one chosen step either fails or ends the
// process on the spot, as a crash there would.
class InterruptedFileOps : public PosixFileOps {
 public:
  InterruptedFileOps(Step at_, bool crash_) : at(at_), crash(crash_) {}
  bool MakeDirectories(const fs::path& dir) override {
    return Reach(Step::kMakeDirectories) && PosixFileOps::MakeDirectories(dir);
  }
  int CreateTemporary(const fs::path& dir, fs::path* created) override {
    // A refused creation makes no file and leaves `created` untouched.
    return Reach(Step::kCreateTemporary) ? PosixFileOps::CreateTemporary(dir, created) : -1;
  }
  bool WriteAll(int fd, std::string_view bytes) override {
    // With about 200,000 bytes to save, some 100,000 are written before the failure or exit, so a
    // partly written file really exists at that moment.
    if (at == Step::kWrite) {  // half the bytes reach the file first
      PosixFileOps::WriteAll(fd, bytes.substr(0, bytes.size() / 2));
      return Reach(Step::kWrite);
    }
    return PosixFileOps::WriteAll(fd, bytes);
  }
  bool Sync(int fd) override { return Reach(Step::kSync) && PosixFileOps::Sync(fd); }
  bool Close(int fd) override {
    // The descriptor is closed for real before the step reports failure, so a simulated failure
    // does not leak it.
    const bool closed = PosixFileOps::Close(fd);
    return Reach(Step::kClose) && closed;
  }
  bool Rename(const fs::path& from, const fs::path& to) override {
    return Reach(Step::kRename) && PosixFileOps::Rename(from, to);
  }
  bool SyncDirectory(const fs::path& dir) override {
    return Reach(Step::kSyncDirectory) && PosixFileOps::SyncDirectory(dir);
  }

 private:
  bool Reach(Step step) {
    if (step != at) return true;
    // _exit runs no destructors or exit handlers, so no cleanup code gets a chance to tidy up,
    // just as in a crash.
    if (crash) _exit(0);
    return false;
  }
  Step at;
  bool crash;
};

class AtomicSaveTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running in parallel out of each other's folders.
    dir =
        fs::temp_directory_path() / ("atomic_save_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    file = dir / "Glimmerbox.reg";
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
    ASSERT_TRUE(key);
    key->SetString("Text", std::string(200000, 'o'));
    key->SetDword("Number", 1);
    ASSERT_TRUE(key->Close());
    old = ReadFile();
  }
  void TearDown() override { fs::remove_all(dir); }

  // A missing file reads as an empty string, which then fails the comparisons with the old and new
  // bytes.
  std::string ReadFile() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Saves the new values through `ops`; returns what Save said.
  bool SaveNewValues(platform::settings::FileOps& ops) {
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition, ops);
    if (!key) return false;
    key->SetString("Text", std::string(200000, 'n'));
    key->SetDword("Number", 2);
    return key->Close();
  }
  // Sets the old values and then the new ones on a fresh key, in a folder of its own, to get the
  // expected bytes without spelling out the file format.
  std::string NewContents() {
    fs::path other = dir / "expected";
    fs::create_directories(other);
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(other / "x.reg", &disposition);
    key->SetString("Text", std::string(200000, 'o'));
    key->SetDword("Number", 1);
    key->SetString("Text", std::string(200000, 'n'));
    key->SetDword("Number", 2);
    key->Close();
    std::ifstream in(other / "x.reg", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // FilesInFolder counts subfolders too, so this one must be gone before a test expects a count
    // of 1.
    fs::remove_all(other);
    return s.str();
  }
  int FilesInFolder() const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
  }

  fs::path dir;
  fs::path file;
  std::string old;
};

TEST_F(AtomicSaveTest, AFailedStepLeavesTheOldFileAndNoLeftovers) {
  const std::string fresh = NewContents();
  // If both contents were equal, the later comparisons could not tell an old file from a new one.
  ASSERT_NE(fresh, old);
  for (int s = 0; s < kSteps; ++s) {
    const Step step = static_cast<Step>(s);
    ASSERT_TRUE(fs::exists(file));
    InterruptedFileOps ops(step, /*crash=*/false);
    EXPECT_FALSE(SaveNewValues(ops)) << "step " << s;
    // Only a failed folder flush comes after the new file is in place.
    EXPECT_EQ(ReadFile(), step == Step::kSyncDirectory ? fresh : old) << "step " << s;
    EXPECT_EQ(FilesInFolder(), 1) << "step " << s;
    if (step == Step::kSyncDirectory) {
      std::ofstream(file, std::ios::binary) << old;
    }
  }
}

TEST_F(AtomicSaveTest, ACrashAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::string fresh = NewContents();
  for (int s = 0; s < kSteps; ++s) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InterruptedFileOps ops(static_cast<Step>(s), /*crash=*/true);
      SaveNewValues(ops);
      // The child must not return into the test framework, where TearDown would delete the folder
      // the parent still uses.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = ReadFile();
    EXPECT_TRUE(now == old || now == fresh) << "step " << s << ": " << now.size() << " bytes";
    // Steps 0 to 5 end before the rename takes place, so the old bytes remain; step 6 comes after
    // it, so the new bytes are there.
    EXPECT_EQ(now == fresh, s == static_cast<int>(Step::kSyncDirectory)) << "step " << s;
    std::ofstream(file, std::ios::binary) << old;
  }
}

// A real process killed at random moments while it saves over and over.
TEST_F(AtomicSaveTest, KillingASavingProcessNeverLeavesHalfAFile) {
  const std::string fresh = NewContents();
  // The fixed seed repeats the same delays on each run, though scheduling still shifts where the
  // kill lands.
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PosixFileOps ops;
      for (int i = 0;; ++i) {
        Disposition disposition{};
        std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition, ops);
        if (!key) _exit(1);
        // Even rounds write the new values and odd rounds the old ones, so both complete states
        // match a known byte string.
        key->SetString("Text", std::string(200000, i % 2 ? 'o' : 'n'));
        key->SetDword("Number", i % 2 ? 1 : 2);
        key->Close();
      }
    }
    // Waits 2,000 to 31,999 microseconds; a remainder of 12,345, for example, gives 14,345.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that could not open the key exits with 1 instead of dying by the signal, and is
    // caught here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";
    const std::string now = ReadFile();
    EXPECT_TRUE(now == old || now == fresh) << "round " << round << ": " << now.size() << " bytes";
    // A killed save may leave its temporary file behind, never a changed target.
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path() != file) fs::remove(entry.path());
  }
}

}  // namespace
