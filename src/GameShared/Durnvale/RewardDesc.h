// A reward as the settings carry it. The reward definitions own what a reward grants and how it is
// checked; until they land a reward is the JSON object it came as, kept whole so that nothing is lost
// on writing it back, and it grants nothing when that object is empty.
#pragma once
#include "Core/Types/Dict.h"

struct RewardDesc {
  Dict content;

  void ReadFromDict(const Dict& in) { content = in; }
  void WriteToDict(Dict& out) const {
    for (u32 i = 0; i < content.Count(); ++i) out.GetOrAddByKey(content.KeyAt(i)).Assign(content.ValueAt(i));
  }
  bool IsEmpty() const { return content.Count() == 0; }
};
