/*
 * Checks files opened directly on disk: open modes, reading, writing, and the two ways in which
 * failures are handled. A file that cannot be opened gives an invalid handle and no log line,
 * while a failing read on an open file is logged as fatal and ends the process. The fatal cases
 * run in a child process, where a stop function exits with a code the test can recognize.
 */
#include "Core/FileSystem/NativeFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>

#include "Core/FileSystem/FileIOError.h"
#include "TempDir.h"

namespace Core_FileSystem_NativeFile_test {
namespace {

// Death tests compare their pattern with what the child writes to stderr, so the log has to be
// sent there.
struct StderrListener : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
  }
};

TEST(NativeFile, OpenModesAndOrdinaryFailures) {
  TempDir dir;
  LogCapture log;
  // Reading a missing file: invalid handle, nothing logged.
  EXPECT_FALSE(OpenNativeFile(SV(dir / "missing.txt"), 0, 3));
  EXPECT_FALSE(OpenNativeFile(SV(dir / "no/such/folder.txt"), 0, 3));
  // A folder is not a file to read.
  EXPECT_FALSE(OpenNativeFile(SV(dir.path()), 0, 3));
  EXPECT_TRUE(log.lines.empty());

  // Writing creates the missing folders and the file.
  {
    // The scope closes the handle before the content is read back, as in the blocks below.
    FileHandle h = OpenNativeFile(SV(dir / "a/b/c/new.bin"), 1, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.Write("0123456789", 10), 10u);
  }
  EXPECT_EQ(TempDir::Read(dir / "a/b/c/new.bin"), "0123456789");

  // Mode 2 starts at the end of an existing file, at 0 for a new one; mode 1 truncates.
  {
    FileHandle h = OpenNativeFile(SV(dir / "a/b/c/new.bin"), 2, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.File()->Tell(), 10u);
    h.Write("AB", 2);
  }
  EXPECT_EQ(TempDir::Read(dir / "a/b/c/new.bin"), "0123456789AB");
  {
    FileHandle h = OpenNativeFile(SV(dir / "fresh.log"), 2, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.File()->Tell(), 0u);
  }
  {
    FileHandle h = OpenNativeFile(SV(dir / "a/b/c/new.bin"), 1, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.Size(), 0u);
  }

  // A file where a folder should be: path not found, an ordinary result in every mode.
  dir.Put("plain", "x");
  EXPECT_FALSE(OpenNativeFile(SV(dir / "plain/child"), 1, 1));
  EXPECT_FALSE(OpenNativeFile(SV(dir / "plain/child"), 0, 1));
  EXPECT_TRUE(log.lines.empty());
}

TEST(NativeFile, ReadsWritesAndQueries) {
  TempDir dir;
  dir.Put("data.txt", "hello world");
  FileHandle h = OpenNativeFile(SV(dir / "data.txt"), 0, 3);
  ASSERT_TRUE(h);
  VfsFile* f = h.File();
  EXPECT_EQ(f->GetSize(), 11u);
  EXPECT_EQ(f->GetOpenMode(), 0u);
  EXPECT_GE(f->GetNativeHandle(), 0);
  EXPECT_EQ(std::string(f->GetName().sv()), dir / "data.txt");
  EXPECT_GT(f->GetLastWriteTime(), kFileTimeUnixEpoch);
  char buf[16] = {};
  // Only 11 - 6 = 5 bytes are left, so the read is short. The buffer starts zeroed, which ends the
  // string after "world".
  EXPECT_EQ(f->ReadAt(6, buf, 16), 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f->Tell(), 11u);
  // ReadAt moved the position to the end, so the next Read would return nothing without this.
  f->Seek(0);
  EXPECT_EQ(f->Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_TRUE(f->Flush());

  VfsReadDescription d;
  // Asks for 100 bytes from offset 4 and is clipped to the 11 - 4 = 7 that exist. The address of
  // the description also serves as the user pointer, which must come back unchanged.
  f->MakeReadRequest({4, 100, &d}, &d);
  EXPECT_EQ(d.source, f);
  EXPECT_EQ(d.readOffset, 4u);
  EXPECT_EQ(d.readBytes, 7u);
  EXPECT_FALSE(d.compressed);
  EXPECT_EQ(d.user, &d);
}

TEST(NativeFileDeathTest, ReadFailureOfAnOpenFileIsCritical) {
  // This style starts the test program afresh for the child, so threads or listeners of the parent
  // do not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  dir.Put("f", "abc");
  EXPECT_EXIT(
      {
        StderrListener l;
        LogDispatcher::AddListener(&l, LOG_ALL);
        SetCriticalIoStop([] { _exit(42); });
        FileHandle h = OpenNativeFile(SV(dir / "f"), 0, 3);
        close(static_cast<int>(h.File()->GetNativeHandle()));  // the system now fails every read
        char b[4];
        h.File()->Read(b, 3);
        _exit(0);
      },
      testing::ExitedWithCode(42), "\\[FATAL\\] File IO error: Bad file descriptor \\(9\\)");
}

// A code the system has no name for is still reported, with "?" as the text and the number kept.
TEST(NativeFileDeathTest, UnknownCodeGetsAQuestionMark) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StderrListener l;
        LogDispatcher::AddListener(&l, LOG_ALL);
        SetCriticalIoStop([] { _exit(42); });
        errno = 123456;
        ReportFileIOError();
        _exit(0);
      },
      testing::ExitedWithCode(42), "\\[FATAL\\] File IO error: \\? \\(123456\\)");
}

// Both counters are changed by the reporting threads and read in the stop function, so they are
// atomic.
std::atomic<int> g_fatalLines{0};
std::atomic<int> g_returned{0};
struct FatalCounter : ILogListener {
  void Write(u32 level, const char*, int, const char*) override {
    if (level == LOG_FATAL) g_fatalLines.fetch_add(1);
  }
};

TEST(NativeFileDeathTest, ConcurrentReportsGiveOneFatalLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The stop waits until the other reporter came back, then exits with the number of FATAL lines.
  EXPECT_EXIT(
      {
        static FatalCounter counter;
        LogDispatcher::AddListener(&counter, LOG_ALL);
        SetCriticalIoStop([] {
          while (g_returned.load() == 0) std::this_thread::yield();
          // One fatal line gives 10 + 1 = 11, the expected exit code; a second line would give 12.
          _exit(10 + g_fatalLines.load());
        });
        auto report = [] {
          // errno is separate for each thread, so each reporter sets its own.
          errno = EIO;
          ReportFileIOError();
          g_returned.fetch_add(1);
          for (;;) std::this_thread::yield();  // the stopping thread ends the process
        };
        std::thread a(report);
        std::thread b(report);
        a.join();
        b.join();
      },
      testing::ExitedWithCode(11), "");
}

TEST(NativeFile, ErrnoMapping) {
  EXPECT_EQ(SystemErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(SystemErrorFromErrno(ENOTDIR), 3u);
  EXPECT_EQ(SystemErrorFromErrno(EACCES), 5u);
  // Different errno values may share one code: EACCES and EPERM both give 5, ENAMETOOLONG and
  // EINVAL both give 123.
  EXPECT_EQ(SystemErrorFromErrno(EPERM), 5u);
  EXPECT_EQ(SystemErrorFromErrno(ENAMETOOLONG), 123u);
  EXPECT_EQ(SystemErrorFromErrno(EINVAL), 123u);
  // A value without a mapping of its own is passed on unchanged.
  EXPECT_EQ(SystemErrorFromErrno(EIO), static_cast<u32>(EIO));
}

}  // namespace
}  // namespace Core_FileSystem_NativeFile_test
