#include "Game/AI/BehaviorControllerRegistry.h"

#include <atomic>

#include "Core/Base/Assert.h"

namespace {
BehaviorControllerRegistry s_registries[BehaviorControllerRegistry::kRegistries];
std::atomic<u16> s_lastTypeId{0};
}  // namespace

void BehaviorParameterList::Append(const BehaviorParameterEntry& entry) {
  CORE_CHECK(m_count < m_capacity);
  m_entries[m_count++] = entry;
}

const BehaviorParameterEntry& BehaviorParameterList::At(u32 index) const {
  CORE_CHECK(index < m_count);
  return m_entries[index];
}

const BehaviorParameterEntry* BehaviorParameterList::Find(StringView name) const {
  for (const BehaviorParameterEntry& e : *this)
    if (e.name && StringView(e.name) == name) return &e;
  return nullptr;
}

BehaviorControllerRegistry& BehaviorControllerRegistry::Get(u32 index) {
  CORE_CHECK(index < kRegistries);
  return s_registries[index];
}

u16 BehaviorControllerRegistry::NextTypeId() {
  const u16 id = static_cast<u16>(s_lastTypeId.fetch_add(1, std::memory_order_relaxed) + 1);
  // 0 marks "no type"; running the counter round is a broken invariant.
  CORE_CHECK(id != 0);
  return id;
}

void BehaviorControllerRegistry::Add(const BehaviorControllerRecord& record) {
  CORE_CHECK(record.name != nullptr);
  CORE_CHECK(m_count < kCapacity);
  CORE_CHECK(Find(StringView(record.name)) == nullptr);
  m_records[m_count++] = record;
}

const BehaviorControllerRecord& BehaviorControllerRegistry::At(u32 index) const {
  CORE_CHECK(index < m_count);
  return m_records[index];
}

const BehaviorControllerRecord* BehaviorControllerRegistry::Find(StringView name) const {
  for (u32 i = 0; i < m_count; ++i)
    if (StringView(m_records[i].name) == name) return &m_records[i];
  return nullptr;
}
