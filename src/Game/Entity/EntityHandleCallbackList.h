// Records {entity handle, callback} kept for another entity: for instance what must hear that an entity
// is removed (a joint that holds it). Records name their listener by handle, so a listener that is gone
// by the time the list runs is skipped instead of reached through a stale pointer.
//
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EngineEntity.h"

class EntityHandleCallbackList {
 public:
  using Callback = void (*)(EngineEntity* listener);

  void Add(EntityHandle listener, Callback callback) { m_records.PushBack(Record{listener, callback}); }
  // Drops every record of the listener; the last record takes each freed place.
  void Remove(EntityHandle listener);
  // Calls the callback of every record whose listener is still alive, in list order. The records are
  // walked from a copy: a callback may add or remove records of this list.
  void Invoke() const;
  // Takes the records out (the list is empty afterwards) and calls them as Invoke does: a list that
  // must run once.
  void InvokeOnce();
  void Clear() { m_records.Clear(); }

  u32 Count() const { return m_records.Size(); }
  bool Has(EntityHandle listener) const;

 private:
  struct Record {
    EntityHandle listener;
    Callback callback;
  };
  static void Run(const Vector<Record>& records);
  Vector<Record> m_records;
};
