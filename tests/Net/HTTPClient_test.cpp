// The HTTP client against a real nginx on loopback (and a socket that never answers), in both the
// per-frame mode and with "CurlPerformThread".
#include <openssl/x509.h>

#include "Net/HTTPClient.h"
#include "HttpTestSupport.h"

namespace Net_HTTPClient_test {
using namespace nettest;

namespace {

// One nginx serves the whole suite, while the client is created and destroyed around each test.
// Tests may therefore destroy and recreate the client themselves to make it read changed settings.
class HTTPClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    s_nginx = new Nginx(*s_dir, true);
  }
  static void TearDownTestSuite() {
    // The server goes before the directory it was started on.
    delete s_nginx;
    delete s_dir;
  }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, but googletest still runs TearDown, so Destroy
    // is also reached when no client was created.
    ASSERT_TRUE(s_nginx->ready) << "nginx did not start";
    // The settings outlive a test, so the ones that tests change are put back here. They are set
    // before Create because the CA bundle is read while the client is being created.
    SetVar("Curl.CABundle", s_nginx->CertPath().c_str());
    SetVar("Curl.PerformInThread", "0");
    SetVar("Curl.EnableDebugFunc", "0");
    SetVar("Curl.VerifyPeer", "1");
    SetVar("HTTPClient.RequestLog.IgnoreIfMatch", "");
    ASSERT_TRUE(HTTPClient::Create());
  }
  void TearDown() override { HTTPClient::Destroy(); }

  // Expects the future itself to succeed. With default options a refused connection or a 404 still
  // counts as success and shows in the response's error or httpStatus. The response is moved out,
  // so the future's value must not be used afterwards.
  static HTTPResponse Get(const std::string& url, HTTPRequestOptions o = {}) {
    HTTPResponseFuture f = HTTPClient::Get()->Request(url.c_str(), o);
    EXPECT_TRUE(Pump(f)) << url;
    EXPECT_TRUE(f.GetResult().IsOk()) << url << " " << ErrorCodeName(f.Code());
    return std::move(f.GetResult().value);
  }

  static TempDir* s_dir;
  static Nginx* s_nginx;
};
TempDir* HTTPClientTest::s_dir = nullptr;
Nginx* HTTPClientTest::s_nginx = nullptr;

// The server's echo text starts with the method it received, and an X-Method header repeats it.
// Both are compared, so a wrong verb on the wire shows even if the client logs the right one.
TEST_F(HTTPClientTest, EveryMethodReachesTheServerAsItsOwn) {
  static const char kBody[] = "{\"a\":1}";
  struct Case {
    HTTPMethod method;
    bool body;
    const char* expected;
  } cases[] = {
      {HTTP_AUTO, false, "GET"},   {HTTP_AUTO, true, "POST"},      {HTTP_GET, false, "GET"},
      {HTTP_POST, true, "POST"},   {HTTP_POST, false, "GET"},  // POST only through the body
      {HTTP_PUT, true, "PUT"},     {HTTP_DELETE, false, "DELETE"}, {HTTP_OPTIONS, false, "OPTIONS"},
      {HTTP_PATCH, true, "PATCH"}, {HTTP_PURGE, false, "PURGE"},
  };
  for (const Case& c : cases) {
    HTTPRequestOptions o;
    o.method = c.method;
    o.captureHeaders = true;
    if (c.body) {
      o.body = kBody;
      // A length of 0 makes the client measure the text itself. The body is 7 characters long,
      // which is the len=7 expected below.
      o.bodyLength = 0;  // zero-terminated text
    }
    o.headers.EmplaceBack("X-Test: abc");
    HTTPResponse r = Get(s_nginx->Url("/echo"), std::move(o));
    const std::string text = Str(r.BodyText());
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(text.substr(0, text.find(' ')), c.expected);
    EXPECT_NE(text.find("test=abc"), std::string::npos) << text;
    if (c.body) {
      EXPECT_NE(text.find("len=7"), std::string::npos) << text;
    }
    // Header lines: the status line first, trimmed, and the empty line that ends the block.
    ASSERT_GE(r.headers.Size(), 3u);
    EXPECT_EQ(Str(r.headers[0].View()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.headers.Back().Empty());
    bool sawMethod = false;
    for (const String& h : r.headers) sawMethod |= Str(h.View()) == std::string("X-Method: ") + c.expected;
    EXPECT_TRUE(sawMethod);
    // The body is readable as a zero-terminated text.
    EXPECT_EQ(r.body.Data()[r.body.Size()], 0);
  }
}

TEST_F(HTTPClientTest, HeadersAreOnlyCapturedWhenAskedAndRedirectsAreFollowed) {
  // The final status is 200 and the body starts with GET, so the response is the redirect target's
  // and not the redirect itself.
  HTTPResponse r = Get(s_nginx->Url("/moved"));
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_EQ(Str(r.BodyText()).substr(0, 3), "GET");
  EXPECT_TRUE(r.headers.Empty());
}

TEST_F(HTTPClientTest, SynchronousRequestIsCompleteWhenItReturns) {
  HTTPRequestOptions o;
  o.synchronous = true;
  u32 id = 0;
  HTTPResponseFuture f = HTTPClient::Get()->Request(s_nginx->Url("/hello").c_str(), o, &id);
  // No pumping takes place between the call and this check, so the request must have finished
  // inside Request.
  ASSERT_TRUE(f.IsReady());
  EXPECT_NE(id, 0u);
  EXPECT_EQ(f.GetResult().value.requestId, id);
  EXPECT_EQ(Str(f.GetResult().value.BodyText()), "{\"hello\":\"world\"}");
  EXPECT_EQ(HTTPClient::Get()->RunningCount(), 0u);
}

TEST_F(HTTPClientTest, SynchronousRequestOnAnotherThreadCompletesThroughTheFrame) {
  HTTPRequestOptions o;
  o.synchronous = true;
  HTTPResponseFuture f;
  // On this thread the synchronous call returns with a valid future that need not be ready yet.
  // The join orders the write to f before the reads below.
  std::thread t([&] { f = HTTPClient::Get()->Request(s_nginx->Url("/hello").c_str(), o); });
  t.join();
  ASSERT_TRUE(f.IsValid());
  // The promise completions run on the test's own thread. The count only bounds the wait, since
  // the loop ends as soon as the future is ready.
  for (int i = 0; i < 100 && !f.IsReady(); ++i) RunPromiseCompletions();
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.GetResult().value.httpStatus, 200);
}

// failOnHttpError decides where a failure shows. Without it the future succeeds and the response
// carries the transport error; a 404 is then no error at all, only a status. With it the future
// itself fails, and 404 and 503 map to different codes.
TEST_F(HTTPClientTest, TransportAndStatusFailuresMapToErrorCodes) {
  SilentServer silent;
  const std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/x";
  struct Case {
    std::string url;
    bool failOnHttpError;
    i32 timeout;
    ErrorCode futureCode;  // the future's result code
    i32 responseError;     // the response's error when the future succeeds
    i32 status;
  } cases[] = {
      {refused, false, 5, ErrorCode::OK, static_cast<i32>(ErrorCode::SERVER_UNAVAILABLE), 0},
      {refused, true, 5, ErrorCode::SERVER_UNAVAILABLE, 0, 0},
      {silent.Url(), false, 1, ErrorCode::OK, static_cast<i32>(ErrorCode::TIMEOUT), 0},
      {silent.Url(), true, 1, ErrorCode::TIMEOUT, 0, 0},
      {s_nginx->Url("/status/404"), false, 5, ErrorCode::OK, 0, 404},
      {s_nginx->Url("/status/404"), true, 5, ErrorCode::SERVER_MISUNDERSTOOD_REQUEST, 0, 0},
      {s_nginx->Url("/status/503"), true, 5, ErrorCode::SERVER_INTERNAL, 0, 0},
      {s_nginx->Url("/hello"), true, 5, ErrorCode::OK, 0, 200},
      // Schemes other than the web's are refused before anything is read.
      {"file:///etc/hostname", true, 5, ErrorCode::NETWORK, 0, 0},
      {"file:///etc/hostname", false, 5, ErrorCode::OK, static_cast<i32>(ErrorCode::NETWORK), 0},
      {"ftp://127.0.0.1:" + std::to_string(FreePort()) + "/x", true, 5, ErrorCode::NETWORK, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.failOnHttpError ? " fail" : " keep"));
    HTTPRequestOptions o;
    o.failOnHttpError = c.failOnHttpError;
    o.timeoutSeconds = c.timeout;
    HTTPResponseFuture f = HTTPClient::Get()->Request(c.url.c_str(), o);
    ASSERT_TRUE(Pump(f, 8000));
    EXPECT_EQ(f.Code(), c.futureCode) << ErrorCodeName(f.Code());
    if (c.futureCode == ErrorCode::OK) {
      EXPECT_EQ(f.GetResult().value.error, c.responseError);
      EXPECT_EQ(f.GetResult().value.httpStatus, c.status);
      if (c.status == 0) {
        // A request that never got a status line must not hand out body bytes either.
        EXPECT_EQ(f.GetResult().value.body.Size(), 0u);
      }
    }
  }
  // Raw transfer results are mapped directly here, because none of the rows above ends in a
  // certificate error.
  EXPECT_EQ(MapCurlResult(60), ErrorCode::SERVER_CERT_UNTRUSTED);
  EXPECT_EQ(MapCurlResult(56), ErrorCode::NETWORK);
}

TEST_F(HTTPClientTest, CancelCompletesTheFutureBeforeItReturns) {
  SilentServer silent;
  for (bool failOnHttpError : {false, true}) {
    HTTPRequestOptions o;
    o.failOnHttpError = failOnHttpError;
    u32 id = 0;
    HTTPResponseFuture f = HTTPClient::Get()->Request(silent.Url().c_str(), o, &id);
    // A few updates get the transfer under way, so the cancel meets a running request and not one
    // that is still waiting to start.
    for (int i = 0; i < 20; ++i) HTTPClient::Get()->Update();
    ASSERT_FALSE(f.IsReady());
    // An id that belongs to no request must leave the running one alone, so the future is still
    // pending afterwards.
    HTTPClient::Get()->CancelRequest(id + 1000);  // unknown: nothing happens
    EXPECT_FALSE(f.IsReady());
    HTTPClient::Get()->CancelRequest(id);
    // No Update follows the cancel. The future must already be complete, and the request must be
    // gone from the running count.
    ASSERT_TRUE(f.IsReady());
    if (failOnHttpError)
      EXPECT_EQ(f.Code(), ErrorCode::OPERATION_CANCELLED);
    else
      EXPECT_EQ(f.GetResult().value.Error(), ErrorCode::OPERATION_CANCELLED);
    EXPECT_EQ(HTTPClient::Get()->RunningCount(), 0u);
  }
}

// Stop cancels what is running, while a request made afterwards is answered at once with NETWORK.
// The two codes let a caller tell an interrupted request from one that never started.
TEST_F(HTTPClientTest, StoppedClientStartsNothingAndAnswersNetwork) {
  SilentServer silent;
  HTTPResponseFuture pending = HTTPClient::Get()->Request(silent.Url().c_str(), HTTPRequestOptions{});
  HTTPClient::Get()->Stop();
  ASSERT_TRUE(pending.IsReady());
  EXPECT_EQ(pending.GetResult().value.Error(), ErrorCode::OPERATION_CANCELLED);
  for (bool failOnHttpError : {false, true}) {
    HTTPRequestOptions o;
    o.failOnHttpError = failOnHttpError;
    // The 77 shows that Request writes the id even when nothing is started: it comes back as 0,
    // which is not the id of any request.
    u32 id = 77;
    HTTPResponseFuture f = HTTPClient::Get()->Request(s_nginx->Url("/hello").c_str(), o, &id);
    EXPECT_EQ(id, 0u);
    ASSERT_TRUE(f.IsReady());
    if (failOnHttpError) {
      EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
    } else {
      EXPECT_EQ(f.GetResult().value.Error(), ErrorCode::NETWORK);
      EXPECT_EQ(f.GetResult().value.httpStatus, 0);
      EXPECT_EQ(f.GetResult().value.requestId, 0u);
    }
  }
}

TEST_F(HTTPClientTest, RequestIdsSkipZeroWhenTheCounterWraps) {
  // From -1 the next value would be 0, which callers read as "no request". It is skipped, and the
  // first id is 1.
  HTTPClientSetLastRequestId(-1);
  u32 id = 0;
  HTTPRequestOptions o;
  o.synchronous = true;
  HTTPClient::Get()->Request(s_nginx->Url("/hello").c_str(), o, &id);
  EXPECT_EQ(id, 1u);
}

TEST_F(HTTPClientTest, PerformThreadDrivesTransfersAndStopsOnRequest) {
  // The switch works on a live client: the thread is running by the time the setting has been
  // changed.
  SetVar("Curl.PerformInThread", "1");
  ASSERT_TRUE(HTTPClient::PerformThreadRunning());
  std::vector<HTTPResponseFuture> futures;
  // All requests are handed over before the first one is waited for, so the thread has many
  // transfers in hand at the same time.
  for (int i = 0; i < 24; ++i) futures.push_back(HTTPClient::Get()->Request(s_nginx->Url("/hello").c_str(), {}));
  for (HTTPResponseFuture& f : futures) {
    ASSERT_TRUE(Pump(f));
    EXPECT_EQ(f.GetResult().value.httpStatus, 200);
  }
  // TLS through the thread: it loaded the CA bundle before the first request went out.
  HTTPResponse tls = Get(s_nginx->TlsUrl("/hello"));
  EXPECT_EQ(tls.error, 0);
  EXPECT_EQ(tls.httpStatus, 200);
  // A cancel takes the thread's lock and still completes at once.
  SilentServer silent;
  u32 id = 0;
  HTTPResponseFuture stuck = HTTPClient::Get()->Request(silent.Url().c_str(), {}, &id);
  for (int i = 0; i < 20; ++i) HTTPClient::Get()->Update();
  HTTPClient::Get()->CancelRequest(id);
  ASSERT_TRUE(stuck.IsReady());
  EXPECT_EQ(stuck.GetResult().value.Error(), ErrorCode::OPERATION_CANCELLED);
  SetVar("Curl.PerformInThread", "0");
  // Switching back stops the thread before SetVar returns, and the next request is driven by the
  // frame again.
  EXPECT_FALSE(HTTPClient::PerformThreadRunning());
  EXPECT_EQ(Get(s_nginx->Url("/hello")).httpStatus, 200);
}

TEST_F(HTTPClientTest, InjectedResolvesNameTheLoopbackServer) {
  const std::string port = std::to_string(s_nginx->port);
  // Entries have the form host:port:address and are separated by semicolons. The one that matters
  // stands in the middle and in quotes, so its neighbours must not disturb it and the quotes must
  // not become part of the name or address.
  SetVar("Curl.InjectResolves",
         ("other.test:1:127.0.0.1;'durnvale.test:" + port + ":127.0.0.1';spare.test:2:127.0.0.1").c_str());
  HTTPResponse r = Get("http://durnvale.test:" + port + "/hello");
  SetVar("Curl.InjectResolves", "");
  EXPECT_EQ(r.httpStatus, 200);
}

TEST_F(HTTPClientTest, FilterHidesMatchingCompletionLinesButNeverFailures) {
  SetVar("HTTPClient.RequestLogVerbosity", "3");
  // The filter drops completion lines for which its expression holds. Of the three requests the
  // 200 is hidden and the 404 is shown. The refused connection logs a failure line instead of a
  // completion line, so one completion is left.
  SetVar("HTTPClient.RequestLog.IgnoreIfMatch", "res.code == 200");
  {
    LogCapture log;
    Get(s_nginx->Url("/hello"));
    Get(s_nginx->Url("/status/404"));
    HTTPRequestOptions o;
    o.timeoutSeconds = 1;
    Get("http://127.0.0.1:" + std::to_string(FreePort()) + "/x", std::move(o));
    int completed = 0, starting = 0;
    for (auto& l : log.lines) {
      completed += l.second.find("request completed") != std::string::npos;
      starting += l.second.find("request starting") != std::string::npos;
    }
    EXPECT_EQ(completed, 1);  // the 404 only
    EXPECT_EQ(starting, 3);   // in flight, res.code compares false
    EXPECT_TRUE(log.Has(LOG_WARNING, "res.code=404"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "request failed"));
  }
  CVar* filter = CVar::Find("HTTPClient.RequestLog.IgnoreIfMatch");
  {
    LogCapture log;
    // A filter that does not parse is reported, and SetString returns false. Nothing is filtered
    // from then on, so the 200 that the old filter hid is logged again.
    EXPECT_FALSE(filter->SetString("res.code == "));
    EXPECT_TRUE(log.Has(LOG_ERROR, "UpdateRequestLogIgnoreIfMatch"));
    Get(s_nginx->Url("/hello"));
    EXPECT_TRUE(log.Has(LOG_INFO, "request completed"));  // the previous filter is gone
  }
  SetVar("HTTPClient.RequestLogVerbosity", "0");
  {
    LogCapture log;
    Get(s_nginx->Url("/hello"));
    EXPECT_FALSE(log.Has(LOG_INFO, "request"));
  }
  // SetUp does not touch the verbosity, so it is put back here for the tests that follow.
  SetVar("HTTPClient.RequestLogVerbosity", "2");
}

TEST_F(HTTPClientTest, LoggedUrlsStopBeforeTheQuery) {
  SetVar("HTTPClient.RequestLogVerbosity", "3");
  const std::string bare = s_nginx->Url("/hello");
  // The query and the fragment both carry the marker, and the bare URL shows that nothing is cut
  // when there is nothing to hide.
  for (const std::string& url : {bare + "?X-Signature=s3cr3t&Expires=9", bare + "#frag-s3cr3t", bare}) {
    LogCapture log;
    EXPECT_EQ(Get(url).httpStatus, 200);
    int lines = 0;
    for (auto& l : log.lines) {
      // Other lines may be logged in between. Only the start and the completion are counted, which
      // gives two per request.
      if (l.second.find("request starting") == std::string::npos &&
          l.second.find("request completed") == std::string::npos)
        continue;
      ++lines;
      EXPECT_NE(l.second.find("url=" + bare), std::string::npos) << l.second;
      EXPECT_EQ(l.second.find("s3cr3t"), std::string::npos) << l.second;
    }
    EXPECT_EQ(lines, 2) << url;
  }
  SetVar("HTTPClient.RequestLogVerbosity", "2");
}

// Calls the redaction function directly, without client or server. Header names match in any
// letter case, and a bearer token is masked even inside another header. In a query, "x=y" after
// "b=" belongs to the value, a part without "=" is replaced whole, and the fragment is dropped.
TEST(HTTPClientRedaction, CredentialValuesNeverReachTheText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer abc.def\r\n",
       "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: <redacted>\r\n"},
      {"cookie: session=42", "cookie: <redacted>"},
      {"Set-Cookie: id=1; Path=/", "Set-Cookie: <redacted>"},
      {"Proxy-Authorization: Basic Zm9vOmJhcg==", "Proxy-Authorization: <redacted>"},
      {"X-Other: token Bearer xyz", "X-Other: token Bearer <redacted>"},
      {"Content-Type: application/json", "Content-Type: application/json"},
      // A signed URL's query in the request line: names stay, values go.
      {"GET /f.bin?Expires=99&Signature=s1gn3d HTTP/1.1\r\nHost: a\r\n",
       "GET /f.bin?Expires=*&Signature=* HTTP/1.1\r\nHost: a\r\n"},
      {"POST /up?t0ken&a=&b=x=y#frag HTTP/1.1", "POST /up?*&a=*&b=* HTTP/1.1"},
  };
  for (const Case& c : cases) {
    String out;
    RedactHeaderText(StringView(c.in), out);
    EXPECT_EQ(Str(out.View()), c.out);
  }
}

TEST_F(HTTPClientTest, TraceShowsHeadersWithoutCredentials) {
  SetVar("Curl.EnableDebugFunc", "2");
  LogCapture log;
  HTTPRequestOptions o;
  o.headers.EmplaceBack("Authorization: Bearer top-secret-token");
  o.headers.EmplaceBack("Cookie: sid=also-secret");
  Get(s_nginx->Url("/hello"), std::move(o));
  bool sawHeaderOut = false;
  for (auto& l : log.lines) {
    EXPECT_EQ(l.second.find("top-secret-token"), std::string::npos) << l.second;
    EXPECT_EQ(l.second.find("also-secret"), std::string::npos) << l.second;
    // Both parts must stand in the same log line, so the redacted header really belongs to the
    // outgoing trace.
    sawHeaderOut |= l.second.find("HEADER_OUT") != std::string::npos &&
                    l.second.find("Authorization: <redacted>") != std::string::npos;
  }
  // Without this check the loop above would also pass on a log that shows no headers at all.
  EXPECT_TRUE(sawHeaderOut);
}

TEST_F(HTTPClientTest, TlsVerifiesAgainstTheBundleAndTheSystemStore) {
  // The test's own certificate is in the bundle: accepted.
  HTTPResponse ok = Get(s_nginx->TlsUrl("/hello"));
  EXPECT_EQ(ok.error, 0);
  EXPECT_EQ(ok.httpStatus, 200);
  // Without the bundle the system store does not know the certificate: refused, and an unexpected
  // failure switches on the text trace only.
  HTTPClient::Destroy();
  SetVar("Curl.CABundle", (s_dir->path() + "/none.pem").c_str());
  ASSERT_TRUE(HTTPClient::Create());
  // A missing bundle does not fail Create. There is no store of the client's own then, and
  // verification falls back to the system's certificates.
  EXPECT_EQ(HTTPClient::Get()->CAStore(), nullptr);
  HTTPResponse refused = Get(s_nginx->TlsUrl("/hello"));
  EXPECT_EQ(refused.Error(), ErrorCode::SERVER_CERT_UNTRUSTED);
  // The trace was off before the request. The failed verification raised it to 1, so it has to be
  // switched off again by hand.
  EXPECT_EQ(CVar::Find("Curl.EnableDebugFunc")->Int(), 1);
  SetVar("Curl.EnableDebugFunc", "0");
  // The development switch lets it through and says so every time.
  SetVar("Curl.VerifyPeer", "0");
  // Two rounds show that the warning is repeated for every request, not given once per client.
  for (int i = 0; i < 2; ++i) {
    LogCapture log;
    HTTPResponse dev = Get(s_nginx->TlsUrl("/hello"));
    EXPECT_EQ(dev.httpStatus, 200);
    EXPECT_TRUE(log.Has(LOG_WARNING, "without certificate verification"));
  }
}

TEST_F(HTTPClientTest, TlsRefusesACertificateForAnotherHost) {
  TempDir dir;
  Nginx wrongHost(dir, true, "DNS:wrong.example");
  ASSERT_TRUE(wrongHost.ready);
  HTTPClient::Destroy();
  SetVar("Curl.CABundle", wrongHost.CertPath().c_str());  // trusted, but not for 127.0.0.1
  ASSERT_TRUE(HTTPClient::Create());
  // The bundle did load, so the refusal below comes from the host name and not from an unknown
  // issuer.
  ASSERT_NE(HTTPClient::Get()->CAStore(), nullptr);
  HTTPResponse r = Get(wrongHost.TlsUrl("/hello"));
  EXPECT_EQ(r.Error(), ErrorCode::SERVER_CERT_UNTRUSTED);
  // The handshake is refused before any answer is read, so there is no status.
  EXPECT_EQ(r.httpStatus, 0);
}

TEST_F(HTTPClientTest, CABundleReadsCertificatesUpToTrailingText) {
  TempDir dir;
  ASSERT_TRUE(MakeCertificate(dir.path(), "a", "DNS:a.test"));
  ASSERT_TRUE(MakeCertificate(dir.path(), "b", "DNS:b.test"));
  ASSERT_TRUE(MakeCertificate(dir.path(), "c", "DNS:c.test"));
  // Text after the last certificate must neither fail the read nor discard the certificates before
  // it. The store ends up with exactly three objects.
  const std::string three = ReadFile(dir / "a.pem") + ReadFile(dir / "b.pem") + ReadFile(dir / "c.pem") + "trailing\n";
  dir.Put("three.pem", three);
  dir.Put("bad.pem", ReadFile(dir / "a.key"));  // a key, no certificate
  HTTPClient::Destroy();
  SetVar("Curl.CABundle", (dir / "three.pem").c_str());
  ASSERT_TRUE(HTTPClient::Create());
  ASSERT_NE(HTTPClient::Get()->CAStore(), nullptr);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(HTTPClient::Get()->CAStore())), 3);
  HTTPClient::Destroy();
  SetVar("Curl.CABundle", (dir / "bad.pem").c_str());
  LogCapture log;
  // An unusable bundle is logged and leaves the store empty, but the client is still created.
  ASSERT_TRUE(HTTPClient::Create());
  EXPECT_EQ(HTTPClient::Get()->CAStore(), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "failed to read CA bundle"));
}

}  // namespace
}  // namespace Net_HTTPClient_test
