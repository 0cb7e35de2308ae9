// A handshake and an enciphered exchange with an independent peer written in Python from the link
// format's description (proto_peer.py), over a socketpair. Our side accepts, with the handshake's
// message functions and the server's own framing, cipher and dispatch.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Core/Utils/Crypto/Curve25519.h"
#include "Net/Proto/ProtoHandshake.h"
#include "ProtoTestSupport.h"

using namespace prototest;

namespace {

class FdSocket final : public ProtoTransportSocket {};

// Writes straight to a socket; reads are pulled by the test.
class FdTransport final : public ProtoTransport {
 public:
  int fd = -1;
  i32 TryWrite(ProtoLink&, const u8* bytes, u32 length) override {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) return i32(n);
    return errno == EAGAIN ? kWouldBlock : -errno;
  }
  void StartPeerReading(ProtoLink&) override {}

 protected:
  void ShutdownSocket(ProtoLink&) override { ::shutdown(fd, SHUT_WR); }
  void ReleaseSocket(ProtoLink&) override {}
};

bool ReadExact(int fd, u8* out, size_t n) {
  while (n > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return false;
    const ssize_t got = ::read(fd, out, n);
    if (got <= 0) return false;
    out += got;
    n -= size_t(got);
  }
  return true;
}

// One whole message: header and payload.
bool ReadMessage(int fd, std::vector<u8>& bytes, ProtoMessageHeader& h) {
  bytes.assign(12, 0);
  if (!ReadExact(fd, bytes.data(), 12)) return false;
  h = ProtoMessageHeader::Unpack(bytes.data());
  bytes.resize(12 + h.Length());
  return ReadExact(fd, bytes.data() + 12, h.Length());
}

}  // namespace

TEST(PythonPeer, CompletesAHandshakeAndExchangesEncipheredMessages) {
  EnsureSettings();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string script = std::string(DURN_PROTO_TEST_DIR) + "/proto_peer.py";
  const std::string setId = std::to_string(kTestSetId), version = std::to_string(kTestSetVersion),
                    service = std::to_string(kServiceType);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(sv[1], 0);
    ::dup2(sv[1], 1);
    ::close(sv[0]);
    // The distribution's interpreter, whose packages (cryptography, lz4) the setup script installs.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ::execlp(python, python, script.c_str(), setId.c_str(), version.c_str(), service.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(sv[1]);
  const int fd = sv[0];

  TestRoles roles(2);
  ProtoServer srv;
  FdTransport transport;
  transport.fd = fd;
  FdSocket sock;
  RecordingHandler handler;
  srv.SetClock(TestClock);
  srv.Init(&roles);
  srv.SetTransport(&transport);
  srv.SetMyPeerId(PeerID("beta"));
  srv.Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
  ProtoRouteQuery rule;
  rule.mask = 0xFFFF;
  rule.value = kServiceType;
  srv.Channels().AddHandler(kTestSetId, rule, &handler);
  ProtoLink& link = srv.CreateLink(PeerID("py-1"), false);
  link.peer.sock = &sock;
  link.peer.state = PCS_CONNECTED;

  // The accepting side's identity, made for this test.
  u8 seed[32], identity[32];
  ASSERT_TRUE(ProtoHandshakeMsg::RandomBytes(seed, 32));
  Ed25519::PublicKeyFromSeed(identity, seed);

  std::vector<u8> bytes;
  ProtoMessageHeader h;
  ASSERT_TRUE(ReadMessage(fd, bytes, h));
  ++link.msgsReceived;
  ASSERT_EQ(h.code, SYS_HELLO);
  ASSERT_TRUE(h.IsSystem());
  ProtoHello hello;
  BitStream helloStream(bytes.data() + 12, h.Length());
  ASSERT_EQ(ProtoHandshakeMsg::ReadHello(helloStream, hello), PEC_OK);
  ASSERT_EQ(hello.sets.Size(), 1u);
  EXPECT_EQ(hello.sets[0].msgSetId, kTestSetId);

  ProtoHandshake hs;
  ProtoHelloAck ack;
  ASSERT_TRUE(ProtoHandshakeMsg::Begin(hs, true, identity, ack.ephemeralKey));
  ProtoHandshakeMsg::Record(hs, bytes.data() + 12, h.Length());
  ASSERT_TRUE(ProtoHandshakeMsg::Agree(hs, hello.ephemeralKey));
  ack.role = 2;
  std::memcpy(ack.identityKey, identity, 32);
  ProtoHandshakeMsg::SignProof(ack.signature, seed, identity, hello.identityKey, ack.ephemeralKey);
  ack.channels.PushBack(ProtoChannelAnnounce{kTestSetId, PMF_BINARY});
  ack.ownPeerId = PeerID("beta");
  ack.givenPeerId = PeerID("py-1");
  BitStream ackStream;
  ProtoHandshakeMsg::WriteHelloAck(ackStream, ack);
  ProtoHandshakeMsg::Record(hs, ackStream.data, ackStream.BytesUsed());
  link.state = PPS_HANDSHAKE;
  srv.SendSystemMessage(link, SYS_HELLO_ACK, ackStream.data, ackStream.BytesUsed());
  srv.Update();

  ASSERT_TRUE(ReadMessage(fd, bytes, h));
  ++link.msgsReceived;
  ASSERT_EQ(h.code, SYS_FIN);
  ProtoFin fin;
  BitStream finStream(bytes.data() + 12, h.Length());
  ASSERT_EQ(ProtoHandshakeMsg::ReadFin(finStream, fin), PEC_OK);
  EXPECT_TRUE(ProtoHandshakeMsg::VerifyProof(fin.signature, hello.identityKey, identity, hello.ephemeralKey));
  EXPECT_EQ(fin.ownPeerId, PeerID("py-1"));
  ProtoHandshakeMsg::DeriveKeys(hs, link.sendKey, link.recvKey);
  ASSERT_TRUE(srv.AddLinkChannel(link, kTestSetId, PMF_BINARY));
  srv.MakeLinkReady(link);
  ASSERT_TRUE(link.encrypted);

  // Long enough to be compressed on the way.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "the same words again ";
  NetObjID to, from;
  to.peerId = PeerID("py-1");
  to.objId.idType = kServiceType;
  to.objId.id64 = 9;
  from.peerId = PeerID("beta");
  from.objId.idType = kServiceType;
  from.objId.id64 = 2;
  ASSERT_EQ(srv.SendOnBehalf(to, MakeEcho(4242, text), from), PEC_OK);
  EXPECT_EQ(srv.OutgoingStat().Find("TestP::Echo")->packedCount, 1u);
  srv.Update();

  ASSERT_TRUE(ReadMessage(fd, bytes, h));
  srv.OnPeerDataRead(link, bytes.data(), u32(bytes.size()));
  srv.Update();
  ASSERT_EQ(handler.seen.size(), 1u);
  EXPECT_EQ(handler.seen[0].first, "py-1");
  EXPECT_EQ(handler.seen[0].second, 4243u);
  EXPECT_EQ(link.state, PPS_READY);

  int status = 0;
  ::close(fd);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python peer status " << status;
  link.peer.sock = nullptr;
  srv.Shutdown();
}
