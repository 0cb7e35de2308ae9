// Echo beacons: round-trip time and loss to game hosts measured with small UDP datagrams that an
// echo service on the hosts sends back, alongside a route trace.
//
// Wire format (both directions are text):
//   request  "<seq>,<sentMs>[,<padding 'A'...>]:<sha256 hex of everything before the ':'>", exactly the
//            target's size (clamped to 128..2048) whenever the two numbers fit;
//   reply    "<any>:<any>:<request text>" — only the third ':'-separated piece is read: its first two
//            ','-separated numbers give the sequence and the send time; the digest is not checked.
// A reply that does not parse is logged at WARNING and dropped; a reply for a request that is no longer
// pending (it timed out after 1000 ms and counted as a loss) is dropped silently.
//
// Requests go round-robin over the targets, one every 62 ms, at most 16 per update; the update does no
// heap allocation in the steady state (pending capacity 80, buffers on the stack). Main thread only:
// the network update drives it while a trace runs; name resolutions complete on the same thread and
// are ignored once the client was closed (liveness token).
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/Net/NetAddress.h"

struct EchoBeaconHost {
  StaticString256_t name;
  Net::NetAddress address;  // 0 and 0 when unknown: resolved by SetTargets
  u32 size = 0;             // datagram size in bytes, clamped to 128..2048 when sent
};

struct EchoBeaconTarget : EchoBeaconHost {
  static constexpr u32 kRingSize = 8;
  u32 replies = 0;
  u32 losses = 0;
  i32 roundTrips[kRingSize] = {};  // milliseconds, ring indexed by replies mod 8

  // 999 without replies; else the mean of the first min(replies, 8) ring entries.
  u32 AverageRtt() const;
  // losses * 100 / (replies + losses); with no replies 100 when something was lost, else 0.
  f32 LossPercent() const;
};

struct EchoBeaconRequest {
  u32 sequence = 0;
  u32 target = 0;
  u64 sentMs = 0;
};

class EchoBeaconClient {
 public:
  static constexpr u16 kEchoPort = 35199;
  static constexpr i64 kSendPeriodMs = 62;
  static constexpr u32 kMaxSendsPerUpdate = 16;
  static constexpr i64 kReplyTimeoutMs = 1000;
  static constexpr u32 kMinSize = 128;
  static constexpr u32 kMaxSize = 2048;
  static constexpr u32 kBaseSize = 1350;
  static constexpr u32 kPendingCapacity = 80;

  EchoBeaconClient() = default;
  ~EchoBeaconClient() { Close(); }
  EchoBeaconClient(const EchoBeaconClient&) = delete;
  EchoBeaconClient& operator=(const EchoBeaconClient&) = delete;

  // Opens the socket (bound to any port) and draws the first sequence number; nothing when started.
  void Start();
  bool IsStarted() const { return m_alive.IsAlive(); }
  // Replaces the targets (statistics start from zero) and resolves those without an address at the
  // echo port; a started client is required.
  void SetTargets(const EchoBeaconHost* hosts, u32 count);
  // Receive, send, expire: once a frame while a trace runs.
  void Update();
  // The statistics table to the log.
  void Dump();
  void Close();

  // The targets of a trace: three sizes for a "wheel" host, then one per `MTR.EchoBeaconsList` name.
  static void TargetsForTrace(StringView traceHost, Vector<EchoBeaconHost>& out);

  // One reply, as received at receivedMs.
  void OnResponse(i64 receivedMs, const char* data, u32 length);
  // One request to the next target.
  void SendNext();

  const Vector<EchoBeaconTarget>& Targets() const { return m_targets; }
  const Vector<EchoBeaconRequest>& Pending() const { return m_pending; }
  u32 NextSequence() const { return m_sequence; }
  Net::NetAddress LocalAddress() const;

  // The datagram of a request into out (at least kMaxSize bytes); returns its length.
  static u32 BuildRequest(u32 sequence, u64 nowMs, u32 size, char* out);

  // The wall clock (Unix ms); null restores the system clock. Tests only.
  using ClockFn = i64 (*)();
  static void SetClock(ClockFn clock);

 private:
  void Receive();
  void Expire(i64 nowMs);
  void Resolve(u32 targetIndex);

  Net::NetSocket m_socket;
  Vector<EchoBeaconRequest> m_pending;
  u32 m_sequence = 0;
  Vector<EchoBeaconTarget> m_targets;
  i64 m_lastSendMs = 0;
  u32 m_baseSize = kBaseSize;
  PromiseRef m_alive;
  Vector<StringView> m_pieces;  // a reply split at ':' and its payload at ','
  Vector<StringView> m_fields;
};
