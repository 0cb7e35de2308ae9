// The reliable-UDP peer: the endpoint of the transport. It owns the UDP sockets, the table of remote
// systems (each with its reliability layer), the offline connection handshake, the plug-in lists and
// the access lists. Applications use it through RelPeerInterface from any thread; the network work
// runs in update cycles on the peer's update thread, fed by one receive thread per socket (while the
// update thread runs it waits on the sockets and reads them itself, and the receive threads stand
// aside: see WaitForWork). An application thread runs a cycle itself for a Receive that finds the update thread
// away, and for an immediate send on its own or in answer to a poll (see RunCycleHere); while an
// application thread keeps polling Receive, the update thread stands aside (see WaitForWork), unless
// a stream waits for room in its window.
//
// Threads and locks: application threads reach the update thread only through queues: the command
// queue (lock-free, see m_commandTail) and the locked queues of pending connection attempts, received
// datagrams and packets for the application. The slot table, the address index and the reliability
// layers are written only by the update thread; application-thread queries read the slot fields
// they report (addresses, GUID, pings, key) under m_slotFieldsLock, which the update thread takes
// only where it changes them (a slot taken or given back, a pong, the peer's addresses), never per
// message. Settings the application changes while the peer runs are atomics, or (the accept
// password, the local addresses) under a lock of their own. Only Shutdown nests two locks: the
// outgoing-packet queue, then the packet pool.
#pragma once
#include <atomic>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Threading/ThreadRecord.h"
#include "Net/RelNet/BitStream.h"
#include "Net/RelNet/Containers.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/PeerPlugin.h"
#include "Net/RelNet/PeerTypes.h"
#include "Net/RelNet/RelString.h"
#include "Net/RelNet/Reliability.h"
#include "Net/RelNet/Socket.h"
#include "Net/RelNet/WakeEvent.h"

namespace RelNet {

class ClientHandshake;
class ServerHandshake;

enum class StartResult : u8 {
  Started = 0,
  AlreadyStarted = 1,
  BadSocketList = 2,
  BadCapacity = 3,
  FamilyUnsupported = 4,
  PortInUse = 5,
  SendTestFailed = 7,
  ThreadFailed = 9,
  NoGuid = 10,
};

enum class ConnectResult : u8 {
  Started = 0,
  InvalidArgument = 1,
  CannotResolve = 2,
  AlreadyConnected = 3,
  AlreadyInProgress = 4,
  SecuritySetupFailed = 5,
};

enum class ConnectionStatus : u8 {
  Pending = 0,
  Connecting = 1,
  Connected = 2,
  Disconnecting = 3,
  SilentlyDisconnecting = 4,
  Disconnected = 5,
  NotConnected = 6,
};

// Key mode of an outgoing attempt: none, accept any server key, known server key, two-way.
enum class KeyMode : u8 {
  None = 0,
  AcceptAnyKey = 1,
  KnownKey = 2,
  TwoWay = 3,
};

struct ServerKeySpec {
  KeyMode mode = KeyMode::None;
  const u8* serverPublicKey = nullptr;  // 64 bytes
  const u8* myPublicKey = nullptr;      // 64 bytes (two-way)
  const u8* myPrivateKey = nullptr;     // 32 bytes (two-way)
};

struct SocketDescription {
  u16 port = 0;
  char hostAddress[32] = {};
  u16 family = kAddressFamilyIPv4;
  u16 remotePortHint = 0;
  int extraSocketOptions = 0;
};

struct PingSample {
  u16 pingMs = 0xFFFF;
  i64 clockOffset = 0;
};

struct RemoteSystem {
  std::atomic<bool> active{false};
  SystemAddress address;
  SystemAddress ourExternalAddress;
  SystemAddress peerInternalAddresses[kLocalAddressCount];
  ReliabilityLayer reliability;
  bool weInitiated = false;
  // Cleared for an incoming connection until the application admits it (AdmitLargeMessages).
  std::atomic<bool> admitted{true};
  PingSample pingSamples[5];
  u32 pingWriteIndex = 0;
  u16 lowestPing = 0xFFFF;
  u64 nextPingMs = 0;
  u64 lastReliableSendMs = 0;
  u64 connectedAtMs = 0;
  u64 openReplySentUs = 0;  // server: when the last open reply 2 left (0: taken); the connection request answers it
  RelNetGUID guid;
  int mtu = kDefaultMtu;
  RelNetSocket2* socket = nullptr;
  u16 index = 0;
  u8 securityAnswer[128] = {};
  u8 clientPublicKey[64] = {};
  std::atomic<LinkState> linkState{LinkState::None};
};

struct PeerCommand {
  enum Kind : u8 { kSend = 0, kClose = 1, kSocketQuery = 2, kMoveGuid = 3 };
  // Payloads up to this size travel inside the record: no allocation on the sending thread and no
  // free on the update thread, which copies them into the message record as it queues them.
  static constexpr u32 kInlineBytes = 128;
  u32 bitCount = 0;
  SendPriority priority = SendPriority::High;
  DeliveryMode mode = DeliveryMode::Reliable;
  u8 channel = 0;
  PeerTarget target;
  bool broadcast = false;
  LinkState linkStateAfter = LinkState::None;
  u8* data = nullptr;
  u32 receipt = 0;
  Kind kind = kSend;
  u64 order = 0;                // the peer's queueing order (see RelPeer::m_commandOrder)
  PeerCommand* next = nullptr;  // in the command list or a list of spare records
  u8 inlineData[kInlineBytes];
  bool HasInlineData() const { return data == inlineData; }
  // Storage for a payload of the given size: the inline bytes, or a heap block (null when none).
  u8* TakeStorage(size_t bytes) {
    data = bytes <= kInlineBytes ? inlineData : static_cast<u8*>(REL_ALLOC(bytes ? bytes : 1));
    return data;
  }
  void FreeData() {
    if (!HasInlineData()) REL_FREE(data);
    data = nullptr;
  }
};

// One application thread's own queue of small sends: a ring of bytes that the thread writes and
// the cycle's holder reads. Each send is one entry (a header and the payload right behind it), so a
// burst hands over a few contiguous cache lines per message, which the reader takes in one sweep,
// where a record per message took the record's lines, the list's tail and the record's way back
// to the sender across cores on every message. The writer's and the reader's positions sit on
// lines of their own; the reader publishes its position once per cycle.
struct SendRing {
  static constexpr u32 kBytes = 256 * 1024;  // a power of two
  struct Entry {
    u64 order = 0;
    PeerTarget target;
    u32 bitCount = 0;
    u32 receipt = 0;
    u32 bytes = 0;  // payload bytes behind the header, or kSkip: the rest of the lap is unused
    SendPriority priority = SendPriority::High;
    DeliveryMode mode = DeliveryMode::Reliable;
    u8 channel = 0;
    bool broadcast = false;
    u8* Payload() { return reinterpret_cast<u8*>(this + 1); }
  };
  static constexpr u32 kSkip = 0xFFFFFFFFu;
  static constexpr u32 kInlineAhead = 128;  // the payload Commit prepares the next entry's lines for
  // Entries start on a cache line: the reader's look at an entry then never takes the line the
  // writer is filling with the next one (a 100-byte send went from 0.27 to 0.23 µs with that).
  static constexpr u32 kAlign = 64;
  static constexpr u32 EntrySize(u32 bytes) { return (sizeof(Entry) + bytes + kAlign - 1) & ~(kAlign - 1); }

  // the writer's (128 bytes apart from the reader's: a core's neighbour-line prefetch pairs 64-byte lines)
  alignas(128) std::atomic<const void*> owner{nullptr};  // the writing thread's token; null: free
  std::atomic<u32> tail{0};                             // bytes written, ever (wraps with u32)
  u32 knownHead = 0;
  u8* bytes = nullptr;  // set by the first owner before its first entry, kept until the peer goes
  u8* block = nullptr;  // the allocation bytes lies in, on a line boundary
  // the reader's
  alignas(128) std::atomic<u32> head{0};  // bytes the reader has finished with, as published
  u32 readAt = 0;
  u32 knownTail = 0;  // the limit of this cycle

  // Writer: space for an entry of `payload` bytes (after padding to the next lap when the rest of
  // this one is too short), or null when the ring is full. Commit publishes it.
  // The entry is raw storage: the writer fills in every field.
  Entry* Reserve(u32 payload, u32* newTail);
  // Writer: publishes the reserved entry. Notes in wakeOwed whether the reader had taken every
  // entry before it, and so may be waiting for a wake-up.
  void Commit(u32 newTail);
  bool wakeOwed = false;  // the writer's: until the writer wakes the update thread or runs a cycle
  // Reader: the next entry, or null when there is none before the limit TakeLimit set.
  Entry* Peek();
  // Reader: what the writer has published by now is what Peek returns until the next call.
  // Whether there is anything before it.
  bool TakeLimit() {
    knownTail = tail.load(std::memory_order_acquire);
    return knownTail != readAt;
  }
  // Reader: past the entry Peek returned.
  void Pop(const Entry* e) { readAt += EntrySize(e->bytes); }
  // Reader: publishes how far it has read, so the writer may reuse the space. A store only when it
  // moved: the writer reads the line on every entry. (The reader's look at the tails after it is
  // fenced; see RunQueuedCommands.)
  void PublishHead() {
    if (head.load(std::memory_order_relaxed) != readAt) head.store(readAt, std::memory_order_seq_cst);
  }
  bool Pending() const { return tail.load(std::memory_order_seq_cst) != readAt; }
  void Reset() {
    owner.store(nullptr, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    knownHead = readAt = knownTail = 0;
    wakeOwed = false;
  }
};

struct PendingConnect {
  SystemAddress address;
  u64 nextRequestMs = 0;
  u8 requestsMade = 0;
  u8 password[256] = {};
  u8 passwordLength = 0;
  u32 socketIndex = 0;
  u32 attemptCount = 12;
  u32 attemptIntervalMs = 500;
  u32 timeoutMs = 0;
  u64 request2SentUs = 0;  // when the last open request 2 left: its reply gives the first round trip
  KeyMode keyMode = KeyMode::None;
  RelNetSocket2* socket = nullptr;
  u8 action = 1;
  u8 challenge[64] = {};
  ClientHandshake* clientHandshake = nullptr;
  u8 expectedServerKey[64] = {};
  u8 identity[160] = {};  // two-way mode: made with the answer, sent with the connection request
  bool hasIdentity = false;
  // Both under the pendingConnects lock: the update thread is using the record outside the lock,
  // and CancelConnect took it out of the queue meanwhile (the update thread frees it).
  bool inUse = false;
  bool cancelled = false;
};

struct BanEntry {
  char ip[16] = {};
  u64 expiresMs = 0;  // 64-bit: a 32-bit expiry cannot hold bans of 2^31 ms and longer
  // Made by the peer for a misbehaving handshake: it refuses new connection attempts only.
  bool automatic = false;
};

using SocketList = DS_List<RelNetSocket2*>;

class RelPeer;
// Called on the update thread before each of its cycles (not before the cycles an application
// thread's Receive runs); set it before Startup.
using UpdateHook = void (*)(RelPeer* peer, void* user);
// Called for every datagram on the thread that read it (a receive thread, the update thread while
// it reads the sockets itself, or an application thread whose Receive runs a cycle); false keeps
// the record, which the filter then owns and must give back with FreeReceived.
using DatagramFilter = bool (*)(RelPeer* peer, ReceivedDatagram* record);

class RelPeerInterface {
 public:
  virtual ~RelPeerInterface() = default;
  virtual StartResult Startup(u32 maxConnections, const SocketDescription* descriptions, u32 count,
                              int threadPriority = -99999) = 0;
  virtual bool InitializeSecurity(const u8* publicKey, const u8* privateKey, bool requireClientKey) = 0;
  virtual void ClearSecurity() = 0;
  virtual void AddSecurityException(const char* ip) = 0;
  virtual void RemoveSecurityException(const char* ip) = 0;
  virtual bool IsSecurityException(const char* ip) = 0;
  virtual void SetIncomingLimit(u16 n) = 0;
  virtual u32 GetIncomingLimit() const = 0;
  virtual u32 CountConnections() = 0;
  virtual void SetAcceptPassword(const u8* data, int length) = 0;
  virtual void GetAcceptPassword(u8* dest, int* inOutLength) = 0;
  virtual ConnectResult Connect(const char* host, u16 port, const u8* password, int passwordLength,
                                const ServerKeySpec* keySpec = nullptr, u32 socketIndex = 0, u32 attemptCount = 12,
                                u32 attemptIntervalMs = 500, u32 timeoutMs = 0) = 0;
  virtual ConnectResult ConnectOnSocket(const char* host, u16 port, const u8* password, int passwordLength,
                                        RelNetSocket2* socket, const ServerKeySpec* keySpec = nullptr,
                                        u32 attemptCount = 12, u32 attemptIntervalMs = 500, u32 timeoutMs = 0) = 0;
  virtual void Shutdown(u32 blockMs, u8 channel = 0, SendPriority notificationPriority = SendPriority::Low) = 0;
  virtual bool IsRunning() const = 0;
  virtual bool ListConnectedAddresses(SystemAddress* dest, u16* inOutCount) = 0;
  virtual u32 PeekSendReceipt() = 0;
  virtual u32 TakeSendReceipt() = 0;
  virtual u32 Send(const BitStream* stream, SendPriority priority, DeliveryMode mode, u8 channel,
                   const PeerTarget& target, bool broadcast, u32 forceReceipt = 0) = 0;
  virtual u32 Send(const u8* data, int length, SendPriority priority, DeliveryMode mode, u8 channel,
                   const PeerTarget& target, bool broadcast, u32 forceReceipt = 0) = 0;
  virtual void SendToSelf(const u8* data, int length) = 0;
  virtual u32 SendGathered(const u8* const* datas, const int* lengths, u32 count, SendPriority priority,
                           DeliveryMode mode, u8 channel, const PeerTarget& target, bool broadcast,
                           u32 forceReceipt = 0) = 0;
  virtual PeerPacket* Receive() = 0;
  virtual void ReleasePacket(PeerPacket* packet) = 0;
  virtual u32 GetPeerCapacity() const = 0;
  virtual void CloseConnection(const PeerTarget& target, bool sendNotification, u8 channel = 0,
                               SendPriority notificationPriority = SendPriority::Low) = 0;
  virtual ConnectionStatus GetConnectionState(const PeerTarget& target) = 0;
  virtual void CancelConnect(const SystemAddress& address) = 0;
  virtual int IndexOfAddress(const SystemAddress& address) = 0;
  virtual SystemAddress AddressAtIndex(u32 i) = 0;
  virtual RelNetGUID GuidAtIndex(u32 i) = 0;
  virtual void ListConnections(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids) = 0;
  virtual void Ban(const char* ip, u32 durationMs) = 0;
  virtual void Unban(const char* ip) = 0;
  virtual void ClearBans() = 0;
  virtual bool IsBanned(const char* ip) = 0;
  virtual void SetRapidReconnectLimit(bool on) = 0;
  virtual bool PingUnconnected(const char* host, u16 port, bool onlyIfAccepting, u32 socketIndex = 0) = 0;
  virtual void PingConnected(const SystemAddress& address) = 0;
  virtual int AveragePing(const PeerTarget& target) = 0;
  virtual int LastPing(const PeerTarget& target) = 0;
  virtual int LowestPing(const PeerTarget& target) = 0;
  virtual void SetPeriodicPing(bool on) = 0;
  virtual i64 ClockOffset(const PeerTarget& target) = 0;
  virtual void SetPingResponseData(const u8* data, u32 length) = 0;
  virtual void GetPingResponseData(u8** data, u32* length) = 0;
  virtual SystemAddress GetInternalAddress(const SystemAddress& address, u32 i) = 0;
  virtual void SetInternalAddress(const SystemAddress& address, u32 i) = 0;
  virtual SystemAddress GetExternalAddress(const SystemAddress& address) = 0;
  virtual RelNetGUID GetMyGuid() const = 0;
  virtual SystemAddress GetBoundAddress(u32 socketIndex = 0) = 0;
  virtual RelNetGUID GuidOfAddress(const SystemAddress& address) = 0;
  virtual SystemAddress AddressOfGuid(const RelNetGUID& guid) = 0;
  virtual bool GetClientPublicKey(const SystemAddress& address, u8* dest) = 0;
  virtual void SetTimeout(u32 ms, const SystemAddress& address) = 0;
  virtual u32 GetTimeout(const SystemAddress& address) = 0;
  virtual int GetMtu(const SystemAddress& address) = 0;
  virtual u32 CountLocalAddresses() = 0;
  virtual const char* LocalAddressText(u32 i) = 0;
  virtual bool IsLocalAddress(const char* ip) = 0;
  virtual void AllowAcceptFromMovedAddress(bool on) = 0;
  virtual bool Advertise(const char* host, u16 port, const u8* data, int length, u32 socketIndex = 0) = 0;
  virtual void SetSplitProgressInterval(u32 n) = 0;
  virtual u32 GetSplitProgressInterval() const = 0;
  // The split-message bytes a new link may hold until the application admits it (0: as an admitted
  // link, kSplitBytesPerLink): a server whose peers log in first lets strangers park little.
  virtual void SetSplitBytesBeforeAdmission(u32 bytes) = 0;
  // The link (its log-in accepted, or the server this client chose) may hold kSplitBytesPerLink.
  virtual void AdmitLargeMessages(const RelNetGUID& guid) = 0;
  // Incoming connections one IPv4 address may hold, half-open or connected, until the application
  // admits them (AdmitLargeMessages); 0: no bound. Requests past it get no answer.
  virtual void SetConnectionsBeforeAdmissionPerAddress(u32 n) = 0;
  virtual void SetUnreliableLifetime(u32 ms) = 0;
  virtual void SendTtlProbe(const char* host, u16 port, int ttl, u32 socketIndex = 0) = 0;
  virtual void AddPlugin(PeerPlugin* plugin) = 0;
  virtual void RemovePlugin(PeerPlugin* plugin) = 0;
  virtual void PushPacket(PeerPacket* packet, bool atHead) = 0;
  virtual void MoveGuidToAddress(const RelNetGUID& guid, const SystemAddress& address) = 0;
  virtual PeerPacket* NewPacket(u32 size) = 0;
  virtual RelNetSocket2* GetSocketFor(const SystemAddress& address) = 0;
  virtual void ListSockets(SocketList& list) = 0;
  virtual void ReleaseSocketList(SocketList& list) = 0;
  virtual void WriteOfflineHeader(BitStream& stream) = 0;
  virtual void SetUpdateHook(UpdateHook fn, void* user) = 0;
  virtual void SetDatagramFilter(DatagramFilter fn) = 0;
  virtual void SetNetworkSimulation(float loss, u16 minExtraPing, u16 extraPingVariance) = 0;
  virtual void SetOutgoingBandwidthLimit(u32 bitsPerSecond) = 0;
  virtual bool IsNetworkSimulationOn() const = 0;
  virtual bool GetStatisticsAt(u32 index, TransportStatistics* dest) = 0;
  virtual TransportStatistics* GetStatistics(const SystemAddress& address, TransportStatistics* dest = nullptr) = 0;
  virtual void ListStatistics(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids,
                              DS_List<TransportStatistics>& statistics) = 0;
  virtual u32 PendingPacketCount() = 0;
  virtual bool UpdateCycle(BitStream& scratch) = 0;
  virtual bool SendOffline(const char* host, u16 port, const u8* data, u32 length, u32 socketIndex = 0) = 0;
};

class RelPeer final : public RelPeerInterface, public DatagramSink {
 public:
  RelPeer();
  ~RelPeer() override;

  // DatagramSink (receive threads)
  void OnReceived(ReceivedDatagram* record) override;
  void FreeReceived(ReceivedDatagram* record, const char* file, int line) override;
  ReceivedDatagram* AllocReceived(const char* file, int line) override;

  StartResult Startup(u32 maxConnections, const SocketDescription* descriptions, u32 count,
                      int threadPriority = -99999) override;
  bool InitializeSecurity(const u8* publicKey, const u8* privateKey, bool requireClientKey) override;
  void ClearSecurity() override;
  void AddSecurityException(const char* ip) override;
  void RemoveSecurityException(const char* ip) override;
  bool IsSecurityException(const char* ip) override;
  void SetIncomingLimit(u16 n) override { m_incomingLimit.store(n, std::memory_order_relaxed); }
  u32 GetIncomingLimit() const override { return m_incomingLimit.load(std::memory_order_relaxed); }
  u32 CountConnections() override;
  void SetAcceptPassword(const u8* data, int length) override;
  void GetAcceptPassword(u8* dest, int* inOutLength) override;
  ConnectResult Connect(const char* host, u16 port, const u8* password, int passwordLength,
                        const ServerKeySpec* keySpec = nullptr, u32 socketIndex = 0, u32 attemptCount = 12,
                        u32 attemptIntervalMs = 500, u32 timeoutMs = 0) override;
  ConnectResult ConnectOnSocket(const char* host, u16 port, const u8* password, int passwordLength,
                                RelNetSocket2* socket, const ServerKeySpec* keySpec = nullptr, u32 attemptCount = 12,
                                u32 attemptIntervalMs = 500, u32 timeoutMs = 0) override;
  ConnectResult QueueConnect(const char* host, u16 port, const u8* password, int passwordLength, u32 socketIndex,
                             RelNetSocket2* socket, const ServerKeySpec* keySpec, u32 attemptCount,
                             u32 attemptIntervalMs, u32 timeoutMs);
  void Shutdown(u32 blockMs, u8 channel = 0, SendPriority notificationPriority = SendPriority::Low) override;
  bool IsRunning() const override { return !m_stopped.load(); }
  bool ListConnectedAddresses(SystemAddress* dest, u16* inOutCount) override;
  u32 PeekSendReceipt() override;
  u32 TakeSendReceipt() override;
  u32 Send(const BitStream* stream, SendPriority priority, DeliveryMode mode, u8 channel, const PeerTarget& target,
           bool broadcast, u32 forceReceipt = 0) override;
  u32 Send(const u8* data, int length, SendPriority priority, DeliveryMode mode, u8 channel, const PeerTarget& target,
           bool broadcast, u32 forceReceipt = 0) override;
  void SendToSelf(const u8* data, int length) override;
  u32 SendGathered(const u8* const* datas, const int* lengths, u32 count, SendPriority priority, DeliveryMode mode,
                   u8 channel, const PeerTarget& target, bool broadcast, u32 forceReceipt = 0) override;
  PeerPacket* Receive() override;
  void ReleasePacket(PeerPacket* packet) override;
  u32 GetPeerCapacity() const override { return m_peerCapacity; }
  void CloseConnection(const PeerTarget& target, bool sendNotification, u8 channel = 0,
                       SendPriority notificationPriority = SendPriority::Low) override;
  ConnectionStatus GetConnectionState(const PeerTarget& target) override;
  void CancelConnect(const SystemAddress& address) override;
  int IndexOfAddress(const SystemAddress& address) override;
  SystemAddress AddressAtIndex(u32 i) override;
  RelNetGUID GuidAtIndex(u32 i) override;
  void ListConnections(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids) override;
  void Ban(const char* ip, u32 durationMs) override;
  void Unban(const char* ip) override;
  void ClearBans() override;
  bool IsBanned(const char* ip) override;
  void SetRapidReconnectLimit(bool on) override { m_rapidReconnectLimit.store(on, std::memory_order_relaxed); }
  bool PingUnconnected(const char* host, u16 port, bool onlyIfAccepting, u32 socketIndex = 0) override;
  void PingConnected(const SystemAddress& address) override;
  int AveragePing(const PeerTarget& target) override;
  int LastPing(const PeerTarget& target) override;
  int LowestPing(const PeerTarget& target) override;
  void SetPeriodicPing(bool on) override { m_periodicPing.store(on, std::memory_order_relaxed); }
  i64 ClockOffset(const PeerTarget& target) override;
  void SetPingResponseData(const u8* data, u32 length) override;
  void GetPingResponseData(u8** data, u32* length) override;
  SystemAddress GetInternalAddress(const SystemAddress& address, u32 i) override;
  void SetInternalAddress(const SystemAddress& address, u32 i) override;
  SystemAddress GetExternalAddress(const SystemAddress& address) override;
  RelNetGUID GetMyGuid() const override { return m_myGuid; }
  SystemAddress GetBoundAddress(u32 socketIndex = 0) override;
  RelNetGUID GuidOfAddress(const SystemAddress& address) override;
  SystemAddress AddressOfGuid(const RelNetGUID& guid) override;
  bool GetClientPublicKey(const SystemAddress& address, u8* dest) override;
  void SetTimeout(u32 ms, const SystemAddress& address) override;
  u32 GetTimeout(const SystemAddress&) override { return m_defaultTimeoutMs.load(std::memory_order_relaxed); }
  int GetMtu(const SystemAddress& address) override;
  u32 CountLocalAddresses() override;
  const char* LocalAddressText(u32 i) override;
  bool IsLocalAddress(const char* ip) override;
  void AllowAcceptFromMovedAddress(bool on) override { m_allowAcceptFromMovedAddress.store(on, std::memory_order_relaxed); }
  bool Advertise(const char* host, u16 port, const u8* data, int length, u32 socketIndex = 0) override;
  void SetSplitProgressInterval(u32 n) override;
  u32 GetSplitProgressInterval() const override { return m_splitProgressInterval.load(std::memory_order_relaxed); }
  void SetSplitBytesBeforeAdmission(u32 bytes) override { m_splitBytesBeforeAdmission = bytes; }
  void AdmitLargeMessages(const RelNetGUID& guid) override;
  void SetConnectionsBeforeAdmissionPerAddress(u32 n) override {
    m_connectionsBeforeAdmission.store(n, std::memory_order_relaxed);
  }
  // Whether the connection with this system encrypts and authenticates its datagrams.
  bool IsSecureConnection(const RelNetGUID& guid);
  // Every link's split-message bytes together (what kSplitBytesPerPeer bounds).
  u64 SplitBytesHeld() const { return m_splitBytesHeld.load(std::memory_order_relaxed); }
  void SetUnreliableLifetime(u32 ms) override;
  void SendTtlProbe(const char* host, u16 port, int ttl, u32 socketIndex = 0) override;
  void AddPlugin(PeerPlugin* plugin) override;
  void RemovePlugin(PeerPlugin* plugin) override;
  void PushPacket(PeerPacket* packet, bool atHead) override;
  void MoveGuidToAddress(const RelNetGUID& guid, const SystemAddress& address) override;
  PeerPacket* NewPacket(u32 size) override;
  RelNetSocket2* GetSocketFor(const SystemAddress& address) override;
  void ListSockets(SocketList& list) override;
  void ReleaseSocketList(SocketList& list) override { list.Clear(); }
  void WriteOfflineHeader(BitStream& stream) override;
  // While the peer is stopped only: the update thread reads the pair without a lock.
  void SetUpdateHook(UpdateHook fn, void* user) override {
    CORE_CHECK(!IsRunning());
    m_updateHook = fn;
    m_updateHookUser = user;
  }
  void SetDatagramFilter(DatagramFilter fn) override { m_datagramFilter.store(fn, std::memory_order_release); }
  void SetNetworkSimulation(float, u16, u16) override {}
  void SetOutgoingBandwidthLimit(u32 bitsPerSecond) override {
    m_outgoingBitsPerSecondLimit.store(bitsPerSecond, std::memory_order_relaxed);
  }
  bool IsNetworkSimulationOn() const override { return false; }
  bool GetStatisticsAt(u32 index, TransportStatistics* dest) override;
  TransportStatistics* GetStatistics(const SystemAddress& address, TransportStatistics* dest = nullptr) override;
  void ListStatistics(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids,
                      DS_List<TransportStatistics>& statistics) override;
  u32 PendingPacketCount() override;
  bool UpdateCycle(BitStream& scratch) override;
  bool SendOffline(const char* host, u16 port, const u8* data, u32 length, u32 socketIndex = 0) override;

  // For tests and tools: read-only views of the update thread's state.
  LinkState SlotLinkState(u32 i) const { return i < m_peerCapacity ? m_slots[i].linkState.load() : LinkState::None; }
  const RemoteSystem* Slot(u32 i) const { return i < m_peerCapacity ? &m_slots[i] : nullptr; }
  bool IsSecure() const { return m_securityOn; }
  const u8* MyPublicKey() const { return m_myPublicKey; }

 private:
  friend struct PeerInternals;
  struct IndexNode {
    u16 slot;
    IndexNode* next;
  };

  static void UpdateThreadMain(void* peer);
  bool OnUpdateThread() const;
  // Whether this thread's Receive offered to run a cycle of this peer at or after the time us.
  bool PolledHereSince(u64 us) const;
  // Update thread: takes up the link list's latest change, if any.
  void RefreshLinkPlugins();
  // Application threads: returns once the update thread runs with the link list's latest change
  // (at once when the thread is not running or when called on it).
  void AwaitLinkPlugins();
  // Application threads: holds the plug-in lists' lock while any plug-in is attached; converts to
  // false when none is, and the lists are then not to be looked at.
  class AppPlugins {
   public:
    explicit AppPlugins(RelPeer& peer)
        : m_lock(peer.m_pluginCount.load(std::memory_order_acquire) ? &peer.m_pluginsLock : nullptr) {
      if (m_lock) m_lock->lock();
    }
    ~AppPlugins() {
      if (m_lock) m_lock->unlock();
    }
    AppPlugins(const AppPlugins&) = delete;
    AppPlugins& operator=(const AppPlugins&) = delete;
    explicit operator bool() const { return m_lock != nullptr; }

   private:
    CriticalSection* m_lock;
  };
  void Wake() { m_wakeEvent.Signal(); }
  // Update thread: true when there is work (a signal or datagrams), false after timeoutUs µs.
  bool WaitForWork(u64 timeoutUs);
  // Under m_cycleLock: queues for the cycle the datagrams waiting in the sockets; whether there were any.
  bool TakeWaitingDatagrams();
  // Application threads: runs an update cycle on this thread when no other thread runs one and no
  // plug-in (which expects the update thread) is attached; whether it ran. For Receive only when
  // the update thread has not been seen looking for work lately.
  enum class CycleCaller : u8 { Receive, Send };
  bool RunCycleHere(CycleCaller caller);
  // Queues a send command; an immediate one on its own is sent from this thread (RunCycleHere).
  void SubmitSend(PeerCommand* c, SendPriority priority);
  // After a send was queued: runs it here or wakes the update thread as SubmitSend says.
  void AfterSendQueued(SendPriority priority, bool wake);
  static constexpr u64 kSendBurstUs = 20;
  std::atomic<u64> m_lastImmediateSendUs{0};
  void StopReadingSockets();
  static RelNetGUID GenerateGuid();
  void FillLocalAddresses();
  void ClearCommands();
  void ClearDatagramQueues();
  void ClearSocketQueryResults();
  void ClearPendingConnects();
  void FreePendingConnect(PendingConnect* r);

  // update thread (PeerUpdate.cpp)
  bool SendImmediate(u8* data, u32 bitCount, SendPriority priority, DeliveryMode mode, u8 channel,
                     const PeerTarget& target, bool broadcast, bool useCallerBuffer, u64 nowUs, u32 receipt);
  RemoteSystem* FindSlotForSend(const PeerTarget& target);
  void CloseInternal(const PeerTarget& target, bool notify, bool immediate, u8 channel, SendPriority priority);
  void PingInternal(const SystemAddress& address, bool immediate, DeliveryMode mode);
  void OnPong(RemoteSystem* rs, u64 sentMs, u64 remoteMs);
  void Register(const SystemAddress& address, u16 slot);
  void Unregister(const SystemAddress& address);
  RemoteSystem* LookupIndex(const SystemAddress& address);
  int IndexOfIndexed(const SystemAddress& address);
  RemoteSystem* AssignSlot(const SystemAddress& address, RelNetSocket2* socket, int mtu, const RelNetGUID& guid,
                           bool secure, bool* recentlyConnected);
  void ReleaseSlotNow(RemoteSystem* rs);
  void IntakeDatagram(const SystemAddress& sender, u8* bytes, u32 length, RelNetSocket2* socket, u64 arrivedAtUs,
                      BitStream& scratch);
  void HandleConnectedMessage(RemoteSystem* rs, u8* data, u32 bits, BitStream& scratch, bool* stopSlot);
  // The time of one update cycle, read once when first needed.
  struct CycleClock {
    u64 nowUs = 0;
    u64 nowMs = 0;
    bool taken = false;
    void Take() {
      if (taken) return;
      nowUs = NowMicroseconds();
      nowMs = nowUs / 1000;
      taken = true;
    }
  };
  // the steps of an update cycle, in the order UpdateCycle takes them
  void IntakeReceivedDatagrams(BitStream& scratch);
  void RunQueuedCommands(CycleClock& clock);
  void AdvanceConnectionAttempts(CycleClock& clock);
  void UpdateConnections(CycleClock& clock, BitStream& scratch);
  void ScheduleNextDue();

  // handshake and offline messages (PeerOffline.cpp)
  // Consumed, or whether the datagram is offline.
  bool OfflineHandler(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket, bool* isOffline);
  void SendOpenRequest1(PendingConnect* r, u64 nowMs);
  void ReplyOffline(RelNetSocket2* socket, const SystemAddress& to, BitStream& s);
  void OnOpenRequest1(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket);
  void OnOpenReply1(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket);
  void OnOpenRequest2(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket);
  void OnOpenReply2(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket);
  void OnRefusal(const SystemAddress& sender, u8* data, u32 length);
  void OnUnconnectedPing(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket);
  void OnUnconnectedPong(const SystemAddress& sender, u8* data, u32 length);
  void OnOutOfBand(const SystemAddress& sender, u8* data, u32 length);
  void ParseConnectRequest(RemoteSystem* rs, u8* data, u32 length);
  void AcceptConnectRequest(RemoteSystem* rs, u64 requestTimeMs);
  bool AcceptsIncoming();
  void QueueLocalPacket(u8 id, const SystemAddress& address, const RelNetGUID& guid);
  void QueueNotification(const u8* data, u32 length, const SystemAddress& address, const RelNetGUID& guid, bool local);
  RelNetSocket2* SocketByUserIndex(u32 socketIndex);
  bool ResolveOfflineTarget(const char* host, u16 port, u32 socketIndex, SystemAddress* out, RelNetSocket2** socket);
  void SendOfflineDatagram(RelNetSocket2* socket, const SystemAddress& to, const u8* data, u32 length, int ttl);
  bool MatchIp(const char* ip, const char* entry);
  enum class BanKind : u8 { None, Automatic, Application };
  void AddBan(const char* ip, u32 durationMs, bool automatic);
  // The strongest ban that matches (removing expired entries on the way).
  BanKind FindBan(const char* ip);
  // Under m_pendingConnectsLock: the update thread works on a record outside the lock; CancelConnect
  // then leaves it to EndPendingUse. finished: the attempt is over and the record leaves the queue.
  void EndPendingUse(PendingConnect* r, bool finished);

  // application operations (PeerOperations.cpp)
  RemoteSystem* SlotForPing(const PeerTarget& target);
  RemoteSystem* SlotByAddressAny(const SystemAddress& address, bool activeFirst);
  RemoteSystem* SlotByGuidAny(const RelNetGUID& guid);
  RemoteSystem* ActiveSlotByGuid(const RelNetGUID& guid);  // the first active slot with it, or null
  bool IsSelfTarget(const PeerTarget& target);
  // Queues a command on the shared list, in order (see m_commandOrder).
  void QueueCommand(PeerCommand* c);
  void LinkCommand(PeerCommand* c);  // the list's push, without an order (the stub)
  // The calling thread's send ring, claimed on its first use; null when every ring is taken.
  SendRing* RingOfThisThread();
  // Queues a small send on the calling thread's ring; false when it has none or it is full (the
  // caller then queues a command record, which keeps its place through the order).
  bool QueueRingSend(const u8* data, u32 bytes, u32 bitCount, SendPriority priority, DeliveryMode mode, u8 channel,
                     const PeerTarget& target, bool broadcast, u32 receipt, bool* wake);
  // Both Send forms once their input is checked: to itself, through the thread's ring, or as a command.
  u32 SendBytes(const u8* data, u32 bytes, u32 bitCount, SendPriority priority, DeliveryMode mode, u8 channel,
                const PeerTarget& target, bool broadcast, u32 forceReceipt);
  void RunCommand(PeerCommand* c, u64 nowUs);  // update thread: one command taken from the queue
  // The oldest queued command, or null when none (or when the only one is still being linked in).
  // One taker at a time: the cycle's holder, or Shutdown and Startup once no cycle runs.
  PeerCommand* TakeCommand();
  bool CommandsQueued() const;
  PeerCommand* AllocCommand();
  void FreeCommand(PeerCommand* c);
  // Update thread: hands back a chain of records it has finished with (first..last) in one step.
  void ReturnCommands(PeerCommand* first, PeerCommand* last);
  PeerPacket* AllocPacketOneBlock(u32 size);
  // Appends (or puts first) a packet for Receive under the queue's lock.
  void QueueOutgoing(PeerPacket* p, bool atHead = false);
  PeerPacket* WrapPacket(u8* data, u32 bits);
  // Under m_packetPoolLock: the records the application released go back to the pool.
  void ReturnReleasedRecords();
  // Publishes the packets gathered in m_deliveries, in their order.
  // Application threads: the next packet for Receive (taken kTakeGroup at a time), or null.
  PeerPacket* TakeOutgoing();
  static constexpr u32 kTakeGroup = 64;
  void FlushDeliveries();
  i64 BestClockOffset(const RemoteSystem* rs);
  bool SocketQuery(const SystemAddress& address, SocketList& out, u32 timeLimitMs);

  std::atomic<bool> m_stopped{true};
  std::atomic<bool> m_updateThreadActive{false};
  // The switches below are set by application threads and read by the update thread.
  std::atomic<bool> m_periodicPing{false};
  u32 m_peerCapacity = 0;
  std::atomic<u32> m_incomingLimit{0};
  BitStream m_pingResponse;
  CriticalSection m_pingResponseLock;
  // SetAcceptPassword may change it while the update thread checks a connection request with it.
  CriticalSection m_acceptPasswordLock;
  u8 m_acceptPassword[256] = {};
  u8 m_acceptPasswordLength = 0;
  RemoteSystem* m_slots = nullptr;
  // Written by the update thread (and emptied by Shutdown while it may still run); application
  // threads look at it without a lock, so entries and count are atomics.
  std::atomic<RemoteSystem*>* m_activeSlots = nullptr;
  std::atomic<u32> m_activeCount{0};
  mutable CriticalSection m_slotFieldsLock;
  IndexNode** m_addressIndex = nullptr;
  DS_MemoryPool<IndexNode> m_indexNodePool{768};
  DS_List<RelNetSocket2*> m_sockets;
  // The plug-in lists. Application threads walk them under m_pluginsLock, taken only while some
  // plug-in is attached (m_pluginCount); changes also hold m_linkPluginsLock, under which the update
  // thread copies the link list into m_linkPlugins when m_pluginsVersion has moved. The update
  // thread calls only its copy, and AddPlugin/RemovePlugin return once it runs with the change: a
  // removed plug-in is never called again and may be deleted at once.
  DS_List<PeerPlugin*> m_pluginsNoReliability;
  DS_List<PeerPlugin*> m_pluginsReliability;
  CriticalSection m_pluginsLock;
  std::atomic<u32> m_pluginCount{0};
  CriticalSection m_linkPluginsLock;
  std::atomic<u32> m_pluginsVersion{0};
  std::atomic<u32> m_linkPluginsVersion{0};  // the version m_linkPlugins holds
  DS_List<PeerPlugin*> m_linkPlugins;        // update thread
  DS_List<PendingConnect*> m_pendingConnects;
  CriticalSection m_pendingConnectsLock;
  // The command queue and its records. The queue is a linked list in the order of queueing: a
  // sender exchanges itself in as m_commandTail and then links its predecessor to it, so a burst from
  // one thread links records that thread just wrote; the taker follows the links from
  // m_commandNext and can fetch the next record while it runs one. (A stack taken whole and turned
  // round had the update thread walk a burst's records twice, each step waiting for the line the
  // sender wrote.) The stub stands in the list whenever the taker would otherwise take the last
  // record. The records the cycle has run go back as one chain onto m_returnedCommands, which
  // AllocCommand takes whole (under m_commandPoolLock, which only application threads contend
  // for) once its spare list is empty. With a lock for the queue and one for the pool, each crossed
  // on every send by the sending thread and once per group by the update thread, the update thread
  // spent a third of its command intake waiting for locks the sender held during a burst.
  DS_MemoryPool<PeerCommand> m_commandPool{2048};
  CriticalSection m_commandPoolLock;
  PeerCommand* m_spareCommands = nullptr;  // under m_commandPoolLock
  std::atomic<PeerCommand*> m_returnedCommands{nullptr};
  PeerCommand m_commandStub;
  std::atomic<PeerCommand*> m_commandTail{&m_commandStub};
  PeerCommand* m_commandNext = &m_commandStub;  // the taker's
  // Every queued command and ring entry takes the next number of m_commandOrder just before it is
  // published, and the cycle runs them strictly in that order (m_nextOrder): a thread's ring entries
  // and the records it queued when its ring was full or its message too large keep their order,
  // and so do sends of threads that follow each other. A number whose sender has not published it
  // yet holds back the later ones until the next cycle, as a record not yet linked did before.
  // Records taken from the list wait in m_staged, sorted by their number (senders racing for the
  // list's tail may link them out of order).
  static constexpr u32 kSendRings = 4;
  SendRing m_sendRings[kSendRings];
  std::atomic<u64> m_ringGeneration{0};  // names this run's claims to the threads' caches
  // 128 bytes apart: a core's neighbour-line prefetch pairs 64-byte lines.
  alignas(128) std::atomic<u64> m_commandOrder{0};
  alignas(128) u64 m_nextOrder = 0;  // under the cycle
  PeerCommand* m_staged = nullptr;
  PeerCommand* m_stagedLast = nullptr;
  bool StageListedCommands();  // whether it took any
  void ResetSendRings();
  DS_Queue<ReceivedDatagram*> m_freeDatagrams;
  CriticalSection m_freeDatagramsLock;
  DS_Queue<ReceivedDatagram*> m_receivedDatagrams;
  CriticalSection m_receivedDatagramsLock;
  DS_MemoryPool<SocketList> m_socketQueryPool{128};
  DS_Queue<SocketList*> m_socketQueryResults;
  CriticalSection m_socketQueryLock;
  int m_defaultMtu = kDefaultMtu;
  std::atomic<bool> m_allowAcceptFromMovedAddress{false};
  // Set once per run by the update thread, then published: application threads read it only
  // after seeing the flag.
  SystemAddress m_firstExternalAddress;
  std::atomic<bool> m_haveFirstExternal{false};
  SystemAddress FirstExternalAddress() const {
    return m_haveFirstExternal.load(std::memory_order_acquire) ? m_firstExternalAddress : UNASSIGNED_SYSTEM_ADDRESS;
  }
  RelNetGUID m_myGuid;
  std::atomic<u32> m_outgoingBitsPerSecondLimit{0};
  std::atomic<u32> m_defaultTimeoutMs{10000};
  std::atomic<u32> m_splitProgressInterval{0};
  std::atomic<u32> m_splitBytesBeforeAdmission{0};
  std::atomic<u32> m_connectionsBeforeAdmission{0};
  std::atomic<u64> m_splitBytesHeld{0};
  std::atomic<u32> m_unreliableTimeoutMs{1000};
  std::atomic<DatagramFilter> m_datagramFilter{nullptr};
  UpdateHook m_updateHook = nullptr;
  void* m_updateHookUser = nullptr;
  std::atomic<bool> m_rapidReconnectLimit{false};
  // The addresses of this machine (SetInternalAddress may change them while the peer runs): read
  // and written only under m_localAddressesLock.
  SystemAddress m_localAddresses[kLocalAddressCount];
  mutable CriticalSection m_localAddressesLock;
  // All kLocalAddressCount of them, as one consistent copy.
  void CopyLocalAddresses(SystemAddress* dest) const;
  WakeEvent m_wakeEvent;
  // Update thread: whether it reads the sockets itself.
  bool m_readingSockets = false;
  // Update thread: when it last found itself carrying messages in flight alone (0: never).
  u64 m_carriedUs = 0;
  // Held by the thread that runs an update cycle or reads the sockets for one: the update thread,
  // or an application thread whose Receive found nothing ready (RunCycleHere). What the cycle keeps
  // between cycles (the connections' reliability state, the address index, the records below) is
  // touched only under it.
  CriticalSection m_cycleLock{0};
  // When the update thread last looked for work or ran a cycle: while it keeps looking, an
  // application thread leaves the cycle to it.
  std::atomic<u64> m_updateSeenUs{0};
  // When an application thread's Receive last offered to run a cycle (one that may: no plug-in). While
  // that is within kAppDrivesUs the application drives the peer and the update thread stands aside
  // (see AppDrivesForUs).
  std::atomic<u64> m_appPolledUs{0};
  static constexpr u64 kAppDrivesUs = 100;
  // How much longer the application drives the peer, given the time now (0: it does not).
  u64 AppDrivesForUs(u64 nowUs) const {
    u64 polledUs = m_appPolledUs.load(std::memory_order_relaxed);
    if (!polledUs) return 0;
    if (polledUs >= nowUs) return kAppDrivesUs;  // stored by another thread after this one read the clock
    return nowUs - polledUs < kAppDrivesUs ? polledUs + kAppDrivesUs - nowUs : 0;
  }
  BitStream m_appCycleScratch{kMaxDatagramBytes + kSecurityOverheadBytes};
  u64 m_lastSocketReadUs = 0;
  DS_List<ReceivedDatagram*> m_readRecords;
  u64 m_nextDueUs = 0;  // earliest work of the last cycle due before the sleep limit, 0 = none
  // Earliest resend the last cycle left, 0 = none. Only the update thread's own sleep waits for it:
  // an application thread's cycle does not wake it for one (each send would, a resend being set up
  // for every reliable message), and the sleep that began before that cycle ends within its limit.
  u64 m_nextResendUs = 0;
  // Whether the last cycle left messages waiting for room in a window (see WaitForWork's look).
  std::atomic<bool> m_streaming{false};
  // Whether the last cycle left reliable messages queued or not yet acknowledged.
  std::atomic<bool> m_dataInFlight{false};
  // An application that polled Receive within this is taken to poll on (a game polls every frame).
  static constexpr u64 kAppPollerUs = 100000;
  // Whether the update thread alone carries messages still in flight: it then looks a while for their
  // acknowledgements before it sleeps (see WaitForWork). Where an application polls, its polls take
  // the work whenever this thread is off its core, and a thread that kept its core would take it
  // from them (in a loaded pair of runs, round trips took 158 µs against 59).
  bool CarriesInFlightAlone(u64 nowUs) const {
    return m_dataInFlight.load(std::memory_order_relaxed) && !AppPollsAt(nowUs);
  }
  // When an application last polled the peer to its end: a Receive that found nothing to hand over
  // (with or without plug-ins), or a look at how many packets wait.
  std::atomic<u64> m_appAskedUs{0};
  // Whether an application polled the peer within kAppPollerUs.
  bool AppPollsAt(u64 nowUs) const {
    u64 askedUs = m_appAskedUs.load(std::memory_order_relaxed);
    return askedUs && (askedUs >= nowUs || nowUs - askedUs < kAppPollerUs);
  }
  // How much longer the update thread stands aside for a polling application (0: it does not). A
  // stream waiting for window room keeps it at work beside the application (see WaitForWork).
  u64 StandAsideForUs(u64 nowUs) const {
    return m_streaming.load(std::memory_order_relaxed) ? 0 : AppDrivesForUs(nowUs);
  }
  DS_MemoryPool<PeerPacket> m_packetPool{2304};
  CriticalSection m_packetPoolLock;
  // Update thread: the application's packets of the connection being handled, published in one
  // lock crossing (FlushDeliveries), and pool records taken for them a group at a time. Per packet,
  // the pool's lock and the queue's lock were crossed against the application's Receive and
  // ReleasePacket on every message: with the groups (and Receive taking groups), 100-byte
  // reliable-ordered messages on loopback ran at 1.30-1.86M/s where they ran at 1.01-1.29M/s in
  // alternating runs.
  DS_List<PeerPacket*> m_deliveries;
  DS_List<PeerPacket*> m_spareRecords;
  // Pool records of packets the application released, newest first: ReleasePacket pushes one with
  // a compare-exchange (it took the pool's lock for every packet, against the update thread's
  // refills) and the next refill of m_spareRecords takes them all with one exchange.
  struct ReleasedRecord {
    ReleasedRecord* next;
  };
  static_assert(sizeof(ReleasedRecord) <= sizeof(PeerPacket));
  std::atomic<ReleasedRecord*> m_releasedRecords{nullptr};
  DS_Queue<PeerPacket*> m_outgoingPackets;
  CriticalSection m_outgoingPacketsLock;
  // Packets in m_outgoingPackets, written under its lock: Receive polls it without the lock so that
  // an application polling an empty queue does not contend with the update thread's appends.
  std::atomic<u32> m_outgoingCount{0};
  // Application side: packets Receive took from m_outgoingPackets a group at a time, handed out one
  // by one ahead of what is still queued there, and their count for the lock-free look. Lock order:
  // m_takenLock before m_outgoingPacketsLock.
  DS_Queue<PeerPacket*> m_takenPackets;
  CriticalSection m_takenLock;
  std::atomic<u32> m_takenCount{0};
  std::atomic<u32> m_nextSendReceipt{1};
  DS_List<BanEntry*> m_bans;
  CriticalSection m_bansLock;
  // m_bans.Size(), written under m_bansLock: the offline handler looks at it without the lock.
  std::atomic<u32> m_banCount{0};
  DS_List<RelString> m_securityExceptions;
  CriticalSection m_securityExceptionsLock;
  std::atomic<u32> m_securityExceptionCount{0};  // as m_banCount
  ThreadHandle m_updateThread{};
  bool m_hasUpdateThread = false;
  int m_threadPriority = 0;

  // security
  bool m_securityOn = false;
  bool m_requireClientKey = false;
  u8 m_myPublicKey[64] = {};
  ServerHandshake* m_serverHandshake = nullptr;
  u8* m_cookieKey = nullptr;
};

}  // namespace RelNet
