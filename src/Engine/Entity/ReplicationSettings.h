// The channel table of an owner of replicated state (an entity or a world system): how many channels
// it has and the mode of each. Game thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct ReplicationSettings {
  i32 channelCount = 0;
  Vector<u32> channels;  // entries past the end read 0

  // Sets channel `index`; true when the stored value changed. An index at or past the channel count
  // is an ERROR (false); a zero past the vector's end changes nothing.
  bool SetChannelValue(i32 index, u32 value);
};
