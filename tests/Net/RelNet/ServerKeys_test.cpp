// The server's key file and what its keys buy: a forged source address cannot end or speak for a
// secure connection, and one address cannot keep other players out with connections that never log in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "DatagramWriter.h"
#include "Net/RelNet/ServerKeys.h"
#include "RawUdp.h"

namespace Net_RelNet_ServerKeys_test {
namespace {
using namespace RelNetTest;

struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/relnet-keys-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~TempFolder() {
    std::string command = "rm -rf '" + path + "'";
    (void)std::system(command.c_str());
  }
  std::string File(const char* name) const { return path + "/" + name; }
};

Bytes ReadFile(const std::string& path) {
  Bytes b;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return b;
  u8 buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
  ::close(fd);
  return b;
}

void WriteFile(const std::string& path, const Bytes& b) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  ::close(fd);
}

TEST(ServerKeyFile, MadeOnceOwnerOnlyAndLoadedAgain) {
  TempFolder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.File("server.key");
  u8 pub[64], priv[32];
  ASSERT_EQ(LoadOrCreateServerKeys(path.c_str(), pub, priv), KeyFileResult::kCreated);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kServerKeyFileBytes));
  EXPECT_NE(::access((path + ".new").c_str(), F_OK), 0);  // no temporary left behind
  u8 derived[64];
  ASSERT_TRUE(DerivePublicKey(priv, derived));
  EXPECT_EQ(std::memcmp(derived, pub, 64), 0);
  EXPECT_TRUE(IsValidPublicKey(pub));

  // The next start loads the same pair and writes nothing.
  const Bytes before = ReadFile(path);
  u8 pub2[64], priv2[32];
  ASSERT_EQ(LoadOrCreateServerKeys(path.c_str(), pub2, priv2), KeyFileResult::kLoaded);
  EXPECT_EQ(std::memcmp(pub, pub2, 64), 0);
  EXPECT_EQ(std::memcmp(priv, priv2, 32), 0);
  EXPECT_EQ(ReadFile(path), before);

  // Another file gets another pair.
  u8 other[64], otherPriv[32];
  ASSERT_EQ(LoadOrCreateServerKeys(dir.File("other.key").c_str(), other, otherPriv), KeyFileResult::kCreated);
  EXPECT_NE(std::memcmp(pub, other, 64), 0);
}

TEST(ServerKeyFile, ABrokenFileIsReportedAndLeftAlone) {
  TempFolder dir;
  u8 pub[64], priv[32];
  const std::string good = dir.File("good.key");
  ASSERT_EQ(LoadOrCreateServerKeys(good.c_str(), pub, priv), KeyFileResult::kCreated);
  const Bytes sound = ReadFile(good);
  ASSERT_EQ(sound.size(), kServerKeyFileBytes);

  Bytes flipped = sound;
  flipped[40] ^= 1;  // a public key that is not the private key's
  Bytes outOfRange = sound;
  std::memset(outOfRange.data(), 0xFF, 32);  // a scalar above the group order
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"short", Bytes(sound.begin(), sound.end() - 1)},
      {"long", [&] { Bytes b = sound; b.push_back(0); return b; }()},
      {"empty", Bytes()},
      {"flipped", flipped},
      {"range", outOfRange},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFile(path, c.bytes);
    EXPECT_EQ(LoadOrCreateServerKeys(path.c_str(), pub, priv), KeyFileResult::kMalformed) << c.name;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
  }
  // A folder in the way, and a folder that does not exist.
  ::mkdir(dir.File("folder").c_str(), 0700);
  EXPECT_EQ(LoadOrCreateServerKeys(dir.File("folder").c_str(), pub, priv), KeyFileResult::kUnreadable);
  EXPECT_EQ(LoadOrCreateServerKeys(dir.File("missing/server.key").c_str(), pub, priv), KeyFileResult::kCannotWrite);
}

TEST(ServerKeyFile, PublicKeyText) {
  u8 pub[64], priv[32];
  ASSERT_TRUE(GenerateServerKeyPair(pub, priv));
  char text[kPublicKeyTextChars + 1];
  PublicKeyToText(pub, text);
  EXPECT_EQ(std::strlen(text), kPublicKeyTextChars);
  u8 back[64] = {};
  ASSERT_TRUE(PublicKeyFromText(text, kPublicKeyTextChars, back));
  EXPECT_EQ(std::memcmp(back, pub, 64), 0);

  std::string upper(text);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_TRUE(PublicKeyFromText(upper.c_str(), kPublicKeyTextChars, back));
  std::string wrongDigit(text);
  wrongDigit[5] = 'g';
  std::string offCurve(text);
  offCurve[127] = offCurve[127] == '0' ? '1' : '0';
  const std::string zeros(kPublicKeyTextChars, '0');
  for (const std::string& bad : {wrongDigit, offCurve, zeros, std::string(text).substr(0, 126)})
    EXPECT_FALSE(PublicKeyFromText(bad.c_str(), static_cast<u32>(bad.size()), back)) << bad;
}

SystemAddress Loopback(u32 ipHostOrder, u16 port) {
  SystemAddress a;
  a.SetIPv4HostOrder(ipHostOrder);
  a.SetPortHostOrder(port);
  return a;
}

// Hands the server datagrams as if they had come from `from`: what a sender that forges its source
// address gets to the peer.
void Forge(RelPeer& server, const SystemAddress& from, const Bytes& datagram) {
  ReceivedDatagram* r = server.AllocReceived(__FILE__, __LINE__);
  ASSERT_NE(r, nullptr);
  std::memcpy(r->data, datagram.data(), datagram.size());
  r->byteCount = static_cast<int>(datagram.size());
  r->sender = from;
  r->arrivedAtUs = NowMicroseconds();
  r->socket = nullptr;
  server.OnReceived(r);
}

// A disconnection notice and a game message (a control state's id) in the client's name, as three
// datagrams whose numbers lie just ahead of the client's own.
void ForgeDisconnectAndControl(RelPeer& server, const SystemAddress& client) {
  for (u32 n = 0; n < 3; ++n) {
    Forge(server, client, DataDatagram(20 + n, {{DeliveryMode::Unreliable, {MessageId::FirstUserId, 0xEE, u8(n)}}}));
    Forge(server, client, DataDatagram(30 + n, {{DeliveryMode::Unreliable, {MessageId::Disconnected}}}));
  }
}

bool ForgedControlArrived(const Collected& c) {
  for (const auto& p : c.packets)
    if (p.size() == 3 && p[0] == MessageId::FirstUserId && p[1] == 0xEE) return true;
  return false;
}

TEST(ForgedSource, APlainLinkIsEndedByAForgedNoticeASecureOneIsNot) {
  u8 pub[64], priv[32];
  ASSERT_TRUE(GenerateServerKeyPair(pub, priv));
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    auto server = std::make_unique<RelPeer>();
    if (secure) {
      ASSERT_TRUE(server->InitializeSecurity(pub, priv, false));
    }
    SocketDescription d = LoopbackSocket();
    ASSERT_EQ(server->Startup(2, &d, 1), StartResult::Started);
    server->SetIncomingLimit(2);
    auto client = StartPeer(1, 0);
    ServerKeySpec spec;
    spec.mode = KeyMode::KnownKey;
    spec.serverPublicKey = pub;
    ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0, secure ? &spec : nullptr),
              ConnectResult::Started);
    Collected cc, sc;
    ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                          [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }));
    const SystemAddress clientAddress = Loopback(0x7F000001, PortOf(*client));
    ForgeDisconnectAndControl(*server, clientAddress);
    if (!secure) {
      // The forgery works on a plain link: the server hears the client hang up and takes its message.
      EXPECT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::Disconnected); }));
      EXPECT_TRUE(ForgedControlArrived(sc));
      continue;
    }
    // On a secure link neither reaches the server, and the real client still talks to it.
    const u8 real[3] = {MessageId::FirstUserId, 0x11, 0};
    client->Send(real, 3, SendPriority::High, DeliveryMode::ReliableOrdered, 0, PeerTarget(server->GetMyGuid()),
                 false);
    auto realArrived = [&] {
      for (const auto& p : sc.packets)
        if (p.size() == 3 && p[1] == 0x11) return true;
      return false;
    };
    EXPECT_TRUE(PumpUntil(*client, cc, *server, sc, realArrived));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Drain(*server, sc);
    EXPECT_FALSE(sc.Has(MessageId::Disconnected));
    EXPECT_FALSE(sc.Has(MessageId::ConnectionLost));
    EXPECT_FALSE(ForgedControlArrived(sc));
    EXPECT_EQ(server->GetConnectionState(PeerTarget(clientAddress)), ConnectionStatus::Connected);
    EXPECT_EQ(client->GetConnectionState(PeerTarget(server->GetMyGuid())), ConnectionStatus::Connected);
  }
}

// A forged datagram on a secure link does not count as the client's sign of life: a client that has
// gone quiet is still dropped at its time-out while forgeries keep arriving in its name.
TEST(ForgedSource, ForgeriesDoNotKeepASilentSecureLinkAlive) {
  u8 pub[64], priv[32];
  ASSERT_TRUE(GenerateServerKeyPair(pub, priv));
  RelPeer server;
  ASSERT_TRUE(server.InitializeSecurity(pub, priv, false));
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(server.Startup(2, &d, 1), StartResult::Started);
  server.SetIncomingLimit(2);
  auto client = StartPeer(1, 0);
  ServerKeySpec spec;
  spec.mode = KeyMode::KnownKey;
  spec.serverPublicKey = pub;
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server), nullptr, 0, &spec), ConnectResult::Started);
  Collected cc, sc;
  ASSERT_TRUE(PumpUntil(*client, cc, server, sc,
                        [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }));
  const SystemAddress clientAddress = Loopback(0x7F000001, PortOf(*client));
  server.SetTimeout(600, clientAddress);
  client->Shutdown(0, 0, SendPriority::Low);  // gone without a word
  // Data in flight, which the server waits to have acknowledged.
  const u8 down[2] = {MessageId::FirstUserId, 2};
  server.Send(down, 2, SendPriority::High, DeliveryMode::ReliableOrdered, 0, PeerTarget(clientAddress), false);
  const Bytes forged = DataDatagram(40, {{DeliveryMode::Unreliable, {MessageId::FirstUserId, 1}}});
  EXPECT_TRUE(WaitFor(
      [&] {
        Forge(server, clientAddress, forged);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Drain(server, sc);
        return sc.Has(MessageId::ConnectionLost);
      },
      5000));
}

// Connections from one address that never log in stop at the bound; an admitted one frees its place,
// and other addresses connect all the while.
TEST(AdmissionBound, OneAddressHoldsOnlyAFewConnectionsBeforeLogIn) {
  auto server = StartPeer(8, 8);
  server->SetConnectionsBeforeAdmissionPerAddress(2);
  u16 sp = PortOf(*server);
  Collected sc;
  std::vector<std::unique_ptr<RelPeer>> clients;
  std::vector<Collected> seen(4);
  auto connect = [&](const char* host, u32 attempts) {
    auto p = std::make_unique<RelPeer>();
    SocketDescription d = LoopbackSocket();
    std::snprintf(d.hostAddress, sizeof(d.hostAddress), "%s", host);
    EXPECT_EQ(p->Startup(1, &d, 1), StartResult::Started);
    EXPECT_EQ(p->Connect("127.0.0.1", sp, nullptr, 0, nullptr, 0, attempts, 100), ConnectResult::Started);
    clients.push_back(std::move(p));
    return clients.size() - 1;
  };
  auto outcome = [&](size_t i) {
    // ConnectAccepted or ConnectFailed, whichever comes (bounded).
    WaitFor([&] {
      Drain(*clients[i], seen[i]);
      Drain(*server, sc);
      return seen[i].Has(MessageId::ConnectAccepted) || seen[i].Has(MessageId::ConnectFailed);
    });
    return seen[i].Has(MessageId::ConnectAccepted);
  };
  const size_t a = connect("127.0.0.1", 12), b = connect("127.0.0.1", 12);
  ASSERT_TRUE(outcome(a));
  ASSERT_TRUE(outcome(b));
  const size_t c = connect("127.0.0.1", 4);
  EXPECT_FALSE(outcome(c));
  const size_t other = connect("127.0.0.2", 12);
  EXPECT_TRUE(outcome(other));

  // The first one logs in: its address has room for one more.
  ASSERT_TRUE(WaitFor([&] {
    Drain(*server, sc);
    return sc.Count(MessageId::NewIncoming) >= 3;
  }));
  server->AdmitLargeMessages(server->GuidOfAddress(Loopback(0x7F000001, PortOf(*clients[a]))));
  seen.emplace_back();
  const size_t d = connect("127.0.0.1", 12);
  EXPECT_TRUE(outcome(d));
}

// With keys the address cookie holds: connection requests sent without the first round trip (as a
// sender with forged addresses must send them, never seeing the replies) take slots of a plain server
// and none of a keyed one, where a keyed client still connects.
TEST(AdmissionBound, RequestsWithoutTheCookieTakeNoSlotOfAKeyedServer) {
  u8 pub[64], priv[32];
  ASSERT_TRUE(GenerateServerKeyPair(pub, priv));
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "plain");
    RelPeer server;
    if (keyed) {
      ASSERT_TRUE(server.InitializeSecurity(pub, priv, false));
    }
    SocketDescription d = LoopbackSocket();
    ASSERT_EQ(server.Startup(4, &d, 1), StartResult::Started);
    server.SetIncomingLimit(4);
    const u16 sp = PortOf(server);
    std::vector<std::unique_ptr<RawSocket>> flood;
    for (u32 i = 0; i < 8; ++i) {
      flood.push_back(std::make_unique<RawSocket>(0x7F000001 + i));
      flood.back()->SendTo(sp, Request2(sp, 1300, 0xC000 + i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    u32 taken = 0;
    for (u32 i = 0; i < 4; ++i) taken += server.Slot(i)->active.load() ? 1 : 0;
    if (!keyed) {
      EXPECT_GT(taken, 0u);
      continue;
    }
    EXPECT_EQ(taken, 0u);
    auto client = StartPeer(1, 0);
    ServerKeySpec spec;
    spec.mode = KeyMode::KnownKey;
    spec.serverPublicKey = pub;
    ASSERT_EQ(client->Connect("127.0.0.1", sp, nullptr, 0, &spec), ConnectResult::Started);
    Collected cc, sc;
    EXPECT_TRUE(PumpUntil(*client, cc, server, sc, [&] { return cc.Has(MessageId::ConnectAccepted); }));
  }
}

}  // namespace
}  // namespace Net_RelNet_ServerKeys_test
