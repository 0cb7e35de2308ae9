/*
 * Splits link text into views with http-parser and derives from the scheme the two flags that
 * KnownScheme and DefaultPort read later. The views borrow the caller's text, which must outlive
 * the ProtoUrl.
 */
#include "Net/Proto/ProtoUrl.h"

#include <http_parser.h>

#include <cstdio>

void FormatIPv4Address(char (&out)[32], Net::NetAddress a) {
  std::snprintf(out, sizeof out, "%u.%u.%u.%u:%u", (a.host >> 24) & 255u, (a.host >> 16) & 255u, (a.host >> 8) & 255u,
                a.host & 255u, unsigned(a.port));
}

bool ProtoUrl::Parse(StringView text, ProtoUrl& out) {
  out = ProtoUrl();
  http_parser_url u;
  http_parser_url_init(&u);
  if (!text.ptr || text.len > kMaxLength || http_parser_parse_url(text.ptr, text.len, 0, &u) != 0) return false;
  auto field = [&](int f) {
    if (!(u.field_set & (1u << f))) return StringView();
    return StringView(text.ptr + u.field_data[f].off, u.field_data[f].len);
  };
  out.scheme = field(UF_SCHEMA);
  out.host = field(UF_HOST);
  out.port = field(UF_PORT);
  out.path = field(UF_PATH);
  out.ws = out.scheme == StringView("ws") || out.scheme == StringView("wss");
  out.tls = out.scheme == StringView("wss");
  // A missing or overlong host fails only here, with the fields already filled, so callers must go
  // by the result and not by whether out is empty.
  return !out.host.empty() && out.host.len <= kMaxHostLength;
}

bool ProtoUrl::KnownScheme() const { return scheme == StringView("proto") || ws; }

StringView ProtoUrl::DefaultPort() const {
  if (tls) return StringView("443");
  if (ws) return StringView("80");
  return StringView();
}
