// Settings records of any bytes: the first byte picks a record type, the rest is its JSON text. Reading
// never fails, a check only appends to its text, and a record's written form settles: reading what it
// wrote and writing again gives the same document from the second pass on (the first pass may still
// normalise, e.g. times before 1970 or milliseconds, which are not written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "FuzzSupport.h"
#include "GameShared/AccessSettings.h"
#include "GameShared/ClusterSettings.h"
#include "GameShared/ContestSettings.h"
#include "GameShared/LeaderboardsSettings.h"
#include "GameShared/MatchmakingSettings.h"
#include "GameShared/OffersSettings.h"
#include "GameShared/ShopSettings.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

template <class T>
void Written(const T& record, Dict& out) {
  out.Clear();
  record.WriteToDict(out);
}

template <class T>
void Settles(const Dict& content, bool check) {
  T first;
  first.ReadFromDict(content);
  if (check) {
    String errors;
    if constexpr (requires { first.Validate(errors); }) (void)first.Validate(errors);
  }
  Dict pass1, pass2, pass3;
  Written(first, pass1);
  T second;
  second.ReadFromDict(pass1);
  Written(second, pass2);
  T third;
  third.ReadFromDict(pass2);
  Written(third, pass3);
  Require(Dict::Equals(pass2, pass3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 262144) return 0;
  Dict content;
  if (!ParseJSONToDict(StringView(reinterpret_cast<const char*>(input + 1), u32(size - 1)), content)) return 0;
  switch (input[0] % 11) {
    case 0: Settles<ShopItemsConfig>(content, true); break;
    case 1: Settles<GameModulesContainer>(content, true); break;
    case 2: Settles<NewsFeedPicture>(content, false); break;
    case 3: Settles<LeaderboardsSettings>(content, true); break;
    case 4: Settles<ContestSettings>(content, true); break;
    case 5: Settles<MMShardingContainer>(content, true); break;
    case 6: Settles<DurnvaleServerConfig>(content, true); break;
    case 7: Settles<KubeConfig>(content, true); break;
    // Conditions keep their values as any JSON: offers and giveaways carry them.
    case 8: Settles<IngameOffers>(content, true); break;
    case 9: Settles<GiveawayContainer>(content, true); break;
    default: Settles<GameClientRemoteConfig>(content, true); break;
  }
  return 0;
}
