// `ProtoServer`: the message hub of a process. It keeps one `ProtoLink` per connected peer, encodes
// messages onto links, routes by the object address in each message's header, dispatches inbound and
// loopback messages to the handlers of their message sets once per frame, and matches responses to the
// requests in flight.
//
// Life: Init (role provider) -> running -> Stop (sends refused, requests failed; links still served)
// -> Shutdown (everything torn down). Update runs once per frame from the owner's main loop and is not
// re-entrant. Inbound messages are handled in the Update that decoded them; loopback messages one
// Update after they were sent, never inside Send.
// Ownership: every send takes over the message handle it is given (see ProtoMessage.h).
// Threads: main thread only, socket callbacks included.
//
// [SECTION] index: records and tables; lifecycle and Update; sending; dispatch and requests; wire;
// link events; link set-up and teardown.
#pragma once
#include <string>

#include "Core/Base/Types.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Types/Function.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Net/NetAddress.h"
#include "Net/Proto/ProtoMessageStat.h"
#include "Net/Proto/ProtoTypes.h"
#include "Net/Proto/ProtoWire.h"

class StatsTable;

class BitStream;
class CVar;
class ProtoTransport;
class HTTPServerSession;
class ProtoServer;

// [SECTION] records and tables

// What a caller gives Send when it wants the response.
struct ProtoResponseHandler {
  i16 expectedCode = -1;  // the response's message code, -1 any
  InplaceFunction<void(ErrorCode, ProtoMessage*)> callback;
};

struct ProtoRequest {
  u32 rid = 0;
  i16 expectedCode = -1;
  InplaceFunction<void(ErrorCode, ProtoMessage*)> callback;
  i64 sentAt = 0;
  PeerID peer;
  ProtoMsgPtr request;
};

struct ProtoRidHasher {
  u64 operator()(u32 k) const { return MurmurFinalize32(k); }
};

// Requests waiting for a response, by 31-bit id. An empty callback is never called.
class ProtoRequests {
 public:
  static constexpr i64 kTimeoutMs = 60000;
  void Reserve(u32 n);
  // An entry with the same id is replaced; its callback is dropped uncalled.
  void Add(ProtoMsgPtr requestClone, const PeerID& peer, i64 now, u32 rid, ProtoResponseHandler handler);
  // Removes the entry. OK when it exists and its code matches, PROTO_INVALID_RESPONSE when the codes
  // differ, PROTO_RESPONSE_NOT_WANTED (callback empty) when there is none.
  ErrorCode Pop(u32 rid, u16 responseCode, InplaceFunction<void(ErrorCode, ProtoMessage*)>& callback);
  // Removes the entry without calling its callback (a request that was never sent).
  void Drop(u32 rid) { m_table.Erase(rid); }
  void Expire(i64 now);
  void FailPeer(const PeerID& peer);
  void FailAll();
  u32 Size() const { return m_table.Size(); }
  bool Contains(u32 rid) const { return m_table.Contains(rid); }

 private:
  // Takes out every entry the predicate selects, then calls their callbacks with code.
  template <class Pred>
  void FailWhere(Pred pred, ErrorCode code);
  RobinHoodMap<u32, ProtoRequest, ProtoRidHasher> m_table;
};

// Message sets known to a server, by set id. Registering the same set again does nothing; another set
// under an id in use is a broken invariant.
class ProtoChannelTable {
 public:
  void Reserve(u32 n) { m_channels.Reserve(n); }
  ProtoChannel& Register(u32 msgSetId, u32 version, ProtoMessageFactory factory);
  void AddHandler(u32 msgSetId, const ProtoRouteQuery& rule, ProtoHandler* handler);
  // Takes every rule of the handler out of every set.
  void RemoveHandler(const ProtoHandler* handler);
  const ProtoChannel* Find(u32 msgSetId) const;
  u32 Size() const { return m_channels.Size(); }
  void Clear() { m_channels.Clear(); }
  auto begin() const { return m_channels.begin(); }
  auto end() const { return m_channels.end(); }

 private:
  HashMap<u32, ProtoChannel> m_channels;
};

// Exists from Init until Stop; asynchronous completions hold a reference and read the reason after.
struct ProtoAliveToken {
  ProtoServer* server = nullptr;
  u32 refs = 0;
  ErrorCode reason = ErrorCode::OK;
  void AddRef() { ++refs; }
  void Release();
};

// A counted hold on a token for a completion that may outlive its server (copies add a count).
struct ProtoAliveRef {
  ProtoAliveToken* token = nullptr;
  explicit ProtoAliveRef(ProtoAliveToken* t) : token(t) {
    if (token) token->AddRef();
  }
  ProtoAliveRef(const ProtoAliveRef& o) : ProtoAliveRef(o.token) {}
  ProtoAliveRef(ProtoAliveRef&& o) noexcept : token(o.token) { o.token = nullptr; }
  ProtoAliveRef& operator=(const ProtoAliveRef&) = delete;
  ~ProtoAliveRef() {
    if (token) token->Release();
  }
  ProtoServer* Server() const { return token ? token->server : nullptr; }
};

struct ProtoDispatchEntry {
  ProtoMsgPtr msg;
  PeerID peer;
  ProtoHandler* handler = nullptr;
  bool loopback = false;
};

// Whether a remote IPv4 host is listed in a dump filter: dotted addresses separated by "," or blanks
// (at most 32 pieces are looked at).
bool PacketsDumpAddressWanted(StringView filter, u32 host);
// A dump's file name from its pattern: "{peerId}" (":" and "/" made "_"), "{ts}" (Unix milliseconds)
// and "{Platform_GetGameLogDir}" replaced, the result held to 260 characters after each step.
std::string PacketsDumpPath(StringView pattern, const PeerID& peer, i64 unixMs, StringView logDir);

class ProtoServer {
 public:
  using Clock = i64 (*)();
  static constexpr i64 kPingIntervalMs = 20000;
  static constexpr i64 kPingTimeoutMs = 40000;
  static constexpr i64 kDisconnectTimeoutMs = 3000;
  static constexpr u32 kMaxServedIds = 1024;
  static constexpr i64 kGaugePeriodMs = 10000;
  static constexpr u32 kStatsEntries = 32;

  // The process's "Proto" table (32 entries, published every 10 s from Update; registered with
  // statsd under the category "proto"): gauges "links", "dirty-links", "req-in-flight", "queue-len"
  // (tags "type=outbytes", "type=dispatch"), counters "bytes-in" and "bytes-out" fed by every link.
  static StatsTable& Stats();

  ProtoServer();
  ~ProtoServer();
  ProtoServer(const ProtoServer&) = delete;
  ProtoServer& operator=(const ProtoServer&) = delete;

  // [SECTION] lifecycle and Update
  bool Init(ProtoRoleProvider* roleProvider);
  void Stop();
  void Shutdown();
  void Update();
  void MarkLinkDirty(ProtoLink& link);
  bool IsAlive() const { return m_aliveToken && m_aliveToken->server == this; }

  // [SECTION] sending
  PeerErrorCode Send(const PeerID& dest, ProtoMsgPtr msg, ProtoResponseHandler* handler = nullptr);
  PeerErrorCode SendTo(const NetObjID& dest, ProtoMsgPtr msg);
  PeerErrorCode SendOnBehalf(const NetObjID& dest, ProtoMsgPtr msg, const NetObjID& source);
  PeerErrorCode SendToService(u16 idType, ProtoMsgPtr msg);
  PeerErrorCode Broadcast(u16 idType, ProtoMsgPtr msg);
  PeerErrorCode BroadcastOnBehalf(u16 idType, ProtoMsgPtr msg, const NetObjID& source);
  PeerErrorCode Reply(const ProtoMessage& request, ProtoMsgPtr response);
  NetObjID FindRoute(const ProtoRouteQuery& query) const;
  PeerErrorCode SendToLink(ProtoMsgPtr msg, ProtoLink& link);
  // A request built on Send with a handler: the request id goes into the message. PEC_OK when sent;
  // any other code means the handler was dropped uncalled, so the caller reports the failure itself.
  PeerErrorCode SendRequest(const PeerID& dest, ProtoMsgPtr msg, ProtoResponseHandler handler) {
    return Send(dest, static_cast<ProtoMsgPtr&&>(msg), &handler);
  }

  // [SECTION] dispatch and requests
  void ProcessDispatchQueue();
  // Whether a message read from the link waits in the dispatch queue.
  bool HasQueuedDispatch(const ProtoLink& link) const;
  void ReportPeerError(const PeerID& peer, PeerErrorCode code);

  // [SECTION] wire
  void PendOutbound(ProtoLink& link, ProtoMessageHeader header, const u8* payload, const ProtoMessage* msg);
  bool ProcessInboundData(ProtoLink& link);
  void ProcessOutboundData(ProtoLink& link);
  // A system message with an empty or given payload.
  void SendSystemMessage(ProtoLink& link, u16 code, const u8* payload, u32 length);

  // [SECTION] link events (reported by the transport)
  void OnPeerDisconnected(ProtoLink& link);
  void OnPeerReadError(ProtoLink& link, i32 code);
  void OnPeerWriteError(ProtoLink& link, i32 code);
  void OnPeerDataRead(ProtoLink& link, const u8* bytes, u32 count);
  void OnPeerLogicalError(ProtoLink& link, PeerErrorCode code);
  // Completion of a graceful shutdown (code 0 or an error).
  void OnPeerShutdownDone(ProtoLink& link, i32 code);
  void RenameLink(ProtoLink& link, const PeerID& name);
  void AddLink(ProtoLink& link, const PeerID& name);

  // [SECTION] link set-up and teardown
  // A new link in PPS_CONNECTING, named, indexed and entered into the ping wheel; its transport is
  // the server's.
  ProtoLink& CreateLink(const PeerID& name, bool outgoing);
  // Appends a channel for a set this server knows (false when it does not, or the map is full).
  bool AddLinkChannel(ProtoLink& link, u32 msgSetId, ProtoMessageFormat format);
  // Announced served ids of the remote; entered into the routing index.
  bool IndexServedIds(ProtoLink& link);
  void MakeLinkReady(ProtoLink& link);
  // The handshake on a link (see ProtoHandshake.h for its messages). The connecting side starts it
  // when its transport connects; each step fails the link on anything out of place.
  void OnPeerConnected(ProtoLink& link, bool outgoing);
  void SendHello(ProtoLink& link);
  bool ProcessHandshakeHello(ProtoLink& link, const u8* payload, u32 length);
  bool ProcessHandshakeHelloAck(ProtoLink& link, const u8* payload, u32 length);
  bool ProcessHandshakeFin(ProtoLink& link, const u8* payload, u32 length);
  // Two links to one remote server: both ends keep the one opened by the side whose PeerID hash is
  // smaller. The loser is renamed "%s-peerdup-%u" and closed with PROTO_PEER_DUP.
  void ResolvePeerDuplicate(ProtoLink& newLink, ProtoLink& oldLink);
  // Identity keys that may hold a server role on links of this server (both directions). A remote
  // that claims a server role with any other key is refused. Nothing is allowed by default.
  void AllowServerIdentity(const u8 publicKey[32]);
  // A watcher follows the links whose remote announces a served id the rule matches: it hears when
  // such a link becomes ready and when it closes.
  void AddWatchRule(const ProtoRouteQuery& rule, ProtoLinkWatcher* watcher);
  // For a handler or watcher that goes before the server: its rules, its place on every link, and
  // the queued messages bound for it (they are answered as undeliverable) are taken out.
  void RemoveWatcher(const ProtoLinkWatcher* watcher);
  void RemoveHandler(const ProtoHandler* handler);
  bool IsAllowedServerIdentity(const u8 publicKey[32]) const;
  // Opens an outgoing link from a "proto://", "ws://" or "wss://" URL or a bare "host:port"; the
  // callback hears once: OK when the link is ready, else why it never became so.
  using ConnectCallback = InplaceFunction<void(ErrorCode)>;
  void Connect(StringView url, ConnectCallback callback);
  // Opens the transport of an outgoing link (the resolving one when given) to the address.
  void ConnectToAddress(Net::NetAddress address, ConnectCallback callback, StringView url, ProtoLink* link);
  // The address proto_injectResolves gives the "host[:port]" text, 0:0 when it lists none.
  static Net::NetAddress LookupInjectedResolve(StringView address);
  // Accepts plain TCP links on the address (port 0: one the system picks); each is named "%s:%d"
  // after its remote and waits for the connecting side's Hello.
  bool Listen(Net::NetAddress address);
  void OnPeerConnectError(ProtoLink& link, i32 code);
  // The upgrade request of a connecting WebSocket link and the check of its reply.
  void SendWsUpgradeRequest(ProtoLink& link);
  bool ProcessInboundData_WS_Handshake(ProtoLink& link);
  // Sec-WebSocket-Accept for a key: base64 of SHA-1 over the key and the protocol's fixed GUID.
  static void WsAcceptValue(StringView key, char (&out)[29]);
  ProtoAliveToken* AliveToken() const { return m_aliveToken; }
  // Called by the HTTP server with a session whose WebSocket upgrade it answered: from then on the
  // session's socket carries this server's frames on a new accepted link. When no link can take it
  // (name in use, a transport without sockets) the connection is closed.
  void UpgradeHTTPSession(HTTPServerSession& session);
  // The process-wide number shared by the names of accepted WebSocket links and duplicate losers.
  static u32 NextLinkNameNumber();
  void Disconnect(ProtoLink& link, ErrorCode reason, const Dict* details = nullptr);
  void DisconnectPeer(const PeerID& peer, ErrorCode reason, const Dict* details = nullptr);
  void DisconnectAll(ErrorCode reason);
  void FinishOffDeadLink(ProtoLink& link);

  // [SECTION] packet dumps
  // From the transport's connection on, when a save path is set and the remote passes the filter.
  void StartPacketsDump(ProtoLink& link);
  void DumpRawTraffic(ProtoLink& link, const u8* bytes, u32 count, bool inbound);
  void DumpDecodedMessage(ProtoLink& link, const ProtoMessage* msg, bool inbound);
  void WritePacketsDump(ProtoLink& link);
  ProtoLink* FindLink(const PeerID& name) const;
  // Calls f(ProtoLink&) for every link; f must not add or remove links.
  template <class F>
  void ForEachLink(F&& f) const {
    for (auto& e : m_linksByNetAddr) f(*e.value);
  }

  // Accessors and settings.
  ProtoChannelTable& Channels() { return m_channels; }
  Vector<ObjID>& ServedIds() { return m_servedIds; }
  const PeerID& MyPeerId() const { return m_myPeerId; }
  void SetMyPeerId(const PeerID& id) { m_myPeerId = id; }
  void SetTransport(ProtoTransport* transport);
  ProtoTransport* Transport() const { return m_transport; }
  void SetClock(Clock clock) { m_clock = clock; }
  i64 Now() const { return m_clock(); }
  u32 LinkCount() const { return m_linksByNetAddr.Size(); }
  u32 RequestsInFlight() const { return m_requestsInFlight.Size(); }
  u32 DispatchQueueSize() const { return m_dispatchQueue.Size(); }
  u32 PendingDispatchSize() const { return m_pendingDispatch.Size(); }
  u32 BackpressureCount() const { return m_backpressureCount; }
  const ProtoMessageStat& IncomingStat() const { return m_incomingStat; }
  const ProtoMessageStat& OutgoingStat() const { return m_outgoingStat; }
  const ProtoMessageStat& LoopbackStat() const { return m_loopbackStat; }
  u32 LastRequestId() const { return m_lastRequestId; }
  void SetLastRequestId(u32 id) { m_lastRequestId = id; }
  ProtoRoleProvider* RoleProvider() const { return m_roleProvider; }
  u32 MyRole() const;
  bool IsServerRole() const;
  // False only when both ends have server roles and inter-server encryption is off.
  bool ShouldBeSecure(const ProtoLink& link) const;
  // The once-per-second step's process-wide last run (tests move it).
  static void ResetSecondStep();

 private:
  u32 NextRequestId();
  u8 NextFiller();
  void RunPingWheel(i64 now);
  void AddToPingWheel(ProtoLink& link, i64 now);
  void RemoveFromPingWheel(ProtoLink& link);
  void RemoveFromDirty(ProtoLink& link);
  void ProcessDirtyLink(ProtoLink& link, i64 now, u64& outboundTotal);
  // Stops the link's reading when messages read from it were held back because it holds unsentLimit
  // unsent bytes or more; starts it again once nothing is held back and fewer than half are unsent.
  void PaceReading(ProtoLink& link, bool heldBack, u32 unsentLimit);
  bool ProcessSystemMessage(ProtoLink& link, const ProtoMessageHeader& header, const u8* payload, u32 length);
  bool ProcessChannelMessage(ProtoLink& link, const ProtoMessageHeader& header, const u8* payload, u32 length,
                             u32 wireLength);
  bool FailProtocol(ProtoLink& link, PeerErrorCode code);
  bool CheckHandshakeHeader(ProtoLink& link, const u8 raw[12]);
  // Steps after a whole message is in m_decodeBuffer: counters, cipher, channel, handling.
  bool HandleMessage(ProtoLink& link, u8 raw[12], u32 length, u32 wireLength);
  bool ProcessWsFrame(ProtoLink& link);
  // One WebSocket frame of the given opcode over the two byte ranges, masked when this side opened
  // the link, appended to the link's outbound buffer.
  void AppendWsFrame(ProtoLink& link, u8 opcode, const u8* a, u32 na, const u8* b, u32 nb);
  u32 NextMaskKey();
  bool TakeChannels(ProtoLink& link, u32 msgSetId, bool json, bool strict);
  // Takes the remote's served ids and attaches the watchers whose rules match them.
  void TakeServedIds(ProtoLink& link, const Vector<ObjID>& ids);
  void FreeHandshake(ProtoLink& link);
  bool FailHandshakeSignature(ProtoLink& link, const u8 header[12]);
  bool DecodeMessage(const ProtoChannelEntry& entry, const ProtoMessageHeader& header, const u8* payload, u32 length,
                     ProtoMessage& msg, u32& rawLength);
  void DispatchOne(ProtoDispatchEntry& entry);
  void ReleaseAliveToken();
  PeerErrorCode SendLoopback(ProtoMsgPtr msg, ProtoResponseHandler* handler);
  void LogMessage(const char* prefix, const ProtoMessage& msg, const char* where);

  ProtoChannelTable m_channels;
  Vector<ObjID> m_servedIds;
  struct IdentityKey {
    u8 bytes[32];
  };
  Vector<IdentityKey> m_serverIdentities;
  struct WatchRule {
    ProtoRouteQuery rule;
    ProtoLinkWatcher* watcher;
  };
  Vector<WatchRule> m_watchRules;
  ProtoTransport* m_transport = nullptr;
  HashMap<PeerID, ProtoLink*, PeerIDHasher> m_linksByNetAddr;
  HashMap<u16, Vector<ProtoLink*>> m_linksByIdType;
  Vector<ProtoLink*> m_dirtyLinks;
  Vector<ProtoLink*> m_dirtyTwin;
  struct PingWheel {
    i64 interval = kPingIntervalMs;
    i32 cursor = -1;
    Vector<ProtoLink*> links;
    Vector<i64> times;
  } m_pingWheel;
  Vector<ProtoDispatchEntry> m_dispatchQueue;
  Vector<ProtoDispatchEntry> m_pendingDispatch;
  ProtoRoleProvider* m_roleProvider = nullptr;
  PeerID m_myPeerId;
  ProtoRequests m_requestsInFlight;
  u32 m_lastRequestId = 0;
  ProtoMessageStat m_incomingStat;
  ProtoMessageStat m_outgoingStat;
  ProtoMessageStat m_loopbackStat;
  Vector<u8> m_encodeBuffer;
  BitStream m_writeStream;  // a binary channel message's body, reused
  Vector<u8> m_decodeBuffer;
  Vector<u8> m_frameBuffer;  // one WebSocket frame's payload, either direction
  // WebSocket masking keys: a ChaCha20 keystream under a key drawn at Init.
  u8 m_maskKey[32] = {};
  u64 m_maskCounter = 0;
  u8 m_maskPool[64] = {};
  u32 m_maskUsed = 64;
  u32 m_backpressureCount = 0;
  void UpdateGauges();
  // Adds to the link's and the table's "bytes-out".
  static void CountBytesOut(ProtoLink& link, u64 bytes);
  // The statsd counter "msg-in" or "msg-out" of category "proto" for one message (null: a system
  // message) at proto_statsdMsgCounterSampling, tagged "type=<name>" with "::" written "_".
  static void CountMessage(i32 metric, const ProtoMessage* msg);
  ProtoAliveToken* m_aliveToken = nullptr;
  Clock m_clock;
  Vector<ProtoLink*> m_finishAfterDispatch;  // dead links whose last messages are being dispatched
  bool m_inUpdate = false;
  bool m_initialised = false;
};

// Settings read by the server (console variables).
extern CVar proto_logTraffic;
extern CVar proto_logMessages;
extern CVar proto_loopbackQueueLimit;
extern CVar proto_sendBufferLimit;
extern CVar proto_compressFromSize;
extern CVar proto_interServerEncryption;
extern CVar proto_preReadyMessageLimit;
extern CVar proto_injectResolves;
extern CVar proto_statsdMsgCounterSampling;
extern CVar proto_readPauseUnsentBytes;
