/*
 * Puts the address of every set object named below into one static table, so code that must touch
 * all sets can loop over a pointer and a count.
 */
#include "GameShared/ServerObject/SOMessageSets.h"

#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODedicatedServerMessages.h"
#include "GameShared/ServerObject/SOExhibitionMessages.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "GameShared/ServerObject/SORegistryMessages.h"

const SOMessageSet* const* SOAllMessageSets(u32& count) {
  // The Set() calls run once, on the first call of this function; later calls reuse the stored
  // pointers, which stay valid until exit.
  static const SOMessageSet* const sets[] = {
      &SOContainerP::Set(), &RPCP::Set(),         &GameDataP::Set(), &SORegistryP::Set(),
      &MMP::Set(),          &LBoards::Set(),      &DSProto::Set(),   &DSRPCP::Set(),
      &DSFarmP::Set(),      &AH::Set(),           &BEProto::Set(),   &BlueprintJamProto::Set(),
      &BrawlProto::Set(),   &ContestProto::Set(), &Leviathan::Set(), &ChatProto::Set()};
  // Derived from the initializer, 16 entries now, so adding a set to the list changes the count
  // too.
  count = u32(sizeof sets / sizeof sets[0]);
  return sets;
}
