// `HTTPRequestParser`: one HTTP/1.x request at a time over http-parser, parsed in place in the
// caller's request buffer.
//
// Every part of the request is a span (offset and length) into that buffer, so the buffer may move
// while it grows without anything to rebase. A chunked body is gathered in place: each chunk moves
// down behind the previous one (over the chunk-size lines the parser has already passed), so the body
// is always one span. The message stops the parser (paused) once it is complete; bytes after it (a
// pipelined request, or WebSocket frames after an upgrade) stay in the buffer for the caller.
//
// Limits: the request line and headers may take `maxHeaderBytes` (431 past that), the body
// `maxBodyBytes` (413, also when a Content-Length claims more, before any byte of it is held), and the
// whole request with its chunk framing the sum of both and `kFramingBytes` (413). Every failure
// carries the status to answer before the connection closes: 400 for malformed requests (a request
// line or header line that ends in a lone LF, a blank in a header name), bad chunked bodies and a
// Transfer-Encoding that does not end in chunked (its length cannot be known), 413 (also for a chunk
// whose size line passes the body limit), 431, and 505 for any version but HTTP/1.0 and HTTP/1.1.
//
// Threads: one parser per session, used by the session's thread only.
#pragma once

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Net/HTTPRequestMethod.h"

struct http_parser;  // http-parser's own names stay out of this header

struct HTTPSpan {
  u32 offset = 0;
  u32 length = 0;
  u32 End() const { return offset + length; }
};

struct HTTPHeaderEntry {
  HTTPSpan name;
  HTTPSpan value;
};

// Room for chunk framing beyond the header and body limits.
constexpr u32 kFramingBytes = 64 * 1024;

struct HTTPRequestLimits {
  u32 maxHeaderBytes = 16 * 1024;
  u32 maxBodyBytes = 1024 * 1024;
};

class HTTPRequestParser {
 public:
  enum class Result : u8 {
    NeedMore,        // every byte taken, the request is not complete yet
    ExpectContinue,  // the headers asked for "100-continue" and no body byte was read yet
    Complete,        // a whole request; End() is where it stops in the buffer
    Failed,          // FailureStatus() and ErrorName() tell why
  };

  HTTPRequestParser();
  // Starts a new request whose first byte is at messageStart.
  void Reset(u32 messageStart);
  // Parses buffer[Parsed() .. size). After ExpectContinue the caller answers and calls Feed again.
  Result Feed(u8* buffer, u32 size);

  u32 Parsed() const { return m_parsed; }
  u32 MessageStart() const { return m_messageStart; }
  // One past the last byte of the complete request.
  u32 End() const { return m_parsed; }
  u16 FailureStatus() const { return m_failStatus; }
  // The http-parser error name ("HPE_INVALID_METHOD"), or the limit that was passed.
  const char* ErrorName() const;

  // The request (valid once the headers are complete).
  HTTPRequestMethod Method() const { return m_method; }
  bool HeadersOnly() const { return m_headersOnly; }
  const char* MethodName() const;
  bool KeepAlive() const { return m_keepAlive; }
  bool Upgrade() const { return m_upgrade; }
  HTTPSpan Url() const { return m_url; }
  HTTPSpan Body() const { return m_body; }
  const Vector<HTTPHeaderEntry>& Headers() const { return m_headers; }
  bool HeadersComplete() const { return m_headersComplete; }

  // The last header of that name (letter case ignored); empty when there is none.
  StringView Header(const u8* buffer, StringView name) const;
  static StringView View(const u8* buffer, HTTPSpan span) {
    return StringView(reinterpret_cast<const char*>(buffer) + span.offset, span.length);
  }

  HTTPRequestLimits limits;

 private:
  static int OnUrl(http_parser* p, const char* at, size_t length);
  static int OnHeaderField(http_parser* p, const char* at, size_t length);
  static int OnHeaderValue(http_parser* p, const char* at, size_t length);
  static int OnHeadersComplete(http_parser* p);
  static int OnBody(http_parser* p, const char* at, size_t length);
  static int OnChunkHeader(http_parser* p);
  static int OnMessageComplete(http_parser* p);
  bool Extend(HTTPSpan& span, const char* at, size_t length);
  bool WithinHeaderLimit(const char* at, size_t length);
  bool CheckLineEnds(const u8* buffer, u32 size);
  int Fail(u16 status, const char* why);

  http_parser* Parser() { return reinterpret_cast<http_parser*>(m_parserStorage); }
  const http_parser* Parser() const { return reinterpret_cast<const http_parser*>(m_parserStorage); }

  alignas(8) u8 m_parserStorage[32];
  u8* m_base = nullptr;  // the buffer while Feed runs
  u32 m_messageStart = 0;
  u32 m_parsed = 0;
  // Line-end check of the request line and headers: how far it got and the line it is in.
  u32 m_lineEndsChecked = 0;
  bool m_lineEmpty = true;
  bool m_lineSeen = false;
  bool m_headerBlockEnded = false;
  HTTPSpan m_url;
  HTTPSpan m_body;
  Vector<HTTPHeaderEntry> m_headers;
  HTTPRequestMethod m_method = HTTPRequestMethod::Unknown;
  bool m_headersOnly = false;
  bool m_keepAlive = false;
  bool m_upgrade = false;
  bool m_valueSeen = true;  // the next header-field part opens a new entry
  bool m_headersComplete = false;
  bool m_complete = false;
  bool m_expectContinue = false;
  u16 m_failStatus = 0;
  const char* m_failWhy = nullptr;
};

// The status line text of a status: "404 Not Found"; "unknown HTTP status code" for others.
const char* HTTPStatusName(i32 status);
