// Seed lists of any bytes: every seed kept has an address and a tier other than -1, and the list is in
// ascending tier order.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/ContentUpdate/ContentUpdateSource.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  Vector<CdnSeed> seeds;
  if (ReadCdnSeedList(StringView(reinterpret_cast<const char*>(input), u32(size)), seeds) != ErrorCode::OK) return 0;
  for (u32 i = 0; i < seeds.Size(); ++i) {
    Require(!seeds[i].url.Empty() && seeds[i].tier != -1 && seeds[i].enabled && seeds[i].inFlight == 0);
    if (i > 0) Require(seeds[i - 1].tier <= seeds[i].tier);
  }
  return 0;
}
