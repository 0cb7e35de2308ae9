#include "GameShared/ServerObject/SOMessageSets.h"

#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "GameShared/ServerObject/SORegistryMessages.h"

const SOMessageSet* const* SOAllMessageSets(u32& count) {
  static const SOMessageSet* const sets[] = {&SOContainerP::Set(), &RPCP::Set(), &GameDataP::Set(),
                                             &SORegistryP::Set(),  &MMP::Set(),  &LBoards::Set()};
  count = u32(sizeof sets / sizeof sets[0]);
  return sets;
}
