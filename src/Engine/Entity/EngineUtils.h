// Small routines of the engine's entity layer that other subsystems call: the channel table of
// replication settings, the text form of a render mask and the teardown of a completion-callback list.
// Each is independent. Game thread, except where a type says otherwise.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/Allocator.h"
#include "Core/Text/StaticString.h"

struct ReplicationSettings {
  i32 channelCount = 0;
  Vector<u32> channels;  // entries past the end read 0

  // Sets channel `index`; true when the stored value changed. An index at or past the channel count
  // is an ERROR (false); a zero past the vector's end changes nothing.
  bool SetChannelValue(i32 index, u32 value);
};

// "All" for 3, "Dynamic" for 1, "Cinematic" for 2; other masks join the names of the rows they share
// a bit with by "|"; cut at 512 characters.
void FormatRenderMask(u32 mask, StaticString512_t& text);

// Pending completion callbacks of a loader object, called once each when it is destroyed.
struct CallbackList {
  using Callback = void (*)(void* userData, void* context);
  struct Entry {
    void* userData;
    Callback callback;
    i32 id;
  };

  explicit CallbackList(IAllocator* allocator = nullptr) : entries(allocator) {}
  // Calls every entry with user data (a set entry without a context or callback is a broken
  // invariant), clears it, then releases the storage. The list can be used again afterwards.
  void Destroy();

  Vector<Entry> entries;
  void* context = nullptr;
  CriticalSection lock;
};
