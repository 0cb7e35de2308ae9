/*
 * Converts text to and from percent-encoding, cuts queries into arguments, takes path and query
 * out of a request target and writes URLs with their argument values masked. Query parsing runs in
 * two passes: offsets are found first, then turned into views, with a decoded string made just for
 * values that hold "%". The resulting views borrow the memory of the query and of the decoded
 * list, so both have to outlive them.
 */
#include "Net/URLUtils.h"

#include <http_parser.h>

namespace {

// Has no failure result: a byte that is no hex digit can give more than 15 ('G' gives 81), so the
// caller has to cut the combined value to a byte.
u32 DigitValue(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c + 10u;
}

bool IsUnreserved(u8 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool HasPercent(StringView s) {
  for (u32 i = 0; i < s.len; ++i)
    if (s.ptr[i] == '%') return true;
  return false;
}

}  // namespace

String PercentDecode(StringView text) {
  String out;
  out.Reserve(text.len);
  for (u32 i = 0; i < text.len; ++i) {
    const u8 c = static_cast<u8>(text.ptr[i]);
    // The bound keeps both digit reads inside the text; without it "%4" at the end would read past
    // the view.
    if (c == '%' && i + 2 < text.len) {
      // "%2F" gives 2 * 16 + 15 = 47, which is "/". "%G1" gives 81 * 16 + 1 = 1297, and the mask
      // below leaves 17.
      const u32 v = DigitValue(static_cast<u8>(text.ptr[i + 1])) * 16 + DigitValue(static_cast<u8>(text.ptr[i + 2]));
      out.PushBack(static_cast<char>(v & 0xFF));
      i += 2;
      continue;
    }
    out.PushBack(static_cast<char>(c));
  }
  return out;
}

void PercentEncode(StringView text, String& out, bool keepTilde) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.Reserve(out.Length() + (keepTilde ? text.len : 3 * text.len));
  for (u32 i = 0; i < text.len; ++i) {
    const u8 c = static_cast<u8>(text.ptr[i]);
    if (IsUnreserved(c) && (keepTilde || c != '~')) {
      out.PushBack(static_cast<char>(c));
      continue;
    }
    // c is unsigned, so both indexes stay within 0..15 for bytes above 0x7F too; byte 0xE9 becomes
    // "%E9".
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.Append(esc, 3);
  }
}

void SplitQueryArguments(StringView query, Vector<URLArgumentRange>& ranges) {
  u32 start = 0;
  // i runs one past the last byte so that the end of the query closes the last argument like a
  // separator. "a=1&b" gives name 0+1 with value 2+1, then name 4+1 with an empty value at offset
  // 5.
  for (u32 i = 0; i <= query.len; ++i) {
    if (i < query.len && query.ptr[i] != '&' && query.ptr[i] != '?') continue;
    const u32 length = i - start;
    u32 eq = 0;
    while (eq < length && query.ptr[start + eq] != '=') ++eq;
    if (eq > 0) {  // an empty name drops the argument
      URLArgumentRange r;
      r.nameOffset = start;
      r.nameLength = eq;
      r.valueOffset = eq < length ? start + eq + 1 : start + eq;
      r.valueLength = eq < length ? length - eq - 1 : 0;
      r.escaped = HasPercent(StringView(query.ptr + r.valueOffset, r.valueLength));
      ranges.PushBack(r);
    }
    start = i + 1;
  }
}

void ParseQueryArguments(StringView query, Vector<URLArgument>& args, Vector<String>& decoded) {
  Vector<URLArgumentRange> ranges;
  SplitQueryArguments(query, ranges);
  u32 toDecode = 0;
  for (const URLArgumentRange& r : ranges) toDecode += r.escaped;
  // Reserved first: the views point into the strings, which must not move afterwards.
  decoded.Reserve(decoded.Size() + toDecode);
  for (const URLArgumentRange& r : ranges) {
    URLArgument a;
    a.name = StringView(query.ptr + r.nameOffset, r.nameLength);
    a.value = r.valueLength ? StringView(query.ptr + r.valueOffset, r.valueLength) : StringView();
    if (r.escaped) {
      decoded.PushBack(PercentDecode(a.value));
      a.value = decoded.Back().View();
    }
    args.PushBack(a);
  }
}

// path and query are assigned only on success; a part the target lacks becomes an empty view. Both
// point into target.
bool SplitRequestTarget(StringView target, StringView& path, StringView& query) {
  http_parser_url u;
  http_parser_url_init(&u);
  // The parser gets a non-null pointer even for a null view; the 0 says that this is not a CONNECT
  // target.
  if (http_parser_parse_url(target.ptr ? target.ptr : "", target.len, 0, &u) != 0) return false;
  path = (u.field_set & (1 << UF_PATH)) ? StringView(target.ptr + u.field_data[UF_PATH].off, u.field_data[UF_PATH].len)
                                        : StringView();
  query = (u.field_set & (1 << UF_QUERY))
              ? StringView(target.ptr + u.field_data[UF_QUERY].off, u.field_data[UF_QUERY].len)
              : StringView();
  return true;
}

// Appends to out without clearing it. "/a?x=1&tok#f" is written as "/a?x=*&*": "tok" has no "=",
// so it is hidden whole.
void AppendUrlForLog(StringView url, String& out) {
  u32 q = 0;
  while (q < url.len && url.ptr[q] != '?' && url.ptr[q] != '#') ++q;
  out.Append(url.Sub(0, q));
  if (q == url.len || url.ptr[q] == '#') return;
  u32 end = q + 1;
  while (end < url.len && url.ptr[end] != '#') ++end;
  // Each argument keeps its name up to "="; an argument without one is all value ("?<token>").
  out.PushBack('?');
  u32 start = q + 1;
  for (u32 i = start; i <= end; ++i) {
    if (i < end && url.ptr[i] != '&') continue;
    const StringView arg(url.ptr + start, i - start);
    u32 eq = 0;
    while (eq < arg.len && arg.ptr[eq] != '=') ++eq;
    if (eq < arg.len) out.Append(arg.Sub(0, eq + 1));
    // An empty value gets the "*" too, so "x=" and "x=1" look the same in the log; only an empty
    // argument gets none.
    if (arg.len) out.PushBack('*');
    if (i < end) out.PushBack('&');
    start = i + 1;
  }
}
