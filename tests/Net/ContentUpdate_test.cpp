// The content update downloader and its patch and CDN source. The patch service is a python3 HTTPS
// server (test certificate) that answers the version, torrent and seed-list requests from a state file
// the test writes, records every request, and also serves as a seed that corrupts the first answer to
// each range when asked to. The other seeds are nginx serving a folder (ranges answered with 206).
#include <gtest/gtest.h>

#include <map>

#include "Core/FileSystem/OsFiles.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Utils/Crypto/Sha.h"
#include "HttpTestSupport.h"
#include "Net/AsyncService.h"
#include "Net/ContentUpdate/ContentUpdateSource.h"
#include "Net/ContentUpdate/UpdateDownloader.h"

namespace Net_ContentUpdate_test {
using namespace nettest;

namespace {

// The state file is read anew for each request, so a test changes the answers without restarting
// the server. A request is logged before any sleep, so one that the client gives up on is recorded
// too. Sleeping spares seed and fallback paths. The set of ranges already served lives as long as
// the process, and it is filled only while corrupt_once is on.
const char kPatchScript[] = R"PY(
import json, os, sys, time, urllib.parse
from http.server import BaseHTTPRequestHandler
root = sys.argv[4]
served = set()
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def reply(self, code, body, extra=None):
        self.send_response(code)
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def handle_any(self):
        n = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(n).decode() if n else ""
        state = json.load(open(os.path.join(root, "state.json")))
        url = urllib.parse.urlsplit(self.path)
        with open(os.path.join(root, "requests.log"), "a") as f:
            f.write(json.dumps({"method": self.command, "path": url.path, "query": url.query, "body": body,
                                "range": self.headers.get("Range", "")}) + "\n")
        if state.get("sleep_meta") and not url.path.startswith("/seed/") and "fallback" not in url.path:
            time.sleep(state["sleep_meta"])
        p = url.path.replace("/fallback", "", 1)
        if p == "/fenitem/get_version.php":
            return self.reply(200, b"NOITEM" if state.get("noitem") else b"1")
        if p == "/fenitem/get_fen.php":
            return self.reply(200, state["torrent"].encode())
        if p == "/launcher/cdn_conf.php":
            return self.reply(200, json.dumps({"status": state.get("status", "ok"), "seeds": state["seeds"]}).encode())
        if url.path.startswith("/seed/"):
            path = os.path.join(root, "files", urllib.parse.unquote(url.path[len("/seed/"):]))
            if not os.path.isfile(path):
                return self.reply(404, b"missing")
            data = open(path, "rb").read()
            r = self.headers.get("Range", "")
            first, last = 0, len(data) - 1
            if r.startswith("bytes="):
                a, b = r[6:].split("-")
                first, last = int(a), int(b)
            piece = bytearray(data[first:last + 1])
            if state.get("corrupt_once") and r and (url.path, r) not in served:
                served.add((url.path, r))
                piece[0] ^= 0xFF
            return self.reply(206 if r else 200, bytes(piece))
        self.reply(404, b"unknown")
    do_GET = do_POST = handle_any
    def log_message(self, *args):
        pass
)PY";

// Same first three numbers as the client version set in SetUp and a higher last one, so the update
// applies.
constexpr const char* kVersion = "2.36.10.345000";
// Forty hex digits, the length the torrent text built in Publish announces for its name.
constexpr const char* kHash = "0123456789abcdef0123456789abcdef01234567";

// Writes lower-case digits. The case matters: RetriesRunOut relies on an upper-case hash never
// matching.
std::string Sha256Hex(const std::string& data) {
  u8 d[32];
  Sha256::Hash(data.data(), i32(data.size()), d);
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (u8 b : d) {
    s.push_back(k[b >> 4]);
    s.push_back(k[b & 15]);
  }
  return s;
}

// i * 131 repeats every 256 bytes, and i >> 7 shifts each such block, so the 1024-byte chunks of
// one file differ: with seed 1, chunk 0 starts with 17 and chunk 1 with 25. A chunk written to the
// wrong place therefore shows up in the comparison.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + size_t(seed) * 17 + (i >> 7)) & 0xFF);
  return s;
}

struct TestFile {
  std::string name;
  std::string data;
};

// The description of the files with chunks of `chunk` bytes.
std::string Description(const std::vector<TestFile>& files, u32 chunk, const char* base = "2.36.10.344899") {
  std::string x =
      std::string("<ContentUpdate base_version=\"") + base + "\" max_chunk_size=\"" + std::to_string(chunk) + "\">\n";
  for (const TestFile& f : files) {
    x += "  <File name=\"" + f.name + "\" size=\"" + std::to_string(f.data.size()) + "\">";
    // substr stops at the end of the data, which makes the last hash cover just the remainder. An
    // empty file gets no chunk at all.
    for (size_t at = 0; at < f.data.size(); at += chunk)
      x += "<Chunk hash=\"" + Sha256Hex(f.data.substr(at, chunk)) + "\"/>";
    x += "</File>\n";
  }
  return x + "</ContentUpdate>\n";
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The two servers live for the whole suite, while the client, the settings, the download folder
// and the published files are renewed for each test. Publish must come before a download, because
// it writes both what the seeds hold and what the patch service says about it.
class ContentUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    // The extra location answers 503 to everything below /broken/, which makes a seed that can be
    // reached but always fails.
    s_nginx = new Nginx(*s_dir, false, "", "    location /broken/ { return 503; }\n");
    // A failure here leaves s_ready false, so each test then stops in SetUp with a message.
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "patch", "IP:127.0.0.1"));
    // Qualified because ::testing::Test has a member named Run, which an unqualified call inside
    // the fixture would find first.
    nettest::Run("mkdir -p " + (*s_dir / "svc/files"));
    // The handler opens this file on every request, so it has to exist before the first one.
    std::ofstream(*s_dir / "svc/state.json") << "{}";
    s_patch =
        new PythonHttps(*s_dir / "patch.py", kPatchScript, *s_dir / "patch.pem", *s_dir / "patch.key", *s_dir / "svc");
    s_port = s_patch->port;
    s_ready = s_patch->ready;
  }
  static void TearDownTestSuite() {
    delete s_patch;
    delete s_nginx;
    delete s_dir;
  }
  void SetUp() override {
    ASSERT_TRUE(s_ready) << "the patch service did not start";
    ASSERT_TRUE(s_nginx->ready);
    Vesnor::async::AsyncService::Init();
    SetVar("Curl.PerformInThread", "0");
    // The service's certificate is the test's own, so the client is told to accept it before it is
    // created.
    SetVar("Curl.CABundle", (*s_dir / "patch.pem").c_str());
    ASSERT_TRUE(HTTPClient::Create());
    const std::string svc = "https://127.0.0.1:" + std::to_string(s_port);
    SetVar("cl_fenVersionUrl", (svc + "/fenitem/get_version.php?proj=qz_patches").c_str());
    SetVar("cl_fenTorrentUrl", (svc + "/fenitem/get_fen.php?proj=qz_patches").c_str());
    SetVar("cl_fenCdnConfigUrl", (svc + "/launcher/cdn_conf.php").c_str());
    // The version the client claims to have. Descriptions must name it as their base version, and
    // the torrent's version is compared with it.
    SetVar("cl_fenCdnDebugVersion", "2.36.10.344899");
    SetVar("UpdateDownloader.FenMetaTimeout", "5");
    SetVar("UpdateDownloader.FallbackURLRegexReplace", "");
    SetVar("cl_updateDownloaderEnabled", "1");
    // The counter gives each test a download folder that does not exist yet, so nothing from an
    // earlier test can be taken for a finished file.
    m_download = *s_dir / ("download" + std::to_string(++s_round));
    SetVar("UpdateDownloader.DownloadFolder", m_download.c_str());
    // The source is a single object for the whole process; without this, its seeds and switched-on
    // fallback rules would carry over into the next test.
    CdnContentSource::Instance().ResetForTests();
    // Request counts start from zero in each test. nginx's access log is not cleared here, so a
    // test that counts in it needs a file name of its own or truncates the log first.
    std::remove((*s_dir / "svc/requests.log").c_str());
    nettest::Run("rm -rf " + s_nginx->FilesDir() + "/qz_patches " + (*s_dir / "svc/files/*"));
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the downloader stops while the client and the
    // socket service it works with still exist.
    UpdateDownloader_Shutdown();
    HTTPClient::Destroy();
    Vesnor::async::AsyncService::Shutdown();
  }

  // Puts the files and their description on the seeds and writes the patch service's state.
  void Publish(const std::vector<TestFile>& files, u32 chunk, const std::string& seedsJson,
               const std::string& extraState = "", const std::string* description = nullptr) {
    const std::string desc = description ? *description : Description(files, chunk);
    for (const std::string& root : {s_nginx->FilesDir(), *s_dir / "svc/files"}) {
      const std::string folder = root + "/qz_patches/" + kVersion + "/" + kHash;
      nettest::Run("mkdir -p " + folder + " && chmod -R 755 " + root);
      std::ofstream(folder + "/content_update.xml", std::ios::binary) << desc;
      for (const TestFile& f : files) {
        const std::string path = folder + "/" + f.name;
        nettest::Run("mkdir -p \"$(dirname '" + path + "')\"");
        std::ofstream(path, std::ios::binary) << f.data;
      }
      // Lets nginx read the files even if it runs as another user. The capital X adds the execute
      // bit to folders but not to plain files.
      nettest::Run("chmod -R a+rX " + root);
    }
    // A bencoded dictionary: each string is preceded by its length and a colon, so the 14
    // characters of kVersion become 14:2.36.10.345000. The fixed lengths 40 and 64 hold for kHash
    // and a SHA-256 in hex.
    const std::string torrent = std::string("d7:version") + std::to_string(strlen(kVersion)) + ":" + kVersion +
                                "4:name40:" + kHash + "11:desc_sha25664:" + Sha256Hex(desc) + "e";
    std::ofstream(*s_dir / "svc/state.json")
        << "{\"torrent\": \"" << torrent << "\", \"seeds\": " << seedsJson << extraState << "}";
  }
  std::string NginxSeed(int tier) const {
    return "{\"url\": \"" + s_nginx->Url("/files/") + "\", \"tier\": " + std::to_string(tier) + "}";
  }
  // Leads back to the patch service, which logs the Range header of each request and can corrupt
  // answers; nginx does neither here.
  std::string PatchSeed(int tier) const {
    return "{\"url\": \"https://127.0.0.1:" + std::to_string(s_port) + "/seed/\", \"tier\": " + std::to_string(tier) +
           "}";
  }
  std::string BrokenSeed(int tier) const {
    return "{\"url\": \"" + s_nginx->Url("/broken/") + "\", \"tier\": " + std::to_string(tier) + "}";
  }
  // Drives the HTTP client and the socket service's timers until the future is ready.
  template <class T>
  static bool Drive(Future<T>& f, int ms = 20000) {
    // The time is an estimate: a round counts as 2 because the poll and the wait may take 1 each.
    // The limit ends the loop when a future never completes, and the caller sees false.
    for (int waited = 0; waited < ms && !f.IsReady(); waited += 2) {
      HTTPClient::Get()->Update();
      Vesnor::async::AsyncService::Poll(1);
      // Asked again because the two calls above may have completed the future, and then there is
      // nothing to wait for.
      if (!f.IsReady()) HTTPClient::Get()->WaitForActivity(1);
    }
    return f.IsReady();
  }
  // The paths are added to the caller's list on success and left alone otherwise, so check the
  // code before relying on them.
  ErrorCode Download(const char* tag, std::vector<std::string>* paths = nullptr) {
    PathListFuture f = UpdateDownloader_VerifyAndDownload(tag);
    EXPECT_TRUE(Drive(f));
    if (paths && f.Code() == ErrorCode::OK)
      for (const FilePath& p : f.GetResult().value) paths->push_back(p.c_str());
    return f.Code();
  }
  std::vector<Dict> ServiceRequests() const {
    // Starts at 0 on each call, so the result is the whole log since it was last removed and not
    // just what is new.
    size_t seen = 0;
    return NewJsonLines(*s_dir / "svc/requests.log", seen, 0);
  }
  // nginx's log lines of file fetches (it writes them after the answer went out).
  std::string NginxLog(const std::string& name, int atLeast) const {
    std::string log;
    for (int waited = 0; waited < 2000; waited += 10) {
      // Gives up after about two seconds and returns what is there, so the caller's comparison
      // reports the shortfall. Callers add " HTTP" to the name, as "main.pak" alone would also
      // match main.pak.index.
      log = s_nginx->AccessLog();
      if (CountOf(log, name) >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log;
  }
  std::string Local(const std::string& name) const { return m_download + "/" + name; }

  static TempDir* s_dir;
  static Nginx* s_nginx;
  static PythonHttps* s_patch;
  static int s_port;
  static bool s_ready;
  static int s_round;
  std::string m_download;
};
TempDir* ContentUpdateTest::s_dir = nullptr;
Nginx* ContentUpdateTest::s_nginx = nullptr;
PythonHttps* ContentUpdateTest::s_patch = nullptr;
int ContentUpdateTest::s_port = 0;
bool ContentUpdateTest::s_ready = false;
int ContentUpdateTest::s_round = 0;

// A whole update from nginx, then a damaged copy on disk: the second run fetches only from the first
// bad chunk on, with range requests that nginx answers with 206.
TEST_F(ContentUpdateTest, DownloadsThenResumesFromTheFirstBadChunk) {
  // 10 * 1024 + 17 bytes make ten full chunks and one of 17. The index file fits into a single
  // chunk of 300.
  const std::vector<TestFile> files = {{"packs/main.pak", Pattern(10 * 1024 + 17, 1)},
                                       {"packs/main.pak.index", Pattern(300, 2)}};
  Publish(files, 1024, "[" + NginxSeed(0) + "]");
  std::vector<std::string> paths;
  ASSERT_EQ(Download("live", &paths), ErrorCode::OK);
  ASSERT_EQ(paths.size(), 2u);
  // The paths come back in the order of the description, each below the download folder.
  EXPECT_EQ(paths[0], Local("packs/main.pak"));
  EXPECT_EQ(paths[1], Local("packs/main.pak.index"));
  EXPECT_EQ(ReadFile(Local("packs/main.pak")), files[0].data);
  EXPECT_EQ(ReadFile(Local("packs/main.pak.index")), files[1].data);
  std::string log = NginxLog("main.pak HTTP", 11);
  EXPECT_EQ(CountOf(log, "/main.pak HTTP/1.1\" 206 1024 "), 10) << log;
  EXPECT_EQ(CountOf(log, "/main.pak HTTP/1.1\" 206 17 "), 1) << log;
  EXPECT_FALSE(UpdateDownloader_IsBusy());

  // Chunk 3 damaged, the tail cut: chunks 0-2 stay, 3.. come again; the complete index is not fetched.
  std::string damaged = files[0].data.substr(0, 7000);
  damaged[3 * 1024 + 5] ^= 0x55;
  std::ofstream(Local("packs/main.pak"), std::ios::binary | std::ios::trunc) << damaged;
  // nginx opens its log for appending, so it goes on writing at the new end after the file is cut
  // to nothing.
  nettest::Run("truncate -s 0 " + (*s_dir / "access.log"));
  ASSERT_EQ(Download("live"), ErrorCode::OK);
  EXPECT_EQ(ReadFile(Local("packs/main.pak")), files[0].data);
  // Eleven chunks less the three good ones. Chunks 4 and 5 are intact on disk but come again too,
  // because everything after the first bad chunk is fetched.
  log = NginxLog("main.pak HTTP", 8);
  EXPECT_EQ(CountOf(log, "/main.pak HTTP/1.1\" 206"), 8) << log;
  EXPECT_EQ(CountOf(log, "main.pak.index"), 0) << log;

  // A file one byte longer than its size is deleted and fetched whole.
  std::ofstream(Local("packs/main.pak.index"), std::ios::binary | std::ios::app) << "x";
  nettest::Run("truncate -s 0 " + (*s_dir / "access.log"));
  ASSERT_EQ(Download("live"), ErrorCode::OK);
  EXPECT_EQ(ReadFile(Local("packs/main.pak.index")), files[1].data);
  log = NginxLog("main.pak.index HTTP", 1);
  EXPECT_EQ(CountOf(log, "/main.pak.index HTTP/1.1\" 206 300 "), 1) << log;
  EXPECT_EQ(CountOf(log, "/main.pak HTTP"), 0) << log;
}

// A seed that corrupts the first answer to each range: every chunk fails its hash once, is fetched
// again and the file comes out right; each failure counts against the run's retries.
TEST_F(ContentUpdateTest, CorruptedChunkIsFetchedAgain) {
  // 3000 bytes make chunks of 1024, 1024 and 952. Each is refused once, which gives three errors
  // and six range requests.
  const std::vector<TestFile> files = {{"data.pak", Pattern(3000, 3)}};
  Publish(files, 1024, "[" + PatchSeed(0) + "]", ", \"corrupt_once\": true");
  NetTest::LogCatcher log;
  ASSERT_EQ(Download("live"), ErrorCode::OK);
  EXPECT_EQ(ReadFile(Local("data.pak")), files[0].data);
  EXPECT_EQ(log.Count(LOG_ERROR, "incorrect hash for downloaded chunk with offset"), 3);
  int fetches = 0;
  // Counts requests that carry a Range header, which leaves out the version, torrent and seed-list
  // requests.
  for (const Dict& r : ServiceRequests()) fetches += std::string(r.GetString("range", "")).empty() ? 0 : 1;
  EXPECT_EQ(fetches, 6);
}

// A hash that can never match (upper case): the eleventh failed attempt ends the run.
TEST_F(ContentUpdateTest, RetriesRunOut) {
  const std::vector<TestFile> files = {{"data.pak", Pattern(100, 4)}};
  std::string desc = Description(files, 1024);
  // Skips the six characters of hash=" to reach the first digit; the loop then turns the 64 digits
  // of the file's one chunk to upper case.
  const size_t at = desc.find("hash=\"") + 6;
  for (size_t i = at; i < at + 64; ++i) desc[i] = char(std::toupper(static_cast<unsigned char>(desc[i])));
  // The changed text is handed to Publish so that its digest matches. The description is then
  // accepted, and the run can fail only on the chunk.
  Publish(files, 1024, "[" + PatchSeed(0) + "]", "", &desc);
  EXPECT_EQ(Download("live"), ErrorCode::CONTENT_UPDATE_FAILED);
  int fetches = 0;
  for (const Dict& r : ServiceRequests()) fetches += std::string(r.GetString("range", "")).empty() ? 0 : 1;
  EXPECT_EQ(fetches, 11);
  // A failed run must free the downloader as well, or no later start would get through.
  EXPECT_FALSE(UpdateDownloader_IsBusy());
}

// The description must be the one the patch service vouched for: a seed's other text is refused
// before any file is touched.
TEST_F(ContentUpdateTest, DescriptionMustMatchTheServiceDigest) {
  const std::vector<TestFile> files = {{"data.pak", Pattern(100, 5)}};
  // Writes the matching description and its digest first; the replacement below then differs from
  // what the torrent vouches for.
  Publish(files, 1024, "[" + NginxSeed(0) + "]");
  // The seed's copy is replaced after the torrent named the digest of the original.
  std::ofstream(s_nginx->FilesDir() + "/qz_patches/" + kVersion + "/" + kHash + "/content_update.xml")
      << Description({{"../../evil", "x"}}, 1024);
  NetTest::LogCatcher log;
  EXPECT_EQ(Download("live"), ErrorCode::CONTENT_UPDATE_FAILED);
  // The bad name in the replacement would be refused too, so this message proves that the digest
  // check stopped the run and not the parser.
  EXPECT_EQ(log.Count(LOG_ERROR, "content update desc has digest"), 1);
  // Not even the download folder has been created.
  EXPECT_FALSE(PathExists(StringView(m_download.c_str())));
}

// Seeds: a failing one is disabled and the next tier serves; none left: NETWORK, and the slot is free.
// The name's blank and '#' reach the seed percent-encoded (unencoded, '#' would end the path).
TEST_F(ContentUpdateTest, FailingSeedsAreSkipped) {
  const std::vector<TestFile> files = {{"data #1.pak", Pattern(2048, 6)}};
  // The broken seed has the lower tier, so it is asked first. Its 503 on the description already
  // disables it, before any chunk is requested.
  Publish(files, 1024, "[" + BrokenSeed(0) + ", " + NginxSeed(1) + "]");
  ASSERT_EQ(Download("live"), ErrorCode::OK);
  EXPECT_EQ(ReadFile(Local("data #1.pak")), files[0].data);
  // 2048 bytes are two chunks, so two range requests with the encoded name are expected.
  EXPECT_EQ(CountOf(NginxLog("data%20%231.pak", 2), "/data%20%231.pak HTTP/1.1\" 206 1024 "), 2);
  // A reference to the source's own list, not a copy. The second Publish and download below bring
  // in a new list, so the checks on this one come first.
  const Vector<CdnSeed>& seeds = CdnContentSource::Instance().Seeds();
  ASSERT_EQ(seeds.Size(), 2u);
  EXPECT_EQ(seeds[0].tier, 0);
  EXPECT_FALSE(seeds[0].enabled);
  EXPECT_TRUE(seeds[1].enabled);

  // The file from the first run is still on disk and complete, but without a description nothing
  // can be verified against it, so the run fails all the same.
  Publish(files, 1024, "[" + BrokenSeed(0) + "]");
  EXPECT_EQ(Download("live"), ErrorCode::CONTENT_UPDATE_FAILED);  // the description itself finds no seed
  // Asks the source directly to see the code of a request that finds no enabled seed; the
  // downloader reports its own, more general one.
  BytesFuture f = CdnContentSource::Instance().DownloadFile(StringView("data.pak"), Vector<String>());
  ASSERT_TRUE(Drive(f));
  EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
  // A request refused for want of a seed must give its slot back, or the slots would run out over
  // time.
  EXPECT_EQ(CdnContentSource::Instance().BusySlots(), 0u);
}

// A request goes to the least busy enabled seed, the earliest (lowest tier) among equals.
TEST_F(ContentUpdateTest, RequestsSpreadOverSeedsByLoadThenTier) {
  const std::vector<TestFile> files = {{"data.pak", Pattern(100, 9)}};
  // All three entries lead to the same nginx. The tier 1 seed is published first, so finding it
  // last below shows that the list was sorted.
  const std::string a = "{\"url\": \"" + s_nginx->Url("/files/") + "\", \"tier\": 0}";
  const std::string b = "{\"url\": \"http://localhost:" + std::to_string(s_nginx->port) + "/files/\", \"tier\": 0}";
  Publish(files, 1024, "[" + NginxSeed(1) + ", " + a + ", " + b + "]");
  // Loads the seed list without starting a run, so no other request disturbs the loads counted
  // below.
  ResultFuture acquired = CdnContentSource::Instance().AcquireDesc(StringView("live"));
  ASSERT_TRUE(Drive(acquired));
  ASSERT_EQ(acquired.Code(), ErrorCode::OK);
  const Vector<CdnSeed>& seeds = CdnContentSource::Instance().Seeds();
  ASSERT_EQ(seeds.Size(), 3u);
  ASSERT_EQ(seeds[2].tier, 1);
  std::vector<BytesFuture> fetches;
  // One digit per seed in list order, which is readable as long as no load reaches ten.
  auto loads = [&] {
    return std::to_string(seeds[0].inFlight) + std::to_string(seeds[1].inFlight) + std::to_string(seeds[2].inFlight);
  };
  // With no load, seed 0 is taken; then seed 1 is the first idle one, then seed 2. At 111 all are
  // equal again and the round restarts with seed 0. Tier decides between equal loads but does not
  // hold seed 2 back until the others are full.
  const char* expected[] = {"100", "110", "111", "211", "221", "222"};
  for (const char* want : expected) {
    // Nothing is driven inside this loop, so no request can finish and the loads can only grow.
    fetches.push_back(CdnContentSource::Instance().DownloadFile(StringView("data.pak"), Vector<String>()));
    EXPECT_EQ(loads(), want);
  }
  for (BytesFuture& f : fetches) {
    ASSERT_TRUE(Drive(f));
    EXPECT_EQ(f.Code(), ErrorCode::OK);
  }
  // Each finished request has to lower its seed's load again, or later choices would avoid that
  // seed.
  EXPECT_EQ(loads(), "000");
  EXPECT_EQ(CdnContentSource::Instance().BusySlots(), 0u);
}

// The patch service's answers: "NOITEM" ends with an empty list and no torrent request; the tag is
// percent-encoded into the query; a start while one runs is PENDING; disabled or tagless starts do
// nothing.
TEST_F(ContentUpdateTest, PatchServiceAnswersAndStarts) {
  const std::vector<TestFile> files = {{"data.pak", Pattern(100, 7)}};
  Publish(files, 1024, "[" + NginxSeed(0) + "]", ", \"noitem\": true");
  std::vector<std::string> paths;
  ASSERT_EQ(Download("a b&c=d", &paths), ErrorCode::OK);
  EXPECT_TRUE(paths.empty());
  std::vector<Dict> seen = ServiceRequests();
  // The version request is the single one: after "NOITEM" neither the torrent nor the seed list is
  // asked for.
  ASSERT_EQ(seen.size(), 1u);
  // The URL already holds a query, so the tag is joined with '&'. Left unencoded, the '&' inside
  // the tag would start a new parameter.
  EXPECT_STREQ(seen[0].GetString("query", ""), "proj=qz_patches&tag=a%20b%26c%3Dd");

  // Not driven yet, so this run is still going when the second start comes, and that one is
  // answered at once without waiting.
  PathListFuture first = UpdateDownloader_VerifyAndDownload("x");
  PathListFuture second = UpdateDownloader_VerifyAndDownload("x");
  ASSERT_TRUE(second.IsReady());
  EXPECT_EQ(second.Code(), ErrorCode::PENDING);
  // Finishes the first run; otherwise the starts below would meet a busy downloader.
  ASSERT_TRUE(Drive(first));

  // Clears the record so that the last check of the test covers all the starts from here on.
  std::remove((*s_dir / "svc/requests.log").c_str());
  // A missing tag counts as nothing to do and not as an error, so both forms are ready at once
  // with OK.
  for (const char* tag : {static_cast<const char*>(nullptr), ""}) {
    PathListFuture f = UpdateDownloader_VerifyAndDownload(tag);
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.Code(), ErrorCode::OK);
  }
  NetTest::LogCatcher log;
  ASSERT_TRUE(CmdSystem::ExecuteLine("updatedownloader_start"));
  EXPECT_EQ(log.Count(LOG_INFO, "updatedownloader_start <client_tag> required"), 1);
  SetVar("cl_updateDownloaderEnabled", "0");
  ASSERT_TRUE(CmdSystem::ExecuteLine("updatedownloader_start live"));
  // A disabled downloader still reports success. The text must match the logged message letter for
  // letter, spelling included.
  EXPECT_EQ(log.Count(LOG_INFO, "UpdateDownloader_VerifyAndDownload(): succeded"), 1);
  PathListFuture off = UpdateDownloader_VerifyAndDownload("live");
  ASSERT_TRUE(off.IsReady());
  EXPECT_EQ(off.Code(), ErrorCode::OK);
  EXPECT_TRUE(ServiceRequests().empty());
}

// A metadata request that times out goes once more through the fallback rules, which stay on.
TEST_F(ContentUpdateTest, TimeoutTurnsOnTheFallbackRules) {
  const std::vector<TestFile> files = {{"data.pak", Pattern(100, 8)}};
  Publish(files, 1024, "[" + NginxSeed(0) + "]", ", \"sleep_meta\": 3");
  // The service sleeps 3 seconds and the limit is 1, so the first metadata request is bound to
  // time out. Paths with "fallback" in them are answered without the sleep.
  SetVar("UpdateDownloader.FenMetaTimeout", "1");
  // Two rules, each in the form |pattern|replacement| with a blank between them. The service
  // strips the added /fallback again, so both paths lead to the same answers.
  SetVar("UpdateDownloader.FallbackURLRegexReplace", "|/fenitem/|/fallback/fenitem/| |/launcher/|/fallback/launcher/|");
  ASSERT_EQ(Download("live"), ErrorCode::OK);
  EXPECT_TRUE(CdnContentSource::Instance().FallbackActive());
  EXPECT_EQ(ReadFile(Local("data.pak")), files[0].data);
  int fallback = 0;
  for (const Dict& r : ServiceRequests()) fallback += std::string(r.GetString("path", "")).find("/fallback/") == 0;
  // One each for version, torrent and seed list. Seed requests do not go through the rules, or the
  // count would be higher.
  EXPECT_EQ(fallback, 3);
}

// ---- the description, the torrent and the seed list as texts ----

TEST(ContentUpdateDescription, Rules) {
  EnsureConsole();
  // This test runs without the fixture, so it sets the client version itself. The base version in
  // doc below has to be the same.
  SetVar("cl_fenCdnDebugVersion", "2.36.10.344899");
  // Any 64 hex digits will do, as parsing looks at the form of a hash and has no data to compare
  // it with.
  const std::string h(64, 'a');
  // Size and number of chunks are chosen independently, which lets a case make them disagree.
  auto file = [&](const std::string& attrs, int chunks) {
    std::string x = "<File " + attrs + ">";
    for (int i = 0; i < chunks; ++i) x += "<Chunk hash=\"" + h + "\"/>";
    return x + "</File>";
  };
  auto doc = [](const std::string& inner, const std::string& attrs = "max_chunk_size=\"4\"") {
    return "<ContentUpdate base_version=\"2.36.10.344899\" " + attrs + ">" + inner + "</ContentUpdate>";
  };
  // All chunks but the last are max_chunk_size long and the last takes the rest: size 10 with
  // chunk size 4 gives 4, 4, 2 for three hashes, but 4 and 6 for two. With size 8 a third chunk
  // would start at the end of the file, so it is refused. One hash for 4000000000 bytes would make
  // a single chunk too large to accept. Error messages count chunks from 1.
  struct Case {
    const char* what;
    std::string text;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"empty", "", ErrorCode::OK, nullptr},
      {"no files", doc(""), ErrorCode::OK, nullptr},
      {"chunks 4 4 2", doc(file("name=\"a\" size=\"10\"", 3)), ErrorCode::OK, nullptr},
      {"fewer chunks: a longer last one", doc(file("name=\"a\" size=\"10\"", 2)), ErrorCode::OK, nullptr},
      {"not XML", "<ContentUpdate", ErrorCode::PARSE_ERROR, "failed to read content update xml"},
      {"other root", "<Update/>", ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "invalid format!"},
      {"other version", "<ContentUpdate base_version=\"2.36.10.1\" max_chunk_size=\"4\"/>",
       ErrorCode::CONTENT_UPDATE_VERSION_MISMATCH, "Got patch for version 2.36.10.1, but client has 2.36.10.344899"},
      {"chunk size 0", doc("", "max_chunk_size=\"0\""), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid max_chunk_size"},
      {"chunk size beyond the cap", doc("", "max_chunk_size=\"4294967295\""), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid max_chunk_size"},
      {"other child", doc("<Dir/>"), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "invalid format!"},
      {"parent part", doc(file("name=\"packs/../../x\" size=\"10\"", 3)), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid name"},
      {"absolute", doc(file("name=\"/etc/x\" size=\"10\"", 3)), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid name"},
      {"no name", doc(file("size=\"10\"", 3)), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "invalid name"},
      {"size 0", doc(file("name=\"a\" size=\"0\"", 3)), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid size for content update file a!"},
      {"other grandchild", doc("<File name=\"a\" size=\"10\"><Part/></File>"),
       ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "invalid format for file a!"},
      {"hash of 63",
       doc("<File name=\"a\" size=\"10\"><Chunk hash=\"" + h + "\"/><Chunk hash=\"" + h.substr(1) + "\"/></File>"),
       ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "no hash for chunk 2 for file a!"},
      {"no chunks", doc("<File name=\"a\" size=\"10\"></File>"), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid chunks for file a!"},
      {"a chunk past the end", doc(file("name=\"a\" size=\"8\"", 3)), ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC,
       "invalid chunks for file a!"},
      {"last chunk beyond the cap", doc(file("name=\"a\" size=\"4000000000\"", 1)),
       ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC, "too few chunks"},
  };
  for (const Case& c : cases) {
    // New for each case, so the count of one below belongs to this case alone.
    NetTest::LogCatcher log;
    EXPECT_EQ(ParseContentUpdateXml(SV(c.text)), c.code) << c.what;
    if (c.message) {
      EXPECT_EQ(log.Count(LOG_ERROR, c.message), 1) << c.what;
    }
  }
  // Parsed once more because the last case of the table was refused. The result is kept in the
  // downloader's own list, which the next line reads.
  ASSERT_EQ(ParseContentUpdateXml(SV(doc(file("name=\"a\" size=\"10\"", 3)))), ErrorCode::OK);
  const Vector<CuFile>& files = UpdateDownloader_Files();
  ASSERT_EQ(files.Size(), 1u);
  ASSERT_EQ(files[0].chunks.Size(), 3u);
  const u32 offsets[] = {0, 4, 8}, lengths[] = {4, 4, 2};
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(files[0].chunks[i].offset, offsets[i]);
    EXPECT_EQ(files[0].chunks[i].length, lengths[i]);
  }
  u32 total = 0, done = 0;
  // The total is the size of the one file. Nothing is done yet, as parsing neither looks at the
  // disk nor downloads.
  UpdateDownloader_GetProgress(total, done);
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(done, 0u);
}

TEST(ContentUpdateTorrent, VersionAndHash) {
  const std::string hash(40, 'f');
  const std::string digest(64, '0');
  // The lengths in front of the strings make the digits run together: in 14:2.36.10.3450004:name
  // the version takes 14 characters, and the last 4 announces "name". A torrent that does not
  // apply gives GENERIC_NOT_FOUND, while a malformed one gives CONTENT_UPDATE_FAILED. The digest
  // may be left out, but one that is there must be well formed.
  struct Case {
    std::string body;
    ErrorCode code;
    const char* version;
  } cases[] = {
      {"d7:version14:2.36.10.3450004:name40:" + hash + "e", ErrorCode::OK, "2.36.10.345000"},
      {"NOITEM", ErrorCode::GENERIC_NOT_FOUND, nullptr},
      {"d7:version14:2.36.10.3448994:name40:" + hash + "e", ErrorCode::GENERIC_NOT_FOUND, nullptr},  // the same
      {"d7:version14:2.36.11.4000004:name40:" + hash + "e", ErrorCode::GENERIC_NOT_FOUND, nullptr},  // other base
      {"d7:version10:2.36.10.994:name40:" + hash + "e", ErrorCode::GENERIC_NOT_FOUND, nullptr},      // shorter
      {"d7:version32:" + std::string(32, '2') + "4:name40:" + hash + "e", ErrorCode::CONTENT_UPDATE_FAILED, nullptr},
      {"d7:version0:4:name40:" + hash + "e", ErrorCode::CONTENT_UPDATE_FAILED, nullptr},
      {"d7:version14:2.36.10.345000", ErrorCode::CONTENT_UPDATE_FAILED, nullptr},  // nothing after the value
      {"d7:version14:2.36.10.3450004:name40:abc", ErrorCode::CONTENT_UPDATE_FAILED, nullptr},
      {"d4:name40:" + hash + "e", ErrorCode::CONTENT_UPDATE_FAILED, nullptr},
      {"d7:version14:2.36.10.3450004:name40:" + hash + "11:desc_sha25664:" + digest + "e", ErrorCode::OK,
       "2.36.10.345000"},
      {"d7:version14:2.36.10.3450004:name40:" + hash + "11:desc_sha25664:XYZ", ErrorCode::CONTENT_UPDATE_FAILED,
       nullptr},
  };
  for (const Case& c : cases) {
    // A new object for each case, so a version left from an earlier one cannot make the check
    // pass.
    FenFileHash out;
    EXPECT_EQ(DownloadFenFileHash(SV(c.body), StringView("2.36.10.344899"), out), c.code) << c.body;
    if (c.version) {
      EXPECT_STREQ(out.version.c_str(), c.version);
      EXPECT_EQ(std::string(out.hash.c_str()), hash);
    }
  }
  // For the client 2.36.10.344899, 345000 in the last place applies. The same version, another
  // third number and a shorter last number such as 99 do not. An empty client version matches
  // nothing.
  struct Applies {
    const char* client;
    const char* torrent;
    bool applies;
  } applies[] = {{"2.36.10.344899", "2.36.10.345000", true},
                 {"2.36.10.344899", "2.36.10.344899", false},
                 {"2.36.10.344899", "2.36.11.400000", false},
                 {"2.36.10.344899", "2.36.10.99", false},
                 {"2.36.10", "2.36.10.5", false},
                 {"", "1.2.3.4", false}};
  for (const Applies& a : applies)
    EXPECT_EQ(ContentUpdateVersionApplies(StringView(a.client), StringView(a.torrent)), a.applies) << a.torrent;
}

TEST(ContentUpdateSeeds, ListRules) {
  // The same list is passed to all three reads, so the later ones also show what happens to
  // entries already in it.
  Vector<CdnSeed> seeds;
  EXPECT_EQ(ReadCdnSeedList(StringView(R"({"status":"OK","seeds":[{"url":"http://c/","tier":1},{"url":"http://a/",
      "tier":0},{"url":"","tier":0},{"url":"http://x/","tier":-1},{"url":"http://y/"},3,{"url":"http://b/","tier":0},{"url":"file:///etc/","tier":0}]})"),
                            seeds),
            ErrorCode::OK);
  // Three of the eight entries stay. Dropped are the empty URL, the negative tier, the missing
  // tier, the bare number and the file: URL. The status "OK" is accepted in capitals as well as in
  // the small letters the patch service sends.
  ASSERT_EQ(seeds.Size(), 3u);
  EXPECT_EQ(seeds[0].tier, 0);
  EXPECT_EQ(seeds[1].tier, 0);
  // Listed first but with the highest tier, so it ends up last.
  EXPECT_EQ(Str(seeds[2].url.View()), "http://c/");
  EXPECT_EQ(ReadCdnSeedList(StringView(R"({"status":"down","seeds":[{"url":"http://a/","tier":0}]})"), seeds),
            ErrorCode::OK);
  // Another status is no error, but it empties the list, so seeds from the earlier read do not
  // stay in use.
  EXPECT_TRUE(seeds.Empty());
  EXPECT_EQ(ReadCdnSeedList(StringView("not json"), seeds), ErrorCode::CONTENT_UPDATE_FAILED);
}

}  // namespace
}  // namespace Net_ContentUpdate_test
