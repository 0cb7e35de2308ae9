#include "Game/Entity/EntityHandleCallbackList.h"

#include <utility>

#include "Engine/Entity/EntityIdTable.h"

void EntityHandleCallbackList::Remove(EntityHandle listener) {
  for (u32 i = 0; i < m_records.Size();) {
    if (m_records[i].listener != listener) {
      ++i;
      continue;
    }
    m_records[i] = m_records.Back();
    m_records.PopBack();
  }
}

bool EntityHandleCallbackList::Has(EntityHandle listener) const {
  for (const Record& r : m_records)
    if (r.listener == listener) return true;
  return false;
}

void EntityHandleCallbackList::Run(const Vector<Record>& records) {
  for (const Record& r : records)
    if (EngineEntity* e = EntityIdTable::Get(r.listener); e && !e->IsRemoved()) r.callback(e);
}

void EntityHandleCallbackList::Invoke() const {
  Vector<Record> copy;
  copy.Reserve(m_records.Size());
  for (const Record& r : m_records) copy.PushBack(r);
  Run(copy);
}

void EntityHandleCallbackList::InvokeOnce() {
  Vector<Record> taken = std::move(m_records);
  m_records = Vector<Record>();
  Run(taken);
}
