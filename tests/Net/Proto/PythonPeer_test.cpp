// A handshake and an enciphered exchange with an independent peer written in Python from the link
// format's description (proto_peer.py), over a socketpair. Our side is a server accepting the link:
// its own handshake, framing, cipher and dispatch.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Net/Proto/ProtoHandshake.h"
#include "ProtoTestSupport.h"

namespace Net_Proto_PythonPeer_test {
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
  {
    ProtoLink& link = srv.CreateLink(PeerID("py-1"), false);
    link.peer.sock = &sock;
    link.peer.state = PCS_CONNECTED;
  }
  // Looked up by name each time: a failed link is finished off and gone.
  auto link = [&srv] { return srv.FindLink(PeerID("py-1")); };

  // The server runs the accepting side of the handshake itself; the bytes come from the socket.
  auto pumpUntil = [&](auto done) {
    u8 buffer[4096];
    for (int i = 0; i < 400 && !done(); ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0 || !link()) return false;
        srv.OnPeerDataRead(*link(), buffer, u32(n));
      }
      srv.Update();
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return link() && link()->state == PPS_READY; }));
  EXPECT_TRUE(link()->encrypted) << "a client link is always encrypted";
  EXPECT_EQ(link()->peerRole, 0u);
  ASSERT_EQ(link()->channelMap.Size(), 1u);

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
  // A request: the peer answers it with the id's bit 31 set, which finds the request in flight.
  ProtoMsgPtr request = MakeEcho(4242, text);
  request->dest = to;
  request->src = from;
  ErrorCode answerCode = ErrorCode::UNKNOWN;
  u32 answered = 0;
  ProtoResponseHandler h;
  h.callback = [&](ErrorCode e, ProtoMessage* m) {
    answerCode = e;
    if (m) answered = As(*m).value;
  };
  ASSERT_EQ(
      srv.SendRequest(PeerID("py-1"), static_cast<ProtoMsgPtr&&>(request), static_cast<ProtoResponseHandler&&>(h)),
      PEC_OK);
  EXPECT_EQ(srv.OutgoingStat().Find("TestP::Echo")->packedCount, 1u);
  srv.Update();

  ASSERT_TRUE(pumpUntil([&] { return answerCode != ErrorCode::UNKNOWN; }));
  EXPECT_EQ(answerCode, ErrorCode::OK);
  EXPECT_EQ(answered, 4243u);
  EXPECT_TRUE(handler.seen.empty()) << "an answer goes to its request, not to the service";
  EXPECT_EQ(srv.RequestsInFlight(), 0u);
  ASSERT_NE(link(), nullptr);
  EXPECT_EQ(link()->state, PPS_READY);

  int status = 0;
  ::close(fd);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python peer status " << status;
  link()->peer.sock = nullptr;
  srv.Shutdown();
}
}  // namespace Net_Proto_PythonPeer_test
