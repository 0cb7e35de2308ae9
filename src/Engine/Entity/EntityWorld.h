// Entity worlds: one self-contained set of entities with its container, component storages and
// world systems, and the process-wide passes over all worlds.
//
// The game has one main world and each UI model view one of its own; all share the entity id table,
// the network id list and the action spawner pool. `EntitySystem::Init` starts the shared tables
// once, before any world. A world joins the world list at the end of `Init` and leaves it at
// `Shutdown`; the per-frame passes (action events, world systems, think pass, deletion sweep) walk the
// list in creation order. `ResetAllEntities` empties every world and wipes the network ids at a level
// change.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/ReplicationSettings.h"

class BitStreamDelta;
class EntityContainer;
class Scene;
class EntityWorld;

// A stage registration of a world system: {stage, phase, signed priority}.
struct WorldSystemStage {
  u8 stage;
  u8 phase;
  i8 priority;
};

struct WorldSystemContext {
  u8 phase;  // 0 or 1 for stage 0
  f32 dt;    // seconds
};

// Base of the world systems (abstract; registered in the class registry).
//
// A system with replicated state gives itself channels in its replication settings (none: it is not
// replicated; 0 offered at every snapshot, 1 sent from a change until acknowledged, as for entities),
// writes and reads that state, and marks it dirty when it changes; the snapshot manager hears both
// through `s_netHooks`.
class EntityWorldSystem : public RttiBase {
 public:
  static ClassDescriptor s_class;
  ~EntityWorldSystem() override = default;
  virtual void Initialize(EntityWorld& world) {}
  // The clear hook: the level ends (its entities are gone) and the world stays for the next one.
  virtual void Reset() {}
  virtual void Shutdown(EntityWorld& world) {}
  virtual void Update(const WorldSystemContext& context) = 0;
  // Around every fixed step of the level's physics world: the systems of stage 1 before it, those of
  // stage 2 after it, with the step's length (seconds) and the step number and thread count the
  // physics world gives (0 threads after the step). Nothing by default.
  virtual void PrePhysics(f32 dt, u32 step, u32 threads) {}
  virtual void PostPhysics(f32 dt, u32 step, u32 threads) {}

  // The replicated state (nothing for a system without channels). A read that runs short returns
  // false and keeps what was held; `serverTime` is the server's game time of the snapshot, `localTime`
  // this machine's.
  virtual void WriteNetState(BitStreamDelta&) {}
  virtual bool ReadNetState(BitStreamDelta&, f64 serverTime, f64 localTime) { return true; }

  struct NetHooks {
    // The system's channel (-1: all of them) has a change to send.
    void (*markDirty)(EntityWorldSystem& system, i32 channel) = nullptr;
    // The system's channel modes changed.
    void (*settingsChanged)(EntityWorldSystem& system) = nullptr;
  };
  static NetHooks s_netHooks;
  void MarkNetDirty(i32 channel = -1) {
    if (s_netHooks.markDirty) s_netHooks.markDirty(*this, channel);
  }
  // True when the mode changed (then the snapshot manager is told); an index outside the channels is
  // an ERROR (false).
  bool SetReplicationChannel(i32 index, u32 mode);
  u32 ReplicationChannel(i32 index) const;
  const ReplicationSettings& Replication() const { return m_replication; }

  Vector<WorldSystemStage> m_stages;

 protected:
  ReplicationSettings m_replication{0, {}};
};

// The game's world setup (absent for a bare world).
class WorldSetup {
 public:
  virtual ~WorldSetup() = default;
  // Appends the classes for which the container keeps per-class lists.
  virtual void ListClasses(Vector<const ClassDescriptor*>& out) = 0;
  // Makes the world's systems (appended to `systems`).
  virtual void CreateSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems) = 0;
};

class EntityWorld {
 public:
  enum State : u32 {
    STATE_NONE = 0,
    STATE_INITIALISING = 1,
    STATE_CREATING_SYSTEMS = 2,
    STATE_RUNNING = 3,
    STATE_SHUTTING_DOWN = 4
  };
  enum Stage : u32 { STAGE0_PHASE0 = 0, STAGE0_PHASE1 = 1, STAGE1 = 2, STAGE2 = 3, STAGE3 = 4, kStageLists = 5 };

  EntityWorld() = default;
  ~EntityWorld();
  EntityWorld(const EntityWorld&) = delete;
  EntityWorld& operator=(const EntityWorld&) = delete;

  // What a world is for: the game's level world (kind 0) or the world of a UI model view, which
  // carries no navigation. Set before Init; the systems are made by it.
  enum Kind : u32 { KIND_GAME = 0, KIND_MODEL_VIEW = 1 };
  void SetKind(u32 kind) { m_kind = kind; }
  u32 GetKind() const { return m_kind; }

  // `scene` is the world's render scene (held, not owned; null for worlds that draw nothing).
  void Init(::Scene* scene, WorldSetup* setup);
  void Shutdown();

  static void BuildStageList(Vector<EntityWorldSystem*>& list, const Vector<EntityWorldSystem*>& systems, u32 stage,
                             u32 phase);
  // Slot 3 of every system of a stage list, in order.
  void RunStage(u32 stageList, f32 dt);
  // The pre-physics pass of the stage-1 systems and the post-physics pass of the stage-2 systems, in
  // their stage order.
  void RunPrePhysics(f32 dt, u32 step, u32 threads);
  void RunPostPhysics(f32 dt, u32 step, u32 threads);
  // The per-frame update of the storages flagged for it.
  void UpdateStorages(f32 dt);
  // Makes one storage per registered component kind (called by Init).
  static void CreateComponentStorages(EntityWorldComponentStorages& storages, EntityWorld* world,
                                      IAllocator* allocator);

  EntityContainer& Container() { return *m_container; }
  bool HasContainer() const { return m_container != nullptr; }
  u32 GetState() const { return m_state; }
  ::Scene* GetScene() const { return m_scene; }
  void SetScene(::Scene* scene) { m_scene = scene; }
  // The battle network interface; the container hands out network ids only while it is set.
  void* NetworkSystem() const { return m_networkSystem; }
  void SetNetworkSystem(void* system) { m_networkSystem = system; }
  const EntityWorldComponentStorages& Storages() const { return m_storages; }
  ComponentStorage* Storage(u32 kindIndex) const { return m_storages.At(kindIndex); }
  const Vector<EntityWorldSystem*>& Systems() const { return m_systems; }
  // The world's system of class T (or derived from it); null when the world has none.
  template <class T>
  T* FindSystem() const {
    for (EntityWorldSystem* s : m_systems)
      if (s && s->IsA(T::s_class)) return static_cast<T*>(s);
    return nullptr;
  }
  const Vector<EntityWorldSystem*>& StageList(u32 list) const { return m_stageLists[list]; }

  // The world list, in creation order.
  static const Vector<EntityWorld*>& All();

 private:
  u32 m_state = STATE_NONE;
  u32 m_kind = KIND_GAME;
  ::Scene* m_scene = nullptr;
  void* m_networkSystem = nullptr;
  EntityContainer* m_container = nullptr;
  EntityWorldComponentStorages m_storages;
  Vector<EntityWorldSystem*> m_systems;
  Vector<EntityWorldSystem*> m_stageLists[kStageLists];
};

namespace EntitySystem {
// Start-up of the shared tables: id table, network id list, spawner pool, world list, then the engine
// module's classes and component kinds.
void Init();
// Releases the pages of the shared tables (game shutdown, after every world has shut down).
void Shutdown();
}  // namespace EntitySystem

// Removes every entity of every world and wipes the network id list (level change, shutdown).
void ResetAllEntities();
// The per-frame deletion sweep over all worlds.
void SweepPendingDeletes();
// Delivers the due action events of every world (game logic, first step of its update).
void ProcessActionEvents(f32 dt);
// Registers the engine's classes and component kinds; a second call does nothing.
void RegisterEngineModule();
