// The battle network system over real peers on loopback: a server and clients in one process, each
// with a recording game link; hostile logins come from a raw transport peer that speaks the
// session messages itself.
#include "Game/Network/BattleNetworkSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/Hash.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Network/SnapshotManager.h"
#include "LogLines.h"
#include "OneValueSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/RelPeer.h"
#include "Engine/UI/ImGui.h"

namespace Game_Network_BattleNetworkSystem_test {
namespace {

constexpr const char* kBuild = "2.36.10.344899";
constexpr u64 kDataHash = 0x1122334455667788ull;

struct RecordingLink : NetworkGameLink {
  u32 levelSerial = 7;
  const char* build = kBuild;
  u64 dataHash = kDataHash;
  std::vector<u32> readyClients;
  std::vector<std::string> readyNames;
  std::vector<std::pair<u32, u32>> removed;  // client, reason
  std::vector<std::pair<u32, std::vector<u8>>> serverMessages;
  std::vector<std::vector<u8>> clientMessages;
  std::vector<u32> levelLoads;
  u32 assigned = 99;
  std::vector<u32> closedReasons;

  u32 LevelSerial() const override { return levelSerial; }
  const char* BuildText() const override { return build; }
  u64 GameDataHash() const override { return dataHash; }
  void WriteLevel(BitStream& s) override { s.WriteCString("levels/arena", 12); }
  bool IsPlayerSlotFree(u32) const override { return true; }
  Dict profile;                     // what this end, as a client, brings in its ready message
  std::vector<Dict> readyProfiles;  // what the ready clients brought
  void OnClientReady(u32 c, const ClientReadyInfo& info, bool) override {
    readyClients.push_back(c);
    readyNames.push_back(info.name);
    readyProfiles.push_back(info.players);
  }
  void FillReadyInfo(ClientReadyInfo& info) const override {
    info.players = profile;
    info.userId = userId;
  }
  // Dedicated games: the user this end logs in as, the slots reserved on the server ({uid, slot},
  // with a token of the uid's low byte), and the user-data loads the server was asked for.
  u64 userId = 0;
  std::vector<std::pair<u64, u32>> reserved;
  std::vector<std::pair<u32, RelNet::RelNetGUID>> loads;
  u64 LoginUserId() const override { return userId; }
  bool backEndActive = false;
  bool BackEndConnectionActive() const override { return backEndActive; }
  u32 testDriveEnds = 0;
  void EndTestDrive() override { ++testDriveEnds; }
  bool FindReservedSlot(u64 uid, u32& slot, u8 token[32]) const override {
    for (const auto& r : reserved)
      if (r.first == uid) {
        slot = r.second;
        std::memset(token, int(uid & 0xFF), 32);
        return true;
      }
    return false;
  }
  void LoadUserData(BattleNetworkSystem&, u32 clientNum, u64, const RelNet::RelNetGUID& guid) override {
    loads.push_back({clientNum, guid});
  }
  void OnClientRemoved(u32 c, u32 reason) override { removed.push_back({c, reason}); }
  std::vector<std::pair<u32, u32>> dedicatedLeft;  // client, reason
  void OnDedicatedClientLeft(u32 c, u32 reason) override { dedicatedLeft.push_back({c, reason}); }
  std::vector<std::pair<u32, bool>> voiceResets;  // mode, host voice
  std::vector<u32> voiceStarts;
  std::vector<std::pair<u32, std::vector<u8>>> voiceStates;  // sender, the body's bytes
  void ResetVoiceChat(u32 mode, bool hostVoice) override { voiceResets.push_back({mode, hostVoice}); }
  void StartVoiceChat(u32 c) override { voiceStarts.push_back(c); }
  void OnVoiceState(u32 c, BitStream& body) override {
    u8 channel = 0, enabled = 0;
    body.ReadU8(channel);
    body.ReadBits(&enabled, 1);
    voiceStates.push_back({c, {channel, enabled}});
  }
  void OnServerMessage(u32 c, BitStream& s) override {
    serverMessages.push_back({c, std::vector<u8>(s.data, s.data + s.BytesUsed())});
    s.readOffset = s.bitsUsed;
  }
  void OnAssignedNumber(u32 c) override { assigned = c; }
  bool LoadLevel(BitStream& s, u32 levelId) override {
    char name[64];
    if (!s.ReadCString(name, sizeof(name)) || std::strcmp(name, "levels/arena") != 0) return false;
    levelLoads.push_back(levelId);
    return true;
  }
  void OnClientMessage(BitStream& s) override { clientMessages.emplace_back(s.data, s.data + s.BytesUsed()); }
  void OnClosed(bool, u32 reason) override { closedReasons.push_back(reason); }
  struct Broadcast {
    std::vector<u8> bytes;
    u32 reliability;
    bool replay;
  };
  std::vector<Broadcast> broadcasts;
  void OnBroadcast(const BitStream& s, u32 reliability, bool replay) override {
    broadcasts.push_back({std::vector<u8>(s.data, s.data + s.BytesUsed()), reliability, replay});
  }
};

struct BattleNet : ::testing::Test {
  void SetUp() override {
    CVarRegistry::Init();
    // Another test program may hold the default port: the server searches from it.
    CVar::Find("net_autoGamePort")->SetString("1");
    CVar::Find("net_gamePort")->SetString("36200");
    CVar::Find("sv_maxClients")->SetString("32");
    CVar::Find("sv_dedicated")->SetString("0");
  }
  void TearDown() override { CVar::Find("net_autoGamePort")->SetString("0"); }

  struct End {
    RecordingLink link;
    BattleNetworkSystem net;
    End() { net.SetGameLink(&link); }
  };

  // Steps every end (with a real step of `dt` seconds) until `done` holds; bounded by 10 s of wall time.
  bool Pump(std::vector<End*> ends, const std::function<bool()>& done, f32 dt = 0.016f) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      for (End* e : ends) e->net.Step(dt);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  bool Open(End& server) { return server.net.OpenServer(LAN_LOCATOR, nullptr); }

  // `dt`: the real step the ends take meanwhile.
  bool Join(End& server, End& client, f32 dt = 0.016f) {
    const u8 token[32] = {};
    if (!client.net.CL_Connect("127.0.0.1", server.net.ServerPort(), LAN_LOCATOR, token, 0, false)) return false;
    if (!Pump({&server, &client}, [&] { return client.net.Session(0).state == SessionState::LEVEL_LOADING; }, dt))
      return false;
    const size_t before = server.link.readyClients.size();
    client.net.CL_SendReady();
    return Pump({&server, &client}, [&] { return server.link.readyClients.size() > before; }, dt);
  }
};

TEST_F(BattleNet, TheTransportAllocatesFromTheEngineHeapOnceTheNetworkSystemIsMade) {
  // A block past the transport's kept size classes goes to the functions in place.
  constexpr size_t kLarge = 256 * 1024;
  const auto heapBlocks = [] { return GlobalMemoryHeap::ThreadCounters().allocCount; };
  End first;
  End second;  // a second system (a test's client beside its server) keeps the same functions
  const u64 before = heapBlocks();
  void* block = REL_ALLOC(kLarge);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(heapBlocks(), before + 1);
  std::memset(block, 0x5A, kLarge);
  const u64 freesBefore = GlobalMemoryHeap::ThreadCounters().freeCount;
  REL_FREE(block);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().freeCount, freesBefore + 1);
}

TEST_F(BattleNet, ClientsLogInLoadTheLevelAndExchangeGameMessages) {
  End server, a, b;
  ASSERT_TRUE(Open(server));
  EXPECT_TRUE(server.net.IsServer());
  EXPECT_EQ(server.net.FirstClientNum(), 1u);  // the host keeps number 0
  ASSERT_TRUE(Join(server, a));
  ASSERT_TRUE(Join(server, b));
  EXPECT_EQ(a.link.assigned, 1u);
  EXPECT_EQ(b.link.assigned, 2u);
  EXPECT_EQ(server.link.readyClients, (std::vector<u32>{1, 2}));
  EXPECT_EQ(a.link.levelLoads, std::vector<u32>{7});
  EXPECT_TRUE(a.net.CL_IsPlaying());
  EXPECT_TRUE(server.net.IsClientReady(1) && server.net.IsClientReady(2));

  // A game message each way; a long one travels compressed and arrives whole.
  BitStream up;
  up.WriteU8(160);
  up.WriteUInt32(0xCAFE);
  ASSERT_TRUE(b.net.SendToServer(up, 0, kNetReliableOrdered));
  BitStream down;
  down.WriteU8(170);
  for (u32 i = 0; i < 3000; ++i) down.WriteU8(u8(i % 7 == 0 ? i : 0));
  ASSERT_TRUE(server.net.Broadcast(kNetNoClient, down, 0, kNetReliableOrdered, false));
  ASSERT_TRUE(Pump({&server, &a, &b}, [&] {
    return !server.link.serverMessages.empty() && !a.link.clientMessages.empty() && !b.link.clientMessages.empty();
  }));
  EXPECT_EQ(server.link.serverMessages[0].first, 2u);
  EXPECT_EQ(server.link.serverMessages[0].second, std::vector<u8>(up.data, up.data + up.BytesUsed()));
  EXPECT_EQ(a.link.clientMessages[0], std::vector<u8>(down.data, down.data + down.BytesUsed()));

  // A kick reaches the client with its reason before the transport's notice.
  server.net.DisconnectClient(1, KICK_AFK, false);
  ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return !a.link.closedReasons.empty() && !server.link.removed.empty(); }));
  EXPECT_EQ(a.link.closedReasons[0], u32(KICK_AFK));
  EXPECT_STREQ(DisconnectReasonName(a.link.closedReasons[0]), "KICK_AFK");
  EXPECT_EQ(server.link.removed[0].first, 1u);
  EXPECT_FALSE(a.net.IsActive());

  // Closing the server tells the remaining client why.
  server.net.Close(GAME_SHUTDOWN);
  ASSERT_TRUE(Pump({&b}, [&] { return !b.link.closedReasons.empty(); }));
  EXPECT_EQ(b.link.closedReasons[0], u32(GAME_SHUTDOWN));
}

// Every broadcast reaches the game's side with its reliability and replay flag, for the replay being
// recorded, also while no client is ready to get it.
TEST_F(BattleNet, EveryBroadcastReachesTheGameWithItsReplayFlag) {
  End server;
  ASSERT_TRUE(Open(server));
  BitStream blast;
  blast.WriteU8(180);
  blast.WriteUInt32(0xB1A57);
  BitStream sound;
  sound.WriteU8(190);
  EXPECT_TRUE(server.net.Broadcast(kNetNoClient, blast, 0, kNetReliableOrdered, true));
  EXPECT_TRUE(server.net.Broadcast(1, sound, 0, kNetUnreliableSequenced, false));
  ASSERT_EQ(server.link.broadcasts.size(), 2u);
  EXPECT_EQ(server.link.broadcasts[0].bytes, std::vector<u8>(blast.data, blast.data + blast.BytesUsed()));
  EXPECT_EQ(server.link.broadcasts[0].reliability, u32(kNetReliableOrdered));
  EXPECT_TRUE(server.link.broadcasts[0].replay);
  EXPECT_EQ(server.link.broadcasts[1].bytes, std::vector<u8>(sound.data, sound.data + sound.BytesUsed()));
  EXPECT_EQ(server.link.broadcasts[1].reliability, u32(kNetUnreliableSequenced));
  EXPECT_FALSE(server.link.broadcasts[1].replay);
}

// On a dedicated server a ready client enters the game only once its user data is loaded: a load that
// fails kicks it with FAIL_LOAD_USER, and a load that ends after its peer went changes nothing.
TEST_F(BattleNet, ADedicatedServerAdmitsAReadyClientOnceItsUserDataIsLoaded) {
  End server, a, b;
  SessionInfo info;
  info.gsid = 42;
  ASSERT_TRUE(server.net.OpenServer(DEDICATED_SERVER, &info));
  server.link.reserved = {{1001, 3}, {1002, 4}};
  a.link.userId = 1001;
  b.link.userId = 1002;
  const auto join = [&](End& c) {
    u8 token[32];
    std::memset(token, int(c.link.userId & 0xFF), sizeof(token));
    if (!c.net.CL_Connect("127.0.0.1", server.net.ServerPort(), DEDICATED_SERVER, token, 42, false)) return false;
    if (!Pump({&server, &c}, [&] { return c.net.Session(0).state == SessionState::LEVEL_LOADING; })) return false;
    const size_t before = server.link.loads.size();
    c.net.CL_SendReady();
    return Pump({&server, &c}, [&] { return server.link.loads.size() > before; });
  };
  ASSERT_TRUE(join(a));
  ASSERT_EQ(server.link.loads.back().first, 3u);
  EXPECT_TRUE(server.link.readyClients.empty()) << "waits for the user data";
  EXPECT_EQ(server.net.Session(3).state, SessionState::LOADING);
  const RelNet::RelNetGUID guidA = server.link.loads.back().second;
  server.net.OnUserDataLoaded(3, guidA, true);
  ASSERT_EQ(server.link.readyClients, std::vector<u32>{3});
  EXPECT_EQ(server.net.Session(3).state, SessionState::READY);

  LineRecorder log("DSServices::OnClientReady");
  ASSERT_TRUE(join(b));
  ASSERT_EQ(server.link.loads.back().first, 4u);
  server.net.OnUserDataLoaded(4, guidA, true);  // another peer's load
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, u32(LOG_ERROR));
  EXPECT_NE(log.lines[0].second.find("SV_IsPeerStillSame( 4 )"), std::string::npos);
  EXPECT_EQ(server.net.Session(4).state, SessionState::LOADING);
  server.net.OnUserDataLoaded(4, server.link.loads.back().second, false);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].second.find("failed to load client data, kicking him"), std::string::npos);
  ASSERT_TRUE(Pump({&server, &b}, [&] { return !b.link.closedReasons.empty(); }));
  EXPECT_EQ(b.link.closedReasons[0], u32(FAIL_LOAD_USER));
  EXPECT_EQ(server.link.readyClients, std::vector<u32>{3});
}

// A dedicated server tells its services of every leaving client, by its link or by the server's
// close; a LAN server does not. The closing lines carry the connection's MTU, and a client keeps the
// last one.
TEST_F(BattleNet, LeavingClientsReachTheDedicatedServicesAndTheClosingLinesCarryTheMtu) {
  {
    End lan, client;
    ASSERT_TRUE(Open(lan));
    ASSERT_TRUE(Join(lan, client));
    const i32 mtu = client.net.GetMtu(0);
    ASSERT_GT(mtu, 0);
    LineRecorder log("client: avgPing");
    client.net.Disconnect();
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string tail = ", MTU " + std::to_string(mtu);
    EXPECT_EQ(log.lines[0].second.substr(log.lines[0].second.size() - tail.size()), tail) << log.lines[0].second;
    EXPECT_EQ(BattleNetworkSystem::LastKnownMtu(), mtu);
    ASSERT_TRUE(Pump({&lan}, [&] { return !lan.link.removed.empty(); }));
    EXPECT_TRUE(lan.link.dedicatedLeft.empty());
  }
  End server, a, b;
  SessionInfo info;
  info.gsid = 42;
  ASSERT_TRUE(server.net.OpenServer(DEDICATED_SERVER, &info));
  server.link.reserved = {{1001, 3}, {1002, 4}};
  for (End* c : {&a, &b}) {
    c->link.userId = c == &a ? 1001 : 1002;
    u8 token[32];
    std::memset(token, int(c->link.userId & 0xFF), sizeof(token));
    ASSERT_TRUE(c->net.CL_Connect("127.0.0.1", server.net.ServerPort(), DEDICATED_SERVER, token, 42, false));
    ASSERT_TRUE(Pump({&server, c}, [&] { return c->net.Session(0).state == SessionState::LEVEL_LOADING; }));
    const size_t before = server.link.loads.size();
    c->net.CL_SendReady();
    ASSERT_TRUE(Pump({&server, c}, [&] { return server.link.loads.size() > before; }));
    server.net.OnUserDataLoaded(server.link.loads.back().first, server.link.loads.back().second, true);
  }
  ASSERT_EQ(server.link.readyClients, (std::vector<u32>{3, 4}));
  server.net.DisconnectClient(3, KICK_AFK, false);
  ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return !server.link.removed.empty(); }));
  ASSERT_EQ(server.link.dedicatedLeft, (std::vector<std::pair<u32, u32>>{{3, u32(KICK_AFK)}}));

  const i32 mtu = server.net.GetMtu(4);
  LineRecorder log("server: client 4");
  server.net.Close(GAME_FINISHED);
  ASSERT_FALSE(log.lines.empty());
  const std::string tail = "; MTU " + std::to_string(mtu);
  EXPECT_EQ(log.lines[0].second.substr(log.lines[0].second.size() - tail.size()), tail) << log.lines[0].second;
  EXPECT_EQ(server.link.dedicatedLeft.back(), (std::pair<u32, u32>{4, u32(GAME_FINISHED)}));
  EXPECT_EQ(server.link.dedicatedLeft.size(), 2u);
}

// A LAN client's ready message carries the player description its game gives it.
TEST_F(BattleNet, TheReadyMessageBringsTheClientsProfile) {
  End server, client;
  ASSERT_TRUE(Open(server));
  client.link.profile.GetOrAddDict(SharedStringKey("design")).SetInt(SharedStringKey("cabin"), 12);
  client.link.profile.GetOrAddDict(SharedStringKey("avatar")).SetString(SharedStringKey("avatar"), "avatar_fox");
  ASSERT_TRUE(Join(server, client));
  ASSERT_EQ(server.link.readyProfiles.size(), 1u);
  const Dict& got = server.link.readyProfiles[0];
  const Dict* design = got.FindDict(SharedStringKey("design"));
  ASSERT_TRUE(design);
  EXPECT_EQ(design->GetInt(SharedStringKey("cabin"), -1), 12);
  const Dict* look = got.FindDict(SharedStringKey("avatar"));
  ASSERT_TRUE(look);
  EXPECT_STREQ(look->GetString(SharedStringKey("avatar"), ""), "avatar_fox");
}

TEST_F(BattleNet, AClientWhoseServerNeverAnswersGivesUpAfterFifteenSeconds) {
  End client;
  const u8 token[32] = {};
  // A port nobody listens on; the fake clock runs the connection timer out.
  ASSERT_TRUE(client.net.CL_Connect("127.0.0.1", 9, LAN_LOCATOR, token, 0, false));
  EXPECT_TRUE(client.net.CL_IsConnecting());
  EXPECT_FALSE(client.net.CL_Connect("127.0.0.1", 9, LAN_LOCATOR, token, 0, false));
  client.net.Step(14.0f);
  EXPECT_TRUE(client.net.IsActive());
  client.net.Step(1.5f);
  EXPECT_FALSE(client.net.IsActive());
  ASSERT_FALSE(client.link.closedReasons.empty());
  EXPECT_EQ(client.link.closedReasons[0], u32(CLIENT_COULD_NOT_CONNECT));
}

// A transport peer that speaks the session messages itself, as a modified client would.
struct RawClient {
  RelNet::RelPeer peer;
  GamePacketCodec codec;
  RelNet::RelNetGUID server;
  std::vector<std::vector<u8>> messages;  // unwrapped session messages
  u32 challenge = 0;
  bool connected = false;
  bool lost = false;

  // From `host` (a loopback address; null: any), knowing the server's key when one is given.
  bool Start(u16 port, const char* host = nullptr, const u8* serverKey = nullptr) {
    RelNet::SocketDescription d;
    if (host) std::snprintf(d.hostAddress, sizeof(d.hostAddress), "%s", host);
    if (peer.Startup(1, &d, 1) != RelNet::StartResult::Started) return false;
    RelNet::ServerKeySpec keys;
    keys.mode = RelNet::KeyMode::KnownKey;
    keys.serverPublicKey = serverKey;
    return peer.Connect("127.0.0.1", port, nullptr, 0, serverKey ? &keys : nullptr) == RelNet::ConnectResult::Started;
  }
  void Drain() {
    while (RelNet::PeerPacket* p = peer.Receive()) {
      const u8 id = p->data[0];
      if (id == RelNet::MessageId::ConnectAccepted) connected = true, server = p->guid;
      if (id == RelNet::MessageId::Disconnected || id == RelNet::MessageId::ConnectionLost) lost = true;
      if (id >= GamePacket::kFirstSessionId) {
        const u8* m = nullptr;
        u32 n = 0;
        if (codec.Unframe(p->data, p->length, m, n, nullptr) == GamePacket::Unwrap::kOk) {
          messages.emplace_back(m, m + n);
          if (m[0] == NetMsg::HELLO && n >= 6) challenge = u32(m[2]) | u32(m[3]) << 8 | u32(m[4]) << 16 | u32(m[5]) << 24;
        }
      }
      peer.ReleasePacket(p);
    }
  }
  bool Has(u8 id) const {
    for (auto& m : messages)
      if (m[0] == id) return true;
    return false;
  }
  i32 Reason() const {
    for (auto& m : messages)
      if (m[0] == NetMsg::DISCONNECT_REASON && m.size() == 2) return m[1];
    return -1;
  }
  void Send(const BitStream& s) {
    std::vector<u8> packet;
    codec.Frame(s, GamePacket::kCompressNever, packet);
    peer.Send(packet.data(), int(packet.size()), RelNet::SendPriority::High, RelNet::DeliveryMode::ReliableOrdered, 0,
              server, false);
  }
  void SendLogin(u16 protocol, const char* build, u64 dataHash) {
    BitStream s;
    LoginMessage login;
    login.protocol = protocol;
    const u8 token[32] = {};
    login.answer = MurmurHash2(token, 32, challenge);
    std::snprintf(login.build, sizeof(login.build), "%s", build);
    login.dataHash = dataHash;
    WriteLogin(s, login, false);
    Send(s);
  }
};

TEST_F(BattleNet, ALoginIsAdmittedOnlyWithTheProtocolABuildAndTheGameDataOfTheServer) {
  struct Case {
    const char* what;
    u16 protocol;
    const char* build;
    u64 dataHash;
    bool buildCheck;
    i32 reason;  // -1: admitted (init and level-load arrive)
  } cases[] = {
      {"same build", 21, kBuild, kDataHash, true, -1},
      {"fourth part differs", 21, "2.36.10.1", kDataHash, true, -1},
      {"protocol 20", 20, kBuild, kDataHash, true, BAD_PROTO_VERSION},
      {"third part differs", 21, "2.36.11.344899", kDataHash, true, BAD_GAME_VERSION},
      {"three parts", 21, "2.36.10", kDataHash, true, BAD_GAME_VERSION},
      {"a local build", 21, "local", kDataHash, true, -1},
      {"build check off", 21, "9.9.9.9", kDataHash, false, -1},
      {"build check off, other data", 21, "9.9.9.9", 5, false, BAD_GAMEDATA_VERSION},
      {"other game data", 21, kBuild, kDataHash + 1, true, BAD_GAMEDATA_VERSION},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    End server;
    server.net.SetBuildCheck(k.buildCheck);
    ASSERT_TRUE(Open(server));
    RawClient raw;
    ASSERT_TRUE(raw.Start(server.net.ServerPort()));
    ASSERT_TRUE(Pump({&server}, [&] {
      raw.Drain();
      return raw.Has(NetMsg::HELLO);
    }));
    raw.SendLogin(k.protocol, k.build, k.dataHash);
    ASSERT_TRUE(Pump({&server}, [&] {
      raw.Drain();
      return raw.Reason() >= 0 || raw.Has(NetMsg::LEVEL_LOAD);
    }));
    EXPECT_EQ(raw.Reason(), k.reason);
    EXPECT_EQ(raw.Has(NetMsg::INIT), k.reason < 0);
    EXPECT_EQ(server.net.Session(1).state, k.reason < 0 ? u32(SessionState::LOADING) : u32(SessionState::NONE));
    server.net.Close(QUIT);
    raw.peer.Shutdown(0);
  }
}

TEST_F(BattleNet, HostileSessionsAreDroppedAndTheServerKeepsServing) {
  End server, good;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, good));

  // One connection never logs in: dropped once the login time runs out.
  RawClient silent;
  ASSERT_TRUE(silent.Start(server.net.ServerPort()));
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    silent.Drain();
    return silent.Has(NetMsg::HELLO);
  }));
  server.net.Step(BattleNetworkSystem::kLoginTimeout + 0.5f);
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    silent.Drain();
    return silent.Reason() >= 0;
  }));
  EXPECT_EQ(silent.Reason(), i32(KICK_TIMEOUT));

  // Another sends a ready of an older level, game messages before it is ready, and garbage.
  RawClient rogue;
  ASSERT_TRUE(rogue.Start(server.net.ServerPort()));
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    rogue.Drain();
    return rogue.Has(NetMsg::HELLO);
  }));
  rogue.SendLogin(21, kBuild, kDataHash);
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    rogue.Drain();
    return rogue.Has(NetMsg::LEVEL_LOAD);
  }));
  const u32 rogueNum = 2;
  ASSERT_EQ(server.net.Session(rogueNum).state, u32(SessionState::LOADING));
  BitStream early;
  early.WriteU8(160);
  early.WriteUInt32(1);
  rogue.Send(early);
  BitStream stale;
  stale.WriteU8(NetMsg::READY);
  stale.WriteUInt32(6);  // the level before the current one (7)
  rogue.messages.clear();
  rogue.Send(stale);
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    rogue.Drain();
    return rogue.Has(NetMsg::LEVEL_LOAD);
  }));
  EXPECT_EQ(server.net.Session(rogueNum).state, u32(SessionState::LOADING));
  // A wrapper that declares 2^32-1 bits, and a packet with a wrong hash.
  const u32 droppedBefore = server.net.DroppedPackets();
  std::vector<u8> forged = {GamePacket::kHuffmanId, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  const u32 h = GamePacket::Hash(forged.data(), u32(forged.size()));
  for (u32 i = 0; i < 4; ++i) forged.push_back(u8(h >> (8 * i)));
  std::vector<u8> badHash = {160, 1, 2, 3, 4, 5, 6, 7};
  for (const auto& p : {forged, badHash})
    rogue.peer.Send(p.data(), int(p.size()), RelNet::SendPriority::High, RelNet::DeliveryMode::ReliableOrdered, 0,
                    rogue.server, false);
  ASSERT_TRUE(Pump({&server, &good}, [&] { return server.net.DroppedPackets() >= droppedBefore + 2; }));
  // A ready whose players description claims more entries than allowed.
  BitStream huge;
  huge.WriteU8(NetMsg::READY);
  huge.WriteUInt32(7);
  huge.WriteCString("x", 1);
  huge.Write64(0);
  huge.WriteU8(1);
  huge.WriteUInt32(0x7FFFFFFF);
  rogue.messages.clear();
  rogue.Send(huge);
  ASSERT_TRUE(Pump({&server, &good}, [&] {
    rogue.Drain();
    return rogue.Reason() >= 0;
  }));
  EXPECT_EQ(rogue.Reason(), i32(NETWORK_FAIL));
  EXPECT_TRUE(server.link.serverMessages.empty());  // nothing reached the game from a session not ready

  // The good client still plays.
  BitStream up;
  up.WriteU8(161);
  ASSERT_TRUE(good.net.SendToServer(up, 0, kNetReliableOrdered));
  ASSERT_TRUE(Pump({&server, &good}, [&] { return !server.link.serverMessages.empty(); }));
  EXPECT_EQ(server.link.serverMessages[0].first, 1u);
  EXPECT_EQ(std::count(server.link.readyClients.begin(), server.link.readyClients.end(), rogueNum), 0);
}

// A full server gives connections that do not log in only the short log-in time; one with room left
// gives them the whole of it.
TEST_F(BattleNet, AFullServerDropsConnectionsThatDoNotLogInSooner) {
  End server;
  ASSERT_TRUE(Open(server));
  constexpr u32 kSilent = BattleNetworkSystem::kConnectionsBeforeLoginPerAddress;
  constexpr u32 kPlayers = BattleNetworkSystem::kMaxSessions - kSilent;
  std::vector<std::unique_ptr<RawClient>> players, silent;
  auto pump = [&](const std::function<bool()>& done) {
    return Pump({&server}, [&] {
      for (auto& c : players) c->Drain();
      for (auto& c : silent) c->Drain();
      return done();
    });
  };
  // The players log in from addresses of their own (each one admitted before the next comes).
  for (u32 i = 0; i < kPlayers; ++i) {
    char host[32];
    std::snprintf(host, sizeof(host), "127.0.1.%u", i + 1);
    players.push_back(std::make_unique<RawClient>());
    RawClient& c = *players.back();
    ASSERT_TRUE(c.Start(server.net.ServerPort(), host)) << i;
    ASSERT_TRUE(pump([&] { return c.Has(NetMsg::HELLO); })) << i;
    c.SendLogin(BattleNetworkSystem::kProtocolVersion, kBuild, kDataHash);
    ASSERT_TRUE(pump([&] { return c.Has(NetMsg::LEVEL_LOAD); })) << i;
  }
  auto silentJoins = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      silent.push_back(std::make_unique<RawClient>());
      RawClient& c = *silent.back();
      if (!c.Start(server.net.ServerPort(), "127.0.2.1") || !pump([&] { return c.Has(NetMsg::HELLO); })) return false;
    }
    return true;
  };
  const f32 between = (BattleNetworkSystem::kLoginTimeoutWhenFull + BattleNetworkSystem::kLoginTimeout) / 2;
  // One slot still free: a silent connection outlives the short time.
  ASSERT_TRUE(silentJoins(kSilent - 1));
  server.net.Step(between);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& c : silent) {
    c->Drain();
    EXPECT_LT(c->Reason(), 0);
  }
  // The last slot taken: past the short time they all go, and their slots are free again.
  ASSERT_TRUE(silentJoins(1));
  server.net.Step(BattleNetworkSystem::kLoginTimeoutWhenFull + 0.1f);
  ASSERT_TRUE(pump([&] {
    for (auto& c : silent)
      if (c->Reason() < 0) return false;
    return true;
  }));
  for (auto& c : silent) EXPECT_EQ(c->Reason(), i32(KICK_TIMEOUT));
  for (auto& c : players) EXPECT_LT(c->Reason(), 0);
  RawClient late;
  ASSERT_TRUE(late.Start(server.net.ServerPort(), "127.0.3.1"));
  EXPECT_TRUE(pump([&] {
    late.Drain();
    return late.Has(NetMsg::HELLO);
  }));
}

// A server that loads its key pair encrypts: a client given its public key joins over a secure link,
// one without the key, or with another server's key, is not let in; a key file that holds no sound
// pair keeps the server from opening.
TEST_F(BattleNet, AServerWithItsKeyFileTakesOnlyClientsThatKnowItsKey) {
  char folder[] = "/tmp/battlenet-keys-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string keyFile = std::string(folder) + "/server.key";
  CVar* setting = CVar::Find("net_serverKeyFile");
  ASSERT_NE(setting, nullptr);
  ASSERT_TRUE(setting->SetString(StringView(keyFile.c_str())));
  End server;
  ASSERT_TRUE(server.net.LoadServerKeys());
  std::vector<u8> bytes;
  if (FILE* f = std::fopen(keyFile.c_str(), "rb")) {
    u8 b[128];
    bytes.assign(b, b + std::fread(b, 1, sizeof(b), f));
    std::fclose(f);
  }
  ASSERT_EQ(bytes.size(), 96u);
  const u8* pub = bytes.data() + 32;
  ASSERT_TRUE(Open(server));
  EXPECT_TRUE(server.net.ServerEncrypts());

  End keyed;
  keyed.net.SetExpectedServerKey(pub);
  ASSERT_TRUE(Join(server, keyed));
  EXPECT_TRUE(keyed.net.ServerLinkSecure());
  EXPECT_EQ(server.net.SecureLinksSeen(), 1u);
  EXPECT_EQ(server.net.PlainLinksSeen(), 0u);

  // Without the key, and with a key of another server: no connection, and the client gives up.
  std::vector<u8> otherKey(bytes.begin() + 32, bytes.end());
  {
    End other;
    const std::string otherFile = std::string(folder) + "/other.key";
    ASSERT_TRUE(setting->SetString(StringView(otherFile.c_str())));
    ASSERT_TRUE(other.net.LoadServerKeys());
    FILE* f = std::fopen(otherFile.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    u8 b[96];
    ASSERT_EQ(std::fread(b, 1, 96, f), 96u);
    std::fclose(f);
    otherKey.assign(b + 32, b + 96);
  }
  for (const bool withWrongKey : {false, true}) {
    SCOPED_TRACE(withWrongKey ? "another server's key" : "no key");
    End stranger;
    if (withWrongKey) stranger.net.SetExpectedServerKey(otherKey.data());
    const u8 token[32] = {};
    ASSERT_TRUE(stranger.net.CL_Connect("127.0.0.1", server.net.ServerPort(), LAN_LOCATOR, token, 0, false));
    EXPECT_TRUE(Pump({&server, &keyed, &stranger}, [&] { return !stranger.net.IsActive(); }));
    EXPECT_NE(stranger.net.Session(0).state, u32(SessionState::LEVEL_LOADING));
    ASSERT_FALSE(stranger.link.closedReasons.empty());
    EXPECT_EQ(stranger.link.closedReasons[0], u32(CLIENT_COULD_NOT_CONNECT));
  }
  EXPECT_EQ(server.net.SecureLinksSeen(), 1u);
  EXPECT_EQ(server.net.PlainLinksSeen(), 0u);

  // A key file cut short is left as it is and loads nothing.
  const std::string broken = std::string(folder) + "/broken.key";
  if (FILE* f = std::fopen(broken.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, 95, f);
    std::fclose(f);
  }
  ASSERT_TRUE(setting->SetString(StringView(broken.c_str())));
  End refused;
  EXPECT_FALSE(refused.net.LoadServerKeys());
  setting->ResetToDefault();
  std::string command = std::string("rm -rf '") + folder + "'";
  (void)std::system(command.c_str());
}

// The value of message 138 for `name` in the raw client's messages, or -1.
i32 SyncedValue(const RawClient& raw, const char* name) {
  i32 found = -1;
  for (const auto& m : raw.messages) {
    if (m[0] != NetMsg::NETSYNC_CVAR) continue;
    BitStream s(m.data(), u32(m.size()));
    s.ReadU8Value();
    char n[64];
    s.ReadCString(n, sizeof(n));
    if (std::strcmp(n, name) == 0 && s.ReadU8Value() == CVAR_INT) found = s.ReadInt32Value();
  }
  return found;
}

CVar battlenet_cheat("test_battleNetCheat", "2", 0, 10, CVAR_CHEAT);

// Each drain tallies what it handled by the packet's first byte (ids above 204 under 204) and by the
// sending client (32: a connection that is no client yet).
TEST_F(BattleNet, EachDrainTalliesItsPacketsByIdAndBySender) {
  End server, client;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client));
  const u32 num = client.link.assigned;
  ASSERT_LT(num, 32u);
  RawClient raw;
  ASSERT_TRUE(raw.Start(server.net.ServerPort()));
  ASSERT_TRUE(Pump({&server, &client}, [&] {
    raw.Drain();
    return raw.Has(NetMsg::HELLO);
  }));
  // The server does not step until all of them wait in its queue, so one drain takes them all.
  ASSERT_TRUE(Pump({}, [&] { return server.net.Peer()->PendingPacketCount() == 0; }));
  BitStream m;
  m.WriteU8(170);
  m.WriteUInt32(7);
  for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(client.net.SendToServer(m, 0, kNetReliableOrdered));
  const u8 unknown[2] = {250, 1};
  raw.peer.Send(unknown, 2, RelNet::SendPriority::High, RelNet::DeliveryMode::ReliableOrdered, 0, raw.server, false);
  ASSERT_TRUE(Pump({}, [&] { return server.net.Peer()->PendingPacketCount() >= 4; }));
  const size_t before = server.link.serverMessages.size();
  server.net.Step(0.016f);
  const DispatchTally& t = server.net.LastDispatch();
  EXPECT_EQ(t.packets[170], 3u);
  EXPECT_GT(t.bytes[170], 3u * 5u) << "the framed packets' bytes";
  EXPECT_EQ(t.packets[204], 1u);
  EXPECT_EQ(t.bytes[204], 2u);
  EXPECT_GE(t.senders[num], 3u);
  EXPECT_GE(t.senders[DispatchTally::kUnknownSender], 1u);
  EXPECT_EQ(server.link.serverMessages.size(), before + 3);
  raw.peer.Shutdown(0);
}

// The voice chat follows the network game: server mode when a server opens (a listen server's own
// player takes a voice, a dedicated one has none), client mode when a client connects, off when the
// game closes; a client's voice state reaches the server's voice chat with the sender's number.
TEST_F(BattleNet, TheVoiceChatFollowsTheNetworkGame) {
  using Reset = std::pair<u32, bool>;
  {
    End dedicated;
    CVar::Find("sv_dedicated")->SetString("1");
    SessionInfo info;
    ASSERT_TRUE(dedicated.net.OpenServer(DEDICATED_SERVER, &info));
    CVar::Find("sv_dedicated")->SetString("0");
    dedicated.net.Close(QUIT);
    EXPECT_EQ(dedicated.link.voiceResets,
              (std::vector<Reset>{{NetworkGameLink::kVoiceServer, false}, {NetworkGameLink::kVoiceOff, false}}));
  }
  End server, client;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client));
  EXPECT_EQ(server.link.voiceResets, (std::vector<Reset>{{NetworkGameLink::kVoiceServer, true}}));
  EXPECT_EQ(client.link.voiceResets, (std::vector<Reset>{{NetworkGameLink::kVoiceClient, false}}));
  BitStream state;
  state.WriteU8(NetMsg::VOICE_STATE);
  state.WriteU8(9);  // the sender's claim; the voice chat keeps to the sender's number
  state.WriteBool(true);
  ASSERT_TRUE(client.net.SendToServer(state, 1, kNetReliableOrdered));
  ASSERT_TRUE(Pump({&server, &client}, [&] { return !server.link.voiceStates.empty(); }));
  EXPECT_EQ(server.link.voiceStates[0], (std::pair<u32, std::vector<u8>>{client.link.assigned, {9, 1}}));
  client.net.Disconnect();
  EXPECT_EQ(client.link.voiceResets.back(), (Reset{NetworkGameLink::kVoiceOff, false}));
}

// While the back-end connection is live no server opens, in either mode, and no LAN connection starts;
// a dedicated game's connection does. A connection ends a running test drive before anything else.
TEST_F(BattleNet, ALiveBackEndConnectionRefusesLanGames) {
  End end;
  end.link.backEndActive = true;
  SessionInfo info;
  const u8 token[32] = {};
  struct Case {
    const char* what;
    std::function<bool()> open;
    const char* error;  // null: it starts
  } cases[] = {
      {"LAN server", [&] { return end.net.OpenServer(LAN_LOCATOR, nullptr); },
       "could not use LAN multiplayer while connected to master server"},
      {"dedicated server", [&] { return end.net.OpenServer(DEDICATED_SERVER, &info); },
       "could not use LAN multiplayer while connected to master server"},
      {"LAN client", [&] { return end.net.CL_Connect("127.0.0.1", 36199, LAN_LOCATOR, token, 0, false); },
       "could not use LAN_LOCATOR connection while connected to master server"},
      {"dedicated client", [&] { return end.net.CL_Connect("127.0.0.1", 36199, DEDICATED_SERVER, token, 1, false); },
       nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LineRecorder log("while connected to master server");
    EXPECT_EQ(k.open(), k.error == nullptr);
    EXPECT_EQ(end.net.IsActive(), k.error == nullptr);
    if (k.error) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].first, u32(LOG_ERROR));
      EXPECT_NE(log.lines[0].second.find(k.error), std::string::npos);
    }
    if (end.net.IsActive()) end.net.Close(CLIENT_QUIT);
  }
  EXPECT_EQ(end.link.testDriveEnds, 2u) << "each connection, refused or not, ends a test drive first";
  end.link.backEndActive = false;
  ASSERT_TRUE(end.net.OpenServer(LAN_LOCATOR, nullptr));
  end.net.Close(QUIT);
}

TEST_F(BattleNet, SyncedVariablesFollowTheServerAndOnlyThem) {
  CVar* cheats = CVar::Find("net_allowCheats");
  CVar* maxClients = CVar::Find("sv_maxClients");
  ASSERT_TRUE(cheats && cheats->HasFlag(CVAR_SYNCED));
  End server, client;
  ASSERT_TRUE(Open(server));
  BattleNetworkSystem::Install(&server.net);
  RawClient raw;
  ASSERT_TRUE(raw.Start(server.net.ServerPort()));
  ASSERT_TRUE(Pump({&server}, [&] {
    raw.Drain();
    return raw.Has(NetMsg::HELLO);
  }));
  raw.SendLogin(21, kBuild, kDataHash);
  ASSERT_TRUE(Pump({&server}, [&] {
    raw.Drain();
    return raw.Has(NetMsg::LEVEL_LOAD);
  }));
  // Admission sends every synced variable; a change on the server reaches the loading client.
  EXPECT_EQ(SyncedValue(raw, "net_allowCheats"), 0);
  ASSERT_TRUE(cheats->SetString("1"));
  ASSERT_TRUE(Pump({&server}, [&] {
    raw.Drain();
    return SyncedValue(raw, "net_allowCheats") == 1;
  }));
  // With cheats allowed a cheat variable takes a change; switching them off takes it back.
  ASSERT_TRUE(battlenet_cheat.SetString("5"));
  ASSERT_TRUE(cheats->SetString("0"));
  EXPECT_EQ(battlenet_cheat.Int(), 2);
  EXPECT_FALSE(battlenet_cheat.SetString("6")) << "no cheats in a game without them";
  EXPECT_EQ(battlenet_cheat.Int(), 2);

  // The client's side: its own change is refused while it is connected, the server's is taken.
  ASSERT_TRUE(Join(server, client));
  BattleNetworkSystem::Install(&client.net);
  EXPECT_FALSE(cheats->SetString("1"));
  EXPECT_EQ(cheats->Int(), 0);
  auto Forge = [](const char* name, i32 value) {
    auto s = std::make_unique<BitStream>();
    s->WriteU8(NetMsg::NETSYNC_CVAR);
    s->WriteCString(name, u32(std::strlen(name)));
    s->WriteU8(CVAR_INT);
    s->WriteInt32(value);
    return s;
  };
  const u32 num = client.link.assigned;
  ASSERT_TRUE(server.net.SendToClient(num, *Forge("net_allowCheats", 1), 0, kNetReliableOrdered));
  // A variable the server has no say over keeps the client's value.
  LineRecorder refused("has not CVAR_NETSYNC flag");
  ASSERT_TRUE(server.net.SendToClient(num, *Forge("sv_maxClients", 3), 0, kNetReliableOrdered));
  ASSERT_TRUE(Pump({&server, &client}, [&] { return cheats->Int() == 1 && !refused.lines.empty(); }));
  EXPECT_EQ(maxClients->Int(), 32);
  BattleNetworkSystem::Install(nullptr);
  cheats->SetString("0");
  raw.peer.Shutdown(0);
}

TEST_F(BattleNet, ErrorLinesAndReportsCrossAsCleanedRateLimitedText) {
  End server, client;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client));
  CVar::Find("sv_sendErrorsToClients")->SetString("1");
  BattleNetworkSystem::Install(&server.net);
  LineRecorder forwarded("Got error from DedicatedServer");
  CORE_LOG(LOG_ERROR, "the arena %s", "burns");
  CORE_LOG(LOG_WARNING, "not forwarded");
  ASSERT_TRUE(Pump({&server, &client}, [&] { return !forwarded.lines.empty(); }));
  BattleNetworkSystem::Install(nullptr);
  CVar::Find("sv_sendErrorsToClients")->SetString("0");
  EXPECT_EQ(forwarded.lines[0].first, u32(LOG_ERROR));
  EXPECT_NE(forwarded.lines[0].second.find("'the arena burns'"), std::string::npos);

  // A client's report: a warning is logged at INFO, control bytes cannot start a new log line, and a
  // flood is cut to the budget.
  LineRecorder reports("report: ");
  ASSERT_TRUE(client.net.CL_SendReport(LOG_WARNING, "slow\nframe\r\n[FATAL] forged"));
  ASSERT_TRUE(Pump({&server, &client}, [&] { return !reports.lines.empty(); }));
  EXPECT_EQ(reports.lines[0].first, u32(LOG_INFO));
  EXPECT_EQ(reports.lines[0].second.find('\n'), std::string::npos);
  EXPECT_NE(reports.lines[0].second.find("WARNING"), std::string::npos);
  for (u32 i = 0; i < 200; ++i) client.net.CL_SendReport(LOG_ERROR, "flood");
  ASSERT_TRUE(Pump({&server, &client}, [&] { return server.net.DroppedSideTexts() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.net.Step(0.0f);
  EXPECT_LE(reports.lines.size(), 1u + kSideTextBurst + 1u);
  EXPECT_EQ(reports.lines.size() - 1 + server.net.DroppedSideTexts(), 200u);
}

TEST_F(BattleNet, TrafficIsRecordedPerTenSecondsAndSessionsSampledOncePerSecond) {
  End server, client;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client, 0.0f));  // the server's clock stands at its opening
  const u32 num = client.link.assigned;
  const u32 before = server.net.Session(num).ping.count;
  server.net.Step(0.6f);
  server.net.Step(0.6f);  // the second mark passed once
  EXPECT_EQ(server.net.Session(num).ping.count, before + 1);
  server.net.Step(0.3f);
  EXPECT_EQ(server.net.Session(num).ping.count, before + 1);
  server.net.Step(0.6f);
  EXPECT_EQ(server.net.Session(num).ping.count, before + 2);
  EXPECT_EQ(server.net.Session(num).packetLoss.count, before + 2);

  // 25 seconds of game in all: three records, and the summary divides by three.
  BitStream big;
  big.WriteU8(175);
  for (u32 i = 0; i < 999; ++i) big.WriteU8(u8(i * 31));
  while (server.net.Traffic().size() < 3) {
    server.net.SendToClient(num, big, 0, kNetReliableOrdered);
    server.net.Step(1.0f);
  }
  for (u32 i = 0; i < 5; ++i) server.net.Step(1.0f);
  ASSERT_EQ(server.net.Traffic().size(), 3u);
  u64 pushed = 0;
  u32 top = 0;
  for (const TrafficRecord& r : server.net.Traffic()) {
    pushed += u32(r.bytesPushed * 0.1);
    top = std::max(top, u32(r.bytesPushed * 0.1));
  }
  EXPECT_GT(pushed, 0u);
  server.net.Close(QUIT);
  const DictValue* avg = server.net.TrafficSummary().Find("bytes_pushed");
  const DictValue* max = server.net.TrafficSummary().Find("bytes_pushed_max");
  ASSERT_TRUE(avg && max);
  EXPECT_EQ(avg->AsInt(), i64(pushed / 3));
  EXPECT_EQ(max->AsInt(), i64(top));
}

// The developer window: only "Not active" while closed; then the default MTU, one row per ten seconds
// of traffic (newest first) and one row per session with its address, MTU and sampled figures.
TEST_F(BattleNet, TheNetworkWindowShowsTheTrafficRecordsAndTheSessions) {
  ImGui::Context ui;
  ImGui::SetCurrentContext(&ui);
  const auto draw = [&](const BattleNetworkSystem& net) {
    ui.NewFrame();
    net.DrawNetworkWindow();
    ui.EndFrame();
  };
  const auto texts = [&](const char* prefix) {
    std::vector<std::string> out;
    const size_t n = std::strlen(prefix);
    for (const ImGui::WidgetRecord& w : ui.Widgets())
      if (w.kind == ImGui::WidgetKind::Text && std::strncmp(w.path.c_str(), prefix, n) == 0)
        out.emplace_back(w.label.c_str());
    return out;
  };
  End server, client;
  draw(server.net);
  EXPECT_EQ(texts(""), std::vector<std::string>{"Not active"});
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client, 0.0f));
  const u32 num = client.link.assigned;
  for (u32 i = 0; i < 12; ++i) server.net.Step(1.0f);  // two traffic records and some samples
  ASSERT_EQ(server.net.Traffic().size(), 2u);
  draw(server.net);
  const std::vector<std::string> all = texts("");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], "default MTU: " + std::to_string(server.net.Peer()->GetMtu(RelNet::UNASSIGNED_SYSTEM_ADDRESS)));
  const std::vector<std::string> traffic = texts("Stats per 10 sec/Stats/");
  ASSERT_EQ(traffic.size(), 10u);
  EXPECT_EQ(traffic[0], std::to_string(server.net.Traffic()[1].packetsPushed)) << "newest first";
  EXPECT_EQ(traffic[5], std::to_string(server.net.Traffic()[0].packetsPushed));
  const std::vector<std::string> sessions = texts("Clients/Stats/");
  ASSERT_EQ(sessions.size() % 13, 0u);
  u32 rows = 0;
  for (size_t row = 0; row < sessions.size(); row += 13) {
    if (sessions[row] != std::to_string(num)) continue;
    ++rows;
    const NetSession& s = server.net.Session(num);
    EXPECT_EQ(sessions[row + 1], "127.0.0.1");
    EXPECT_EQ(sessions[row + 2], std::to_string(s.address.GetPort()));
    EXPECT_EQ(sessions[row + 4], std::to_string(server.net.GetMtu(num)));
    char ping[48];
    std::snprintf(ping, sizeof ping, "%0.1f/%0.1f", s.ping.mean, double(s.ping.maximum));
    ASSERT_GT(s.ping.count, 0u);
    EXPECT_EQ(sessions[row + 10], ping);
  }
  EXPECT_EQ(rows, 1u);
  ImGui::SetCurrentContext(nullptr);
}

TEST_F(BattleNet, TheKickCommandAndASilentDisconnection) {
  if (!CmdSystem::FindCommand("Net.DisconnectClient")) CmdSystem::BuildCommandTable();
  const CmdRecord* kick = CmdSystem::FindCommand("Net.DisconnectClient");
  ASSERT_NE(kick, nullptr);
  auto Run = [&](const char* line) { kick->handler(CmdArgs(StringView(line))); };
  {
    LineRecorder errors("Net.DisconnectClient: no active network game");
    Run("Net.DisconnectClient 1 18");
    EXPECT_EQ(errors.lines.size(), 1u);
  }
  End server, a, b;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, a));
  ASSERT_TRUE(Join(server, b));
  BattleNetworkSystem::Install(&server.net);
  struct Case {
    const char* line;
    const char* error;
  } refusals[] = {
      {"Net.DisconnectClient 1", "Net.DisconnectClient: not enough arguments"},
      {"Net.DisconnectClient 5 18", "Net.DisconnectClient: client 5 not connected"},
      {"Net.DisconnectClient 99 18", "Net.DisconnectClient: client 99 not connected"},
      {"Net.DisconnectClient one 18", "Net.DisconnectClient: arguments are"},
  };
  for (const Case& k : refusals) {
    LineRecorder errors(k.error);
    Run(k.line);
    EXPECT_EQ(errors.lines.size(), 1u) << k.line;
  }
  Run("Net.DisconnectClient 1 18");
  ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return !a.link.closedReasons.empty(); }));
  EXPECT_EQ(a.link.closedReasons[0], u32(KICK_AFK));

  // Silent: no reason and no notice go out; the server forgets the client when its grace time ends.
  Run("Net.DisconnectClient 2 6 1");
  EXPECT_EQ(server.net.Session(2).state, u32(SessionState::DISCONNECTING));
  server.net.Step(BattleNetworkSystem::kDisconnectGrace + 0.1f);
  EXPECT_EQ(server.net.Session(2).state, u32(SessionState::NONE));
  ASSERT_FALSE(server.link.removed.empty());
  EXPECT_EQ(server.link.removed.back().first, 2u);
  EXPECT_TRUE(b.link.closedReasons.empty());
  BattleNetworkSystem::Install(nullptr);
}

TEST_F(BattleNet, SentBitsAreCountedPerSecond) {
  End server, client;
  ASSERT_TRUE(Open(server));
  ASSERT_TRUE(Join(server, client));
  std::atomic<i32>& total = NetworkStats::Counter("Total");
  std::atomic<i32>& msg = NetworkStats::Counter("Msg");
  const i32 totalBefore = total.load(), msgBefore = msg.load();
  BitStream m;
  m.WriteU8(170);
  m.WriteUInt32(7);
  m.WriteOne();  // 41 bits
  ASSERT_TRUE(server.net.SendToClient(client.link.assigned, m, 0, kNetReliableOrdered));
  EXPECT_EQ(total.load() - totalBefore, 41);
  EXPECT_EQ(msg.load() - msgBefore, 41);
  // A client's send counts in the total only.
  ASSERT_TRUE(client.net.SendToServer(m, 0, kNetReliableOrdered));
  EXPECT_EQ(total.load() - totalBefore, 82);
  EXPECT_EQ(msg.load() - msgBefore, 41);
}

TEST(DisconnectReason, TheTextsAndTheGap) {
  struct Case {
    u32 reason;
    const char* text;
  } cases[] = {{0, "NETWORK_FAIL"}, {16, "XBOX_SESSION_ERROR"}, {17, ""}, {18, "KICK_AFK"}, {34, "GAME_SHUTDOWN"},
               {35, ""}, {0xFFFFFFFFu, ""}};
  for (const Case& k : cases) EXPECT_STREQ(DisconnectReasonName(k.reason), k.text) << k.reason;
}

// Snapshots over the transport: the first one goes reliably through the compressor and is followed
// by the initial-state notice, which lets the client's level road finish; the client acknowledges
// every chunk (162) and later changes arrive as deltas. The server's manager stands apart; the
// client's is the process's one, which the network system hands message 136.
TEST_F(BattleNet, SnapshotsReachAReadyClientAndComeBackAcknowledged) {
  End server, client;
  ASSERT_TRUE(Open(server));
  OneValueSystem serverState, clientState;
  serverState.value = 1234;
  SnapshotManager serverSide;
  serverSide.SetNetwork(&server.net);
  serverSide.RegisterWorldSystem(256, serverState);
  SnapshotManager& clientSide = SnapshotManager::Create();
  struct Destroy {
    ~Destroy() { SnapshotManager::Destroy(); }
  } destroy;
  clientSide.SetNetwork(&client.net);
  clientSide.RegisterWorldSystem(256, clientState);
  ASSERT_TRUE(Join(server, client));
  EXPECT_FALSE(client.net.IsSynchronised()) << "no initial state yet";
  serverSide.StartClient(1);
  serverSide.SV_Update(1.0, 1.0, 1.0f / 60.0f);
  EXPECT_EQ(serverSide.ClientRecord(1).snapshotNum, 1u);
  const auto acked = [&](u32 number) {
    for (const auto& m : server.link.serverMessages) {
      BitStream in(m.second.data(), u32(m.second.size()));
      if (m.first == 1 && in.ReadU8Value() == SnapshotManager::kAckId && in.ReadUInt32Value() == number) return true;
    }
    return false;
  };
  ASSERT_TRUE(Pump({&server, &client}, [&] { return client.net.IsSynchronised() && acked(1); }));
  EXPECT_EQ(client.link.voiceStarts, std::vector<u32>{1}) << "the client's number is its voice";
  EXPECT_EQ(clientState.value, 1234u);
  EXPECT_EQ(clientSide.ClientRecord(0).snapshotNum, 1u);
  serverSide.OnSnapshotAck(1, 1);
  EXPECT_TRUE(serverSide.ClientRecord(1).ready);

  serverState.value = 99;
  serverSide.SV_Update(2.0, 2.0, 1.0f / 60.0f);
  ASSERT_TRUE(Pump({&server, &client}, [&] { return clientState.value == 99u && acked(2); }));
  EXPECT_TRUE(client.link.closedReasons.empty());
}

// A kicked client is off the snapshot schedule at once: during its grace time no build goes to it and
// the scheduler finds no record out of step with the sessions.
TEST_F(BattleNet, AKickedClientGetsNoSnapshotWhileItsLinkCloses) {
  End server, client;
  ASSERT_TRUE(Open(server));
  OneValueSystem state;
  SnapshotManager& snapshots = SnapshotManager::Create();
  struct Destroy {
    ~Destroy() { SnapshotManager::Destroy(); }
  } destroy;
  snapshots.SetNetwork(&server.net);
  snapshots.RegisterWorldSystem(256, state);
  ASSERT_TRUE(Join(server, client));
  snapshots.StartClient(1);
  snapshots.SV_Update(1.0, 1.0, 1.0f / 60.0f);
  ASSERT_EQ(snapshots.ClientRecord(1).snapshotNum, 1u);

  LineRecorder outOfStep("was active while the client is not ready");
  server.net.DisconnectClient(1, KICK_AFK, false);
  EXPECT_EQ(server.net.Session(1).state, u32(SessionState::DISCONNECTING));
  EXPECT_FALSE(snapshots.ClientRecord(1).active);
  EXPECT_EQ(snapshots.ClientRecord(1).snapshotNum, 0u);
  state.value = 5;
  snapshots.SV_Update(2.0, 2.0, 1.0f / 60.0f);
  EXPECT_TRUE(outOfStep.lines.empty());
  EXPECT_EQ(snapshots.ClientRecord(1).snapshotNum, 0u);
}

}  // namespace
}  // namespace Game_Network_BattleNetworkSystem_test
