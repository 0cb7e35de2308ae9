// Lifecycle, the Update loop, the ping wheel, and the small records of the server.
#include "Net/Proto/ProtoServer.h"

#include <algorithm>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/Clock.h"
#include "Net/PacketsDumpCollector.h"
#include "Net/Proto/ProtoHandshake.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/StatsdClient.h"
#include "Core/Stats/StatsTable.h"

CVar proto_logTraffic("proto_logTraffic", "0", 0, 1);
CVar proto_logMessages("proto_logMessages", "0", 0, 1);
CVar proto_loopbackQueueLimit("proto_loopbackQueueLimit", "16384", 0, 0x7FFFFFFF);
CVar proto_sendBufferLimit("proto_sendBufferLimit", "8388608", i32(0x80000000), 0x7FFFFFFF);
CVar proto_compressFromSize("proto_compressFromSize", "128", 0, 0x7FFFFFFF);
// On by default: links between two server roles are enciphered and signed like client links.
CVar proto_interServerEncryption("proto_interServerEncryption", "1", 0, 1);
// Largest message accepted before a link is ready (the handshake's messages are far smaller).
CVar proto_preReadyMessageLimit("proto_preReadyMessageLimit", "65536", 1024, i32(MAX_MESSAGE_SIZE));
// Unsent bytes at which a link stops reading from its peer (it reads again below half of them): a
// peer that sends without taking its answers holds no more than this of ours.
CVar proto_readPauseUnsentBytes("proto_readPauseUnsentBytes", "1048576", 4096, 0x7FFFFFFF);
// Sample rate of the statsd counters "msg-in" and "msg-out"; 0 or less turns them off.
CVar proto_statsdMsgCounterSampling("proto_statsdMsgCounterSampling", "0.05", std::numeric_limits<f32>::lowest(),
                                    std::numeric_limits<f32>::max());

namespace {
i64 g_lastSecondStepMs = 0;
u32 g_liveServers = 0;
ProtoModule* g_firstModule = nullptr;
i64 DefaultClock() { return GetUnixTimeMs(); }
}  // namespace

// ---- small records

ProtoModule::ProtoModule() : m_next(g_firstModule) { g_firstModule = this; }
ProtoModule* ProtoModule::First() { return g_firstModule; }
// A set made for a while (a test's, a tool's) leaves the list with its end, so walking the list
// never meets a dead one.
ProtoModule::~ProtoModule() {
  for (ProtoModule** at = &g_firstModule; *at; at = &(*at)->m_next)
    if (*at == this) {
      *at = m_next;
      return;
    }
}

ProtoHandler* ProtoChannel::FindHandler(const ObjID& o) const {
  for (const ProtoHandlerEntry& e : handlers)
    if (e.rule.Matches(o)) return e.handler;
  return nullptr;
}

ProtoChannel& ProtoChannelTable::Register(u32 msgSetId, u32 version, ProtoMessageFactory factory) {
  auto [entry, inserted] = m_channels.FindOrInsert(msgSetId);
  if (!inserted) {
    // The same set registered twice is harmless; two sets under one id are a build fault.
    CORE_CHECK(entry->value.version == version && entry->value.factory == factory);
    return entry->value;
  }
  entry->value.msgSetId = msgSetId;
  entry->value.version = version;
  entry->value.factory = factory;
  return entry->value;
}

void ProtoChannelTable::AddHandler(u32 msgSetId, const ProtoRouteQuery& rule, ProtoHandler* handler) {
  auto* e = m_channels.Find(msgSetId);
  CORE_CHECK(e != nullptr && handler != nullptr);
  e->value.handlers.PushBack(ProtoHandlerEntry{rule, handler});
}

void ProtoChannelTable::RemoveHandler(const ProtoHandler* handler) {
  for (auto& e : m_channels) {
    Vector<ProtoHandlerEntry>& list = e.value.handlers;
    for (u32 i = 0; i < list.Size();) {
      if (list[i].handler != handler) {
        ++i;
        continue;
      }
      list.EraseAt(i);
    }
  }
}

void ProtoServer::RemoveHandler(const ProtoHandler* handler) {
  m_channels.RemoveHandler(handler);
  for (Vector<ProtoDispatchEntry>* queue : {&m_dispatchQueue, &m_pendingDispatch})
    for (ProtoDispatchEntry& e : *queue)
      if (e.handler == handler) e.handler = nullptr;
}

void ProtoServer::RemoveWatcher(const ProtoLinkWatcher* watcher) {
  for (u32 i = 0; i < m_watchRules.Size();) {
    if (m_watchRules[i].watcher != watcher) {
      ++i;
      continue;
    }
    m_watchRules.EraseAt(i);
  }
  ForEachLink([watcher](ProtoLink& link) {
    for (u32 i = 0; i < link.watchers.Size(); ++i)
      if (link.watchers[i] == watcher) {
        link.watchers.EraseAt(i);
        return;
      }
  });
}

const ProtoChannel* ProtoChannelTable::Find(u32 msgSetId) const {
  auto* e = m_channels.Find(msgSetId);
  return e ? &e->value : nullptr;
}

void ProtoAliveToken::Release() {
  CORE_CHECK(refs > 0);
  if (--refs == 0) delete this;
}

ProtoLink::~ProtoLink() {
  delete dump;
  // Key material is wiped before the record's memory is given back.
  volatile u8* k = sendKey;
  for (u32 i = 0; i < 32; ++i) k[i] = 0;
  k = recvKey;
  for (u32 i = 0; i < 32; ++i) k[i] = 0;
}

StaticString<255> ProtoLink::ToString() const {
  StaticString<255> out;
  out.Format("%s@%p(%s,%s%s%sst=%d)", peerId.c_str(), static_cast<const void*>(this), outgoing ? "out" : "in",
             encrypted ? "" : "no-enc,", ws ? "ws," : "", peer.tls ? "TLS," : "", int(state));
  return out;
}

// ---- lifecycle

ProtoServer::ProtoServer() : m_clock(DefaultClock) {}

ProtoServer::~ProtoServer() {
  if (m_initialised) Shutdown();
}

void ProtoServer::SetTransport(ProtoTransport* transport) {
  m_transport = transport;
  if (transport) transport->server = this;
}

void ProtoServer::ResetSecondStep() { g_lastSecondStepMs = 0; }

u32 ProtoServer::MyRole() const { return m_roleProvider ? m_roleProvider->GetRole() : 0; }

bool ProtoServer::IsServerRole() const { return m_roleProvider && m_roleProvider->IsServer(m_roleProvider->GetRole()); }

bool ProtoServer::ShouldBeSecure(const ProtoLink& link) const {
  if (IsServerRole() && m_roleProvider->IsServer(link.peerRole)) return proto_interServerEncryption.value.i != 0;
  return true;
}

bool ProtoServer::Init(ProtoRoleProvider* roleProvider) {
  CORE_CHECK(!m_initialised && roleProvider != nullptr);
  ++g_liveServers;
  m_roleProvider = roleProvider;
  m_channels.Reserve(64);
  m_linksByNetAddr.Reserve(64);
  m_linksByIdType.Reserve(32);
  m_requestsInFlight.Reserve(1024);
  m_dispatchQueue.Reserve(64);
  m_pendingDispatch.Reserve(32);
  m_incomingStat.Init();
  m_outgoingStat.Init();
  m_loopbackStat.Init();
  m_encodeBuffer.Reserve(4096);
  m_decodeBuffer.Reserve(4096);
  CORE_CHECK(m_pingWheel.links.Empty());
  m_pingWheel.interval = kPingIntervalMs;
  m_backpressureCount = 0;
  // Once per statsd start (its shutdown empties its table): the table's values go out as "proto.*".
  if (!StatsdClient::IsRegistered(Stats().MetricId()))
    StatsdClient::RegisterMetric(Stats().MetricId(), kStatsdCategoryProto, nullptr);
  if (IsServerRole())
    for (ProtoModule* m = ProtoModule::First(); m; m = m->Next()) m->RegisterInto(m_channels);
  CORE_CHECK(ProtoHandshakeMsg::RandomBytes(m_maskKey, sizeof(m_maskKey)));
  CORE_CHECK(m_aliveToken == nullptr);
  m_aliveToken = new ProtoAliveToken{this, 1, ErrorCode::OK};
  m_initialised = true;
  return true;
}

void ProtoServer::ReleaseAliveToken() {
  if (!m_aliveToken) return;
  m_aliveToken->server = nullptr;
  m_aliveToken->reason = IsServerRole() ? ErrorCode::SERVER_SHUTDOWN : ErrorCode::CLIENT_SHUTDOWN;
  m_aliveToken->Release();
  m_aliveToken = nullptr;
}

void ProtoServer::Stop() {
  ReleaseAliveToken();
  m_requestsInFlight.FailAll();
}

void ProtoServer::Shutdown() {
  if (!m_initialised) return;
  ReleaseAliveToken();
  if (m_transport) m_transport->StopListening();
  m_linksByIdType.Clear();
  for (auto& e : m_linksByNetAddr)
    if (e.value->state != PPS_DEAD && !e.value->outbound.Empty()) ProcessOutboundData(*e.value);
  for (auto& e : m_linksByNetAddr) {
    ProtoLink* link = e.value;
    if (m_transport) m_transport->DestroyPeer(*link);
    FreeHandshake(*link);
    delete link->ws;
    delete link;
  }
  m_linksByNetAddr.Clear();
  m_dirtyLinks.Clear();
  m_dirtyTwin.Clear();
  m_finishAfterDispatch.Clear();
  m_pingWheel.links.Clear();
  m_pingWheel.times.Clear();
  m_pingWheel.cursor = -1;
  m_dispatchQueue.Clear();
  m_pendingDispatch.Clear();
  m_channels.Clear();
  m_servedIds.Clear();
  m_requestsInFlight.FailAll();
  if (m_transport) m_transport->server = nullptr;
  const i64 now = Now();
  const i64 start = ProgramStartTimeMs.load();
  const struct {
    const char* title;
    ProtoMessageStat* stat;
  } tables[] = {{"Outgoing ProtoMessageStat:", &m_outgoingStat},
                {"Incoming ProtoMessageStat:", &m_incomingStat},
                {"Loopback ProtoMessageStat:", &m_loopbackStat}};
  for (const auto& t : tables) {
    if (t.stat->Empty()) continue;
    CORE_LOG(LOG_INFO, "%s", t.title);
    t.stat->Print(now, start);
  }
  m_outgoingStat.Free();
  m_incomingStat.Free();
  m_loopbackStat.Free();
  m_encodeBuffer.Free();
  m_decodeBuffer.Free();
  m_frameBuffer.Free();
  CORE_CHECK(g_liveServers > 0);
  if (--g_liveServers == 0)
    for (ProtoModule* m = ProtoModule::First(); m; m = m->Next()) m->ReleasePools();
  m_initialised = false;
}

// ---- Update

void ProtoServer::MarkLinkDirty(ProtoLink& link) {
  if (link.dirtyQueued) return;
  link.dirtyQueued = true;
  m_dirtyLinks.PushBack(&link);
}

void ProtoServer::RemoveFromDirty(ProtoLink& link) {
  for (Vector<ProtoLink*>* ring : {&m_dirtyLinks, &m_dirtyTwin})
    for (u32 i = 0; i < ring->Size(); ++i)
      if ((*ring)[i] == &link) (*ring)[i] = nullptr;  // the ring keeps its order; holes are skipped
  link.dirtyQueued = false;
}

void ProtoServer::Update() {
  CORE_CHECK(!m_inUpdate);
  m_inUpdate = true;
  if (m_backpressureCount != 0) {
    CORE_LOG(LOG_ERROR, "ProtoServer::Update: backpressure applied %d times last frame", int(m_backpressureCount));
    m_backpressureCount = 0;
  }
  m_dirtyTwin.Clear();
  const i64 now = Now();
  UpdateGauges();
  m_dirtyTwin.Swap(m_dirtyLinks);
  u64 outboundTotal = 0;
  for (u32 i = 0; i < m_dirtyTwin.Size(); ++i) {
    ProtoLink* link = m_dirtyTwin[i];
    if (!link) continue;
    m_dirtyTwin[i] = nullptr;
    link->dirtyQueued = false;
    ProcessDirtyLink(*link, now, outboundTotal);
  }
  m_dirtyTwin.Clear();
  if (now - g_lastSecondStepMs > 1000) {
    g_lastSecondStepMs = now;
    m_requestsInFlight.Expire(now);
    RunPingWheel(now);
  }
  StatsTable& stats = Stats();
  stats.SetMax("queue-len", kStatsdMetricQueueLen, outboundTotal, "type=outbytes");
  stats.SetMax("queue-len", kStatsdMetricQueueLen, m_dispatchQueue.Size(), "type=dispatch");
  ProcessDispatchQueue();
  for (ProtoLink* link : m_finishAfterDispatch) FinishOffDeadLink(*link);
  m_finishAfterDispatch.Clear();
  stats.Publish(now);
  m_inUpdate = false;
}

StatsTable& ProtoServer::Stats() {
  static StatsTable table("Proto", kStatsEntries, kGaugePeriodMs);
  return table;
}

void ProtoServer::UpdateGauges() {
  StatsTable& stats = Stats();
  stats.SetMax("links", kStatsdMetricLinks, LinkCount());
  stats.SetMax("dirty-links", kStatsdMetricDirtyLinks, m_dirtyLinks.Size());
  stats.SetMax("req-in-flight", kStatsdMetricReqInFlight, m_requestsInFlight.Size());
}

void ProtoServer::CountMessage(i32 metric, const ProtoMessage* msg) {
  const f32 rate = proto_statsdMsgCounterSampling.Float();
  if (!(rate > 0.0f)) return;
  // "type=" and the message's name with every "::" as "_", at most 512 characters in all.
  char tags[512 + 1] = "type=";
  u32 n = 5;
  const char* name = msg ? msg->GetName() : "system_msg";
  for (const char* p = name; *p && n < sizeof tags - 1; ++p) {
    if (p[0] == ':' && p[1] == ':') {
      tags[n++] = '_';
      ++p;
      continue;
    }
    tags[n++] = *p;
  }
  tags[n] = 0;
  StatsdClient::Counter(2, kStatsdCategoryProto, metric, 1, rate, tags);
}

void ProtoServer::CountBytesOut(ProtoLink& link, u64 bytes) {
  link.bytesOut += bytes;
  Stats().Add("bytes-out", kStatsdMetricBytesOut, bytes);
}

void ProtoServer::ProcessDirtyLink(ProtoLink& link, i64 now, u64& outboundTotal) {
  outboundTotal += link.outbound.Size();
  if (link.state == PPS_DEAD) {
    // Messages the peer sent before it closed are dispatched at the end of this Update, on their link.
    if (link.closedByPeer && HasQueuedDispatch(link))
      m_finishAfterDispatch.PushBack(&link);
    else
      FinishOffDeadLink(link);
    return;
  }
  if (link.state == PPS_DISCONNECTING) {
    MarkLinkDirty(link);
    bool socketGone = false;
    if (link.peer.state == PCS_CONNECTED) {
      if (link.outbound.Empty() && m_transport) m_transport->ShutdownPeer(link);
    } else if (link.peer.state != PCS_SHUTTING_DOWN) {
      socketGone = true;
    }
    if (link.disconnectDeadline < now) {
      CORE_LOG(LOG_WARNING, "ProtoServer::Update: PPS_DISCONNECTING timeout for %s", link.ToString().c_str());
      link.state = PPS_DEAD;
      FinishOffDeadLink(link);
      return;
    }
    if (socketGone) {
      link.state = PPS_DEAD;
      FinishOffDeadLink(link);
      return;
    }
  }
  // Nothing more is taken in while the peer leaves too much of ours unsent; the rest waits.
  const u32 unsentLimit = u32(proto_readPauseUnsentBytes.value.i);
  bool heldBack = false;
  while (!link.inbound.Empty()) {
    if (link.outbound.Size() >= unsentLimit) {
      heldBack = true;
      break;
    }
    if (!ProcessInboundData(link)) break;
  }
  if (link.state == PPS_DEAD) return;  // marked dirty by whoever killed it
  if (!link.outbound.Empty()) ProcessOutboundData(link);
  if (link.state == PPS_DEAD) return;
  PaceReading(link, heldBack, unsentLimit);
  // Held-back messages are taken in a later Update, also when the write just drained every byte.
  if (!link.outbound.Empty() || heldBack) MarkLinkDirty(link);
}

void ProtoServer::PaceReading(ProtoLink& link, bool heldBack, u32 unsentLimit) {
  if (heldBack && !link.readingPaused) {
    link.readingPaused = true;
    if (m_transport) m_transport->StopPeerReading(link);
    if (link.readPauses++ == 0)
      CORE_LOG(LOG_WARNING, "ProtoServer::Update: %s holds %u unsent bytes; reading from it waits until they drain",
               link.ToString().c_str(), link.outbound.Size());
  } else if (!heldBack && link.readingPaused && link.outbound.Size() < unsentLimit / 2) {
    // Only once what was read is handled: the socket gives more only while nothing waits for room.
    link.readingPaused = false;
    if (m_transport && link.peer.sock && link.peer.state == PCS_CONNECTED) m_transport->StartPeerReading(link);
  }
}

// ---- ping wheel

// The wheel is a circular pair of vectors in time order from the cursor on: logical entry k is at
// (cursor + k) % n. A checked entry gets the latest time and the cursor moves past it, so it becomes the
// last entry without moving anything.
void ProtoServer::AddToPingWheel(ProtoLink& link, i64 now) {
  PingWheel& w = m_pingWheel;
  const i64 due = now + w.interval;
  const u32 n = w.links.Size();
  if (n == 0) {
    w.links.PushBack(&link);
    w.times.PushBack(due);
    w.cursor = 0;
    return;
  }
  u32 lo = 0, hi = n;  // after every entry whose time is below due
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (w.times[(u32(w.cursor) + mid) % n] < due)
      lo = mid + 1;
    else
      hi = mid;
  }
  const u32 at = lo == n ? u32(w.cursor) : (u32(w.cursor) + lo) % n;
  w.links.Insert(at, &link);
  w.times.Insert(at, due);
  if (at < u32(w.cursor) || lo == n) ++w.cursor;
}

void ProtoServer::RemoveFromPingWheel(ProtoLink& link) {
  PingWheel& w = m_pingWheel;
  for (u32 i = 0; i < w.links.Size(); ++i) {
    if (w.links[i] != &link) continue;
    w.links.EraseAt(i);
    w.times.EraseAt(i);
    if (w.links.Empty()) {
      w.cursor = -1;
    } else {
      if (i < u32(w.cursor)) --w.cursor;
      if (u32(w.cursor) >= w.links.Size()) w.cursor = 0;
    }
    return;
  }
}

void ProtoServer::RunPingWheel(i64 now) {
  PingWheel& w = m_pingWheel;
  // Each checked entry moves to now + interval, past now, so one run checks every entry at most once.
  while (w.cursor >= 0 && w.times[u32(w.cursor)] <= now) {
    const u32 i = u32(w.cursor);
    w.times[i] = now + w.interval;
    w.cursor = i32((i + 1) % w.links.Size());
    ProtoLink& link = *w.links[i];
    if (link.state >= PPS_DISCONNECTING) {
      // already on its way out
    } else if (link.state < PPS_READY || link.lastPingAt - link.lastReceivedAt > kPingTimeoutMs) {
      CORE_LOG(LOG_WARNING, "ProtoServer::OnPeerLogicalError: %s on %s", PeerErrorCodeName(PEC_PINGPONG_TIMEOUT),
               link.ToString().c_str());
      link.lastError = PEC_PINGPONG_TIMEOUT;
      Disconnect(link, ErrorCode::CONNECTION_LOST);
    } else if (now - link.lastPingAt >= kPingIntervalMs) {
      link.lastPingAt = now;
      SendSystemMessage(link, SYS_PING, nullptr, 0);
    }
    now = Now();
  }
}
