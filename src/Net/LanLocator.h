// Finding services on the local network without a server list. A process publishes entries (name,
// URL, type, properties); another searches by name: it broadcasts a request a few times during a time
// window, every process with matching entries answers the sender directly, and when the window ends
// the search's callback receives every distinct answer with an estimate of its latency.
//
// Everything runs inside `Update` (once per frame, main thread) over one non-blocking UDP socket
// bound to the first free port of P, P+1, P+2 (`net_locatorPort`); requests go to all three ports of
// 255.255.255.255 and of the local /24 broadcast address, so several processes on one machine find
// each other. The process uses `LanLocator::Get()`; tests may run several instances side by side.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Futures/Future.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/Net/NetAddress.h"

class BitStream;

struct LanLocatorEntry {
  StaticString32_t name;
  StaticString256_t url;
  StaticString32_t type;
  Dict properties;
  // Called with `properties` just before the entry goes into a response.
  std::function<void(Dict& properties)> refresh;
};

struct LanLocatorResult {
  StaticString32_t name;
  StaticString256_t url;
  StaticString32_t type;
  Dict properties;
  i32 latencyMs = 0;  // half the measured round trip
  u32 senderHost = 0;
  u16 senderPort = 0;
};

struct LanLocatorSearch {
  u16 requestId = 0;
  i64 startTime = 0;  // Unix ms
  StaticString256_t name;
  i64 deadline = 0;
  i32 sentCount = 0;
  bool promiseInUse = false;
  PromiseWriter<std::vector<LanLocatorResult>> promise;
  std::function<void(const LanLocatorResult* results, u32 count)> callback;
  std::vector<LanLocatorResult> results;
};

class LanLocator {
 public:
  static constexpr u32 kHeaderBytes = 8;
  static constexpr u32 kMaxDatagram = 4096;
  static constexpr u32 kMaxPayload = kMaxDatagram - kHeaderBytes;
  static constexpr u16 kVersion = 0x0102;
  static constexpr i32 kRequestsPerSearch = 3;
  static constexpr i64 kIdleCloseMs = 30000;
  static constexpr i64 kReopenDelayMs = 1000;
  static constexpr u32 kBigResponseBytes = 250;

  // basePort 0: `net_locatorPort` at every socket open.
  explicit LanLocator(u16 basePort = 0);
  ~LanLocator();
  LanLocator(const LanLocator&) = delete;
  LanLocator& operator=(const LanLocator&) = delete;

  // The process's locator.
  static LanLocator& Get();

  // Adds a copy; an entry with the same name and type already published is refused (logged).
  void Register(const LanLocatorEntry& entry);
  // Removes the published entry of that name and type (nothing when none).
  void Unregister(StringView name, StringView type);
  const std::vector<LanLocatorEntry>& Published() const { return m_published; }
  // A new search; the caller sets its callback (or uses its promise) before the next Update. The
  // pointer stays valid until the search is delivered or the locator shuts down.
  LanLocatorSearch* Find(StringView name, u64 timeoutMs);
  void Update();
  void Update(i64 nowMs);
  // Cancels every search (callback with nothing, promise OPERATION_CANCELLED), drops the published
  // entries and closes the socket.
  void Shutdown();

  // The host whose /24 broadcast address requests also go to (default: this machine's host name),
  // resolved as the socket is first tried and kept for later opens of that name.
  void SetLocalHostName(StringView host) { m_localHostName = host; }
  // The name lookup behind it (default Net::NetAddress::SetHost, which may block and take heap
  // blocks inside the system's resolver).
  using Resolver = bool (*)(Net::NetAddress& address, const char* host);
  void SetResolver(Resolver resolve) { m_resolve = resolve; }
  bool IsSocketOpen() const { return m_socket.handle != Net::NetSocket::kInvalidHandle; }
  u16 BoundPort() const { return m_boundPort; }
  u32 PendingSearches() const { return u32(m_searches.size()); }

  // The datagram forms (shared with the tests and the fuzz target).
  static void BuildRequest(BitStream& payload, u16 requestId, i64 startTime, StringView name);
  static void BuildResponse(BitStream& payload, u16 requestId, i64 startTime,
                            const std::vector<const LanLocatorEntry*>& entries);
  // Header check: kind "llrq"/"llrs", version, payload length + 8 = size. 1 request, 2 response,
  // 0 refused (logged).
  static int CheckHeader(const u8* datagram, u32 size);
  // A response payload: the entries read whole (a cut payload keeps the entries before the cut).
  static bool ReadResponse(const u8* payload, u32 size, u16& requestId, i64& startTime,
                           std::vector<LanLocatorResult>& entries);

 private:
  u16 BasePort() const;
  bool OpenSocket();
  void ResolveLocalBroadcast(bool retryFailed);
  void CloseSocket();
  void SendRequest(LanLocatorSearch& search);
  void SendResponse(const Net::NetAddress& to, u16 requestId, i64 startTime,
                    const std::vector<const LanLocatorEntry*>& entries);
  bool SendDatagram(const Net::NetAddress& to, const char kind[4], const BitStream& payload);
  void OnRequest(const Net::NetAddress& from, const u8* payload, u32 size);
  void OnResponse(const Net::NetAddress& from, const u8* payload, u32 size, i64 nowMs);
  static void Deliver(LanLocatorSearch& search);

  u16 m_basePort;
  u16 m_boundPort = 0;
  Net::NetSocket m_socket;
  i64 m_closeDeadline = 0;
  i64 m_nextOpenAttempt = 0;
  std::vector<LanLocatorEntry> m_published;
  std::deque<std::unique_ptr<LanLocatorSearch>> m_searches;
  StaticString256_t m_localHostName;
  Resolver m_resolve = &Net::NetAddress::SetHost;
  StaticString256_t m_resolvedName;  // the name m_localBroadcast was resolved for, once m_resolveTried
  bool m_resolveTried = false;
  u32 m_localBroadcast = 0;  // the local /24 broadcast address, 0 when the host name did not resolve
};
