// Secure connections: the connection cipher's trailer and replay window, and secure peers end to end
// (key modes, refusals, identities, forged and replayed datagrams).
#include <cstring>
#include <thread>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/Secure/BigNum.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/KeyExchange.h"
#include "PeerTestSupport.h"

namespace Net_RelNet_Secure_test {
namespace {
using namespace RelNetTest;
using Bytes = std::vector<u8>;

// Fills pub with the point that priv gives when multiplied by the generator. A failed ASSERT ends
// this helper but not its caller, which would go on with unset keys.
void MakeKeyPair(u8 pub[64], u8 priv[32]) {
  ASSERT_TRUE(AcquireEntropy());
  {
    // The inner scope destroys the random stream before the entropy source it draws from is
    // released.
    CurveMath math;
    RandomStream random;
    u64 k[4], p[CurveMath::kPointLimbs];
    ASSERT_TRUE(GenerateKey(&math, &random, k));
    math.Multiply(math.Generator(), k, p);
    math.SavePoint(p, pub);
    // Four 64-bit limbs fill the 32 bytes of the private key.
    BigNum::Store(k, 4, priv, 32);
  }
  ReleaseEntropy();
}

// Two ciphers keyed from the same finished hash, set apart by the last argument of SetKey. What
// the client seals the server can open, with no peers or sockets involved.
struct CipherPair : ::testing::Test {
  ConnectionCipher client, server;
  void SetUp() override {
    SkeinHash h;
    ASSERT_TRUE(h.BeginKey(256));
    h.Crunch("shared", 6);
    h.End();
    ASSERT_TRUE(client.SetKey(32, &h, true));
    ASSERT_TRUE(server.SetKey(32, &h, false));
  }
  Bytes Seal(const Bytes& payload) {
    Bytes b = payload;
    // Encrypt works in place and is given the payload length alone, so the buffer must already
    // have room for the 7-byte trailer. Five payload bytes make a 12-byte datagram.
    b.resize(payload.size() + 7);
    EXPECT_TRUE(client.Encrypt(b.data(), static_cast<u32>(payload.size())));
    return b;
  }
  // The datagram is taken by value because Decrypt works in place. The caller's sealed bytes stay
  // as they were and can be opened again as a replay.
  bool Open(Bytes b, Bytes* out = nullptr) {
    // Goes in as the whole datagram's length and comes back as the payload's.
    u32 n = static_cast<u32>(b.size());
    if (!server.Decrypt(b.data(), &n)) return false;
    if (out) out->assign(b.begin(), b.begin() + n);
    return true;
  }
};

TEST_F(CipherPair, RoundTripAndReplayWindow) {
  u64 initial = server.RemoteIv();
  Bytes msg = {1, 2, 3, 4, 5};
  Bytes sealed = Seal(msg);
  // Sealing moves the sender's number on by one. The receiver's follows when the datagram is
  // accepted.
  EXPECT_EQ(client.LocalIv(), initial + 1);
  EXPECT_NE(Bytes(sealed.begin(), sealed.begin() + 5), msg);  // encrypted
  Bytes got;
  ASSERT_TRUE(Open(sealed, &got));
  EXPECT_EQ(got, msg);
  EXPECT_FALSE(Open(sealed));  // the same datagram twice: accepted once
  EXPECT_EQ(server.RemoteIv(), initial + 1);

  // 1024 more datagrams; the one 1023 behind the newest is accepted once, the one 1024 behind never
  std::vector<Bytes> later;
  // Entries 0 to 1024 are sealed and none is opened yet. Once entry 1024 is the newest, entry 1
  // lies 1023 behind it and entry 0 lies 1024 behind. Entry 0 has not been opened before, so it is
  // refused for its age and not as a duplicate.
  for (int i = 0; i < 1025; ++i) later.push_back(Seal({static_cast<u8>(i)}));
  ASSERT_TRUE(Open(later[1024]));
  ASSERT_TRUE(Open(later[1]));  // 1023 older
  EXPECT_FALSE(Open(later[1]));
  EXPECT_FALSE(Open(later[0]));  // 1024 older
  // late datagrams inside the window in any order, each once
  EXPECT_TRUE(Open(later[700]));
  EXPECT_TRUE(Open(later[3]));
  EXPECT_FALSE(Open(later[700]));
}

TEST_F(CipherPair, WindowMovesByWholeWordsAndJumps) {
  std::vector<Bytes> d;
  for (int i = 0; i < 200; ++i) d.push_back(Seal({static_cast<u8>(i)}));
  // From here the newest number goes 0, 64, 192. Both steps are multiples of 64, so the window
  // moves by whole 64-bit words with no bits left over to shift.
  ASSERT_TRUE(Open(d[0]));
  ASSERT_TRUE(Open(d[64]));   // a jump of 64
  ASSERT_TRUE(Open(d[192]));  // and of 128
  // With 192 as the newest, these lie at both edges of the skipped ranges and on either side of
  // multiples of 64. A bit moved to the wrong place would make one of them look already seen.
  for (int i : {1, 63, 65, 127, 128, 191}) EXPECT_TRUE(Open(d[i])) << i;
  // The first three were opened as the window moved, and 63 in the loop just above.
  for (int i : {0, 64, 192, 63}) EXPECT_FALSE(Open(d[i])) << i;
  // 1024 or more ahead: accepted, only bit 0 set
  Bytes far;
  // These take the numbers 200 to 1299, and only the last is opened. It is 1107 ahead of 192, so
  // no place in the old window is still in range and all the old bits have to go.
  for (int i = 0; i < 1100; ++i) far = Seal({9});
  ASSERT_TRUE(Open(far));
  EXPECT_TRUE(server.WindowBit(0));
  // ASSERT stops at the first wrong bit instead of reporting up to a thousand.
  for (u32 i = 1; i < ConnectionCipher::kWindowBits; ++i) ASSERT_FALSE(server.WindowBit(i)) << i;
}

TEST_F(CipherPair, ForgeriesAreRejectedWithoutStateChange) {
  Bytes sealed = Seal({10, 20, 30, 40});
  u64 before = server.RemoteIv();
  for (size_t byte = 0; byte < sealed.size(); ++byte) {
    // Bits 0, 3 and 6 of each byte are flipped. Four payload bytes and seven of trailer make 11,
    // so 33 altered datagrams are tried, and they cover the number and the tag as well as the
    // payload.
    for (int bit = 0; bit < 8; bit += 3) {
      Bytes bad = sealed;
      bad[byte] ^= static_cast<u8>(1 << bit);
      EXPECT_FALSE(Open(bad)) << byte << ":" << bit;
    }
  }
  // Six bytes cannot even hold the trailer.
  EXPECT_FALSE(Open(Bytes{1, 2, 3, 4, 5, 6}));
  // An altered number must not move the window. If it did, one forged datagram could push the
  // genuine ones out of range, and the untouched original opened below would be refused.
  EXPECT_EQ(server.RemoteIv(), before);
  EXPECT_FALSE(server.WindowBit(0));
  EXPECT_TRUE(Open(sealed));

  u8 cp[32], sp[32];
  client.GenerateProof(cp);
  server.GenerateProof(sp);
  EXPECT_NE(std::memcmp(cp, sp, 32), 0);  // different labels per role
  EXPECT_TRUE(server.ValidateProof(cp));
  EXPECT_TRUE(client.ValidateProof(sp));
  // A proof sent back to the side that made it must fail, or a peer without the key could answer
  // with an echo.
  EXPECT_FALSE(server.ValidateProof(sp));
}

// A started server that has a key pair, and a client that learns of the server's key only through
// the ServerKeySpec of each Connect. sc collects what the server receives and cc what the client
// does, and both keep their entries for the whole test.
struct SecurePeers : ::testing::Test {
  u8 pub[64], priv[32];
  std::unique_ptr<RelPeer> server, client;
  Collected sc, cc;
  void SetUp() override {
    MakeKeyPair(pub, priv);
    server = std::make_unique<RelPeer>();
    // Keys have to be in place before Startup; a running peer refuses them, as checked below.
    ASSERT_TRUE(server->InitializeSecurity(pub, priv, false));
    SocketDescription d = LoopbackSocket();
    ASSERT_EQ(server->Startup(4, &d, 1), StartResult::Started);
    EXPECT_FALSE(server->InitializeSecurity(pub, priv, false));  // only while stopped
    server->SetIncomingLimit(4);
    client = StartPeer(1, 0);
  }
  ConnectResult ConnectWith(KeyMode mode, const u8* key, u16 port = 0, u32 attempts = 12) {
    ServerKeySpec spec;
    spec.mode = mode;
    spec.serverPublicKey = key;
    // Port 0 stands for the server's own port. A test that puts a relay in between passes the
    // relay's port.
    return client->Connect("127.0.0.1", port ? port : PortOf(*server), nullptr, 0, &spec, 0, attempts, 50);
  }
};

TEST_F(SecurePeers, KnownKeyConnectsAndCarriesEveryMode) {
  ASSERT_EQ(ConnectWith(KeyMode::KnownKey, pub), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                        [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }));
  EXPECT_TRUE(server->Slot(0)->reliability.IsSecure());
  EXPECT_NE(server->Slot(0)->reliability.Cipher(), nullptr);
  const DeliveryMode modes[4] = {DeliveryMode::ReliableOrdered, DeliveryMode::Reliable,
                                 DeliveryMode::UnreliableSequenced, DeliveryMode::Unreliable};
  for (u32 i = 0; i < 40; ++i) {
    // Messages 0, 10, 20 and 30 have 3000 bytes, more than an ordinary Ethernet frame carries, so
    // they have to be split. By i % 4 they fall to modes 0 and 2, one reliable and one not.
    Bytes m(i % 10 == 0 ? 3000 : 20, static_cast<u8>(i));
    m[0] = MessageId::FirstUserId;
    // The mode's index travels in the message, so the receiver can count by mode.
    m[1] = static_cast<u8>(i % 4);
    client->Send(m.data(), static_cast<int>(m.size()), SendPriority::High, modes[i % 4], 0,
                 PeerTarget(server->GetMyGuid()), false);
  }
  size_t n[4] = {};
  ASSERT_TRUE(WaitFor([&] {
    while (PeerPacket* p = server->Receive()) {
      if (p->data[0] == MessageId::FirstUserId) ++n[p->data[1]];
      server->ReleasePacket(p);
    }
    // Each mode gets 10 of the 40 messages. The reliable ones must all arrive, while the
    // unreliable ones may lose two each.
    return n[0] == 10 && n[1] == 10 && n[2] >= 8 && n[3] >= 8;
  }));
  client->CloseConnection(PeerTarget(server->GetMyGuid()), true);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::Disconnected); }));
}

TEST_F(SecurePeers, AcceptAnyKeyAndKeyMismatch) {
  ASSERT_EQ(ConnectWith(KeyMode::AcceptAnyKey, nullptr), ConnectResult::Started);
  // Both ends must have seen the first connection before the mismatch is tried, or the server's late
  // notice of it would be taken for the second one.
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                        [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }));
  // sc still holds the first connection's notice, so the check at the end compares counts instead
  // of asking whether there is any.
  const size_t incomingBefore = sc.Count(MessageId::NewIncoming);
  client->Shutdown(0);
  client = StartPeer(1, 0);
  u8 otherPub[64], otherPriv[32];
  MakeKeyPair(otherPub, otherPriv);
  // Three attempts keep the wait for ConnectFailed short.
  ASSERT_EQ(ConnectWith(KeyMode::KnownKey, otherPub, 0, 3), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::KeyMismatch); }));
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectFailed); }));
  EXPECT_EQ(sc.Count(MessageId::NewIncoming), incomingBefore);
  u8 bad[64] = {};
  // Connect itself reports this failure, before any attempt is started.
  EXPECT_EQ(ConnectWith(KeyMode::KnownKey, bad), ConnectResult::SecuritySetupFailed);
}

TEST_F(SecurePeers, PlainClientsNeedAnExceptionAndKeyedClientsNeedSecurity) {
  // a client without a key gets no slot from a secure server: nothing past the cookie step
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0, nullptr, 0, 3, 50), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectFailed); }));
  EXPECT_FALSE(server->Slot(0)->active.load());
  // on the exception list it connects in the clear
  server->AddSecurityException("127.0.0.1");
  // The same client tries again, so the exception alone makes the difference.
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  EXPECT_FALSE(server->Slot(0)->reliability.IsSecure());

  // a client that wants security from a plain server hears 11
  auto plain = StartPeer(2, 2);
  auto keyed = StartPeer(1, 0);
  Collected kc, pc;
  ServerKeySpec spec;
  spec.mode = KeyMode::KnownKey;
  spec.serverPublicKey = pub;
  ASSERT_EQ(keyed->Connect("127.0.0.1", PortOf(*plain), nullptr, 0, &spec, 0, 3, 50), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*keyed, kc, *plain, pc, [&] { return kc.Has(MessageId::WeNeedSecurity); }));
}

TEST_F(SecurePeers, ClientIdentityIsVerifiedWhenRequired) {
  // The fixture started the server without asking for client identities, and security can be
  // changed only while it is stopped.
  server->Shutdown(0);
  // The last argument makes the server demand a client key.
  ASSERT_TRUE(server->InitializeSecurity(pub, priv, true));
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(server->Startup(4, &d, 1), StartResult::Started);
  server->SetIncomingLimit(4);
  u8 idPub[64], idPriv[32];
  MakeKeyPair(idPub, idPriv);
  ServerKeySpec spec;
  // TwoWay sends the client's own key pair along with the expected server key.
  spec.mode = KeyMode::TwoWay;
  spec.serverPublicKey = pub;
  spec.myPublicKey = idPub;
  spec.myPrivateKey = idPriv;
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0, &spec, 0, 12, 50), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::NewIncoming); }));
  u8 key[64];
  // The wait above ends on the NewIncoming notice, so the last sender collected is taken to be
  // this client.
  SystemAddress who = sc.from.back();
  ASSERT_TRUE(server->GetClientPublicKey(who, key));
  EXPECT_EQ(std::memcmp(key, idPub, 64), 0);

  // without an identity the server keeps no connection
  auto anonymous = StartPeer(1, 0);
  Collected ac;
  ServerKeySpec known;
  known.mode = KeyMode::KnownKey;
  known.serverPublicKey = pub;
  ASSERT_EQ(anonymous->Connect("127.0.0.1", PortOf(*server), nullptr, 0, &known), ConnectResult::Started);
  // A connection that must not appear gives no event to wait for, so the test allows a fixed time
  // and then counts. The one connection found is the earlier client's.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Drain(*server, sc);
  EXPECT_EQ(sc.Count(MessageId::NewIncoming), 1u);
  EXPECT_EQ(server->CountConnections(), 1u);
}

TEST_F(SecurePeers, ForgedAndReplayedDatagramsAreDropped) {
  // The relay stands between the two ends and duplicates, corrupts and reorders datagrams at these
  // rates.
  LossRelay::Rates rates;
  rates.duplicate = 0.3;
  rates.corrupt = 0.3;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*server), rates, 99);
  // Connecting through the relay's port exposes the handshake to the same damage, hence 30
  // attempts instead of 12.
  ASSERT_EQ(ConnectWith(KeyMode::KnownKey, pub, relay.FrontPort(), 30), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); },
      20000));
  std::vector<Bytes> sent;
  for (u32 i = 0; i < 200; ++i) {
    // Lengths run from 50 to 249 bytes and the second byte holds i, so no two messages are alike
    // and a swapped or repeated one fails the comparison.
    Bytes m(50 + i, static_cast<u8>(i * 3));
    m[0] = MessageId::FirstUserId;
    m[1] = static_cast<u8>(i);
    sent.push_back(m);
    client->Send(m.data(), static_cast<int>(m.size()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                 PeerTarget(server->GetMyGuid()), false);
  }
  std::vector<Bytes> got;
  ASSERT_TRUE(WaitFor(
      [&] {
        while (PeerPacket* p = server->Receive()) {
          if (p->data[0] == MessageId::FirstUserId) got.emplace_back(p->data, p->data + p->length);
          server->ReleasePacket(p);
        }
        // At least as many, not exactly as many: a surplus message then ends the wait and fails
        // the size check below instead of running into the time-out.
        return got.size() >= sent.size();
      },
      30000));
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i]) << i;
  // Without this the test could pass although the relay had damaged nothing.
  EXPECT_GT(relay.Corrupted(), 0u);
  // Copies still under way get time to arrive. None may come out as a second user message.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (PeerPacket* p = server->Receive()) {
    EXPECT_NE(p->data[0], MessageId::FirstUserId);
    server->ReleasePacket(p);
  }
}

// An application thread cancels attempts at random moments of the handshake, also while the update
// thread is handling the server's replies (keys, the connection request): the attempt is gone at
// once, and nothing is used after it was freed (the sanitizer builds watch this).
TEST(ConnectAttempts, CancelRacesTheRepliesOfTheServer) {
  u8 pub[64], priv[32];
  MakeKeyPair(pub, priv);
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    RelPeer server;
    if (secure) {
      ASSERT_TRUE(server.InitializeSecurity(pub, priv, false));
    }
    SocketDescription d = LoopbackSocket();
    // 48 rounds against 64 slots leave room even if every round left a connection behind on the
    // server.
    ASSERT_EQ(server.Startup(64, &d, 1), StartResult::Started);
    server.SetIncomingLimit(64);
    SystemAddress target;
    target.ParseText("127.0.0.1", PortOf(server));
    // A fixed seed gives the same series of delays in each run, and the secure and the plain pass
    // both start from it.
    u32 seed = 12345;
    for (int round = 0; round < 48; ++round) {
      auto client = StartPeer(1, 0);
      ServerKeySpec spec;
      spec.mode = KeyMode::AcceptAnyKey;
      ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server), nullptr, 0, secure ? &spec : nullptr, 0, 12, 50),
                ConnectResult::Started);
      seed = seed * 1103515245u + 12345u;
      // The low 8 bits are dropped because they vary least in a generator of this kind. The delay
      // lies between 0 and 14999 microseconds; the first seed, 3554416254, gives 9438. It is
      // captured by value and the client by reference, so the thread has to be joined before the
      // round ends.
      std::thread canceller([&, delayUs = (seed >> 8) % 15000] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        client->CancelConnect(target);
      });
      canceller.join();
      // Other states are allowed, because a late cancel may find the handshake already finished.
      EXPECT_NE(client->GetConnectionState(PeerTarget(target)), ConnectionStatus::Pending);
      ConnectResult again = client->Connect("127.0.0.1", PortOf(server), nullptr, 0, secure ? &spec : nullptr);
      // The cancelled attempt must not block a new one to the same address. Any other result is
      // accepted.
      EXPECT_NE(again, ConnectResult::AlreadyInProgress);
      client->CancelConnect(target);
      while (PeerPacket* p = server.Receive()) server.ReleasePacket(p);
    }
  }
}

}  // namespace
}  // namespace Net_RelNet_Secure_test
