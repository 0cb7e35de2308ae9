/*
 * Turns commands into RESP bytes and turns a stream of RESP bytes back into values. The request
 * half only appends to the caller's text, and every command ends up as one count line followed by
 * bulk strings. The reply half works in two passes over one buffer: Scan walks the elements and
 * checks them without building anything, and once it reports a whole reply, BuildValue reads the
 * same bytes again and trusts those checks. Next joins the two and then drops the bytes it has
 * used. Positions are offsets into the buffer, so whatever shifts the bytes must also reset the
 * offsets.
 */
#include "Persistence/VesnoRedis/RedisProtocol.h"

#include <cstring>

// ---- requests ----

namespace {

// "<type><n>\r\n" without the formatter: it runs once per argument of every command.
void AppendCountLine(char type, u32 n, String& out) {
  // Filled from the end backwards, since the digits come out lowest first: '$' and 120 give
  // "$120\r\n". The longest line needs 13 bytes: type, ten digits, CR and LF.
  char line[16];
  char* p = line + sizeof line;
  *--p = '\n';
  *--p = '\r';
  // The body runs once even for 0, which must still be written as the digit "0".
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  *--p = type;
  out.Append(p, static_cast<u32>(line + sizeof line - p));
}

void AppendBulk(StringView s, String& out) {
  AppendCountLine('$', s.len, out);
  out.Append(s.ptr, s.len);
  out.Append("\r\n", 2);
}

void AppendPrefixed(StringView prefix, StringView name, StaticString1024_t& out) {
  out.Clear();
  if (prefix.len > 0) {
    out.Append(prefix);
    out.Append(':');
  }
  out.Append(name);
}

}  // namespace

// For a number, text points into scratch and lasts only until scratch is formatted again, so a
// caller must use it up before converting the next value.
bool RedisArgumentText(const DictValue& value, StaticString64_t& scratch, StringView& text) {
  switch (value.Kind()) {
    case DICT_BOOL: text = value.AsBool() ? StringView("true") : StringView("false"); return true;
    case DICT_INT:
      scratch.Format("%lld", static_cast<long long>(value.AsInt()));
      text = scratch.View();
      return true;
    case DICT_FLOAT:
      scratch.Format("%.17g", static_cast<double>(value.AsFloat()));
      text = scratch.View();
      return true;
    case DICT_STRING: text = value.AsStringView(); return true;
    default: return false;
  }
}

bool RedisArgumentsSendable(const DictValue* args, u32 count, u32* badIndex) {
  for (u32 i = 0; i < count; ++i) {
    const DictValueKind k = args[i].Kind();
    if (k != DICT_BOOL && k != DICT_INT && k != DICT_FLOAT && k != DICT_STRING) {
      if (badIndex) *badIndex = i;
      return false;
    }
  }
  return true;
}

// All arguments are checked before the first byte is written, because the count line already
// promises them and a command broken off halfway would make the server take later bytes for its
// arguments.
bool AppendRedisCommand(const DictValue* args, u32 count, String& out, u32* badIndex) {
  if (!RedisArgumentsSendable(args, count, badIndex)) return false;
  AppendCountLine('*', count, out);
  StaticString64_t scratch;
  for (u32 i = 0; i < count; ++i) {
    StringView text;
    // The result can be ignored because RedisArgumentsSendable accepted the same four kinds; a
    // kind added to one of the two must be added to the other.
    RedisArgumentText(args[i], scratch, text);
    AppendBulk(text, out);
  }
  return true;
}

void AppendRedisCommandTexts(const StringView* args, u32 count, String& out) {
  AppendCountLine('*', count, out);
  for (u32 i = 0; i < count; ++i) AppendBulk(args[i], out);
}

// Without a user the command has two elements instead of three; an empty user is never sent as an
// argument.
void AppendRedisAuth(StringView user, StringView password, String& out) {
  if (user.len > 0) {
    const StringView args[] = {"AUTH", user, password};
    AppendRedisCommandTexts(args, 3, out);
  } else {
    const StringView args[] = {"AUTH", password};
    AppendRedisCommandTexts(args, 2, out);
  }
}

void AppendRedisSelect(u32 database, String& out) {
  StaticString32_t n;
  n.Format("%llu", static_cast<unsigned long long>(database));
  const StringView args[] = {"SELECT", n.View()};
  AppendRedisCommandTexts(args, 2, out);
}

void AppendRedisSubscribe(StringView channel, String& out) {
  const StringView args[] = {"SUBSCRIBE", channel};
  AppendRedisCommandTexts(args, 2, out);
}

void AppendRedisUnsubscribe(StringView channel, String& out) {
  const StringView args[] = {"UNSUBSCRIBE", channel};
  AppendRedisCommandTexts(args, 2, out);
}

void AppendRedisPublish(StringView channel, StringView message, String& out) {
  const StringView args[] = {"PUBLISH", channel, message};
  AppendRedisCommandTexts(args, 3, out);
}

void MakeRedisKey(StringView keyprefix, StringView dbName, StringView circuit, StringView key,
                  StaticString1024_t& out) {
  // With keyprefix empty, dbName "shop" and key "k" the result is "shop:k", whatever circuit
  // holds.
  const StringView prefix = keyprefix.len ? keyprefix : (dbName.len ? dbName : circuit);
  AppendPrefixed(prefix, key, out);
}

void MakeRedisChannelName(StringView keyprefix, StringView channel, StaticString1024_t& out) {
  AppendPrefixed(keyprefix, channel, out);
}

// ---- replies ----

namespace {

// A RESP integer: an optional "-" and 1 to 19 digits, within 64 bits.
bool ParseRespInteger(const u8* p, u32 n, i64& out) {
  bool negative = false;
  u32 i = 0;
  if (n > 0 && p[0] == '-') {
    negative = true;
    i = 1;
  }
  // A lone "-" or an empty line has no digits left and fails. Nineteen digits stay below 2^64, so
  // the sum in v cannot wrap before it is compared with the limit.
  if (i == n || n - i > 19) return false;
  u64 v = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  // The negative side reaches one further, so -9223372036854775808 is accepted while the same
  // digits without the sign are refused.
  const u64 limit = negative ? (u64(1) << 63) : (u64(1) << 63) - 1;
  if (v > limit) return false;
  out = negative ? static_cast<i64>(0 - v) : static_cast<i64>(v);
  return true;
}

}  // namespace

void RedisReplyReader::Feed(const void* data, u32 length) {
  if (m_malformed || length == 0) return;
  // Growing may move the buffer, which is why the reader's members hold offsets and not pointers.
  u8* at = m_buffer.AppendZeroed(length);
  std::memcpy(at, data, length);
}

void RedisReplyReader::Reset() {
  m_buffer.Clear();
  m_pending.Clear();
  m_start = m_scan = 0;
  m_lineElement = kNoElement;
  m_consumed = 0;
  m_malformed = false;
  m_error = "";
  m_errorOffset = 0;
}

bool RedisReplyReader::Fail(const char* what, u32 at) {
  m_malformed = true;
  m_error = what;
  // The offset counts from the start of the stream: with 100 bytes consumed, m_start 0 after a
  // compaction and at 7, it is 107.
  m_errorOffset = m_consumed + (at - m_start);
  return false;
}

// Counts one finished element against the innermost open array. An array that reaches zero is
// itself a finished element of the one around it, so the loop goes on outwards; true means the
// outermost reply is complete. For "*2 :1 *1 :2" the counts go [2], [1], [1,1], and the last
// element closes both.
bool RedisReplyReader::ElementDone() {
  while (!m_pending.Empty()) {
    if (--m_pending.Back() > 0) return false;
    m_pending.PopBack();
  }
  return true;
}

RedisReadStatus RedisReplyReader::Scan() {
  const u8* b = m_buffer.Data();
  const u32 size = m_buffer.Size();
  for (;;) {
    if (m_scan >= size) return RedisReadStatus::NeedMore;
    const u32 element = m_scan;
    const u8 type = b[element];
    // The header line: up to its CR LF.
    const u32 lineStart = element + 1;
    // One byte beyond the limit is searched, so that a line of exactly maxLineLength bytes still
    // finds its CR.
    const u64 searchEnd64 = u64(lineStart) + m_limits.maxLineLength + 1;
    const u32 searchEnd = searchEnd64 < size ? static_cast<u32>(searchEnd64) : size;
    // A line that arrives a byte at a time is searched once, not again from its start per byte.
    const u32 searchFrom = m_lineElement == element && m_lineSearched > lineStart ? m_lineSearched : lineStart;
    const void* cr = searchEnd > searchFrom ? std::memchr(b + searchFrom, '\r', searchEnd - searchFrom) : nullptr;
    if (!cr) {
      m_lineElement = element;
      m_lineSearched = searchEnd;
      if (size - lineStart > m_limits.maxLineLength) {
        Fail("line too long", element);
        return RedisReadStatus::Malformed;
      }
      return RedisReadStatus::NeedMore;
    }
    const u32 lineEnd = static_cast<u32>(static_cast<const u8*>(cr) - b);
    // The CR is the last byte so far. m_scan stays on this element, so the next call finds the
    // same CR and then checks the LF.
    if (lineEnd + 1 >= size) return RedisReadStatus::NeedMore;
    if (b[lineEnd + 1] != '\n') {
      Fail("CR without LF", lineEnd);
      return RedisReadStatus::Malformed;
    }
    const u32 next = lineEnd + 2;
    i64 n = 0;
    switch (type) {
      case '+':
      case '-': m_scan = next; break;
      case ':':
        if (!ParseRespInteger(b + lineStart, lineEnd - lineStart, n)) {
          Fail("bad integer", element);
          return RedisReadStatus::Malformed;
        }
        m_scan = next;
        break;
      case '$': {
        if (!ParseRespInteger(b + lineStart, lineEnd - lineStart, n) || n < -1 ||
            (n >= 0 && static_cast<u64>(n) > m_limits.maxBulkLength)) {
          Fail("bad bulk length", element);
          return RedisReadStatus::Malformed;
        }
        if (n == -1) {
          m_scan = next;
          break;
        }
        // Summed in 64 bits so that a large length cannot wrap. For "$5\r\nhello\r\n" at offset 0,
        // next is 4 and end is 11. Until all 11 bytes are there, m_scan stays on the header, and
        // the payload is never searched.
        const u64 end = u64(next) + static_cast<u64>(n) + 2;
        if (end > size) return RedisReadStatus::NeedMore;
        if (b[end - 2] != '\r' || b[end - 1] != '\n') {
          Fail("bulk string not ended by CR LF", static_cast<u32>(end - 2));
          return RedisReadStatus::Malformed;
        }
        m_scan = static_cast<u32>(end);
        break;
      }
      case '*':
        if (!ParseRespInteger(b + lineStart, lineEnd - lineStart, n) || n < -1 ||
            (n > 0 && static_cast<u64>(n) > m_limits.maxArrayCount)) {
          Fail("bad array count", element);
          return RedisReadStatus::Malformed;
        }
        m_scan = next;
        if (n > 0) {
          if (m_pending.Size() >= m_limits.maxDepth) {
            Fail("arrays nested too deep", element);
            return RedisReadStatus::Malformed;
          }
          m_pending.PushBack(static_cast<u64>(n));
          // The array is not finished yet, so ElementDone must not count it; its last child does
          // that. Empty and null arrays have no children and are counted below like any plain
          // element.
          continue;
        }
        break;
      default: Fail("unknown reply type", element); return RedisReadStatus::Malformed;
    }
    if (ElementDone()) return RedisReadStatus::Reply;
  }
}

// Builds the element at the offset and returns the offset just after it, which is where an array
// finds its next child. Call it only after Scan returned Reply: it checks neither lengths nor
// terminators, and its recursion is bounded only by the scan's depth limit.
u32 RedisReplyReader::BuildValue(u32 at, DictValue& out, bool& isError) const {
  const u8* b = m_buffer.Data();
  const u8 type = b[at];
  const u32 lineStart = at + 1;
  const u32 lineEnd =
      static_cast<u32>(static_cast<const u8*>(std::memchr(b + lineStart, '\r', m_scan - lineStart)) - b);
  const StringView line(reinterpret_cast<const char*>(b + lineStart), lineEnd - lineStart);
  const u32 next = lineEnd + 2;
  i64 n = 0;
  isError = false;
  switch (type) {
    case '-': isError = true; [[fallthrough]];
    case '+': out.SetString(line); return next;
    case ':':
      ParseRespInteger(b + lineStart, line.len, n);
      out.SetInt(n);
      return next;
    case '$':
      ParseRespInteger(b + lineStart, line.len, n);
      if (n < 0) {
        out.SetNull();
        return next;
      }
      out.SetString(StringView(reinterpret_cast<const char*>(b + next), static_cast<u32>(n)));
      return next + static_cast<u32>(n) + 2;
    default: {  // '*', checked by the scan
      ParseRespInteger(b + lineStart, line.len, n);
      if (n < 0) {
        out.SetNull();
        return next;
      }
      DictArray& items = out.MakeArray();
      items.Reserve(static_cast<u32>(n));  // the scan saw every element
      u32 pos = next;
      for (i64 i = 0; i < n; ++i) {
        bool nestedError = false;  // an error inside an array stays its text
        pos = BuildValue(pos, items.Append(), nestedError);
      }
      return pos;
    }
  }
}

// Takes out at most one reply per call, so a caller repeats it until the status is not Reply. With
// NeedMore or Malformed neither value nor isError is written.
RedisReadStatus RedisReplyReader::Next(DictValue& value, bool& isError) {
  if (m_malformed) return RedisReadStatus::Malformed;
  const RedisReadStatus st = Scan();
  if (st != RedisReadStatus::Reply) return st;
  value.SetNull();
  BuildValue(m_start, value, isError);
  m_consumed += m_scan - m_start;
  m_start = m_scan;
  if (m_start == m_buffer.Size()) {
    m_buffer.Clear();
    m_start = m_scan = 0;
    // The next reply starts at offset 0 again, and a remembered header offset from the old bytes
    // could match it and skip part of its line.
    m_lineElement = kNoElement;
  } else if (m_start >= 64 * 1024 && m_start * 2 >= m_buffer.Size()) {
    // Reached only when at least 64 KiB and half the buffer are used up, so a move never copies
    // more bytes than were consumed since the last one.
    const u32 rest = m_buffer.Size() - m_start;
    std::memmove(m_buffer.Data(), m_buffer.Data() + m_start, rest);
    m_buffer.Truncate(rest);
    m_start = m_scan = 0;
    m_lineElement = kNoElement;
  }
  return RedisReadStatus::Reply;
}
