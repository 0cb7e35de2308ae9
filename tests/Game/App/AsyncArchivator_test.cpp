/*
 * Checks how an archive task packs a replay's bytes into a zip with a single entry. The fixture's
 * helper fills in a task and calls its Run() directly, so the result is ready when the helper
 * returns. The tests that produce an archive then reopen it with minizip and compare the entry's
 * name, bytes and header fields with what went in. Each test gets its own temporary folder, while
 * the working directory is shared by the whole process and must be put back by a test that changes
 * it.
 */
#include "Game/App/AsyncArchivator.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/FileSystem/TempDir.h"

namespace Game_App_AsyncArchivator_test {
namespace {

struct Entry {
  std::string name;
  std::string data;
  unz_file_info info{};
};

// The archive's entries, each read back (its CRC-32 checked by the library on close).
std::vector<Entry> ReadArchive(const std::string& path) {
  std::vector<Entry> out;
  unzFile uz = unzOpen(path.c_str());
  EXPECT_NE(uz, nullptr) << path;
  // The empty list makes the callers' ASSERT on the size stop the test before it touches
  // entries[0].
  if (!uz) return out;
  for (int rc = unzGoToFirstFile(uz); rc == UNZ_OK; rc = unzGoToNextFile(uz)) {
    Entry e;
    char name[512] = {};
    EXPECT_EQ(unzGetCurrentFileInfo(uz, &e.info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    e.name = name;
    EXPECT_EQ(unzOpenCurrentFile(uz), UNZ_OK);
    // The read has to take the entry to its end, since minizip compares the CRC on close only when
    // no bytes are left.
    e.data.resize(e.info.uncompressed_size);
    if (!e.data.empty()) {
      EXPECT_EQ(unzReadCurrentFile(uz, e.data.data(), static_cast<unsigned>(e.data.size())),
                static_cast<int>(e.data.size()));
    }
    EXPECT_EQ(unzCloseCurrentFile(uz), UNZ_OK);
    out.push_back(std::move(e));
  }
  unzClose(uz);
  return out;
}

class AsyncArchivatorTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
  // Serves successful and failing runs alike: finished must be set in both, and done is left for
  // each test to check.
  void Run(AsyncArchivator::ArchiveTask& task, const std::string& replayPath, const std::string& archive,
           const std::string& data) {
    task.replayPath = StringView(replayPath.c_str());
    task.archivePath = StringView(archive.c_str());
    task.data.assign(data.begin(), data.end());
    task.Run();
    EXPECT_TRUE(task.finished.load());
  }
  TempDir m_dir;
};

TEST_F(AsyncArchivatorTest, EntryNameIsTheLastPathComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"replays/canyon.qzreplay", "canyon.qzreplay"},
      {"C:\\Users\\me\\replays\\canyon.qzreplay", "canyon.qzreplay"},
      {"a\\b/c.qzreplay", "c.qzreplay"},
      {"canyon.qzreplay", "canyon.qzreplay"},
      {"replays/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(AsyncArchivator::EntryName(StringView(c.path)).sv()), c.name) << c.path;
}

TEST_F(AsyncArchivatorTest, OneDeflatedEntryWithTheReplayBytesAndTheEpochDateWhenNoFileHasItsName) {
  std::string data;
  // The text repeats every 37 frames, so it packs well: 43645 bytes in all, and the size check
  // below wants fewer than 10911 compressed.
  for (int i = 0; i < 5000; ++i) data += "frame " + std::to_string(i % 37) + ";";
  AsyncArchivator::ArchiveTask task;
  Run(task, "no/such/folder/nowhere_1c7f.qzreplay", m_dir / "out.zip", data);
  EXPECT_TRUE(task.done);
  const std::vector<Entry> entries = ReadArchive(m_dir / "out.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "nowhere_1c7f.qzreplay");
  EXPECT_EQ(entries[0].data, data);
  EXPECT_EQ(entries[0].info.compression_method, 8u);  // deflate
  EXPECT_LT(entries[0].info.compressed_size, data.size() / 4);
  // 1980, month 1, day 0, midnight.
  EXPECT_EQ(entries[0].info.dosDate, 0x0020u << 16);
}

TEST_F(AsyncArchivatorTest, EmptyDataGivesOneEmptyEntry) {
  AsyncArchivator::ArchiveTask task;
  Run(task, "empty.qzreplay", m_dir / "empty.zip", "");
  EXPECT_TRUE(task.done);
  const std::vector<Entry> entries = ReadArchive(m_dir / "empty.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "empty.qzreplay");
  EXPECT_TRUE(entries[0].data.empty());
}

TEST_F(AsyncArchivatorTest, EntryCarriesTheLocalLastWriteTimeOfAFileOfItsBareName) {
  m_dir.Put("dated.qzreplay", "x");
  tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 17;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  // A negative value lets mktime work out whether daylight saving applies, so the file's local
  // time stays 13:45:30.
  local.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = mktime(&local);
  ASSERT_EQ(utime((m_dir / "dated.qzreplay").c_str(), &times), 0);

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
  AsyncArchivator::ArchiveTask task;
  // The folder of the replay path plays no part: the name alone is looked up.
  Run(task, "elsewhere\\dated.qzreplay", m_dir / "dated.zip", "replay");
  // Goes back before the ASSERT on the entries, which would leave the test early and strand later
  // tests in the temporary folder.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(task.done);
  const std::vector<Entry> entries = ReadArchive(m_dir / "dated.zip");
  ASSERT_EQ(entries.size(), 1u);
  // DOS dates count years from 1980 and months from 1, so 2024 gives 44 and tm_mon 4 gives 5.
  // Seconds are stored in steps of two: 30 becomes 15.
  const u32 date = (44u << 9) | (5u << 5) | 17u;
  const u32 time = (13u << 11) | (45u << 5) | 15u;
  EXPECT_EQ(entries[0].info.dosDate, (date << 16) | time);
}

TEST_F(AsyncArchivatorTest, AnArchiveThatCannotBeCreatedIsLoggedAndLeavesDoneFalse) {
  LogCapture log;
  AsyncArchivator::ArchiveTask task;
  // Starts as true so that the false expected below can only come from Run() clearing it.
  task.done = true;
  const std::string archive = m_dir / "missing/folder/out.zip";
  Run(task, "r.qzreplay", archive, "data");
  EXPECT_FALSE(task.done);
  EXPECT_TRUE(log.Has(LOG_ERROR, "AsyncArchivator::ArchiveTask::Run(): failed to create archive for replay '" +
                                     archive + "'"));
}

}  // namespace
}  // namespace Game_App_AsyncArchivator_test
