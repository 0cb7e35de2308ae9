// Statistics groups: named, fixed lists of live numbers (memory, traffic, server objects, sound ...)
// that their owners update every frame and that are averaged and handed to listeners (debug overlays,
// metric reporters) at each group's period.
//
// `StatsRegistry` holds at most 128 group records and 7 global listeners; each group has 7 listener
// slots. `StatGroup` is the producer's side: its value slots are written directly by the producing
// code, and `StatGroup::Update` averages and publishes them. All memory comes from the "Core/Stats"
// allocator, which never frees before it is destroyed.
//
// Threads: registration, publication, updates and listener changes run on the main thread (checked);
// `StatGroup::FindOrAddItem` takes the group's spin lock, and producers may write value slots from the
// threads that own the measured work. Misuse (duplicate group or listener, capacity exceeded, size
// mismatch, wrong thread) traps.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Memory/Allocator.h"

struct StatItem {
  const char* name = nullptr;
  const char* unit = nullptr;
  u8 type = 0;  // value size: 0, 1, 2, 6 → 4 bytes; 3, 4 → 16 bytes; 5 → 32 bytes
  u8 kind = 0;
  i32 parameter = 0;
  const char* description = nullptr;
};

// Item type of an integer counter (`StatGroup::FindOrAddCounter`): its value word holds an i32.
constexpr u8 kStatCounterType = 6;

// Bytes of one value of that item type (0 for an unknown type).
u32 StatValueSize(u8 type);

class StatsListener;

constexpr u32 kStatsMaxGroups = 128;
constexpr u32 kStatsMaxListeners = 7;
constexpr u32 kStatsNoSlot = 7;

struct StatGroupRecord {
  u32 index = 0;
  const char* name = nullptr;  // copied, terminated
  u32 nameLength = 0;
  StatItem* items = nullptr;
  u32 itemCount = 0;
  u32 dataSize = 0;
  std::atomic<StatsListener*> listeners[kStatsMaxListeners] = {};

  StringView Name() const { return StringView(name, nameLength); }
};

class StatsListener {
 public:
  virtual void OnValuesPublished(const StatGroupRecord& group, f32 time, const void* data, u32 size) = 0;
  virtual void OnGroupChanged(const StatGroupRecord& group, const StatItem* items, u32 count) = 0;
  virtual void OnGroupRegistered(const StatGroupRecord& group, StringView name, u32 dataSize) = 0;

 protected:
  ~StatsListener() = default;
};

// The "Core/Stats" allocator: bumps through 64 KB pages under its own lock; Free does nothing.
class StatsAllocator final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void*, size_t, size_t) override {}
  u64 BytesInUse();
  u64 PeakBytes();
  u64 RequestCount();
  static StatsAllocator& Get();
};

class StatsRegistry {
 public:
  struct GroupsView {
    StatGroupRecord* groups;
    u32 count;
  };

  StatsRegistry();
  // Traps while global listeners are registered.
  virtual ~StatsRegistry();
  StatsRegistry(const StatsRegistry&) = delete;
  StatsRegistry& operator=(const StatsRegistry&) = delete;

  // Unix ms when the process started.
  virtual i64 StartTime();
  // Same length and bytes; -1 when not registered.
  virtual i32 FindGroup(StringView name);
  virtual GroupsView Groups();
  virtual void AddListener(StatsListener* listener);
  // Also clears the listener from every group's slots.
  virtual void RemoveListener(StatsListener* listener);
  // The slot taken (0-6), or 7 when the group has no free slot.
  virtual u32 AddGroupListener(StatsListener* listener, u32 group);
  // The slot it was in, or 7.
  virtual u32 RemoveGroupListener(StatsListener* listener, u32 group);

  u32 RegisterGroup(StringView name, const StatItem* items, u32 count);
  // `size` must be the group's data size.
  void Publish(u32 index, const void* data, u32 size);

  StatGroupRecord* Group(u32 index) { return index < m_groupCount ? &m_groups[index] : nullptr; }
  u32 ListenerCount() const { return m_listenerCount; }
  StatsListener* Listener(u32 i) const { return i < m_listenerCount ? m_listeners[i] : nullptr; }

  // The process's registry.
  static StatsRegistry& Get();

 private:
  StatGroupRecord m_groups[kStatsMaxGroups];
  u32 m_groupCount = 0;
  StatsListener* m_listeners[kStatsMaxListeners] = {};
  u32 m_listenerCount = 0;
};

// The producer's side of one group. Usually a static object set up on first use.
class StatGroup {
 public:
  StatGroup() = default;
  StatGroup(const StatGroup&) = delete;
  StatGroup& operator=(const StatGroup&) = delete;

  // Allocates the arrays (cleared), sets every item's type to 2 and registers the group with all
  // `capacity` items. Null registry: the process's.
  void Init(StringView name, f32 periodSeconds, u32 capacity, StatsRegistry* registry = nullptr);

  // The value slot of the item: with a description, the item of equal description and parameter;
  // without, the item of that name; else a new item (the count must stay below the capacity).
  f32* FindOrAddItem(StringView name, StringView unit, u8 type, bool reset, u8 kind, i32 parameter,
                     StringView description);
  // An integer counter (item type kStatCounterType) that any thread adds to with atomic increments: found by name or
  // added like FindOrAddItem. Update publishes its count as a 32-bit integer in the item's value word
  // (not averaged) and, with reset, starts it again at 0. Asking for a name that holds a float item
  // traps.
  std::atomic<i32>* FindOrAddCounter(StringView name, StringView description, bool reset);
  // The sample-count slot belonging to a value slot from FindOrAddItem.
  u32* SampleSlot(const f32* valueSlot) { return &m_samples[valueSlot - m_values]; }
  // Adds one sample to an item: value += v, count += 1.
  void AddSample(f32* valueSlot, f32 v) {
    *valueSlot += v;
    ++*SampleSlot(valueSlot);
  }

  // Once per frame on the main thread: copies changed items into the record, and at the period
  // averages the values, publishes them and resets the items that have the reset flag.
  void Update();

  u32 ItemCount() const { return m_itemCount.load(std::memory_order_acquire); }
  u32 Capacity() const { return m_capacity; }
  u32 RegistryIndex() const { return m_index; }
  f32 Period() const { return m_period; }
  f64 LastPublishTime() const { return m_lastPublish; }
  const StatItem& Item(u32 i) const { return m_items[i]; }
  f32 Value(u32 i) const { return m_values[i]; }
  // The last published count of a counter item.
  i32 CounterValue(u32 i) const;

 private:
  std::atomic<u32> m_itemCount{0};
  u32 m_capacity = 0;
  u32 m_index = 0;
  f32 m_period = 0;
  f64 m_lastPublish = 0;
  f32* m_values = nullptr;
  u32* m_samples = nullptr;
  u8* m_resetFlags = nullptr;
  std::atomic<i32>* m_counters = nullptr;  // one per item; only counter items use theirs
  StatItem* m_items = nullptr;
  StatsRegistry* m_registry = nullptr;
  SpinLock m_lock;
  bool m_itemsChanged = false;
};
