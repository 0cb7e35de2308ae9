/*
 * Sends Redis commands over a pool of non-blocking connections and settles a future for each
 * command. Execute gives a command to a connected channel or queues it; the channel writes it
 * through its chunked send list, keeps the promise in a ring and matches replies to promises by
 * order alone. Failed and replaced channels are marked and stay listed until a deferred cleanup
 * deletes them, because their own methods may still be running. Deferred channel work finds its
 * channel again by id. In subscriber mode, messages after the set-up go to a handler instead. The
 * pool has no lock and belongs to one thread.
 */
#include "Persistence/VesnoRedis/TRedisEndpoint.h"

#include <errno.h>
#include <sys/socket.h>
#include <uv.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Timer.h"
#include "Net/EndpointConfig.h"
#include "Net/MetricsRegistry.h"
#include "Net/TlsConnection.h"

using Vesnor::async::AsyncService;
using Vesnor::async::AsyncSocket;

namespace {

// Not owned: SetInstance stores it and the endpoint's destructor clears it. The hooks below stay
// installed after that, so they test it for null.
TRedisEndpoint* g_endpoint = nullptr;

void BenchRateHook(f64 rate) {
  if (g_endpoint) g_endpoint->SetBanchmarkRate(rate);
}

i64 NowMs() { return static_cast<i64>(ClockMilliseconds()); }

bool OnRedisHostChanged(CVar*, void*) {
  // Applied after the variable took the text: OnNewSettings reads it back.
  if (g_endpoint)
    AsyncService::Defer(
        [] {
          // Tested again because the endpoint may have been destroyed or replaced between the
          // change and this deferred call.
          if (g_endpoint) g_endpoint->OnNewSettings();
        },
        0);
  return true;
}

constexpr u32 kReadPiece = 8192;

const char* CVarText(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->GetString() : "";
}

}  // namespace

// ---- send list ----

ChunkedSendBuffer::~ChunkedSendBuffer() {
  // Clear moves the chunks in use to the free list, so the loop after it releases both kinds.
  Clear();
  while (m_free) {
    Chunk* c = m_free;
    m_free = c->next;
    GlobalHeap::Free(c);
  }
}

// Takes a chunk from the free list before asking the heap, and links it in as the new tail. A
// connection that has reached its usual backlog therefore stops allocating.
ChunkedSendBuffer::Chunk* ChunkedSendBuffer::NewChunk() {
  Chunk* c = m_free;
  if (c)
    m_free = c->next;
  else
    c = static_cast<Chunk*>(GlobalHeap::Alloc(kChunkBytes, 16));
  c->next = nullptr;
  c->used = 0;
  if (m_tail)
    m_tail->next = c;
  else
    m_head = c;
  m_tail = c;
  return c;
}

// Fills the space left in the tail chunk before taking another, so small commands share a chunk
// and a long one spans several. The bytes are copied, so the caller may reuse its buffer at once.
void ChunkedSendBuffer::Append(const void* data, u64 length) {
  const u8* p = static_cast<const u8*>(data);
  while (length > 0) {
    Chunk* c = (m_tail && m_tail->used < kPayloadBytes) ? m_tail : NewChunk();
    const u64 n = length < kPayloadBytes - c->used ? length : kPayloadBytes - c->used;
    std::memcpy(c->Payload() + c->used, p, n);
    c->used += n;
    p += n;
    length -= n;
    m_total += n;
  }
}

// Gives the unsent bytes of the first chunk alone, not of the whole list, so a sender has to
// alternate Front and Consume until the length is 0.
const u8* ChunkedSendBuffer::Front(u32& length) const {
  length = m_head ? static_cast<u32>(m_head->used - m_headSent) : 0;
  return m_head ? m_head->Payload() + m_headSent : nullptr;
}

// Takes off what was really written, which may be less than Front offered. After 100 of 300 bytes
// m_headSent is 100 and Front continues there; after the other 200 the chunk goes to the free list
// and m_headSent returns to 0 for the next one.
void ChunkedSendBuffer::Consume(u32 length) {
  CORE_CHECK(m_head && length <= m_head->used - m_headSent);
  m_headSent += length;
  m_total -= length;
  if (m_headSent == m_head->used && (m_head != m_tail || m_total == 0)) {
    Chunk* c = m_head;
    m_head = c->next;
    if (!m_head) m_tail = nullptr;
    c->next = m_free;
    m_free = c;
    m_headSent = 0;
  }
}

void ChunkedSendBuffer::Clear() {
  while (m_head) {
    Chunk* c = m_head;
    m_head = c->next;
    c->next = m_free;
    m_free = c;
  }
  m_tail = nullptr;
  m_headSent = 0;
  m_total = 0;
}

// ---- channel ----

TRedisChannel::TRedisChannel(TRedisEndpoint* endpoint, i32 id) : m_endpoint(endpoint), m_id(id) {
  m_scratch.Reserve(1024);
}

TRedisChannel::~TRedisChannel() {
  // The TLS session was created on this socket's descriptor, so it goes first, then the polling,
  // and the socket last.
  if (m_tls) Net::TlsConnection::Destroy(Net::TlsConnection::Context(), m_tls);
  m_tls = nullptr;
  if (m_socket && m_polling) AsyncService::StopSocketPolling(m_socket);
  m_socket.Reset();
  // A command still in flight: its promise goes unset and the caller sees PROMISE_BROKEN.
}

// Writes the command into m_scratch and copies it to the send list once it is complete. A refused
// argument therefore leaves no half command among the bytes that go to the server.
bool TRedisChannel::Encode(const DictArray& arguments) {
  m_scratch.Clear();
  u32 bad = 0;
  if (!AppendRedisCommand(arguments.begin(), arguments.Count(), m_scratch, &bad)) {
    CORE_LOG(LOG_WARNING, "TRedisChannel::Run: incorrect value type %u (argument %u, conn_id %d)",
             static_cast<u32>(arguments[bad].Kind()), bad, m_id);
    return false;
  }
  TRedisEndpoint::Counters& counters = m_endpoint->m_counters;
  ++counters.commands;
  counters.bytesWritten += m_scratch.Length();
  if (m_endpoint->m_commandBytes) m_endpoint->m_commandBytes->Observe(static_cast<f64>(m_scratch.Length()));
  m_send.Append(m_scratch.c_str(), m_scratch.Length());
  return true;
}

DictValueFuture TRedisChannel::Run(const DictArray& arguments) {
  DictValuePromise promise;
  DictValueFuture future = promise.GetFuture();
  Run(arguments, std::move(promise));
  return future;
}

// The caller must have checked HasRoom. The bytes enter m_send and the promise enters m_inFlight
// in the same order, which is what lets HandleReply match replies. A refused command enters
// neither. True means accepted, not written: a write error after this point reaches the caller
// through the promise.
bool TRedisChannel::Run(const DictArray& arguments, DictValuePromise&& promise) {
  CORE_CHECK(HasRoom());
  if (!Encode(arguments)) {
    promise.SetError(ErrorCode::INVALID_PARAMS);
    return false;
  }
  // Holds no arguments, since their encoded bytes are already in the send list.
  RedisPendingRequest sent;
  sent.enqueueTicks = static_cast<i64>(CoreTimer::ReadTicks());
  sent.promise = std::move(promise);
  // The time-out clock belongs to the oldest unanswered command, so a later one must not restart
  // it; HandleReply moves it on.
  if (m_inFlight.Empty()) m_awaitingSince = static_cast<u64>(sent.enqueueTicks);
  m_inFlight.Push(std::move(sent));
  m_endpoint->ScheduleTimeoutCheck();
  // Inside a hand-out of replies the write waits for the last of them, so that the commands their
  // continuations send go out together.
  if (m_endpoint->m_delivering > 0)
    m_flushHeld = true;
  else
    Flush();
  return true;
}

void TRedisChannel::ScheduleFlush() {
  if (m_flushQueued) return;
  m_flushQueued = true;
  // The id is captured instead of the channel pointer, because the channel may be deleted before
  // the call runs. The flag keeps repeated blocked writes from queuing more than one retry.
  const i32 id = m_id;
  AsyncService::Defer(
      [alive = m_endpoint->m_alive.Weak(), id] {
        if (!alive.IsAlive()) return;
        TRedisChannel* c = static_cast<TRedisEndpoint*>(alive.Owner())->FindChannel(id);
        if (!c) return;
        c->m_flushQueued = false;
        c->Flush();
      },
      1);
}

// Writes until the list is empty or the socket takes no more. Bytes stay queued when it returns
// early for a missing connection, and OnConnected calls it again. Fail can run inside, so callers
// that go on using the channel check m_error afterwards.
void TRedisChannel::Flush() {
  if (m_error != 0 || !m_socket || !AsyncService::IsConnected(m_socket)) return;
  for (;;) {
    u32 length = 0;
    const u8* data = m_send.Front(length);
    if (length == 0) return;
    i32 n;
    if (m_tls) {
      // The TLS layer has set its state (also while the handshake is unfinished).
      n = Net::TlsConnection::Write(m_tls, data, length);
      if (n <= 0) {
        if (m_tls->state == Net::TLS_FAILED || m_tls->state == Net::TLS_CLOSED)
          return Fail(static_cast<i32>(ErrorCode::NETWORK), "TLS write error");
        if (m_tls->state == Net::TLS_WANT_READ) return;  // the next readable poll flushes again
        return ScheduleFlush();
      }
    } else {
      n = AsyncService::SocketTryWrite(m_socket, data, length);
      // The socket's buffer is full: the unsent bytes stay at the front and a deferred flush tries
      // again.
      if (n == UV_EAGAIN) return ScheduleFlush();
      if (n < 0) {
        CORE_LOG(LOG_WARNING, "TRedisChannel: write error %d (%s) (conn_id %d)", n, uv_strerror(n), m_id);
        return Fail(static_cast<i32>(ErrorCode::NETWORK), "write error");
      }
    }
    m_send.Consume(static_cast<u32>(n));
  }
}

void TRedisChannel::OnPoll(i32 status, bool readable) {
  if (status != 0) {
    CORE_LOG(LOG_WARNING, "TRedisChannel: read error %d (%s) (conn_id %d)", status, uv_strerror(status), m_id);
    return Fail(static_cast<i32>(ErrorCode::NETWORK), "read error");
  }
  if (readable) Receive();
}

// Works in three stages: drain the socket into m_reader, flush what was held back, then hand out
// the complete replies. No continuation of a reply runs while the socket is still being read.
void TRedisChannel::Receive() {
  m_wouldBlock = false;
  u8 piece[kReadPiece];
  for (;;) {
    i32 n;
    if (m_tls) {
      n = Net::TlsConnection::Read(m_tls, piece, kReadPiece);
      if (n <= 0) {
        if (m_tls->state == Net::TLS_FAILED || m_tls->state == Net::TLS_CLOSED) {
          CORE_LOG(LOG_WARNING, "TRedisChannel: recv error: TLS state %d (conn_id %d)", m_tls->state, m_id);
          return Fail(static_cast<i32>(ErrorCode::NETWORK), "recv error");
        }
        m_wouldBlock = true;
        break;
      }
    } else {
      const ssize_t r = ::recv(static_cast<int>(AsyncService::SocketFd(m_socket)), piece, kReadPiece, 0);
      // Nothing to read now is no error; the pieces fed so far are still parsed below.
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      // A result of 0 means that the server closed the connection. It sets no errno, so 0 is
      // logged in place of a stale value.
      if (r <= 0) {
        CORE_LOG(LOG_WARNING, "TRedisChannel: recv error (errno %d, conn_id %d)", r == 0 ? 0 : errno, m_id);
        return Fail(static_cast<i32>(ErrorCode::NETWORK), "recv error");
      }
      n = static_cast<i32>(r);
    }
    m_reader.Feed(piece, static_cast<u32>(n));
    // A full piece of 8192 bytes may have more behind it and is followed by another read; a
    // shorter one ends the loop.
    if (static_cast<u32>(n) < kReadPiece) break;
  }
  // A handshake that finished during this read may let held set-up commands go.
  if (!m_send.Empty()) Flush();
  if (m_error != 0) return;
  // Copied to locals because a continuation may remove this channel: the check after HandleReply
  // must not read a member before it knows that the channel is still listed.
  const i32 id = m_id;
  TRedisEndpoint* endpoint = m_endpoint;
  // While the count is above 0, Run marks its channel instead of writing. The destructor covers
  // every return from the loop below, and the outermost one sends what was held: ten replies whose
  // continuations each send a command lead to one flush.
  struct Delivering {
    TRedisEndpoint* endpoint;
    explicit Delivering(TRedisEndpoint* e) : endpoint(e) { ++endpoint->m_delivering; }
    ~Delivering() {
      if (--endpoint->m_delivering == 0) endpoint->FlushHeld();
    }
  } delivering(endpoint);
  for (;;) {
    DictValue value;
    bool isError = false;
    const RedisReadStatus st = m_reader.Next(value, isError);
    // The usual way out: the rest of an incomplete reply comes with a later Feed.
    if (st == RedisReadStatus::NeedMore) return;
    if (st == RedisReadStatus::Malformed) {
      CORE_LOG(LOG_WARNING, "TRedisChannel: malformed reply at byte %llu: %s (conn_id %d)",
               static_cast<unsigned long long>(m_reader.ErrorOffset()), m_reader.ErrorText(), m_id);
      return Fail(static_cast<i32>(ErrorCode::NETWORK), "malformed reply");
    }
    HandleReply(std::move(value), isError);
    // A continuation may have closed the endpoint's channels; only a channel still there goes on.
    if (endpoint->FindChannel(id) != this || m_error != 0) return;
  }
}

// A reply belongs to one of three cases, tested in this order: the set-up commands, which were
// sent first, then the handler of a subscriber, then the oldest command in flight.
void TRedisChannel::HandleReply(DictValue&& value, bool isError) {
  if (m_setupReplies > 0) {
    --m_setupReplies;
    if (isError) {
      // A refused AUTH or SELECT: nothing may run on this connection.
      const StringView text = value.IsString() ? value.AsStringView() : StringView();
      CORE_LOG(LOG_ERROR, "TRedisChannel: set-up refused by the server: %.*s (conn_id %d)", static_cast<int>(text.len),
               text.ptr, m_id);
      // SELECT is the last set-up command, so a refusal that brings the count to 0 on a channel
      // that needs it is a DATABASE error. With both commands sent, a refused AUTH leaves 1 and
      // gives ACCESS_DENIED; with AUTH alone the count is 0, but m_needsSelect is false.
      return Fail(
          static_cast<i32>(m_needsSelect && m_setupReplies == 0 ? ErrorCode::DATABASE : ErrorCode::ACCESS_DENIED),
          "set-up refused");
    }
    if (m_setupReplies == 0) m_endpoint->OnSetupDone(this);
    return;
  }
  if (m_endpoint->m_subscriber) return m_endpoint->m_onPush(std::move(value), isError);
  // The server answers in order: this reply is the oldest command's.
  RedisPendingRequest answered;
  if (!m_inFlight.Pop(answered)) {
    CORE_LOG(LOG_WARNING, "TRedisChannel: reply without a command (conn_id %d)", m_id);
    return Fail(static_cast<i32>(ErrorCode::NETWORK), "unexpected reply");
  }
  // The clock moves to the next command's own send time, or to 0 when none is left. This happens
  // before the promise is settled, because its continuation may send on this channel and needs to
  // find its state current.
  const RedisPendingRequest* next = m_inFlight.Front();
  m_awaitingSince = next ? static_cast<u64>(next->enqueueTicks) : 0;
  if (!next) m_idleSince = NowMs();
  if (isError)
    answered.promise.SetError(ErrorCode::DATABASE, std::move(value));
  else
    answered.promise.SetResult(ErrorCode::OK, std::move(value));
  // A replaced channel takes nothing more from the queue, and its last reply lets the cleanup
  // close it.
  if (m_obsolete) {
    if (!Busy()) m_endpoint->ScheduleCleanup();
    return;
  }
  m_endpoint->ProcessNext(this);
  if (Idle()) m_endpoint->ScheduleShrink();
}

// Ends the channel once: the first error counts and later calls return at once. Each command in
// flight fails with that code, whether or not the server carried it out. The object itself stays
// valid until the deferred cleanup.
void TRedisChannel::Fail(i32 code, const char* what) {
  if (m_error != 0) return;
  CORE_LOG(LOG_WARNING, "TRedisChannel: %s: channel ends with error %d (conn_id %d)", what, code, m_id);
  m_error = code;
  if (m_polling && m_socket) AsyncService::StopSocketPolling(m_socket);
  m_polling = false;
  m_send.Clear();
  m_flushHeld = false;
  // Out of the channel first: their continuations may send again (to another channel).
  RedisRequestRing unanswered = std::move(m_inFlight);
  // Moving the ring copies its two indices, so without this reset a ring with head 3 and tail 7
  // would still report 4 entries, with its storage gone.
  m_inFlight = RedisRequestRing();
  RedisPendingRequest r;
  while (unanswered.Pop(r)) r.promise.SetError(static_cast<ErrorCode>(code));
  m_endpoint->OnChannelFailed(this, code);
}

// ---- endpoint ----

TRedisEndpoint::TRedisEndpoint() : m_alive(PromiseRef::Create(this)) {
  MetricsRegistry& metrics = MetricsRegistry::Get();
  // Without started metrics the three pointers are not looked up, which is why their uses test for
  // null.
  if (!metrics.IsStarted()) return;
  std::lock_guard<std::recursive_mutex> guard(metrics.Lock());
  m_commandBytes = metrics.GetHistogram(StringView("redis_command_bytes"), StringView(), 16);
  m_queueWait = metrics.GetHistogram(StringView("redis_queue_wait_ms"), StringView(), 1);
  m_pendingGauge = metrics.GetSeries(kMetricsGauge, StringView("redis_pending_requests"), StringView());
}

TRedisEndpoint::~TRedisEndpoint() {
  if (g_endpoint == this) g_endpoint = nullptr;
  // Comes before the channels are deleted: deferred calls and continuations bound to m_alive must
  // find the owner gone rather than reach a half-destroyed endpoint.
  m_alive.ReleaseOwner();
  for (TRedisChannel* c : m_channels) delete c;
  m_channels.Free();
}

TRedisEndpoint* TRedisEndpoint::Instance() { return g_endpoint; }
void TRedisEndpoint::SetInstance(TRedisEndpoint* endpoint) {
  g_endpoint = endpoint;
  Net::EndpointHooks().redisBenchRate = endpoint ? &BenchRateHook : nullptr;
  Net::EndpointSettings::DbRedisHost.SetCallback(endpoint ? &OnRedisHostChanged : nullptr, nullptr);
}

void TRedisEndpoint::OnNewSettings() { ApplySettingsText(StringView(Net::EndpointSettings::DbRedisHost.GetString())); }

// Parses into a local value, so a text that cannot be read leaves the current settings and
// connections in use.
bool TRedisEndpoint::ApplySettingsText(StringView text) {
  RedisSettings parsed;
  if (!ParseRedisSettings(text, parsed)) {
    StaticString1024_t redacted;
    RedactRedisSettingsText(text, redacted);
    CORE_LOG(LOG_WARNING, "TRedisEndpoint::OnNewSettings: failed to load config, ignoring (config '%s')",
             redacted.c_str());
    return false;
  }
  ApplySettings(parsed);
  return true;
}

// Equal settings keep the connections. Otherwise each channel is marked, so that busy ones can
// finish their replies while idle ones go in the cleanup. Queued requests stay, and the cleanup
// opens a channel to the new server for them.
void TRedisEndpoint::ApplySettings(const RedisSettings& settings) {
  if (settings.Equals(m_settings)) return;
  StaticString1024_t described;
  settings.Describe(described);
  CORE_LOG(LOG_INFO, "TRedisEndpoint::OnNewSettings: %s", described.c_str());
  for (TRedisChannel* c : m_channels) c->m_obsolete = true;
  m_settings = settings;
  ScheduleCleanup();
}

void TRedisEndpoint::MakeKey(StringView key, StaticString1024_t& out) const {
  MakeRedisKey(m_settings.keyprefix.View(), StringView(Net::EndpointSettings::DbName.GetString()),
               StringView(CVarText("sv_circuit")), key, out);
}

// Returns a future at once, whether the command is sent now or waits. An empty command is answered
// OK with an empty value, without contacting the server.
DictValueFuture TRedisEndpoint::Execute(DictArray&& arguments) {
  CORE_CHECK(!m_subscriber);
  ++m_counters.calls;
  if (arguments.Empty()) return MakeReadyResultFuture(ErrorCode::OK, DictValue());
  // Refused before it could wait: a queued request that fails later must not hold up those behind it.
  u32 bad = 0;
  if (!RedisArgumentsSendable(arguments.begin(), arguments.Count(), &bad)) {
    CORE_LOG(LOG_WARNING, "TRedisEndpoint::Execute: incorrect value type %u (argument %u)",
             static_cast<u32>(arguments[bad].Kind()), bad);
    return MakeFailedFuture<DictValue>(ErrorCode::INVALID_PARAMS);
  }
  // Waiting requests go first: nothing overtakes them.
  if (m_pending.Empty()) {
    TRedisChannel* best = nullptr;
    // Looks for the channel with the fewest commands in flight and stops at the first idle one.
    // Equal counts go to the earlier channel, so light traffic stays at the front and lets Shrink
    // close the later ones.
    for (TRedisChannel* c : m_channels) {
      if (!c->HasRoom() || !AsyncService::IsConnected(c->m_socket)) continue;
      if (!best || c->InFlight() < best->InFlight()) best = c;
      if (c->Idle()) break;
    }
    // A busy channel takes it only when the pool cannot grow: until then a new channel is opened.
    if (best && (best->Idle() || !PoolCanGrow())) {
      // A command that is sent at once counts as a wait of 0, so the histogram covers both paths.
      if (m_queueWait) m_queueWait->Observe(0);
      return best->Run(arguments);
    }
  }
  RedisPendingRequest request;
  request.arguments = std::move(arguments);
  request.enqueueTicks = static_cast<i64>(CoreTimer::ReadTicks());
  // Taken before the request moves into the ring, since the promise goes with it.
  DictValueFuture future = request.promise.GetFuture();
  m_pending.Push(std::move(request));
  if (m_pendingGauge) m_pendingGauge->sum.store(static_cast<f64>(m_pending.Length()));
  EnsureConnections();
  if (m_pending.Length() > m_counters.longestQueue) m_counters.longestQueue = m_pending.Length();
  return future;
}

// Opens at most one channel a call. Each queued request calls it, so a burst widens the pool step
// by step up to connpool, counting channels that are still connecting.
void TRedisEndpoint::EnsureConnections() {
  m_lastPoolCheck = static_cast<i64>(ClockMilliseconds());
  if (!PoolCanGrow()) return;
  if (m_settings.hostport.Length() == 0) {
    // Nothing to connect to: waiting requests would wait for ever.
    CORE_LOG(LOG_WARNING, "TRedisEndpoint: no server configured (db_redisHost)");
    RedisPendingRequest r;
    while (m_pending.Pop(r)) r.promise.SetError(ErrorCode::NETWORK);
    return;
  }
  // Skips 0 when the counter wraps. Ids tell a late callback whether its channel is still there,
  // which a reused pointer could not.
  if (++m_nextChannelId == 0) m_nextChannelId = 1;
  TRedisChannel* channel = new TRedisChannel(this, m_nextChannelId);
  m_channels.PushBack(channel);
  // Resolving, connecting and the set-up replies count against the time-out as one wait.
  channel->m_awaitingSince = CoreTimer::ReadTicks();
  ScheduleTimeoutCheck();
  AsyncService::Get()->AllocateSocket(channel->m_socket, "TRedisChannel");
  // A missing socket takes the normal failure path too, so that the queue is failed when no other
  // channel can serve it.
  if (!channel->m_socket) return channel->Fail(static_cast<i32>(ErrorCode::NETWORK), "socket");
  CORE_LOG(LOG_INFO, "TRedisEndpoint: connecting (hostport %s, num_conns %u)", m_settings.hostport.c_str(),
           m_channels.Size());
  const i32 id = channel->m_id;
  AsyncService::Get()->DNSResolve(m_settings.hostport.View()).Then(m_alive, [this, id](Result<Net::NetAddress>& r) {
    OnResolved(id, r);
  });
}

// Also finds a channel that has failed but is not yet removed, so callers test m_error where that
// matters.
TRedisChannel* TRedisEndpoint::FindChannel(i32 id) const {
  for (TRedisChannel* c : m_channels)
    if (c->m_id == id) return c;
  return nullptr;
}

// The answer may come after a time-out or after the channel was removed; it is then dropped. A
// lookup that succeeds with host 0 counts as a failure with NETWORK.
void TRedisEndpoint::OnResolved(i32 channelId, Result<Net::NetAddress>& address) {
  TRedisChannel* channel = FindChannel(channelId);
  if (!channel || channel->m_error != 0) return;
  if (address.IsError() || address.value.host == 0) {
    CORE_LOG(LOG_WARNING, "TRedisEndpoint: resolve error for %s (code %d, conn_id %d)", m_settings.hostport.c_str(),
             static_cast<i32>(address.code), channelId);
    return channel->Fail(static_cast<i32>(address.IsError() ? address.code : ErrorCode::NETWORK), "resolve error");
  }
  // The connect handler goes with the socket, so it never outlives the channel.
  AsyncService::Get()->SocketConnect(channel->m_socket, address.value,
                                     [this, channel](AsyncSocket&, i32 status) { OnConnected(channel, status); });
}

// Prepares the channel in a fixed order: TLS session, set-up commands, polling, first flush. The
// polling handler is in place before anything is written, so the reply to a set-up command has a
// receiver.
void TRedisEndpoint::OnConnected(TRedisChannel* channel, i32 status) {
  if (status != 0) {
    CORE_LOG(LOG_WARNING, "TRedisEndpoint: connect failed: error %d (%s) (conn_id %d)", status, uv_strerror(status),
             channel->m_id);
    return channel->Fail(static_cast<i32>(ErrorCode::NETWORK), "connect failed");
  }
  CORE_LOG(LOG_INFO, "TRedisEndpoint: connected (conn_id %d)", channel->m_id);
  if (m_settings.tls) {
    if (!Net::TlsConnection::Context()) {
      CORE_LOG(LOG_ERROR, "TRedisEndpoint: TLS asked for but there is no TLS client context (conn_id %d)",
               channel->m_id);
      return channel->Fail(static_cast<i32>(ErrorCode::NETWORK), "no TLS");
    }
    StaticString256_t serverName;
    const StringView hp = m_settings.hostport.View();
    u32 colon = 0;
    while (colon < hp.len && hp.ptr[colon] != ':') ++colon;
    serverName.Assign(StringView(hp.ptr, colon));
    channel->m_tls = Net::TlsConnection::Create(Net::TlsConnection::Context(),
                                                AsyncService::SocketFd(channel->m_socket), serverName.c_str());
    if (!channel->m_tls || channel->m_tls->state == Net::TLS_FAILED)
      return channel->Fail(static_cast<i32>(ErrorCode::NETWORK), "TLS session");
  }
  // AUTH and SELECT go first, back to back; requests wait until both were answered OK.
  if (m_settings.password.Length() > 0) {
    AppendRedisAuth(m_settings.user.View(), m_settings.password.View(), channel->m_scratch);
    ++channel->m_setupReplies;
  }
  // A new Redis connection starts in database 0, so that one needs no SELECT.
  if (m_settings.database != 0) {
    channel->m_needsSelect = true;
    AppendRedisSelect(m_settings.database, channel->m_scratch);
    ++channel->m_setupReplies;
  }
  // The set-up goes straight into the send list and not through Run. Its replies are counted in
  // m_setupReplies and have no entry in m_inFlight.
  channel->m_send.Append(channel->m_scratch.c_str(), channel->m_scratch.Length());
  channel->m_scratch.Clear();
  const i32 id = channel->m_id;
  channel->m_polling =
      AsyncService::SetSocketPolling(channel->m_socket, [this, id](AsyncSocket&, i32 st, bool readable, bool) {
        if (TRedisChannel* c = FindChannel(id)) c->OnPoll(st, readable);
      });
  if (!channel->m_polling) return channel->Fail(static_cast<i32>(ErrorCode::NETWORK), "poll");
  channel->Flush();
  if (channel->m_error != 0) return;
  // With nothing to wait for, the channel is ready now; otherwise HandleReply calls OnSetupDone
  // after the last set-up reply.
  if (channel->m_setupReplies == 0) OnSetupDone(channel);
}

// Stops the connect clock before any command goes out, since the first Run starts it again for
// itself. The ready handler runs foreign code that may remove the channel, hence the lookup before
// the flush.
void TRedisEndpoint::OnSetupDone(TRedisChannel* channel) {
  channel->m_ready = true;
  channel->m_awaitingSince = 0;
  channel->m_idleSince = NowMs();
  if (!m_subscriber) return ProcessNext(channel);
  const i32 id = channel->m_id;
  if (m_onReady) m_onReady();
  if (FindChannel(id) == channel) channel->Flush();
}

// Has to be called before the first channel opens, because the mode decides how a channel treats
// its replies.
void TRedisEndpoint::SetSubscriber(PushHandler onPush, ReadyHandler onReady) {
  CORE_CHECK(m_channels.Empty());
  m_subscriber = true;
  m_onPush = std::move(onPush);
  m_onReady = std::move(onReady);
}

bool TRedisEndpoint::SubscriberReady() const {
  for (TRedisChannel* c : m_channels)
    if (c->m_error == 0 && c->m_ready && !c->m_obsolete) return true;
  return false;
}

// Takes a command that is already encoded, and records no promise for it: what the server answers
// goes to the push handler. False means that the command was neither sent nor kept; a connection
// is started if the pool has room, and the caller has to send again once it is ready.
bool TRedisEndpoint::Send(const String& command) {
  CORE_CHECK(m_subscriber);
  for (TRedisChannel* c : m_channels) {
    if (c->m_error == 0 && c->m_ready && !c->m_obsolete) {
      ++m_counters.commands;
      m_counters.bytesWritten += command.Length();
      c->m_send.Append(command.c_str(), command.Length());
      c->Flush();
      return true;
    }
  }
  EnsureConnections();
  return false;
}

void TRedisEndpoint::ScheduleReconnect() {
  if (m_reconnectQueued) return;
  m_reconnectQueued = true;
  // A server that is down is tried again a little later, not in a tight loop.
  AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (!alive.IsAlive()) return;
        TRedisEndpoint* e = static_cast<TRedisEndpoint*>(alive.Owner());
        e->m_reconnectQueued = false;
        e->EnsureConnections();
      },
      200);
}

void TRedisEndpoint::ProcessNext(TRedisChannel* channel) {
  // As many as the channel has room for, in order; one that is refused leaves its place to the next.
  RedisPendingRequest request;
  // HasRoom is tested before Pop; the other way round, a full channel would take a request out of
  // the queue and have no place for it.
  while (channel->HasRoom() && m_pending.Pop(request)) {
    if (m_queueWait)
      m_queueWait->Observe(static_cast<f64>(static_cast<i64>(CoreTimer::ReadTicks()) - request.enqueueTicks) *
                           CoreTimer::MsPerTick());
    if (m_pendingGauge) m_pendingGauge->sum.store(static_cast<f64>(m_pending.Length()));
    channel->Run(request.arguments, std::move(request.promise));
  }
}

void TRedisEndpoint::FlushHeld() {
  // By index: a failed write fails promises whose continuations may open channels.
  for (u32 i = 0; i < m_channels.Size(); ++i) {
    TRedisChannel* c = m_channels[i];
    if (!c->m_flushHeld) continue;
    c->m_flushHeld = false;
    c->Flush();
  }
}

// Failed and replaced channels do not count, so a successor can open while an old one finishes:
// with connpool=2, one live and one obsolete channel leave room for one more. Channels still
// connecting do count, which keeps a burst within the limit.
bool TRedisEndpoint::PoolCanGrow() const {
  const u32 pool = m_settings.connpool == 0 ? 1 : m_settings.connpool;
  u32 usable = 0;
  for (TRedisChannel* c : m_channels)
    if (c->m_error == 0 && !c->m_obsolete) ++usable;
  return usable < pool;
}

bool TRedisEndpoint::HasLiveChannel() const {
  for (TRedisChannel* c : m_channels)
    if (c->m_error == 0 && !c->m_obsolete) return true;
  return false;
}

// The failed channel already carries its error and so is not counted as live. When a channel is
// lost after it was ready, the queue is kept, and the cleanup opens a new connection for it.
void TRedisEndpoint::OnChannelFailed(TRedisChannel* channel, i32 code) {
  if (!channel->m_ready && !HasLiveChannel()) {
    // The server could not be reached or refused the set-up: nothing will serve the queue.
    RedisPendingRequest r;
    while (m_pending.Pop(r)) r.promise.SetError(static_cast<ErrorCode>(code));
  }
  ScheduleCleanup();
}

// Deferred because the callers are methods of the very channel that may be deleted, or loops over
// the list.
void TRedisEndpoint::ScheduleCleanup() {
  if (m_cleanupQueued) return;
  m_cleanupQueued = true;
  AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (alive.IsAlive()) static_cast<TRedisEndpoint*>(alive.Owner())->RemoveDeadChannels();
      },
      0);
}

void TRedisEndpoint::RemoveDeadChannels() {
  m_cleanupQueued = false;
  // Closes the gaps in place and keeps the order: with A failed and C obsolete and idle, A B C D
  // becomes B D. The first channel, which Shrink spares, is thus the oldest one left.
  u32 kept = 0;
  for (u32 i = 0; i < m_channels.Size(); ++i) {
    TRedisChannel* c = m_channels[i];
    if (c->m_error != 0 || (c->m_obsolete && !c->Busy()))
      delete c;
    else
      m_channels[kept++] = c;
  }
  while (m_channels.Size() > kept) m_channels.PopBack();
  // Busy obsolete channels are closed once their reply came (HandleReply schedules that).
  if (!m_pending.Empty()) EnsureConnections();
  // A subscriber has no queued requests to bring its connection back, so it asks for one itself,
  // unless no server is configured.
  if (m_subscriber && !HasLiveChannel() && m_settings.hostport.Length() > 0) ScheduleReconnect();
}

// The delay is in seconds, and 0 or less turns shrinking off.
void TRedisEndpoint::ScheduleShrink() {
  const i32 delay = Net::EndpointSettings::DbRedisConnPoolShrinkDelay.Int();
  if (m_shrinkQueued || delay <= 0 || m_channels.Size() <= 1) return;
  m_shrinkQueued = true;
  AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (alive.IsAlive()) static_cast<TRedisEndpoint*>(alive.Owner())->Shrink();
      },
      static_cast<i64>(delay) * 1000);
}

void TRedisEndpoint::Shrink() {
  m_shrinkQueued = false;
  // Read again, as the setting may have changed since the call was scheduled. With a delay of 30,
  // a channel must have been idle for 30000 ms to be closed.
  const i64 idleMs = static_cast<i64>(Net::EndpointSettings::DbRedisConnPoolShrinkDelay.Int()) * 1000;
  if (idleMs <= 0) return;
  const i64 now = NowMs();
  bool closed = false;
  // The first channel stays, so that the next command finds one at once.
  for (u32 i = 1; i < m_channels.Size(); ++i) {
    TRedisChannel* c = m_channels[i];
    if (c->Idle() && m_pending.Empty() && now - c->m_idleSince >= idleMs) {
      c->m_obsolete = true;
      closed = true;
    }
  }
  if (closed) ScheduleCleanup();
  // Channels that were not idle long enough get another round; the queued flag makes one deferred
  // call serve them together.
  for (TRedisChannel* c : m_channels)
    if (c->Idle() && !c->m_obsolete && c != m_channels[0]) ScheduleShrink();
}

void TRedisEndpoint::ScheduleTimeoutCheck() {
  const i32 timeoutMs = Net::EndpointSettings::DbRedisCommandTimeoutMs.Int();
  if (m_timeoutQueued || timeoutMs <= 0) return;
  m_timeoutQueued = true;
  // One check for the whole pool, a quarter of the time-out apart: no timer per command.
  const i64 period = timeoutMs / 4 < 10 ? 10 : (timeoutMs / 4 > 1000 ? 1000 : timeoutMs / 4);
  // A time-out of 2000 ms is checked every 500 ms, one of 20 ms every 10 and one of 5000 ms every
  // 1000, so an overdue reply is noticed up to one period late.
  AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (!alive.IsAlive()) return;
        TRedisEndpoint* e = static_cast<TRedisEndpoint*>(alive.Owner());
        e->m_timeoutQueued = false;
        e->CheckTimeouts();
      },
      period);
}

// Compares the oldest wait of each channel with the limit, be it a command or the connection and
// its set-up. A start of 0 means that the channel waits for nothing.
void TRedisEndpoint::CheckTimeouts() {
  const i32 timeoutMs = Net::EndpointSettings::DbRedisCommandTimeoutMs.Int();
  if (timeoutMs <= 0) return;
  const u64 now = CoreTimer::ReadTicks();
  Vector<i32> late;
  bool waiting = false;
  for (TRedisChannel* c : m_channels) {
    if (c->m_error != 0 || c->m_awaitingSince == 0) continue;
    if (static_cast<f64>(now - c->m_awaitingSince) * CoreTimer::MsPerTick() >= timeoutMs)
      late.PushBack(c->m_id);
    else
      waiting = true;
  }
  // Failed by id: a failed command's continuation may change the channel list.
  for (i32 id : late) {
    TRedisChannel* c = FindChannel(id);
    if (!c || c->m_error != 0) continue;
    CORE_LOG(LOG_WARNING, "TRedisChannel: no reply within %d ms (%s, conn_id %d)", timeoutMs,
             c->m_ready ? "command" : "connect and set-up", id);
    // The channel goes: a reply that comes late must never be taken for the next command's.
    c->Fail(static_cast<i32>(ErrorCode::TIMEOUT), "time-out");
  }
  // Checks go on while some wait is still within the limit; otherwise they stop, and the next
  // command or connection starts them again.
  if (waiting) ScheduleTimeoutCheck();
}

void TRedisEndpoint::SetBanchmarkRate(f64 rate) {
  m_bench.SetRate(rate, "redis_bench", [this](u64 serial) {
    StaticString64_t name;
    // The serial wraps at 100000, so a long run rewrites the same keys instead of filling the
    // server: 250007 writes "redis_bench:50007".
    name.Format("redis_bench:%llu", static_cast<unsigned long long>(serial % 100000));
    StaticString1024_t key;
    MakeKey(name.View(), key);
    DictArray args;
    args.Append(DictValue::FromString(StringView("SET")));
    args.Append(DictValue::FromString(key.View()));
    args.Append(DictValue::FromString(StringView("x")));
    std::move(Execute(std::move(args))).Then(m_bench.Alive(), [this](Result<DictValue>& r) {
      // Failed commands are left out of the answered count.
      if (r.IsOk()) m_bench.Answered();
    });
  });
}
