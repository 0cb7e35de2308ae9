// The battle network system: the process's `NetworkSystem` over the reliable-UDP peer. Opened as a
// server it keeps 32 sessions and 32 pending records (connections not yet admitted); as a client one
// session, its server. It admits clients (hello with a challenge, login, init and level-load, ready),
// frames every packet through `GamePacketCodec`, drains the peer once a frame and hands the game
// messages (152 on) to the game layer through `NetworkGameLink`, and closes sessions with a reason
// (message 146, then the transport's notice, or a 5-second grace timer).
//
// Nothing a client sends is trusted: a login is checked (protocol, build, game data, room, token), a
// pending record that does not log in within kLoginTimeout is dropped, a session only reaches the game
// handlers once ready, and malformed packets are dropped and logged.
//
// Main thread only (the peer's own threads fill its receive queue).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/DispatchTally.h"
#include "Game/Network/GamePacket.h"
#include "Game/Network/SessionMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Net/RelNet/Address.h"

class CVar;
class LanLocator;

namespace RelNet {
class RelPeer;
struct PeerPacket;
}  // namespace RelNet
class BattleNetworkSystem;

// The game layer's side of the network system, installed by the game logic (null: a process without
// a game, which admits nobody into a level). Every call runs inside the network system's Update or
// one of its operations, on the main thread.
class NetworkGameLink {
 public:
  virtual ~NetworkGameLink() = default;
  // The current level's serial number (the level id of the level-load message).
  virtual u32 LevelSerial() const = 0;
  // The program's build (four numbers separated by ".") and the loaded game data's hash.
  virtual const char* BuildText() const = 0;
  virtual u64 GameDataHash() const = 0;
  // Client: the user id a dedicated server's login carries, from the back-end connection (0: none).
  virtual u64 LoginUserId() const { return 0; }
  // The back-end connection is connecting, negotiating or online: no server opens and no LAN
  // connection starts meanwhile. False while the program has no back-end connection object.
  virtual bool BackEndConnectionActive() const { return false; }
  // Client: a connection is about to start; a running garage test drive ends first.
  virtual void EndTestDrive() {}
  // Server: the current level's description into the level-load message.
  virtual void WriteLevel(BitStream& stream) = 0;
  // Server: every broadcast game message, whoever was ready to get it, for the replay being
  // recorded; `replay` is the sender's wish to have it replayed after every seek.
  virtual void OnBroadcast(const BitStream& stream, u32 reliability, bool replay) {
    (void)stream, (void)reliability, (void)replay;
  }
  // Server: whether the player slot is empty (a joining LAN client takes the first such number).
  virtual bool IsPlayerSlotFree(u32 slot) const = 0;
  // Dedicated server: whether new players are accepted, and the slot reserved for a user with its
  // 32-byte authorization token (false: none reserved).
  virtual bool AcceptsPlayers() const { return true; }
  virtual bool FindReservedSlot(u64 uid, u32& slot, u8 token[32]) const {
    (void)uid, (void)slot, (void)token;
    return false;
  }
  // Server: the client is ready (the game sends its initial state and adds the player), a session
  // is gone, a game message from a ready client (read position after the id byte's start).
  virtual void OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) = 0;
  // Dedicated server: the user data of a ready client is loaded by the dedicated-server services,
  // which call `BattleNetworkSystem::OnUserDataLoaded` when done (now or later). Without those
  // services the data counts as loaded at once.
  virtual void LoadUserData(BattleNetworkSystem& net, u32 clientNum, u64 userId, const RelNet::RelNetGUID& guid) {
    (void)userId;
    OnUserDataLoadedNow(net, clientNum, guid);
  }
  static void OnUserDataLoadedNow(BattleNetworkSystem& net, u32 clientNum, const RelNet::RelNetGUID& guid);
  virtual void OnClientRemoved(u32 clientNum, u32 reason) = 0;
  // Dedicated server: a client's session ended with a reason, by its link or by the server's close;
  // the dedicated-server services learn it.
  virtual void OnDedicatedClientLeft(u32 clientNum, u32 reason) { (void)clientNum, (void)reason; }
  virtual void OnServerMessage(u32 clientNum, BitStream& stream) = 0;
  // Client: the number the server assigned, a level to load (false: the description was refused), a
  // game message, and the end of the connection with its reason.
  virtual void OnAssignedNumber(u32 clientNum) = 0;
  virtual bool LoadLevel(BitStream& stream, u32 levelId) = 0;
  virtual void OnClientMessage(BitStream& stream) = 0;
  // The voice chat, driven by the network game: reset to no voice when a game closes (kVoiceOff), put
  // in server mode when a server opens (`hostVoice`: a listen server's own player takes voice 0) or
  // in client mode when a client connects; a client takes its number as its voice once the server's
  // first snapshot is announced; a server hears a client's voice state (message 149, the body after
  // the id byte).
  static constexpr u32 kVoiceOff = 0, kVoiceServer = 1, kVoiceClient = 2;
  virtual void ResetVoiceChat(u32 mode, bool hostVoice) { (void)mode, (void)hostVoice; }
  virtual void StartVoiceChat(u32 clientNum) { (void)clientNum; }
  virtual void OnVoiceState(u32 clientNum, BitStream& body) { (void)clientNum, (void)body; }
  // Both: the network game closed (the server's slots are cleared, a client shows the reason).
  virtual void OnClosed(bool server, u32 reason) = 0;
  // LAN server: the host user's nickname (the name it is found by) and, at every query, the
  // description's "gameplay" and "players".
  virtual const char* HostNickname() const { return ""; }
  virtual void CompleteLanInfo(Dict& info) const { (void)info; }
  // Client: what the ready message tells of this player (the LAN player description among it).
  virtual void FillReadyInfo(ClientReadyInfo& info) const { (void)info; }
};

struct NetSession {
  RelNet::RelNetGUID guid;
  u32 state = SessionState::NONE;
  RelNet::SystemAddress address;
  u32 disconnectReason = NETWORK_FAIL;
  f32 disconnectTimer = -1.0f;
  u32 challenge = 0;
  u32 levelId = 0;
  bool observer = false;
  f32 loginTimer = 0.0f;  // pending records: time left to log in
  RunningStats ping;          // ms, once a second while ready or playing
  RunningStats packetLoss;    // 0-1, the connection's loss of the last second
  RunningStats snapshotLoss;  // 0-1, from the snapshot manager

  void Reset() { *this = NetSession(); }
};

// Lines a peer may have logged on the other end per second (a burst of kSideTextBurst), and the length
// a side text is cut to.
constexpr u32 kSideTextsPerSecond = 4;
constexpr u32 kSideTextBurst = 16;
constexpr u32 kSideTextBytes = 4096;

// A peer's budget of side texts (client reports on the server, error texts on a client).
struct SideTextBudget {
  f32 tokens = f32(kSideTextBurst);
  u32 dropped = 0;
  void Refill(f32 dt) {
    tokens += dt * f32(kSideTextsPerSecond);
    if (tokens > f32(kSideTextBurst)) tokens = f32(kSideTextBurst);
  }
  bool Take() {
    if (tokens < 1.0f) return ++dropped, false;
    tokens -= 1.0f;
    return true;
  }
};

// Traffic of ten seconds of a game (Close logs their summary).
struct TrafficRecord {
  u32 packetsPushed = 0;
  u32 bytesPushed = 0;
  u32 messageBytesPushed = 0;
  u32 bytesSent = 0;
  u32 bytesReceived = 0;
};

// The whole game's figures: pings, losses and rates over all connections.
struct NetworkInfo {
  f32 ping = 0.0f;  // to the server (client), 0 on a server
  u64 userBytesPushedPerSecond = 0;
  u64 bytesSentPerSecond = 0;
  u64 bytesReceivedPerSecond = 0;
  f32 packetLoss = 0.0f;  // of the last second
};

struct MetricsInstance;

// The traffic counters of the statistics groups "Network per Second" (sums of bits) and "Network per
// Frame" (averages), shared by the network system, the snapshots and the remote calls. Made on first
// use; main thread.
namespace NetworkStats {
// "Total", "Msg", "Msg|LuaRpc", "Msg|Control", "Snapshot_comp": bits, added atomically.
std::atomic<i32>& Counter(const char* name);
// "compRate", "compress_inputAvg", "compress_outputAvg", "Snapshot_bytesComp", "Snapshot_compRate",
// "Control_bytes".
void Sample(const char* name, f32 value);
// Averages and publishes both groups at their periods.
void Update();
// A telemetry instrument (counter, gauge or histogram with its base); null while the telemetry
// registry is not started.
MetricsInstance* Instrument(i32 type, const char* name, StringView labels, f64 base);
}  // namespace NetworkStats

class BattleNetworkSystem : public NetworkSystem {
 public:
  static constexpr u16 kProtocolVersion = 21;
  static constexpr u32 kMaxSessions = 32;
  static constexpr u32 kPortSearch = 1000;
  static constexpr f32 kConnectTimeout = 15.0f;
  static constexpr f32 kConnectedMinTimeout = 5.0f;
  static constexpr f32 kDisconnectGrace = 5.0f;
  // A pending connection that has not logged in by then is dropped.
  static constexpr f32 kLoginTimeout = 10.0f;
  // A full server gives a connection only this long to log in: links that never do would otherwise
  // keep every newcomer out for the whole of kLoginTimeout.
  static constexpr f32 kLoginTimeoutWhenFull = 3.0f;
  // Connections one address may hold before they log in.
  static constexpr u32 kConnectionsBeforeLoginPerAddress = 4;
  static constexpr u32 kSplitBytesBeforeLogin = 16u << 10;
  static constexpr u32 kBuildTextBytes = 128;

  BattleNetworkSystem();
  ~BattleNetworkSystem() override;

  // Makes the system the process's `GNetworkSystem` (null: none); the console commands act on it.
  static void Install(BattleNetworkSystem* system);
  // The installed system (null: none).
  static BattleNetworkSystem* Installed();
  void SetGameLink(NetworkGameLink* link) { m_link = link; }
  // The deployment's transport keys: a server's pair (64-byte public, 32-byte private) and the public
  // key a client expects of its server. Without them the transport runs without encryption; a client
  // without the server's key cannot join a server that encrypts.
  void SetServerKeys(const u8 publicKey[64], const u8 privateKey[32]);
  void SetExpectedServerKey(const u8 publicKey[64]);
  // A server's start-up: its pair from the key file that `net_serverKeyFile` names (made there when
  // missing; empty: none, the server will not encrypt). False, logged, when the file cannot be used.
  bool LoadServerKeys();
  // Whether this server encrypts its connections, and how many of the incoming connections so far
  // were secure and plain; a client: whether its connection to the server is secure.
  bool ServerEncrypts() const { return m_serverEncrypts; }
  u32 SecureLinksSeen() const { return m_secureLinks; }
  u32 PlainLinksSeen() const { return m_plainLinks; }
  bool ServerLinkSecure() const { return m_serverLinkSecure; }
  // Whether a login's build must be compatible with the server's (off with "-nompcheck").
  void SetBuildCheck(bool on) { m_mpCheck = on; }

  // ---- opening and closing ----
  bool OpenServer(NetworkMode mode, const SessionInfo* info);
  bool CL_Connect(const char* address, u16 port, NetworkMode mode, const u8 token[32], u64 gsid, bool observer);
  // "host:port" of a LAN server; an observer joins to watch and takes no player slot.
  bool CL_ConnectToHost(const char* hostAndPort, bool observer = false);
  void Close(u32 reason) override;
  void Disconnect();
  void DisconnectClient(u32 clientNum, u32 reason, bool silent);
  // The battle rules' ending of a client's connection: told to the client.
  void DisconnectClient(u32 clientNum, u32 reason) override { DisconnectClient(clientNum, reason, false); }
  void SetClosedForNewPlayers(bool closed);
  void SetMaxPlayers(u32 n);

  // ---- LAN discovery ----
  // The locator a LAN server publishes in and searches go through (default: the process's).
  void SetLanLocator(LanLocator* locator) { m_lanLocator = locator; }
  // Tests replace the host-name lookup behind the advertised address.
  void SetOwnHostResolver(u32 (*resolve)()) { m_resolveOwnHost = resolve; }
  // Searches the local network for LAN servers; the answers go to network.OnServerReply.
  void StartLanSearch() override;
  const StaticString32_t& LanServerName() const { return m_lanServerName; }

  // ---- sends ----
  bool SendPacket(NetSession& session, const BitStream& stream, u32 channel, u32 reliability, u32 compression);
  bool SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) override;
  bool Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability, bool replay) override;
  bool SendToServer(const BitStream& stream, u32 channel, u32 reliability) override;
  bool SendSnapshot(u32 clientNum, const BitStream& chunk, bool reliable, u32 number, bool& fitsMtu) override;
  void BroadcastLevelLoad();
  void CL_SendReady();
  // Server: message 138 with the variable's value to one loading or ready client, or (32) to all.
  void SendNetSyncCvar(CVar& variable, u32 clientNum);
  // Server: message 141 to every ready client.
  void SendErrorToClients(u32 level, const char* text);
  // Client while playing: message 145.
  bool CL_SendReport(u32 level, const char* text) override;

  // ---- queries ----
  bool IsActive() const override;
  bool IsServer() const override { return m_sessionCount > 1; }
  bool IsConnected() const override { return CL_IsPlaying(); }
  bool IsDedicated() const override { return m_isDedicated; }
  NetworkMode GetMode() const { return m_mode; }
  const SessionInfo& GetSessionInfo() const { return m_sessionInfo; }
  u64 GetGameServerId() const { return m_sessionInfo.gsid; }
  bool IsClientConnected(u32 clientNum) const override;
  bool IsClientReady(u32 clientNum) const override;
  // The battle's ready check: the client has sent its ready message with the level loaded.
  bool IsClientInGameLoaded(u32 clientNum) const override { return clientNum < kMaxSessions && IsClientReady(clientNum); }
  bool SV_IsPeerStillSame(u32 clientNum, const RelNet::RelNetGUID& guid) const;
  // Dedicated server: the user-data load of a ready client ended. The client must still be the same
  // peer; a failed load kicks it (FAIL_LOAD_USER), else it enters the game with what its ready
  // message said.
  void OnUserDataLoaded(u32 clientNum, const RelNet::RelNetGUID& guid, bool loaded);
  // The admitted client of a loading session enters the game.
  void SV_ClientReady(u32 clientNum, const ClientReadyInfo& info);
  bool CL_HasInitMessage() const { return m_hasInitMessage; }
  bool CL_IsPlaying() const;
  bool CL_IsConnecting() const;
  bool HasActiveSessions() const;
  u16 ServerPort() const;
  u32 FirstClientNum() const { return m_firstClientNum; }
  u32 MaxPlayers() const { return m_maxPlayers; }
  const NetSession& Session(u32 index) const { return m_sessions[index]; }
  const NetSession& Pending(u32 index) const { return m_pending[index]; }
  u32 ClientNumber() const { return m_clientNum; }
  // Packets dropped for a wrong hash or a malformed wrapper, since the system was made.
  u32 DroppedPackets() const { return m_droppedPackets; }
  // What the last drain of the receive queue handled, by message id and by sender.
  const DispatchTally& LastDispatch() const { return m_dispatchTally; }
  GamePacketCodec& Codec() { return m_codec; }
  // The transport (null while closed); benchmarks fill its receive queue themselves.
  RelNet::RelPeer* Peer() { return m_peer; }
  // Side texts of peers dropped for exceeding their budget.
  u32 DroppedSideTexts() const;

  // ---- statistics ----
  i32 GetPing(u32 session) const override;
  f32 GetPacketLoss(u32 session) const;
  // The session's datagram bytes sent and received since its connection began (false: no session).
  bool GetSessionTraffic(u32 session, u64& sent, u64& received) const;
  i32 GetMtu(u32 session) const override;
  // The MTU of the last client connection this process closed (0 before any closed).
  static i32 LastKnownMtu();
  bool GetNetworkInfo(NetworkInfo& out) const;
  void DumpClients() const;
  // The network's developer window content, drawn into the open frame of the current immediate-mode
  // context (none open: nothing): the ten-second traffic records, newest first, and the sessions.
  void DrawNetworkWindow() const;
  const std::vector<TrafficRecord>& Traffic() const { return m_traffic; }
  // The last closed game's bytes per second: "bytes_pushed", "bytes_pushed_max", "bytes_sent",
  // "bytes_sent_max", "bytes_rcvd", "bytes_rcvd_max".
  const Dict& TrafficSummary() const { return m_trafficSummary; }
  // The snapshot layer's loss of a client's snapshots (0-1), sampled once a second.
  void SetSnapshotLoss(u32 session, f32 loss) { m_snapshotLoss[session] = loss; }

  // ---- the frame ----
  void Update() override;
  // One network step with the given real frame duration (the frame passes the frame timer's).
  void Step(f32 realTimeStep) override;

  // ---- NetworkSystem's face to the game code ----
  f32 ClientPing(u32 slot) const override;
  f32 ClientValue(u32 slot, u32 which) const override;
  // The world's control-state transport builds message 157 (ControlTransport.h).
  void SendControlState() override;
  // A script's call of a client's Lua function (137, channel 2, reliable ordered) with the script
  // values at stack slots first..last of `L`: to client `clientNum` when it is 0..31 and ready, to every
  // ready client for any other number. False (ERROR, nothing sent) on a system that is not an active
  // server, a path past 512 bytes or a value that cannot travel.
  bool SV_SendLuaRpc(i32 clientNum, const char* path, struct lua_State* L, int first, int last);
  // The client's performance reports, named calls to the server (164, unreliable sequenced): the
  // frame times collected while playing ("ReportFrameStats", one sample a frame: the last step's
  // seconds) and the level's loading time ("ReportLoadingTime"), held until the session plays (the
  // level road reports it before the ready message leaves) and then sent once.
  void SendClientSamples(const Vector<f32>& samples) override;
  bool ClientSampleActive() const override { return CL_IsPlaying(); }
  f32 ClientSample() const override { return m_lastStep; }
  void ReportLoadingTime(f32 seconds) override;
  void ClearPendingObjects() override {}
  u32 SessionType() const override { return m_mode == DEDICATED_SERVER && IsServer() ? kNetSessionBattleServer : 0; }
  bool IsSynchronised() const override { return !CL_IsPlaying() || m_hasInitMessage; }
  void SetLoadingMode(bool on) override { m_loadingMode = on; }
  void SendLevelLoad(const LevelLoadRequest&) override { BroadcastLevelLoad(); }
  void SendReady() override { CL_SendReady(); }
  f32 Ping() const override;

 private:
  NetSession* FindByGuid(const RelNet::RelNetGUID& guid, bool& pending);
  // The record FindByGuid found last (packets come in runs from one sender); checked before use.
  NetSession* m_lastFound = nullptr;
  bool m_lastFoundPending = false;
  // The stream a received message is read from, aimed at each message in turn.
  BitStream m_received;
  // Dedicated server: what each client's ready message said, kept while its user data loads.
  struct WaitingReady {
    bool waiting = false;
    ClientReadyInfo info;
  };
  WaitingReady m_waitingReady[kMaxSessions];
  void DispatchEvents();
  void HandlePacket(const u8* data, u32 length, const RelNet::RelNetGUID& guid, const RelNet::SystemAddress& from);
  void OnIncomingConnection(const RelNet::RelNetGUID& guid, const RelNet::SystemAddress& from);
  void OnConnected(const RelNet::RelNetGUID& guid, const RelNet::SystemAddress& from);
  void OnReceiveClient(BitStream& stream);
  void OnReceiveServer(BitStream& stream, const RelNet::RelNetGUID& guid);
  void Admit(NetSession& pending, BitStream& stream);
  void OnReady(u32 clientNum, BitStream& stream);
  void SendLevelLoadTo(NetSession& session);
  void DisconnectSession(const RelNet::RelNetGUID& guid, u32 reason, bool silent);
  void DisconnectRecord(NetSession& record, u32 reason, bool silent);
  void OnDisconnected(const RelNet::RelNetGUID& guid);
  void ResetRecords();
  u32 DrawChallenge();
  const char* BuildText() const;
  void ReadNetSyncCvar(BitStream& stream);
  void PerSecondStep();
  void LogTrafficSummary();
  // `mtu` below 0: the line carries none; `mtuSeparator` joins it to the figures.
  void LogSessionEnd(const char* prefix, const NetSession& s, i32 clientNum, i32 mtu = -1,
                     const char* mtuSeparator = "; ") const;
  void CreateSessionMetrics(u32 clientNum);
  void SendQueuedErrors();
  friend struct NetworkErrorLogListener;
  friend bool ValidateNetworkCvar(CVar* variable);

  RelNet::RelPeer* m_peer = nullptr;
  GamePacketCodec m_codec;
  NetworkGameLink* m_link = nullptr;
  NetSession m_sessions[kMaxSessions];
  NetSession m_pending[kMaxSessions];
  u32 m_sessionCount = 0;
  u32 m_firstClientNum = 0;
  u32 m_maxPlayers = kMaxSessions;
  u32 m_clientNum = kNetNoClient;
  NetworkMode m_mode = LAN_LOCATOR;
  void RegisterLanServer();
  void UnregisterLanServer();
  LanLocator* m_lanLocator = nullptr;
  u32 (*m_resolveOwnHost)() = nullptr;
  StaticString32_t m_lanServerName;
  SessionInfo m_sessionInfo;
  bool m_isDedicated = false;
  bool m_observer = false;
  bool m_hasInitMessage = false;
  u32 m_luaRpcCounter = 0;
  bool m_closedForNewPlayers = false;
  bool m_mpCheck = true;
  bool m_loadingMode = false;
  bool m_inUpdate = false;
  bool m_closedInDispatch = false;
  u8 m_authToken[32] = {};
  f32 m_connectTimer = 0.0f;
  i32 m_smoothedPing = -1;
  f32 m_lastStep = 0.0f;            // seconds, the last Step's
  f32 m_pendingLoadingTime = -1.0f; // seconds; below 0: none to send
  u32 m_droppedPackets = 0;
  DispatchTally m_dispatchTally;
  bool m_hasServerKeys = false;
  bool m_hasExpectedKey = false;
  u8 m_serverPublicKey[64] = {};
  u8 m_serverPrivateKey[32] = {};
  u8 m_expectedServerKey[64] = {};
  bool m_serverEncrypts = false;
  bool m_serverLinkSecure = false;
  u32 m_secureLinks = 0;
  u32 m_plainLinks = 0;
  // Every transport slot is held by a player or a connection that has not logged in yet.
  bool ServerFull() const;
  bool m_applyingNetworkValue = false;
  SideTextBudget m_textBudget[kMaxSessions];
  // ERROR and FATAL lines of any thread, waiting for the next step to forward them.
  struct QueuedLine {
    u32 level;
    std::string text;
  };
  std::mutex m_errorLock;
  std::vector<QueuedLine> m_errorQueue;
  u32 m_errorsDropped = 0;
  // Statistics: the step's own clock (the sum of its real steps), the traffic records and the
  // transport's running totals last seen.
  f64 m_realTime = 0.0;
  f64 m_trafficStart = 0.0;
  f64 m_secondMark = 0.0;
  f64 m_lossWarnTime = -1.0e9;
  f32 m_lossWarned = -1.0f;
  u64 m_lastTotals[3] = {};
  std::vector<TrafficRecord> m_traffic;
  Dict m_trafficSummary;
  f32 m_snapshotLoss[kMaxSessions] = {};
  MetricsInstance* m_readyGauge = nullptr;
  MetricsInstance* m_queueLength = nullptr;
  MetricsInstance* m_sentBytes[kMaxSessions] = {};
  MetricsInstance* m_receivedBytes[kMaxSessions] = {};
  std::vector<u8> m_packetCopy;
  std::vector<u8> m_framed;
  BitStream m_out;
};
