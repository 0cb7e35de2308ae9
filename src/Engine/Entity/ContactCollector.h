// The contact collector: turns the physics world's per-step reports into entity events with a
// beginning and an end.
//
// Pairs of entities (the smaller handle, compared as signed, first; an entity with itself ignored) are
// remembered between steps in two record vectors with hash indexes: overlapping pairs (trigger
// volumes) and touching pairs (contact manifolds, keeping the deepest point). Each step appends
// begin, stay and end events; `Dispatch`, once per frame after the deletion sweep, keeps the
// entities' overlap and touch lists current and calls `OnTriggerEnter`, `OnTriggerLeave`,
// `OnTriggerStay` and `OnCollision`, skipping an entity whose handle no longer resolves.
// `PhysicsListener` is what the physics world calls: it feeds the collector and passes every
// notification on to an optional inner listener.
//
// Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsEvents.h"

class EntityWorld;

struct OverlapRecord {
  enum State : i32 { BEGIN = 0, END = 1, STAY = 2, REMOVED = -1 };
  i32 state;
  EntityHandle first;
  EntityHandle second;
  u32 step;
};

struct ContactSide {
  const ReportedObject* object;
  const PhysicsObjectOwner* owner;
  Vec3 point;   // the contact point on this side
  Vec3 normal;  // as seen from this side
  u32 surfaceId;
};

struct ContactData {
  ContactSide sides[2];  // [0] the pair's first entity, [1] its second
  f32 distance;
  f32 closingSpeed;  // m/s, as the step's report gave it (0: not known)
};

struct ContactRecord {
  enum State : i32 { BEGIN = 0, STAY = 1, END = 2, REMOVED = -1 };
  i32 state;
  EntityHandle first;
  EntityHandle second;
  ContactData data;
  u32 step;
};

struct ContactEvent {
  i32 state;  // ContactRecord::State
  EntityHandle first;
  EntityHandle second;
  ContactData data;  // zeros for an end event

  // The state doubles as the physics layer's handled mark: only a contact's begin event is new, and
  // what reacts to impacts (impact sounds and effects, splashes) passes over the others, which would
  // repeat the reaction every step while two bodies keep touching.
  bool Handled() const { return state != ContactRecord::BEGIN; }
};

class ContactCollector {
 public:
  static constexpr u32 kBuckets = 1024;
  static constexpr u32 kReserve = 256;

  // `world`: where the entities' physics components (their overlap and touch lists) are found; may
  // be null, then only the handlers run.
  explicit ContactCollector(EntityWorld* world = nullptr);

  void TrackOverlaps(const PhysicsStepReport& report);
  void TrackContacts(const PhysicsStepReport& report);
  void Dispatch();
  // Forgets every remembered pair and undelivered event (a level reset: the entities are gone).
  void Clear();
  // Room for this many remembered pairs of each kind (and their events over a frame of `steps`
  // sub-steps), index links included, so that a later new high of pairs within it takes no heap block.
  // A smaller figure keeps the room; past it the records grow as before.
  // The rigid objects' touch and overlap lists get room with it: a list past its inline room takes a
  // kept block (one for each list that many pairs may spill at once).
  void KeepRoomFor(u32 pairs, u32 steps);
  u32 PairRoom() const { return m_pairRoom; }
  // The lists' kept blocks not in use now (every collector's).
  static u32 SpareListBlocks();

  const Vector<OverlapRecord>& OverlapEvents() const { return m_overlapEvents; }
  const Vector<ContactEvent>& ContactEvents() const { return m_contactEvents; }
  u32 OverlapPairCount() const { return m_overlaps.Size(); }
  u32 ContactPairCount() const { return m_contacts.Size(); }

  static u32 PairHash(EntityHandle first, EntityHandle second);

 private:
  template <class Record>
  static u32 FindOrAdd(Vector<Record>& records, HashIndex& index, EntityHandle first, EntityHandle second,
                       const Record& fresh);
  template <class Record>
  static void RemoveFinished(Vector<Record>& records, HashIndex& index, i32 finishedState);

  EntityWorld* m_world;
  u32 m_pairRoom = 0;
  Vector<OverlapRecord> m_overlaps;
  HashIndex m_overlapIndex;
  Vector<OverlapRecord> m_overlapEvents;
  Vector<ContactRecord> m_contacts;
  HashIndex m_contactIndex;
  Vector<ContactEvent> m_contactEvents;
};

class PhysicsListener final : public PhysicsEventListener {
 public:
  PhysicsListener(ContactCollector& collector, PhysicsEventListener* inner = nullptr)
      : m_collector(collector), m_inner(inner) {}
  void Notify1(void* data) override {
    if (m_inner) m_inner->Notify1(data);
  }
  void Notify2(void* data) override {
    if (m_inner) m_inner->Notify2(data);
  }
  void OnStepReport(const PhysicsStepReport& report) override;
  u32 Query4(void* data) override { return m_inner ? m_inner->Query4(data) : 0; }
  void Notify5(void* data) override {
    if (m_inner) m_inner->Notify5(data);
  }
  void Notify6(void* data) override {
    if (m_inner) m_inner->Notify6(data);
  }
  f32 Query7(void* data) override { return m_inner ? m_inner->Query7(data) : 3.4028235e38f; }

 private:
  ContactCollector& m_collector;
  PhysicsEventListener* m_inner;
};
