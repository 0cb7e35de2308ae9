// `RedisSettings`: where and how the Redis client connects, parsed from one settings text.
//
// Two forms:
//   short  "host:port|connpool=5,password=secret,keyprefix=p,tls=1": `hostport` as written (no
//          default port, no decoding); options only when exactly one "|" part follows, names without
//          regard to case, unknown ones ignored; `connpool` as an unsigned number (decimal, 0x hex,
//          leading 0 octal);
//   URL    "redis://[user:password@]host[:port][/database][?option=value&...]" or "rediss://..." (TLS):
//          user information without ":" is the password; user, password and key prefix are
//          percent-decoded, the host is not; a host without a port gets ":6379"; options as above,
//          "password" replacing one from the user information.
// An empty text is valid (empty settings); a text of separators only is not.
//
// The password never reaches a log: `Describe` writes the settings with "***" for it, and
// `RedactRedisSettingsText` masks it in a raw settings text (for the line that reports a text that
// did not parse). `Equals` compares every field, `tls` included. Plain value type, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

struct RedisSettings {
  StaticString256_t user;
  StaticString256_t password;
  StaticString256_t hostport;
  u32 database = 0;
  u32 connpool = 0;  // 0 counts as 1
  StaticString256_t keyprefix;
  u8 tls = 0;

  bool Equals(const RedisSettings& other) const;
  void Reset() { *this = RedisSettings(); }
  // "redis[s]://user:***@host:port/db?connpool=n&keyprefix=p" (the password masked, "***" only when
  // there is one).
  void Describe(StaticString1024_t& out) const;
};

// Resets out, then reads either form. False when the text cannot be read (out is then reset).
bool ParseRedisSettings(StringView text, RedisSettings& out);
// The URL form; true once the scheme matched.
bool ParseRedisUrl(StringView text, RedisSettings& out);
// The text with every password masked as "***" (URL user information and "password=" options).
void RedactRedisSettingsText(StringView text, StaticString1024_t& out);
