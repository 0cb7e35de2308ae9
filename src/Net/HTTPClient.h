// The program's one HTTP and HTTPS client, over libcurl's easy and multi interfaces.
//
// A caller hands in a URL and an options record and gets a future of the response. Asynchronous
// requests run on the shared multi handle and complete on the thread that calls `HTTPClient::Update`
// (the main thread, once a frame); a synchronous request runs to its end inside the starting call and
// completes on the calling thread. With `Curl.PerformInThread` set, the transfers are driven by the
// thread "CurlPerformThread" and every multi-handle call is made under its lock; the main thread only
// tries that lock, so a frame never waits for a running perform.
//
// TLS: every transfer verifies the server certificate and its host name, against the CA bundle
// (`Curl.CABundle`, "gamedata/cacert.pem") when it loads, else the system store; TLS 1.2 at least.
// `Curl.VerifyPeer` 0 is a development switch that turns verification off and logs a WARNING for
// every transfer that uses it.
//
// Logging: the structured logger "net.HTTPClient" gets the request lines ("request starting",
// "request completed", failures; their "url" stops before the query, which may hold a signature)
// and the optional libcurl trace. Header lines of the trace never show
// the values of Authorization, Cookie and similar headers; the switch that turns the trace on after an
// unexpected failure turns on only its text kind.
//
// One client per process (`HTTPClient::Create` / `HTTPClient::Destroy`, normally by network start-up).
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"
#include "Core/Types/Function.h"

class Logger;
typedef struct x509_store_st X509_STORE;

enum HTTPMethod : i32 {
  HTTP_AUTO = 0,  // POST when there is a body, else GET
  HTTP_GET = 1,
  HTTP_POST = 2,  // only through the body: without one the transfer is a GET
  HTTP_PUT = 3,
  HTTP_DELETE = 4,
  HTTP_OPTIONS = 5,
  HTTP_PATCH = 6,
  HTTP_PURGE = 7,
};

// Read only during the call that starts the request.
struct HTTPRequestOptions {
  HTTPMethod method = HTTP_AUTO;
  bool failOnHttpError = false;  // the future fails on a transport error or a status of 400 and above
  bool captureHeaders = false;   // collect the response header lines
  bool synchronous = false;      // run the transfer to its end inside the starting call
  const void* body = nullptr;    // copied into the transfer; null: no body
  u32 bodyLength = 0;            // 0 with a body: the body is a zero-terminated text
  Vector<String> headers;        // complete header lines, "Content-Type:application/json"
  i32 timeoutSeconds = 0;        // whole transfer; 0 means 60 seconds
  const char* caFile = nullptr;  // PEM file that alone verifies the server (a cluster's own CA); null: the usual store
};

struct HTTPResponse {
  u32 requestId = 0;
  i32 error = 1;  // 1 in flight, 0 OK, else the mapped transport error (an ErrorCode)
  i32 httpStatus = 0;
  Vector<String> headers;  // with captureHeaders: every delivered line, trimmed, status line and end included
  Vector<u8> body;         // one zero byte is kept past the end (outside the size)

  ErrorCode Error() const { return static_cast<ErrorCode>(error); }
  StringView BodyText() const { return StringView(reinterpret_cast<const char*>(body.Data()), body.Size()); }
};

using HTTPResponseFuture = Future<HTTPResponse>;
using HTTPCompletion = InplaceFunction<void(HTTPResponse&)>;

struct HTTPRequestRecord;

class HTTPClient {
 public:
  static constexpr u32 kRequestListCapacity = 512;
  static constexpr long kMaxHostConnections = 16;
  static constexpr long kMaxTotalConnections = 512;
  static constexpr i32 kDefaultTimeoutSeconds = 60;

  // The singleton, null when there is none.
  static HTTPClient* Get();
  // Destroys any client, makes a new one and runs Init; false (and no client) when Init fails.
  static bool Create();
  // Tears the client down (stops the perform thread, frees the multi handle and the CA store).
  static void Destroy();

  // A future of the response; see the completion rules in the .cpp. outRequestId gets the id (0 when
  // the request did not start, in which case the future is ready already).
  HTTPResponseFuture Request(const char* url, const HTTPRequestOptions& options, u32* outRequestId = nullptr);
  // The id, 0 when nothing started. With `synchronous` the completion has run when it returns.
  u32 StartRequest(const char* url, HTTPCompletion&& completion, const HTTPRequestOptions& options);
  // Completes the running request with OPERATION_CANCELLED before it returns; unknown ids do nothing.
  void CancelRequest(u32 requestId);
  void CancelAll();
  // The per-frame step: runs the transfers (without the perform thread) and completes finished ones.
  void Update();
  // Waits up to timeoutMs for socket activity of the running transfers (or just that long when the
  // perform thread drives them); for loops that wait on requests, such as the exit's upload wait.
  void WaitForActivity(u32 timeoutMs);
  // The game's shutdown: cancel everything, one update, no request starts after it.
  void Stop();

  // Reads the CA bundle into the client's store (only while there is none); false when it fails.
  bool LoadCABundle();

  u32 RunningCount() const { return m_requests.Size(); }
  bool IsStopped() const { return m_stopped; }
  X509_STORE* CAStore() const { return m_caStore; }
  Logger& Log() const { return *m_logger; }

  // Perform-thread control (the change handler of `Curl.PerformInThread`; main thread).
  static void StartPerformThread();
  static void StopPerformThread();
  static bool PerformThreadRunning();

 private:
  HTTPClient() = default;
  ~HTTPClient() = default;
  bool Init();
  friend struct HTTPClientAccess;

  void FinishTransfer(HTTPRequestRecord* record, i32 curlResult);
  void CancelRecord(HTTPRequestRecord* record);
  void RemoveRecord(HTTPRequestRecord* record);

  std::atomic<i32> m_lastRequestId{0};
  bool m_stopped = false;
  bool m_useCABundle = true;
  X509_STORE* m_caStore = nullptr;
  Vector<HTTPRequestRecord*> m_requests;
  Vector<HTTPRequestRecord*> m_finished;  // one update's finished transfers (storage kept)
  Vector<i32> m_finishedResults;
  Logger* m_logger = nullptr;
};

// libcurl's result code to the program's error code.
ErrorCode MapCurlResult(i32 curlResult);

// Header text with the values of credentials replaced by "<redacted>" (Authorization, Cookie and the
// like, and any "Bearer" token); the rest as it is.
void RedactHeaderText(StringView text, String& out);

// Tests: the next request id is after this value.
void HTTPClientSetLastRequestId(i32 value);
