// The Redis serialisation protocol (RESP 2) as the client writes and reads it.
//
// Requests are arrays of bulk strings: "*<n>\r\n" then per argument "$<length>\r\n<bytes>\r\n".
// `AppendRedisCommand` writes one from `Dict` values: a bool as "true"/"false", an integer in decimal,
// a float with "%.17g" (every digit of the value, so a score such as 0.0004 keeps its size), a string
// as its bytes; any other kind refuses the whole command (nothing is appended). Texts have no length
// limit (the text grows).
//
// The commands of the endpoint and of publish/subscribe are built here too: AUTH [user] password,
// SELECT n, SUBSCRIBE / UNSUBSCRIBE of exact channel names (a pattern subscription would let "*", "?"
// and "[" in a name match other channels), PUBLISH channel message.
//
// Replies (`RedisReplyReader`): simple strings, errors, integers, bulk strings (null included) and
// arrays (null and nested included) become a `DictValue`: string, integer, string, null, array. An
// error reply is returned as its text with the error flag. Bytes arrive in any chunks; each reply is
// scanned once as bytes arrive (the scan resumes where it stopped), and its value is built only when
// it is complete, so nothing is allocated for what a length claims before the bytes are there.
// Limits (a reply past one is malformed and the reader stops for good, the channel must be closed):
// nesting depth, bulk length, array count and the length of a line. Plain objects, one owner thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

// ---- requests ----

// Whether every argument is a bool, integer, float or string; else the first other one's index.
bool RedisArgumentsSendable(const DictValue* args, u32 count, u32* badIndex = nullptr);
// Appends the command (args[0] is its name). False, with nothing appended and the offending index in
// *badIndex, when an argument is not a bool, integer, float or string.
bool AppendRedisCommand(const DictValue* args, u32 count, String& out, u32* badIndex = nullptr);
// The same from texts.
void AppendRedisCommandTexts(const StringView* args, u32 count, String& out);
// The text of a value as it goes into a command; false for kinds that cannot go.
bool RedisArgumentText(const DictValue& value, StaticString64_t& scratch, StringView& text);

void AppendRedisAuth(StringView user, StringView password, String& out);  // user may be empty
void AppendRedisSelect(u32 database, String& out);
void AppendRedisSubscribe(StringView channel, String& out);
void AppendRedisUnsubscribe(StringView channel, String& out);
void AppendRedisPublish(StringView channel, StringView message, String& out);

// prefix ":" key, or the key alone without a prefix; the first non-empty of keyprefix, dbName and
// circuit is the prefix. Cut at 1024 characters.
void MakeRedisKey(StringView keyprefix, StringView dbName, StringView circuit, StringView key, StaticString1024_t& out);
// prefix ":" channel, or the channel alone (no fall-back prefix). Cut at 1024 characters.
void MakeRedisChannelName(StringView keyprefix, StringView channel, StaticString1024_t& out);

// ---- replies ----

struct RedisReplyLimits {
  u32 maxDepth = 32;
  u64 maxBulkLength = 512u * 1024 * 1024;  // the server's own largest bulk string
  u64 maxArrayCount = 1u << 24;
  u32 maxLineLength = 64 * 1024;
};

enum class RedisReadStatus : u8 {
  Reply,      // one reply was taken out
  NeedMore,   // no complete reply buffered
  Malformed,  // the bytes are not RESP (or exceed a limit); nothing more is read
};

class RedisReplyReader {
 public:
  explicit RedisReplyReader(const RedisReplyLimits& limits = {}) : m_limits(limits) {}

  // Appends received bytes.
  void Feed(const void* data, u32 length);
  // Takes the next complete reply: its value, and whether it is an error reply (value: its text).
  RedisReadStatus Next(DictValue& value, bool& isError);

  bool IsMalformed() const { return m_malformed; }
  // What was wrong and where (offset in the stream since the last Reset).
  const char* ErrorText() const { return m_error; }
  u64 ErrorOffset() const { return m_errorOffset; }
  u32 Buffered() const { return m_buffer.Size() - m_start; }
  void Reset();

 private:
  RedisReadStatus Scan();
  bool Fail(const char* what, u32 at);
  bool ElementDone();
  u32 BuildValue(u32 at, DictValue& out, bool& isError) const;

  RedisReplyLimits m_limits;
  Vector<u8> m_buffer;
  u32 m_start = 0;        // first byte of the reply being scanned
  u32 m_scan = 0;         // where the scan resumes (an element boundary)
  Vector<u64> m_pending;  // elements still to come, per open array
  static constexpr u32 kNoElement = 0xFFFFFFFFu;
  u32 m_lineElement = kNoElement;  // the element whose header line was searched up to m_lineSearched
  u32 m_lineSearched = 0;
  u64 m_consumed = 0;  // bytes taken out before m_start, for error offsets
  bool m_malformed = false;
  const char* m_error = "";
  u64 m_errorOffset = 0;
};
