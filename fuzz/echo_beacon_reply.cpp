// Echo-beacon replies of any bytes: a reply completes at most one pending request of the target it
// was sent to, and never more replies are counted than requests were sent.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/EchoBeaconClient.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 4096) return 0;
  static EchoBeaconClient* s_client = [] {
    auto* c = new EchoBeaconClient;
    c->Start();
    return c;
  }();
  EchoBeaconHost hosts[2];
  hosts[0].name.Assign(StringView("a"));
  hosts[0].address.host = 0x7F000001;
  hosts[0].address.port = 9;  // discard: nothing answers
  hosts[1] = hosts[0];
  s_client->SetTargets(hosts, 2);
  for (int i = 0; i < 4; ++i) s_client->SendNext();
  const u32 pendingBefore = s_client->Pending().Size();
  s_client->OnResponse(0, reinterpret_cast<const char*>(input), static_cast<u32>(size));
  const u32 pendingAfter = s_client->Pending().Size();
  Require(pendingAfter == pendingBefore || pendingAfter + 1 == pendingBefore);
  u32 replies = 0;
  for (const EchoBeaconTarget& t : s_client->Targets()) replies += t.replies;
  Require(replies == pendingBefore - pendingAfter);
  return 0;
}
