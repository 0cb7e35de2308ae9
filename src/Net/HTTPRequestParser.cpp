/*
 * Feed checks line ends, then drives http-parser over the bytes not yet parsed; the static
 * callbacks turn what it reports into spans and flags on the object. A callback that refuses the
 * request goes through Fail, whose -1 stops the library, and Feed turns the outcome into a Result.
 * m_base is set only while the library runs, because callbacks get raw pointers and need it to
 * compute offsets. Complete and Failed stay in force until Reset, which must come before the next
 * request. Between calls the caller may move the buffer but must keep the bytes from the message
 * start on.
 */
#include "Net/HTTPRequestParser.h"

#include <http_parser.h>

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Text/TextUtil.h"

// The header only forward-declares http_parser and keeps it in a 32-byte array, so this stops the
// build if the library's struct outgrows that storage or its alignment.
static_assert(sizeof(http_parser) <= 32 && alignof(http_parser) <= 8);

HTTPRequestParser::HTTPRequestParser() {
  m_headers.Reserve(8);
  Reset(0);
}

// For a following request in the same buffer, messageStart is the End() of the one before. The
// limits keep their values. The library gets this object's address, so a parser that has been
// copied or moved needs a Reset before Feed.
void HTTPRequestParser::Reset(u32 messageStart) {
  http_parser_init(Parser(), HTTP_REQUEST);
  Parser()->data = this;
  m_messageStart = messageStart;
  m_parsed = messageStart;
  m_lineEndsChecked = messageStart;
  m_lineEmpty = true;
  m_lineSeen = false;
  m_headerBlockEnded = false;
  m_url = {};
  m_body = {};
  m_headers.Clear();
  m_method = HTTPRequestMethod::Unknown;
  m_headersOnly = false;
  m_keepAlive = false;
  m_upgrade = false;
  m_valueSeen = true;
  m_headersComplete = false;
  m_complete = false;
  m_expectContinue = false;
  m_failStatus = 0;
  m_failWhy = nullptr;
}

// The return value matters to callbacks, where any nonzero result makes the library stop; Feed
// calls this for the status and text alone.
int HTTPRequestParser::Fail(u16 status, const char* why) {
  m_failStatus = status;
  m_failWhy = why;
  return -1;
}

bool HTTPRequestParser::WithinHeaderLimit(const char* at, size_t length) {
  // Counts from the message start to the end of this part, in 64 bits so that the sum cannot wrap.
  // With the default limit, a part ending 16384 bytes into the message passes and one ending at
  // 16385 fails.
  const u64 end = u64(reinterpret_cast<const u8*>(at) - m_base) + length;
  return end - m_messageStart <= limits.maxHeaderBytes;
}

// http-parser reports a token in pieces when it is split between two Feed calls. "/in" at offset 4
// gives offset 4, length 3; "dex" at offset 7 then meets End() and makes the length 6.
bool HTTPRequestParser::Extend(HTTPSpan& span, const char* at, size_t length) {
  const u32 offset = u32(reinterpret_cast<const u8*>(at) - m_base);
  if (span.length == 0) {
    span.offset = offset;
    span.length = u32(length);
    return true;
  }
  // Parts of one span come from one contiguous buffer; anything else means the buffer was fed
  // out of order.
  if (span.End() != offset) return false;
  span.length += u32(length);
  return true;
}

int HTTPRequestParser::OnUrl(http_parser* p, const char* at, size_t length) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  if (!self->WithinHeaderLimit(at, length)) return self->Fail(431, "header limit");
  return self->Extend(self->m_url, at, length) ? 0 : self->Fail(400, "url span");
}

int HTTPRequestParser::OnHeaderField(http_parser* p, const char* at, size_t length) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  if (!self->WithinHeaderLimit(at, length)) return self->Fail(431, "header limit");
  // The lenient parser lets blanks into a name ("Host : a"); a name is a token.
  for (size_t i = 0; i < length; ++i)
    if (at[i] == ' ' || at[i] == '\t') return self->Fail(400, "blank in header name");
  // A value since the last name part means a new header begins. A name split as "Ho" and "st"
  // therefore stays one entry, since no value came between the two parts.
  if (self->m_valueSeen) {
    self->m_headers.EmplaceBack();
    self->m_valueSeen = false;
  }
  return self->Extend(self->m_headers[self->m_headers.Size() - 1].name, at, length) ? 0
                                                                                    : self->Fail(400, "header span");
}

int HTTPRequestParser::OnHeaderValue(http_parser* p, const char* at, size_t length) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  if (!self->WithinHeaderLimit(at, length)) return self->Fail(431, "header limit");
  // Set even for a zero-length value, so that a header with an empty value does not merge with the
  // name after it.
  self->m_valueSeen = true;
  if (self->m_headers.Empty()) return self->Fail(400, "header value without name");
  return self->Extend(self->m_headers[self->m_headers.Size() - 1].value, at, length) ? 0
                                                                                     : self->Fail(400, "header span");
}

int HTTPRequestParser::OnHeadersComplete(http_parser* p) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  // Set before the checks below, so HeadersComplete() can be true for a request that fails here
  // with 505 or 413.
  self->m_headersComplete = true;
  if (p->http_major != 1 || p->http_minor > 1) return self->Fail(505, "HTTP version");
  const HTTPMethodRouting routing = HTTPMethodFromName(StringView(http_method_str(http_method(p->method))));
  self->m_method = routing.method;
  self->m_headersOnly = routing.headersOnly;
  self->m_keepAlive = http_should_keep_alive(p) != 0;
  // A length the body may not have is refused before a byte of it is held.
  if ((p->flags & F_CONTENTLENGTH) && p->content_length > self->limits.maxBodyBytes)
    return self->Fail(413, "body limit");
  const StringView expect = self->Header(self->m_base, StringView("Expect"));
  const bool hasBody = (p->flags & F_CHUNKED) || ((p->flags & F_CONTENTLENGTH) && p->content_length > 0);
  // An HTTP/1.0 client does not wait for an interim answer.
  self->m_expectContinue = hasBody && TextEqualsNoCase(expect, StringView("100-continue")) &&
                           (p->http_major > 1 || (p->http_major == 1 && p->http_minor >= 1));
  return 0;
}

int HTTPRequestParser::OnBody(http_parser* p, const char* at, size_t length) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  if (u64(self->m_body.length) + length > self->limits.maxBodyBytes) return self->Fail(413, "body limit");
  u8* part = reinterpret_cast<u8*>(const_cast<char*>(at));
  if (self->m_body.length == 0) {
    self->m_body.offset = u32(part - self->m_base);
  } else if (self->m_base + self->m_body.End() != part) {
    // The next chunk: it moves down over the chunk-size line that the parser has already read.
    CORE_CHECK(self->m_base + self->m_body.End() < part);
    std::memmove(self->m_base + self->m_body.End(), part, length);
  }
  self->m_body.length += u32(length);
  // The client is already sending its body, so an interim answer is no longer needed.
  self->m_expectContinue = false;
  return 0;
}

int HTTPRequestParser::OnChunkHeader(http_parser* p) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  // The size line names what is coming: refused before the client sends it.
  if (u64(self->m_body.length) + p->content_length > self->limits.maxBodyBytes) return self->Fail(413, "body limit");
  return 0;
}

int HTTPRequestParser::OnMessageComplete(http_parser* p) {
  auto* self = static_cast<HTTPRequestParser*>(p->data);
  self->m_complete = true;
  self->m_upgrade = p->upgrade != 0;
  // Asked again now that the whole message has been read; this value replaces the one from the end
  // of the headers.
  self->m_keepAlive = http_should_keep_alive(p) != 0;
  // Stop at the end of this message; what follows belongs to the next request.
  http_parser_pause(p, 1);
  return 0;
}

HTTPRequestParser::Result HTTPRequestParser::Feed(u8* buffer, u32 size) {
  static const http_parser_settings s_settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_url = &OnUrl;
    s.on_header_field = &OnHeaderField;
    s.on_header_value = &OnHeaderValue;
    s.on_headers_complete = &OnHeadersComplete;
    s.on_body = &OnBody;
    s.on_chunk_header = &OnChunkHeader;
    s.on_message_complete = &OnMessageComplete;
    return s;
  }();
  // The size counts from the start of the buffer, including bytes parsed earlier; a smaller one
  // would wrap the subtraction below.
  CORE_CHECK(size >= m_parsed);
  if (m_complete) return Result::Complete;
  if (m_failStatus != 0) return Result::Failed;
  // Runs before the library sees the new bytes, so no callback acts on a line that is about to be
  // refused.
  if (!CheckLineEnds(buffer, size)) {
    Fail(400, "bare LF");
    return Result::Failed;
  }
  m_base = buffer;
  const u32 available = size - m_parsed;
  // A length of zero tells http_parser_execute that the connection has ended, so it is not called
  // when there is nothing new.
  const size_t taken = available ? http_parser_execute(Parser(), &s_settings,
                                                       reinterpret_cast<const char*>(buffer) + m_parsed, available)
                                 : 0;
  m_parsed += u32(taken);
  m_base = nullptr;
  const http_errno err = HTTP_PARSER_ERRNO(Parser());
  // Must come before the error test: the pause at the end of a message shows up as HPE_PAUSED,
  // which is no failure here.
  if (m_complete) return Result::Complete;
  if (err != HPE_OK) {
    // A status that is already set came from a callback and is more exact than the library's code.
    if (m_failStatus == 0) m_failStatus = err == HPE_HEADER_OVERFLOW ? 431 : 400;
    return Result::Failed;
  }
  // The callbacks measure only names, values and the URL; this also counts the blanks and line
  // ends between them.
  if (!m_headersComplete && m_parsed - m_messageStart > limits.maxHeaderBytes) {
    Fail(431, "header limit");
    return Result::Failed;
  }
  // Chunk framing (sizes, extensions) is held in the buffer too: the whole request stays bounded.
  if (u64(m_parsed - m_messageStart) > u64(limits.maxHeaderBytes) + limits.maxBodyBytes + kFramingBytes) {
    Fail(413, "request limit");
    return Result::Failed;
  }
  if (m_expectContinue) {
    m_expectContinue = false;  // asked once per request
    return Result::ExpectContinue;
  }
  return Result::NeedMore;
}

// The lenient parser also ends lines at a lone LF, which a proxy in front may read otherwise: the
// request line and headers must end their lines in CR LF. Checked up to the blank line that closes the
// headers (empty lines before the request line are skipped by the parser and checked alike).
bool HTTPRequestParser::CheckLineEnds(const u8* buffer, u32 size) {
  u32 i = m_lineEndsChecked;
  for (; i < size && !m_headerBlockEnded; ++i) {
    const u8 c = buffer[i];
    if (c == '\n') {
      // The first test keeps the look back from reading a byte that belongs to the previous
      // request, or one before the buffer.
      if (i == m_messageStart || buffer[i - 1] != '\r') return false;
      // In "GET / HTTP/1.1", CR LF, CR LF, the first LF ends a line with text and the second an
      // empty one, which closes the block. An empty line ahead of the request line does not, as
      // m_lineSeen is still false. After the block scanning stops, so a body may hold lone LFs.
      m_headerBlockEnded = m_lineEmpty && m_lineSeen;
      m_lineEmpty = true;
    } else if (c != '\r') {
      m_lineEmpty = false;
      m_lineSeen = true;
    }
  }
  m_lineEndsChecked = i;
  return true;
}

const char* HTTPRequestParser::ErrorName() const {
  const http_errno err = HTTP_PARSER_ERRNO(Parser());
  // A text given to Fail takes precedence over the library's error name.
  if (m_failWhy && (err == HPE_OK || err == HPE_PAUSED || err >= HPE_CB_message_begin)) return m_failWhy;
  return http_errno_name(err);
}

// The name as the client sent it: HEAD stays "HEAD" here, while Method() gives GET.
const char* HTTPRequestParser::MethodName() const { return http_method_str(http_method(Parser()->method)); }

// The spans are offsets, so the buffer must hold the same request bytes at the same positions as
// when they were parsed.
StringView HTTPRequestParser::Header(const u8* buffer, StringView name) const {
  StringView found;
  for (const HTTPHeaderEntry& h : m_headers)
    if (TextEqualsNoCase(View(buffer, h.name), name)) found = View(buffer, h.value);
  return found;
}

const char* HTTPStatusName(i32 status) {
  // Each text repeats its number, so a new case must include it; a status without a case gets a
  // text with no number.
  switch (status) {
    case 0: return "000 UNKNOWN";
    case 100: return "100 Continue";
    case 101: return "101 Switching Protocols";
    case 200: return "200 OK";
    case 301: return "301 Moved Permanently";
    case 302: return "302 Moved Temporarily";
    case 307: return "307 Temporary Redirect";
    case 400: return "400 Bad Request";
    case 401: return "401 Unauthorized";
    case 402: return "402 Payment required";
    case 403: return "403 Forbidden";
    case 404: return "404 Not found";
    case 405: return "405 Method Not Allowed";
    case 410: return "410 Gone";
    case 411: return "411 Length Required";
    case 413: return "413 Payload Too Large";
    case 417: return "417 Expectation failed";
    case 423: return "423 Server at maintenance";
    case 426: return "426 Upgrade Required";
    case 431: return "431 Request Header Fields Too Large";
    case 456: return "456 Unrecoverable Error";
    case 500: return "500 Internal server error";
    case 501: return "501 Not implemented";
    case 505: return "505 HTTP Version Not Supported";
    default: return "unknown HTTP status code";
  }
}
