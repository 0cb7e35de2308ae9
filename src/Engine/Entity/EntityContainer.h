// `EntityContainer`: the live entities of one entity world.
//
// It creates entities from definitions, gives them handles (and network ids where replicated), indexes
// them by name (FNV-1a, 8,192 buckets), GUID (XXH3-64, 131,072 buckets) and registered class, runs the
// per-frame think pass and deletes entities in a deferred sweep: a removed entity leaves the name and
// GUID indexes and the think set at once but stays in memory, in the alive set and resolvable through
// its handle until `SweepPendingDeletes` runs after the frame's game logic. Four two-level bit sets
// over handle indices (alive, think, pending delete, remove after think) always share one bit count,
// which grows with registrations and shrinks after sweeps. The container also carries the world's
// action event queue.
//
// Main thread only; no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Transform.h"
#include "Core/Text/String.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityIdTable.h"

struct ClassDescriptor;
class EngineEntity;
class EntityWorld;
class XmlNode;
struct EntityDef;

// Creation flags of CreateEntity.
enum EntityCreateFlags : u32 {
  ENTITY_CREATE_NO_PHYSICS = 1,
  ENTITY_CREATE_NO_NETWORK_ID = 2,
  ENTITY_CREATE_BACKGROUND_MODEL = 4,
};

class EntityContainer {
 public:
  static constexpr u32 kMaxLiveEntities = 4194304;
  static constexpr u32 kNameBuckets = 8192;
  static constexpr u32 kGuidBuckets = 131072;
  static constexpr u32 kReservedIndices = 16384;  // the handle indices the sets hold room for from the start

  explicit EntityContainer(EntityWorld* world);
  ~EntityContainer();
  EntityContainer(const EntityContainer&) = delete;
  EntityContainer& operator=(const EntityContainer&) = delete;

  // Null (with an ERROR) when the container is full, the definition's class is not a `requiredClass`,
  // the factory fails, the object is not an entity or no handle is left. `networkId` points at an id
  // given by the server, or at 0xFFFFFFFF (or is null) for none.
  EngineEntity* CreateEntity(const EntityDef* def, const ClassDescriptor& requiredClass, const Guid& guid, u32 nameId,
                             u32 layerMask, const XmlNode* xml, const Transform& transform, u32 flags,
                             const u32* networkId, bool levelEntity);
  // One entity of a level file ("Name", "Guid", "hideInCinematic"); null with an ERROR for an empty
  // name, a missing or null GUID, or a GUID already present.
  EngineEntity* ReadEntityFromXml(const XmlNode& element, const EntityDef* def, const u32* networkId);

  void RegisterEntity(EngineEntity* entity);
  // Called by the entity's Remove only.
  void RemoveEntity(EngineEntity* entity);
  // Destroys every entity at once (queued action events are dropped unfired).
  void Clear();
  void SweepPendingDeletes();

  EngineEntity* FindFirstByName(StringView name);
  EngineEntity* FindEntityByName(StringView name, const ClassDescriptor& cls);
  EngineEntity* FindEntityByGuid(const Guid& guid);
  void RenameEntity(EngineEntity* entity, u32 nameId);
  String MakeUniqueName(StringView prefix) const;

  // Calls fn(EngineEntity*) for every entity of the alive set in ascending slot order (one removed
  // this frame stays there until the sweep). fn must not create or remove entities.
  template <class Fn>
  void ForEachLive(Fn&& fn) const {
    m_alive.ForEach([&](u32 index) {
      if (EngineEntity* e = EntityIdTable::EntityAt(index)) fn(e);
    });
  }

  void RegisterClassLists(const ClassDescriptor* const* classes, u32 count);
  const Vector<EngineEntity*>* GetEntitiesOfClass(const ClassDescriptor& cls) const;
  // The list of `cls` (when listed) keeps room for `count` entities, so that as many alive at once
  // (shots and drones within their launchers' bound) join it without the heap. Never shrinks it.
  void KeepRoomInClassList(const ClassDescriptor& cls, u32 count);

  void ResizeSets(u32 n);
  // The think pass over every world; once per frame from the game logic.
  static void UpdateThinks(f32 dt);
  void RemoveAfterThink(EngineEntity* entity);
  // Used by EngineEntity::SetThinkEnabled.
  void SetThinkBit(u32 index, bool on);

  EntityWorld* World() const { return m_world; }
  ActionEventQueue& Events() { return m_events; }
  u32 LiveCount() const { return m_liveCount; }
  u32 SetBitCount() const { return m_alive.Size(); }
  bool IsAlive(u32 index) const { return index < m_alive.Size() && m_alive.Test(index); }
  bool IsPendingDelete(u32 index) const { return index < m_pendingDelete.Size() && m_pendingDelete.Test(index); }
  bool IsThinking(u32 index) const { return index < m_think.Size() && m_think.Test(index); }
  bool InThinkPass() const { return m_inThinkPass; }
  bool Sweeping() const { return m_sweeping; }
  // Clear is under way (entities removed now go with it).
  bool IsClearing() const { return m_clearing; }
  void SetSweeping(bool on) { m_sweeping = on; }
  u32 NameLookups() const { return m_nameLookups; }
  u32 GuidLookups() const { return m_guidLookups; }
  EngineEntity* Designated() const { return m_designated; }
  void SetDesignated(EngineEntity* e) { m_designated = e; }

 private:
  struct ClassList {
    const ClassDescriptor* cls;
    Vector<EngineEntity*> entities;
  };
  static void ThinkEntity(EntityContainer& container, EngineEntity* entity, f32 dt);
  void RunThinkPass(f32 dt);
  void EraseName(u32 nameId, EntityHandle handle);
  void EraseGuid(const Guid& guid, EntityHandle handle);
  void AddToClassLists(EngineEntity* entity);
  void RemoveFromClassLists(EngineEntity* entity);
  void DestroyObject(EngineEntity* entity);
  void GiveNetworkId(EngineEntity* entity, const u32* networkId, bool levelEntity);

  EntityWorld* m_world;
  bool m_clearing = false;
  bool m_sweeping = false;
  bool m_inThinkPass = false;
  u32 m_liveCount = 0;
  EngineEntity* m_designated = nullptr;
  u32 m_nameLookups = 0;
  u32 m_guidLookups = 0;
  HierBitSet m_alive;
  HierBitSet m_think;
  HierBitSet m_pendingDelete;
  HierBitSet m_removeAfterThink;
  HashIndex m_nameIndex;
  HashIndex m_guidIndex;
  ActionEventQueue m_events;
  Vector<ClassList> m_classLists;
};

u32 EntityNameHash(StringView name);
u32 EntityGuidHash(const Guid& guid);
