// Records {entity handle, callback} kept for another entity: for instance what must hear that an entity
// is removed (a joint that holds it). Records name their listener by handle and the handle is resolved
// when the list runs, so a listener that is gone by then (freed, or not a game entity) is skipped
// instead of reached through a stale pointer. A record may instead hold a plain callback, which needs
// no listener and is always called.
//
// A run walks a copy of the records kept on the stack (the heap only past 32 records): callbacks may
// add or remove records of the list, or remove the list's owner, and records added during a run wait
// for the next one. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EngineEntity.h"

class EntityHandleCallbackList {
 public:
  // The listener alone.
  using Callback = void (*)(EngineEntity* listener);
  // The listener and the subject the list runs for (the entity being removed, for instance).
  using Handler = void (*)(EngineEntity* listener, EngineEntity* subject);
  // No listener: the subject alone.
  using PlainCallback = void (*)(EngineEntity* subject);

  void Add(EntityHandle listener, Callback callback) { m_records.PushBack(Record{listener, callback, nullptr, nullptr}); }
  void Add(EntityHandle listener, Handler handler) { m_records.PushBack(Record{listener, nullptr, handler, nullptr}); }
  void AddPlain(PlainCallback callback) { m_records.PushBack(Record{kNoEntityHandle, nullptr, nullptr, callback}); }
  // Drops every record of the listener; the last record takes each freed place.
  void Remove(EntityHandle listener);
  // Calls every record, in list order, with `subject`: a plain callback always, a listener's callback
  // when its handle resolves to a live game entity.
  void Invoke(EngineEntity* subject = nullptr) const;
  // Takes the records out (the list is empty afterwards) and calls them as Invoke does: a list that
  // must run once.
  void InvokeOnce(EngineEntity* subject = nullptr);
  void Clear() { m_records.Clear(); }

  u32 Count() const { return m_records.Size(); }
  bool Has(EntityHandle listener) const;

 private:
  struct Record {
    EntityHandle listener;
    Callback callback;
    Handler handler;
    PlainCallback plain;
  };
  static void Run(const Record* records, u32 count, EngineEntity* subject);
  Vector<Record> m_records;
};
