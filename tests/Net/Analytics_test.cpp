// Analytics events through their routes; the TA upload goes to a python3 HTTPS sink that checks the
// signature with Python's own hmac module and records what it received.
#include "Net/Analytics.h"

#include "Core/Platform/SystemInfo.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Net/StatsdClient.h"
#include "HttpTestSupport.h"

#include <cstring>
#include <utility>

namespace Net_Analytics_test {
using namespace nettest;

namespace {

// The script takes the secret and the output path from argv[4] and argv[5], the order in which
// SetUpTestSuite joins them. The signature is computed over the raw body bytes, before decoding.
// The record is written before the reply is sent, so an upload the client sees as finished already
// has its line in the file. A path starting with /fail is recorded too, then answered with 503.
// Content-Length must match the two bytes of "ok", because HTTP/1.1 keeps the connection open.
const char kSinkScript[] = R"PY(
import hashlib, hmac, json, sys
from http.server import BaseHTTPRequestHandler
secret, out = sys.argv[4], sys.argv[5]
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        auth = self.headers.get("Authorization")
        good = hmac.new(secret.encode(), body, hashlib.sha1).hexdigest()
        record = {"path": self.path, "body": body.decode(), "auth": auth is not None,
                  "sig_ok": auth == good, "ctype": self.headers.get("Content-Type")}
        with open(out, "a") as f:
            f.write(json.dumps(record) + "\n")
        self.send_response(503 if self.path.startswith("/fail") else 200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
)PY";

// One line of the sink's file. The flag auth only says that an Authorization header came, while
// sigOk says that it equals the expected digest; without a header sigOk is false as well.
struct Upload {
  std::string path;
  Dict body;
  std::string bodyText;
  bool auth = false;
  bool sigOk = false;
  std::string contentType;
};

// The certificate, secret and sink process are shared by the whole suite, while the uploads file,
// the console variables and the Analytics state are set up again for each test.
class AnalyticsTest : public ::testing::Test {
 protected:
  // When the certificate cannot be made, the assertion returns early and s_ready stays false, so
  // SetUp fails each test before it needs the sink.
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "sink", "IP:127.0.0.1"));
    // A secret made for this run; nothing of it is kept anywhere else.
    char secret[33];
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Draws 32 hex digits, for example index 10 gives 'a'. They contain no space, so the secret
    // stays one word when it is joined with the output path below.
    for (int i = 0; i < 32; ++i) secret[i] = "0123456789abcdef"[std::rand() % 16];
    secret[32] = 0;
    s_secret = secret;
    const std::string out = *s_dir / "uploads.jsonl";
    s_sink = new PythonHttps(*s_dir / "sink.py", kSinkScript, *s_dir / "sink.pem", *s_dir / "sink.key",
                             s_secret + " " + out);
    s_port = s_sink->port;
    s_ready = s_sink->ready;
  }
  // After an early return in SetUpTestSuite s_sink is still null, and deleting null does nothing.
  // The sink goes before the directory that holds its script, key and output.
  static void TearDownTestSuite() {
    delete s_sink;
    delete s_dir;
  }
  void SetUp() override {
    ASSERT_TRUE(s_ready) << "the HTTPS sink did not start";
    // Removing the file and setting m_seen to 0 belong together: a position kept from an earlier
    // test would not fit the new file, and old lines would count as this test's uploads.
    std::remove((*s_dir / "uploads.jsonl").c_str());
    m_seen = 0;
    // The sink's certificate is made for this run, so the client can verify it only when it is
    // named as the CA bundle.
    SetVar("Curl.CABundle", (*s_dir / "sink.pem").c_str());
    ASSERT_TRUE(HTTPClient::Create());
    // Kind 2 is used for the tests of the database and statsd routes. Tests of the client switch
    // to 1 themselves, and TearDown goes back to 0.
    ProgramKind = 2;
    SetVar("tanalytics_enabled", "1");
    SetVar("tanalytics_url", Url("/ta").c_str());
    SetVar("tanalytics_secret", s_secret.c_str());
    // Tests change these variables without putting them back, such as the batch size of 3, so each
    // test starts from the default text. Variables outside this list, such as statsd_enabled and
    // analytics_debugToFile, are put back by the tests that set them.
    for (const char* reset : {"tanalytics_signMethod", "tanalytics_batchSize", "analytics_routeTA",
                              "analytics_renameTAEvents", "analytics_debugLogEvents", "analytics_clDirectSend"})
      CVar::Find(StringView(reset))->SetString(CVar::Find(StringView(reset))->DefaultText());
    Analytics::Init();
  }
  // Undoes SetUp in reverse: running uploads may finish first, then Analytics stops, and the HTTP
  // client goes after it.
  void TearDown() override {
    Analytics::WaitForUploads();
    Analytics::Shutdown();
    Analytics::SetDbWriter(nullptr);
    HTTPClient::Destroy();
    ProgramKind = 0;
  }
  static std::string Url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(s_port) + path; }

  // The uploads the sink recorded since the last call (waits for `expected` of them).
  std::vector<Upload> Uploads(size_t expected) {
    // This check does not stop the test, and the result may be shorter than expected, so callers
    // assert the size before they index.
    EXPECT_TRUE(Analytics::WaitForUploads());
    std::vector<Upload> out;
    for (const Dict& record : NewJsonLines(*s_dir / "uploads.jsonl", m_seen, expected)) {
      Upload u;
      u.path = record.GetString("path", "");
      u.bodyText = record.GetString("body", "");
      // The record holds the body as a JSON string, so it is parsed a second time here. The raw
      // text is kept to be shown when that fails.
      EXPECT_TRUE(ParseJSONToDict(SV(u.bodyText), u.body)) << u.bodyText;
      u.auth = record.GetBool("auth");
      u.sigOk = record.GetBool("sig_ok");
      u.contentType = record.GetString("ctype", "");
      out.push_back(std::move(u));
    }
    return out;
  }

  static TempDir* s_dir;
  static PythonHttps* s_sink;
  static std::string s_secret;
  static int s_port;
  static bool s_ready;
  size_t m_seen = 0;
};
TempDir* AnalyticsTest::s_dir = nullptr;
PythonHttps* AnalyticsTest::s_sink = nullptr;
std::string AnalyticsTest::s_secret;
int AnalyticsTest::s_port = 0;
bool AnalyticsTest::s_ready = false;

// Integers only; tests that need string properties fill a Dict by hand.
Dict Props(std::initializer_list<std::pair<const char*, i64>> values) {
  Dict d;
  for (auto& kv : values) d.SetInt64(kv.first, kv.second);
  return d;
}

TEST_F(AnalyticsTest, EventsAreBatchedSignedAndUploaded) {
  SetVar("tanalytics_batchSize", "3");
  for (i64 i = 1; i <= 3; ++i) {
    // Checked before each send: with a batch size of 3, events 1 and 2 must only wait, and the
    // third one starts the upload.
    EXPECT_EQ(Analytics::UploadsInFlight(), 0);
    Analytics::SendEvent("levelDone", Props({{"level", i}}), kAnalyticsTargetTA);
  }
  EXPECT_EQ(Analytics::PendingCount(), 0u);
  std::vector<Upload> ups = Uploads(1);
  ASSERT_EQ(ups.size(), 1u);
  const Upload& u = ups[0];
  EXPECT_EQ(u.path, "/ta");
  EXPECT_EQ(u.contentType, "application/json");
  EXPECT_TRUE(u.auth);
  EXPECT_TRUE(u.sigOk) << "the HMAC-SHA1 of the body under the secret, as Python computes it";
  EXPECT_STREQ(u.body.GetString("secret"), s_secret.c_str());
  DictArray* batch = u.body.FindArray("ta_events_batch");
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->Count(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    Dict* e = (*batch)[i].AsDict();
    ASSERT_NE(e, nullptr);
    // The batch keeps the order of sending, so index 0 holds level 1 and index 2 holds level 3.
    EXPECT_EQ(e->GetInt64("level"), static_cast<i64>(i + 1));
    EXPECT_STREQ(e->GetString("event_name"), "levelDone");
    // The bound needs a time in milliseconds; Unix time in seconds is about a thousand times
    // smaller and would fail.
    EXPECT_GT(e->GetInt64("event_time"), 1'600'000'000'000);
  }
}

// The method acts as two bits: 1 puts the secret in the body, 2 adds the signature header. So "2"
// signs without showing the secret, and "3" does both.
TEST_F(AnalyticsTest, SignMethodChoosesSecretInBodyAndSignatureHeader) {
  struct Case {
    const char* method;
    bool secretInBody;
    bool header;
  } cases[] = {{"3", true, true}, {"2", false, true}, {"1", true, false}, {"0", false, false}};
  for (const Case& c : cases) {
    SetVar("tanalytics_signMethod", c.method);
    Analytics::SendEvent("ping", Props({{"n", 1}}), kAnalyticsTargetTA);
    std::vector<Upload> ups = Uploads(1);
    ASSERT_EQ(ups.size(), 1u) << c.method;
    // Batch size 1: the body is the event itself.
    EXPECT_STREQ(ups[0].body.GetString("event_name"), "ping");
    EXPECT_EQ(ups[0].body.Contains("secret"), c.secretInBody) << c.method;
    EXPECT_EQ(ups[0].auth, c.header) << c.method;
    // Without a header the sink reports sig_ok as false, so the signature is checked only where
    // one is expected.
    if (c.header) {
      EXPECT_TRUE(ups[0].sigOk) << c.method;
    }
  }
}

TEST_F(AnalyticsTest, PurchaseEventsAreRenamedAndMapped) {
  SetVar("analytics_renameTAEvents", "1");
  Dict p;
  p.SetString("currency", "gold");
  p.SetInt64("amount", 250);
  p.SetInt64("diff", 2);
  p.SetString("guid", "g-1");
  p.SetInt64("event_time", 5);
  p.SetInt("sessionId", 77);
  Analytics::SendEvent("steam_purchase", p, kAnalyticsTargetTA);
  Analytics::SendEvent("userCreated", Dict(), kAnalyticsTargetTA);
  std::vector<Upload> ups = Uploads(2);
  // Must stop the test on a wrong count, since the swap below reads both elements.
  ASSERT_EQ(ups.size(), 2u);
  // Each event is its own upload and two uploads may finish in either order.
  if (std::strcmp(ups[0].body.GetString("event_name"), "PurchaseDone") != 0) std::swap(ups[0], ups[1]);
  const Dict& e = ups[0].body;
  EXPECT_STREQ(e.GetString("event_name"), "PurchaseDone");
  EXPECT_STREQ(e.GetString("currency_type"), "gold");
  EXPECT_EQ(e.GetInt64("currency_amount"), 250);
  EXPECT_EQ(e.GetInt64("purchase_count"), 2);
  EXPECT_STREQ(e.GetString("purchase_id"), "g-1");
  EXPECT_STREQ(e.GetString("purchase_source"), "steam_purchase");
  EXPECT_STREQ(e.GetString("purchase_type"), "");
  for (const char* gone : {"currency", "amount", "diff", "guid", "sessionId"}) EXPECT_FALSE(e.Contains(gone)) << gone;
  // The integer sessionId 77 arrives as the string "77" under the name sid.
  EXPECT_STREQ(e.GetString("sid"), "77");
  EXPECT_GT(e.GetInt64("event_time"), 5);  // the send time replaces the caller's
  EXPECT_STREQ(ups[1].body.GetString("event_name"), "GameRegistrate");
  EXPECT_STREQ(ups[1].body.GetString("region"), "UNK");
  EXPECT_EQ(p.GetInt64("amount"), 250);  // the caller's Dict is untouched
}

TEST_F(AnalyticsTest, TargetsAndRulesChooseTheRoutes) {
  // Static, so that the writer lambda can use it without a capture. It outlives the test, hence
  // the clear before use.
  static std::vector<std::string> rows;
  rows.clear();
  Analytics::SetDbWriter([](const AnalyticsDbRow& r) {
    rows.push_back(Str(r.type) + "|" + std::to_string(r.uid) + "|" + std::to_string(r.shardKey) + "|" + Str(r.data));
  });
  Dict p = Props({{"uid", 42}});
  Analytics::SendEvent("dbOnly", p, kAnalyticsTargetDb);  // no TA bit: no upload
  // "debug_stats" matches both tokens and the later, negative one decides, so it is not uploaded.
  // The rule covers only the TA route: the database row is still written.
  SetVar("analytics_routeTA", "* -debug_*");
  Analytics::SendEvent("debug_stats", p, kAnalyticsTargetTA | kAnalyticsTargetDb);
  Analytics::SendEvent("kept", p, kAnalyticsTargetTA);
  std::vector<Upload> ups = Uploads(1);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_STREQ(ups[0].body.GetString("event_name"), "kept");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "dbOnly|42|42|{\"uid\":42}");
  EXPECT_EQ(rows[1], "debug_stats|42|42|{\"uid\":42}");
  // The client kind has no database route.
  ProgramKind = 1;
  Analytics::SendEvent("dbOnly", p, kAnalyticsTargetDb);
  EXPECT_EQ(rows.size(), 2u);
}

TEST_F(AnalyticsTest, ServerKindsCountEventsInStatsd) {
  UdpCollector collector;
  // The fixture has already run Init, so Analytics is restarted to come up with the statsd address
  // and switch set.
  Analytics::Shutdown();
  SetVar("statsd_addr", collector.Address().c_str());
  SetVar("statsd_enabled", "1");
  Analytics::Init();
  // Target 0 has neither the TA nor the database bit; the statsd counter does not depend on them.
  Analytics::SendEvent("userLogIn", Dict(), 0);
  EXPECT_EQ(collector.Next(),
            "analytics.count,project=qz,circuit=local,app=undef,region=UNK,env=local,type=userLogIn:1|c");
  SetVar("analytics_routeStatsdCounter", "-user*");
  Analytics::SendEvent("userLogIn", Dict(), 0);
  // An empty result means that no datagram came within the wait.
  EXPECT_EQ(collector.Next(200), "");
  SetVar("analytics_routeStatsdCounter", "*");
  SetVar("statsd_enabled", "0");
}

TEST_F(AnalyticsTest, UserEventWithoutUserSendsNothing) {
  LogCapture log;
  Dict p;
  // User id 0 ends the call before the event is logged, queued or uploaded, although the TA target
  // is set.
  Analytics::SendUserEvent(0, 5, "userLogIn", p, kAnalyticsTargetTA);
  EXPECT_FALSE(log.Has(LOG_INFO, "Analytics event"));
  EXPECT_EQ(Analytics::PendingCount(), 0u);
  EXPECT_EQ(Analytics::UploadsInFlight(), 0);
  Analytics::SendUserEvent(9, 5, "userLogIn", p, kAnalyticsTargetTA);
  // The log shows the event with the added uid and sessionId as numbers; the upload below carries
  // the session as the string sid.
  EXPECT_TRUE(log.Has(LOG_INFO, "Analytics event 'userLogIn': {\"uid\":9,\"sessionId\":5}"));
  std::vector<Upload> ups = Uploads(1);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].body.GetInt64("uid"), 9);
  EXPECT_STREQ(ups[0].body.GetString("sid"), "5");
}

TEST_F(AnalyticsTest, FailedUploadIsLoggedAndNotResent) {
  SetVar("tanalytics_url", Url("/fail").c_str());
  LogCapture log;
  Analytics::SendEvent("lost", Props({{"n", 1}}), kAnalyticsTargetTA);
  EXPECT_EQ(Analytics::UploadsInFlight(), 1);
  EXPECT_TRUE(Analytics::WaitForUploads());
  EXPECT_TRUE(log.Has(LOG_WARNING, "TA: ErrorCode::SERVER_INTERNAL"));
  // The sink records a request even when it answers 503, so exactly one line shows that the event
  // was sent once and not again.
  EXPECT_EQ(Uploads(1).size(), 1u);
  EXPECT_EQ(Analytics::PendingCount(), 0u);
  // An empty address drops the batch.
  SetVar("tanalytics_url", "");
  // Switched on only around this send, to get the message about the skipped batch; SetUp does not
  // reset it.
  SetVar("tanalytics_debugBatch", "1");
  Analytics::SendEvent("dropped", Props({{"n", 2}}), kAnalyticsTargetTA);
  SetVar("tanalytics_debugBatch", "0");
  EXPECT_TRUE(log.Has(LOG_INFO, "TA: skipped batch due to empty url."));
  EXPECT_EQ(Analytics::UploadsInFlight(), 0);
}

TEST_F(AnalyticsTest, ClientUploadsToTheChosenEnvironment) {
  // The fixture started Analytics as kind 2, so it is stopped before the kind changes and started
  // again as a client.
  Analytics::Shutdown();
  ProgramKind = 1;
  SetVar("analytics_clUrl_staging", Url("/staging").c_str());
  SetVar("analytics_clSecret_staging", s_secret.c_str());
  SetVar("analytics_clEnvironment", "staging");
  SetVar("analytics_clDirectSend", "1");
  Analytics::Init();
  Analytics::SendEvent("userLogIn", Props({{"n", 1}}), kAnalyticsTargetTA);
  std::vector<Upload> ups = Uploads(1);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].path, "/staging");
  EXPECT_TRUE(ups[0].sigOk);
  EXPECT_STREQ(ups[0].body.GetString("event_name"), "CL_userLogIn");
  LogCapture log;
  // Clearing the environment takes effect at once: the warning comes from the change itself,
  // before the next event is sent.
  SetVar("analytics_clEnvironment", "");
  EXPECT_TRUE(log.Has(LOG_WARNING, "TA: Unknown environment: ''"));
  Analytics::SendEvent("userLogIn", Props({{"n", 2}}), kAnalyticsTargetTA);
  EXPECT_EQ(Analytics::UploadsInFlight(), 0);  // no endpoint: skipped
  // A client started with no environment chosen (every start without one) warns of nothing.
  Analytics::Shutdown();
  // A fresh capture, so that the warning provoked above does not count against the restart.
  LogCapture start;
  Analytics::Init();
  EXPECT_FALSE(start.Has(LOG_WARNING, "TA: Unknown environment"));
  SetVar("analytics_clUrl_staging", "");
  SetVar("analytics_clSecret_staging", "");
}

TEST_F(AnalyticsTest, DebugFileGetsOneIndentedObjectPerEvent) {
  TempDir dir;
  const std::string path = dir / "events.json";
  SetVar("analytics_debugToFile", path.c_str());
  Dict p;
  p.SetInt64("uid", 3);
  // A caller's property with the name of a built-in field replaces its value, but the field keeps
  // its place ahead of uid.
  p.SetString("event_target", "replaced");
  // Target 0 sends to neither TA nor the database, yet the event is written to the debug file.
  Analytics::SendEvent("first", p, 0);
  Analytics::SendEvent("second", Dict(), 2);
  SetVar("analytics_debugToFile", "");
  const std::string text = ReadFile(path);
  const size_t second = text.find("{\n\t\"event_name\": \"second\"");
  ASSERT_NE(second, std::string::npos) << text;
  const std::string one = text.substr(0, second);
  // The time differs between runs, so the text is compared up to its opening quote here and from
  // the closing "Z" on below.
  const std::string head = "{\n\t\"event_name\": \"first\",\n\t\"event_time\": \"";
  EXPECT_EQ(one.substr(0, head.size()), head);
  EXPECT_NE(one.find("Z\",\n\t\"event_target\": \"replaced\",\n\t\"uid\": 3\n}\n\n\n"), std::string::npos) << one;
  EXPECT_EQ(text.substr(text.size() - 5), "\n}\n\n\n");
}

// Tokens are read from left to right, a leading minus denies, and no match means no route. For
// "userLogIn", "*,-userLogIn" first allows and then denies, while "-userLogIn *" ends with the
// asterisk and allows.
TEST(AnalyticsRoutes, LastMatchingTokenDecides) {
  struct Case {
    const char* name;
    const char* rule;
    bool routed;
  } cases[] = {
      {"anything", "*", true},
      {"anything", "", false},
      {"debug_x", "* -debug_*", false},
      {"other", "* -debug_*", true},
      {"userLogIn", "-userLogIn *", true},  // the later asterisk wins
      {"userLogIn", "*,-userLogIn", false},
      {"a;b", "'a;b'", true},  // quoted token keeps its separator
      {"abc", "a?c", true},
      {"ABC", "a*", false},  // case-sensitive
      {"x", "y;z\tw", false},
  };
  for (const Case& c : cases) EXPECT_EQ(analytics::RouteEvent(c.name, c.rule), c.routed) << c.name << " / " << c.rule;
}

}  // namespace
}  // namespace Net_Analytics_test
