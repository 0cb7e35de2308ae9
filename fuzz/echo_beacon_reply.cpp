// Echo-beacon replies of any bytes: a reply completes at most one pending request of the target it
// was sent to, and never more replies are counted than requests were sent.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/Text/Random.h"
#include "Net/EchoBeaconClient.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 4096) return 0;
  EchoBeaconClient client;  // closed again at the end, so nothing outlives the run
  EchoBeaconClient* c = &client;
  LehmerRandom::Global().Seed(1);  // the first sequence number is then 139735136
  client.Start();
  EchoBeaconHost hosts[2];
  hosts[0].name.Assign(StringView("a"));
  hosts[0].address.host = 0x7F000001;
  hosts[0].address.port = 9;  // discard: nothing answers
  hosts[1] = hosts[0];
  c->SetTargets(hosts, 2);
  for (int i = 0; i < 4; ++i) c->SendNext();
  const u32 pendingBefore = c->Pending().Size();
  c->OnResponse(0, reinterpret_cast<const char*>(input), static_cast<u32>(size));
  const u32 pendingAfter = c->Pending().Size();
  Require(pendingAfter == pendingBefore || pendingAfter + 1 == pendingBefore);
  u32 replies = 0;
  for (const EchoBeaconTarget& t : c->Targets()) replies += t.replies;
  Require(replies == pendingBefore - pendingAfter);
  return 0;
}
