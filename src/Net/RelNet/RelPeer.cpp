// The peer's construction, start and stop, connection attempts, plug-in lists and the datagram intake
// of the receive threads.
#include "Net/RelNet/RelPeer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Net/RelNet/HuffmanTree.h"
#include "Net/RelNet/SecureHandshake.h"

namespace RelNet {
namespace {

std::mutex g_socketLibraryLock;
u32 g_socketLibraryRefs = 0;

// How long the update thread looks for a signal before it sleeps: the whole window after the last
// signal (a datagram or an immediate send), so that it stays awake through a conversation just as
// the receive threads do (see kReceivePollUs in Socket.cpp for the figures), and a short look once
// the link is quiet.
constexpr u64 kUpdateSpinUs = 100;
constexpr u64 kUpdateBusySpinUs = 2000;
constexpr u64 kUpdateSleepLimitUs = 10000;

void SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

u32 PriorityIndex(int priority) {
  if (priority > 0) return kThreadPriorityAboveNormal;
  if (priority < 0) return kThreadPriorityBelowNormal;
  return kThreadPriorityNormal;
}

}  // namespace

RelNetGUID RelPeer::GenerateGuid() {
  RelNetGUID g;
  g.value = NowMicroseconds();
  for (int pass = 0; pass < 8; ++pass) {
    u64 t0 = NowMicroseconds();
    SleepMs(1);
    SleepMs(0);
    u64 d = NowMicroseconds() - t0;
    if (pass == 6) g.value ^= ((d & 15) << 4) << 48;
    if (pass == 7) g.value ^= (d & 15) << 56;
  }
  g.tableIndex = 0xFFFF;
  return g;
}

RelPeer::RelPeer() {
  for (SystemAddress& a : localAddresses_) a = UNASSIGNED_SYSTEM_ADDRESS;
  firstExternalAddress_ = UNASSIGNED_SYSTEM_ADDRESS;
  myGuid_ = GenerateGuid();
  StringCompressor::AddReference();
  StringTable::AddReference();
  std::lock_guard<std::mutex> guard(g_socketLibraryLock);
  ++g_socketLibraryRefs;  // POSIX sockets need no library start; the count mirrors its lifetime
}

RelPeer::~RelPeer() {
  Shutdown(0, 0, SendPriority::Low);
  pluginsNoReliability_.Release();
  pluginsReliability_.Release();
  ClearBans();
  {
    LockGuard<CriticalSection> guard(securityExceptionsLock_);
    securityExceptions_.Release();
  }
  {
    LockGuard<CriticalSection> guard(freeDatagramsLock_);
    while (!freeDatagrams_.Empty()) REL_DELETE(freeDatagrams_.Pop());
    freeDatagrams_.Release();
  }
  StringCompressor::Release();
  StringTable::Release();
  {
    std::lock_guard<std::mutex> guard(g_socketLibraryLock);
    if (g_socketLibraryRefs) --g_socketLibraryRefs;
  }
  ClearSecurity();
}

void RelPeer::FillLocalAddresses() {
  for (SystemAddress& a : localAddresses_) a = UNASSIGNED_SYSTEM_ADDRESS;
  char host[81] = {};
  if (gethostname(host, 80) != 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return;
  u32 n = 0;
  for (addrinfo* a = result; a && n < kLocalAddressCount; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    u32 ip = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (u32 k = 0; k < n; ++k) seen = seen || localAddresses_[k].ip == ip;
    if (seen) continue;  // the resolver lists each address once per socket type
    localAddresses_[n].family = kAddressFamilyIPv4;
    localAddresses_[n].ip = ip;
    ++n;
  }
  freeaddrinfo(result);
  auto lower = [](const SystemAddress& a, const SystemAddress& b) {
    return a.port < b.port || (a.port == b.port && a.ip < b.ip);
  };
  for (u32 p = 0; p < 9 && localAddresses_[p] != UNASSIGNED_SYSTEM_ADDRESS; ++p) {
    int last = -1;
    for (u32 q = p + 1; q < 9 && localAddresses_[q] != UNASSIGNED_SYSTEM_ADDRESS; ++q)
      if (lower(localAddresses_[q], localAddresses_[p])) last = static_cast<int>(q);
    if (last >= 0) {
      SystemAddress t = localAddresses_[p];
      localAddresses_[p] = localAddresses_[last];
      localAddresses_[last] = t;
    }
  }
}

StartResult RelPeer::Startup(u32 maxConnections, const SocketDescription* descriptions, u32 count, int threadPriority) {
  if (IsRunning()) return StartResult::AlreadyStarted;
  if (myGuid_.value == 0) {
    myGuid_ = GenerateGuid();
    if (myGuid_.value == 0) return StartResult::NoGuid;
  }
  if (threadPriority == -99999) threadPriority = 0;
  if (localAddresses_[0] == UNASSIGNED_SYSTEM_ADDRESS) FillLocalAddresses();
  if (!descriptions || count == 0) return StartResult::BadSocketList;
  if (maxConnections == 0) return StartResult::BadCapacity;

  for (u32 i = 0; i < sockets_.Size(); ++i) DestroySocket(sockets_[i]);
  sockets_.Clear();
  for (u32 i = 0; i < count; ++i) {
    const SocketDescription& d = descriptions[i];
    if (d.family != kAddressFamilyIPv4) {
      for (u32 k = 0; k < sockets_.Size(); ++k) DestroySocket(sockets_[k]);
      sockets_.Clear();
      return StartResult::FamilyUnsupported;
    }
    RelNetSocket2* s = CreateSocket();
    s->userSocketIndex = i;
    SocketBindParameters bp;
    bp.port = d.port;
    bp.bindHost = d.hostAddress;
    bp.family = d.family;
    bp.type = 2;
    bp.protocol = d.extraSocketOptions;
    bp.nonBlocking = false;
    bp.broadcast = 1;
    bp.headerIncluded = 0;
    bp.noFragment = 0;
    bp.threadPriority = threadPriority;
    bp.sink = this;
    bp.remotePortHint = d.remotePortHint;
    int r = s->Bind(bp, __FILE__, __LINE__);
    if (r != kBindSuccess) {
      DestroySocket(s);
      for (u32 k = 0; k < sockets_.Size(); ++k) DestroySocket(sockets_[k]);
      sockets_.Clear();
      return r == kBindTestSendFailed ? StartResult::SendTestFailed : StartResult::PortInUse;
    }
    sockets_.Push(s);
  }
  threadPriority_ = threadPriority;
  for (u32 i = 0; i < sockets_.Size(); ++i) {
    sockets_[i]->stopReceiving.store(false);
    // A socket without its receive thread would never hear anything: the start fails as a whole
    // rather than running deaf.
    if (!sockets_[i]->StartReceiveThread(threadPriority)) {
      for (u32 k = 0; k < sockets_.Size(); ++k) DestroySocket(sockets_[k]);
      sockets_.Clear();
      return StartResult::ThreadFailed;
    }
  }
  for (u32 i = 0; i < kLocalAddressCount && localAddresses_[i] != UNASSIGNED_SYSTEM_ADDRESS; ++i)
    localAddresses_[i].SetPortHostOrder(sockets_[0]->localAddress.portHost);

  if (peerCapacity_ == 0) {
    if (incomingLimit_.load() > maxConnections) incomingLimit_.store(maxConnections);
    peerCapacity_ = maxConnections;
    slots_ = static_cast<RemoteSystem*>(REL_ALLOC(sizeof(RemoteSystem) * peerCapacity_));
    CORE_CHECK(slots_ != nullptr);
    activeSlots_ = static_cast<std::atomic<RemoteSystem*>*>(REL_ALLOC(sizeof(std::atomic<RemoteSystem*>) * peerCapacity_));
    addressIndex_ = static_cast<IndexNode**>(REL_ALLOC(sizeof(IndexNode*) * peerCapacity_ * 8));
    CORE_CHECK(activeSlots_ && addressIndex_);
    for (u32 i = 0; i < peerCapacity_; ++i) {
      RemoteSystem* rs = new (&slots_[i]) RemoteSystem();
      rs->address = UNASSIGNED_SYSTEM_ADDRESS;
      rs->ourExternalAddress = UNASSIGNED_SYSTEM_ADDRESS;
      rs->guid = UNASSIGNED_RELNET_GUID;
      rs->mtu = defaultMtu_;
      rs->index = static_cast<u16>(i);
      new (&activeSlots_[i]) std::atomic<RemoteSystem*>(rs);
    }
    activeCount_.store(0);
    for (u32 i = 0; i < peerCapacity_ * 8; ++i) addressIndex_[i] = nullptr;
  }

  if (stopped_.load()) {
    haveFirstExternal_.store(false);
    firstExternalAddress_ = UNASSIGNED_SYSTEM_ADDRESS;
    ClearCommands();
    ClearDatagramQueues();
    ClearSocketQueryResults();
    stopped_.store(false);
    if (!hasUpdateThread_) {
      if (!StartTransportThread(2 * 1024 * 1024, PriorityIndex(threadPriority), &RelPeer::UpdateThreadMain, this,
                                "RelNetUpdate", &updateThread_)) {
        Shutdown(0, 0, SendPriority::Low);
        return StartResult::ThreadFailed;
      }
      hasUpdateThread_ = true;
    }
    while (!updateThreadActive_.load()) SleepMs(10);
  }
  for (u32 i = 0; i < pluginsNoReliability_.Size(); ++i) pluginsNoReliability_[i]->PeerStarted();
  for (u32 i = 0; i < pluginsReliability_.Size(); ++i) pluginsReliability_[i]->PeerStarted();
  return StartResult::Started;
}

void RelPeer::UpdateThreadMain(void* arg) {
  RelPeer* peer = static_cast<RelPeer*>(arg);
  BitStream scratch(kMaxDatagramBytes + kSecurityOverheadBytes);
  peer->updateThreadActive_.store(true);
  u64 lastSignalUs = 0;
  while (!peer->stopped_.load()) {
    if (peer->updateHook_) peer->updateHook_(peer, peer->updateHookUser_);
    peer->UpdateCycle(scratch);
    // Held acknowledgements due before the sleep limit end the sleep early, so that they leave on
    // time rather than up to a whole limit late. Work comes in bursts (a datagram, then its
    // answer): the wait looks for a signal for a while before it sleeps.
    u64 now = NowMicroseconds();
    u64 timeoutUs = kUpdateSleepLimitUs;
    if (peer->nextDueUs_) {
      timeoutUs = peer->nextDueUs_ <= now ? 0 : peer->nextDueUs_ - now;
      if (timeoutUs > kUpdateSleepLimitUs) timeoutUs = kUpdateSleepLimitUs;
    }
    u64 sinceSignal = now - lastSignalUs;
    u64 spinUs = sinceSignal < kUpdateBusySpinUs - kUpdateSpinUs ? kUpdateBusySpinUs - sinceSignal : kUpdateSpinUs;
    if (peer->wakeEvent_.Wait(timeoutUs, spinUs)) lastSignalUs = NowMicroseconds();
  }
  peer->updateThreadActive_.store(false);
}

void RelPeer::Shutdown(u32 blockMs, u8 channel, SendPriority notificationPriority) {
  if (blockMs > 0 && IsRunning() && slots_) {
    for (u32 i = 0; i < peerCapacity_; ++i) {
      RemoteSystem& rs = slots_[i];
      if (!rs.active.load()) continue;
      PeerCommand* c = AllocCommand();
      if (!c) continue;
      c->kind = PeerCommand::kSend;
      c->data = static_cast<u8*>(REL_ALLOC(1));
      if (!c->data) {
        FreeCommand(c);
        continue;
      }
      c->data[0] = MessageId::Disconnected;
      c->bitCount = 8;
      c->priority = notificationPriority;
      c->mode = DeliveryMode::ReliableOrdered;
      c->channel = channel;
      c->target = PeerTarget(rs.address);
      c->broadcast = false;
      c->linkStateAfter = LinkState::CloseAfterSend;
      c->receipt = 0;
      QueueCommand(c);
    }
    u64 start = NowMilliseconds();
    for (;;) {
      bool anyActive = false;
      for (u32 i = 0; i < peerCapacity_; ++i) anyActive = anyActive || slots_[i].active.load();
      if (!anyActive || NowMilliseconds() - start >= blockMs) break;
      SleepMs(15);
    }
  }
  for (u32 i = 0; i < pluginsNoReliability_.Size(); ++i) pluginsNoReliability_[i]->PeerStopping();
  for (u32 i = 0; i < pluginsReliability_.Size(); ++i) pluginsReliability_[i]->PeerStopping();

  activeCount_.store(0);
  Wake();
  stopped_.store(true);
  for (u32 i = 0; i < sockets_.Size(); ++i) sockets_[i]->stopReceiving.store(true);
  while (updateThreadActive_.load()) {
    stopped_.store(true);
    SleepMs(15);
  }
  if (hasUpdateThread_) {
    WaitForThread(updateThread_);
    hasUpdateThread_ = false;
  }
  for (u32 i = 0; i < sockets_.Size(); ++i) {
    RelNetSocket2* s = sockets_[i];
    u8 zero[4] = {};
    SocketSendParameters sp;
    sp.data = zero;
    sp.length = 4;
    sp.destination = s->localAddress;
    if (s->HasReceiveThread()) {
      s->Send(sp, __FILE__, __LINE__);
      u64 start = NowMilliseconds();
      while (s->receiveThreadsActive.load() > 0 && NowMilliseconds() - start < 1000) {
        s->Send(sp, __FILE__, __LINE__);
        SleepMs(30);
      }
    }
  }
  if (slots_) {
    for (u32 i = 0; i < peerCapacity_; ++i) {
      slots_[i].active.store(false);
      slots_[i].reliability.Reset(false, slots_[i].mtu, false);
      slots_[i].socket = nullptr;
    }
  }
  u32 oldCapacity = peerCapacity_;
  peerCapacity_ = 0;
  {
    LockGuard<CriticalSection> guard(outgoingPacketsLock_);
    bool grown = outgoingPackets_.Capacity() > 32;
    while (!outgoingPackets_.Empty()) ReleasePacket(outgoingPackets_.Pop());
    if (grown)
      outgoingPackets_.Release();
    else
      outgoingPackets_.Clear();
    outgoingCount_.store(0, std::memory_order_relaxed);
    LockGuard<CriticalSection> poolGuard(packetPoolLock_);
    packetPool_.Clear();
  }
  for (u32 i = 0; i < sockets_.Size(); ++i) DestroySocket(sockets_[i]);
  sockets_.Clear();
  ClearCommands();
  ClearDatagramQueues();
  ClearSocketQueryResults();
  ClearPendingConnects();
  if (slots_) {
    for (u32 i = 0; i < oldCapacity; ++i) slots_[i].~RemoteSystem();
    REL_FREE(slots_);
    slots_ = nullptr;
  }
  REL_FREE(activeSlots_);
  activeSlots_ = nullptr;
  REL_FREE(addressIndex_);
  addressIndex_ = nullptr;
  indexNodePool_.Clear();
  LockGuard<CriticalSection> guard(sendReceiptLock_);
  nextSendReceipt_ = 1;
}

void RelPeer::ClearCommands() {
  LockGuard<CriticalSection> guard(commandsLock_);
  while (!commands_.Empty()) {
    PeerCommand* c = commands_.Pop();
    REL_FREE(c->data);
    FreeCommand(c);
  }
  commands_.Clear();
}

void RelPeer::ClearDatagramQueues() {
  DS_Queue<ReceivedDatagram*> taken;
  {
    LockGuard<CriticalSection> guard(receivedDatagramsLock_);
    while (!receivedDatagrams_.Empty()) taken.Push(receivedDatagrams_.Pop());
    receivedDatagrams_.Clear();
  }
  LockGuard<CriticalSection> guard(freeDatagramsLock_);
  while (!taken.Empty()) freeDatagrams_.Push(taken.Pop());
}

void RelPeer::ClearSocketQueryResults() {
  LockGuard<CriticalSection> guard(socketQueryLock_);
  while (!socketQueryResults_.Empty()) {
    SocketList* l = socketQueryResults_.Pop();
    l->~SocketList();
    socketQueryPool_.Release(l);
  }
  socketQueryResults_.Clear();
}

void RelPeer::FreePendingConnect(PendingConnect* r) {
  if (!r) return;
  DestroyClientHandshake(r->clientHandshake);
  r->clientHandshake = nullptr;
  SecureZero(r->challenge, sizeof(r->challenge));
  REL_DELETE(r);
}

void RelPeer::ClearPendingConnects() {
  LockGuard<CriticalSection> guard(pendingConnectsLock_);
  for (u32 i = 0; i < pendingConnects_.Size(); ++i) FreePendingConnect(pendingConnects_[i]);
  pendingConnects_.Clear();
}

// The common part of both connects: validates, then queues one attempt (a user socket or one of ours).
ConnectResult RelPeer::QueueConnect(const char* host, u16 port, const u8* password, int passwordLength,
                                    u32 socketIndex, RelNetSocket2* socket, const ServerKeySpec* keySpec,
                                    u32 attemptCount, u32 attemptIntervalMs, u32 timeoutMs) {
  if (!password) passwordLength = 0;
  if (passwordLength > 255) passwordLength = 255;
  if (passwordLength < 0) passwordLength = 0;
  if (attemptCount > 254) attemptCount = 254;  // the request counter is one byte and must reach count + 1
  SystemAddress address;
  if (!address.ParseText(host, port)) return ConnectResult::CannotResolve;
  for (u32 i = 0; i < peerCapacity_; ++i)
    if (slots_[i].active.load() && slots_[i].address == address) return ConnectResult::AlreadyConnected;

  PendingConnect* r = REL_NEW(PendingConnect);
  if (!r) return ConnectResult::InvalidArgument;
  r->address = address;
  r->nextRequestMs = NowMilliseconds();
  r->requestsMade = 0;
  r->socketIndex = socketIndex;
  r->socket = socket;
  r->attemptCount = attemptCount;
  r->attemptIntervalMs = attemptIntervalMs;
  if (passwordLength > 0) std::memcpy(r->password, password, static_cast<size_t>(passwordLength));
  r->passwordLength = static_cast<u8>(passwordLength);
  r->timeoutMs = timeoutMs;
  if (!SetupAttemptSecurity(r, keySpec)) {
    FreePendingConnect(r);
    return ConnectResult::SecuritySetupFailed;
  }
  LockGuard<CriticalSection> guard(pendingConnectsLock_);
  for (u32 i = 0; i < pendingConnects_.Size(); ++i) {
    if (pendingConnects_[i]->address == address) {
      FreePendingConnect(r);
      return ConnectResult::AlreadyInProgress;
    }
  }
  pendingConnects_.Push(r);
  return ConnectResult::Started;
}

ConnectResult RelPeer::Connect(const char* host, u16 port, const u8* password, int passwordLength,
                               const ServerKeySpec* keySpec, u32 socketIndex, u32 attemptCount, u32 attemptIntervalMs,
                               u32 timeoutMs) {
  if (!host || !IsRunning() || socketIndex >= sockets_.Size()) return ConnectResult::InvalidArgument;
  for (u32 i = 0; i < sockets_.Size(); ++i) {
    if (sockets_[i]->userSocketIndex == socketIndex) {
      socketIndex = i;
      break;
    }
  }
  return QueueConnect(host, port, password, passwordLength, socketIndex, nullptr, keySpec, attemptCount,
                      attemptIntervalMs, timeoutMs);
}

ConnectResult RelPeer::ConnectOnSocket(const char* host, u16 port, const u8* password, int passwordLength,
                                       RelNetSocket2* socket, const ServerKeySpec* keySpec, u32 attemptCount,
                                       u32 attemptIntervalMs, u32 timeoutMs) {
  if (!host || !socket || !IsRunning()) return ConnectResult::InvalidArgument;
  return QueueConnect(host, port, password, passwordLength, 0, socket, keySpec, attemptCount, attemptIntervalMs,
                      timeoutMs);
}

void RelPeer::AddPlugin(PeerPlugin* plugin) {
  if (!plugin) return;
  DS_List<PeerPlugin*>& list = plugin->WantsLinkEvents() ? pluginsReliability_ : pluginsNoReliability_;
  if (list.IndexOf(plugin) >= 0) return;
  plugin->peer = this;
  plugin->Attached();
  list.Push(plugin);
}

void RelPeer::RemovePlugin(PeerPlugin* plugin) {
  if (!plugin) return;
  DS_List<PeerPlugin*>& list = plugin->WantsLinkEvents() ? pluginsReliability_ : pluginsNoReliability_;
  i32 at = list.IndexOf(plugin);
  if (at >= 0) list.RemoveAtFast(static_cast<u32>(at));
  plugin->Detached();
  plugin->peer = nullptr;
}

ReceivedDatagram* RelPeer::AllocReceived(const char*, int) {
  {
    LockGuard<CriticalSection> guard(freeDatagramsLock_);
    if (!freeDatagrams_.Empty()) return freeDatagrams_.Pop();
  }
  ReceivedDatagram* r = REL_NEW(ReceivedDatagram);
  if (r) {
    r->sender.family = kAddressFamilyIPv4;
    r->sender.tableIndex = 0xFFFF;
  }
  return r;
}

void RelPeer::OnReceived(ReceivedDatagram* record) {
  DatagramFilter filter = datagramFilter_.load(std::memory_order_acquire);
  if (filter && !filter(this, record)) return;
  {
    LockGuard<CriticalSection> guard(receivedDatagramsLock_);
    receivedDatagrams_.Push(record);
  }
  Wake();  // one atomic exchange while the update thread is awake
}

void RelPeer::FreeReceived(ReceivedDatagram* record, const char*, int) {
  if (!record) return;
  LockGuard<CriticalSection> guard(freeDatagramsLock_);
  freeDatagrams_.Push(record);
}

}  // namespace RelNet
