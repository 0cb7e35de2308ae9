// Route tracing: ICMP echo requests with rising time-to-live find every router on the way to a game
// host; each hop is probed ten times, its host name looked up once, and the results are kept for the
// network test window and written to the log. Echo beacons (EchoBeaconClient.h) measure UDP round trips
// to the game hosts while a trace runs.
//
// ICMP goes through a raw IPv4 socket (the process needs the right to open one; without it the trace
// ends with its "socket allocation failed" line). Each probe carries the identifier of this trace and a
// sequence number of its own; replies that do not name both — other programs' pings, late answers to an
// earlier probe — are not taken for this probe's answer. A probe waits at most 1000 ms.
//
// Threads: the trace runs on "MTR Thread" so that blocking ICMP and name lookups never stall a frame.
// Log lines and the hop vector are guarded by one lock; hop fields are written by the trace thread
// without it, so readers see a hop as it fills. The stop flag is atomic. Start, Reset and the beacons
// belong to the main thread.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/Net/NetAddress.h"
#include "Core/Utils/Workers/JobThread.h"
#include "Net/EchoBeaconClient.h"

struct MTRProbe {
  i64 sent = 0;      // wall-clock ms, 0 before the probe went out
  i64 received = 0;  // wall-clock ms
  u8 lost = 0;       // no reply within the time-out
  u8 ttlExpired = 0;
  u8 unreachable = 0;
};

struct MTRHop {
  static constexpr u32 kProbes = 10;
  Net::NetAddress address;  // the target's until a router answers; 0 for a hop that never answered
  StaticString256_t hostname;
  MTRProbe probes[kProbes];
};

// What one ICMP packet (IPv4 header included, as a raw socket delivers it) says about a probe.
enum class IcmpReplyKind : u8 {
  NotOurs,      // not an answer to the probe (another identifier or sequence, truncated, other type)
  EchoReply,    // the target answered
  TtlExpired,   // time-to-live exceeded in transit
  Unreachable,  // destination network or host unreachable
  Other,        // another error about the probe (status tells which)
};
struct IcmpReply {
  IcmpReplyKind kind = IcmpReplyKind::NotOurs;
  u32 source = 0;  // the answering address, host order
  u32 status = 0;  // 0 echo, 11013 TTL expired, 11002/11003 net/host unreachable, 11000 + type*16 + code other
};
IcmpReply ParseIcmpReply(const u8* packet, u32 length, u16 identifier, u16 sequence);

class MTR {
 public:
  static constexpr u32 kMaxHops = 30;
  static constexpr i32 kReplyTimeoutMs = 1000;
  static constexpr u32 kReplyBuffer = 2048;

  static MTR& Instance();

  // A new trace (an old one is stopped first and writes neither "Done" nor its dump).
  void Start(StringView host);
  bool IsRunning() const { return m_busy.load(std::memory_order_acquire); }
  Vector<MTRHop> GetHops();
  Vector<StaticString256_t> GetLines();
  // Application shutdown: stops the trace and its thread, frees the hops, closes the beacons.
  void Reset();
  void Log(StringView text, bool newLine);
  void Dump();
  EchoBeaconClient& Beacons() { return m_beacons; }

  // One hop line of the dump ("%2u: %16s %50.50s : %3ums %3ums %3ums  %3u%%").
  static void FormatHop(u32 number, const MTRHop& hop, StaticString256_t& out);
  // 127/8, 169.254/16, 10/8, 192.168/16, 172.16/12: no reverse look-up.
  static bool IsPrivateOrLocal(u32 host);

 private:
  struct Job : Threading::IJob {
    MTR* owner = nullptr;
    StaticString256_t host;
    void Run(Threading::JobThread*) override { owner->Run(host.View()); }
  };
  void Run(StringView host);
  void StopThread();
  // One echo at that time-to-live; the answering address or 0.
  u32 SendEcho(int socket, u32 target, u32 ttl, MTRProbe& probe);

  std::atomic<i64> m_lastActivity{0};
  CriticalSection m_lock{500};
  Vector<StaticString256_t> m_lines;
  Vector<MTRHop> m_hops;
  std::atomic<u8> m_stop{0};
  std::atomic<bool> m_busy{false};
  Threading::JobThread m_thread;
  Job m_job;
  u16 m_identifier = 0;
  u16 m_sequence = 0;
  EchoBeaconClient m_beacons;
};
