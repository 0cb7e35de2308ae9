// `TRedisEndpoint`: the back end's client of one Redis server, a small pool of `TRedisChannel`
// connections on the socket service, and `ChunkedSendBuffer`, the send list a channel writes from.
//
// A caller hands the endpoint one command (an argument array, the name first) and gets a future of the
// reply. An argument that cannot go into a command (not a bool, integer, float or string) fails the
// call at once with INVALID_PARAMS; nothing is queued or sent. Otherwise the command runs at once on an
// idle ready channel, or waits in the request ring while the endpoint opens one more channel per
// queued request up to the pool size. Once the pool is full, commands are pipelined: a channel takes
// up to `TRedisChannel::kMaxInFlight` commands without waiting for their replies (to the one with the
// fewest), and the ring keeps the rest in order. The server answers a connection's commands in order,
// so each reply completes the oldest command in flight on its channel; an error reply fails only its
// own command. Commands written while replies are handed out (continuations of earlier replies) go
// out in one write when the last reply of that read was handed out. Replies: a Redis error reply fails
// the future with DATABASE and the error text as details; any other reply is OK with its value
// (RedisProtocol.h).
//
// Set-up of a channel: resolve, connect, TLS when the settings say "rediss://", then AUTH (with a
// password) and SELECT (database other than 0) written back to back. The channel takes requests only
// once every set-up reply was OK; a refused AUTH or SELECT ends the channel (ACCESS_DENIED,
// DATABASE), so that no write ever lands in database 0 or unauthenticated. TLS without the process's
// TLS client context ends the channel too: the password is never sent in clear. A channel that ends
// fails its command in flight with its error; when no other channel is ready or being set up the
// queued requests fail with it too (else they would wait for a server that refuses us). Ended and
// obsolete idle channels are closed at the next deferred pass and replaced on demand.
//
// Subscriber mode (publish/subscribe, RedisPubSub.h): one channel whose replies are pushed messages.
// Commands go out with `Send` without waiting for a reply; every reply after the set-up goes to the
// push handler, the ready handler runs each time a channel finished its set-up (so that the caller
// subscribes again after a reconnection), and a lost channel is replaced after a short delay.
//
// Pool: one channel more per queued request up to `connpool`; a channel beyond the first that had no
// work for `db_redisConnPoolShrinkDelay` seconds is closed (0: never).
//
// Time-out: a command without a reply for `db_redisCommandTimeoutMs` (10,000; 0: none) since it was
// written (the oldest in flight on its channel; the channel's other commands fail with it), or a channel
// whose connect and set-up took as long, fails with TIMEOUT and the channel ends (a late reply must
// never answer the next command); queued requests go to another channel, or fail with TIMEOUT when
// the set-up timed out and nothing else can serve them.
//
// Metrics (when the registry runs): histograms "redis_command_bytes" and "redis_queue_wait_ms", gauge
// "redis_pending_requests". `redis_bench rate` sends that many SETs a second (keys "redis_bench:<n>"
// under the key prefix) and logs each second what was sent and answered; 0 stops it.
//
// Console: `db_redisHost` (settings text, see RedisSettings.h); `db_name` and `sv_circuit` give the key
// prefix when the settings have none. One endpoint per process (`Instance`, null where Redis is not
// configured). Main thread only, no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Net/AsyncService.h"
#include "Net/BenchmarkLoad.h"
#include "Persistence/VesnoRedis/RedisProtocol.h"
#include "Persistence/VesnoRedis/RedisRequestRing.h"
#include "Persistence/VesnoRedis/RedisSettings.h"

namespace Net {
struct TlsConnection;
}

// A list of 32 KiB chunks (a 16-byte header and 32,752 payload bytes each) with a free list.
class ChunkedSendBuffer {
 public:
  static constexpr u32 kChunkBytes = 32 * 1024;
  struct Chunk {
    Chunk* next;
    u64 used;
    u8* Payload() { return reinterpret_cast<u8*>(this + 1); }
  };
  static constexpr u32 kPayloadBytes = kChunkBytes - sizeof(Chunk);

  ChunkedSendBuffer() = default;
  ChunkedSendBuffer(const ChunkedSendBuffer&) = delete;
  ChunkedSendBuffer& operator=(const ChunkedSendBuffer&) = delete;
  ~ChunkedSendBuffer();

  void Append(const void* data, u64 length);
  // The unsent bytes of the first chunk (null and 0 when empty).
  const u8* Front(u32& length) const;
  // Drops bytes sent from the front (at most the front chunk's unsent bytes).
  void Consume(u32 length);
  u64 Size() const { return m_total; }
  bool Empty() const { return m_total == 0; }
  void Clear();

 private:
  Chunk* NewChunk();
  Chunk* m_head = nullptr;
  Chunk* m_tail = nullptr;
  Chunk* m_free = nullptr;
  u32 m_headSent = 0;  // bytes of the head chunk already sent
  u64 m_total = 0;
};

class TRedisEndpoint;

class TRedisChannel {
 public:
  // Commands written and not yet answered, at most, on one channel.
  static constexpr u32 kMaxInFlight = 128;

  TRedisChannel(TRedisEndpoint* endpoint, i32 id);
  ~TRedisChannel();
  TRedisChannel(const TRedisChannel&) = delete;
  TRedisChannel& operator=(const TRedisChannel&) = delete;

  // Writes the command; only on a channel with room (HasRoom). INVALID_PARAMS (nothing sent, nothing
  // in flight added) when an argument is not a bool, integer, float or string.
  DictValueFuture Run(const DictArray& arguments);
  // The same, completing the caller's promise (a queued request); false when it was refused.
  bool Run(const DictArray& arguments, DictValuePromise&& promise);
  // Reads what the socket holds and hands out complete replies.
  void Receive();

  i32 Id() const { return m_id; }
  i32 Error() const { return m_error; }
  // Commands written and not yet answered.
  u32 InFlight() const { return m_inFlight.Length(); }
  bool Busy() const { return !m_inFlight.Empty(); }
  bool Obsolete() const { return m_obsolete; }
  // Connected and every set-up reply was OK.
  bool Ready() const { return m_ready; }
  // Takes commands: healthy, set up and not obsolete.
  bool Usable() const { return m_error == 0 && m_ready && !m_obsolete; }
  bool HasRoom() const { return Usable() && m_inFlight.Length() < kMaxInFlight; }
  bool Idle() const { return Usable() && m_inFlight.Empty(); }
  const Vesnor::async::AsyncSocket& Socket() const { return m_socket; }

 private:
  friend class TRedisEndpoint;
  bool Encode(const DictArray& arguments);
  void Flush();
  void ScheduleFlush();
  void OnPoll(i32 status, bool readable);
  void HandleReply(DictValue&& value, bool isError);
  void Fail(i32 code, const char* what);

  Vesnor::async::AsyncSocket m_socket;
  TRedisEndpoint* m_endpoint;
  i32 m_id;
  i32 m_error = 0;
  Net::TlsConnection* m_tls = nullptr;
  bool m_obsolete = false;
  bool m_needsSelect = false;
  bool m_polling = false;
  bool m_wouldBlock = false;
  bool m_ready = false;
  bool m_flushQueued = false;
  bool m_flushHeld = false;  // written while replies are handed out: flushed after the last one
  u32 m_setupReplies = 0;    // AUTH and SELECT replies still to come
  RedisRequestRing m_inFlight;  // oldest first; enqueueTicks: when the command was written
  ChunkedSendBuffer m_send;
  RedisReplyReader m_reader;
  String m_scratch;  // one command's text
  u64 m_awaitingSince = 0;  // ticks since the oldest awaited reply was asked for (set-up or command); 0: none
  i64 m_idleSince = 0;      // ms
};

class TRedisEndpoint {
 public:
  TRedisEndpoint();
  ~TRedisEndpoint();
  TRedisEndpoint(const TRedisEndpoint&) = delete;
  TRedisEndpoint& operator=(const TRedisEndpoint&) = delete;

  // The process's endpoint; null where Redis is not configured.
  static TRedisEndpoint* Instance();
  static void SetInstance(TRedisEndpoint* endpoint);

  // Reads `db_redisHost` and applies it.
  void OnNewSettings();
  // Applies a settings text (what OnNewSettings does with the variable's text). False when it did not
  // parse; the settings stay then.
  bool ApplySettingsText(StringView text);
  // Takes parsed settings; a change (Equals) marks every channel obsolete.
  void ApplySettings(const RedisSettings& settings);
  const RedisSettings& Settings() const { return m_settings; }

  // prefix ":" key (see the header comment for the prefix), cut at 1024 characters.
  void MakeKey(StringView key, StaticString1024_t& out) const;

  DictValueFuture Execute(DictArray&& arguments);

  using PushHandler = InplaceFunction<void(DictValue&& reply, bool isError)>;
  using ReadyHandler = InplaceFunction<void()>;
  // Before the first connection; Execute is then a broken invariant.
  void SetSubscriber(PushHandler onPush, ReadyHandler onReady);
  // Subscriber mode: writes a command text to the ready channel; false when there is none (the set-up
  // has begun then, and the ready handler runs once it is done).
  bool Send(const String& command);
  bool SubscriberReady() const;
  // Opens at most one further channel.
  void EnsureConnections();
  // Feeds an idle channel from the ring.
  void ProcessNext(TRedisChannel* channel);

  u32 ChannelCount() const { return m_channels.Size(); }
  TRedisChannel* ChannelAt(u32 i) const { return m_channels[i]; }
  u32 PendingCount() const { return m_pending.Length(); }

  // The benchmark load (see above); a rate of 0 stops it.
  void SetBanchmarkRate(f64 rate);

  struct Counters {
    u32 calls = 0;
    u32 commands = 0;
    u32 bytesWritten = 0;
    u32 longestQueue = 0;
  };
  const Counters& GetCounters() const { return m_counters; }

 private:
  friend class TRedisChannel;
  TRedisChannel* FindChannel(i32 id) const;
  void OnResolved(i32 channelId, Result<Net::NetAddress>& address);
  void OnConnected(TRedisChannel* channel, i32 status);
  // A channel ended: fails the queue when nothing else can serve it, then closes ended channels soon.
  void OnChannelFailed(TRedisChannel* channel, i32 code);
  void ScheduleCleanup();
  void RemoveDeadChannels();
  void ScheduleReconnect();
  void ScheduleShrink();
  void Shrink();
  void ScheduleTimeoutCheck();
  void CheckTimeouts();
  void OnSetupDone(TRedisChannel* channel);
  bool HasLiveChannel() const;
  // Whether the pool has room for another channel (those healthy and not obsolete, set up or not,
  // count).
  bool PoolCanGrow() const;
  // After the replies of a read were handed out: the commands they led to go out.
  void FlushHeld();

  Vector<TRedisChannel*> m_channels;
  PromiseRef m_alive;  // continuations hold weak sides and do nothing once the endpoint is gone
  RedisRequestRing m_pending;
  RedisSettings m_settings;
  i64 m_lastPoolCheck = 0;
  i32 m_nextChannelId = 0;
  bool m_cleanupQueued = false;
  bool m_subscriber = false;
  bool m_reconnectQueued = false;
  bool m_shrinkQueued = false;
  bool m_timeoutQueued = false;
  u32 m_delivering = 0;  // channels handing out replies right now (writes are held meanwhile)
  Vesnor::async::BenchmarkLoad m_bench;
  struct MetricsInstance* m_commandBytes = nullptr;
  struct MetricsInstance* m_queueWait = nullptr;
  struct MetricsInstance* m_pendingGauge = nullptr;
  PushHandler m_onPush;
  ReadyHandler m_onReady;
  Counters m_counters;
};
