/*
 * Collects named values in groups and hands them to listeners at a set period. StatGroup::Init
 * allocates fixed arrays and registers the group; the FindOrAdd calls hand out pointers into those
 * arrays, and Update, on the main thread, averages the sums, takes the counters and passes the
 * whole block to StatsRegistry::Publish. Registry listeners hear about new groups and changed
 * items, while values go to the listeners subscribed to that group. Names, items and values live
 * in one locked page allocator and are not freed one by one, so the pointers stay put.
 */
#include "Core/Stats/Stats.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/LinearPageAllocator.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"

namespace {

void CheckMainThread() { CORE_CHECK(MainThreadId == 0 || IsMainThread()); }

// Copies a text into "Core/Stats" memory, terminated; null stays null.
const char* CopyText(StringView text) {
  if (!text.ptr) return nullptr;
  char* copy = static_cast<char*>(StatsAllocator::Get().Allocate(text.len + 1, 16));
  std::memcpy(copy, text.ptr, text.len);
  copy[text.len] = 0;
  return copy;
}

// A null stored text matches nothing, not even an empty one.
bool TextEquals(const char* a, StringView b) {
  return a && std::strlen(a) == b.len && std::memcmp(a, b.ptr, b.len) == 0;
}

}  // namespace

// RegisterGroup adds these sizes up to get the block size that Publish checks against, so an
// unknown type, at 0, adds no bytes.
u32 StatValueSize(u8 type) {
  switch (type) {
    case 0:
    case 1:
    case 2:
    case kStatCounterType: return 4;
    case 3:
    case 4: return 16;
    case 5: return 32;
    default: return 0;
  }
}

// ---- "Core/Stats" allocator ----

namespace {
struct StatsMemory {
  CriticalSection lock{500};
  LinearPageAllocator pages{"Core/Stats", 64 * 1024};
  u64 requests = 0;
};
StatsMemory& Memory() {
  static StatsMemory memory;
  return memory;
}
}  // namespace

void* StatsAllocator::Allocate(size_t size, size_t alignment) {
  StatsMemory& m = Memory();
  LockGuard<CriticalSection> guard(m.lock);
  ++m.requests;
  return m.pages.Allocate(size ? size : 1, alignment ? alignment : 16);
}

u64 StatsAllocator::BytesInUse() {
  LockGuard<CriticalSection> guard(Memory().lock);
  return Memory().pages.BytesInUse();
}

u64 StatsAllocator::PeakBytes() {
  LockGuard<CriticalSection> guard(Memory().lock);
  return Memory().pages.PeakBytesInUse();
}

u64 StatsAllocator::RequestCount() {
  LockGuard<CriticalSection> guard(Memory().lock);
  return Memory().requests;
}

StatsAllocator& StatsAllocator::Get() {
  static StatsAllocator allocator;
  return allocator;
}

// ---- registry ----

StatsRegistry::StatsRegistry() = default;

StatsRegistry::~StatsRegistry() {
  CORE_CHECK(m_listenerCount == 0);
  // Item storage belongs to the "Core/Stats" allocator, which frees only when it goes.
  for (u32 i = 0; i < m_groupCount; ++i) {
    m_groups[i].items = nullptr;
    m_groups[i].itemCount = 0;
  }
}

StatsRegistry& StatsRegistry::Get() {
  static StatsRegistry registry;
  return registry;
}

i64 StatsRegistry::StartTime() { return ProgramStartTimeMs.load(std::memory_order_relaxed); }

i32 StatsRegistry::FindGroup(StringView name) {
  for (u32 i = 0; i < m_groupCount; ++i) {
    if (m_groups[i].Name() == name) return static_cast<i32>(i);
  }
  return -1;
}

StatsRegistry::GroupsView StatsRegistry::Groups() { return {m_groups, m_groupCount}; }

// Groups that are already registered are not announced to the new listener, which has to read them
// from Groups(). Values need a separate AddGroupListener call.
void StatsRegistry::AddListener(StatsListener* listener) {
  CheckMainThread();
  CORE_CHECK(listener != nullptr);
  for (u32 i = 0; i < m_listenerCount; ++i) CORE_CHECK(m_listeners[i] != listener);
  CORE_CHECK(m_listenerCount < kStatsMaxListeners);
  m_listeners[m_listenerCount++] = listener;
}

void StatsRegistry::RemoveListener(StatsListener* listener) {
  CheckMainThread();
  for (u32 g = 0; g < m_groupCount; ++g) {
    for (auto& slot : m_groups[g].listeners) {
      // Reloaded for each slot, because a failed exchange overwrites it with the slot's content.
      StatsListener* expected = listener;
      slot.compare_exchange_strong(expected, nullptr);
    }
  }
  for (u32 i = 0; i < m_listenerCount; ++i) {
    if (m_listeners[i] == listener) {
      // The last listener fills the gap, so order is not kept: removing A from A, B, C leaves C,
      // B.
      m_listeners[i] = m_listeners[--m_listenerCount];
      m_listeners[m_listenerCount] = nullptr;
      return;
    }
  }
}

u32 StatsRegistry::AddGroupListener(StatsListener* listener, u32 group) {
  CheckMainThread();
  CORE_CHECK(group < m_groupCount && listener != nullptr);
  StatGroupRecord& record = m_groups[group];
  for (auto& slot : record.listeners) CORE_CHECK(slot.load() != listener);
  for (u32 i = 0; i < kStatsMaxListeners; ++i) {
    StatsListener* expected = nullptr;
    if (record.listeners[i].compare_exchange_strong(expected, listener)) return i;
  }
  return kStatsNoSlot;
}

u32 StatsRegistry::RemoveGroupListener(StatsListener* listener, u32 group) {
  CheckMainThread();
  CORE_CHECK(group < m_groupCount);
  StatGroupRecord& record = m_groups[group];
  for (u32 i = 0; i < kStatsMaxListeners; ++i) {
    StatsListener* expected = listener;
    // Without the null test, a null listener would match the first free slot and report it as
    // removed.
    if (listener && record.listeners[i].compare_exchange_strong(expected, nullptr)) return i;
  }
  return kStatsNoSlot;
}

u32 StatsRegistry::RegisterGroup(StringView name, const StatItem* items, u32 count) {
  CheckMainThread();
  CORE_CHECK(FindGroup(name) < 0);
  CORE_CHECK(m_groupCount < kStatsMaxGroups);
  const u32 index = m_groupCount;
  StatGroupRecord& record = m_groups[index];
  record.index = index;
  record.name = CopyText(name.ptr ? name : StringView("", 0));
  record.nameLength = name.len;
  record.items = static_cast<StatItem*>(StatsAllocator::Get().Allocate(sizeof(StatItem) * (count ? count : 1), 16));
  u32 dataSize = 0;
  for (u32 i = 0; i < count; ++i) {
    record.items[i] = items[i];
    dataSize += StatValueSize(items[i].type);
  }
  record.itemCount = count;
  record.dataSize = dataSize;
  for (auto& slot : record.listeners) slot.store(nullptr);
  // The count goes up once the record is complete and before the callbacks, so a listener can
  // already look the group up by its index.
  m_groupCount = index + 1;
  for (u32 i = 0; i < m_listenerCount; ++i) m_listeners[i]->OnGroupRegistered(record, record.Name(), dataSize);
  return index;
}

// Listeners get the caller's buffer, not a copy. StatGroup::Update clears values right after this
// returns, so a listener that needs them later has to copy them during the call.
void StatsRegistry::Publish(u32 index, const void* data, u32 size) {
  CheckMainThread();
  CORE_CHECK(index < m_groupCount);
  StatGroupRecord& record = m_groups[index];
  CORE_CHECK(size == record.dataSize);
  const f32 time = static_cast<f32>(g_FrameTimer.realTime);
  for (auto& slot : record.listeners) {
    if (StatsListener* listener = slot.load(std::memory_order_acquire))
      listener->OnValuesPublished(record, time, data, size);
  }
}

// ---- group ----

void StatGroup::Init(StringView name, f32 periodSeconds, u32 capacity, StatsRegistry* registry) {
  CORE_CHECK(capacity > 0 && m_values == nullptr);
  StatsAllocator& memory = StatsAllocator::Get();
  m_registry = registry ? registry : &StatsRegistry::Get();
  m_capacity = capacity;
  m_period = periodSeconds;
  m_values = static_cast<f32*>(memory.Allocate(sizeof(f32) * capacity, 16));
  m_samples = static_cast<u32*>(memory.Allocate(sizeof(u32) * capacity, 16));
  m_resetFlags = static_cast<u8*>(memory.Allocate(capacity, 16));
  m_counters = static_cast<std::atomic<i32>*>(memory.Allocate(sizeof(std::atomic<i32>) * capacity, 16));
  for (u32 i = 0; i < capacity; ++i) new (&m_counters[i]) std::atomic<i32>(0);
  m_items = static_cast<StatItem*>(memory.Allocate(sizeof(StatItem) * capacity, 16));
  std::memset(m_values, 0, sizeof(f32) * capacity);
  std::memset(m_samples, 0, sizeof(u32) * capacity);
  std::memset(m_resetFlags, 0, capacity);
  for (u32 i = 0; i < capacity; ++i) {
    m_items[i] = StatItem{};
    // Unused slots get a 4-byte type so that the full capacity is registered at once: 10 slots
    // give 40 bytes, and adding items later leaves the published size as it is.
    m_items[i].type = 2;
  }
  m_itemCount.store(0);
  m_lastPublish = 0;
  m_itemsChanged = true;
  m_index = m_registry->RegisterGroup(name, m_items, capacity);
}

// With a description, an item is identified by description and parameter, and the name is ignored;
// without one, by name alone. The same description with parameters 1 and 2 thus gives two items. A
// match returns the existing slot and ignores the unit, type and reset passed in.
f32* StatGroup::FindOrAddItem(StringView name, StringView unit, u8 type, bool reset, u8 kind, i32 parameter,
                              StringView description) {
  LockGuard<SpinLock> guard(m_lock);
  const u32 count = m_itemCount.load(std::memory_order_relaxed);
  for (u32 i = 0; i < count; ++i) {
    const StatItem& item = m_items[i];
    const bool match = description.len != 0 ? (TextEquals(item.description, description) && item.parameter == parameter)
                                            : TextEquals(item.name, name);
    if (match) return &m_values[i];
  }
  CORE_CHECK(count < m_capacity);
  StatItem& item = m_items[count];
  item.name = CopyText(name);
  item.unit = CopyText(unit);
  item.description = CopyText(description);
  item.type = type;
  item.kind = kind;
  item.parameter = parameter;
  m_resetFlags[count] = reset ? 1 : 0;
  // Stored last with release order, so a thread that acquires the new count also sees the item's
  // fields filled in.
  m_itemCount.store(count + 1, std::memory_order_release);
  m_itemsChanged = true;
  return &m_values[count];
}

std::atomic<i32>* StatGroup::FindOrAddCounter(StringView name, StringView description, bool reset) {
  LockGuard<SpinLock> guard(m_lock);
  const u32 count = m_itemCount.load(std::memory_order_relaxed);
  for (u32 i = 0; i < count; ++i) {
    if (!TextEquals(m_items[i].name, name)) continue;
    CORE_CHECK(m_items[i].type == kStatCounterType);
    return &m_counters[i];
  }
  CORE_CHECK(count < m_capacity);
  StatItem& item = m_items[count];
  item.name = CopyText(name);
  item.unit = CopyText(StringView());
  item.description = CopyText(description);
  item.type = kStatCounterType;
  item.kind = 0;
  item.parameter = 0;
  m_resetFlags[count] = reset ? 1 : 0;
  m_itemCount.store(count + 1, std::memory_order_release);
  m_itemsChanged = true;
  return &m_counters[count];
}

// Update stores a counter's integer bits in the float array, so they are copied back out as bits;
// read as a float, a count of 1 would show as about 1.4e-45. This is the count at the last
// publish, not the live one.
i32 StatGroup::CounterValue(u32 i) const {
  i32 v;
  std::memcpy(&v, &m_values[i], sizeof v);
  return v;
}

void StatGroup::Update() {
  CheckMainThread();
  StatGroupRecord* record = m_registry->Group(m_index);
  CORE_CHECK(record != nullptr);
  if (m_itemsChanged) {
    CORE_CHECK(record->itemCount == m_capacity);
    CORE_CHECK(record->dataSize == m_capacity * sizeof(f32));
    {
      LockGuard<SpinLock> guard(m_lock);
      for (u32 i = 0; i < m_capacity; ++i) record->items[i] = m_items[i];
      m_itemsChanged = false;
    }
    // Runs after the lock is released, so slow listeners do not hold up threads that are adding
    // items.
    for (u32 i = 0; i < m_registry->ListenerCount(); ++i) {
      m_registry->Listener(i)->OnGroupChanged(*record, record->items, record->itemCount);
    }
  }
  const f64 now = g_FrameTimer.realTime;
  // Measured from the last actual publish: with a period of 0.5 and a publish at 10.0, an update
  // at 10.4 returns, one at 10.6 publishes, and the next is due from 11.1.
  if (now - m_lastPublish < m_period) return;
  const u32 count = ItemCount();
  for (u32 i = 0; i < count; ++i) {
    if (m_items[i].type == kStatCounterType) {
      // Increments that land between this read and the reset belong to the next period.
      const i32 n = m_resetFlags[i] ? m_counters[i].exchange(0, std::memory_order_relaxed)
                                    : m_counters[i].load(std::memory_order_relaxed);
      std::memcpy(&m_values[i], &n, sizeof n);
    } else if (m_samples[i] != 0) {
      // Turns a sum into an average: 30 over 3 samples becomes 10. With no samples the value goes
      // out as it stands.
      m_values[i] /= static_cast<f32>(m_samples[i]);
    }
  }
  m_registry->Publish(m_index, m_values, m_capacity * sizeof(f32));
  m_lastPublish = now;
  // Clearing waits until Publish has returned, as listeners read m_values directly. Counters are
  // left out: the exchange above already reset them, and CounterValue still needs the published
  // number. Using the same count as before spares items added in between.
  for (u32 i = 0; i < count; ++i) {
    if (m_resetFlags[i] && m_items[i].type != kStatCounterType) {
      m_values[i] = 0;
      m_samples[i] = 0;
    }
  }
}
