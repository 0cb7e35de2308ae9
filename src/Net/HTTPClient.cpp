// The HTTP client over libcurl. Sections:
//   [settings]   console variables and the request-log filter
//   [logging]    request fields, the structured lines, the libcurl trace and its redaction
//   [transfer]   records, collectors, the options of a transfer
//   [client]     start, update, cancel, life of the client
//   [thread]     "CurlPerformThread"
#include "Net/HTTPClient.h"
#include "Net/NetLog.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Logging/Logger.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/TextUtil.h"
#include "Core/Text/Tokenizer.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Utils/BoolExpr/BooleanExpression.h"
#include "Net/TlsConnection.h"
#include "Net/URLUtils.h"

// ---- [settings] ----

static bool UpdateRequestLogIgnoreIfMatch(CVar* variable, void*);
// Declared ahead of its variable because cv_performInThread takes it as its change callback.
static bool OnPerformInThreadChanged(CVar* variable, void*);

static CVar cv_requestLogVerbosity("HTTPClient.RequestLogVerbosity", CVAR_INT, "2");
static CVar cv_requestLogIgnore("HTTPClient.RequestLog.IgnoreIfMatch", CVAR_STRING, "", 0,
                                UpdateRequestLogIgnoreIfMatch);
static CVar cv_enableDebugFunc("Curl.EnableDebugFunc", CVAR_INT, "0");
static CVar cv_debugOnUnexpected("Curl.EnableDebugFuncOnUnexpectedErrors", CVAR_INT, "3");
static CVar cv_forbidReuse("Curl.ForbidReuse", "0", 0, 1);
static CVar cv_dnsCacheTimeout("Curl.DnsCacheTimeout", CVAR_INT, "0");
static CVar cv_verifyPeer("Curl.VerifyPeer", "1", 0, 1);
static CVar cv_injectResolves("Curl.InjectResolves", CVAR_STRING, "");
static CVar cv_performInThread("Curl.PerformInThread", "0", 0, 1, 0, OnPerformInThreadChanged);
static CVar cv_caBundle("Curl.CABundle", CVAR_STRING, "gamedata/cacert.pem");

// Bits of HTTPClient.RequestLogVerbosity, tested one by one: the default 2 logs completions only,
// 6 adds the body to them, 7 also logs each start. Failed transfers are logged whatever the bits
// say.
enum : i32 { kLogStarting = 1, kLogCompleted = 2, kLogBody = 4 };
static constexpr u32 kLoggedBodyMax = 512;
static constexpr u32 kTraceTextMax = 2047;
static constexpr u32 kResolveChars = 2048;
static constexpr u32 kResolveTokens = 32;

// The filter keeps views into its text, so both live together.
struct RequestLogFilter {
  // Declared before the expression so that it is destroyed after it; the expression's views never
  // outlive their text.
  String text;
  BooleanExpression expression;
};
static RequestLogFilter* g_filter = nullptr;

// Rebuilds the filter from the variable's text. The old filter goes first, so an empty text or one
// that fails to parse leaves no filter, and then nothing is ignored.
static bool UpdateRequestLogIgnoreIfMatch(CVar* variable, void*) {
  delete g_filter;
  g_filter = nullptr;
  StringView text(variable->GetString());
  if (text.len == 0) return true;
  auto* filter = new RequestLogFilter;
  // Copied before parsing: the expression must view the filter's own text, not the variable's
  // string, which can change.
  filter->text.Assign(text);
  if (!filter->expression.Parse(filter->text.View())) {
    String line("UpdateRequestLogIgnoreIfMatch");
    for (const StaticString512_t& e : filter->expression.errors) line.AppendFormat(" err=%s", e.c_str());
    CORE_LOG(LOG_ERROR, "%s", line.c_str());
    delete filter;
    return false;
  }
  g_filter = filter;
  return true;
}

// ---- [transfer] records ----

struct HTTPRequestRecord {
  CURL* easy = nullptr;
  HTTPResponse response;
  curl_mime* form = nullptr;  // never filled here; freed when set
  curl_slist* headerList = nullptr;
  curl_slist* resolveList = nullptr;
  u32 id = 0;
  HTTPCompletion completion;
  // libcurl writes here while the handle lives, so the record must stay at one address until
  // FreeTransfer has run.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Read from the handle when the transfer ends, for the lines written after it is gone.
  String effectiveUrl;
  String primaryIp;
  f64 totalSeconds = 0;
};

static ObjectPool& RequestPool() {
  static ObjectPool pool("Net/HTTPClientRequestPool", sizeof(HTTPRequestRecord), 16 * 1024, 0xFFFF, 8);
  return pool;
}

static CURLM* g_multi = nullptr;
static HTTPClient* g_client = nullptr;

struct PerformThreadState {
  std::atomic<bool> stop{false};
  ThreadHandle thread{};
  bool running = false;
  CriticalSection* lock = nullptr;    // null while the thread does not run
  Threading::Event* ready = nullptr;  // manual reset: the thread has read the CA bundle
  Threading::Event* wake = nullptr;   // auto reset: one curl_multi_perform
};
static PerformThreadState g_perform;

// Holds the perform-thread lock when the thread runs.
struct PerformLock {
  CriticalSection* lock;
  // The pointer is read once and kept, so the destructor unlocks exactly what was locked. Without
  // a perform thread it is null and the guard does nothing.
  PerformLock() : lock(g_perform.lock) {
    if (lock) lock->lock();
  }
  ~PerformLock() {
    if (lock) lock->unlock();
  }
};

// Translates the transport result only. An HTTP status such as 404 still arrives with CURLE_OK and
// maps to OK; callers look at httpStatus for it. Any code not listed becomes NETWORK.
ErrorCode MapCurlResult(i32 curlResult) {
  switch (curlResult) {
    case CURLE_OK: return ErrorCode::OK;
    case CURLE_COULDNT_CONNECT: return ErrorCode::SERVER_UNAVAILABLE;
    case CURLE_OPERATION_TIMEDOUT: return ErrorCode::TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION: return ErrorCode::SERVER_CERT_UNTRUSTED;
    default: return ErrorCode::NETWORK;
  }
}

// ---- [logging] ----

static Logger g_httpLogger("net.HTTPClient");

// A structured line on the client's logger (NetLog.h).
struct HttpLine : Net::NetLogLine {
  HttpLine(LogSeverity s, StringView msg, LogLocation at) : Net::NetLogLine(g_httpLogger, s, msg, at) {}
};

// Copies what the log lines need out of the handle. The strings curl_easy_getinfo returns belong
// to the handle, so this has to run before FreeTransfer. After redirects the effective URL is the
// last one visited, and it replaces the URL stored at the start.
static void CaptureTransferInfo(HTTPRequestRecord* r) {
  if (!r->easy) return;
  char* url = nullptr;
  if (curl_easy_getinfo(r->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) r->effectiveUrl.Assign(url);
  char* ip = nullptr;
  if (curl_easy_getinfo(r->easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) r->primaryIp.Assign(ip);
  double total = 0;
  if (curl_easy_getinfo(r->easy, CURLINFO_TOTAL_TIME, &total) == CURLE_OK) r->totalSeconds = total;
}

// A signed URL carries its signature and expiry in the query: the log gets the URL up to it.
static StringView UrlForLog(StringView url) {
  for (u32 i = 0; i < url.len; ++i)
    if (url.ptr[i] == '?' || url.ptr[i] == '#') return url.Sub(0, i);
  return url;
}

// Fields without a value yet are left out, so one function serves the starting, failed and
// completed lines. At the start there is no address and no duration.
static void AddRequestFields(HttpLine& line, const HTTPRequestRecord* r) {
  line.AddUInt("reqId", r->id);
  line.Add("url", UrlForLog(r->effectiveUrl.View()));
  if (!r->primaryIp.Empty()) line.Add("ip", r->primaryIp.View());
  if (r->totalSeconds != 0) {
    char text[32];
    // Seconds become milliseconds with three decimals: 0.0125 is written as "12.500".
    snprintf(text, sizeof text, "%.3f", r->totalSeconds * 1000.0);
    line.Add("duration", StringView(text));
  }
  // An error of 1 is taken as "no result yet"; status and size are added only once a result has
  // replaced it.
  if (r->response.error != 1) {
    line.AddUInt("res.code", static_cast<u64>(r->response.httpStatus));
    line.AddUInt("res.size", r->response.body.Size());
  }
}

// The request as the filter's terms see it: the url as text and the duration in seconds while the
// transfer has a handle, the status once it finished; null otherwise.
static bool FilterTerm(const HTTPRequestRecord* r, const TerminalCondition& c) {
  // A term without a value is still compared, through Matches on the untouched TerminalValue. A
  // name that is not one of the three terms makes the condition false.
  TerminalValue v;
  if (c.identifier == StringView("url")) {
    if (c.valueKind != kValueString && c.valueKind != kValueNull) return false;  // text comparisons only
    if (r->easy) {
      v.kind = kLookupString;
      v.text = r->effectiveUrl.View();
    }
  } else if (c.identifier == StringView("duration")) {
    if (r->easy) {
      v.kind = kLookupFloat;
      v.number = r->totalSeconds;
    }
  } else if (c.identifier == StringView("res.code")) {
    if (r->response.error != 1) {
      v.kind = kLookupInt;
      v.integer = r->response.httpStatus;
    }
  } else {
    return false;
  }
  return c.Matches(v);
}

// Without a filter nothing is ignored. Only the starting and completed lines ask this; failures
// are logged regardless.
static bool IgnoredByFilter(const HTTPRequestRecord* r) {
  if (!g_filter) return false;
  return g_filter->expression.Evaluate([r](const TerminalCondition& c) { return FilterTerm(r, c); });
}

// Header names whose values are credentials.
static bool IsSecretHeader(StringView name) {
  static const char* const kNames[] = {"authorization", "proxy-authorization", "cookie",
                                       "set-cookie",    "x-api-key",           "x-auth-token"};
  for (const char* n : kNames) {
    const u32 len = static_cast<u32>(strlen(n));
    if (name.len != len) continue;
    bool same = true;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form ('A' 0x41 becomes 'a'
    // 0x61), so the names in the table must be written in lower case.
    for (u32 i = 0; i < len && same; ++i) same = (name.ptr[i] | 0x20) == n[i] || name.ptr[i] == n[i];
    if (same) return true;
  }
  return false;
}

// Appends one line, without its line end, to out. The checks run from the most specific to the
// least and the first that applies ends the work: a secret header name, then a request line, then
// a bearer token; a line that fits none is copied as it is.
static void RedactLine(StringView line, String& out) {
  const char* colon = static_cast<const char*>(memchr(line.ptr, ':', line.len));
  if (colon) {
    StringView name(line.ptr, static_cast<u32>(colon - line.ptr));
    if (IsSecretHeader(name)) {
      // The name and its colon are kept, so the log still shows that the header was there:
      // "Cookie: a=b" becomes "Cookie: <redacted>".
      out.Append(line.ptr, name.len + 1);
      out.Append(" <redacted>");
      return;
    }
  }
  // The request line: its target's query may be a signed URL's signature.
  const char* space = static_cast<const char*>(memchr(line.ptr, ' ', line.len));
  // In "GET /a?sig=x HTTP/1.1" the first space is at 3, so the target starts at 4 and the next
  // space is at 12. The text after it must begin with "HTTP/", otherwise the line is not a request
  // line and falls through to the bearer check.
  if (space) {
    const u32 targetAt = static_cast<u32>(space - line.ptr) + 1;
    const char* next = static_cast<const char*>(memchr(line.ptr + targetAt, ' ', line.len - targetAt));
    // Without a second space this is only a placeholder view; the test of next below keeps it from
    // being used.
    const StringView version = line.Sub(static_cast<u32>(next ? next - line.ptr : 0) + 1);
    if (next && version.len >= 5 && version.Sub(0, 5) == StringView("HTTP/")) {
      out.Append(line.ptr, targetAt);
      AppendUrlForLog(StringView(line.ptr + targetAt, static_cast<u32>(next - line.ptr) - targetAt), out);
      out.Append(StringView(next, static_cast<u32>(line.ptr + line.len - next)));
      return;
    }
  }
  // A bearer token anywhere else in the line (a URL parameter, a header of another name).
  const i32 at = FindSubstringNoCase(line, StringView("bearer "));
  if (at >= 0) {
    // Seven is the length of "bearer " with its space. The token's end is not searched for:
    // everything after the word is dropped.
    out.Append(line.ptr, static_cast<u32>(at) + 7);
    out.Append("<redacted>");
    return;
  }
  out.Append(line);
}

// Splits the text into lines, since one trace call may carry a whole header block, and sends each
// through RedactLine. Line ends are put back as they were, "\r\n" or "\n", and a last line without
// an end gets none.
void RedactHeaderText(StringView text, String& out) {
  u32 start = 0;
  while (start < text.len) {
    u32 end = start;
    while (end < text.len && text.ptr[end] != '\n') ++end;
    u32 lineEnd = end;
    if (lineEnd > start && text.ptr[lineEnd - 1] == '\r') --lineEnd;
    RedactLine(StringView(text.ptr + start, lineEnd - start), out);
    if (lineEnd != end) out.PushBack('\r');
    if (end < text.len) out.PushBack('\n');
    start = end + 1;
  }
}

static const char* TraceKindName(curl_infotype kind) {
  switch (kind) {
    case CURLINFO_TEXT: return "TEXT";
    case CURLINFO_HEADER_IN: return "HEADER_IN";
    case CURLINFO_HEADER_OUT: return "HEADER_OUT";
    case CURLINFO_DATA_IN: return "DATA_IN";
    case CURLINFO_DATA_OUT: return "DATA_OUT";
    case CURLINFO_SSL_DATA_IN: return "SSL_DATA_IN";
    case CURLINFO_SSL_DATA_OUT: return "SSL_DATA_OUT";
    default: return "";
  }
}

// libcurl numbers the kinds from 0 for text to 6 for outgoing TLS data. A level of 1 or less lets
// only text through, 2 adds both header kinds, 3 incoming data, 4 outgoing data, and 5 or more
// everything.
static bool TraceKindEnabled(i32 v, curl_infotype kind) {
  const i32 k = static_cast<i32>(kind);
  if (v <= 1) return k == 0;
  if (v >= 5) return true;
  return k <= v;
}

// libcurl's debug callback; it must return 0. The level is read on each call, so lowering it
// quiets transfers already running, while raising it from 0 reaches only later ones, because
// SetTransferOptions installs this callback at the start.
static int CurlTrace(CURL*, curl_infotype kind, char* data, size_t size, void* user) {
  if (!data || size == 0) return 0;
  if (!TraceKindEnabled(cv_enableDebugFunc.Int(), kind)) return 0;
  // The data is not zero-terminated, so the size bounds the scan. It also stops at the first zero
  // byte and at kTraceTextMax, after which trailing line ends are cut.
  u32 n = 0;
  while (n < size && n < kTraceTextMax && data[n] != 0) ++n;
  while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r' || data[n - 1] == 0)) --n;
  String text;
  if (kind == CURLINFO_HEADER_OUT || kind == CURLINFO_HEADER_IN || kind == CURLINFO_TEXT)
    RedactHeaderText(StringView(data, n), text);
  else
    text.Append(data, n);
  HttpLine line(LogSeverity::Info, text.View(), LOG_LOCATION);
  // The user pointer is no address: SetTransferOptions stored the request id in it, which lets the
  // trace name the request without touching its record.
  line.AddUInt("requestId", reinterpret_cast<uintptr_t>(user));
  line.Add("CURLINFO", StringView(TraceKindName(kind)));
  return 0;
}

// ---- [transfer] collectors and options ----

static bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Called by libcurl once per header line, not zero-terminated. The status line and the blank line
// that ends a block arrive here too, the latter as an empty entry, and a followed redirect adds
// the headers of each response. Returning less than n would fail the transfer.
static size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<HTTPRequestRecord*>(user);
  const size_t n = size * count;
  size_t begin = 0, end = n;
  while (begin < end && IsTrimmed(data[begin])) ++begin;
  while (end > begin && IsTrimmed(data[end - 1])) --end;
  r->response.headers.EmplaceBack(StringView(data + begin, static_cast<u32>(end - begin)));
  return n;
}

// Appends a piece of the body and keeps a zero byte just past its end, not counted in Size(). With
// capacity 100, 90 bytes held and 20 arriving, need is 111, 200 are reserved, the size becomes 110
// and byte 110 is zero. If no piece ever arrives, no terminator is written.
static size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<HTTPRequestRecord*>(user);
  const size_t n = size * count;
  Vector<u8>& body = r->response.body;
  const u32 old = body.Size();
  // Keeps old + n + 1 within 32 bits, so the sum below cannot wrap.
  if (n > 0xFFFFFFFEu - old) return 0;  // libcurl fails the transfer for a short count
  const u32 need = old + static_cast<u32>(n) + 1;
  // Growing at least twofold keeps the copying small when a body comes in many pieces.
  if (body.Capacity() < need) body.Reserve(need > 2 * body.Capacity() ? need : 2 * body.Capacity());
  body.Resize(old + static_cast<u32>(n));
  memcpy(body.Data() + old, data, n);
  body.Data()[body.Size()] = 0;  // within the capacity reserved above
  return n;
}

static CURLcode InstallCAStore(CURL*, void* sslContext, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  // SSL_CTX_set_cert_store takes over one reference and drops it with the context. The extra one
  // keeps the client's own store alive for the next connection.
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  return CURLE_OK;
}

// Picks the source of trusted certificates: the request's own file first, then the client's shared
// store, and with neither libcurl's defaults stay.
static void ApplyTlsSettings(CURL* easy, X509_STORE* store, const char* caFile, u32 id) {
  // This sets the lowest version accepted; newer ones are still negotiated.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (cv_verifyPeer.Int() == 0) {
    // Development only: every use is on record.
    CORE_LOG(LOG_WARNING, "HTTPClient: request %u runs without certificate verification (Curl.VerifyPeer 0)", id);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    return;
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 asks for the certificate to match the host name; VERIFYPEER alone checks only the chain.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile && caFile[0]) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    // Clears any default certificate directory, so that only the named file counts. The return
    // below keeps the shared store out as well.
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);  // such files are rotated in place: read each time
    return;
  }
  if (store) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, InstallCAStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
  }
}

// Null means that no custom word is needed: the handle's default GET, or CURLOPT_POST, already
// gives the method.
static const char* CustomMethodText(HTTPMethod m) {
  switch (m) {
    case HTTP_PUT: return "PUT";
    case HTTP_DELETE: return "DELETE";
    case HTTP_OPTIONS: return "OPTIONS";
    case HTTP_PATCH: return "PATCH";
    case HTTP_PURGE: return "PURGE";
    default: return nullptr;
  }
}

// Feeds "host:port:address" entries, separated by semicolons, to libcurl's name cache for this
// handle. Tokens past kResolveTokens do not fit the array.
static void AddInjectedResolves(HTTPRequestRecord* r) {
  StringView value(cv_injectResolves.GetString());
  if (value.len == 0) return;
  char buffer[kResolveChars + kResolveTokens];  // synchronous requests start on any thread
  TokenView tokens[kResolveTokens];
  CharSet separators;
  separators.Add(';');
  const u32 n =
      SplitTokens(value, separators, kSplitQuotes | kSplitSkipEmpty, kResolveChars, kResolveTokens, buffer, tokens);
  // curl_slist_append copies the string, so the stack buffer may go when this function returns.
  // The list itself is not copied by CURLOPT_RESOLVE and stays in the record until FreeTransfer.
  for (u32 i = 0; i < n; ++i) r->resolveList = curl_slist_append(r->resolveList, tokens[i].text.ptr);
  if (r->resolveList) curl_easy_setopt(r->easy, CURLOPT_RESOLVE, r->resolveList);
}

// Sets everything a transfer needs on a fresh handle. Callbacks, error buffer and lists all point
// into the record, so it may neither move nor die before the handle is cleaned up.
static void SetTransferOptions(HTTPRequestRecord* r, const char* url, const HTTPRequestOptions& o, HTTPMethod method,
                               X509_STORE* store) {
  CURL* e = r->easy;
  // The way back from handle to record: Update reads this pointer when a transfer is done.
  curl_easy_setopt(e, CURLOPT_PRIVATE, r);
  if (o.captureHeaders) {
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
  if (cv_forbidReuse.Int() != 0) {
    // Two halves of one switch: the first closes the connection after use, the second refuses to
    // take an open one from the pool.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  }
  ApplyTlsSettings(e, store, o.caFile, r->id);
  curl_easy_setopt(e, CURLOPT_URL, url);
  if (cv_enableDebugFunc.Int() > 0) {
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, CurlTrace);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, reinterpret_cast<void*>(static_cast<uintptr_t>(r->id)));
  }
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorBuffer);
  curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, static_cast<long>(cv_dnsCacheTimeout.Int()));
  curl_easy_setopt(e, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  // Keeps libcurl from using signals for its timeouts, which would not be sound in a process with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT,
                   static_cast<long>(o.timeoutSeconds == 0 ? HTTPClient::kDefaultTimeoutSeconds : o.timeoutSeconds));
  AddInjectedResolves(r);
  // Only the web's schemes, for the first request and every redirect: a URL from settings or from a
  // peer's answer must never open a local file or another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  if (o.body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // Must come before COPYPOSTFIELDS, which copies that many bytes at once. With a length of 0
    // the size stays unset and libcurl measures the body with strlen, so a body holding zero bytes
    // needs its length given.
    if (o.bodyLength != 0) curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.bodyLength));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, o.body);
  }
  // Replaces only the word in the request line. A PUT with a body is sent by the POST machinery
  // set up above, under the name PUT.
  if (const char* custom = CustomMethodText(method)) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, custom);
  if (!o.headers.Empty()) {
    for (const String& h : o.headers) r->headerList = curl_slist_append(r->headerList, h.c_str());
    // libcurl keeps the pointer rather than a copy; the list has to last until the transfer is
    // over.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
  }
}

// Releases the libcurl side and leaves the record with its response. An asynchronous handle must
// have left the multi handle first. Each pointer is cleared, so a second call does nothing, and a
// null easy tells CancelRecord that the transfer is already gone.
static void FreeTransfer(HTTPRequestRecord* r) {
  if (r->form) curl_mime_free(r->form);
  r->form = nullptr;
  curl_slist_free_all(r->headerList);
  r->headerList = nullptr;
  curl_slist_free_all(r->resolveList);
  r->resolveList = nullptr;
  if (r->easy) curl_easy_cleanup(r->easy);
  r->easy = nullptr;
}

// For pool records only: they are built with placement new, so the destructor is called by hand
// before the slot goes back. A synchronous record sits on the stack and must not come here.
static void DestroyRecord(HTTPRequestRecord* r) {
  r->~HTTPRequestRecord();
  RequestPool().Free(r);
}

// ---- [client] ----

HTTPClient* HTTPClient::Get() { return g_client; }

struct HTTPClientAccess {
  static void SetLast(HTTPClient* c, i32 v) { c->m_lastRequestId.store(v); }
};

// The next request gets value + 1, or 1 when that would be 0. Without a client nothing happens.
void HTTPClientSetLastRequestId(i32 value) {
  if (g_client) HTTPClientAccess::SetLast(g_client, value);
}

// Wraps StartRequest in a future. For a synchronous request the result is already set when this
// returns, and outRequestId is written only after the completion has run.
HTTPResponseFuture HTTPClient::Request(const char* url, const HTTPRequestOptions& options, u32* outRequestId) {
  PromiseWriter<HTTPResponse> writer;
  HTTPResponseFuture future = writer.GetFuture();
  // Copied out of the options because the completion can run long after the caller's options are
  // gone.
  const bool failOnHttpError = options.failOnHttpError;
  HTTPCompletion completion([w = std::move(writer), failOnHttpError](HTTPResponse& r) mutable {
    if (failOnHttpError) {
      // Transport errors come first, since the status may then be 0. After that 503 gives
      // SERVER_INTERNAL and 404 SERVER_MISUNDERSTOOD_REQUEST. Without failOnHttpError the response
      // is delivered as a value with its error inside, even after a cancel.
      if (r.error != 0) return w.SetError(static_cast<ErrorCode>(r.error));
      if (r.httpStatus >= 500) return w.SetError(ErrorCode::SERVER_INTERNAL);
      if (r.httpStatus >= 400) return w.SetError(ErrorCode::SERVER_MISUNDERSTOOD_REQUEST);
    }
    w.SetValue(std::move(r));
  });
  const u32 id = StartRequest(url, std::move(completion), options);
  if (outRequestId) *outRequestId = id;
  // StartRequest returns 0 only before it has moved the completion out, so it can still be called
  // here. Otherwise the future would never be settled.
  if (id == 0) {
    HTTPResponse stand;
    stand.error = static_cast<i32>(ErrorCode::NETWORK);
    completion(stand);
  }
  return future;
}

// Returns the request's id, or 0 when nothing was started and the completion was left with the
// caller. Asynchronous starts, Update and the cancels belong on one thread, since m_requests is
// changed without a lock.
u32 HTTPClient::StartRequest(const char* url, HTTPCompletion&& completion, const HTTPRequestOptions& options) {
  if (m_stopped) return 0;
  // With a perform thread the CA bundle is read there, and m_caStore may not be used before that
  // is done. The event is manual reset, so once signalled it lets later requests straight through.
  if (g_perform.ready) Threading::Event::Wait(g_perform.ready);
  HTTPMethod method = options.method;
  if (method == HTTP_AUTO) method = options.body ? HTTP_POST : HTTP_GET;
  u32 id = static_cast<u32>(m_lastRequestId.fetch_add(1) + 1);
  // 0 means "not started", so the counter steps over it when it wraps: from -1 the first attempt
  // gives 0 and the second gives 1.
  if (id == 0) id = static_cast<u32>(m_lastRequestId.fetch_add(1) + 1);

  // Made before the record, so that a failure has nothing to undo.
  CURL* easy = curl_easy_init();
  if (!easy) {
    HttpLine line(LogSeverity::Error, "request not started: no transfer handle", LOG_LOCATION);
    line.AddUInt("reqId", id);
    return 0;
  }
  alignas(HTTPRequestRecord) u8 stackSlot[sizeof(HTTPRequestRecord)];
  HTTPRequestRecord* r =
      new (options.synchronous ? static_cast<void*>(stackSlot) : RequestPool().Allocate()) HTTPRequestRecord();
  if (!options.synchronous) m_requests.PushBack(r);
  r->id = id;
  r->response.requestId = id;
  r->completion = std::move(completion);
  r->easy = easy;
  SetTransferOptions(r, url, options, method, m_useCABundle ? m_caStore : nullptr);
  // The handle has no transfer data yet; the starting line and the filter's url term need the URL
  // now.
  r->effectiveUrl.Assign(url);

  if ((cv_requestLogVerbosity.Int() & kLogStarting) && !IgnoredByFilter(r)) {
    HttpLine line(LogSeverity::Info, "request starting", LOG_LOCATION);
    AddRequestFields(line, r);
  }

  if (options.synchronous) {
    // Blocks the calling thread until the transfer ends or its timeout strikes. The multi handle
    // is not involved, so no lock is taken.
    const CURLcode result = curl_easy_perform(easy);
    r->response.error = static_cast<i32>(MapCurlResult(result));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    r->response.httpStatus = static_cast<i32>(status);
    CaptureTransferInfo(r);
    if (result != CURLE_OK) {
      HttpLine line(LogSeverity::Error, "request (sync) failed", LOG_LOCATION);
      line.Add("curl_result", StringView(curl_easy_strerror(result)));
      line.Add("curl_error", StringView(r->errorBuffer));
      AddRequestFields(line, r);
    }
    // The completion may move the response away, so nothing reads it after this call.
    r->completion(r->response);
    FreeTransfer(r);
    r->~HTTPRequestRecord();
    return id;
  }
  // The perform thread may be inside curl_multi_perform, and a multi handle may be used by one
  // thread at a time. The transfer moves forward from the next Update on.
  PerformLock guard;
  curl_multi_add_handle(g_multi, easy);
  return id;
}

// The last record takes the freed place, so the list keeps no order.
void HTTPClient::RemoveRecord(HTTPRequestRecord* record) {
  const u32 at = m_requests.IndexOf(record);
  CORE_CHECK(at != Vector<HTTPRequestRecord*>::kNotFound);
  m_requests.EraseSwap(at);
}

// Logs the outcome, runs the completion and destroys the record. The handle is already freed, so
// the lines rely on what CaptureTransferInfo copied.
void HTTPClient::FinishTransfer(HTTPRequestRecord* r, i32 curlResult) {
  if (curlResult != CURLE_OK) {
    {
      HttpLine line(LogSeverity::Error, "request failed", LOG_LOCATION);
      line.Add("curl_result", StringView(curl_easy_strerror(static_cast<CURLcode>(curlResult))));
      line.Add("curl_error", StringView(r->errorBuffer));
      AddRequestFields(line, r);
    }
    const bool expected = curlResult == CURLE_COULDNT_RESOLVE_HOST || curlResult == CURLE_COULDNT_CONNECT ||
                          curlResult == CURLE_OPERATION_TIMEDOUT;
    // An unexpected failure switches tracing on for requests that start afterwards. Unresolved
    // hosts, refused connections and timeouts are everyday events and do not.
    if (cv_debugOnUnexpected.Int() >= 1 && cv_enableDebugFunc.Int() == 0 && !expected) {
      HttpLine line(LogSeverity::Warning, "enabling Curl.EnableDebugFunc", LOG_LOCATION);
      // Only the text kind: header and data kinds stay a manual choice.
      cv_enableDebugFunc.SetInt(1);
    }
  } else if ((cv_requestLogVerbosity.Int() & kLogCompleted) && !IgnoredByFilter(r)) {
    // A status of 400 or more raises the line to a warning and adds the start of the body even
    // without the kLogBody bit.
    const bool bad = r->response.httpStatus >= 400;
    HttpLine line(bad ? LogSeverity::Warning : LogSeverity::Info, "request completed", LOG_LOCATION);
    AddRequestFields(line, r);
    if ((cv_requestLogVerbosity.Int() & kLogBody) || bad) {
      const u32 n = r->response.body.Size() < kLoggedBodyMax ? r->response.body.Size() : kLoggedBodyMax;
      line.Add("res.body", StringView(reinterpret_cast<const char*>(r->response.body.Data()), n));
    }
  }
  // Taken off the list before the completion runs, so a cancel of this same id from inside it
  // finds nothing.
  RemoveRecord(r);
  CORE_CHECK(r->id == r->response.requestId);
  r->completion(r->response);
  DestroyRecord(r);
}

// One curl_multi_perform a frame. Driving the transfers by socket events instead (an epoll set kept
// by libcurl's socket callback, curl_multi_socket_action on ready sockets only) was measured in the
// keep-alive benchmark: 0.30-0.37 of wrk's rate in the same runs where this reached 0.41-0.49, so the
// simpler driver stayed.
void HTTPClient::Update() {
  bool locked = false;
  if (g_perform.lock) {
    // The frame never waits for the perform thread: if it is busy, finished transfers are picked
    // up by a later update.
    if (!g_perform.lock->try_lock()) goto wake;
    locked = true;
  } else if (!m_requests.Empty()) {
    int running = 0;
    curl_multi_perform(g_multi, &running);
  }
  {
    // Handles leave the multi handle under the lock; completions run after it is left, so that they
    // may start requests of their own.
    // The storage is kept from update to update; a completion that runs an update of its own
    // finds the members empty.
    Vector<HTTPRequestRecord*> done;
    Vector<i32> results;
    // Takes over the storage of the last update. While completions run the members are empty, so a
    // nested Update fills its own vectors and not the ones being walked here.
    done.Swap(m_finished);
    results.Swap(m_finishedResults);
    done.Clear();
    results.Clear();
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(g_multi, &left)) {
      if (msg->msg != CURLMSG_DONE) {
        HttpLine line(LogSeverity::Error, "message->msg != CURLMSG_DONE", LOG_LOCATION);
        continue;
      }
      HTTPRequestRecord* r = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
      CORE_CHECK(r != nullptr && m_requests.Contains(r));
      // Copied now, because the message is no longer valid once its handle has been removed from
      // the multi handle.
      const i32 result = static_cast<i32>(msg->data.result);
      r->response.error = static_cast<i32>(MapCurlResult(result));
      long status = 0;
      curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
      r->response.httpStatus = static_cast<i32>(status);
      CaptureTransferInfo(r);
      // The order is fixed: read the details, leave the multi handle, then free the handle.
      curl_multi_remove_handle(g_multi, r->easy);
      FreeTransfer(r);
      done.PushBack(r);
      results.PushBack(result);
    }
    if (locked) g_perform.lock->unlock();
    locked = false;
    for (u32 i = 0; i < done.Size(); ++i) FinishTransfer(done[i], results[i]);
    m_finished.Swap(done);
    m_finishedResults.Swap(results);
  }
wake:
  // The lock is tested again because a completion may have stopped the thread. One signal buys one
  // curl_multi_perform, so while requests remain each update has to ask anew.
  if (g_perform.lock && !m_requests.Empty()) Threading::Event::Signal(g_perform.wake);
}

// Without a perform thread this returns as soon as a socket has work, or after the timeout. With
// one, or with no requests, it sleeps the full time on an event that nobody signals.
void HTTPClient::WaitForActivity(u32 timeoutMs) {
  if (!g_perform.lock && g_multi && !m_requests.Empty()) {
    curl_multi_poll(g_multi, nullptr, 0, static_cast<int>(timeoutMs), nullptr);
    return;
  }
  Threading::Event* e = Threading::Event::Acquire(0);
  Threading::Event::WaitFor(e, timeoutMs);
  Threading::Event::Release(e);
}

// Ends one record early. The caller has already taken it off m_requests and destroys it
// afterwards.
void HTTPClient::CancelRecord(HTTPRequestRecord* r) {
  if (g_multi && r->easy) {
    // The lock covers only this block and is released before the completion is called.
    PerformLock guard;
    curl_multi_remove_handle(g_multi, r->easy);
    FreeTransfer(r);
  }
  if (!r->completion.IsEmpty()) {
    r->response.error = static_cast<i32>(ErrorCode::OPERATION_CANCELLED);
    // Moved out first, so that the record no longer holds a completion while it runs.
    HTTPCompletion c = std::move(r->completion);
    c(r->response);
  }
}

// An id that is unknown or already finished is ignored. The completion runs inside this call, with
// OPERATION_CANCELLED.
void HTTPClient::CancelRequest(u32 requestId) {
  for (u32 i = 0; i < m_requests.Size(); ++i) {
    HTTPRequestRecord* r = m_requests[i];
    if (r->id != requestId) continue;
    m_requests.EraseSwap(i);
    CancelRecord(r);
    DestroyRecord(r);
    return;
  }
}

void HTTPClient::CancelAll() {
  // Tested afresh on each round, because a completion may start a new request; that one is
  // cancelled by the same loop.
  while (!m_requests.Empty()) {
    HTTPRequestRecord* r = m_requests.Back();
    m_requests.PopBack();
    CancelRecord(r);
    DestroyRecord(r);
  }
}

// Ends the work but keeps the client: later StartRequest calls return 0. The perform thread is
// told to leave, while joining it and freeing its lock are left to StopPerformThread.
void HTTPClient::Stop() {
  CancelAll();
  Update();
  CORE_CHECK(m_requests.Empty());
  m_stopped = true;
  g_perform.stop.store(true);
  if (g_perform.wake) Threading::Event::Signal(g_perform.wake);
}

// Builds the shared certificate store from a PEM file once; later calls return at once. The file
// counts as a whole: one entry that cannot be read or added rejects the bundle.
bool HTTPClient::LoadCABundle() {
  if (m_caStore) return true;
  u8* bytes = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(StringView(cv_caBundle.GetString()), &bytes, &size)) {
    HttpLine line(LogSeverity::Error, "failed to extract CA bundle", LOG_LOCATION);
    line.Add("path", StringView(cv_caBundle.GetString()));
    return false;
  }
  X509_STORE* store = X509_STORE_new();
  // The BIO reads straight from bytes without a copy, so the buffer is freed only after the BIO.
  BIO* bio = BIO_new_mem_buf(bytes, static_cast<int>(size));
  u32 count = 0;
  bool ok = store && bio;
  while (ok) {
    X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
    if (!cert) break;
    ok = X509_STORE_add_cert(store, cert) == 1;
    // The store holds its own reference to an added certificate, so ours is given back either way.
    X509_free(cert);
    if (ok) ++count;
  }
  if (ok) {
    // The loop also ends on a null at the normal end of the file, where OpenSSL reports "no start
    // line". With three certificates and then the end, count is 3 and that is the last error, so
    // the bundle is good; a damaged third one leaves another reason and fails.
    const unsigned long err = ERR_peek_last_error();
    ok = count > 0 && ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
  }
  // The end of the file leaves an error in this thread's queue, where a later TLS call could take
  // it for its own.
  ERR_clear_error();
  BIO_free(bio);
  GlobalHeap::Free(bytes);
  if (!ok) {
    HttpLine line(LogSeverity::Error, "failed to read CA bundle", LOG_LOCATION);
    line.Add("path", StringView(cv_caBundle.GetString()));
    X509_STORE_free(store);
    return false;
  }
  m_caStore = store;
  return true;
}

// libcurl's memory comes from the global heap; sizes go up to a multiple of 16.
static size_t RoundUp16(size_t n) { return n == 0 ? 16 : (n + 15) & ~size_t(15); }
static void* CurlMalloc(size_t n) { return GlobalHeap::Alloc(RoundUp16(n)); }
static void CurlFree(void* p) { GlobalHeap::Free(p); }
static void* CurlRealloc(void* p, size_t n) { return GlobalHeap::Realloc(p, n == 0 ? 0 : RoundUp16(n)); }
static char* CurlStrdup(const char* s) {
  const size_t n = strlen(s) + 1;
  char* copy = static_cast<char*>(GlobalHeap::Alloc(RoundUp16(n)));
  memcpy(copy, s, n);
  return copy;
}
static void* CurlCalloc(size_t count, size_t size) {
  // Keeps the product within 32 bits; the test for size 0 comes first to avoid dividing by it.
  CORE_CHECK(size == 0 || count <= 0xFFFFFFFFu / size);
  const size_t n = count * size;
  void* p = GlobalHeap::Alloc(RoundUp16(n));
  memset(p, 0, RoundUp16(n));
  return p;
}

static bool g_tlsUser = false;  // this client holds one count of the shared TLS state

// Sets up libcurl, the multi handle and the TLS state, unless a multi handle already exists.
// Create assigns g_client before this call, which StartPerformThread depends on.
bool HTTPClient::Init() {
  m_logger = &g_httpLogger;
  m_requests.Reserve(kRequestListCapacity);
  if (!g_multi) {
    // The allocators have to be in place before any other libcurl call, so that each block is
    // freed by the heap it came from.
    if (curl_global_init_mem(CURL_GLOBAL_ALL, CurlMalloc, CurlFree, CurlRealloc, CurlStrdup, CurlCalloc) != CURLE_OK)
      return false;
    g_multi = curl_multi_init();
    if (!g_multi) return false;
    // The client is the user of the shared TLS state; its teardown gives the count back.
    Net::TlsConnection::GlobalInit();
    g_tlsUser = true;
    if (cv_performInThread.Int() == 1) StartPerformThread();
    curl_multi_setopt(g_multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    curl_multi_setopt(g_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxTotalConnections);
    // When the thread runs, it reads the bundle itself and StartRequest waits for it; otherwise
    // the file is read here.
    if (!g_perform.running) LoadCABundle();
  }
  return true;
}

// Replaces any existing client. If Init fails, Destroy takes back whatever had been set up and no
// client remains.
bool HTTPClient::Create() {
  Destroy();
  g_client = new HTTPClient;
  if (!g_client->Init()) {
    Destroy();
    return false;
  }
  return true;
}

// The order matters: transfers are cancelled while the multi handle exists, the thread is joined
// before that handle is cleaned up, and the store is released after libcurl. g_client is cleared
// near the end, since cancelled completions and the thread may still read it.
void HTTPClient::Destroy() {
  HTTPClient* c = g_client;
  if (!c) return;
  c->CancelAll();
  if (g_multi) {
    StopPerformThread();
    curl_multi_cleanup(g_multi);
    g_multi = nullptr;
    curl_global_cleanup();
  }
  if (c->m_caStore) X509_STORE_free(c->m_caStore);
  if (g_tlsUser) {
    g_tlsUser = false;
    Net::TlsConnection::GlobalRelease();
  }
  g_client = nullptr;
  delete c;
}

// ---- [thread] ----

static void PerformThreadMain(void*) {
  while (!g_perform.stop.load() && !g_client) {
    Threading::Event* e = Threading::Event::Acquire(0);
    Threading::Event::WaitFor(e, 10);
    Threading::Event::Release(e);
  }
  if (g_client) g_client->LoadCABundle();
  // Signalled even when the bundle failed to load, because StartRequest waits on this event
  // without a timeout.
  Threading::Event::Signal(g_perform.ready);
  while (!g_perform.stop.load()) {
    Threading::Event::Wait(g_perform.wake);
    // The wake event also serves to end the thread, so the flag is tested again before the multi
    // handle is touched.
    if (g_perform.stop.load()) break;
    // Held for a single perform and released before the next wait, which gives Update its chance
    // to take the lock.
    LockGuard<CriticalSection> guard(*g_perform.lock);
    int running = 0;
    curl_multi_perform(g_multi, &running);
  }
}

bool HTTPClient::PerformThreadRunning() { return g_perform.running; }

// Does nothing if the thread already runs or the client or multi handle is missing. Lock, events
// and the cleared stop flag must be ready before the thread is created, since it uses them at
// once.
void HTTPClient::StartPerformThread() {
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  if (g_perform.running || !g_client || !g_multi) return;
  g_perform.lock = new CriticalSection(500);
  g_perform.ready = Threading::Event::Acquire(Threading::Event::kManualReset);
  g_perform.wake = Threading::Event::Acquire(0);
  g_perform.stop.store(false);
  // libcurl with OpenSSL handshakes needs more than a 64 KiB stack (the sanitizer build far more).
  g_perform.thread =
      CreateNamedThread(1024 * 1024, kThreadPriorityBelowNormal, PerformThreadMain, nullptr, "CurlPerformThread");
  g_perform.running = true;
}

// The flag is set before the signal, so the woken thread sees it and leaves. Only after the join
// may the lock and events go. With the pointers null again, Update drives the transfers itself and
// StartRequest no longer waits.
void HTTPClient::StopPerformThread() {
  if (!g_perform.running) return;
  g_perform.stop.store(true);
  Threading::Event::Signal(g_perform.wake);
  WaitForThread(g_perform.thread);
  g_perform.running = false;
  delete g_perform.lock;
  g_perform.lock = nullptr;
  Threading::Event::Release(g_perform.ready);
  Threading::Event::Release(g_perform.wake);
  g_perform.ready = nullptr;
  g_perform.wake = nullptr;
}

static bool OnPerformInThreadChanged(CVar* variable, void*) {
  if (variable->Int() == 0) {
    HTTPClient::StopPerformThread();
    return true;
  }
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  // Without a client there is nothing to run yet; Init reads the variable when one is created.
  if (g_client) HTTPClient::StartPerformThread();
  return true;
}
