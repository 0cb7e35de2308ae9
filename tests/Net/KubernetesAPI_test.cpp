// The cluster API client against a python3 HTTPS server with canned JSON answers, which records every
// request (method, path, bearer, content type, body). The service-account folder is a fixture of the
// test, with the server's certificate as the cluster's "ca.crt".
#include "Net/KubernetesAPI.h"

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "HttpTestSupport.h"

namespace Net_KubernetesAPI_test {
using namespace nettest;

namespace {

// Each request is appended to the file named by the fourth argument before its answer goes out, so
// a client that has its answer can already find the record. The file is opened anew for each
// request, which lets a test delete it between runs. HTTP/1.1 keeps the connection open, so
// Content-Length is needed to mark the end of the answer. The pod's name is the last part of the
// path: ".../pods/ds-7" gives "ds-7".
const char kApiScript[] = R"PY(
import json, sys
from http.server import BaseHTTPRequestHandler
out = sys.argv[4]
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self):
        n = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(n).decode() if n else ""
        record = {"method": self.command, "path": self.path, "auth": self.headers.get("Authorization", ""),
                  "ctype": self.headers.get("Content-Type", ""), "body": body,
                  "evil": self.headers.get("X-Evil", "")}
        with open(out, "a") as f:
            f.write(json.dumps(record) + "\n")
        reply = json.dumps({"kind": "Pod", "metadata": {"name": self.path.rsplit("/", 1)[-1],
                            "labels": {"session": "s-42"}}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    do_GET = do_POST = do_PATCH = answer
    def log_message(self, *args):
        pass
)PY";

// One recorded request, with fields matching the script's JSON keys. `evil` is the X-Evil header,
// which is empty unless a token managed to add a header line of its own.
struct Seen {
  std::string method, path, auth, ctype, body, evil;
};

// Time in milliseconds as the client sees it. Tests add to it to pass the account's deadline
// without waiting, and SetUp puts it back.
i64 g_now = 1'000'000;
i64 TestClock() { return g_now; }

class KubernetesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "api", "IP:127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "other", "IP:127.0.0.1"));
    s_api = new PythonHttps(*s_dir / "api.py", kApiScript, *s_dir / "api.pem", *s_dir / "api.key",
                            *s_dir / "requests.jsonl");
    s_port = s_api->port;
    s_ready = s_api->ready;
  }
  static void TearDownTestSuite() {
    delete s_api;
    delete s_dir;
  }
  // Gives each test an empty record, a new client and a freshly written account folder. The order
  // matters: the settings come before the client that is created under them, and the folder is
  // filled before any request can read it.
  void SetUp() override {
    ASSERT_TRUE(s_ready) << "the API server did not start";
    // `m_seen` counts lines from the start of this file, so the two are reset together. The server
    // makes the file again at its next request.
    std::remove((*s_dir / "requests.jsonl").c_str());
    m_seen = 0;
    SetVar("Curl.PerformInThread", "0");
    SetVar("Curl.CABundle", (*s_dir / "other.pem").c_str());  // the cluster's CA is not in the usual store
    ASSERT_TRUE(HTTPClient::Create());
    m_account = *s_dir / "serviceaccount";
    // The folder is rebuilt because tests overwrite the token or remove "ca.crt".
    nettest::Run("rm -rf " + m_account + " && mkdir -p " + m_account);
    // The line ends are deliberate: the tests expect "Bearer tok-123" and ".../team-a/...", which
    // holds only if both values are trimmed.
    WriteAccount("team-a\n", "tok-123\n");
    nettest::Run("cp " + (*s_dir / "api.pem") + " " + m_account + "/ca.crt");
    SetVar("Kubernetes.ServiceAccountDir", m_account.c_str());
    // The slash at the end is deliberate too, as the expected paths still start with a single "/".
    SetVar("Kubernetes.InClusterURL", ("https://127.0.0.1:" + std::to_string(s_port) + "/").c_str());
    // With these three empty, a cluster name other than "in-cluster" has no credentials until a
    // test sets them.
    for (const char* name : {"Kubernetes.APIServerUrl", "Kubernetes.BearerToken", "Kubernetes.CA"}) SetVar(name, "");
    SetVar("Kubernetes.Namespace", "default");
    g_now = 1'000'000;
    KubernetesAPI::SetClock(&TestClock);
  }
  // Undoes SetUp: the credentials and the test clock go first, then the client. A setting that
  // cannot be found is skipped when the defaults are restored.
  void TearDown() override {
    KubernetesAPI::Clear();
    KubernetesAPI::SetClock(nullptr);
    HTTPClient::Destroy();
    // The settings are the process's: later tests see their defaults again.
    for (const char* name : {"Curl.CABundle", "Curl.ForbidReuse", "Curl.PerformInThread", "Kubernetes.APIServerUrl",
                             "Kubernetes.BearerToken", "Kubernetes.CA", "Kubernetes.InClusterURL",
                             "Kubernetes.Namespace", "Kubernetes.ServiceAccountDir"})
      if (CVar* v = CVar::Find(StringView(name))) v->ResetToDefault();
  }
  // Each temporary stream replaces the old content and closes at the end of its statement, so both
  // files are complete on return.
  void WriteAccount(const std::string& ns, const std::string& token) {
    std::ofstream(m_account + "/namespace") << ns;
    std::ofstream(m_account + "/token") << token;
  }
  // The requests the server recorded since the last call (waits for `expected` of them).
  std::vector<Seen> Requests(size_t expected) {
    std::vector<Seen> out;
    // A key missing from a line reads as an empty string.
    for (const Dict& r : NewJsonLines(*s_dir / "requests.jsonl", m_seen, expected))
      out.push_back({r.GetString("method", ""), r.GetString("path", ""), r.GetString("auth", ""),
                     r.GetString("ctype", ""), r.GetString("body", ""), r.GetString("evil", "")});
    return out;
  }
  // Runs one request to its end and returns its code. `body` is written only on OK and otherwise
  // keeps what it held. Since each call waits for the answer, consecutive calls are recorded in
  // the order they were made.
  static ErrorCode Send(StringView cluster, const KubernetesRequest& request, std::string* body = nullptr) {
    HTTPResponseFuture f = KubernetesAPI::MakeRequest(cluster, request);
    EXPECT_TRUE(Pump(f));
    if (body && f.Code() == ErrorCode::OK) *body = Str(f.GetResult().value.BodyText());
    return f.Code();
  }

  static TempDir* s_dir;
  static PythonHttps* s_api;
  static int s_port;
  static bool s_ready;
  std::string m_account;
  // Record lines already handed out in this test; a second Requests(1) therefore gives only the
  // newer request.
  size_t m_seen = 0;
};
TempDir* KubernetesTest::s_dir = nullptr;
PythonHttps* KubernetesTest::s_api = nullptr;
int KubernetesTest::s_port = 0;
bool KubernetesTest::s_ready = false;

// Leaves the request's own namespace unset, so the one from the credentials ends up in the path.
// `isPatch` forces PATCH; without it the method follows the body, GET when there is none and POST
// when there is one.
KubernetesRequest PodPatch(const char* body) {
  KubernetesRequest r;
  r.apiName = "api/v1";
  r.resource = "pods/ds-7";
  r.body = body;
  r.isPatch = true;
  return r;
}

// The dedicated server's own road: a JSON patch of its pod, verified against the account's CA, with
// the trimmed token; the canned answer comes back whole.
TEST_F(KubernetesTest, InClusterPatchCarriesBearerAndPatchType) {
  const char* patch = R"([{"op":"add","path":"/metadata/labels/session","value":"s-42"}])";
  std::string answer;
  ASSERT_EQ(Send("in-cluster", PodPatch(patch), &answer), ErrorCode::OK);
  const std::vector<Seen> seen = Requests(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].path, "/api/v1/namespaces/team-a/pods/ds-7");
  EXPECT_EQ(seen[0].auth, "Bearer tok-123");
  // A JSON patch is a list of operations with a media type of its own, so plain "application/json"
  // would be wrong here.
  EXPECT_EQ(seen[0].ctype, "application/json-patch+json");
  EXPECT_EQ(seen[0].body, patch);
  Dict reply;
  ASSERT_TRUE(ParseJSONToDict(SV(answer), reply));
  EXPECT_STREQ(reply.GetString("kind", ""), "Pod");

  // Without a body: still PATCH, no content type.
  ASSERT_EQ(Send("in-cluster", PodPatch("")), ErrorCode::OK);
  const std::vector<Seen> bare = Requests(1);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].method, "PATCH");
  EXPECT_EQ(bare[0].ctype, "");
}

// The account is read again only once its 60 s have passed.
TEST_F(KubernetesTest, InClusterAccountIsReReadAfterItsDeadline) {
  // This reads the account at 1'000'000, which puts its deadline at 1'060'000.
  ASSERT_EQ(Send("in-cluster", PodPatch("[]")), ErrorCode::OK);
  WriteAccount("team-b", "tok-456");
  // At 1'030'000 the new files are in place but the old token and namespace are still expected.
  g_now += 30'000;
  ASSERT_EQ(Send("in-cluster", PodPatch("[]")), ErrorCode::OK);
  // 1'061'000 is past the deadline, so the third request must carry both new values.
  g_now += 31'000;
  ASSERT_EQ(Send("in-cluster", PodPatch("[]")), ErrorCode::OK);
  const std::vector<Seen> seen = Requests(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].auth, "Bearer tok-123");
  EXPECT_EQ(seen[1].path, "/api/v1/namespaces/team-a/pods/ds-7");
  EXPECT_EQ(seen[2].auth, "Bearer tok-456");
  EXPECT_EQ(seen[2].path, "/api/v1/namespaces/team-b/pods/ds-7");
}

// A certificate the usual store trusts but the account's CA did not sign is refused.
TEST_F(KubernetesTest, InClusterServerIsVerifiedByTheAccountCAOnly) {
  // The trust is turned round: the usual bundle now accepts the server while the account's CA does
  // not. Falling back to the bundle would make the request succeed and the test fail.
  nettest::Run("cp " + (*s_dir / "other.pem") + " " + m_account + "/ca.crt");
  SetVar("Curl.CABundle", (*s_dir / "api.pem").c_str());
  // The client made in SetUp began with the other bundle, so it is replaced to run under the new
  // one.
  HTTPClient::Destroy();
  ASSERT_TRUE(HTTPClient::Create());
  EXPECT_EQ(Send("in-cluster", PodPatch("[]")), ErrorCode::SERVER_CERT_UNTRUSTED);
  // No CA file at all: no credentials are made and nothing is sent in clear trust.
  nettest::Run("rm " + m_account + "/ca.crt");
  // Moves past the 60 s, so the credentials read earlier cannot hide the missing file.
  g_now += 61'000;
  EXPECT_FALSE(KubernetesAPI::LoadInClusterConfig());
  EXPECT_NE(Send("in-cluster", PodPatch("[]")), ErrorCode::OK);
  SetVar("Curl.ForbidReuse", "0");
}

// A token that would add header lines is refused before anything goes out.
TEST_F(KubernetesTest, LineBreakInTokenIsRefused) {
  NetTest::LogCatcher log;
  // The break sits inside the token, where trimming the ends does not reach it. Sent as it is, the
  // text after it would become a second header.
  WriteAccount("team-a", "tok\r\nX-Evil: 1");
  g_now += 61'000;
  EXPECT_EQ(Send("in-cluster", PodPatch("[]")), ErrorCode::INVALID_PARAMS);
  EXPECT_EQ(log.Count(LOG_ERROR, "holds a line break"), 1);
  // The same rule is checked for a token from the console variables, this time with a bare "\n".
  SetVar("Kubernetes.APIServerUrl", ("https://127.0.0.1:" + std::to_string(s_port)).c_str());
  SetVar("Kubernetes.BearerToken", "a\nb");
  EXPECT_EQ(Send("cvar-named", PodPatch("[]")), ErrorCode::INVALID_PARAMS);
  // One good request afterwards is the only one the server ever saw.
  SetVar("Kubernetes.BearerToken", "fine");
  SetVar("Kubernetes.CA", (*s_dir / "api.pem").c_str());
  ASSERT_EQ(Send("cvar-named", PodPatch("[]")), ErrorCode::OK);
  const std::vector<Seen> seen = Requests(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].auth, "Bearer fine");
  EXPECT_EQ(seen[0].evil, "");
}

// Other cluster names use the console-variable record, and only with a token.
TEST_F(KubernetesTest, CvarDrivenCredentialsNeedAToken) {
  SetVar("Kubernetes.APIServerUrl", ("https://127.0.0.1:" + std::to_string(s_port)).c_str());
  // Called without Send, because the refusal must be there at once: the future is ready before the
  // client is driven at all.
  HTTPResponseFuture f = KubernetesAPI::MakeRequest("prod", PodPatch("[]"));
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::INVALID_PARAMS);
  EXPECT_EQ(Str(f.GetResult().detail.ToSharedString().View()), "can't find credentials for cluster");

  // The spaces around the token must not reach the header.
  SetVar("Kubernetes.BearerToken", " cvar-token ");
  SetVar("Kubernetes.Namespace", "games");
  SetVar("Kubernetes.CA", (*s_dir / "api.pem").c_str());
  // Neither a body nor `isPatch`, hence the GET expected below.
  KubernetesRequest list;
  list.apiName = "api/v1";
  list.resource = "pods";
  ASSERT_EQ(Send("prod", list), ErrorCode::OK);
  const std::vector<Seen> seen = Requests(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/v1/namespaces/games/pods");
  EXPECT_EQ(seen[0].auth, "Bearer cvar-token");

  // A resolver answers first for the names it knows.
  static KubernetesCredentials s_resolved;
  Dict settings;
  ASSERT_TRUE(ParseJSONToDict(SV(R"({"cluster":"east","apiServerURL":"https://127.0.0.1:)" + std::to_string(s_port) +
                                 R"(","token":"east-token\n","ns":"arena","caFile":")" + (*s_dir / "api.pem") + "\"}"),
                              settings));
  s_resolved.ReadFromDict(settings);
  // The lambda captures nothing and returns a pointer, so the record it points to is static and
  // outlives the requests. Null means the name is not known here.
  KubernetesAPI::SetCredentialsResolver([](StringView name) -> const KubernetesCredentials* {
    return name == StringView("east") ? &s_resolved : nullptr;
  });
  // A body without `isPatch` turns the same request into a POST with the plain JSON content type.
  list.body = R"({"a":1})";
  ASSERT_EQ(Send("east", list), ErrorCode::OK);
  const std::vector<Seen> east = Requests(1);
  ASSERT_EQ(east.size(), 1u);
  EXPECT_EQ(east[0].method, "POST");
  EXPECT_EQ(east[0].ctype, "application/json");
  EXPECT_EQ(east[0].path, "/api/v1/namespaces/arena/pods");
  EXPECT_EQ(east[0].auth, "Bearer east-token");
  s_resolved.Clear();
}

// The console command sends a POST with the JSON body through the credentials named, and logs the
// answer; missing arguments are named in the log and nothing is sent.
TEST_F(KubernetesTest, ConsoleCommandSendsAndLogsTheAnswer) {
  KubernetesAPI::Start();
  SetVar("Kubernetes.APIServerUrl", ("https://127.0.0.1:" + std::to_string(s_port)).c_str());
  SetVar("Kubernetes.BearerToken", "console");
  SetVar("Kubernetes.CA", (*s_dir / "api.pem").c_str());
  NetTest::LogCatcher log;
  // The line counts as executed although an argument is missing; the failure shows only in the
  // log.
  ASSERT_TRUE(CmdSystem::ExecuteLine("KubernetesAPI.MakeRequest api/v1"));
  EXPECT_EQ(log.Count(LOG_ERROR, "KubernetesAPI.MakeRequest: requires [resource], e.g. 'pods'"), 1);
  // The single quotes keep the JSON together as one argument, and the last word names the cluster.
  ASSERT_TRUE(CmdSystem::ExecuteLine("KubernetesAPI.MakeRequest api/v1 pods/ds-9 '{\"a\":1}' prod"));
  // The command gives no future to wait for, so the client is driven until the answer appears in
  // the log, for at most 2000 rounds.
  for (int i = 0; i < 2000 && log.Count(LOG_INFO, "KubernetesAPI.MakeRequest: {") == 0; ++i) {
    HTTPClient::Get()->Update();
    HTTPClient::Get()->WaitForActivity(5);
  }
  // One record in total also shows that the incomplete command sent nothing.
  const std::vector<Seen> seen = Requests(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v1/namespaces/default/pods/ds-9");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[0].auth, "Bearer console");
  // Python's json.dumps keeps the order of the keys and puts a space after each colon, which fixes
  // how the logged answer begins.
  EXPECT_EQ(log.Count(LOG_INFO, "KubernetesAPI.MakeRequest: {\"kind\": \"Pod\""), 1);
}

// BuildURL needs neither server nor client. A base with or without its last slash gives the same
// URL, and an empty base leaves just the path. The request's namespace wins over the one in the
// credentials, and the word NO-NAMESPACE drops the "namespaces/..." part altogether.
TEST(KubernetesURL, OneSlashBetweenPartsAndOptionalNamespace) {
  struct Case {
    const char* base;
    const char* ns;
    const char* expected;
  } cases[] = {
      {"https://api:6443", "", "https://api:6443/api/v1/namespaces/default/pods"},
      {"https://api:6443/", "", "https://api:6443/api/v1/namespaces/default/pods"},
      {"", "", "/api/v1/namespaces/default/pods"},
      {"https://api:6443", "other", "https://api:6443/api/v1/namespaces/other/pods"},
      {"https://api:6443", "NO-NAMESPACE", "https://api:6443/api/v1/pods"},
  };
  for (const Case& c : cases) {
    KubernetesCredentials creds;
    creds.apiServerURL = c.base;
    // Used only by the cases whose own namespace is empty.
    creds.ns = SharedString("default");
    KubernetesRequest r;
    r.apiName = "api/v1";
    r.resource = "pods";
    r.nameSpace = c.ns;
    String url;
    KubernetesAPI::BuildURL(creds, r, url);
    EXPECT_EQ(Str(url.View()), c.expected) << c.base << " " << c.ns;
  }
}

}  // namespace
}  // namespace Net_KubernetesAPI_test
