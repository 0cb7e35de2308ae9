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

// The longest sleep of the update thread: work that no timer announces (connection attempts, pings,
// time-outs) is looked at at least this often.
constexpr u64 kUpdateSleepLimitUs = 10000;
// How long the update thread looks for the next acknowledgement of a stream held by its window
// before it sleeps on the sockets.
constexpr u64 kStreamLookUs = 100;
// A sender that no application polls (its messages go out from the sending thread's cycles, their
// acknowledgements come in through this thread's reads) keeps this thread looking this long after
// it last carried messages in flight: its next batch follows at once, and a thread asleep then is
// woken onto the sending thread's core, where the two take turns. Sleeping at once, 2,000-message
// batches of 100 bytes from an unpolled sender ran at 0.86 times ENet's rate (1.00 before, looking
// after every signal) with 2.3 times the context switches. A game polls every frame and never has
// it look.
constexpr u64 kCarrierLingerUs = 2000;
// While it reads the sockets the update thread looks at them at least this often, also when every
// look finds a signal first: an application that keeps sending kept it from the acknowledgements,
// and the resend window filled (100-byte messages at three quarters of the rate).
constexpr u64 kSocketReadIntervalUs = 20;
// An update thread seen looking for work more recently than this is on a core: its looks follow
// each other within 1-2 µs, and a look that yields its core to another job (a compiler sharing
// it) is gone for a time slice. At 100 µs, round trips on a machine under load took 120 µs where
// ENet's took 42: each yield to such a job left the work waiting for the whole allowance.
constexpr u64 kUpdateSeenWithinUs = 20;

void SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The peer whose update thread this is, or null.
thread_local const RelPeer* t_updatingPeer = nullptr;
// The peer whose Receive this thread last offered to run a cycle, and when.
thread_local const RelPeer* t_polledPeer = nullptr;
thread_local u64 t_polledUs = 0;

u32 PriorityIndex(int priority) {
  if (priority > 0) return kThreadPriorityAboveNormal;
  if (priority < 0) return kThreadPriorityBelowNormal;
  return kThreadPriorityNormal;
}

// Records the thread reading the sockets itself keeps ready: one system call's worth.
constexpr u32 kReadGroup = 16;

ReceivedDatagram* NewReceivedRecord() {
  ReceivedDatagram* r = REL_NEW(ReceivedDatagram);
  if (r) {
    r->sender.family = kAddressFamilyIPv4;
    r->sender.tableIndex = 0xFFFF;
  }
  return r;
}

}  // namespace

RelNetGUID RelPeer::GenerateGuid() {
  RelNetGUID g;
  g.value = NowMicroseconds();
  for (int pass = 0; pass < 8; ++pass) {
    u64 t0Us = NowMicroseconds();
    SleepMs(1);
    SleepMs(0);
    u64 dUs = NowMicroseconds() - t0Us;
    if (pass == 6) g.value ^= ((dUs & 15) << 4) << 48;
    if (pass == 7) g.value ^= (dUs & 15) << 56;
  }
  g.tableIndex = 0xFFFF;
  return g;
}

RelPeer::RelPeer() {
  for (SystemAddress& a : m_localAddresses) a = UNASSIGNED_SYSTEM_ADDRESS;
  m_firstExternalAddress = UNASSIGNED_SYSTEM_ADDRESS;
  m_myGuid = GenerateGuid();
  StringCompressor::AddReference();
  StringTable::AddReference();
  std::lock_guard<std::mutex> guard(g_socketLibraryLock);
  ++g_socketLibraryRefs;  // POSIX sockets need no library start; the count mirrors its lifetime
}

RelPeer::~RelPeer() {
  Shutdown(0, 0, SendPriority::Low);
  for (SendRing& r : m_sendRings) REL_FREE(r.block);
  m_pluginsNoReliability.Release();
  m_pluginsReliability.Release();
  m_linkPlugins.Release();
  ClearBans();
  {
    LockGuard<CriticalSection> guard(m_securityExceptionsLock);
    m_securityExceptions.Release();
  }
  {
    LockGuard<CriticalSection> guard(m_freeDatagramsLock);
    while (!m_freeDatagrams.Empty()) REL_DELETE(m_freeDatagrams.Pop());
    m_freeDatagrams.Release();
  }
  StringCompressor::Release();
  StringTable::Release();
  {
    std::lock_guard<std::mutex> guard(g_socketLibraryLock);
    if (g_socketLibraryRefs) --g_socketLibraryRefs;
  }
  ClearSecurity();
}

void RelPeer::CopyLocalAddresses(SystemAddress* dest) const {
  LockGuard<CriticalSection> guard(m_localAddressesLock);
  for (u32 i = 0; i < kLocalAddressCount; ++i) dest[i] = m_localAddresses[i];
}

void RelPeer::FillLocalAddresses() {
  SystemAddress found[kLocalAddressCount];
  for (SystemAddress& a : found) a = UNASSIGNED_SYSTEM_ADDRESS;
  // Published whole at the end, also when the host has no addresses.
  struct Publish {
    RelPeer& peer;
    SystemAddress* found;
    ~Publish() {
      LockGuard<CriticalSection> guard(peer.m_localAddressesLock);
      for (u32 i = 0; i < kLocalAddressCount; ++i) peer.m_localAddresses[i] = found[i];
    }
  } publish{*this, found};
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
    for (u32 k = 0; k < n; ++k) seen = seen || found[k].ip == ip;
    if (seen) continue;  // the resolver lists each address once per socket type
    found[n].family = kAddressFamilyIPv4;
    found[n].ip = ip;
    ++n;
  }
  freeaddrinfo(result);
  auto lower = [](const SystemAddress& a, const SystemAddress& b) {
    return a.port < b.port || (a.port == b.port && a.ip < b.ip);
  };
  for (u32 p = 0; p < 9 && found[p] != UNASSIGNED_SYSTEM_ADDRESS; ++p) {
    int last = -1;
    for (u32 q = p + 1; q < 9 && found[q] != UNASSIGNED_SYSTEM_ADDRESS; ++q)
      if (lower(found[q], found[p])) last = static_cast<int>(q);
    if (last >= 0) {
      SystemAddress t = found[p];
      found[p] = found[last];
      found[last] = t;
    }
  }
}

StartResult RelPeer::Startup(u32 maxConnections, const SocketDescription* descriptions, u32 count, int threadPriority) {
  if (IsRunning()) return StartResult::AlreadyStarted;
  if (m_myGuid.value == 0) {
    m_myGuid = GenerateGuid();
    if (m_myGuid.value == 0) return StartResult::NoGuid;
  }
  if (threadPriority == -99999) threadPriority = 0;
  bool haveLocal;
  {
    LockGuard<CriticalSection> guard(m_localAddressesLock);
    haveLocal = m_localAddresses[0] != UNASSIGNED_SYSTEM_ADDRESS;
  }
  if (!haveLocal) FillLocalAddresses();
  if (!descriptions || count == 0) return StartResult::BadSocketList;
  if (maxConnections == 0) return StartResult::BadCapacity;

  for (u32 i = 0; i < m_sockets.Size(); ++i) DestroySocket(m_sockets[i]);
  m_sockets.Clear();
  for (u32 i = 0; i < count; ++i) {
    const SocketDescription& d = descriptions[i];
    if (d.family != kAddressFamilyIPv4) {
      for (u32 k = 0; k < m_sockets.Size(); ++k) DestroySocket(m_sockets[k]);
      m_sockets.Clear();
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
      for (u32 k = 0; k < m_sockets.Size(); ++k) DestroySocket(m_sockets[k]);
      m_sockets.Clear();
      return r == kBindTestSendFailed ? StartResult::SendTestFailed : StartResult::PortInUse;
    }
    m_sockets.Push(s);
  }
  m_threadPriority = threadPriority;
  for (u32 i = 0; i < m_sockets.Size(); ++i) {
    m_sockets[i]->stopReceiving.store(false);
    // A socket without its receive thread would never hear anything: the start fails as a whole
    // rather than running deaf.
    if (!m_sockets[i]->StartReceiveThread(threadPriority)) {
      for (u32 k = 0; k < m_sockets.Size(); ++k) DestroySocket(m_sockets[k]);
      m_sockets.Clear();
      return StartResult::ThreadFailed;
    }
  }
  {
    LockGuard<CriticalSection> guard(m_localAddressesLock);
    for (u32 i = 0; i < kLocalAddressCount && m_localAddresses[i] != UNASSIGNED_SYSTEM_ADDRESS; ++i)
      m_localAddresses[i].SetPortHostOrder(m_sockets[0]->localAddress.portHost);
  }

  if (m_peerCapacity == 0) {
    if (m_incomingLimit.load() > maxConnections) m_incomingLimit.store(maxConnections);
    m_peerCapacity = maxConnections;
    m_slots = static_cast<RemoteSystem*>(REL_ALLOC(sizeof(RemoteSystem) * m_peerCapacity));
    CORE_CHECK(m_slots != nullptr);
    m_activeSlots =
        static_cast<std::atomic<RemoteSystem*>*>(REL_ALLOC(sizeof(std::atomic<RemoteSystem*>) * m_peerCapacity));
    m_addressIndex = static_cast<IndexNode**>(REL_ALLOC(sizeof(IndexNode*) * m_peerCapacity * 8));
    CORE_CHECK(m_activeSlots && m_addressIndex);
    for (u32 i = 0; i < m_peerCapacity; ++i) {
      RemoteSystem* rs = new (&m_slots[i]) RemoteSystem();
      rs->address = UNASSIGNED_SYSTEM_ADDRESS;
      rs->ourExternalAddress = UNASSIGNED_SYSTEM_ADDRESS;
      rs->guid = UNASSIGNED_RELNET_GUID;
      rs->mtu = m_defaultMtu;
      rs->index = static_cast<u16>(i);
      new (&m_activeSlots[i]) std::atomic<RemoteSystem*>(rs);
    }
    m_activeCount.store(0);
    for (u32 i = 0; i < m_peerCapacity * 8; ++i) m_addressIndex[i] = nullptr;
  }

  if (m_stopped.load()) {
    m_haveFirstExternal.store(false);
    m_firstExternalAddress = UNASSIGNED_SYSTEM_ADDRESS;
    ClearCommands();
    ClearDatagramQueues();
    ClearSocketQueryResults();
    m_appPolledUs.store(0, std::memory_order_relaxed);
    m_appAskedUs.store(0, std::memory_order_relaxed);
    m_stopped.store(false);
    if (!m_hasUpdateThread) {
      if (!StartTransportThread(2 * 1024 * 1024, PriorityIndex(threadPriority), &RelPeer::UpdateThreadMain, this,
                                "RelNetUpdate", &m_updateThread)) {
        Shutdown(0, 0, SendPriority::Low);
        return StartResult::ThreadFailed;
      }
      m_hasUpdateThread = true;
    }
    while (!m_updateThreadActive.load()) SleepMs(10);
  }
  if (AppPlugins plugins{*this}) {
    for (u32 i = 0; i < m_pluginsNoReliability.Size(); ++i) m_pluginsNoReliability[i]->PeerStarted();
    for (u32 i = 0; i < m_pluginsReliability.Size(); ++i) m_pluginsReliability[i]->PeerStarted();
  }
  return StartResult::Started;
}

void RelPeer::UpdateThreadMain(void* arg) {
  RelPeer* peer = static_cast<RelPeer*>(arg);
  BitStream scratch(kMaxDatagramBytes + kSecurityOverheadBytes);
  t_updatingPeer = peer;
  peer->m_updateThreadActive.store(true);
  bool signalled = true;
  while (!peer->m_stopped.load()) {
    // A wait that ended on its time while the application drives the peer found nothing to do:
    // the application's cycles run what falls due, and taking the cycle from it only queues this
    // thread behind its lock.
    if (!signalled && peer->StandAsideForUs(NowMicroseconds())) {
      signalled = peer->WaitForWork(kUpdateSleepLimitUs);
      continue;
    }
    if (peer->m_updateHook) peer->m_updateHook(peer, peer->m_updateHookUser);
    u64 nextDueUs;
    {
      LockGuard<CriticalSection> cycle(peer->m_cycleLock);
      peer->UpdateCycle(scratch);
      nextDueUs = peer->m_nextDueUs;
      // A resend due before the sleep limit ends the sleep too: it left up to a whole limit late.
      if (peer->m_nextResendUs && (!nextDueUs || peer->m_nextResendUs < nextDueUs)) nextDueUs = peer->m_nextResendUs;
      // Before the lock goes: a polling application must not take the next cycle in between.
      peer->m_updateSeenUs.store(NowMicroseconds(), std::memory_order_relaxed);
    }
    // Held acknowledgements and resends due before the sleep limit end the sleep early, so that they
    // leave on time rather than up to a whole limit late.
    u64 nowUs = NowMicroseconds();
    u64 timeoutUs = kUpdateSleepLimitUs;
    if (nextDueUs) {
      timeoutUs = nextDueUs <= nowUs ? 0 : nextDueUs - nowUs;
      if (timeoutUs > kUpdateSleepLimitUs) timeoutUs = kUpdateSleepLimitUs;
    }
    signalled = peer->WaitForWork(timeoutUs);
  }
  peer->StopReadingSockets();
  {
    LockGuard<CriticalSection> cycle(peer->m_cycleLock);
    for (u32 i = 0; i < peer->m_readRecords.Size(); ++i) peer->FreeReceived(peer->m_readRecords[i], __FILE__, __LINE__);
    peer->m_readRecords.Clear();
  }
  t_updatingPeer = nullptr;
  peer->m_updateThreadActive.store(false);
}

// While it waits for work the update thread reads the sockets itself, and their receive threads stand
// aside: it sleeps in one system call that ends when a datagram reaches a socket, when another thread
// hands it work (the wake event), or when the next timer it must serve falls due. A datagram then
// reaches the cycle without a hand-off between two threads that must both be awake, and a quiet link
// costs no core. (It used to look at the sockets and the clock for up to 2 ms after each signal, so
// that a conversation never found it asleep: a battle server with 24 cars, whose datagrams come
// every few hundred microseconds, kept a core on those looks, 57% of the process's samples.)
//
// While an application thread polls Receive it drives the peer (see RunCycleHere), and this thread
// stands aside: it neither waits on the sockets nor reads them, and sleeps until it is signalled or
// the application's turn runs out, the receive threads still standing aside for the application's
// reads. A stream that waits for window room is different: the sending side's work
// (acknowledgements in, datagrams out) then goes on whether or not the application polls, and this
// thread keeps it.
bool RelPeer::WaitForWork(u64 timeoutUs) {
  if (!m_readingSockets) {
    for (u32 i = 0; i < m_sockets.Size(); ++i) m_sockets[i]->readByOwner.Raise();
    m_readingSockets = true;
  }
  if (u64 appUs = StandAsideForUs(NowMicroseconds())) {
    m_updateSeenUs.store(0, std::memory_order_relaxed);
    return m_wakeEvent.Wait(appUs < timeoutUs ? appUs : timeoutUs, 0);
  }
  // The sockets are read only when no application thread runs a cycle (which reads them itself).
  auto read = [this](bool always) {
    if (!m_cycleLock.try_lock()) return false;
    bool any = false;
    if (always || NowMicroseconds() - m_lastSocketReadUs >= kSocketReadIntervalUs) any = TakeWaitingDatagrams();
    m_cycleLock.unlock();
    return any;
  };
  // A signal already given is taken at once, with the sockets when they were not read for a while;
  // datagrams already waiting are taken at once too.
  if (m_wakeEvent.TryConsume()) {
    read(false);
    return true;
  }
  if (read(true)) return true;
  // A stream held by its window, or messages in flight that no application polls for, wait for
  // acknowledgements that come every few microseconds, and only this thread reads them: it looks for
  // them for a short while, keeping its core, before it sleeps (see kStreamLookUs and
  // kCarrierLingerUs). Nothing else keeps it awake.
  const u64 lookFromUs = NowMicroseconds();
  u64 lookUs = m_streaming.load(std::memory_order_relaxed) ? kStreamLookUs : 0;
  if (CarriesInFlightAlone(lookFromUs)) m_carriedUs = lookFromUs;
  if (m_carriedUs && lookFromUs - m_carriedUs < kCarrierLingerUs && !AppPollsAt(lookFromUs)) {
    const u64 lingerUs = m_carriedUs + kCarrierLingerUs - lookFromUs;
    if (lingerUs > lookUs) lookUs = lingerUs;
  }
  if (lookUs) {
    auto ready = [this, &read] {
      if (m_wakeEvent.TryConsume()) {
        read(false);
        return true;
      }
      return read(true);
    };
    // Work due before the look would have ended: this thread looks until then and does not sleep
    // (a sleep of a few microseconds costs a switch, and a wake-up onto a busy core).
    if (SpinFor(lookUs < timeoutUs ? lookUs : timeoutUs, ready, false)) return true;
    if (timeoutUs < lookUs) return read(true);
  }
  // Asleep, it is not there to take an application's cycle: a poll runs its cycle itself.
  m_updateSeenUs.store(0, std::memory_order_relaxed);
  int fds[WakeEvent::kMaxWaitDescriptors];
  u32 count = 0;
  for (u32 i = 0; i < m_sockets.Size() && count < WakeEvent::kMaxWaitDescriptors; ++i)
    if (m_sockets[i]->handle >= 0) fds[count++] = m_sockets[i]->handle;
  u64 sleepUs = timeoutUs;
  if (m_sockets.Size() > count && sleepUs > WakeEvent::kUnwatchedSleepUs) sleepUs = WakeEvent::kUnwatchedSleepUs;
  const WakeEvent::WaitEnd end = m_wakeEvent.WaitOrReadable(fds, count, sleepUs);
  if (end == WakeEvent::WaitEnd::TimedOut) {
    // Sockets past the watched ones are read at every sleep's end.
    if (m_sockets.Size() > count) return read(true);
    return false;
  }
  m_updateSeenUs.store(NowMicroseconds(), std::memory_order_relaxed);
  // The application took over while this thread slept: the next wait stands aside.
  if (StandAsideForUs(NowMicroseconds())) return true;
  // The datagrams are left to an application's cycle that holds the lock (this thread's cycle
  // waits for it): queueing behind it for the read too took the cycle from the application's next
  // poll.
  read(end == WakeEvent::WaitEnd::Readable);
  return true;
}

// An application thread that polls Receive does the update thread's work when it finds none done:
// a conversation then needs only the threads that wait for it to be on a core, as a peer that does
// its work in the caller's thread does. With every core taken, each hand-off to a thread that is not
// running costs a time slice: pinned to 4 and 2 cores, small reliable round trips took 117-141 µs
// and 6.2-6.4 ms (4-5 and 240-260 times ENet's in the same runs), with this 27 and 19 µs (0.80-1.13
// times); 100-byte throughput went from 0.55-0.75 to 0.73-1.28 times ENet's. Plug-ins are promised
// the update thread, so a peer with any leaves the cycle to it; the update hook runs before the
// update thread's cycles only.
//
// An immediate send on its own (see SubmitSend) runs the cycle too, whether or not the update thread
// is awake: its datagram leaves from the sending thread rather than after a hand-off, which on a
// loaded machine may wait for the update thread's next time slice. The sockets are not read for it.
bool RelPeer::RunCycleHere(CycleCaller caller) {
  if (OnUpdateThread() || m_pluginCount.load(std::memory_order_acquire) != 0) return false;
  // An update thread that looks for work takes it as soon as this thread would (two threads taking
  // turns at the cycle only delayed each other): only one that has not been seen for longer than a
  // look's step is asleep or off its core.
  const u64 nowUs = NowMicroseconds();
  if (caller == CycleCaller::Receive) {
    m_appPolledUs.store(nowUs, std::memory_order_relaxed);
    t_polledPeer = this;
    t_polledUs = nowUs;
    if (nowUs - m_updateSeenUs.load(std::memory_order_relaxed) < kUpdateSeenWithinUs) return false;
  }
  if (!m_cycleLock.try_lock()) return false;
  // Under the lock: the link list changes only in the update thread's cycles, so an empty one stays
  // empty for this cycle, and Shutdown takes the lock once the update thread has ended.
  bool ran = false;
  if (!m_stopped.load() && m_linkPlugins.Empty()) {
    const RelPeer* outer = t_updatingPeer;
    t_updatingPeer = this;
    if (caller == CycleCaller::Receive) TakeWaitingDatagrams();
    UpdateCycle(m_appCycleScratch);
    t_updatingPeer = outer;
    // The update thread's sleep was set by its own last cycle: work this one left due (a held
    // acknowledgement) wakes it, in case no Receive follows in time. While the application drives
    // the peer its next Receive follows in time, and the update thread looks again by itself when
    // the application's turn ends. A stream this cycle left waiting for window room is the update
    // thread's to carry: it is woken for it.
    if (m_streaming.load(std::memory_order_relaxed) || (m_nextDueUs && !AppDrivesForUs(nowUs))) Wake();
    ran = true;
  }
  m_cycleLock.unlock();
  return ran;
}

void RelPeer::StopReadingSockets() {
  if (!m_readingSockets) return;
  for (u32 i = 0; i < m_sockets.Size(); ++i) m_sockets[i]->readByOwner.Lower();
  m_readingSockets = false;
}

bool RelPeer::TakeWaitingDatagrams() {
  constexpr u32 kGroup = kReadGroup;
  bool any = false;
  m_lastSocketReadUs = NowMicroseconds();
  for (u32 s = 0; s < m_sockets.Size(); ++s) {
    if (m_readRecords.Size() < kGroup) {
      LockGuard<CriticalSection> guard(m_freeDatagramsLock);
      while (m_readRecords.Size() < kGroup && !m_freeDatagrams.Empty()) m_readRecords.Push(m_freeDatagrams.Pop());
    }
    while (m_readRecords.Size() < kGroup) {
      ReceivedDatagram* r = NewReceivedRecord();
      if (!r) break;
      m_readRecords.Push(r);
    }
    if (m_readRecords.Size() < kGroup) break;
    ReceivedDatagram* group[kGroup];
    for (u32 i = 0; i < kGroup; ++i) group[i] = m_readRecords[m_readRecords.Size() - 1 - i];
    u32 n = m_sockets[s]->ReceiveWaiting(group, kGroup);
    if (n == 0) continue;
    any = true;
    for (u32 i = 0; i < n; ++i) m_readRecords.Pop();  // group[0..n) leave the spare list
    DatagramFilter filter = m_datagramFilter.load(std::memory_order_acquire);
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i)  // a record the filter keeps is the filter's
      if (!filter || filter(this, group[i])) group[kept++] = group[i];
    LockGuard<CriticalSection> guard(m_receivedDatagramsLock);
    for (u32 i = 0; i < kept; ++i) m_receivedDatagrams.Push(group[i]);
  }
  return any;
}

void RelPeer::Shutdown(u32 blockMs, u8 channel, SendPriority notificationPriority) {
  if (blockMs > 0 && IsRunning() && m_slots) {
    for (u32 i = 0; i < m_peerCapacity; ++i) {
      RemoteSystem& rs = m_slots[i];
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
    u64 startMs = NowMilliseconds();
    for (;;) {
      bool anyActive = false;
      for (u32 i = 0; i < m_peerCapacity; ++i) anyActive = anyActive || m_slots[i].active.load();
      if (!anyActive || NowMilliseconds() - startMs >= blockMs) break;
      SleepMs(15);
    }
  }
  if (AppPlugins plugins{*this}) {
    for (u32 i = 0; i < m_pluginsNoReliability.Size(); ++i) m_pluginsNoReliability[i]->PeerStopping();
    for (u32 i = 0; i < m_pluginsReliability.Size(); ++i) m_pluginsReliability[i]->PeerStopping();
  }

  m_activeCount.store(0);
  Wake();
  m_stopped.store(true);
  for (u32 i = 0; i < m_sockets.Size(); ++i) m_sockets[i]->stopReceiving.store(true);
  while (m_updateThreadActive.load()) {
    m_stopped.store(true);
    SleepMs(15);
  }
  if (m_hasUpdateThread) {
    WaitForThread(m_updateThread);
    m_hasUpdateThread = false;
  }
  {
    // A cycle an application thread began before the stop ends before anything is torn down.
    LockGuard<CriticalSection> cycle(m_cycleLock);
  }
  for (u32 i = 0; i < m_sockets.Size(); ++i) {
    RelNetSocket2* s = m_sockets[i];
    u8 zero[4] = {};
    SocketSendParameters sp;
    sp.data = zero;
    sp.length = 4;
    sp.destination = s->localAddress;
    if (s->HasReceiveThread()) {
      s->Send(sp, __FILE__, __LINE__);
      u64 startMs = NowMilliseconds();
      while (s->receiveThreadsActive.load() > 0 && NowMilliseconds() - startMs < 1000) {
        s->Send(sp, __FILE__, __LINE__);
        SleepMs(30);
      }
    }
  }
  if (m_slots) {
    for (u32 i = 0; i < m_peerCapacity; ++i) {
      m_slots[i].active.store(false);
      m_slots[i].reliability.Reset(false, m_slots[i].mtu, false);
      m_slots[i].socket = nullptr;
    }
  }
  u32 oldCapacity = m_peerCapacity;
  m_peerCapacity = 0;
  {
    LockGuard<CriticalSection> taken(m_takenLock);
    while (!m_takenPackets.Empty()) ReleasePacket(m_takenPackets.Pop());
    m_takenCount.store(0, std::memory_order_relaxed);
    LockGuard<CriticalSection> guard(m_outgoingPacketsLock);
    bool grown = m_outgoingPackets.Capacity() > 32;
    while (!m_outgoingPackets.Empty()) ReleasePacket(m_outgoingPackets.Pop());
    if (grown)
      m_outgoingPackets.Release();
    else
      m_outgoingPackets.Clear();
    m_outgoingCount.store(0, std::memory_order_relaxed);
    // Packets the application still holds stay valid until it releases them, also after the stop:
    // the pool's pages go only once every record is back.
    LockGuard<CriticalSection> poolGuard(m_packetPoolLock);
    for (u32 i = 0; i < m_spareRecords.Size(); ++i) m_packetPool.Release(m_spareRecords[i]);
    m_spareRecords.Clear();
    ReturnReleasedRecords();
    if (m_packetPool.InUse() == 0) m_packetPool.Clear();
  }
  for (u32 i = 0; i < m_sockets.Size(); ++i) DestroySocket(m_sockets[i]);
  m_sockets.Clear();
  ClearCommands();
  ClearDatagramQueues();
  ClearSocketQueryResults();
  ClearPendingConnects();
  if (m_slots) {
    for (u32 i = 0; i < oldCapacity; ++i) m_slots[i].~RemoteSystem();
    REL_FREE(m_slots);
    m_slots = nullptr;
  }
  REL_FREE(m_activeSlots);
  m_activeSlots = nullptr;
  REL_FREE(m_addressIndex);
  m_addressIndex = nullptr;
  m_indexNodePool.Clear();
  m_nextSendReceipt.store(1, std::memory_order_relaxed);
}

void RelPeer::ClearCommands() {
  StageListedCommands();
  while (PeerCommand* c = m_staged) {
    m_staged = c->next;
    c->FreeData();
    FreeCommand(c);
  }
  m_stagedLast = nullptr;
  ResetSendRings();
}

void RelPeer::ResetSendRings() {
  static std::atomic<u64> s_generations{0};
  for (SendRing& r : m_sendRings) r.Reset();
  m_commandOrder.store(0, std::memory_order_relaxed);
  m_nextOrder = 0;
  // The threads' cached claims name the old generation and are looked up again.
  m_ringGeneration.store(s_generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

void RelPeer::ClearDatagramQueues() {
  // The sockets' records are made now, with the room of both queues for them (see
  // kReceiveRecordsPerSocket), beside the one each receive thread holds as it waits and the group the
  // thread reading the sockets itself keeps ready. Records kept from an earlier start count; a stop
  // (no sockets) makes none.
  const u32 sockets = m_sockets.Size();
  const u32 keep = sockets ? sockets * (kReceiveRecordsPerSocket + 1) + kReadGroup : 0;
  DS_Queue<ReceivedDatagram*> taken;
  {
    LockGuard<CriticalSection> guard(m_receivedDatagramsLock);
    while (!m_receivedDatagrams.Empty()) taken.Push(m_receivedDatagrams.Pop());
    if (keep)
      m_receivedDatagrams.Reserve(keep + 1);
    else
      m_receivedDatagrams.Clear();
  }
  LockGuard<CriticalSection> guard(m_freeDatagramsLock);
  while (!taken.Empty()) m_freeDatagrams.Push(taken.Pop());
  m_freeDatagrams.Reserve(keep + 1);
  while (m_freeDatagrams.Size() < keep) {
    ReceivedDatagram* r = NewReceivedRecord();
    if (!r) break;
    m_freeDatagrams.Push(r);
  }
  // The payloads of the messages those datagrams bring wait for the application as the datagrams
  // waited for the cycle: at most one of the largest messages' size class comes in each datagram.
  // A restart finds its room kept; a process with several peers shares one peer's room.
  if (keep) KeepRoomFor(kMaxDatagramBytes, sockets * kReceiveRecordsPerSocket);
}

void RelPeer::ClearSocketQueryResults() {
  LockGuard<CriticalSection> guard(m_socketQueryLock);
  while (!m_socketQueryResults.Empty()) {
    SocketList* l = m_socketQueryResults.Pop();
    l->~SocketList();
    m_socketQueryPool.Release(l);
  }
  m_socketQueryResults.Clear();
}

void RelPeer::FreePendingConnect(PendingConnect* r) {
  if (!r) return;
  DestroyClientHandshake(r->clientHandshake);
  r->clientHandshake = nullptr;
  SecureZero(r->challenge, sizeof(r->challenge));
  REL_DELETE(r);
}

void RelPeer::ClearPendingConnects() {
  LockGuard<CriticalSection> guard(m_pendingConnectsLock);
  for (u32 i = 0; i < m_pendingConnects.Size(); ++i) FreePendingConnect(m_pendingConnects[i]);
  m_pendingConnects.Clear();
}

// The common part of both connects: validates, then queues one attempt (a user socket or one of ours).
ConnectResult RelPeer::QueueConnect(const char* host, u16 port, const u8* password, int passwordLength, u32 socketIndex,
                                    RelNetSocket2* socket, const ServerKeySpec* keySpec, u32 attemptCount,
                                    u32 attemptIntervalMs, u32 timeoutMs) {
  if (!password) passwordLength = 0;
  if (passwordLength > 255) passwordLength = 255;
  if (passwordLength < 0) passwordLength = 0;
  if (attemptCount > 254) attemptCount = 254;  // the request counter is one byte and must reach count + 1
  SystemAddress address;
  if (!address.ParseText(host, port)) return ConnectResult::CannotResolve;
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].active.load() && m_slots[i].address == address) return ConnectResult::AlreadyConnected;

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
  LockGuard<CriticalSection> guard(m_pendingConnectsLock);
  for (u32 i = 0; i < m_pendingConnects.Size(); ++i) {
    if (m_pendingConnects[i]->address == address) {
      FreePendingConnect(r);
      return ConnectResult::AlreadyInProgress;
    }
  }
  m_pendingConnects.Push(r);
  return ConnectResult::Started;
}

ConnectResult RelPeer::Connect(const char* host, u16 port, const u8* password, int passwordLength,
                               const ServerKeySpec* keySpec, u32 socketIndex, u32 attemptCount, u32 attemptIntervalMs,
                               u32 timeoutMs) {
  if (!host || !IsRunning() || socketIndex >= m_sockets.Size()) return ConnectResult::InvalidArgument;
  for (u32 i = 0; i < m_sockets.Size(); ++i) {
    if (m_sockets[i]->userSocketIndex == socketIndex) {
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

bool RelPeer::OnUpdateThread() const { return t_updatingPeer == this; }

bool RelPeer::PolledHereSince(u64 us) const { return t_polledPeer == this && t_polledUs >= us; }

void RelPeer::RefreshLinkPlugins() {
  if (m_pluginsVersion.load(std::memory_order_acquire) == m_linkPluginsVersion.load(std::memory_order_relaxed)) return;
  LockGuard<CriticalSection> guard(m_linkPluginsLock);
  m_linkPlugins.Clear();
  for (u32 i = 0; i < m_pluginsReliability.Size(); ++i) m_linkPlugins.Push(m_pluginsReliability[i]);
  m_linkPluginsVersion.store(m_pluginsVersion.load(std::memory_order_relaxed), std::memory_order_release);
}

void RelPeer::AwaitLinkPlugins() {
  if (OnUpdateThread()) {
    // Its callers walk the copy by index, so it may change under them.
    RefreshLinkPlugins();
    return;
  }
  const u32 version = m_pluginsVersion.load(std::memory_order_acquire);
  // The thread takes the change at the start of its next cycle, or ends without another one.
  while (m_updateThreadActive.load() &&
         static_cast<i32>(m_linkPluginsVersion.load(std::memory_order_acquire) - version) < 0) {
    Wake();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void RelPeer::AddPlugin(PeerPlugin* plugin) {
  if (!plugin) return;
  const bool link = plugin->WantsLinkEvents();
  {
    LockGuard<CriticalSection> guard(m_pluginsLock);
    DS_List<PeerPlugin*>& list = link ? m_pluginsReliability : m_pluginsNoReliability;
    if (list.IndexOf(plugin) >= 0) return;
    plugin->peer = this;
    plugin->Attached();
    LockGuard<CriticalSection> linkGuard(m_linkPluginsLock);
    list.Push(plugin);
    m_pluginCount.fetch_add(1, std::memory_order_release);
    if (link) m_pluginsVersion.fetch_add(1, std::memory_order_release);
  }
  if (link) AwaitLinkPlugins();
}

void RelPeer::RemovePlugin(PeerPlugin* plugin) {
  if (!plugin) return;
  const bool link = plugin->WantsLinkEvents();
  {
    LockGuard<CriticalSection> guard(m_pluginsLock);
    DS_List<PeerPlugin*>& list = link ? m_pluginsReliability : m_pluginsNoReliability;
    i32 at = list.IndexOf(plugin);
    if (at >= 0) {
      LockGuard<CriticalSection> linkGuard(m_linkPluginsLock);
      list.RemoveAtFast(static_cast<u32>(at));
      m_pluginCount.fetch_sub(1, std::memory_order_release);
      if (link) m_pluginsVersion.fetch_add(1, std::memory_order_release);
    }
  }
  if (link) AwaitLinkPlugins();
  plugin->Detached();
  plugin->peer = nullptr;
}

ReceivedDatagram* RelPeer::AllocReceived(const char*, int) {
  {
    LockGuard<CriticalSection> guard(m_freeDatagramsLock);
    if (!m_freeDatagrams.Empty()) return m_freeDatagrams.Pop();
  }
  return NewReceivedRecord();
}

void RelPeer::OnReceived(ReceivedDatagram* record) {
  DatagramFilter filter = m_datagramFilter.load(std::memory_order_acquire);
  if (filter && !filter(this, record)) return;
  {
    LockGuard<CriticalSection> guard(m_receivedDatagramsLock);
    m_receivedDatagrams.Push(record);
  }
  Wake();  // one atomic exchange while the update thread is awake
}

void RelPeer::FreeReceived(ReceivedDatagram* record, const char*, int) {
  if (!record) return;
  LockGuard<CriticalSection> guard(m_freeDatagramsLock);
  m_freeDatagrams.Push(record);
}

}  // namespace RelNet
