// The channel table of an owner of replicated state (an entity or a world system): how many channels
// it has and the mode of each. Game thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"

struct ReplicationSettings {
  i32 channelCount = 0;
  // Entries past the end read 0. Owners have a channel or two: the table stays inside the record, so
  // the entities a battle makes all the while (shots, drones, the parts of a respawned car) take no
  // heap block for it.
  InlineVector<u32, 4> channels;

  // Sets channel `index`; true when the stored value changed. An index at or past the channel count
  // is an ERROR (false); a zero past the vector's end changes nothing.
  bool SetChannelValue(i32 index, u32 value);
};
