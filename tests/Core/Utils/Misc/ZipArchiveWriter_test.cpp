/*
 * Writes archives with ZipArchiveWriter and reads them back with minizip's unzip functions, so the
 * result is judged by an independent reader. The writer is used in a fixed order: Open, then
 * OpenEntry, Write and CloseEntry for each entry, then Close. The source file supplies an entry's
 * name and date, while its content comes from the Write calls.
 */
#include "Core/Utils/Misc/ZipArchiveWriter.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace Core_Utils_Misc_ZipArchiveWriter_test {
namespace {

class ZipArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("zipwriter_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    archive = (dir / "logs.zip").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Creates a real file, so that OpenEntry finds a last-write time, and returns its full path.
  // Binary mode keeps the bytes unchanged.
  std::string WriteFile(const char* name, const std::string& content) {
    std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }

  std::filesystem::path dir;
  std::string archive;
};

// Reads the entry that the caller has made current and fills in its info and name. The info has to
// come first because it gives the size of the buffer. The whole entry is read in one call, since
// minizip compares the CRC only once everything has been read.
std::string ReadEntry(unzFile uz, unz_file_info* info, char* name, u32 nameCap) {
  EXPECT_EQ(unzGetCurrentFileInfo(uz, info, name, nameCap, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(unzOpenCurrentFile(uz), UNZ_OK);
  std::string data(info->uncompressed_size, '\0');
  const int n = unzReadCurrentFile(uz, data.data(), static_cast<unsigned>(data.size()));
  EXPECT_EQ(n, static_cast<int>(data.size()));
  // unzCloseCurrentFile checks the CRC-32 of what was read.
  EXPECT_EQ(unzCloseCurrentFile(uz), UNZ_OK);
  return data;
}

TEST_F(ZipArchiveWriterTest, EntriesReadBackWithTheirContentDatesAndMethods) {
  std::string log;
  for (int i = 0; i < 2000; ++i) log += "line " + std::to_string(i) + " of the game log\n";
  const std::string gameLog = WriteFile("game.log", log);
  const std::string netLog = WriteFile("net.log", "short");

  ZipArchiveWriter zip;
  ASSERT_TRUE(zip.Open(archive.c_str()));
  EXPECT_TRUE(zip.OpenEntry(gameLog.c_str(), ZipArchiveWriter::kFastest));
  EXPECT_EQ(zip.entryOpen, 1);
  // Splits the content over two calls to show that they continue the same entry.
  EXPECT_TRUE(zip.Write(log.data(), 1000));
  EXPECT_TRUE(zip.Write(log.data() + 1000, static_cast<u32>(log.size() - 1000)));
  EXPECT_TRUE(zip.CloseEntry());
  EXPECT_EQ(zip.entryOpen, 0);
  EXPECT_TRUE(zip.OpenEntry(netLog.c_str(), ZipArchiveWriter::kStore));
  EXPECT_TRUE(zip.Write("short", 5));
  EXPECT_TRUE(zip.CloseEntry());
  EXPECT_TRUE(zip.Close("log upload"));
  EXPECT_EQ(zip.handle, nullptr);
  EXPECT_TRUE(zip.Close("again"));  // nothing open: true

  unzFile uz = unzOpen64(archive.c_str());
  ASSERT_NE(uz, nullptr);
  unz_global_info global;
  ASSERT_EQ(unzGetGlobalInfo(uz, &global), UNZ_OK);
  EXPECT_EQ(global.number_entry, 2u);
  char comment[64] = {};
  // The call returns the number of bytes copied, and "log upload" has ten.
  EXPECT_EQ(unzGetGlobalComment(uz, comment, sizeof(comment)), 10);
  EXPECT_STREQ(comment, "log upload");

  char name[512];
  unz_file_info info;
  ASSERT_EQ(unzGoToFirstFile(uz), UNZ_OK);
  EXPECT_EQ(ReadEntry(uz, &info, name, sizeof(name)), log);
  // The entry name is the full path given to OpenEntry, not just the file name.
  EXPECT_EQ(std::string(name), gameLog);
  EXPECT_EQ(info.compression_method, 8u);  // deflated
  EXPECT_LT(info.compressed_size, info.uncompressed_size / 4);
  EXPECT_EQ(info.dosDate, ZipArchiveWriter::DosDateOfFile(gameLog.c_str()));
  // The DOS date is the file's local last-write time.
  struct stat st;
  ASSERT_EQ(stat(gameLog.c_str(), &st), 0);
  tm local{};
  localtime_r(&st.st_mtime, &local);
  // The C library counts years from 1900 while minizip reports the full year. Months start at 0 in
  // both.
  EXPECT_EQ(info.tmu_date.tm_year, static_cast<uLong>(local.tm_year + 1900));
  EXPECT_EQ(info.tmu_date.tm_mon, static_cast<uLong>(local.tm_mon));
  EXPECT_EQ(info.tmu_date.tm_mday, static_cast<uLong>(local.tm_mday));
  EXPECT_EQ(info.tmu_date.tm_min, static_cast<uLong>(local.tm_min));
  // DOS times store seconds in steps of two, so 37 reads back as 36.
  EXPECT_EQ(info.tmu_date.tm_sec, static_cast<uLong>(local.tm_sec & ~1));

  ASSERT_EQ(unzGoToNextFile(uz), UNZ_OK);
  EXPECT_EQ(ReadEntry(uz, &info, name, sizeof(name)), "short");
  EXPECT_EQ(unzGoToNextFile(uz), UNZ_END_OF_LIST_OF_FILE);
  unzClose(uz);
}

TEST_F(ZipArchiveWriterTest, LevelKindsAndMissingFileDate) {
  EXPECT_EQ(ZipArchiveWriter::CompressionLevel(0), 0);
  EXPECT_EQ(ZipArchiveWriter::CompressionLevel(1), 1);
  EXPECT_EQ(ZipArchiveWriter::CompressionLevel(2), 9);
  // -1 is zlib's code for its default level. The unknown kind 7 falls back to 0, which means no
  // compression.
  EXPECT_EQ(ZipArchiveWriter::CompressionLevel(3), -1);
  EXPECT_EQ(ZipArchiveWriter::CompressionLevel(7), 0);
  EXPECT_EQ(ZipArchiveWriter::DosDateOfFile((dir / "missing.log").string().c_str()), 0u);

  ZipArchiveWriter zip;
  ASSERT_TRUE(zip.Open(archive.c_str()));
  // No such file exists, so the date is 0, yet the entry is still created and can be written.
  zip.OpenEntry("missing.log", ZipArchiveWriter::kBest);
  zip.Write("abc", 3);
  zip.Close(nullptr);  // finishes the open entry
  unzFile uz = unzOpen64(archive.c_str());
  ASSERT_NE(uz, nullptr);
  char name[64];
  unz_file_info info;
  ASSERT_EQ(unzGoToFirstFile(uz), UNZ_OK);
  EXPECT_EQ(ReadEntry(uz, &info, name, sizeof(name)), "abc");
  // A zero date is written by the library as its empty date: day 0 of 1980, midnight.
  EXPECT_EQ(info.dosDate & ~(1u << 21), 0u);
  EXPECT_EQ(info.tmu_date.tm_mday, 0u);
  unzClose(uz);
}

TEST(ZipArchiveWriterDeath, MisuseTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing has been opened, so each call must trap. Close is the exception: it returns true when
  // nothing is open.
  ZipArchiveWriter zip;
  EXPECT_DEATH(zip.OpenEntry("a", 1), "");
  EXPECT_DEATH(zip.Write("a", 1), "");
  EXPECT_DEATH(zip.CloseEntry(), "");
}

}  // namespace
}  // namespace Core_Utils_Misc_ZipArchiveWriter_test
