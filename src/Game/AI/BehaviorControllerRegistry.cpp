#include "Game/AI/BehaviorControllerRegistry.h"

#include <atomic>
#include <new>

#include "Core/Base/Assert.h"

namespace {
std::atomic<u16> s_lastTypeId{0};

// A record's name equals the text: compared in place, without measuring every record's name first.
inline bool NameIs(const char* text, StringView name) {
  for (size_t i = 0; i < name.len; ++i)
    if (text[i] != name.ptr[i] || !text[i]) return false;
  return text[name.len] == 0;
}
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
    if (e.name && NameIs(e.name, name)) return &e;
  return nullptr;
}

BehaviorControllerRegistry& BehaviorControllerRegistry::Get(u32 index) {
  CORE_CHECK(index < kRegistries);
  // Made on first use: the static initialisers of every node file reach here in link order, on the
  // one start-up thread; the local statics make each exactly once.
  static BehaviorControllerRegistry s_tasks(kCapacities[0]);
  static BehaviorControllerRegistry s_functions(kCapacities[1]);
  static BehaviorControllerRegistry s_controllers(kCapacities[2]);
  BehaviorControllerRegistry* all[kRegistries] = {&s_tasks, &s_functions, &s_controllers};
  return *all[index];
}

u16 BehaviorControllerRegistry::NextTypeId() {
  const u16 id = static_cast<u16>(s_lastTypeId.fetch_add(1, std::memory_order_relaxed) + 1);
  // 0 marks "no type"; running the counter round is a broken invariant.
  CORE_CHECK(id != 0);
  return id;
}

BehaviorControllerRegistry::BehaviorControllerRegistry(u32 capacity)
    : m_records(new BehaviorControllerRecord[capacity]), m_capacity(capacity) {}

BehaviorControllerRegistry::~BehaviorControllerRegistry() { delete[] m_records; }

void BehaviorControllerRegistry::Add(const BehaviorControllerRecord& record) {
  CORE_CHECK(record.name != nullptr);
  CORE_CHECK(m_count < m_capacity);
  m_records[m_count++] = record;
}

const BehaviorControllerRecord& BehaviorControllerRegistry::At(u32 index) const {
  CORE_CHECK(index < m_count);
  return m_records[index];
}

const BehaviorControllerRecord* BehaviorControllerRegistry::Find(StringView name) const {
  for (u32 i = 0; i < m_count; ++i)
    if (NameIs(m_records[i].name, name)) return &m_records[i];
  return nullptr;
}

const BehaviorControllerRecord* BehaviorControllerRegistry::Find(StringView name, u32 templateType) const {
  for (u32 i = 0; i < m_count; ++i)
    if (m_records[i].type.templateType == templateType && NameIs(m_records[i].name, name)) return &m_records[i];
  return nullptr;
}

const BehaviorControllerRecord* BehaviorControllerRegistry::FindById(u16 id) const {
  for (u32 i = 0; i < m_count; ++i)
    if (m_records[i].type.id == id) return &m_records[i];
  return nullptr;
}
