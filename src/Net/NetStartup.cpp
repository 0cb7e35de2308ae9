// Network start-up, the frame step, shutdown and the shared utilities.
#include "Net/NetStartup.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Text/FilePath.h"
#include "Core/Types/Dict.h"
#include "Net/AsyncService.h"
#include "Net/CachingFileDownloader.h"
#include "Net/ContentUpdate/UpdateDownloader.h"
#include "Net/HTTPClient.h"
#include "Net/KubernetesAPI.h"
#include "Net/MTR.h"
#include "Net/NetLog.h"

namespace Net {

namespace {

bool g_netInited = false;
// The state seen by the last Update, kept so that the end of a run is noticed once.
bool g_echoBeaconWasRunning = false;

constexpr u32 kMacHashSeed = 0x70345;

TypeInfo* DeclareServerTimer(TypeRegistry& registry) {
  const TypeKey owner = TypeKey::Make("ServerTimer", u32(sizeof(ServerTimer)));
  const FieldDecl fields[] = {
      FieldDecl::Make("expiresAt", offsetof(ServerTimer, expiresAt), TypeKey::Make("int64_t", 8), owner)};
  TypeInfo* t = registry.FindOrCreate(owner);
  t->SetFields(fields, 1, registry);
  return t;
}
TypeDeclaration s_serverTimerType(&DeclareServerTimer, TypeKey::Make("ServerTimer", u32(sizeof(ServerTimer))));
// The declaration above lists a single 8-byte field, so a field added to ServerTimer stops the
// build here instead of leaving the reflected record incomplete.
static_assert(sizeof(ServerTimer) == 8 && alignof(ServerTimer) == 8);

}  // namespace

// The lambdas capture nothing, so they convert to the plain function pointers of the struct; a
// replacement cannot carry captured state either. echoBeaconDone is left null here, which Update
// takes as not done.
NetServiceHooks& ServiceHooks() {
  // The HTTP client is the one service of this library among the hooks; tests may replace it.
  static NetServiceHooks hooks = [] {
    NetServiceHooks h;
    h.startHttpClient = [] { return HTTPClient::Create(); };
    h.updateHttpClient = [] {
      if (HTTPClient* client = HTTPClient::Get()) client->Update();
    };
    h.destroyHttpClient = [] { HTTPClient::Destroy(); };
    h.startClusterClient = &KubernetesAPI::Start;
    h.echoBeaconRunning = [] { return MTR::Instance().IsRunning(); };
    h.echoBeaconPoll = [] { MTR::Instance().Beacons().Update(); };
    h.echoBeaconDump = [] { MTR::Instance().Beacons().Dump(); };
    h.stopClusterTools = [] {
      MTR::Instance().Reset();
      KubernetesAPI::Clear();
    };
    return h;
  }();
  return hooks;
}

std::atomic<i32>& RouteTracerRunRequest() {
  static std::atomic<i32> flag{0};
  return flag;
}

bool IsInited() { return g_netInited; }

// Only a failed probe makes this return false: an HTTP client that does not start is destroyed
// again and start-up goes on without it.
bool Init() {
  CORE_CHECK(!g_netInited);
  // The socket library needs no start on this platform; the stack is proven by a probe socket.
  g_netInited = true;
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) {
    // Saved at once, since the logging below may change errno.
    const int err = errno;
    CORE_LOG(LOG_ERROR, "Net::Init: socket allocation failed with err %d", err);
    if (ProgramKind == 1) {
      CORE_LOG(LOG_ERROR, "Network init failed, check your TCP/IP stack and permissions: %s",
               err ? std::strerror(err) : "Socket allocation failed. Check your TCP/IP stack and permissions.");
    }
    g_netInited = false;
    return false;
  }
  close(probe);

  Vesnor::async::AsyncService::Init();
  NetServiceHooks& hooks = ServiceHooks();
  if (hooks.destroyHttpClient) hooks.destroyHttpClient();
  if (hooks.startHttpClient && !hooks.startHttpClient() && hooks.destroyHttpClient) hooks.destroyHttpClient();

  FilePath cacheFolder = Platform_GetGameUserDir();
  cacheFolder.AppendPath(StringView("cache"));
  CachingFileDownloader::SetFolder(cacheFolder.View());

  if ((ProgramKind == 2 || ProgramKind == 3 || ProgramKind == 8) && hooks.startClusterClient)
    hooks.startClusterClient();
  // Stored last and with release order, so that a thread reading 1 with acquire order also sees
  // the set-up done above.
  RouteTracerRunRequest().store(1, std::memory_order_release);
  return g_netInited;
}

void Update() {
  if (!g_netInited) return;
  Vesnor::async::AsyncService::Poll(0);
  NetServiceHooks& hooks = ServiceHooks();
  if (hooks.updateHttpClient) hooks.updateHttpClient();
  if (hooks.echoBeaconRunning) {
    const bool running = hooks.echoBeaconRunning();
    // Polls on each frame of a run until the done hook, if there is one, reports completion. The
    // dump waits for the frame in which running has turned from true to false, so a finished run
    // is not dumped again on later frames.
    if (running && !(hooks.echoBeaconDone && hooks.echoBeaconDone())) {
      if (hooks.echoBeaconPoll) hooks.echoBeaconPoll();
    } else if (!running && g_echoBeaconWasRunning && hooks.echoBeaconDump) {
      hooks.echoBeaconDump();
    }
    g_echoBeaconWasRunning = running;
  }
}

// The run request is withdrawn before the tracer is stopped, so it no longer asks for a trace
// while the services go down. Both file-level flags are reset, which lets Init run again.
void Shutdown() {
  if (!g_netInited) return;
  NetServiceHooks& hooks = ServiceHooks();
  RouteTracerRunRequest().store(0, std::memory_order_release);
  if (hooks.stopClusterTools) hooks.stopClusterTools();
  CachingFileDownloader::Shutdown();
  UpdateDownloader_Shutdown();
  if (hooks.destroyHttpClient) hooks.destroyHttpClient();
  Vesnor::async::AsyncService::Shutdown();
  g_netInited = false;
  g_echoBeaconWasRunning = false;
}

// Splits into views of the text first, then packs zero-terminated copies one after another into
// storage. With a space as separator, the text say "hi there" gives the tokens say at offset 0 and
// hi there at offset 5; the second copy starts at storage + 4, and used ends at 13. The offsets
// are pointer differences, so they count from the start of the original text, quotes included.
void SplitTokens(StringView text, const CharSet& separators, u32 limit, TokenList& out) {
  CORE_CHECK(limit <= TokenList::kMaxTokenText);
  out.count = 0;
  const StringView head(text.ptr, text.len < limit ? text.len : limit);
  Vector<StringView> parts;
  SplitString(head, separators, kSplitQuotes | kSplitSkipEmpty, parts, TokenList::kMaxTokens);
  u32 used = 0;
  for (const StringView& part : parts) {
    // Each copy and its terminator fit: the parts are disjoint spans of at most `limit` characters.
    std::memcpy(out.storage + used, part.ptr, part.len);
    out.storage[used + part.len] = 0;
    out.tokens[out.count] = out.storage + used;
    out.offsets[out.count] = u32(part.ptr - text.ptr);
    used += part.len + 1;
    ++out.count;
  }
}

// Exclusive or makes the result independent of the order in which the adapters are listed. It also
// means that an address listed twice cancels itself out, and that adapters which are skipped leave
// the value unchanged.
i32 MacHashOf(const AdapterAddress* adapters, u32 count) {
  u32 combined = 0;
  for (u32 i = 0; i < count; ++i) {
    if (adapters[i].hardwareType != ARPHRD_ETHER || adapters[i].length == 0) continue;
    combined ^= MurmurHash2(adapters[i].bytes, adapters[i].length, kMacHashSeed);
  }
  return i32(combined);
}

i32 GetMyMacHash() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    CORE_LOG(LOG_ERROR, "GetMyMacHash(): err = %d", errno);
    return 0;
  }
  Vector<AdapterAddress> adapters;
  for (struct ifaddrs* p = list; p; p = p->ifa_next) {
    // getifaddrs lists an adapter once per address, and ifa_addr may be null; the AF_PACKET entry
    // is the one that carries the hardware address.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_PACKET) continue;
    const struct sockaddr_ll* ll = reinterpret_cast<const struct sockaddr_ll*>(p->ifa_addr);
    AdapterAddress a;
    a.hardwareType = ll->sll_hatype;
    // sll_halen may name more bytes than the 8 that sll_addr holds, so the length is cut to keep
    // the copy inside the structure.
    a.length = u8(ll->sll_halen <= sizeof(ll->sll_addr) ? ll->sll_halen : sizeof(ll->sll_addr));
    std::memcpy(a.bytes, ll->sll_addr, a.length);
    adapters.PushBack(a);
  }
  // The addresses were copied into adapters, so the list can be released before hashing.
  freeifaddrs(list);
  return MacHashOf(adapters.Data(), adapters.Size());
}

i64 DictValueToInt64(const DictValue& value) { return value.ToInt64(); }

}  // namespace Net
