// One timed gift the back end hands to the players of a game module who meet its conditions, with a
// localized message and the reward. The giveaways storage holds the list and checks it.
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/Condition.h"
#include "GameShared/Durnvale/RewardDesc.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/SettingsFields.h"

struct Giveaway {
  TimeInterval timeInterval;
  i32 gameModule = 0;  // an EGameModule; reading gives 3 for a missing or unknown name
  RewardDesc attachments;
  LocalizedMessageSet localizedSet;
  Vector<Condition> conditions;
  bool giveMissing = false;
  bool showInRewardWnd = false;  // the reward window instead of the corner button
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};
