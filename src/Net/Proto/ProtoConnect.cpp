// Opening links: Connect by URL or address (with name resolution), Listen, and the connecting side of
// the WebSocket upgrade.
#include <strings.h>
#include <uv.h>

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/String.h"
#include "Core/Utils/Crypto/Base64.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoHandshake.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/Proto/ProtoUrl.h"
#include "Net/HTTPServer.h"
#include "Net/WebSocketFrames.h"

// "name:address:port;..." entries (port "*" for any) that stand in for name resolution.
CVar proto_injectResolves("proto_injectResolves", CVAR_STRING, "");

namespace {
// Makes placeholder names distinct: two connects to the same address become resolving-0-... and
// resolving-1-... .
u32 g_resolvingCounter = 0;

// The most bytes of an upgrade reply that are searched for the end of its header.
constexpr u32 kWsReplyScan = 4096;

// Parses a dotted IPv4 address (host order); false for anything else.
bool ParseIPv4(StringView text, u32& out) {
  u32 parts[4] = {};
  u32 part = 0, digits = 0;
  for (u32 i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    if (c == '.') {
      // Refuses an empty part and a fifth one, so "1..2.3" and "1.2.3.4.5" both fail here.
      if (digits == 0 || ++part > 3) return false;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 3) return false;
    parts[part] = parts[part] * 10 + u32(c - '0');
    if (parts[part] > 255) return false;
  }
  if (part != 3 || digits == 0) return false;
  out = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  return true;
}

bool ParsePort(StringView text, u16& out) {
  // Five digits reach 99999 at most, so v cannot overflow before the check against 65535.
  if (text.len == 0 || text.len > 5) return false;
  u32 v = 0;
  for (u32 i = 0; i < text.len; ++i) {
    if (text.ptr[i] < '0' || text.ptr[i] > '9') return false;
    v = v * 10 + u32(text.ptr[i] - '0');
  }
  if (v > 65535) return false;
  out = u16(v);
  return true;
}

// A URL longer than everything built from it holds is refused, never cut: a cut one would name
// another place (or no longer parse where the upgrade request is made).
bool UrlFits(StringView url) {
  if (url.len <= ProtoUrl::kMaxLength) return true;
  CORE_LOG(LOG_ERROR, "ProtoServer::Connect: url of %u characters is longer than %u: '%.*s...'", unsigned(url.len),
           unsigned(ProtoUrl::kMaxLength), 200, url.ptr);
  return false;
}

}  // namespace

// Looks the address up in proto_injectResolves. A result with host and port both zero means no
// entry matched, or that the address itself did not parse. The loop does not stop at a match, so
// the last matching entry wins.
Net::NetAddress ProtoServer::LookupInjectedResolve(StringView address) {
  Net::NetAddress result;
  char hostText[Vesnor::async::AsyncService::kMaxResolveHost + 1];
  u16 givenPort = 0;
  if (!Vesnor::async::AsyncService::ParseResolveRequest(address, hostText, givenPort)) return result;
  const StringView host(hostText);
  const bool hasPort = givenPort != 0;
  const char* list = proto_injectResolves.GetString();
  StringView all(list ? list : "");
  u32 start = 0;
  // The bound includes all.len, so an empty list still makes one turn; its single empty field then
  // fails the count check.
  while (start <= all.len) {
    u32 end = start;
    while (end < all.len && all.ptr[end] != ';') ++end;
    StringView entry(all.ptr + start, end - start);
    start = end + 1;
    StringView fields[3];
    u32 count = 0, from = 0;
    // The turn at entry.len closes the last field. Counting goes on to 4 without storing a fourth
    // field, so "a:b:c:d" is noticed and refused below.
    for (u32 i = 0; i <= entry.len && count <= 3; ++i) {
      if (i == entry.len || entry.ptr[i] == ':') {
        if (count < 3) fields[count] = StringView(entry.ptr + from, i - from);
        ++count;
        from = i + 1;
      }
    }
    if (count != 3 || !(fields[0] == host)) continue;
    const bool anyPort = fields[2] == StringView("*");
    u16 entryPort = 0;
    const bool entryPortOk = ParsePort(fields[2], entryPort);
    if (!anyPort && !entryPortOk) continue;
    // A port in the request must equal the entry's, unless that is "*". A request without a port
    // matches on the host alone.
    if (hasPort && !anyPort && entryPort != givenPort) continue;
    u32 ip = 0;
    if (!ParseIPv4(fields[1], ip)) continue;
    result.host = ip;
    result.port = hasPort ? givenPort : (anyPort ? 0 : entryPort);
  }
  return result;
}

// Settles the address in up to three steps: text without a scheme is taken as it stands, a URL is
// cut down to host and port, then an injected entry or else DNS supplies the numbers.
// ConnectToAddress does the rest. Refusals found here reach the callback before Connect returns.
void ProtoServer::Connect(StringView url, ConnectCallback callback) {
  if (!UrlFits(url)) {
    callback(ErrorCode::INVALID_PARAMS);
    return;
  }
  CORE_LOG(LOG_INFO, "ProtoServer::Connect: url = '%.*s'", int(url.len), url.ptr);
  char address[ProtoUrl::kMaxLength + 8];
  const bool hasScheme = url.sv().find("://") != std::string_view::npos;
  if (!hasScheme) {
    std::snprintf(address, sizeof address, "%.*s", int(url.len), url.ptr);
  } else {
    ProtoUrl u;
    if (!ProtoUrl::Parse(url, u)) {
      CORE_LOG(LOG_ERROR, "ProtoServer::Connect: unparseable url (or a host over %u characters) '%.*s'",
               unsigned(ProtoUrl::kMaxHostLength), int(url.len), url.ptr);
      callback(ErrorCode::INVALID_PARAMS);
      return;
    }
    if (!u.KnownScheme()) {
      CORE_LOG(LOG_ERROR, "ProtoServer::Connect: invalid schema in url '%.*s'", int(url.len), url.ptr);
      callback(ErrorCode::INVALID_PARAMS);
      return;
    }
    const StringView port = u.port.empty() ? u.DefaultPort() : u.port;
    std::snprintf(address, sizeof address, "%.*s:%.*s", int(u.host.len), u.host.ptr, int(port.len), port.ptr);
  }
  // A match skips both DNS and the placeholder link; ConnectToAddress then makes the link itself,
  // as it is given none.
  const Net::NetAddress injected = LookupInjectedResolve(StringView(address));
  if (injected.host != 0 || injected.port != 0) {
    ConnectToAddress(injected, static_cast<ConnectCallback&&>(callback), url, nullptr);
    return;
  }
  Vesnor::async::AsyncService* service = Vesnor::async::AsyncService::Get();
  if (!service) {
    CORE_LOG(LOG_ERROR, "ProtoServer::Connect: no network service to resolve '%s'", address);
    callback(ErrorCode::NETWORK);
    return;
  }
  char name[ProtoUrl::kMaxLength + 32];
  std::snprintf(name, sizeof name, "resolving-%u-%s", g_resolvingCounter++, address);
  const PeerID linkName{StringView(name)};
  CORE_CHECK(!FindLink(linkName));
  // This placeholder stands for the attempt while the name resolves. ConnectToAddress later
  // renames it, and if it is gone by then the attempt ends with NETWORK.
  ProtoLink& link = CreateLink(linkName, true);
  (void)link;
  // The answer can come after the server or the caller's text is gone. So the continuation owns
  // copies of the URL and the link name, and reaches the server only through the alive token.
  struct Pending {
    ProtoAliveRef alive;
    ConnectCallback callback;
    String url;
    PeerID name;
  };
  Pending pending{ProtoAliveRef(m_aliveToken), static_cast<ConnectCallback&&>(callback), String(url), linkName};
  service->DNSResolve(StringView(address))
      .Then([p = static_cast<Pending&&>(pending)](Result<Net::NetAddress>& r) mutable {
        ProtoServer* server = p.alive.token ? p.alive.token->server : nullptr;
        if (!server) {
          // With the server gone, the caller hears the reason kept in the token, or
          // OPERATION_CANCELLED when there is no token.
          p.callback(p.alive.token ? p.alive.token->reason : ErrorCode::OPERATION_CANCELLED);
          return;
        }
        // Looked up again by name, because a pointer kept from before the resolve could refer to a
        // destroyed link.
        ProtoLink* resolving = server->FindLink(p.name);
        const StringView text(p.url.c_str(), p.url.Length());
        if (!resolving) {
          CORE_LOG(LOG_INFO, "ProtoServer::Connect: link '%s' is already destroyed", p.name.c_str());
          p.callback(ErrorCode::NETWORK);
          return;
        }
        if (r.code == ErrorCode::OK && (r.value.host != 0 || r.value.port != 0)) {
          char resolved[32];
          FormatIPv4Address(resolved, r.value);
          CORE_LOG(LOG_INFO, "ProtoServer::Connect: '%s' resolved to '%s'", p.url.c_str(), resolved);
          // text points into p.url, which lives as long as this continuation, so it holds for the
          // whole call.
          server->ConnectToAddress(r.value, static_cast<ConnectCallback&&>(p.callback), text, resolving);
          return;
        }
        CORE_LOG(LOG_ERROR, "ProtoServer::Connect: hostname resolution failed while connecting to '%s'", p.url.c_str());
        // The placeholder has no onConnected yet, so finishing it off does not report to this
        // caller; the callback is called directly afterwards.
        resolving->state = PPS_DEAD;
        server->FinishOffDeadLink(*resolving);
        p.callback(ErrorCode::NETWORK);
      });
}

// Opens the socket for a known address, on the placeholder link when one is given and on a new
// link otherwise. The callback is called at once on a refusal; after a successful socket start it
// is stored in the link instead.
void ProtoServer::ConnectToAddress(Net::NetAddress address, ConnectCallback callback, StringView url,
                                   ProtoLink* given) {
  if (address.host == 0 && address.port == 0) {
    CORE_LOG(LOG_ERROR, "ProtoServer::Connect: !netAddr.IsValid()");
    callback(ErrorCode::INVALID_PARAMS);
    return;
  }
  if (!UrlFits(url)) {
    callback(ErrorCode::INVALID_PARAMS);
    return;
  }
  if (!IsServerRole()) {
    // A game client holds one link at a time.
    for (auto& e : m_linksByNetAddr)
      if (e.value != given) {
        CORE_LOG(LOG_ERROR, "ProtoServer::Connect: !m_linksByNetAddr.empty()");
        callback(ErrorCode::INVALID_PARAMS);
        return;
      }
    m_myPeerId.Reset();
  }
  char where[32];
  FormatIPv4Address(where, address);
  char text[sizeof where + 1 + ProtoUrl::kMaxLength + 1];
  // The name joins address and URL, so one URL reached at two addresses gives two links, while the
  // same pair a second time is refused below.
  std::snprintf(text, sizeof text, "%s-%.*s", where, int(url.len), url.ptr);
  const PeerID name{StringView(text)};
  if (FindLink(name)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::Connect: existingLink is not NULL");
    callback(ErrorCode::INVALID_PARAMS);
    return;
  }
  ProtoLink* link = given;
  if (link) {
    RenameLink(*link, name);
  } else {
    link = &CreateLink(name, true);
  }
  const i64 now = Now();
  // Both times start here, so a placeholder does not carry over the time spent on resolving.
  link->lastPingAt = now;
  link->lastReceivedAt = now;
  const StringView sv = url;
  // rfind with position 0 tests only the start of the text. The URL is kept in the session because
  // its host and path are needed later, when the upgrade request is written.
  if (sv.sv().rfind("ws://", 0) == 0 || sv.sv().rfind("wss://", 0) == 0) {
    link->ws = new ProtoWsSession();
    link->ws->state = WSS_CONNECTING;
    link->ws->url.Assign(url);
  }
  CORE_CHECK(link->peer.sock == nullptr);
  if (!m_transport || !m_transport->ConnectSocket(*link, address)) {
    CORE_LOG(LOG_INFO, "ProtoTransport::Connect: sock->Connect() failed on %s", link->ToString().c_str());
    // The link is not destroyed here but marked dead and dirty. Its onConnected is still unset, so
    // the caller is told by the direct call.
    link->peer.state = PCS_CLOSED;
    link->state = PPS_DEAD;
    MarkLinkDirty(*link);
    callback(ErrorCode::NETWORK);
    return;
  }
  link->onConnected = static_cast<ConnectCallback&&>(callback);
  MarkLinkDirty(*link);
}

bool ProtoServer::Listen(Net::NetAddress address) {
  if (!m_transport || !m_transport->Listen(address)) {
    char where[32];
    FormatIPv4Address(where, address);
    CORE_LOG(LOG_ERROR, "ProtoServer::Listen: cannot listen on %s", where);
    return false;
  }
  return true;
}

void ProtoServer::OnPeerConnectError(ProtoLink& link, i32 code) {
  // Codes between -5000 and 0 are worded by libuv; the rest are logged as plain "error".
  CORE_LOG(LOG_WARNING, "ProtoServer::OnPeerConnectError: %s, %s", link.ToString().c_str(),
           code < 0 && code > -5000 ? uv_strerror(code) : "error");
  OnPeerDisconnected(link);
}

// ---- WebSocket upgrade, connecting side

void ProtoServer::WsAcceptValue(StringView key, char (&out)[29]) {
  String accept;
  ComputeWebSocketAccept(key, accept);
  // The accept value is a 20-byte SHA-1 digest in Base64: seven groups of four characters make 28,
  // and the terminator fills the 29th place.
  CORE_CHECK(accept.Length() == 28);
  std::memcpy(out, accept.c_str(), 28);
  out[28] = 0;
}

void ProtoServer::UpgradeHTTPSession(HTTPServerSession& session) {
  // Bytes the session still holds go to the transport along with the socket, so that the new link
  // can start with them.
  const StringView pending = session.PendingBytes();
  Vesnor::async::AsyncSocket socket = session.TakeSocket();
  if (socket.IsEmpty()) return;
  ProtoLink* link =
      m_transport ? m_transport->AdoptUpgradedSocket(socket, reinterpret_cast<const u8*>(pending.ptr), pending.len)
                  : nullptr;
  // The session has given the socket up: a connection no link took closes with its last reference.
  (void)link;
}

void ProtoServer::SendWsUpgradeRequest(ProtoLink& link) {
  // Runs once per session: the state moves on to WSS_REQUEST_SENT straight away, and the reply
  // handler insists on that state.
  CORE_CHECK(link.state == PPS_WS_UPGRADING && link.ws && link.ws->state == WSS_CONNECTING);
  link.ws->state = WSS_REQUEST_SENT;
  ProtoUrl u;
  if (!ProtoUrl::Parse(link.ws->url.View(), u)) {
    // Connect checks its URLs; a link given another one fails here instead of asking for a wrong place.
    CORE_LOG(LOG_ERROR, "ProtoServer::SendWsUpgradeRequest: unusable url '%.*s' on %s",
             int(link.ws->url.Length() < 300 ? link.ws->url.Length() : 300), link.ws->url.c_str(),
             link.ToString().c_str());
    FailProtocol(link, PEC_WS_ERROR);
    return;
  }
  // The path and the host go whole, never cut to a fixed length: a cut path would ask for another
  // place. The URL's limits bound them (the query is not sent).
  const StringView path = u.path.empty() ? StringView("/") : u.path;
  // A fresh key per request; the reply must prove that it read this one.
  u8 nonce[16];
  CORE_CHECK(ProtoHandshakeMsg::RandomBytes(nonce, sizeof nonce));
  char key[25];
  // 16 bytes encode to 24 characters including the padding, so the terminator is set by hand at
  // index 24.
  Base64::EncodeTo(key, nonce, sizeof nonce, Base64::kModeStandard);
  key[24] = 0;
  // Worked out now and kept in the session, so the key itself need not be stored until the reply
  // comes.
  WsAcceptValue(StringView(key, 24), link.ws->expectedAccept);
  char request[ProtoUrl::kMaxLength + 512];
  const int n = std::snprintf(request, sizeof request,
                              "GET %.*s HTTP/1.1\r\nHost: %.*s\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Protocol: proto\r\nSec-WebSocket-Version: "
                              "13\r\n\r\n",
                              int(path.len), path.ptr, int(u.host.len), u.host.ptr, key);
  CORE_CHECK(n > 0 && u32(n) < sizeof request);  // path and host lie inside a URL of at most kMaxLength
  // The request goes into the outbound buffer as raw HTTP text, without WebSocket or proto
  // framing.
  link.outbound.Append(reinterpret_cast<const u8*>(request), u32(n));
  CountBytesOut(link, u32(n));  // no proto message: no message counter
  MarkLinkDirty(link);
}

namespace {
// The value of a header (name without letter case) in the header block, blanks trimmed; empty
// when absent.
StringView HeaderValue(const char* block, u32 length, const char* name) {
  const u32 nameLength = u32(std::strlen(name));
  u32 at = 0;
  // Each turn takes one line up to its CRLF. The status line is scanned like the others and fails
  // the name test.
  while (at < length) {
    u32 end = at;
    while (end + 1 < length && !(block[end] == '\r' && block[end + 1] == '\n')) ++end;
    if (end + 1 >= length) end = length;
    // The length test comes first, so the colon is looked up inside the line. Requiring it right
    // after the name keeps a longer header name with the same beginning from matching.
    if (end - at > nameLength && block[at + nameLength] == ':' && strncasecmp(block + at, name, nameLength) == 0) {
      u32 v = at + nameLength + 1;
      u32 e = end;
      while (v < e && (block[v] == ' ' || block[v] == '\t')) ++v;
      while (e > v && (block[e - 1] == ' ' || block[e - 1] == '\t')) --e;
      // The result points into block and is valid only while that buffer keeps its contents.
      return StringView(block + v, e - v);
    }
    at = end + 2;
  }
  return StringView();
}
}  // namespace

// Waits for the server's whole reply header, checks it and moves the link on to the proto
// handshake. False with the link untouched means that more bytes are needed; a refused reply
// returns what FailProtocol returns.
bool ProtoServer::ProcessInboundData_WS_Handshake(ProtoLink& link) {
  CORE_CHECK(link.ws && link.ws->state == WSS_REQUEST_SENT);
  // One static buffer serves all calls, so two calls must not overlap.
  static char scratch[kWsReplyScan + 1];
  const u32 held = link.inbound.Size() < kWsReplyScan ? link.inbound.Size() : kWsReplyScan;
  // Peek leaves the bytes in the inbound buffer, so an incomplete header is scanned again from its
  // start on the next call.
  link.inbound.Peek(reinterpret_cast<u8*>(scratch), held);
  scratch[held] = 0;
  u32 end = 0;
  bool found = false;
  for (u32 i = 0; i + 3 < held; ++i)
    if (scratch[i] == '\r' && scratch[i + 1] == '\n' && scratch[i + 2] == '\r' && scratch[i + 3] == '\n') {
      end = i + 4;
      found = true;
      break;
    }
  // Once 4096 bytes are held without a blank line, waiting ends and the reply is refused below.
  if (!found && held < kWsReplyScan) return false;
  const char* reason = "no end of the reply header";
  bool accepted = false;
  const char* shown = scratch;
  if (found) {
    // Ends the copy after the blank line, so the string functions and the log see only the header.
    // The byte overwritten belongs to the copy; the original is still in the inbound buffer.
    scratch[end] = 0;
    reason = "status";
    if (std::strncmp(scratch, "HTTP/1.1", 8) == 0) {
      u32 i = 8;
      while (scratch[i] == ' ' || scratch[i] == '\t') ++i;
      shown = scratch + i;
      // Exactly "101", not the start of a longer number.
      if (std::strncmp(scratch + i, "101", 3) == 0 &&
          (scratch[i + 3] == ' ' || scratch[i + 3] == '\t' || scratch[i + 3] == '\r')) {
        const StringView accept = HeaderValue(scratch, end, "Sec-WebSocket-Accept");
        // The value must equal the one computed from this request's key; a missing header yields
        // an empty view and is refused as well.
        if (accept == StringView(link.ws->expectedAccept)) {
          accepted = true;
        } else {
          reason = "Sec-WebSocket-Accept does not answer the key";
        }
      }
    }
  }
  if (!accepted) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Handshake: %s (%s)", shown, reason);
    return FailProtocol(link, PEC_WS_ERROR);
  }
  // Takes out the header alone. If 150 bytes arrived and the header is 130 long, the other 20 stay
  // for the next stage.
  link.inbound.Consume(end);
  link.ws->state = WSS_OPEN;
  link.state = PPS_HANDSHAKE;
  SendHello(link);
  return true;
}
