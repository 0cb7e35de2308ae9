// Network start-up and the small utilities several network modules share.
//
// `Net::Init` brings the process's networking up once at platform start: a probe socket proves the
// TCP/IP stack works, then the socket service starts, the HTTP client is made, the caching downloader
// gets its folder, the cluster API client starts on the server kinds and the route tracer is asked to
// run. `Net::Update` is the network step of every frame; `Net::Shutdown` takes it all down again in
// reverse. Services that live above this library (cluster API client, route tracer, echo beacons) and
// the HTTP client are reached through `NetServiceHooks`, which their owners fill in at start-up; an
// empty hook is skipped.
//
// Threads: Init, Update and Shutdown run on the main thread; the route tracer's run flag is atomic
// because its worker thread reads it.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Logging/Logger.h"
#include "Core/Text/TextUtil.h"

class DictValue;

namespace Net {

struct NetServiceHooks {
  // HTTP client: destroy any, make one and initialise it (false: it is destroyed again); one step per
  // frame; teardown at shutdown.
  bool (*startHttpClient)() = nullptr;
  void (*updateHttpClient)() = nullptr;
  void (*destroyHttpClient)() = nullptr;
  // Cluster API client, started on program kinds 2, 3 and 8.
  void (*startClusterClient)() = nullptr;
  // Echo-beacon client: whether its worker runs, whether its completion event is signalled, one poll,
  // and the dump of its results after it finished.
  bool (*echoBeaconRunning)() = nullptr;
  bool (*echoBeaconDone)() = nullptr;
  void (*echoBeaconPoll)() = nullptr;
  void (*echoBeaconDump)() = nullptr;
  // Stops the route tracer and the other services of the cluster tools at shutdown.
  void (*stopClusterTools)() = nullptr;
};
NetServiceHooks& ServiceHooks();

// Once at platform start; a second call while started is a broken invariant. False when the probe
// socket could not be made (nothing else is started then).
bool Init();
// The network step of the frame; nothing unless started.
void Update();
// Platform shutdown: the cluster tools, the caching and content update downloaders, the HTTP client
// and the socket service, in that order. Nothing unless started.
void Shutdown();
bool IsInited();

// The route tracer's run request, set by Init.
std::atomic<i32>& RouteTracerRunRequest();

// Tokens of a text: at most 32, each a zero-terminated copy with the offset in the text of its first
// character. A token that starts with a quote (' or ") runs to the matching quote, without the quotes
// (to the end when unmatched); an unquoted token ends at a separator or a quote. Only the first `limit`
// characters are looked at (at most kMaxTokenText).
struct TokenList {
  static constexpr u32 kMaxTokens = 32;
  static constexpr u32 kMaxTokenText = 2048;
  char storage[kMaxTokenText + kMaxTokens];
  const char* tokens[kMaxTokens];
  u32 offsets[kMaxTokens];
  u32 count = 0;
};
void SplitTokens(StringView text, const CharSet& separators, u32 limit, TokenList& out);

// A hash of the machine's Ethernet and wireless adapter addresses (MurmurHash2, seed 0x70345, the
// adapters combined by exclusive or); 0 when there are none or the list cannot be read.
i32 GetMyMacHash();
// The same over a given list: {ARP hardware type, address bytes}; types other than Ethernet (1,
// which wireless adapters also report) take no part.
struct AdapterAddress {
  u16 hardwareType = 0;
  u8 length = 0;
  u8 bytes[32] = {};
};
i32 MacHashOf(const AdapterAddress* adapters, u32 count);

// The moment a server-side timer ends, as a reflected record.
struct ServerTimer {
  i64 expiresAt = 0;
};

// bool and integer as stored, float truncated toward zero, text as a signed decimal, others 0.
i64 DictValueToInt64(const DictValue& value);

}  // namespace Net
