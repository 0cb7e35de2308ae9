// Arbitrary bytes as a peer's stream into a proto link.
//
// Input: byte 0 picks the link's state (bit 0: ready; else bit 3: waiting for a Hello; else in its
// handshake), its cipher (bit 1), channel format (bit 2), WebSocket framing (bit 4) and which side
// opened it (bit 5); bit 6 makes it a connecting WebSocket link awaiting the upgrade reply (its key
// is the protocol's sample key, so the reply's Accept is "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="). Byte 1 is the
// size of the pieces the stream arrives in; the
// rest is the stream. Invariants: nothing crashes or leaks, nothing past the stream is read, a link that failed
// dispatches nothing more, and every message a handler sees decoded whole (it writes back to a stream
// that reads again to the same value).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

class CheckingHandler final : public ProtoHandler {
 public:
  u32 seen = 0;
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& m) override {
    ++seen;
    BitStream s;
    m.Write(s);
    prototest::TestMessage back(m.GetCode());
    back.Read(s);
    Require(s.m_allReadOk);
    Require(back.value == prototest::As(m).value && back.text == prototest::As(m).text);
    return PEC_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2 || size > 0x100000) return 0;
  const u8 mode = input[0];
  const u32 piece = 1 + input[1];
  prototest::TestRoles roles(2);
  prototest::ParserScope parser;
  CheckingHandler handler;
  ProtoServer server;
  server.SetClock(prototest::TestClock);
  server.Init(&roles);
  server.SetMyPeerId(PeerID("me"));
  server.Channels().Register(prototest::kTestSetId, prototest::kTestSetVersion, prototest::TestFactory);
  ProtoRouteQuery any;
  any.mask = 0x0001;
  any.value = 0x0001;
  server.Channels().AddHandler(prototest::kTestSetId, any, &handler);
  ProtoLink& link = server.CreateLink(PeerID("peer"), (mode & 32) != 0);
  if (mode & 16) link.ws = new ProtoWsSession();
  server.AddLinkChannel(link, prototest::kTestSetId, (mode & 4) ? PMF_JSON : PMF_BINARY);
  link.encrypted = (mode & 2) != 0;
  for (u32 i = 0; i < 32; ++i) link.recvKey[i] = u8(i);
  if (mode & 64) {
    if (!link.ws) link.ws = new ProtoWsSession();
    link.outgoing = true;
    link.ws->state = WSS_REQUEST_SENT;
    ProtoServer::WsAcceptValue(StringView("dGhlIHNhbXBsZSBub25jZQ=="), link.ws->expectedAccept);
    link.state = PPS_WS_UPGRADING;
  } else if (mode & 1) {
    server.MakeLinkReady(link);
  } else {
    link.state = PPS_HANDSHAKE;
  }

  const u8* p = input + 2;
  size_t left = size - 2;
  while (left > 0 && server.FindLink(PeerID("peer"))) {
    const u32 n = left < piece ? u32(left) : piece;
    ProtoLink* l = server.FindLink(PeerID("peer"));
    const bool failed = l->state >= PPS_DISCONNECTING;
    const u32 before = handler.seen;
    server.OnPeerDataRead(*l, p, n);
    server.Update();
    if (failed) Require(handler.seen == before);
    p += n;
    left -= n;
  }
  server.Shutdown();
  return 0;
}
