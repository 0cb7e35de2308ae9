/*
 * Turns one settings text into a RedisSettings value, and such a value back into text for the log.
 * ParseRedisSettings clears the result and picks the form by the scheme; both forms pass their
 * options through ApplyOptions, and the URL form decodes percent escapes once the text is split.
 * RedactRedisSettingsText works on the raw characters instead of a parsed value, so it also serves
 * a text that the parser refuses.
 */
#include "Persistence/VesnoRedis/RedisSettings.h"

#include "Core/Text/Parse.h"
#include "Core/Text/Tokenizer.h"
#include "Net/URLUtils.h"

namespace {

bool StartsWith(StringView s, StringView prefix) { return s.len >= prefix.len && s.Sub(0, prefix.len) == prefix; }

// Lowers the ASCII letters of a alone, so b must be given in lower case: "TLS" matches "tls", but
// a b of "Tls" would match nothing.
bool EqualsNoCase(StringView a, const char* b) {
  const StringView bv(b);
  if (a.len != bv.len) return false;
  for (u32 i = 0; i < a.len; ++i) {
    char x = a.ptr[i], y = bv.ptr[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

i32 Find(StringView s, char c, u32 from = 0) {
  for (u32 i = from; i < s.len; ++i)
    if (s.ptr[i] == c) return static_cast<i32>(i);
  return -1;
}

void ApplyOption(StringView name, StringView value, RedisSettings& out) {
  if (EqualsNoCase(name, "connpool"))
    out.connpool = ParseUnsigned(value);
  else if (EqualsNoCase(name, "password"))
    out.password = value;
  else if (EqualsNoCase(name, "keyprefix"))
    out.keyprefix = value;
  else if (EqualsNoCase(name, "tls"))
    out.tls = ParseInt(value) > 0 ? 1 : 0;
}

// "name=value" items separated by one of the separators; items of exactly two parts are options.
void ApplyOptions(StringView text, const char* separators, RedisSettings& out) {
  Tokenizer items;
  const u32 n = items.Split(text, CharSet(separators));
  for (u32 i = 0; i < n; ++i) {
    Tokenizer parts;
    if (parts.Split(items.Text(i), CharSet("=")) == 2) ApplyOption(parts.Text(0), parts.Text(1), out);
  }
}

void DecodeIfEscaped(StaticString256_t& s) {
  if (Find(s.View(), '%') < 0) return;
  const String decoded = PercentDecode(s.View());
  s = decoded.View();
}

}  // namespace

// ApplySettings keeps its connections when this returns true, so a new field that affects them has
// to be compared here too.
bool RedisSettings::Equals(const RedisSettings& o) const {
  return user == o.user && password == o.password && hostport == o.hostport && database == o.database &&
         connpool == o.connpool && keyprefix == o.keyprefix && tls == o.tls;
}

void RedisSettings::Describe(StaticString1024_t& out) const {
  out.Format("%s://", tls ? "rediss" : "redis");
  // A user without a password gives "user@", a password without a user gives ":***@", and with
  // neither the "@" is left out.
  if (!user.Empty() || !password.Empty()) out.AppendFormat("%s%s@", user.c_str(), password.Empty() ? "" : ":***");
  out.AppendFormat("%s/%u?connpool=%u", hostport.c_str(), database, connpool);
  if (!keyprefix.Empty()) out.AppendFormat("&keyprefix=%s", keyprefix.c_str());
}

bool ParseRedisUrl(StringView text, RedisSettings& out) {
  StringView rest;
  if (StartsWith(text, "rediss://")) {
    out.tls = 1;
    rest = text.Sub(9);
  } else if (StartsWith(text, "redis://")) {
    rest = text.Sub(8);
  } else {
    return false;
  }
  const i32 slash = Find(rest, '/'), question = Find(rest, '?');
  i32 end = -1;
  if (slash >= 0 && (question < 0 || slash < question)) end = slash;
  if (question >= 0 && (slash < 0 || question < slash)) end = question;
  StringView authority = end < 0 ? rest : rest.Sub(0, static_cast<u32>(end));
  StringView remainder;
  bool hasRemainder = false;
  if (end >= 0) {
    hasRemainder = true;
    remainder = rest.Sub(static_cast<u32>(end) + (end == slash ? 1 : 0));
  }
  const i32 at = Find(authority, '@');
  if (at >= 0) {
    const StringView info = authority.Sub(0, static_cast<u32>(at));
    const i32 colon = Find(info, ':');
    if (colon >= 0) {
      out.user = info.Sub(0, static_cast<u32>(colon));
      out.password = info.Sub(static_cast<u32>(colon) + 1);
    } else {
      out.password = info;
    }
    authority = authority.Sub(static_cast<u32>(at) + 1);
  }
  out.hostport = authority;
  if (hasRemainder) {
    const i32 q = Find(remainder, '?');
    if (q < 0) {
      out.database = ParseUnsigned(remainder);
    } else {
      out.database = ParseUnsigned(remainder.Sub(0, static_cast<u32>(q)));
      ApplyOptions(remainder.Sub(static_cast<u32>(q) + 1), "&", out);
    }
  }
  // Decoding comes after the splitting, so an escaped "%40" or "%3A" in a password becomes "@" or
  // ":" without being taken for a separator. It also follows the options, so a password given
  // there is decoded as well.
  DecodeIfEscaped(out.user);
  DecodeIfEscaped(out.password);
  DecodeIfEscaped(out.keyprefix);
  // An empty host stays empty, which EnsureConnections takes to mean that no server is configured.
  if (!out.hostport.Empty() && Find(out.hostport.View(), ':') < 0) out.hostport.Append(":6379", 5);
  return true;
}

bool ParseRedisSettings(StringView text, RedisSettings& out) {
  out.Reset();
  if (StartsWith(text, "redis://") || StartsWith(text, "rediss://")) return ParseRedisUrl(text, out);
  if (text.len == 0) return true;
  Tokenizer tokens;
  const u32 n = tokens.Split(text, CharSet("|"));
  if (n == 0) return false;
  out.hostport = tokens.Text(0);
  if (n == 2) ApplyOptions(tokens.Text(1), ",", out);
  return true;
}

void RedactRedisSettingsText(StringView text, StaticString1024_t& out) {
  out.Clear();
  u32 i = 0;
  // URL user information: what lies between "://" and the last "@" of the authority.
  const bool url = StartsWith(text, "redis://") || StartsWith(text, "rediss://");
  if (url) {
    const u32 schemeEnd = StartsWith(text, "rediss://") ? 9 : 8;
    u32 authorityEnd = schemeEnd;
    while (authorityEnd < text.len && text.ptr[authorityEnd] != '/' && text.ptr[authorityEnd] != '?') ++authorityEnd;
    i32 at = -1;
    for (u32 k = schemeEnd; k < authorityEnd; ++k)
      if (text.ptr[k] == '@') at = static_cast<i32>(k);
    out.Append(text.ptr, schemeEnd);
    i = schemeEnd;
    if (at >= 0) {
      const StringView info = text.Sub(schemeEnd, static_cast<u32>(at) - schemeEnd);
      const i32 colon = Find(info, ':');
      if (colon >= 0) out.Append(info.ptr, static_cast<u32>(colon) + 1);
      out.Append("***", 3);
      i = static_cast<u32>(at);
    }
  }
  // "password=" options up to the next separator.
  while (i < text.len) {
    // The name is looked for at each position, in any letter case. The separator that ends the
    // value is left for the next round to copy: "h:1|password=x,tls=1" becomes
    // "h:1|password=***,tls=1".
    const StringView rest = text.Sub(i);
    if (rest.len >= 9 && EqualsNoCase(rest.Sub(0, 9), "password=")) {
      out.Append(rest.ptr, 9);
      out.Append("***", 3);
      i += 9;
      while (i < text.len && text.ptr[i] != ',' && text.ptr[i] != '&' && text.ptr[i] != '|') ++i;
      continue;
    }
    out.Append(text.ptr[i]);
    ++i;
  }
}
