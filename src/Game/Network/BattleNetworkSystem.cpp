/*
 * Runs a game's network connection, as server or as client, over one RelNet peer. Step drains the
 * peer's queue through HandlePacket, which unframes game messages and hands them to
 * OnReceiveServer or OnReceiveClient; those move NetSession records through their states. A log-in
 * goes HELLO, LOGIN, synced variables, INIT, LEVEL_LOAD, READY, and a server keeps a newcomer in
 * m_pending until Admit moves it to a slot of m_sessions. Outgoing messages are mostly built in
 * the shared buffer m_out and framed by SendPacket, so a message must be sent before the next one
 * is begun. Close ends either role and clears the records, and it can run inside a packet handler,
 * which is why callers test IsActive again afterwards.
 */
#include "Game/Network/BattleNetworkSystem.h"

#include "Game/Network/RefusalLog.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/Hash.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Time/Timer.h"
#include "Core/Stats/Stats.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "Engine/UI/ImGui.h"
#include "Net/MetricsRegistry.h"
#include "Net/RelNet/PeerPlugin.h"
#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/ServerKeys.h"
#include "Core/Utils/Crypto/SecureMemory.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/GameIdentity.h"
#include "Game/Network/LanDiscovery.h"
#include "Net/LanLocator.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/LuaRemoteCalls.h"
#include "Game/Network/SnapshotManager.h"

using RelNet::RelNetGUID;
using RelNet::SystemAddress;

// The first port a server tries, and the port a client uses when it is given port 0.
static CVar cv_gamePort("net_gamePort", "35000", 1, 65535);
// Non-zero lets a server of any mode search upward from net_gamePort; a dedicated server searches
// regardless.
static CVar cv_autoGamePort("net_autoGamePort", CVAR_INT, "0");
static CVar cv_dedicated("sv_dedicated", CVAR_INT, "0");
// Read when a server opens and cut to kMaxSessions there; a later change goes through
// SetMaxPlayers.
static CVar cv_maxClients("sv_maxClients", "32", 0, 32);
// Synced, so clients follow the server's value. ValidateNetworkCvar refuses changes to cheat
// variables during a game while this is off.
static CVar cv_allowCheats("net_allowCheats", "0", 0, 1, CVAR_SYNCED);
static CVar cv_sendErrors("sv_sendErrorsToClients", "0", 0, 1, 0x2000);
// The server's transport key pair: a file name in the user folder, or an absolute path. Made at the
// first start when missing; empty: the server does not encrypt.
static CVar cv_serverKeyFile("net_serverKeyFile", CVAR_STRING, "server_transport.key");

namespace {
// Process-wide: the start-up and the game interface read it after the connection is gone.
std::atomic<i32> s_lastKnownMtu{0};
}  // namespace

namespace {

// Indexed by the reason number, which travels as one byte, so the order is part of the protocol:
// KICK is 6, for example. A name inserted in the middle would shift the later ones.
const char* const kReasonNames[] = {
    "NETWORK_FAIL", "TOO_MANY_PLAYERS", "BAD_PROTO_VERSION", "BAD_GAME_VERSION", "BAD_GAMEDATA_VERSION",
    "BAD_LEVEL", "KICK", "QUIT", "CLIENT_QUIT", "CLIENT_QUIT_NO_RECONNECT", "GAMEPLAY_DOES_NOT_ACCEPT",
    "GAME_FINISHED", "CLIENT_COULD_NOT_CONNECT", "MASTER_SERVER_CONNECTION_FAILED", "FAIL_LOAD_USER",
    "BAD_AUTH_TOKEN", "XBOX_SESSION_ERROR", "", "KICK_AFK", "KICK_INVALID_CAR", "KICK_INVENTORY_FULL",
    "KICK_INSUFFICIENT_STAMINA", "KICK_CAR_PART_EXPIRED", "PARTY_QUIT", "RETURN_TO_MATCHMACKER",
    "MANUALLY_RETURN_TO_MATCHMACKER", "CUSTOM_GAME_QUIT", "MISSION_NOT_SCHEDULED", "CAPTCHA_REQUIRED",
    "KICK_NO_PARTICIPATION_IN_GAME", "KICK_EXCESSIVE_BOT", "INSTANCE_TRANSFER", "KICK_TIMEOUT", "GAME_DISBANDED",
    "GAME_SHUTDOWN",
};

// Translates the game's reliability number into the transport's mode. An unknown number trips the
// check and, if execution goes on, is sent reliably and in order.
RelNet::DeliveryMode ModeOf(u32 reliability) {
  switch (reliability) {
    case 0: return RelNet::DeliveryMode::Unreliable;
    case kNetUnreliableSequenced: return RelNet::DeliveryMode::UnreliableSequenced;
    case kNetReliableOrdered: return RelNet::DeliveryMode::ReliableOrdered;
  }
  CORE_CHECK(false && "unknown reliability");
  return RelNet::DeliveryMode::ReliableOrdered;
}

// Four dot-separated parts: the first three must agree; anything else must be equal.
bool BuildsCompatible(const char* a, const char* b) {
  auto parts = [](const char* s) {
    u32 n = 1;
    for (; *s; ++s) n += *s == '.';
    return n;
  };
  // One short text is enough to demand full equality, so "local" matches nothing but "local".
  if (parts(a) < 4 || parts(b) < 4) return std::strcmp(a, b) == 0;
  u32 dots = 0;
  for (; *a && *b; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '.' && ++dots == 3) return true;
  }
  // Both texts hold at least three dots at this point, so the loop normally decides before either
  // one ends.
  return false;
}

// The system that the console command, the log listener and the variable hook below work on. It is
// not owned; Install sets it and the destructor clears it if it still points to that object.
BattleNetworkSystem* s_installed = nullptr;

// Accepts plain decimal digits without sign or spaces and leaves out untouched on failure. Ten
// digits at most keep the sum far inside 64 bits, so the range test comes last: "4294967296"
// passes the loop and is refused there.
bool ParseUnsigned(StringView text, u32& out) {
  if (text.len == 0 || text.len > 10) return false;
  u64 v = 0;
  for (u32 i = 0; i < text.len; ++i) {
    if (text.ptr[i] < '0' || text.ptr[i] > '9') return false;
    v = v * 10 + u32(text.ptr[i] - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  out = u32(v);
  return true;
}

void DisconnectClientCommand(const CmdArgs& args) {
  BattleNetworkSystem* net = s_installed;
  if (!net || !net->IsActive() || !net->IsServer()) {
    CORE_LOG(LOG_ERROR, "Net.DisconnectClient: no active network game");
    return;
  }
  // The count includes the command's own name, so three means that a client and a reason were
  // given.
  if (args.Count() < 3) {
    CORE_LOG(LOG_ERROR, "Net.DisconnectClient: not enough arguments");
    return;
  }
  // The silent flag stays 0 when the fourth word is left out, so the client is told the reason.
  u32 client = 0, reason = 0, silent = 0;
  if (!ParseUnsigned(args.Arg(1), client) || !ParseUnsigned(args.Arg(2), reason) ||
      (args.Count() > 3 && !ParseUnsigned(args.Arg(3), silent))) {
    CORE_LOG(LOG_ERROR, "Net.DisconnectClient: arguments are a client number, a reason and a silent flag");
    return;
  }
  // The range test must come first: IsClientConnected checks its argument and would trap on a
  // number typed too large.
  if (client >= BattleNetworkSystem::kMaxSessions || !net->IsClientConnected(client)) {
    CORE_LOG(LOG_ERROR, "Net.DisconnectClient: client %u not connected", client);
    return;
  }
  net->DisconnectClient(client, reason, silent != 0);
}

ConsoleCommand s_disconnectClient("Net.DisconnectClient", DisconnectClientCommand);

// Printable text of a peer's line: control bytes become spaces, so that a peer cannot forge log lines.
void CleanText(char* text) {
  // The cast to u8 matters where char is signed: bytes from 0x80 up would otherwise be negative
  // and count as control bytes, which would destroy UTF-8 text.
  for (char* c = text; *c; ++c)
    if (u8(*c) < 0x20 || u8(*c) == 0x7F) *c = ' ';
}

}  // namespace

// Runs on whatever thread logs the line: the line is queued for the next network step.
struct NetworkErrorLogListener : ILogListener {
  // Bounds the memory a flood of errors can take between two steps; lines beyond it are counted,
  // not kept.
  static constexpr u32 kMaxQueued = 256;
  void Write(u32 level, const char*, int, const char* text) override {
    // Stops a line logged on this thread from inside Write from entering again, which would
    // recurse or take m_errorLock twice. Other threads have their own flag and are not held up by
    // it.
    static thread_local bool running = false;
    if (running) return;
    running = true;
    BattleNetworkSystem* net = s_installed;
    if (net && cv_sendErrors.Bool()) {
      // SendQueuedErrors swaps the queue out under the same lock, from the thread that runs Step.
      std::lock_guard<std::mutex> hold(net->m_errorLock);
      if (net->m_errorQueue.size() < kMaxQueued)
        net->m_errorQueue.push_back({level, text});
      else
        ++net->m_errorsDropped;
    }
    running = false;
  }
};
static NetworkErrorLogListener s_errorListener;

namespace {
// The transport's reports of packets its reliability layer cannot parse.
struct RelPlug : RelNet::PeerPlugin {
  bool WantsLinkEvents() override { return true; }
  // Notices that are not errors are dropped here.
  void LinkNotice(const char* text, u32 bits, const SystemAddress& address, bool isError) override {
    if (isError)
      CORE_LOG(LOG_WARNING, "RelPlug: OnReliabilityLayerPacketError( %s, bitsUsed %d, %s )", address.ToText(true),
               int(bits), text);
  }
};
RelPlug s_relPlug;

// Short form, so that the class's methods can call it without the namespace.
MetricsInstance* Instrument(i32 type, const char* name, StringView labels, f64 base) {
  return NetworkStats::Instrument(type, name, labels, base);
}
}  // namespace

// Null while the telemetry registry is not started (the instruments are made once it is).
MetricsInstance* NetworkStats::Instrument(i32 type, const char* name, StringView labels, f64 base) {
  MetricsRegistry& r = MetricsRegistry::Get();
  // Held over both the started test and the lookup, so the registry cannot change between the two.
  std::lock_guard<std::recursive_mutex> hold(r.Lock());
  if (!r.IsStarted()) return nullptr;
  // The base applies to histograms alone; the other types ignore it. Callers keep the returned
  // pointer and have to accept null.
  return type == kMetricsHistogram ? r.GetHistogram(StringView(name), labels, base)
                                   : r.GetSeries(type, StringView(name), labels);
}

// Hook that Install gives to CVar; false refuses a change. It treats the variable as already
// holding the new value: SendNetSyncCvar sends what the variable contains, and cv_allowCheats is
// tested for being off after the change. Outside an active game everything passes.
bool ValidateNetworkCvar(CVar* variable) {
  BattleNetworkSystem* net = s_installed;
  if (!net || !net->IsActive()) return true;
  if (variable->HasFlag(CVAR_CHEAT) && !cv_allowCheats.Bool()) return false;
  if (variable->HasFlag(CVAR_SYNCED)) {
    // On a client a synced variable may change just while ReadNetSyncCvar has
    // m_applyingNetworkValue set, that is, when the value came from the server.
    if (!net->IsServer() && !net->m_applyingNetworkValue) return false;
    // kNetNoClient as the target means every client that is loading or ready.
    if (net->IsServer()) net->SendNetSyncCvar(*variable, kNetNoClient);
  }
  // Cheats switched off during a game take every cheat back to its default.
  if (variable == &cv_allowCheats && !cv_allowCheats.Bool()) CVarRegistry::ResetCheatVariables();
  return true;
}

namespace NetworkStats {
namespace {
// The two groups differ in their interval: one second for the counters, zero for the samples,
// which are updated with each step.
struct Groups {
  StatGroup perSecond;
  StatGroup perFrame;
  Groups() {
    perSecond.Init("Network per Second", 1.0f, 16);
    perFrame.Init("Network per Frame", 0.0f, 16);
  }
};
// Built at the first use, so counters can be asked for without depending on the order in which
// static objects are constructed.
Groups& TheGroups() {
  static Groups groups;
  return groups;
}
}  // namespace

// Finds or creates the counter by name and returns the atomic itself; callers add to it directly.
std::atomic<i32>& Counter(const char* name) {
  return *TheGroups().perSecond.FindOrAddCounter(StringView(name), StringView(), true);
}

// An item is created the first time its name is sampled, so a new statistic needs no registration.
void Sample(const char* name, f32 value) {
  StatGroup& g = TheGroups().perFrame;
  g.AddSample(g.FindOrAddItem(StringView(name), StringView(), 0, true, 0, 0, StringView()), value);
}

void Update() {
  TheGroups().perSecond.Update();
  TheGroups().perFrame.Update();
}
}  // namespace NetworkStats

// Switches the global pointers, the variable hook and the error listener together, so that none of
// them is left pointing at a system that is gone. Null undoes all of it.
void BattleNetworkSystem::Install(BattleNetworkSystem* system) {
  s_installed = system;
  GNetworkSystem = system;
  CVar::SetValidateHook(system ? ValidateNetworkCvar : nullptr);
  if (system)
    LogDispatcher::AddListener(&s_errorListener, LOG_ERROR | LOG_FATAL);
  else
    LogDispatcher::RemoveListener(&s_errorListener);
}

// The number may come straight from a peer's byte, so one past the table, such as 200, gives an
// empty name instead of a read beyond the array.
const char* DisconnectReasonName(u32 reason) {
  return reason < sizeof(kReasonNames) / sizeof(kReasonNames[0]) ? kReasonNames[reason] : "";
}

BattleNetworkSystem::BattleNetworkSystem() {
  // The transport allocates from the engine heap from the first peer on, so that its blocks are
  // counted with the rest; the swap is made once per process (a test's server and client share it).
  static const bool s_transportOnEngineHeap = (RelNet::InstallEngineAllocator(), true);
  (void)s_transportOnEngineHeap;
  // Must follow the allocator swap above, so that the peer takes its blocks from the allocator
  // that will also release them.
  m_peer = new RelNet::RelPeer();
  m_codec.LoadDictionary("gamedata/zstd/zstdDict");
  m_peer->SetPeriodicPing(true);
  m_peer->AddPlugin(&s_relPlug);
  // A small start; opening or joining a game raises it to 32768, and Close gives the memory back.
  m_packetCopy.reserve(2048);
  // Sends reuse one framed buffer: room up to the length the sends call too long keeps a new longest
  // snapshot chunk from taking a block mid-battle.
  m_framed.reserve(GamePacket::kLongPacketBytes + GamePacket::kHashBytes);
  m_codec.KeepRoomFor(GamePacket::kLongPacketBytes);
  // Lets Admit accept a client whose build does not match. The game data hash is still compared.
  if (CommandLine::HasArg("-nompcheck")) m_mpCheck = false;
}

BattleNetworkSystem::~BattleNetworkSystem() {
  if (IsActive()) {
    // The game layer may already be gone: the close is not reported to it.
    CORE_LOG(LOG_ERROR, "NetworkSystem destroyed while a game is open; closing it");
    // Cleared before Close, which calls the link in several places when it is set.
    m_link = nullptr;
    Close(QUIT);
  }
  // The plug-in is a static object that outlives the peer, so it is detached before the peer is
  // deleted.
  m_peer->RemovePlugin(&s_relPlug);
  delete m_peer;
  m_codec.SaveCapture();
  // Another system may have been installed since; that one stays in place.
  if (s_installed == this) Install(nullptr);
}

// Copies both keys. They take effect at the next OpenServer, which passes them to the peer; a
// running server is not changed.
void BattleNetworkSystem::SetServerKeys(const u8 publicKey[64], const u8 privateKey[32]) {
  std::memcpy(m_serverPublicKey, publicKey, 64);
  std::memcpy(m_serverPrivateKey, privateKey, 32);
  m_hasServerKeys = true;
}

// Makes the next CL_Connect demand this very key from the server. Without it the client connects
// with no key specification.
void BattleNetworkSystem::SetExpectedServerKey(const u8 publicKey[64]) {
  std::memcpy(m_expectedServerKey, publicKey, 64);
  m_hasExpectedKey = true;
}

// Resolves the key file's path, loads or creates the pair and hands it to SetServerKeys. True with
// an empty file name means that no key was wanted; false means that one was wanted and could not
// be had.
bool BattleNetworkSystem::LoadServerKeys() {
  const char* name = cv_serverKeyFile.GetString();
  if (!name[0]) return true;
  char path[1024];
  int length = 0;
  // A leading slash marks an absolute path; anything else is placed in the user folder, which must
  // be ready by then.
  if (name[0] == '/') {
    length = std::snprintf(path, sizeof(path), "%s", name);
  } else if (Platform::UserPathsReady() && !Platform_GetGameUserDir().Empty()) {
    length = std::snprintf(path, sizeof(path), "%s/%s", Platform_GetGameUserDir().c_str(), name);
  } else {
    CORE_LOG(LOG_ERROR, "server: no user folder for the transport key file '%s'", name);
    return false;
  }
  // A cut path would name another file.
  if (length < 0 || size_t(length) >= sizeof(path)) {
    CORE_LOG(LOG_ERROR, "server: the transport key file's path is too long ('%s')", name);
    return false;
  }
  u8 pub[64], priv[32];
  const RelNet::KeyFileResult r = RelNet::LoadOrCreateServerKeys(path, pub, priv);
  if (r != RelNet::KeyFileResult::kLoaded && r != RelNet::KeyFileResult::kCreated) {
    // An operator's key that cannot be used is not replaced, nor does the server open without it.
    CORE_LOG(LOG_ERROR, "server: transport key file '%s' %s; the server does not open", path,
             RelNet::KeyFileResultText(r));
    return false;
  }
  SetServerKeys(pub, priv);
  // The local copy is no longer needed. A plain memset just before the array goes out of use could
  // be optimised away, hence the wiping function; the working copy stays in m_serverPrivateKey.
  SecureWipe(priv, sizeof(priv));
  char text[RelNet::kPublicKeyTextChars + 1];
  RelNet::PublicKeyToText(pub, text);
  CORE_LOG(LOG_INFO, "server: transport key pair %s ('%s'); public key %s",
           r == RelNet::KeyFileResult::kCreated ? "created" : "loaded", path, text);
  return true;
}

// Adds admitted and pending records together and compares the sum with one table's size. Step uses
// the answer to give silent newcomers less time while places are scarce.
bool BattleNetworkSystem::ServerFull() const {
  u32 held = 0;
  for (u32 i = 0; i < kMaxSessions; ++i)
    held += u32(m_sessions[i].state != SessionState::NONE) + u32(m_pending[i].state != SessionState::NONE);
  return held >= kMaxSessions;
}

// Activity is the peer's running state, not a flag of this class, so it turns true inside Startup
// and false with Shutdown.
bool BattleNetworkSystem::IsActive() const { return m_peer && m_peer->IsRunning(); }

// Without a link the build reads "local", a text that Admit also accepts from a client whatever
// the server's build is.
const char* BattleNetworkSystem::BuildText() const { return m_link ? m_link->BuildText() : "local"; }

void BattleNetworkSystem::ResetRecords() {
  for (u32 i = 0; i < kMaxSessions; ++i) {
    m_sessions[i].Reset();
    m_pending[i].Reset();
  }
}

// Draws the number that a client must mix into its log-in answer, one per incoming connection.
u32 BattleNetworkSystem::DrawChallenge() {
  // The operating system's random source: a challenge must not be guessable, nor shift the
  // gameplay's shared draws.
  u32 value = 0;
  // If the system source fails, the tick counter, spread by a multiplication, supplies a value and
  // the handshake goes on.
  if (!RelNet::ReadSystemRandom(&value, sizeof(value))) value = u32(CoreTimer::ReadTicks() * 2654435761u);
  return value;
}

// ---------------------------------------------------------------------------- opening and closing

bool BattleNetworkSystem::OpenServer(NetworkMode mode, const SessionInfo* info) {
  // A game opened beside a live back-end session would take the player away from it (every mode).
  if (m_link && m_link->BackEndConnectionActive()) {
    CORE_LOG(LOG_ERROR, "NetworkSystem. could not use LAN multiplayer while connected to master server");
    return false;
  }
  // A dedicated server has to bring its session info, since the HELLO message sends it to the
  // clients, and a game already open must be closed first.
  CORE_CHECK(!(mode == DEDICATED_SERVER && !info) && !IsActive());
  CVarRegistry::ResetCheatVariables();
  // One record must exist from the start because SendPacket and PerSecondStep write to back(). A
  // record covers ten seconds, so the reserve of 90 lasts fifteen minutes before the vector grows.
  m_traffic.assign(1, TrafficRecord());
  m_traffic.reserve(90);
  // The traffic records and the one-second mark count from the same moment.
  m_trafficStart = m_secondMark = m_realTime;
  for (u64& t : m_lastTotals) t = 0;
  m_mode = mode;
  // The limit on players; the tables keep their full size of kMaxSessions whatever it is.
  m_maxPlayers = u32(cv_maxClients.Int()) < kMaxSessions ? u32(cv_maxClients.Int()) : kMaxSessions;
  if (info) {
    m_sessionInfo = SessionInfo();
    m_sessionInfo.gsid = info->gsid;
    m_sessionInfo.value = info->value;
    m_sessionInfo.text = info->text;
    std::memcpy(m_sessionInfo.hostName, info->hostName, sizeof(m_sessionInfo.hostName));
    // The array is copied whole, so the last byte is set to zero in case the caller's text filled
    // it; strlen is used on it later.
    m_sessionInfo.hostName[sizeof(m_sessionInfo.hostName) - 1] = 0;
  } else {
    m_sessionInfo = SessionInfo();
  }
  // The peer is reused from game to game, so the security settings of the last one are taken off
  // first.
  m_peer->ClearSecurity();
  m_serverEncrypts = false;
  m_secureLinks = m_plainLinks = 0;
  if (m_hasServerKeys) {
    m_serverEncrypts = m_peer->InitializeSecurity(m_serverPublicKey, m_serverPrivateKey, false);
    if (!m_serverEncrypts) CORE_LOG(LOG_ERROR, "RelNet::InitializeSecurity failed");
  } else {
    CORE_LOG(LOG_WARNING, "server: no transport keys configured; the battle traffic is not encrypted");
  }
  const u32 base = u32(cv_gamePort.Int());
  RelNet::SocketDescription socket;
  if (mode == DEDICATED_SERVER || cv_autoGamePort.Bool()) {
    // Tries one port after another until the peer runs; IsActive is the test, so Startup's result
    // is not needed. With base 35000 the next tries are 35001 and 35002, and the search stops
    // before it passes 65535, where the u16 would wrap.
    for (u32 i = 0; i < kPortSearch && !IsActive() && base + i <= 65535; ++i) {
      socket.port = u16(base + i);
      m_peer->Startup(kMaxSessions, &socket, 1);
    }
    if (!IsActive()) {
      CORE_LOG(LOG_ERROR, "NetworkSystem::OpenServer failed; ports in range[ %d, %d ] checked", base,
               base + kPortSearch - 1);
      return false;
    }
  } else {
    // Without the search the configured port is the only one tried, and failure is reported with
    // the transport's code.
    socket.port = u16(base);
    const RelNet::StartResult r = m_peer->Startup(kMaxSessions, &socket, 1);
    if (r != RelNet::StartResult::Started) {
      CORE_LOG(LOG_ERROR, "NetworkSystem::OpenServer failed, error code: %d", int(r));
      return false;
    }
  }
  // Until its log-in is accepted a link may hold only a log-in's worth of split parts: strangers that
  // never log in cannot park the peer's memory in assemblies that never complete.
  m_peer->SetSplitBytesBeforeAdmission(kSplitBytesBeforeLogin);
  // Belongs to the same stage as the limit above: it bounds how many links one address may hold
  // before a log-in is accepted.
  m_peer->SetConnectionsBeforeAdmissionPerAddress(kConnectionsBeforeLoginPerAddress);
  // The transport may take more links than there are player places; the player limit is applied in
  // Admit, when a slot is chosen. Zero turns newcomers away at the transport.
  m_peer->SetIncomingLimit(u16(m_closedForNewPlayers ? 0 : kMaxSessions));
  // The session count also tells the roles apart in the send methods: a server has kMaxSessions, a
  // client 1, and with no game it is 0.
  m_sessionCount = kMaxSessions;
  ResetRecords();
  m_isDedicated = cv_dedicated.Bool();
  // On a server that is not dedicated, slot 0 belongs to the host's own player, so clients are
  // numbered from 1 and loops over clients start at this value. A dedicated server has no such
  // player.
  m_firstClientNum = m_isDedicated ? 0 : 1;
  m_clientNum = m_isDedicated ? kNetNoClient : 0;
  m_packetCopy.reserve(32768);
  // Received packets are captured on the server side; CL_Connect switches this off.
  m_codec.SetCaptureReceived(true);
  if (m_link) m_link->ResetVoiceChat(NetworkGameLink::kVoiceServer, !m_isDedicated);
  CORE_LOG(LOG_INFO, "server: started at port %d", int(ServerPort()));
  // Comes last because the announcement contains the port that was really bound, which the search
  // may have moved.
  if (mode == LAN_LOCATOR) RegisterLanServer();
  return true;
}

// ---------------------------------------------------------------------------- LAN discovery

void BattleNetworkSystem::RegisterLanServer() {
  // A locator set on this object replaces the shared one. The other two LAN methods choose in the
  // same way, so all three talk to the same locator.
  LanLocator& locator = m_lanLocator ? *m_lanLocator : LanLocator::Get();
  LanLocatorEntry entry;
  MakeLanServiceName(entry.name, GameIdentity().productName.View());
  // Kept for UnregisterLanServer: the entry is found again by this name even if the host's
  // nickname changes meanwhile.
  m_lanServerName = m_link ? m_link->HostNickname() : "";
  entry.type = m_lanServerName;
  const RelNet::SystemAddress bound = m_peer->GetBoundAddress(0);
  // The bound address can be unfit to give to others, so the advertised host is worked out from
  // it, with a resolver that can be replaced.
  const u32 host = LanAdvertisedHost(bound.IPv4HostOrder(), m_resolveOwnHost ? m_resolveOwnHost : &ResolveOwnHostName);
  MakeLanServerUrl(entry.url, host, bound.portHost);
  entry.properties.SetInt(SharedStringKey("maxPlayers"), i32(m_maxPlayers));
  NetworkGameLink* link = m_link;
  // Captures the link's pointer and not this object, so the link has to outlive the registration,
  // which Close ends.
  entry.refresh = [link](Dict& info) {
    if (link) link->CompleteLanInfo(info);
  };
  locator.Register(entry);
}

void BattleNetworkSystem::UnregisterLanServer() {
  LanLocator& locator = m_lanLocator ? *m_lanLocator : LanLocator::Get();
  // Built by the same function from the same product name as at registration, so the two service
  // names match.
  StaticString32_t service;
  MakeLanServiceName(service, GameIdentity().productName.View());
  locator.Unregister(service.View(), m_lanServerName.View());
  m_lanServerName.Clear();
}

void BattleNetworkSystem::StartLanSearch() {
  LanLocator& locator = m_lanLocator ? *m_lanLocator : LanLocator::Get();
  StaticString32_t service;
  MakeLanServiceName(service, GameIdentity().productName.View());
  LanLocatorSearch* search = locator.Find(service.View(), kLanSearchTimeoutMs);
  // Captures nothing, so a late answer does not depend on this object. The script state is fetched
  // when the replies arrive.
  search->callback = [](const LanLocatorResult* results, u32 count) {
    DeliverLanReplies(ScriptSystem::GetState(), results, count);
  };
}

bool BattleNetworkSystem::CL_Connect(const char* address, u16 port, NetworkMode mode, const u8 token[32], u64 gsid,
                                     bool observer) {
  // Comes before the other tests, so a test drive is ended even if the connection is then refused.
  if (m_link) m_link->EndTestDrive();
  if (IsActive()) {
    CORE_CHECK(!IsServer());
    // A second request during the connection attempt is refused quietly; one after it has got
    // further is a programming error and trips the check below.
    if (CL_IsConnecting()) return false;
    CORE_CHECK(false && "CL_Connect while connected");
    return false;
  }
  if (mode == LAN_LOCATOR && m_link && m_link->BackEndConnectionActive()) {
    CORE_LOG(LOG_ERROR, "NetworkSystem. could not use LAN_LOCATOR connection while connected to master server");
    return false;
  }
  m_mode = mode;
  // The caller supplies just the session id; a dedicated server's HELLO fills in the rest.
  m_sessionInfo = SessionInfo();
  m_sessionInfo.gsid = gsid;
  if (port == 0) port = u16(cv_gamePort.Int());
  CVarRegistry::ResetCheatVariables();
  m_traffic.assign(1, TrafficRecord());
  m_traffic.reserve(90);
  m_trafficStart = m_secondMark = m_realTime;
  for (u64& t : m_lastTotals) t = 0;
  m_peer->ClearSecurity();
  RelNet::SocketDescription socket;
  RelNet::StartResult r = m_peer->Startup(1, &socket, 1);
  // Only a failed thread start is worth repeating, up to two more times. Any other result, such as
  // a socket error, falls through to the failure branch at once.
  for (u32 retries = 2; r == RelNet::StartResult::ThreadFailed && retries > 0; --retries) {
    CORE_LOG(LOG_WARNING, "NetworkSystem::CL_Connect failed w/ error code: %d. retry %d", int(r), int(retries));
    r = m_peer->Startup(1, &socket, 1);
  }
  if (r != RelNet::StartResult::Started) {
    CORE_LOG(LOG_WARNING, "NetworkSystem::CL_Connect failed w/ error code: %d", int(r));
    return false;
  }
  // A count of 1 makes this object a client to CL_IsPlaying and CL_IsConnecting; record 0 stands
  // for the server.
  m_sessionCount = 1;
  m_sessions[0].Reset();
  m_observer = observer;
  // Kept until the server's challenge arrives; the log-in then carries a hash of it instead of the
  // token.
  std::memcpy(m_authToken, token, sizeof(m_authToken));
  m_packetCopy.reserve(32768);
  m_codec.SetCaptureReceived(false);
  m_hasInitMessage = false;
  m_clientNum = kNetNoClient;
  m_serverLinkSecure = false;
  RelNet::ServerKeySpec keys;
  if (m_hasExpectedKey) {
    keys.mode = RelNet::KeyMode::KnownKey;
    keys.serverPublicKey = m_expectedServerKey;
  }
  const RelNet::ConnectResult c =
      m_peer->Connect(address, port, nullptr, 0, m_hasExpectedKey ? &keys : nullptr, 0, 12, 500, 0);
  // Started means that the attempt is under way. The outcome comes later as a packet,
  // ConnectAccepted or a failure, or the timer in Step gives up.
  if (c != RelNet::ConnectResult::Started) {
    CORE_LOG(LOG_WARNING, "client: couldn't connect to %s", address);
    // The peer is already running here, so a plain return would leave the system active; Close
    // shuts it down.
    Close(CLIENT_COULD_NOT_CONNECT);
    return false;
  }
  if (m_link) m_link->ResetVoiceChat(NetworkGameLink::kVoiceClient, false);
  CORE_LOG(LOG_INFO, "client: start connecting to %s:%d...", address, int(port));
  m_connectTimer = kConnectTimeout;
  return true;
}

// Splits "host:port", resolves the host to a numeric address and joins in LAN mode. A missing,
// unreadable or out-of-range port becomes 0, which CL_Connect replaces with net_gamePort.
bool BattleNetworkSystem::CL_ConnectToHost(const char* hostAndPort, bool observer) {
  char host[256];
  // A copy is needed because the colon is overwritten with a zero byte to end the host name.
  std::snprintf(host, sizeof(host), "%s", hostAndPort);
  u16 port = 0;
  if (char* colon = std::strchr(host, ':')) {
    *colon = 0;
    const long p = std::strtol(colon + 1, nullptr, 10);
    port = p > 0 && p <= 65535 ? u16(p) : 0;
  }
  SystemAddress resolved;
  if (!resolved.ParseText(host)) {
    CORE_LOG(LOG_ERROR, "Couldn't resolve host '%s'", host);
    return false;
  }
  char dotted[64];
  resolved.ToText(false, dotted);
  const u8 token[32] = {};
  return CL_Connect(dotted, port, LAN_LOCATOR, token, 0, observer);
}

// Remembered outside a game too, so a server opened later starts closed. Players already connected
// are not touched.
void BattleNetworkSystem::SetClosedForNewPlayers(bool closed) {
  m_closedForNewPlayers = closed;
  if (IsActive() && IsServer()) m_peer->SetIncomingLimit(u16(closed ? 0 : m_maxPlayers));
}

// Changes what Admit and the transport accept from now on and disconnects nobody. While the server
// is closed the transport's limit stays 0.
void BattleNetworkSystem::SetMaxPlayers(u32 n) {
  m_maxPlayers = n < kMaxSessions ? n : kMaxSessions;
  if (IsActive() && IsServer() && !m_closedForNewPlayers) m_peer->SetIncomingLimit(u16(m_maxPlayers));
}

// Starts a disconnect; the record is not freed here. It stays in DISCONNECTING until the transport
// reports the end or the grace time runs out in Step, and then OnDisconnected resets it. A call on
// a record already leaving keeps the first reason and only closes the link again.
void BattleNetworkSystem::DisconnectRecord(NetSession& record, u32 reason, bool silent) {
  if (record.state != SessionState::NONE && record.state != SessionState::DISCONNECTING) {
    record.disconnectReason = reason;
    record.state = SessionState::DISCONNECTING;
    record.disconnectTimer = kDisconnectGrace;
    if (!silent) {
      // Handed to the peer as two plain bytes, without SendPacket's framing. It goes out at high
      // priority and the close below at low, so that the client learns the reason before the link
      // ends.
      const u8 message[2] = {GamePacket::kDisconnectReasonId, u8(reason)};
      m_peer->Send(message, 2, RelNet::SendPriority::High, RelNet::DeliveryMode::ReliableOrdered, 0, record.guid,
                   false);
    }
  }
  m_peer->CloseConnection(record.guid, !silent, 0, RelNet::SendPriority::Low);
}

// For a GUID that no record holds there is no place for a reason, so the link is just closed.
void BattleNetworkSystem::DisconnectSession(const RelNetGUID& guid, u32 reason, bool silent) {
  bool pending = false;
  if (NetSession* record = FindByGuid(guid, pending)) {
    DisconnectRecord(*record, reason, silent);
    return;
  }
  m_peer->CloseConnection(guid, !silent, 0, RelNet::SendPriority::Low);
}

void BattleNetworkSystem::DisconnectClient(u32 clientNum, u32 reason, bool silent) {
  CORE_CHECK(clientNum < m_sessionCount && m_sessions[clientNum].state != SessionState::NONE);
  // A leaving client gets no further snapshot from this moment, not only once its link is gone.
  if (m_sessions[clientNum].state != SessionState::DISCONNECTING)
    if (SnapshotManager* snapshots = SnapshotManager::Get(); snapshots && snapshots->ServesNetwork(this))
      snapshots->ResetClient(clientNum);
  DisconnectRecord(m_sessions[clientNum], reason, silent);
}

// Picks the reason by role: a server quits for everybody, a client for itself.
void BattleNetworkSystem::Disconnect() {
  if (IsActive()) Close(IsServer() ? QUIT : CLIENT_QUIT);
}

// Ends the game in either role. Sessions are logged and told the reason while the peer still runs,
// then the peer is shut down, the state is cleared, and the link hears of it near the end. A call
// without an active game does nothing, so closing twice is harmless.
void BattleNetworkSystem::Close(u32 reason) {
  if (!IsActive()) return;
  if (m_link) m_link->ResetVoiceChat(NetworkGameLink::kVoiceOff, false);
  // Taken once at the start, because the state it rests on is cleared further down while the
  // answer is still needed.
  const bool server = IsServer();
  if (server) {
    for (NetSession& p : m_pending)
      if (p.state != SessionState::NONE) DisconnectRecord(p, reason, false);
    for (u32 i = m_firstClientNum; i < m_sessionCount; ++i) {
      if (m_sessions[i].state == SessionState::NONE) continue;
      // The log line comes before DisconnectRecord and before the shutdown, since the MTU can be
      // asked for only while the peer runs.
      LogSessionEnd("server: client", m_sessions[i], i32(i), GetMtu(i));
      if (m_link && m_mode == DEDICATED_SERVER) m_link->OnDedicatedClientLeft(i, reason);
      DisconnectRecord(m_sessions[i], reason, false);
    }
    CORE_LOG(LOG_INFO, "server: successfully closed. %s", DisconnectReasonName(reason));
  } else {
    if (m_sessions[0].state != SessionState::NONE) {
      const i32 mtu = GetMtu(0);
      // Lets LastKnownMtu answer after this object's connection is over.
      s_lastKnownMtu.store(mtu, std::memory_order_relaxed);
      LogSessionEnd("client:", m_sessions[0], -1, mtu, ", ");
      DisconnectRecord(m_sessions[0], reason, false);
    }
    CORE_LOG(LOG_INFO, "client: connection closed. %s", DisconnectReasonName(reason));
  }
  // Has to precede the next opening, which throws the traffic records away.
  LogTrafficSummary();
  if (server && m_mode == LAN_LOCATOR) UnregisterLanServer();
  // Follows the goodbye messages: they must be in the peer's queue before it is told to stop.
  m_peer->Shutdown(100, 0, RelNet::SendPriority::Low);
  m_sessionCount = 0;
  m_pendingLoadingTime = -1.0f;
  ResetRecords();
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->ResetAll();
  // clear alone would keep the 32768 bytes; shrink_to_fit asks for them back.
  m_packetCopy.clear();
  m_packetCopy.shrink_to_fit();
  m_hasInitMessage = false;
  m_clientNum = kNetNoClient;
  // Set only when Close runs inside DispatchEvents. The loop there then drops the remaining
  // packets even if a handler has opened another game and IsActive is true again.
  m_closedInDispatch = m_inUpdate;
  if (m_link) m_link->OnClosed(server, reason);
  m_sessionInfo = SessionInfo();
}

// ---------------------------------------------------------------------------- sends

bool BattleNetworkSystem::SendPacket(NetSession& session, const BitStream& stream, u32 channel, u32 reliability,
                                     u32 compression) {
  const RelNet::DeliveryMode mode = ModeOf(reliability);
  // Counts the unread bits, before framing and compression, so this figure is the payload and not
  // what goes over the wire.
  NetworkStats::Counter("Total").fetch_add(i32(stream.bitsUsed - stream.readOffset), std::memory_order_relaxed);
  // Fills the reused buffer m_framed, which the next send overwrites.
  m_codec.Frame(stream, compression, m_framed);
  // Sizes are sampled whenever compression was tried, the rate only when the result was used. 1000
  // bytes packed into 400 give a rate of 0.6.
  if (const GamePacketCodec::CompressionSample& c = m_codec.LastCompression(); c.tried) {
    NetworkStats::Sample("compress_inputAvg", f32(c.inputBytes));
    NetworkStats::Sample("compress_outputAvg", f32(c.outputBytes));
    if (c.used) NetworkStats::Sample("compRate", 1.0f - f32(c.outputBytes) / f32(c.inputBytes));
  }
  if (!m_traffic.empty()) {
    ++m_traffic.back().packetsPushed;
    m_traffic.back().bytesPushed += u32(m_framed.size());
  }
  // A pending record lies outside m_sessions and has no slot metric. Inside the array the pointer
  // difference is the client number; the metric may still be null when telemetry was not started.
  if (&session >= m_sessions && &session < m_sessions + kMaxSessions)
    if (MetricsInstance* sent = m_sentBytes[&session - m_sessions]) sent->Observe(f64(stream.BytesUsed()));
  // A warning, not a limit: the packet is sent all the same.
  if (m_framed.size() >= GamePacket::kLongPacketBytes)
    CORE_LOG(LOG_WARNING, "Too long network packet (%d bytes), command %d", int(m_framed.size()), int(m_framed[0]));
  // The transport answers 0 when it did not take the message, which becomes false here.
  return m_peer->Send(m_framed.data(), int(m_framed.size()), RelNet::SendPriority::High, mode, u8(channel),
                      session.guid, false) != 0;
}

// Serves clients that have finished loading. A count below 2 means that this is not a server.
bool BattleNetworkSystem::SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) {
  if (m_sessionCount < 2 || clientNum >= m_sessionCount || m_sessions[clientNum].state != SessionState::READY)
    return false;
  NetworkStats::Counter("Msg").fetch_add(i32(stream.bitsUsed), std::memory_order_relaxed);
  return SendPacket(m_sessions[clientNum], stream, channel, reliability, GamePacket::kCompressAuto);
}

bool BattleNetworkSystem::Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability,
                                    bool replay) {
  // Becomes false as soon as one send fails, but the loop goes on.
  bool ok = true;
  NetworkStats::Counter("Msg").fetch_add(i32(stream.bitsUsed), std::memory_order_relaxed);
  // A replay keeps the message even when no client is ready to be told of it.
  if (m_link) m_link->OnBroadcast(stream, reliability, replay);
  for (u32 i = m_firstClientNum; i < m_sessionCount; ++i) {
    if (i == exceptClient || m_sessions[i].state != SessionState::READY) continue;
    // The send stands before "&& ok", so one client's failure does not keep the message from those
    // after it.
    ok = SendPacket(m_sessions[i], stream, channel, reliability, GamePacket::kCompressAuto) && ok;
  }
  return ok;
}

// Refuses until the level is loaded and the ready message is out, which is when the client's state
// becomes PLAYING.
bool BattleNetworkSystem::SendToServer(const BitStream& stream, u32 channel, u32 reliability) {
  if (!CL_IsPlaying()) return false;
  return SendPacket(m_sessions[0], stream, channel, reliability, GamePacket::kCompressAuto);
}

bool BattleNetworkSystem::SendSnapshot(u32 clientNum, const BitStream& chunk, bool reliable, u32 number,
                                       bool& fitsMtu) {
  (void)number;
  CORE_CHECK(clientNum < kMaxSessions);
  // Stays true when nothing is sent, so a client that is not ready is not mistaken for one whose
  // chunk was too large.
  fitsMtu = true;
  if (m_sessionCount < 2 || clientNum >= m_sessionCount || m_sessions[clientNum].state != SessionState::READY)
    return false;
  const i32 mtu = m_peer->GetMtu(m_sessions[clientNum].address);
  // A chunk always goes through the compressor; the framing keeps the smaller form.
  const bool sent = SendPacket(m_sessions[clientNum], chunk, 0, reliable ? kNetReliableOrdered : kNetUnreliableSequenced,
                               GamePacket::kCompressAlways);
  // Describes the chunk just framed; another send in between would replace it.
  const GamePacketCodec::CompressionSample& c = m_codec.LastCompression();
  u32 bytes = chunk.BytesUsed();
  if (c.used) {
    bytes = c.outputBytes;
    NetworkStats::Sample("Snapshot_bytesComp", f32(c.outputBytes));
    if (c.inputBytes) NetworkStats::Sample("Snapshot_compRate", 1.0f - f32(c.outputBytes) / f32(c.inputBytes));
  }
  NetworkStats::Counter("Snapshot_comp").fetch_add(i32(bytes * 8), std::memory_order_relaxed);
  // An unknown MTU counts as fitting. Otherwise the compressed size must be below it: with an MTU
  // of 1400, 1600 bytes packed into 1200 fit, and exactly 1400 do not. The chunk has been sent
  // either way.
  fitsMtu = mtu <= 0 || bytes < u32(mtu);
  return sent;
}

void BattleNetworkSystem::SendLevelLoadTo(NetSession& session) {
  // Both offsets go back to zero because m_out is shared: old bits would otherwise stand before
  // the new message.
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::LEVEL_LOAD);
  // The client returns this number in its ready message, and OnReady compares the two.
  m_out.WriteUInt32(session.levelId);
  if (m_link) m_link->WriteLevel(m_out);
  SendPacket(session, m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
}

// Moves ready clients to the new level. After this they get no game messages through Broadcast or
// SendToClient until they report ready again.
void BattleNetworkSystem::BroadcastLevelLoad() {
  if (!IsActive() || !IsServer()) return;
  CORE_LOG(LOG_INFO, "server: broadsend level load message");
  const u32 serial = m_link ? m_link->LevelSerial() : 0;
  for (u32 i = m_firstClientNum; i < m_sessionCount; ++i) {
    NetSession& s = m_sessions[i];
    if (s.state == SessionState::LOADING) {
      // This client is still busy with an older level. Clearing its number makes its next ready
      // message fail the comparison in OnReady, which then sends the level current at that time.
      s.levelId = 0;
    } else if (s.state == SessionState::READY) {
      s.state = SessionState::LOADING;
      s.levelId = serial;
      SendLevelLoadTo(s);
    }
  }
}

// Called when the client's level is loaded. Sends the ready message and moves LEVEL_LOADING to
// PLAYING, from where messages to the server are allowed.
void BattleNetworkSystem::CL_SendReady() {
  if (!IsActive()) return;
  CORE_CHECK(!IsServer());
  NetSession& s = m_sessions[0];
  if (s.state == SessionState::DISCONNECTING) {
    // A disconnect waited for the loading to end; with the timer at 0 the next step finishes it
    // instead of sitting out the grace time.
    s.disconnectTimer = 0.0f;
    return;
  }
  if (s.state != SessionState::LEVEL_LOADING) {
    CORE_LOG(LOG_ERROR, "client: ready without a level to load (session state %u)", s.state);
    return;
  }
  s.state = SessionState::PLAYING;
  m_out.bitsUsed = m_out.readOffset = 0;
  ClientReadyInfo info;
  info.platform = 1;  // PC
  if (m_link) m_link->FillReadyInfo(info);
  // Echoes the level number from the server's message, so that a late answer for an older level
  // can be told apart.
  WriteReady(m_out, s.levelId, m_mode, info);
  SendPacket(s, m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
  // Cleared until the server reports its initial state sent; SendControlState waits for that.
  m_hasInitMessage = false;
  CORE_LOG(LOG_INFO, "client: send ready message");
}

// ---------------------------------------------------------------------------- queries

bool BattleNetworkSystem::IsClientConnected(u32 clientNum) const {
  CORE_CHECK(clientNum < kMaxSessions);
  return clientNum < m_sessionCount && m_sessions[clientNum].state != SessionState::NONE;
}

bool BattleNetworkSystem::IsClientReady(u32 clientNum) const {
  CORE_CHECK(clientNum < kMaxSessions);
  return clientNum < m_sessionCount && m_sessions[clientNum].state == SessionState::READY;
}

// For answers that come late: the slot may have gone to another player meanwhile, and the GUID
// shows whether it has.
bool BattleNetworkSystem::SV_IsPeerStillSame(u32 clientNum, const RelNetGUID& guid) const {
  return IsActive() && clientNum < m_sessionCount && m_sessions[clientNum].guid == guid;
}

bool BattleNetworkSystem::CL_IsPlaying() const {
  return m_sessionCount == 1 && m_sessions[0].state == SessionState::PLAYING;
}

// NONE belongs to the list because record 0 stays empty until the server accepts the connection.
bool BattleNetworkSystem::CL_IsConnecting() const {
  const u32 s = m_sessions[0].state;
  return IsActive() && m_sessionCount == 1 &&
         (s == SessionState::NONE || s == SessionState::CONNECTED || s == SessionState::AUTHORIZING);
}

// Counts the server's ready clients and sessions still leaving in either role; a client that is
// merely playing does not count.
bool BattleNetworkSystem::HasActiveSessions() const {
  for (u32 i = 0; i < m_sessionCount; ++i)
    if (m_sessions[i].state == SessionState::READY || m_sessions[i].state == SessionState::DISCONNECTING) return true;
  return false;
}

// Asks the socket, since the port search may have settled on another port than the configured one.
u16 BattleNetworkSystem::ServerPort() const { return IsActive() ? m_peer->GetBoundAddress(0).portHost : 0; }

// Passes on the peer's average unchanged, whereas GetPing turns a negative one into 0.
f32 BattleNetworkSystem::ClientPing(u32 slot) const {
  if (!IsActive() || slot >= m_sessionCount || m_sessions[slot].state == SessionState::NONE) return 0.0f;
  return f32(m_peer->AveragePing(m_sessions[slot].guid));
}

f32 BattleNetworkSystem::ClientValue(u32, u32) const { return 0.0f; }

f32 BattleNetworkSystem::Ping() const {
  return CL_IsPlaying() ? f32(m_peer->AveragePing(m_sessions[0].guid)) : 0.0f;
}

// Finds the record of a GUID and tells through pending which table it lies in. The last hit is
// tried first because packets tend to come in runs from one sender. Once Admit has moved a record,
// its old place is empty, so the hit fails the state test and the search starts anew.
NetSession* BattleNetworkSystem::FindByGuid(const RelNetGUID& guid, bool& pending) {
  // The last hit stands while its record still holds the GUID: a pending record takes a GUID only
  // for a new connection, which forgets the hit, so no pending record can have come before it.
  if (NetSession* last = m_lastFound; last && last->state != SessionState::NONE && last->guid == guid &&
                                      (m_lastFoundPending ? IsServer() : u32(last - m_sessions) < m_sessionCount)) {
    pending = m_lastFoundPending;
    return last;
  }
  pending = false;
  // Forgotten before the search, so a miss does not leave an outdated pointer behind.
  m_lastFound = nullptr;
  // Pending records exist on a server alone; a client goes straight to its single session.
  if (IsServer()) {
    for (NetSession& p : m_pending)
      if (p.state != SessionState::NONE && p.guid == guid) {
        m_lastFound = &p;
        m_lastFoundPending = true;
        return pending = true, &p;
      }
  }
  for (u32 i = 0; i < m_sessionCount; ++i)
    if (m_sessions[i].state != SessionState::NONE && m_sessions[i].guid == guid) {
      m_lastFound = &m_sessions[i];
      m_lastFoundPending = false;
      return &m_sessions[i];
    }
  return nullptr;
}

// ---------------------------------------------------------------------------- the frame

void BattleNetworkSystem::Update() {
  // Uses real time, so connection timeouts do not stretch or stop with the game's clock.
  Step(g_FrameTimer.realDelta);
  if (IsServer()) RefusalLog::Flush();
}

// One network step: drain the queue, forward queued errors, do the client's periodic work, run out
// timers, then take statistics. Dispatching, a timeout or a finished disconnect may close the
// game, so activity is tested again after those stages.
void BattleNetworkSystem::Step(f32 dt) {
  m_realTime += f64(dt);
  m_lastStep = dt;
  NetworkStats::Update();
  // Asked for again at each step while null, because the telemetry registry may start after the
  // network.
  if (!m_readyGauge) m_readyGauge = Instrument(kMetricsGauge, "game_net_sessions_ready", StringView(), 0);
  if (!m_queueLength) m_queueLength = Instrument(kMetricsHistogram, "game_net_dispatch_queue_len", StringView(), 8);
  if (!IsActive()) {
    // -1 marks that there is no earlier value to smooth with.
    m_smoothedPing = -1;
    return;
  }
  // Dispatching is not reentrant: handlers share one packet copy and one stream, so a handler must
  // not run another step.
  CORE_CHECK(!m_inUpdate);
  // Also read by Close, to learn that it was called from a packet handler.
  m_inUpdate = true;
  m_closedInDispatch = false;
  // Gives each sender's side-text allowance back with time; the receive methods take from it per
  // line.
  for (SideTextBudget& b : m_textBudget) b.Refill(dt);
  DispatchEvents();
  m_inUpdate = false;
  if (!IsActive()) return;
  SendQueuedErrors();
  if (!IsServer()) {
    // A loading time measured before the client was playing waits here and is sent once. A
    // negative value means that none is waiting.
    if (m_pendingLoadingTime >= 0.0f && CL_IsPlaying()) {
      BitStream report;
      report.WriteU8(NamedCallSend::kMessageId);
      report.WriteUInt32(GameRpcManager::RpcHash(StringView("ReportLoadingTime")));
      report.WriteFloat(m_pendingLoadingTime);
      SendToServer(report, 0, kNetUnreliableSequenced);
      m_pendingLoadingTime = -1.0f;
    }
    i32 p = CL_IsPlaying() ? m_peer->AveragePing(m_sessions[0].guid) : 0;
    if (p < 0) p = 0;
    // Four parts old and one part new: a smoothed 100 and a new 200 give (200 + 400) / 5 = 120.
    // The first value after a gap is taken as it is.
    if (m_smoothedPing >= 0) p = (p + 4 * m_smoothedPing) / 5;
    m_smoothedPing = p;
    // The limit covers the handshake up to the first level-load message; loading the level itself
    // is not timed here.
    if (CL_IsConnecting()) {
      m_connectTimer -= dt;
      if (m_connectTimer <= 0.0f) {
        CORE_LOG(LOG_WARNING, "client: couldn't connect by timeout (frameTimeReal = %f)", f64(dt));
        Close(CLIENT_COULD_NOT_CONNECT);
        return;
      }
    }
  } else {
    m_smoothedPing = -1;
  }
  // On a full server a connection that does not log in blocks others, so it gets the shorter time.
  const f32 loginTimeout = IsServer() && ServerFull() ? kLoginTimeoutWhenFull : kLoginTimeout;
  for (u32 pendingPass = 0; pendingPass < 2 && IsActive(); ++pendingPass) {
    NetSession* records = pendingPass ? m_pending : m_sessions;
    for (u32 i = 0; i < kMaxSessions && IsActive(); ++i) {
      NetSession& r = records[i];
      if (pendingPass && r.state == SessionState::CHALLENGED) {
        // A connection that never logs in would hold its record for as long as the transport keeps it.
        r.loginTimer -= dt;
        // loginTimer counts down from kLoginTimeout, so the comparison asks whether loginTimeout
        // has passed. If the two limits were 30 and 5 seconds, a full server would act at 25 left.
        // The test also catches a connection that was waiting before the server filled up.
        if (r.loginTimer <= kLoginTimeout - loginTimeout) {
          CORE_LOG(LOG_WARNING, "server: connection from %s did not log in within %.0f s; dropped",
                   r.address.ToText(true), f64(loginTimeout));
          DisconnectRecord(r, KICK_TIMEOUT, false);
        }
        continue;
      }
      // A timer already below zero has been dealt with, so one expiry is handled once.
      if (r.state != SessionState::DISCONNECTING || r.disconnectTimer < 0.0f) continue;
      r.disconnectTimer -= dt;
      if (r.disconnectTimer > 0.0f) continue;
      if (!pendingPass) CORE_LOG(LOG_WARNING, "disconnectionTimeout on client %u!", i);
      // Copied because OnDisconnected resets the record that holds it.
      const RelNetGUID guid = r.guid;
      m_peer->CloseConnection(guid, false, 0, RelNet::SendPriority::Low);
      // Called directly instead of waiting for a notice from the transport. On a client this
      // closes the game, which is why both loops test IsActive.
      OnDisconnected(guid);
    }
  }
  if (IsActive()) PerSecondStep();
}

void BattleNetworkSystem::DispatchEvents() {
  // The count is fixed here, so packets that arrive during the handlers wait for the next step and
  // cannot keep this loop running.
  const u32 n = m_peer->PendingPacketCount();
  if (m_queueLength) m_queueLength->Observe(f64(n));
  if (n == 0) return;
  m_dispatchTally.Clear();
  const bool server = IsServer();
  const f64 start = ClockMilliseconds();
  // A mark for the log, not a limit: the loop still handles all n packets, and the mark moves on
  // by a second after each warning.
  f64 deadline = start + 1000.0;
  f64 packetStart = start;
  u32 bytes = 0;
  for (u32 done = 0; done < n; ++done) {
    RelNet::PeerPacket* packet = m_peer->Receive();
    if (!packet) break;
    // The handlers work on this copy. The transport's packet can then be released first, and a
    // handler may shut the peer down without losing the bytes it is reading.
    m_packetCopy.assign(packet->data, packet->data + packet->length);
    const RelNetGUID guid = packet->guid;
    const SystemAddress from = packet->address;
    const u32 length = packet->length;
    // Taken before the release, since the packet's data must not be read after it.
    const u8 id = length ? packet->data[0] : 0;
    bytes += length;
    m_peer->ReleasePacket(packet);
    if (!m_packetCopy.empty()) HandlePacket(m_packetCopy.data(), u32(m_packetCopy.size()), guid, from);
    // A Close inside a handler ends the game: the rest of the queue belonged to it.
    if (m_closedInDispatch || !IsActive()) return;
    if (server) {
      bool pending = false;
      // Looked up after the handler, so a log-in that was just accepted is counted under its new
      // slot. A pending sender or one without a record is counted as unknown.
      const NetSession* record = FindByGuid(guid, pending);
      m_dispatchTally.AddSender(record && !pending ? u32(record - m_sessions) : DispatchTally::kUnknownSender);
    }
    const f64 now = ClockMilliseconds();
    if (length) m_dispatchTally.Add(id, length, now - packetStart);
    packetStart = now;
    if (now > deadline) {
      CORE_LOG(LOG_WARNING, "NetworkSystem: slow DispatchEvents (processed %u/%u, bytes %u, pending %u).", done + 1,
               n, bytes, m_peer->PendingPacketCount());
      deadline += 1000.0;
    }
  }
  // packetStart holds the end of the last packet at this point, so the difference is the time of
  // the whole loop.
  if (packetStart - start > 1000.0) m_dispatchTally.LogSlow(n, bytes, server);
}

void BattleNetworkSystem::HandlePacket(const u8* data, u32 length, const RelNetGUID& guid, const SystemAddress& from) {
  const u8 id = data[0];
  namespace Id = RelNet::MessageId;
  // Ids in this range are framed game and session messages; those outside it are the transport's
  // own notices and go to the switch below.
  if (id >= GamePacket::kFirstSessionId && id <= GamePacket::kLastGameId) {
    const u8* message = nullptr;
    u32 messageLength = 0;
    // The sender's address text is made only for a log line or a wrapper.
    bool hashRight = false;
    // The cheap test for an intact, uncompressed packet comes first, and Unframe does the work for
    // the rest. Both yield a pointer and a length into bytes that must last until the handler
    // returns.
    if (!GamePacketCodec::IntactPlain(data, length, message, messageLength, hashRight)) {
      char who[64];
      if (IsServer()) from.ToText(true, who);
      if (m_codec.Unframe(data, length, message, messageLength, IsServer() ? who : nullptr, hashRight) !=
          GamePacket::Unwrap::kOk) {
        // A packet that cannot be unframed is counted and dropped; the connection stays.
        ++m_droppedPackets;
        return;
      }
    }
    // A view over the message (a stream of its own would clear its inline room first).
    BitStream& stream = m_received;
    // The constness is cast away to fit the stream's field. ownsData is false, so the stream does
    // not release memory that belongs to the packet copy or the codec.
    stream.data = const_cast<u8*>(message);
    stream.ownsData = false;
    stream.bitsUsed = stream.bitsAllocated = messageLength * 8;
    stream.readOffset = 0;
    // Both read flags are reset by hand because the stream is reused; a failed read from the
    // previous packet would otherwise mark this one as broken.
    stream.m_lastReadOK = stream.m_allReadOk = true;
    if (IsServer())
      OnReceiveServer(stream, guid);
    else
      OnReceiveClient(stream);
    return;
  }
  switch (id) {
    case Id::PeerNeedsPublicKey:
      CORE_LOG(LOG_ERROR,
               "RelPeer - Remote system requires secure connections, pass a public key to RelPeerInterface::Connect()");
      break;
    case Id::WeNeedSecurity:
      CORE_LOG(LOG_ERROR,
               "RelPeer - We passed a public key to RelPeerInterface::Connect(), but the other system did not have "
               "security turned on");
      break;
    case Id::KeyMismatch: CORE_LOG(LOG_ERROR, "RelPeer - Wrong public key passed to RelPeerInterface::Connect()"); break;
    case Id::ConnectAccepted:
      if (!IsServer()) OnConnected(guid, from);
      break;
    // The attempt is over, so the whole connection is closed; a new CL_Connect has to start
    // afresh.
    case Id::ConnectFailed: Close(CLIENT_COULD_NOT_CONNECT); break;
    case Id::AlreadyConnected:
      CORE_LOG(LOG_ERROR, "RelPeer - Sent a connect request to a system we are currently connected to.");
      break;
    case Id::NewIncoming:
      if (IsServer()) OnIncomingConnection(guid, from);
      break;
    case Id::NoFreeSlots: Close(TOO_MANY_PLAYERS); break;
    // A clean goodbye and a lost link end the same way. They differ in the reason, which an
    // earlier DISCONNECT_REASON message may have stored in the record.
    case Id::Disconnected:
    case Id::ConnectionLost: OnDisconnected(guid); break;
    case Id::Banned: CORE_LOG(LOG_ERROR, "RelPeer - We are banned from the system we attempted to connect to."); break;
    default: CORE_LOG(LOG_INFO, "cmd = %d, addr = %s", int(id), from.ToText(true)); break;
  }
}

// ---------------------------------------------------------------------------- handshake

void BattleNetworkSystem::OnIncomingConnection(const RelNetGUID& guid, const SystemAddress& from) {
  NetSession* record = nullptr;
  // A newcomer waits in the pending table and takes no player slot before its log-in is accepted.
  for (NetSession& p : m_pending)
    if (p.state == SessionState::NONE) {
      record = &p;
      break;
    }
  if (!record) {
    CORE_LOG(LOG_INFO, "server: ignore incoming connection from %s (not accepting new players)", from.ToText(true));
    DisconnectSession(guid, TOO_MANY_PLAYERS, false);
    return;
  }
  record->Reset();
  record->state = SessionState::PENDING;
  record->guid = guid;
  m_lastFound = nullptr;
  record->address = from;
  record->challenge = DrawChallenge();
  // Step counts this down while the record is in CHALLENGED.
  record->loginTimer = kLoginTimeout;
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::HELLO);
  m_out.WriteU8(u8(m_mode));
  m_out.WriteUInt32(record->challenge);
  // The client reads these four fields in the same order, and only when the mode byte says
  // dedicated; the two sides must change together.
  if (m_mode == DEDICATED_SERVER) {
    m_out.Write64(m_sessionInfo.gsid);
    m_out.WriteUInt32(m_sessionInfo.value);
    m_out.WriteCString(m_sessionInfo.text.c_str(), m_sessionInfo.text.Length());
    m_out.WriteCString(m_sessionInfo.hostName, u32(std::strlen(m_sessionInfo.hostName)));
  }
  SendPacket(*record, m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
  // From here on OnReceiveServer accepts one thing from this record, a LOGIN message, apart from a
  // disconnect reason.
  record->state = SessionState::CHALLENGED;
  ++(m_peer->IsSecureConnection(guid) ? m_secureLinks : m_plainLinks);
  // Copied first, so the log line does not need two ToText results to be valid at the same time.
  char own[32];
  std::snprintf(own, sizeof(own), "%s", m_peer->GetMyGuid().ToText());
  CORE_LOG(LOG_INFO, "server: incoming connection from %s. server guid '%s', client guid '%s'. authorize...",
           from.ToText(true), own, guid.ToText());
}

void BattleNetworkSystem::OnConnected(const RelNetGUID& guid, const SystemAddress& from) {
  NetSession& s = m_sessions[0];
  // A repeated notice must not restart the session.
  if (s.state == SessionState::CONNECTED) return;
  s.state = SessionState::CONNECTED;
  s.guid = guid;
  m_serverLinkSecure = m_peer->IsSecureConnection(guid);
  s.address = from;
  CreateSessionMetrics(0);
  // Makes sure that the log-in still has a minimum of time even if reaching the server used up
  // most of it, and caps the timer at the full connection time.
  if (m_connectTimer < kConnectedMinTimeout) m_connectTimer = kConnectedMinTimeout;
  if (m_connectTimer > kConnectTimeout) m_connectTimer = kConnectTimeout;
  char own[32];
  std::snprintf(own, sizeof(own), "%s", m_peer->GetMyGuid().ToText());
  CORE_LOG(LOG_INFO, "client: connected to %s, server guid '%s', client guid '%s', setting up session...",
           from.ToText(true), guid.ToText(), own);
}

// Handles one message from the server. Disconnect reasons and error texts are taken in any state,
// and the rest depends on how far the session has come. handled marks messages whose read errors
// are reported at the end.
void BattleNetworkSystem::OnReceiveClient(BitStream& stream) {
  NetSession& s = m_sessions[0];
  u8 id = 0;
  if (!stream.ReadU8(id)) return;
  if (id == NetMsg::DISCONNECT_REASON) {
    u8 reason = 0;
    // Just stored; the connection's end, reported separately, is what makes use of it.
    if (stream.ReadU8(reason)) s.disconnectReason = reason;
    return;
  }
  if (id == NetMsg::SERVER_ERROR) {
    u16 level = 0;
    char text[kSideTextBytes];
    if (!stream.ReadU16(level) || !stream.ReadCString(text, sizeof(text))) return;
    // The budget is taken only for lines that would be logged, so other levels do not use it up.
    if ((level == LOG_ERROR || level == LOG_FATAL) && m_textBudget[0].Take()) {
      CleanText(text);
      CORE_LOG(LOG_ERROR, "Got error from DedicatedServer - '%s'", text);
    }
    return;
  }
  // 149/150 (voice) and 151 (the store platform) belong to their layers.
  if (id == NetMsg::VOICE_STATE || id == NetMsg::VOICE_DATA || id == NetMsg::STORE_PLATFORM) return;
  bool handled = true;
  switch (s.state) {
    case SessionState::CONNECTED: {
      if (id != NetMsg::HELLO) return;
      u8 mode = 0;
      u32 challenge = 0;
      // These results are not tested one by one; m_allReadOk stays false after any failed read and
      // is tested before the answer is built.
      stream.ReadU8(mode);
      stream.ReadUInt32(challenge);
      // Decided by the mode the server announced, not by the client's own, since that is what
      // determines which fields follow.
      if (mode == DEDICATED_SERVER) {
        m_sessionInfo.gsid = stream.Read64Value();
        m_sessionInfo.value = stream.ReadUInt32Value();
        stream.ReadString(m_sessionInfo.text);
        stream.ReadCString(m_sessionInfo.hostName, sizeof(m_sessionInfo.hostName));
        CORE_LOG(LOG_INFO, "client: connected to dedicated server. gsid: %" PRIu64 ", hostname: '%s'",
                 m_sessionInfo.gsid, m_sessionInfo.hostName);
      }
      if (!stream.m_allReadOk) break;
      m_out.bitsUsed = m_out.readOffset = 0;
      LoginMessage login;
      login.protocol = kProtocolVersion;
      login.mode = m_mode;
      login.observer = m_observer;
      // The answer to the challenge: a hash of the token with the challenge as its seed. Admit
      // computes the same from its own copy of the token, so the token does not travel in the
      // log-in.
      login.answer = MurmurHash2(m_authToken, sizeof(m_authToken), challenge);
      std::snprintf(login.build, sizeof(login.build), "%s", BuildText());
      login.dataHash = m_link ? m_link->GameDataHash() : 0;
      // A dedicated server reads the back-end user id, which comes with the online services.
      login.uid = m_link ? m_link->LoginUserId() : 0;
      WriteLogin(m_out, login, mode == DEDICATED_SERVER);
      s.challenge = challenge;
      s.state = SessionState::AUTHORIZING;
      SendPacket(s, m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
      break;
    }
    case SessionState::AUTHORIZING:
    case SessionState::PLAYING:
      // Accepted both for the first level, after the log-in, and for a level change while playing.
      // While the client is loading, the state falls to the default case and messages like this
      // are dropped.
      if (id == NetMsg::LEVEL_LOAD) {
        u32 levelId = 0;
        if (!stream.ReadUInt32(levelId)) break;
        s.levelId = levelId;
        s.state = SessionState::LEVEL_LOADING;
        m_hasInitMessage = true;
        CORE_LOG(LOG_INFO, "client: got level load message, levelId: %i", int(levelId));
        // The level's description follows the number in the same stream, and the link reads on
        // from there.
        if (m_link && !m_link->LoadLevel(stream, levelId)) {
          CORE_LOG(LOG_ERROR, "client: the level-load message does not describe a level");
          Close(BAD_LEVEL);
          // Leaves at once, because Close has reset the record that s refers to.
          return;
        }
      } else if (id == NetMsg::NETSYNC_CVAR) {
        ReadNetSyncCvar(stream);
        // The reader logs its own complaints, so the general read-error line is skipped.
        handled = false;
      } else if (id == NetMsg::INIT && s.state == SessionState::AUTHORIZING) {
        u8 clientNum = 0;
        char build[kBuildTextBytes];
        stream.ReadU8(clientNum);
        // The number serves as a client index later, so one out of range ends the connection here.
        if (!stream.ReadCString(build, sizeof(build)) || clientNum >= kMaxSessions) {
          CORE_LOG(LOG_ERROR, "client: init message with client number %u refused", clientNum);
          Close(NETWORK_FAIL);
          return;
        }
        const char* own = BuildText();
        // The client merely logs a difference; refusing a build is the server's decision, in
        // Admit.
        if (!BuildsCompatible(build, own))
          CORE_LOG(LOG_WARNING, "Invalid game build number, expected '%s', got '%s'", build, own);
        else if (std::strcmp(build, own) != 0)
          CORE_LOG(LOG_INFO, "Client has compatible version (%s), but it's different from %s", own, build);
        m_clientNum = clientNum;
        CORE_LOG(LOG_INFO, "client: server assigned id %d", int(clientNum));
        if (m_link) m_link->OnAssignedNumber(clientNum);
      } else if (s.state == SessionState::PLAYING && id == NetMsg::INITIAL_STATE_SENT) {
        // The flag was cleared with the ready message, so this branch runs once per loaded level
        // and voice is not started again by a repeat.
        if (!m_hasInitMessage) {
          CORE_LOG(LOG_INFO, "client: got init message. ping %d, MTU %d", m_peer->AveragePing(s.guid),
                   m_peer->GetMtu(s.address));
          m_hasInitMessage = true;
          if (m_link && m_clientNum < kMaxSessions) m_link->StartVoiceChat(m_clientNum);
        }
      } else if (s.state == SessionState::PLAYING && id == NetMsg::SNAPSHOT) {
        if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->CL_ReadSnapshot(stream);
        handled = false;  // the snapshot reader reports its own errors
      } else if (s.state == SessionState::PLAYING && id >= GamePacket::kFirstGameId) {
        // Back to the start, because the link reads the message id itself.
        stream.readOffset = 0;
        if (m_link) m_link->OnClientMessage(stream);
      } else if (s.state == SessionState::PLAYING && id == NetMsg::LUA_RPC_TO_CLIENT) {
        LuaRemoteCalls::ProcessLuaRpc(stream, ScriptSystem::GetState());
      } else {
        // Anything else here is out of protocol and dropped.
        handled = false;
      }
      break;
    // In the remaining states, such as level loading and disconnecting, the message is ignored.
    default: return;
  }
  // A handler may have closed the game; the state would then say nothing about this message.
  if (handled && !stream.m_allReadOk && IsActive())
    CORE_LOG(LOG_ERROR, "client. net paccket has read error (message %u, %u bits)", id, stream.bitsUsed);
}

// Handles one message from a client. A pending record may only log in, a loading one may report
// ready, and a ready one may send game messages; what does not fit the state is ignored without an
// answer.
void BattleNetworkSystem::OnReceiveServer(BitStream& stream, const RelNetGUID& guid) {
  bool pending = false;
  NetSession* record = FindByGuid(guid, pending);
  if (!record) return;
  u8 id = 0;
  if (!stream.ReadU8(id)) return;
  if (id == NetMsg::DISCONNECT_REASON) {
    u8 reason = 0;
    // Kept for OnDisconnected, which names it in the log and passes it to the link.
    if (stream.ReadU8(reason)) record->disconnectReason = reason;
    return;
  }
  if (pending) {
    if (id == NetMsg::LOGIN && record->state == SessionState::CHALLENGED) Admit(*record, stream);
    return;
  }
  // The pending case has returned, so the record lies in m_sessions and the difference is a valid
  // client number.
  const u32 clientNum = u32(record - m_sessions);
  if (MetricsInstance* rcvd = m_receivedBytes[clientNum]) rcvd->Observe(f64(stream.BytesUsed()));
  if (id == NetMsg::CLIENT_REPORT) {
    u8 level = 0;
    char text[kSideTextBytes];
    // The budget is asked last, so an unreadable report does not use any of it.
    if (!stream.ReadU8(level) || !stream.ReadCString(text, sizeof(text)) || !m_textBudget[clientNum].Take()) return;
    CleanText(text);
    const bool error = level == LOG_ERROR || level == LOG_FATAL;
    CORE_LOG(error ? LOG_ERROR : LOG_INFO, "client %d report: %s | %s", int(clientNum), LogLevelName(level), text);
    return;
  }
  // Taken in any state of an admitted client, loading included.
  if (id == NetMsg::VOICE_STATE) {
    if (m_link) m_link->OnVoiceState(clientNum, stream);
    return;
  }
  if (record->state == SessionState::LOADING && id == NetMsg::READY) {
    OnReady(clientNum, stream);
  } else if (record->state == SessionState::READY && id >= GamePacket::kFirstGameId) {
    // The link reads the id again, so the stream is rewound; the read flags are tested after it
    // has finished.
    stream.readOffset = 0;
    if (m_link) m_link->OnServerMessage(clientNum, stream);
    if (!stream.m_allReadOk)
      CORE_LOG(LOG_ERROR, "server. net packet form client %d has read error (message %u)", int(clientNum), id);
  }
  // 144 is never run on the server: a client does not choose what the server executes. The voice
  // data and 151 come with their layers.
}

// Decides on a log-in. Protocol, build, game data, slot and token are tested in turn; a refusal
// goes to the client as a reason and leaves the record to the disconnect timer. On success the
// record moves to its slot and the client gets the synced variables, its number and the level, in
// that order.
void BattleNetworkSystem::Admit(NetSession& pending, BitStream& stream) {
  const char* addr = pending.address.ToText(true);
  char address[64];
  // Kept in a local copy because it is used in log lines all through the method, also after the
  // record has been reset.
  std::snprintf(address, sizeof(address), "%s", addr);
  LoginMessage login;
  const LoginRead read = ReadLogin(stream, m_mode, kProtocolVersion, login);
  if (read == LoginRead::kWrongProtocol) {
    CORE_LOG(LOG_WARNING, "Invalid protocol version for client '%s'", address);
    DisconnectRecord(pending, BAD_PROTO_VERSION, false);
    return;
  }
  if (read != LoginRead::kOk) {
    // Unreadable log-ins get the same reason as a wrong protocol version; only the log tells them
    // apart.
    CORE_LOG(LOG_WARNING, "server: login from '%s' cannot be read; refused", address);
    DisconnectRecord(pending, BAD_PROTO_VERSION, false);
    return;
  }
  const char* build = login.build;
  const u64 dataHash = login.dataHash;
  const u64 uid = login.uid;
  const u32 answer = login.answer;
  const bool observer = login.observer;
  const NetworkMode mode = login.mode;
  const char* own = BuildText();
  bool versionOk = BuildsCompatible(build, own);
  if (versionOk && std::strcmp(build, own) != 0)
    CORE_LOG(LOG_INFO, "Client '%s' has compatible version (%s), but it's different from mine", address, build);
  if (!versionOk) {
    CORE_LOG(LOG_WARNING, "Invalid game build number for client '%s', expected '%s', got '%s'", address, own, build);
    // A client whose build text is "local" passes in spite of the mismatch.
    versionOk = std::strcmp(build, "local") == 0;
  }
  const u64 ownHash = m_link ? m_link->GameDataHash() : 0;
  const bool dataOk = dataHash == ownHash;
  if (!dataOk)
    CORE_LOG(LOG_WARNING, "Invalid game data hash for client '%s', expected '%llu', got '%llu'", address,
             static_cast<unsigned long long>(ownHash), static_cast<unsigned long long>(dataHash));
  // Only the build test can be switched off, with -nompcheck; the data test below is not under
  // that switch.
  if (m_mpCheck && !versionOk) {
    CORE_LOG(LOG_WARNING, "!bVersionOk for client '%s'", address);
    DisconnectRecord(pending, BAD_GAME_VERSION, false);
    return;
  }
  if (!dataOk) {
    CORE_LOG(LOG_WARNING, "Invalid EntityDefs for client '%s'", address);
    DisconnectRecord(pending, BAD_GAMEDATA_VERSION, false);
    return;
  }
  // Stays at this value when no slot is found, which the range test below catches.
  u32 clientNum = kNetNoClient;
  u8 token[32] = {};
  bool reserved = false;
  // Takes the lowest empty slot within the player limit that the link also calls free. With first
  // client 1 and a limit of 4, the candidates are slots 1 to 4.
  auto firstFree = [&] {
    for (u32 i = m_firstClientNum; i < m_sessionCount && i < m_firstClientNum + m_maxPlayers; ++i)
      if (m_sessions[i].state == SessionState::NONE && (!m_link || m_link->IsPlayerSlotFree(i))) return i;
    return kNetNoClient;
  };
  // A LAN game hands out any free slot. The other modes use the slot that the link has reserved
  // for the user id, along with the token to compare.
  if (mode == LAN_LOCATOR) {
    clientNum = firstFree();
  } else {
    if (m_link && !m_link->AcceptsPlayers()) {
      CORE_LOG(LOG_WARNING, "OnReceiveServer: server forbid connection '%s'.", address);
      DisconnectRecord(pending, GAME_FINISHED, false);
      return;
    }
    // A user id of 0 is not looked up, so such a log-in ends in the "no room" branch.
    if (uid != 0 && m_link && m_link->FindReservedSlot(uid, clientNum, token)) reserved = true;
  }
  // Catches the missing slot as well as a reserved number beyond the table, before it is used as
  // an index.
  if (clientNum >= m_sessionCount) {
    CORE_LOG(LOG_WARNING, "No room for client '%s' (uid %llu)", address, static_cast<unsigned long long>(uid));
    DisconnectRecord(pending, mode == DEDICATED_SERVER ? BAD_AUTH_TOKEN : TOO_MANY_PLAYERS, false);
    return;
  }
  // The counterpart of the client's answer: the same hash over the reserved token, with the
  // challenge drawn for this connection.
  if (reserved && MurmurHash2(token, sizeof(token), pending.challenge) != answer) {
    CORE_LOG(LOG_WARNING, "Wrong authToken for client from '%s' uid %llu", address,
             static_cast<unsigned long long>(uid));
    DisconnectRecord(pending, BAD_AUTH_TOKEN, false);
    return;
  }
  NetSession& target = m_sessions[clientNum];
  // The user's previous session is still closing in this slot, so the new one has to try again
  // later.
  if (target.state == SessionState::DISCONNECTING) {
    CORE_LOG(LOG_WARNING, "\xD0\xA1lient from '%s' uid %llu is in sessionState == Session::DISCONNECTING", address,
             static_cast<unsigned long long>(uid));
    DisconnectRecord(pending, BAD_AUTH_TOKEN, false);
    return;
  }
  if (target.state == SessionState::LOADING) {
    // The user logs in again while the old link still loads: the old link goes, the new one takes over.
    CORE_LOG(LOG_WARNING, "server: client %u logs in again from '%s'; its old connection is closed", clientNum,
             address);
    // Closed without notice. The slot is overwritten just below, so a later report about the old
    // GUID finds no record and cannot remove the new client.
    m_peer->CloseConnection(target.guid, false, 0, RelNet::SendPriority::Low);
  } else if (target.state != SessionState::NONE) {
    CORE_LOG(LOG_WARNING, "server: client %u is still playing; a second login from '%s' is refused", clientNum,
             address);
    DisconnectRecord(pending, BAD_AUTH_TOKEN, false);
    return;
  }
  // Takes the GUID, address and challenge along. The pending record is then emptied, so the GUID
  // stands in one table only and FindByGuid gives one answer.
  target = pending;
  pending.Reset();
  // Lifts the limit on split messages that OpenServer set for connections without a log-in.
  m_peer->AdmitLargeMessages(target.guid);
  target.state = SessionState::LOADING;
  target.observer = observer;
  target.levelId = m_link ? m_link->LevelSerial() : 0;
  // The reason used if the link simply breaks; a later disconnect or the client's own message
  // replaces it.
  target.disconnectReason = NETWORK_FAIL;
  CORE_LOG(LOG_INFO, "server: Assign clientNum %d for connection '%s'. uid %llu, observer %d", int(clientNum), address,
           static_cast<unsigned long long>(uid), int(observer));
  m_textBudget[clientNum] = SideTextBudget();
  CreateSessionMetrics(clientNum);
  // Has to come after the state is LOADING, since SendNetSyncCvar skips other clients, and before
  // the level message, since the client ignores variables while it loads.
  for (u32 i = 0; i < CVarRegistry::Count(); ++i)
    if (CVar* v = CVarRegistry::At(i); v->HasFlag(CVAR_SYNCED)) SendNetSyncCvar(*v, clientNum);
  // Started after the loop above, which builds its own messages in m_out.
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::INIT);
  m_out.WriteU8(u8(clientNum));
  m_out.WriteCString(own, u32(std::strlen(own)));
  SendPacket(target, m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
  // Must follow INIT: the client takes its number only while authorizing, and the level message
  // ends that state. Both go reliably on channel 0, which keeps their order.
  SendLevelLoadTo(target);
}

void BattleNetworkSystem::OnReady(u32 clientNum, BitStream& stream) {
  NetSession& s = m_sessions[clientNum];
  u32 levelId = 0;
  if (!stream.ReadUInt32(levelId)) return;
  if (levelId != s.levelId) {
    // The client finished an older level: it gets the current one.
    s.levelId = m_link ? m_link->LevelSerial() : 0;
    SendLevelLoadTo(s);
    return;
  }
  ClientReadyInfo info;
  const bool ok = ReadReady(stream, m_mode, info);
  if (!ok) {
    CORE_LOG(LOG_ERROR, "server: ready message of client %u cannot be read (or is too large); disconnected",
             clientNum);
    DisconnectRecord(s, NETWORK_FAIL, false);
    return;
  }
  if (m_mode == DEDICATED_SERVER) {
    // A dedicated server loads data by user id, so a ready message without one cannot be served.
    if (info.userId == 0) {
      DisconnectRecord(s, FAIL_LOAD_USER, false);
      return;
    }
    // The user's data is loaded first; the client enters the game when it is there.
    WaitingReady& w = m_waitingReady[clientNum];
    // Set before LoadUserData, because the answer may come from inside that call and
    // OnUserDataLoaded refuses one nobody waits for.
    w.waiting = true;
    std::memcpy(w.info.name, info.name, sizeof(info.name));
    w.info.userId = info.userId;
    w.info.platform = info.platform;
    w.info.players = Dict();
    // Travels with the request and comes back with the answer, to show that the slot still has the
    // same player.
    const RelNetGUID guid = s.guid;
    if (m_link)
      m_link->LoadUserData(*this, clientNum, info.userId, guid);
    else
      OnUserDataLoaded(clientNum, guid, true);
    return;
  }
  SV_ClientReady(clientNum, info);
}

// The state changes before the link is told, so the link can already send to this client from
// OnClientReady.
void BattleNetworkSystem::SV_ClientReady(u32 clientNum, const ClientReadyInfo& info) {
  NetSession& s = m_sessions[clientNum];
  s.state = SessionState::READY;
  // The game starts serving the client; the snapshot manager tells it (140) once its first snapshot
  // has gone out.
  if (m_link) m_link->OnClientReady(clientNum, info, s.observer);
}

// For a link with nothing to load: reports success at once, inside the request.
void NetworkGameLink::OnUserDataLoadedNow(BattleNetworkSystem& net, u32 clientNum, const RelNetGUID& guid) {
  net.OnUserDataLoaded(clientNum, guid, true);
}

// The load may have taken many steps. It counts only if the server still runs, the slot holds the
// same peer, the request is open and the client is still loading. The range test stands before the
// uses of the number as an index.
void BattleNetworkSystem::OnUserDataLoaded(u32 clientNum, const RelNetGUID& guid, bool loaded) {
  if (!IsServer() || clientNum >= kMaxSessions || !SV_IsPeerStillSame(clientNum, guid) ||
      !m_waitingReady[clientNum].waiting || m_sessions[clientNum].state != SessionState::LOADING) {
    CORE_LOG(LOG_ERROR, "DSServices::OnClientReady: !GNetworkSystem->SV_IsPeerStillSame( %d )", int(clientNum));
    return;
  }
  WaitingReady& w = m_waitingReady[clientNum];
  // Closes the request, so a second answer for it is refused.
  w.waiting = false;
  if (!loaded) {
    CORE_LOG(LOG_ERROR, "DSServices::OnClientReady: failed to load client data, kicking him");
    DisconnectClient(clientNum, FAIL_LOAD_USER, false);
    return;
  }
  SV_ClientReady(clientNum, w.info);
}

// ---------------------------------------------------------------------------- closing

void BattleNetworkSystem::OnDisconnected(const RelNetGUID& guid) {
  if (IsServer()) {
    bool pending = false;
    NetSession* record = FindByGuid(guid, pending);
    // Happens when the record is already gone, for example after a repeated log-in took its slot.
    if (!record) return;
    if (pending) {
      CORE_LOG(LOG_INFO, "server: connection to %s closed", record->address.ToText(true));
      record->Reset();
      return;
    }
    const u32 clientNum = u32(record - m_sessions);
    // Read before Reset clears it.
    const u32 reason = record->disconnectReason;
    LogSessionEnd("server: client", *record, i32(clientNum));
    CORE_LOG(LOG_INFO, "server: connection to client %d (addr %s) closed. %s", int(clientNum),
             record->address.ToText(true), DisconnectReasonName(reason));
    // Comes before the calls to the link, so that the link finds the slot empty.
    record->Reset();
    if (m_link && m_mode == DEDICATED_SERVER) m_link->OnDedicatedClientLeft(clientNum, reason);
    if (m_link) m_link->OnClientRemoved(clientNum, reason);
    return;
  }
  NetSession& s = m_sessions[0];
  if (guid != s.guid) CORE_LOG(LOG_ERROR, "client. got disconnect message from unknown net guid '%s'", guid.ToText());
  const u32 reason = s.disconnectReason;
  LogSessionEnd("client:", s, -1);
  CORE_LOG(LOG_INFO, "client: disconnect from server %s. %s", s.address.ToText(true), DisconnectReasonName(reason));
  // With the record empty, Close neither logs the session's end a second time nor tries to send a
  // goodbye over the dead link.
  s.Reset();
  Close(reason);
}

// ---------------------------------------------------------------------------- side messages

void BattleNetworkSystem::SendNetSyncCvar(CVar& variable, u32 clientNum) {
  CORE_CHECK(IsServer());
  // The switch below writes a value for types up to this one; another type would leave the message
  // without one.
  CORE_CHECK(variable.Type() <= CVAR_COLOR);
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::NETSYNC_CVAR);
  m_out.WriteCString(variable.Name(), variable.NameLength());
  m_out.WriteU8(u8(variable.Type()));
  switch (variable.Type()) {
    case CVAR_INT: m_out.WriteInt32(variable.value.i); break;
    case CVAR_COLOR: m_out.WriteUInt32(variable.value.color); break;
    case CVAR_FLOAT: m_out.WriteFloat(variable.value.f); break;
    case CVAR_STRING: {
      const char* text = variable.GetString();
      m_out.WriteCString(text, u32(std::strlen(text)));
      break;
    }
  }
  for (u32 i = m_firstClientNum; i < m_sessionCount; ++i) {
    if (clientNum != kNetNoClient && i != clientNum) continue;
    const u32 st = m_sessions[i].state;
    // Loading clients are included because Admit sends the variables before a client is ready.
    // Pending connections get none.
    if (st == SessionState::LOADING || st == SessionState::READY)
      SendPacket(m_sessions[i], m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
  }
}

void BattleNetworkSystem::ReadNetSyncCvar(BitStream& stream) {
  char name[257];
  u8 type = 0;
  if (!stream.ReadCString(name, sizeof(name)) || !stream.ReadU8(type)) return;
  // The size of an unknown type's value is not known, so the message is given up here.
  if (type > CVAR_COLOR) {
    CORE_LOG(LOG_ERROR, "client: net synced cvar '%s' with unknown type %u ignored", name, type);
    return;
  }
  CVar* v = CVar::Find(StringView(name));
  if (!v) {
    CORE_LOG(LOG_FATAL, "client: can not find network synced cvar '%s'", name);
    return;
  }
  // The server sets only what is meant to follow it: any other variable stays the client's.
  if (!v->HasFlag(CVAR_SYNCED)) {
    CORE_LOG(LOG_ERROR, "client: cvar '%s' has not CVAR_NETSYNC flag", name);
    return;
  }
  // Values of each type are first turned into text, so that one whose type differs from the local
  // variable's can still be parsed by the local type.
  char text[257];
  switch (type) {
    case CVAR_INT: std::snprintf(text, sizeof(text), "%d", stream.ReadInt32Value()); break;
    case CVAR_COLOR: std::snprintf(text, sizeof(text), "%u", stream.ReadUInt32Value()); break;
    // Nine significant digits are enough to get the same 32-bit float back from the text.
    case CVAR_FLOAT: std::snprintf(text, sizeof(text), "%.9g", f64(stream.ReadFloat())); break;
    default: stream.ReadCString(text, sizeof(text)); break;
  }
  // A message cut short changes nothing.
  if (!stream.m_allReadOk) return;
  // Tells ValidateNetworkCvar that this change comes from the server; without it the client's own
  // hook would refuse it. Cleared as soon as the value is set.
  m_applyingNetworkValue = true;
  if (type != v->Type()) {
    CORE_LOG(LOG_ERROR, "client: net synced cvar has different type. remote is %d and local is %d", int(type),
             int(v->Type()));
    v->SetString(StringView(text));  // parsed by the local type
  } else if (type == CVAR_INT) {
    v->SetInt(std::atoi(text));
  } else if (type == CVAR_COLOR) {
    // Parsed as unsigned, because a colour such as 4278190080 does not fit a signed int; the cast
    // then keeps its 32 bits.
    v->SetInt(i32(std::strtoul(text, nullptr, 10)));
  } else if (type == CVAR_FLOAT) {
    v->SetFloat(std::strtof(text, nullptr));
  } else {
    v->SetString(StringView(text));
  }
  m_applyingNetworkValue = false;
}

void BattleNetworkSystem::SendErrorToClients(u32 level, const char* text) {
  if (!IsServer()) return;
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::SERVER_ERROR);
  m_out.WriteU16(u16(level));
  const u32 n = u32(std::strlen(text));
  // Cut one byte short of the reader's buffer, which needs room for the closing zero.
  m_out.WriteCString(text, n < kSideTextBytes - 1 ? n : kSideTextBytes - 1);
  Broadcast(kNetNoClient, m_out, 0, kNetReliableOrdered, false);
}

// Passes on the lines that the log listener has collected since the last step, possibly from other
// threads.
void BattleNetworkSystem::SendQueuedErrors() {
  std::vector<QueuedLine> lines;
  {
    // The lock covers the swap alone. An error logged while sending goes back through the
    // listener, which takes this same non-recursive mutex, so holding it longer could deadlock;
    // such a line waits for the next step.
    std::lock_guard<std::mutex> hold(m_errorLock);
    lines.swap(m_errorQueue);
  }
  // Tested after the swap, so lines are thrown away and do not pile up when they are not wanted.
  if (!IsServer() || !cv_sendErrors.Bool()) return;
  for (const QueuedLine& l : lines) SendErrorToClients(l.level, l.text.c_str());
}

// The client's way to put a line into the server's log; false when not playing or when the
// transport did not take it.
bool BattleNetworkSystem::CL_SendReport(u32 level, const char* text) {
  if (!CL_IsPlaying()) return false;
  m_out.bitsUsed = m_out.readOffset = 0;
  m_out.WriteU8(NetMsg::CLIENT_REPORT);
  m_out.WriteU8(u8(level));
  const u32 n = u32(std::strlen(text));
  m_out.WriteCString(text, n < kSideTextBytes - 1 ? n : kSideTextBytes - 1);
  return SendPacket(m_sessions[0], m_out, 0, kNetReliableOrdered, GamePacket::kCompressAuto);
}

// Sums over all senders; Admit gives a slot a fresh budget, so the count for that slot starts
// again with each log-in.
u32 BattleNetworkSystem::DroppedSideTexts() const {
  u32 n = 0;
  for (const SideTextBudget& b : m_textBudget) n += b.dropped;
  return n;
}

// ---------------------------------------------------------------------------- statistics

namespace {
// Before the first sample the maximum is not meaningful, so 0 is shown.
f32 MaxOrZero(const RunningStats& r) { return r.count ? r.maximum : 0.0f; }
}  // namespace

// Instruments belong to the slot and not to the player: once made, they serve whoever takes the
// slot next. If the registry had not started, the pointer is null and the next log-in asks again.
void BattleNetworkSystem::CreateSessionMetrics(u32 clientNum) {
  if (m_sentBytes[clientNum]) return;
  char label[32];
  std::snprintf(label, sizeof(label), "session=\"%u\"", clientNum);
  m_sentBytes[clientNum] = Instrument(kMetricsHistogram, "game_net_session_sent_bytes", StringView(label), 32);
  m_receivedBytes[clientNum] = Instrument(kMetricsHistogram, "game_net_session_rcvd_bytes", StringView(label), 32);
}

i32 BattleNetworkSystem::LastKnownMtu() { return s_lastKnownMtu.load(std::memory_order_relaxed); }

// Writes a session's averages and maxima as one line. A negative client number leaves out the
// number and address, which is the client's form, and a negative MTU leaves out the tail.
void BattleNetworkSystem::LogSessionEnd(const char* prefix, const NetSession& s, i32 clientNum, i32 mtu,
                                        const char* mtuSeparator) const {
  char who[96];
  if (clientNum >= 0)
    std::snprintf(who, sizeof(who), "%s %d (addr %s)", prefix, clientNum, s.address.ToText(true));
  else
    std::snprintf(who, sizeof(who), "%s", prefix);
  char tail[32] = "";
  if (mtu >= 0) std::snprintf(tail, sizeof(tail), "%sMTU %d", mtuSeparator, int(mtu));
  // Losses are kept as fractions and shown as percentages, hence the factor 100.
  CORE_LOG(LOG_INFO, "%s avgPing %0.1f/%-.1f; avgPacketLoss %0.1f/%-.1f%%; avgSnapshotLoss %0.1f/%-.1f%%%s", who,
           s.ping.mean, f64(MaxOrZero(s.ping)), s.packetLoss.mean * 100.0, f64(MaxOrZero(s.packetLoss)) * 100.0,
           s.snapshotLoss.mean * 100.0, f64(MaxOrZero(s.snapshotLoss)) * 100.0, tail);
}

// Called at each step; the traffic records and the loss warning are updated each time, the session
// samples only when a second has passed. Records are added up to the current ten seconds: at 25
// seconds the quotient is 2, so the list grows to three.
void BattleNetworkSystem::PerSecondStep() {
  const f64 now = m_realTime;
  if (const SnapshotManager* snapshots = SnapshotManager::Get()) {
    if (IsServer()) {
      for (u32 i = 0; i < kMaxSessions; ++i) m_snapshotLoss[i] = snapshots->GetLossRate(i);
    } else {
      m_snapshotLoss[0] = snapshots->CL_GetLossRate();
    }
  }
  while (u32((now - m_trafficStart) * 0.1) >= m_traffic.size()) m_traffic.push_back(TrafficRecord());
  RelNet::TransportStatistics all;
  m_peer->GetStatistics(RelNet::UNASSIGNED_SYSTEM_ADDRESS, &all);
  // The three totals and the three field pointers must keep the same order. The pointers are taken
  // after the list has grown, since growth could move the records.
  const u64 totals[3] = {all.total[RelNet::kMeterQueued], all.total[RelNet::kMeterDatagramsSent],
                         all.total[RelNet::kMeterDatagramsReceived]};
  u32* fields[3] = {&m_traffic.back().messageBytesPushed, &m_traffic.back().bytesSent,
                    &m_traffic.back().bytesReceived};
  for (u32 i = 0; i < 3; ++i) {
    // Totals fall when a connection goes; only rises count.
    if (totals[i] > m_lastTotals[i]) *fields[i] += u32(totals[i] - m_lastTotals[i]);
    m_lastTotals[i] = totals[i];
  }
  if (!IsServer() && m_sessions[0].state != SessionState::NONE) {
    const f32 loss = GetPacketLoss(0);
    // Warns above 5% loss, at most every two seconds unless the loss changes by more than one
    // percentage point. After a warning at 8%, 8.5% stays silent for that time while 10% is logged
    // at once.
    if (loss > 0.05f && (now - m_lossWarnTime > 2.0 || std::fabs(loss - m_lossWarned) > 0.01f)) {
      CORE_LOG(LOG_WARNING, "client: packet loss last second %0.1f%%", f64(loss) * 100.0);
      m_lossWarnTime = now;
      m_lossWarned = loss;
    }
  }
  if (now - m_secondMark < 1.0) return;
  // The mark moves by whole seconds, so that a long frame does not shift the samples.
  while (now - m_secondMark >= 1.0) m_secondMark += 1.0;
  u32 ready = 0;
  for (u32 i = 0; i < m_sessionCount; ++i) {
    NetSession& s = m_sessions[i];
    // READY is the server's name for a session in play and PLAYING the client's; others would
    // distort the averages.
    if (s.state != SessionState::READY && s.state != SessionState::PLAYING) continue;
    ++ready;
    s.ping.Add(f32(GetPing(i)));
    s.snapshotLoss.Add(m_snapshotLoss[i]);
    s.packetLoss.Add(GetPacketLoss(i));
  }
  const u64* last = all.lastSecond;
  const u64 pushed = last[RelNet::kMeterQueued], sent = last[RelNet::kMeterDatagramsSent];
  const u64 received = last[RelNet::kMeterDatagramsReceived], ignored = last[RelNet::kMeterIgnored];
  const u64 processed = last[RelNet::kMeterDelivered];
  // Warns when the user's data is under a fifth of the traffic, or when received data was ignored.
  // With 12000 bytes sent, 2000 pushed give 10000 and warn, 2400 give 12000 and do not. The lower
  // limits keep quiet links out.
  if ((sent > 10000 && pushed * 5 < sent) || (received > 1000 && ignored > 0) ||
      (received > 10000 && processed * 5 < received))
    CORE_LOG(LOG_WARNING,
             "net: USER_BYTES_PUSHED %llu; USER_BYTES_RESENT %llu; USER_BYTES_RECEIVED_PROCESSED %llu; "
             "USER_BYTES_RECEIVED_IGNORED %llu; ACTUAL_SENT %llu; ACTUAL_BYTES_RECEIVED %llu; packetLoss %0.0f%%",
             static_cast<unsigned long long>(pushed), static_cast<unsigned long long>(last[RelNet::kMeterResent]),
             static_cast<unsigned long long>(processed), static_cast<unsigned long long>(ignored),
             static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
             f64(all.lossLastSecond) * 100.0);
  // The gauge keeps its current value in the sum field.
  if (m_readyGauge) m_readyGauge->sum.store(f64(ready));
}

// Turns the ten-second records into bytes per second, so 50000 bytes count as 5000. The last
// record counts as a full one even if the game ended within it.
void BattleNetworkSystem::LogTrafficSummary() {
  i64 sum[3] = {}, top[3] = {};
  for (const TrafficRecord& r : m_traffic) {
    const i64 v[3] = {i64(r.bytesPushed * 0.1), i64(r.bytesSent * 0.1), i64(r.bytesReceived * 0.1)};
    for (u32 i = 0; i < 3; ++i) {
      sum[i] += v[i];
      if (v[i] > top[i]) top[i] = v[i];
    }
  }
  // Avoids a division by zero when no record exists.
  const i64 n = m_traffic.empty() ? 1 : i64(m_traffic.size());
  CORE_LOG(LOG_INFO,
           "Network stats (bytes per second): avg pushed %d, max pushed %d, avg sent %d, max sent %d, avg received %d, "
           "max received %d",
           int(sum[0] / n), int(top[0]), int(sum[1] / n), int(top[1]), int(sum[2] / n), int(top[2]));
  m_trafficSummary.Clear();
  m_trafficSummary.SetInt64("bytes_pushed", sum[0] / n);
  m_trafficSummary.SetInt64("bytes_pushed_max", top[0]);
  m_trafficSummary.SetInt64("bytes_sent", sum[1] / n);
  m_trafficSummary.SetInt64("bytes_sent_max", top[1]);
  m_trafficSummary.SetInt64("bytes_rcvd", sum[2] / n);
  m_trafficSummary.SetInt64("bytes_rcvd_max", top[2]);
}

// The transport's answer can be negative; callers get 0 then.
i32 BattleNetworkSystem::GetPing(u32 session) const {
  if (!IsActive() || session >= m_sessionCount) return 0;
  const i32 p = m_peer->AveragePing(m_sessions[session].guid);
  return p < 0 ? 0 : p;
}

// A fraction from 0 to 1 for the last second, and 0 when the session or its statistics do not
// exist.
f32 BattleNetworkSystem::GetPacketLoss(u32 session) const {
  if (!IsActive() || session >= m_sessionCount || m_sessions[session].state == SessionState::NONE) return 0.0f;
  RelNet::TransportStatistics st;
  return m_peer->GetStatistics(m_sessions[session].address, &st) ? st.lossLastSecond : 0.0f;
}

bool BattleNetworkSystem::GetSessionTraffic(u32 session, u64& sent, u64& received) const {
  // Cleared first, so the outputs are defined even when the method returns false.
  sent = received = 0;
  if (!IsActive() || session >= m_sessionCount || m_sessions[session].state == SessionState::NONE) return false;
  RelNet::TransportStatistics st;
  if (!m_peer->GetStatistics(m_sessions[session].address, &st)) return false;
  sent = st.total[RelNet::kMeterDatagramsSent];
  received = st.total[RelNet::kMeterDatagramsReceived];
  return true;
}

i32 BattleNetworkSystem::GetMtu(u32 session) const {
  if (!IsActive() || session >= m_sessionCount) return 0;
  return m_peer->GetMtu(m_sessions[session].address);
}

// True means that a game is active, not that figures were found: without statistics the fields
// keep their defaults. A server asks for the sum over its links and reports no ping, a client asks
// about its server.
bool BattleNetworkSystem::GetNetworkInfo(NetworkInfo& out) const {
  if (!IsActive()) return false;
  RelNet::TransportStatistics st;
  const SystemAddress target = IsServer() ? RelNet::UNASSIGNED_SYSTEM_ADDRESS : m_sessions[0].address;
  out = NetworkInfo();
  if (!m_peer->GetStatistics(target, &st)) return true;
  out.ping = IsServer() ? 0.0f : f32(GetPing(0));
  out.userBytesPushedPerSecond = st.lastSecond[RelNet::kMeterQueued];
  out.bytesSentPerSecond = st.lastSecond[RelNet::kMeterDatagramsSent];
  out.bytesReceivedPerSecond = st.lastSecond[RelNet::kMeterDatagramsReceived];
  out.packetLoss = st.lossLastSecond;
  return true;
}

// Prints the game's records and then the transport's own list of links, so the two views can be
// compared.
void BattleNetworkSystem::DumpClients() const {
  CORE_LOG(LOG_INFO, "============ dump connected clients ================");
  u32 total = 0;
  for (u32 i = 0; i < m_sessionCount; ++i) {
    const NetSession& s = m_sessions[i];
    if (s.state == SessionState::NONE) continue;
    ++total;
    CORE_LOG(LOG_INFO, "client %d, sessionState %d, addr %s, relConnectionState %d", int(i), int(s.state),
             s.address.ToText(true), int(m_peer->GetConnectionState(s.guid)));
  }
  CORE_LOG(LOG_INFO, "======= end dump connected clients (total %d) =======", int(total));
  if (!IsActive()) return;
  RelNet::SystemAddress list[64];
  // Goes in as the room in the list and comes back as the number of addresses written.
  u16 count = 64;
  m_peer->ListConnectedAddresses(list, &count);
  CORE_LOG(LOG_INFO, "======= RelNet active connection list (total %d) =======", int(count));
  for (u32 i = 0; i < count; ++i) CORE_LOG(LOG_INFO, " %d addr %s", int(i), list[i].ToText(true));
}

void BattleNetworkSystem::DrawNetworkWindow() const {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  // Widgets may be drawn only inside a UI frame, so a call outside one does nothing.
  if (!ui || !ui->InFrame()) return;
  if (!IsActive()) {
    ImGui::Text("Not active");
    return;
  }
  ImGui::Text("default MTU: %d", m_peer->GetMtu(RelNet::UNASSIGNED_SYSTEM_ADDRESS));
  if (ImGui::TreeNode("Stats per 10 sec")) {
    if (ImGui::BeginTable("Stats", 5, ImGuiTableFlags_RowBg)) {
      for (const char* column :
           {"packet pushed", "bytes pushed", "message bytes pushed", "actual bytes send", "actual bytes received"})
        ImGui::TableSetupColumn(column);
      // Newest record first; the test before the decrement lets the unsigned index end at 0
      // without wrapping.
      for (size_t i = m_traffic.size(); i-- > 0;) {
        const TrafficRecord& r = m_traffic[i];
        // Cells follow one another by position, so this order must match the five column names
        // above.
        for (u32 v : {r.packetsPushed, r.bytesPushed, r.messageBytesPushed, r.bytesSent, r.bytesReceived})
          ImGui::Text("%d", int(v));
      }
      ImGui::EndTable();
    }
    ImGui::TreePop();
  }
  if (ImGui::TreeNode("Clients")) {
    if (ImGui::BeginTable("Stats", 13, ImGuiTableFlags_RowBg)) {
      for (const char* column : {"#", "IP-address", "Port", "Ping", "MTU", "BPS IN", "BPS OUT", "Bytes recv",
                                 "Bytes sent", "Packs lost", "Avg ping", "Avg loss", "SnapshotLoss"})
        ImGui::TableSetupColumn(column);
      // An accumulator as mean/max; no sample yet shows 0 for both.
      const auto meanMax = [](const RunningStats& r, f64 scale) {
        ImGui::Text("%0.1f/%0.1f", r.count ? r.mean * scale : 0.0, r.count ? f64(r.maximum) * scale : 0.0);
      };
      for (u32 i = 0; i < m_sessionCount; ++i) {
        const NetSession& s = m_sessions[i];
        if (s.state == SessionState::NONE) continue;
        RelNet::TransportStatistics st;
        // A session without statistics is still listed, with zeros.
        if (!m_peer->GetStatistics(s.address, &st)) st = RelNet::TransportStatistics();
        // The thirteen cells of a row, in the order of the column names; a new column needs a
        // change in both places.
        ImGui::Text("%d", int(i));
        ImGui::Text("%s", s.address.ToText(false));
        ImGui::Text("%d", int(s.address.GetPort()));
        ImGui::Text("%d", GetPing(i));
        ImGui::Text("%d", GetMtu(i));
        ImGui::Text("%llu", static_cast<unsigned long long>(st.lastSecond[RelNet::kMeterDatagramsReceived]));
        ImGui::Text("%llu", static_cast<unsigned long long>(st.lastSecond[RelNet::kMeterDatagramsSent]));
        ImGui::Text("%llu", static_cast<unsigned long long>(st.total[RelNet::kMeterDatagramsReceived]));
        ImGui::Text("%llu", static_cast<unsigned long long>(st.total[RelNet::kMeterDatagramsSent]));
        ImGui::Text("%0.2f%%", f64(st.lossLastSecond) * 100.0);
        meanMax(s.ping, 1.0);
        meanMax(s.packetLoss, 100.0);
        meanMax(s.snapshotLoss, 100.0);
      }
      ImGui::EndTable();
    }
    ImGui::TreePop();
  }
}

BattleNetworkSystem* BattleNetworkSystem::Installed() { return s_installed; }

// Calls a script function by its path on one client or, with a number that is negative or too
// large, on every ready client. True means that the message was built, not that a client got it.
bool BattleNetworkSystem::SV_SendLuaRpc(i32 clientNum, const char* path, lua_State* L, int first, int last) {
  if (!IsActive() || !IsServer() || !path || !L) {
    CORE_LOG(LOG_ERROR, "ServerLuaRpcEx: not an active server; '%s' not sent", path ? path : "");
    return false;
  }
  if (std::strlen(path) > LuaRemoteCalls::kMaxPathBytes) {
    CORE_LOG(LOG_ERROR, "ServerLuaRpcEx: function path of %u bytes is longer than %u; not sent",
             u32(std::strlen(path)), LuaRemoteCalls::kMaxPathBytes);
    return false;
  }
  BitStream message;
  // The counter moves on with each attempt, even if the arguments cannot be written.
  if (!LuaRemoteCalls::Write(message, LuaRemoteCalls::kToClientId, m_luaRpcCounter++, path, L, first, last))
    return false;
  for (u32 i = m_firstClientNum; i < m_sessionCount && i < kMaxSessions; ++i) {
    if ((clientNum >= 0 && clientNum < i32(kMaxSessions) && u32(clientNum) != i) ||
        m_sessions[i].state != SessionState::READY)
      continue;
    // Uses channel 2, while the session messages here go on channel 0.
    SendPacket(m_sessions[i], message, 2, kNetReliableOrdered, GamePacket::kCompressAuto);
  }
  // Counted once per call, however many clients were sent to.
  NetworkStats::Counter("Msg|LuaRpc").fetch_add(i32(message.bitsUsed), std::memory_order_relaxed);
  return true;
}

// Sends the samples as a named call: id, hash of the name, count, then the values. It goes
// unreliably, so a lost report is not repeated.
void BattleNetworkSystem::SendClientSamples(const Vector<f32>& samples) {
  if (!CL_IsPlaying() || samples.Empty()) return;
  BitStream report;
  report.WriteU8(NamedCallSend::kMessageId);
  report.WriteUInt32(GameRpcManager::RpcHash(StringView("ReportFrameStats")));
  report.WriteVarUInt32(samples.Size());
  for (f32 t : samples) report.WriteFloat(t);
  SendToServer(report, 0, kNetUnreliableSequenced);
}

// Only stores the value; Step sends it when the client is playing. A newer time replaces one still
// waiting.
void BattleNetworkSystem::ReportLoadingTime(f32 seconds) {
  if (IsActive() && !IsServer()) m_pendingLoadingTime = seconds;
}

void BattleNetworkSystem::SendControlState() {
  // Nothing before the server's initial message: the transport's numbering starts with the session.
  if (!m_hasInitMessage) return;
  // The transport may not exist yet, in which case no control state is sent.
  if (ControlTransport* t = ControlTransport::Current()) t->CL_SendControl(*this, g_FrameTimer.realTime);
}
