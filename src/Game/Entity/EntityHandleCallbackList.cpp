/*
 * Stores callbacks and runs them for a subject entity. Records with a plain function are called
 * directly; the others name a listener by handle, which is looked up at the moment of the call, so
 * a listener that no longer resolves is skipped.
 */
#include "Game/Entity/EntityHandleCallbackList.h"

#include <utility>

#include "Core/Containers/InlineVector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// Lists hold a few records; a run over more spills its copy to the heap.
constexpr u32 kStackRecords = 32;
}  // namespace

void EntityHandleCallbackList::Remove(EntityHandle listener) {
  for (u32 i = 0; i < m_records.Size();) {
    if (m_records[i].listener != listener || m_records[i].plain) {
      ++i;
      continue;
    }
    // The last record fills the gap and `i` stays put, so the moved record is checked too. Order
    // is not kept.
    m_records[i] = m_records.Back();
    m_records.PopBack();
  }
}

bool EntityHandleCallbackList::Has(EntityHandle listener) const {
  for (const Record& r : m_records)
    if (r.listener == listener && !r.plain) return true;
  return false;
}

void EntityHandleCallbackList::Run(const Record* records, u32 count, EngineEntity* subject) {
  for (u32 i = 0; i < count; ++i) {
    const Record& r = records[i];
    if (r.plain) {
      r.plain(subject);
      continue;
    }
    EngineEntity* listener = EntityIdTable::GetAs<BaseEntity>(r.listener);
    if (!listener) continue;
    if (r.handler)
      r.handler(listener, subject);
    else
      r.callback(listener);
  }
}

void EntityHandleCallbackList::Invoke(EngineEntity* subject) const {
  const u32 count = m_records.Size();
  if (count == 0) return;
  // Runs over a copy, since a callback may add or remove records and so move the list's storage.
  InlineVector<Record, kStackRecords> copy;
  for (const Record& r : m_records) copy.PushBack(r);
  Run(copy.begin(), copy.Size(), subject);
}

void EntityHandleCallbackList::InvokeOnce(EngineEntity* subject) {
  if (m_records.Size() == 0) return;
  Vector<Record> taken = std::move(m_records);
  // The list is emptied before the run, so records added by a callback wait for the next
  // invocation.
  m_records = Vector<Record>();
  Run(taken.begin(), taken.Size(), subject);
}
