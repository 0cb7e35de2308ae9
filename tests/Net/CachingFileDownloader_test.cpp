// The caching downloader against nginx serving a temporary folder: nginx's access log tells which
// fetches went to the network.
#include "Net/CachingFileDownloader.h"

#include <cstring>

#include "HttpTestSupport.h"
#include "Net/NetTestSupport.h"

namespace Net_CachingFileDownloader_test {
using namespace nettest;

namespace {

// The time FixedClock hands out, in milliseconds. It keeps its value from one test to the next, so
// a test that installs FixedClock sets this first.
i64 g_now = 0;
i64 FixedClock() { return g_now; }

// Searching resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads the whole file from its start through the handle, so a test sees what the handle gives and
// not what lies at some path. An empty file skips the read.
std::string Contents(FileHandle& f) {
  std::string s(f.Size(), '\0');
  if (!s.empty()) f.ReadAt(s.data(), 0, static_cast<u32>(s.size()));
  return s;
}

class DownloaderTest : public ::testing::Test {
 protected:
  // One nginx and one folder serve the whole suite, and the access log grows from test to test.
  // That is why the tests use file names of their own: a name used twice would add the other
  // test's requests to the count.
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    s_nginx = new Nginx(*s_dir);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from and logs to.
    delete s_nginx;
    delete s_dir;
  }
  // Each test starts with a new client and an empty cache folder, since gtest builds a new fixture
  // object, and with it m_cacheDir, for each test. The variable is set before the client is
  // created, and the tests then drive the transfers themselves.
  void SetUp() override {
    ASSERT_TRUE(s_nginx->ready);
    SetVar("Curl.PerformInThread", "0");
    ASSERT_TRUE(HTTPClient::Create());
    CachingFileDownloader::SetClock(nullptr);
    m_folder = m_cacheDir / "cache";
    CachingFileDownloader::SetFolder(SV(m_folder));
  }
  void TearDown() override {
    // The downloader is shut down while the HTTP client still exists, because transfers in flight
    // have to be failed first. Resetting the clock keeps a FixedClock from leaking into the next
    // test.
    CachingFileDownloader::Shutdown();
    CachingFileDownloader::SetClock(nullptr);
    HTTPClient::Destroy();
  }
  // A file served by nginx under /files/<name>, with its URL.
  std::string Serve(const std::string& name, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the URL is returned. Serving a name again replaces the old content.
    std::ofstream(s_nginx->FilesDir() + "/" + name, std::ios::binary) << content;
    return s_nginx->Url("/files/" + name);
  }
  // nginx writes its log line after the answer went out: wait for the count that is expected.
  int Requests(const std::string& name, int expected) {
    // Polls for up to about two seconds and returns the count it last saw, so too few requests end
    // in a failed comparison and not in a hang.
    int n = 0;
    for (int waited = 0; waited < 2000; waited += 10) {
      // The blank after the name ends the path in the log line, so a longer name that starts the
      // same way is not counted.
      n = CountOf(s_nginx->AccessLog(), "GET /files/" + name + " ");
      if (n >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return n;
  }
  // Drives the future to its end and moves the handle out of it, so a future can be taken once.
  // The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
  static FileHandle Take(CachingFileDownloader::FileFuture& f) {
    EXPECT_TRUE(Pump(f));
    EXPECT_EQ(f.Code(), ErrorCode::OK) << ErrorCodeName(f.Code());
    return std::move(f.GetResult().value);
  }
  // Cache files of the folder (names without the index).
  int CacheFiles() {
    // Stays -1 when the command cannot start or prints no number, so a failure to count cannot
    // pass for an empty folder.
    int n = -1;
    FILE* p = popen(("ls " + m_folder + " | grep -v cache.index | wc -l").c_str(), "r");
    if (p) {
      if (fscanf(p, "%d", &n) != 1) n = -1;
      pclose(p);
    }
    return n;
  }

  static TempDir* s_dir;
  static Nginx* s_nginx;
  // Not static, unlike the two above: the cache must be new for each test, while the server is
  // shared.
  TempDir m_cacheDir;
  std::string m_folder;
};
TempDir* DownloaderTest::s_dir = nullptr;
Nginx* DownloaderTest::s_nginx = nullptr;

TEST_F(DownloaderTest, SecondFetchIsServedFromDiskAndTheCacheSurvivesARestart) {
  const std::string url = Serve("a.png", "picture-bytes");
  auto first = CachingFileDownloader::Fetch(SV(url));
  FileHandle a = Take(first);
  EXPECT_EQ(Contents(a), "picture-bytes");
  EXPECT_EQ(Requests("a.png", 1), 1);

  auto second = CachingFileDownloader::Fetch(SV(url));
  ASSERT_TRUE(second.IsReady());  // from disk, no transfer
  FileHandle b = Take(second);
  EXPECT_EQ(Contents(b), "picture-bytes");
  EXPECT_EQ(Requests("a.png", 1), 1);

  // A restart: the index is written at shutdown and read by the next first fetch.
  CachingFileDownloader::Shutdown();
  // The client is replaced as well, so nothing held in memory by the old one can answer the third
  // fetch.
  HTTPClient::Destroy();
  ASSERT_TRUE(HTTPClient::Create());
  // After Shutdown, Fetch refuses to work until a folder is set again.
  CachingFileDownloader::SetFolder(SV(m_folder));
  auto third = CachingFileDownloader::Fetch(SV(url));
  ASSERT_TRUE(third.IsReady());
  FileHandle c = Take(third);
  EXPECT_EQ(Contents(c), "picture-bytes");
  EXPECT_EQ(Requests("a.png", 1), 1);
}

TEST_F(DownloaderTest, ASignedUrlsQueryValuesStayOutOfTheLog) {
  // Installed before the fetch, as the lines checked below are written while the request starts
  // and completes.
  NetTest::LogCatcher logs;
  const std::string url = Serve("signed.png", "signed-bytes") + "?Expires=9&Signature=s1gn3d";
  auto f = CachingFileDownloader::Fetch(SV(url));
  FileHandle a = Take(f);
  EXPECT_EQ(Contents(a), "signed-bytes");
  EXPECT_EQ(logs.CountAny("s1gn3d"), 0);
  // The closing quote belongs to the pattern: it proves that the logged URL ends right after the
  // masked value.
  const std::string shown = "/files/signed.png?Expires=*&Signature=*'";
  EXPECT_EQ(logs.CountAny("new request for '" + s_nginx->Url(shown)), 1);
  EXPECT_EQ(logs.CountAny("HandleHTTPResponse for '" + s_nginx->Url(shown)), 1);
}

TEST_F(DownloaderTest, ConcurrentFetchesShareOneTransfer) {
  const std::string url = Serve("shared.bin", std::string(70000, 'x'));
  auto f1 = CachingFileDownloader::Fetch(SV(url));
  auto f2 = CachingFileDownloader::Fetch(SV(url));
  // Checked before anything is pumped, so both futures are still waiting and one transfer stands
  // for the two.
  EXPECT_EQ(CachingFileDownloader::InFlightCount(), 1u);
  FileHandle a = Take(f1);
  FileHandle b = Take(f2);
  EXPECT_NE(a.File(), b.File());  // each waiter opens the file for itself
  EXPECT_EQ(Contents(a).size(), 70000u);
  EXPECT_EQ(Contents(b), Contents(a));
  EXPECT_EQ(Requests("shared.bin", 1), 1);
}

TEST_F(DownloaderTest, DamagedCacheIsFetchedAgain) {
  const std::string url = Serve("d.png", "first");
  auto f = CachingFileDownloader::Fetch(SV(url));
  // The returned handle is dropped at once, so the test holds no open handle on the cached file
  // when it deletes it.
  Take(f);
  const u32 at = CachingFileDownloader::GetCache().Find(SV(url));
  ASSERT_NE(at, CachingFileDownloader::kNoEntry);
  // Copied now because the entry is about to be dropped. The id in decimal is also the name of the
  // cached file.
  const u64 oldId = CachingFileDownloader::GetCache().At(at).fileId;

  // The cached file is gone: the entry is dropped and the URL downloaded under a new name.
  ASSERT_EQ(std::remove((m_folder + "/" + std::to_string(oldId)).c_str()), 0);
  // New content under the same URL tells a real download from a stale copy.
  Serve("d.png", "second");
  auto again = CachingFileDownloader::Fetch(SV(url));
  FileHandle h = Take(again);
  EXPECT_EQ(Contents(h), "second");
  EXPECT_EQ(Requests("d.png", 2), 2);
  const u32 now = CachingFileDownloader::GetCache().Find(SV(url));
  ASSERT_NE(now, CachingFileDownloader::kNoEntry);
  EXPECT_NE(CachingFileDownloader::GetCache().At(now).fileId, oldId);

  // A cut-short index is dropped whole at the next start and everything is fetched again.
  CachingFileDownloader::Shutdown();
  const std::string index = ReadFile(m_folder + "/cache.index");
  ASSERT_GT(index.size(), 10u);
  // An entry ends in an 8-byte expiry, so cutting 5 bytes leaves 3 of them: the count and the URL
  // still read well, and the damage shows at the very end.
  std::ofstream(m_folder + "/cache.index", std::ios::binary) << index.substr(0, index.size() - 5);
  CachingFileDownloader::SetFolder(SV(m_folder));
  // Must exist before the fetch below, since that fetch is what reads the index and logs the drop.
  LogCapture log;
  auto third = CachingFileDownloader::Fetch(SV(url));
  EXPECT_FALSE(third.IsReady());
  Take(third);
  EXPECT_EQ(Requests("d.png", 3), 3);
  EXPECT_TRUE(log.Has(LOG_INFO, "dropping cache as invalid"));
}

TEST_F(DownloaderTest, FailedStatusFailsEveryWaiterAndKeepsNoEntry) {
  // Nothing was served under this name, so nginx answers 404.
  const std::string url = s_nginx->Url("/files/missing.png");
  auto f1 = CachingFileDownloader::Fetch(SV(url));
  auto f2 = CachingFileDownloader::Fetch(SV(url));
  ASSERT_TRUE(Pump(f1));
  ASSERT_TRUE(Pump(f2));
  EXPECT_EQ(f1.Code(), ErrorCode::NETWORK);
  EXPECT_EQ(f2.Code(), ErrorCode::NETWORK);
  EXPECT_EQ(CachingFileDownloader::GetCache().Find(SV(url)), CachingFileDownloader::kNoEntry);
  // A failed download must leave no file behind either, not just no index entry.
  EXPECT_EQ(CacheFiles(), 0);
}

TEST_F(DownloaderTest, EntryExpiresOneMillisecondAfterItsExpiry) {
  const std::string url = Serve("e.png", "e");
  // With the clock frozen, the entry's expiry is exactly this value plus kLifetimeMs.
  g_now = 1'700'000'000'000;
  CachingFileDownloader::SetClock(FixedClock);
  auto f = CachingFileDownloader::Fetch(SV(url));
  Take(f);
  g_now += CachingFileDownloader::kLifetimeMs;  // exactly the expiry: still served from disk
  auto same = CachingFileDownloader::Fetch(SV(url));
  EXPECT_TRUE(same.IsReady());
  Take(same);
  // One millisecond past the expiry set by the first download. The fetch from disk just before did
  // not extend it, otherwise this one would be ready too.
  g_now += 1;
  auto later = CachingFileDownloader::Fetch(SV(url));
  EXPECT_FALSE(later.IsReady());
  Take(later);
  EXPECT_EQ(Requests("e.png", 2), 2);
}

TEST_F(DownloaderTest, ShutdownFailsTransfersInFlightAndDisablesFetch) {
  // A server that accepts and never answers keeps the transfer in flight.
  SilentServer silent;
  const std::string url = silent.Url("/slow.png");
  auto f = CachingFileDownloader::Fetch(SV(url));
  // A few rounds get the transfer under way; the assertion after them makes sure it is still open
  // when Shutdown comes.
  for (int i = 0; i < 10; ++i) HTTPClient::Get()->Update();
  ASSERT_FALSE(f.IsReady());
  CachingFileDownloader::Shutdown();
  // No Update runs in between: Shutdown itself completes the waiting futures. TearDown calls it
  // again, so a second call must do no harm.
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
  EXPECT_EQ(CachingFileDownloader::InFlightCount(), 0u);

  // No folder was set after Shutdown, so the fetch is refused at once instead of waiting for a
  // transfer.
  auto refused = CachingFileDownloader::Fetch(SV(Serve("x.png", "x")));
  ASSERT_TRUE(refused.IsReady());
  EXPECT_EQ(refused.Code(), ErrorCode::OPERATION_CANCELLED);
}

TEST_F(DownloaderTest, TwoAdditionsInOneMillisecondGetDistinctNames) {
  // The frozen clock gives both additions the same time, so names built from the time alone would
  // collide.
  g_now = 1'700'000'000'000;
  CachingFileDownloader::SetClock(FixedClock);
  auto f1 = CachingFileDownloader::Fetch(SV(Serve("n1.png", "1")));
  auto f2 = CachingFileDownloader::Fetch(SV(Serve("n2.png", "2")));
  FileHandle a = Take(f1);
  FileHandle b = Take(f2);
  EXPECT_NE(Str(a.Path()), Str(b.Path()));
  EXPECT_EQ(Contents(a), "1");
  EXPECT_EQ(Contents(b), "2");
}

TEST_F(DownloaderTest, TestFetchCommandReportsTheCachedFile) {
  // 3000 / 1024 is 2.93, which the command reports as 2.9Kb.
  const std::string url = Serve("cmd.png", std::string(3000, 'c'));
  LogCapture log;
  // Quoted: "//" would start a comment of the console line.
  ASSERT_TRUE(CmdSystem::ExecuteLine(("CachingFileDownloader.TestFetch \"" + url + "\"").c_str()));
  // The command gives the test no future to wait on, so the log line marks the end. The number of
  // rounds bounds the wait if it never comes.
  for (int i = 0; i < 2000 && !log.Has(LOG_INFO, "CachingFileDownloader.TestFetch: downloaded"); ++i) {
    HTTPClient::Get()->Update();
    HTTPClient::Get()->WaitForActivity(5);
  }
  EXPECT_TRUE(log.Has(LOG_INFO, "CachingFileDownloader.TestFetch: downloaded 2.9Kb, cached at '" + m_folder + "/"));
  ASSERT_TRUE(
      CmdSystem::ExecuteLine(("CachingFileDownloader.TestFetch \"" + s_nginx->Url("/files/none.png") + "\"").c_str()));
  for (int i = 0; i < 2000 && !log.Has(LOG_ERROR, "CachingFileDownloader.TestFetch:"); ++i) {
    HTTPClient::Get()->Update();
    HTTPClient::Get()->WaitForActivity(5);
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "CachingFileDownloader.TestFetch: ErrorCode::NETWORK"));
}

// The index file's bytes: count, then per entry the URL with its zero byte, fileId and expiry.
std::string Entry(const std::string& url, u64 id, i64 expiry) {
  std::string s = url + '\0';
  s.append(reinterpret_cast<const char*>(&id), 8);
  s.append(reinterpret_cast<const char*>(&expiry), 8);
  return s;
}
std::string Count(u32 n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

TEST(DownloaderIndex, DecodeKeepsWholeFilesAndDropsBrokenOnes) {
  // A refused file leaves the cache empty even when whole entries came before the damage, as with
  // three announced and two held. The cut at 14 bytes keeps the 11 of the URL with its zero and 3
  // of the id. The huge count must fail for lack of bytes, not be believed.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    u32 count;
  } cases[] = {
      {"empty file", "", true, 0},
      {"two entries", Count(2) + Entry("http://a/1", 7, 100) + Entry("http://a/2", 8, 200), true, 2},
      {"duplicate overwrites", Count(2) + Entry("http://a/1", 7, 100) + Entry("http://a/1", 9, 300), true, 1},
      {"more announced than held", Count(3) + Entry("http://a/1", 7, 100) + Entry("http://a/2", 8, 200), false, 0},
      {"cut inside an entry", Count(1) + Entry("http://a/1", 7, 100).substr(0, 14), false, 0},
      {"url without its zero", Count(1) + "http://a/1", false, 0},
      {"short count", std::string("\x01\x00", 2), false, 0},
      {"huge count, no entries", Count(0xFFFFFFFFu), false, 0},
  };
  for (const Case& c : cases) {
    CachingFileDownloader::Cache cache;
    cache.Rebucket(16);
    const bool ok = cache.Decode(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size(), "test");
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(cache.Count(), c.count) << c.what;
  }
  CachingFileDownloader::Cache cache;
  cache.Rebucket(16);
  // Encoding what was decoded must give the same bytes, so the order of the entries is kept as
  // well.
  const std::string two = Count(2) + Entry("http://a/1", 7, 100) + Entry("http://a/2", 8, 200);
  ASSERT_TRUE(cache.Decode(reinterpret_cast<const u8*>(two.data()), two.size(), "test"));
  Vector<u8> out;
  cache.Encode(out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), two);
}

TEST(DownloaderIndex, RemovalRelinksTheMovedEntry) {
  CachingFileDownloader::Cache cache;
  cache.Rebucket(2);  // few buckets: long chains
  for (int i = 0; i < 20; ++i) cache.Append(SV("u" + std::to_string(i)));
  // Drops 0, 3, ... 18, seven of the twenty. Each index is looked up right before its removal, so
  // none found earlier is relied on.
  for (int i = 0; i < 20; i += 3) cache.RemoveAt(cache.Find(SV("u" + std::to_string(i))));
  for (int i = 0; i < 20; ++i) {
    const bool present = cache.Find(SV("u" + std::to_string(i))) != CachingFileDownloader::kNoEntry;
    EXPECT_EQ(present, i % 3 != 0) << i;
  }
  // Bytes of 0x80 and above are sign-extended into the hash.
  const char text[] = "http://x/\xC3\xA9";
  // Both start as 32-bit FNV-1a and differ in how a byte is widened: 0xC3 enters the first as
  // 0x000000C3 and the second as 0xFFFFFFC3.
  u32 textbook = 0x811C9DC5u, extended = 0x811C9DC5u;
  for (const char* c = text; *c; ++c) {
    textbook = (textbook ^ static_cast<u8>(*c)) * 16777619u;
    // The cast through signed char gives the same result where plain char is unsigned.
    extended = (extended ^ static_cast<u32>(static_cast<i32>(static_cast<signed char>(*c)))) * 16777619u;
  }
  EXPECT_EQ(CacheUrlHash(StringView(text)), extended);
  // Shows that the text can tell the two apart; with plain ASCII both hashes would be equal.
  EXPECT_NE(CacheUrlHash(StringView(text)), textbook);
}

}  // namespace
}  // namespace Net_CachingFileDownloader_test
