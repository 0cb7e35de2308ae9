// Link URLs of any bytes through the URL split, Connect and the WebSocket upgrade request.
//
// Invariants: the parts of a parsed URL lie inside its text, its host has 1 to 255 characters and
// the text at most 2048; Connect answers exactly once and leaves no link behind once the dead ones
// are finished off; a connecting WebSocket link given the text either fails with PEC_WS_ERROR (when
// the text does not parse) or queues one request whose request line carries the URL's whole path
// ("/" without one) and whose Host header is its whole host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/Proto/ProtoUrl.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool Inside(StringView part, const char* text, u32 size) {
  return part.len == 0 || (part.ptr >= text && part.ptr + part.len <= text + size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  // A name that resolves without the network, so that URLs naming it reach the link set-up.
  proto_injectResolves.SetString(StringView("fuzzhost:127.0.0.1:*"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x10000) return 0;
  const std::string copy(reinterpret_cast<const char*>(input), size);
  const char* text = copy.c_str();
  const u32 n = u32(size);
  const StringView view(text, n);

  ProtoUrl url;
  const bool parsed = ProtoUrl::Parse(view, url);
  if (parsed) {
    Require(n <= ProtoUrl::kMaxLength);
    Require(url.host.len >= 1 && url.host.len <= ProtoUrl::kMaxHostLength);
    for (StringView part : {url.scheme, url.host, url.port, url.path}) Require(Inside(part, text, n));
    Require(url.ws == (url.scheme == StringView("ws") || url.scheme == StringView("wss")));
    Require(!url.tls || url.ws);
  }

  prototest::TestRoles roles(2);
  ProtoMemoryTransport transport;
  ProtoServer server;
  server.SetClock(prototest::TestClock);
  server.Init(&roles);
  server.SetTransport(&transport);
  server.SetMyPeerId(PeerID("me"));

  // Connect: no network service here, so every road ends in an answer within the call.
  int answers = 0;
  server.Connect(view, [&](ErrorCode) { ++answers; });
  Require(answers == 1);
  server.Update();
  Require(server.LinkCount() == 0);

  // The upgrade request of a connecting WebSocket link opened with the text.
  ProtoLink& link = server.CreateLink(PeerID("up"), true);
  link.ws = new ProtoWsSession();
  link.ws->state = WSS_CONNECTING;
  link.ws->url.Assign(view);
  server.OnPeerConnected(link, true);
  if (!parsed) {
    Require(link.state == PPS_DISCONNECTING && link.lastError == PEC_WS_ERROR);
    Require(link.outbound.Size() == 0);
  } else {
    Require(link.state == PPS_WS_UPGRADING);
    std::string request(link.outbound.Size(), '\0');
    link.outbound.Peek(request.data(), u32(request.size()));
    const StringView path = url.path.empty() ? StringView("/") : url.path;
    const std::string head = "GET " + std::string(path.ptr, path.len) +
                             " HTTP/1.1\r\nHost: " + std::string(url.host.ptr, url.host.len) + "\r\n";
    Require(request.compare(0, head.size(), head) == 0);
    Require(request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0);
  }
  server.Shutdown();
  return 0;
}
