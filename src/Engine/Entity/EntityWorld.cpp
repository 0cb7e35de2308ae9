/*
 * Builds, runs and tears down entity worlds, and holds the process-wide lists of component kinds
 * and worlds. Init makes one storage for each registered kind, lets the setup create the systems,
 * sorts these into stage lists, initialises them and only then lists the world. The Run methods
 * walk the stage lists, while the free functions at the end walk the world list. Shutdown takes a
 * world apart with entities first, then systems, then storages. EntitySystem::Init is meant to
 * precede the worlds, and its Shutdown checks that none is still listed.
 */
#include "Engine/Entity/EntityWorld.h"

#include <algorithm>

#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"

DURN_RTTI_CLASS_NAMED(EntityWorldSystem, RttiBase, "EntityWorldSystem");

EntityWorldSystem::NetHooks EntityWorldSystem::s_netHooks;

bool EntityWorldSystem::SetReplicationChannel(i32 index, u32 mode) {
  if (!m_replication.SetChannelValue(index, mode)) return false;
  // The hook runs only after a real change, and it may be unset.
  if (s_netHooks.settingsChanged) s_netHooks.settingsChanged(*this);
  return true;
}

u32 EntityWorldSystem::ReplicationChannel(i32 index) const {
  const u32 i = static_cast<u32>(index);
  // An index outside the channels reads as 0 without an error, so 0 alone does not prove that the
  // channel exists.
  return index >= 0 && i < m_replication.channels.Size() ? m_replication.channels[i] : 0;
}

namespace {
// A function-local static is built at first use, so the list does not depend on the order of
// static initialisation.
Vector<EntityWorld*>& WorldList() {
  static Vector<EntityWorld*> list;
  return list;
}

constexpr u32 kMaxKinds = 128;
ComponentKind* s_kinds[kMaxKinds];
u32 s_kindCount = 0;
}  // namespace

// ==== component kinds ====

void ComponentKinds::Register(ComponentKind* kind) {
  // A kind that already has an index is left alone, so registering it twice neither moves it nor
  // uses a second slot.
  if (kind->index != ComponentKind::kUnregistered) return;
  CORE_CHECK(s_kindCount < kMaxKinds);
  if (kind->name) kind->nameId = NameTable::Intern(StringView(kind->name));
  // The index is the kind's position in `s_kinds`, and CreateComponentStorages makes storages in
  // that same order. A kind registered after a world's Init has no storage in that world.
  kind->index = s_kindCount;
  s_kinds[s_kindCount++] = kind;
  if (kind->globalId) *kind->globalId = kind->index;
}

u32 ComponentKinds::Count() { return s_kindCount; }

ComponentKind* ComponentKinds::At(u32 index) {
  CORE_CHECK(index < s_kindCount);
  return s_kinds[index];
}

void ComponentKinds::ResetForTest() {
  for (u32 i = 0; i < s_kindCount; ++i) {
    // Without this mark Register would return early and the kind could not be registered again.
    s_kinds[i]->index = ComponentKind::kUnregistered;
    if (s_kinds[i]->globalId) *s_kinds[i]->globalId = ComponentKind::kUnregistered;
  }
  s_kindCount = 0;
}

// ==== worlds ====

const Vector<EntityWorld*>& EntityWorld::All() { return WorldList(); }

EntityWorld::~EntityWorld() {
  if (m_state != STATE_NONE) Shutdown();
}

void EntityWorld::CreateComponentStorages(EntityWorldComponentStorages& storages, EntityWorld* world,
                                          IAllocator* allocator) {
  storages.world = world;
  for (u32 i = 0; i < ComponentKinds::Count(); ++i) {
    ComponentKind* kind = ComponentKinds::At(i);
    const EntityWorldComponentStorages::Entry entry{kind, kind->factory(allocator, world)};
    CORE_CHECK(entry.storage);
    // The three lists share one storage pointer. `all` is the one Shutdown deletes through;
    // `second` and `perFrame` only borrow.
    storages.all.PushBack(entry);
    if (kind->inSecondList) storages.second.PushBack(entry);
    if (kind->updatedEachFrame) storages.perFrame.PushBack(entry);
  }
  storages.initialised = true;
}

void EntityWorld::Init(::Scene* scene, WorldSetup* setup) {
  CORE_CHECK(m_state == STATE_NONE);
  m_state = STATE_INITIALISING;
  m_scene = scene;
  m_container = new EntityContainer(this);
  if (setup) {
    // The inner block limits the temporary memory. `classes` is declared after the scope, so it is
    // destroyed before the scope ends.
    TempMemoryScope scope;
    Vector<const ClassDescriptor*> classes(TempMemoryScope::Allocator());
    setup->ListClasses(classes);
    m_container->RegisterClassLists(classes.Data(), classes.Size());
  }
  CreateComponentStorages(m_storages, this, nullptr);
  CORE_CHECK(m_container->LiveCount() == 0);
  m_state = STATE_CREATING_SYSTEMS;
  if (setup) setup->CreateSystems(*this, DefaultAllocator::Get(), m_systems);
  BuildStageList(m_stageLists[STAGE0_PHASE0], m_systems, 0, 0);
  BuildStageList(m_stageLists[STAGE0_PHASE1], m_systems, 0, 1);
  BuildStageList(m_stageLists[STAGE1], m_systems, 1, 0);
  BuildStageList(m_stageLists[STAGE2], m_systems, 2, 0);
  BuildStageList(m_stageLists[STAGE3], m_systems, 3, 0);
  // Runs once all systems exist and the stage lists are built, so an Initialize can find the other
  // systems. The world is listed afterwards, which keeps the passes over all worlds away from a
  // half-built one.
  for (EntityWorldSystem* s : m_systems) s->Initialize(*this);
  WorldList().PushBack(this);
  m_state = STATE_RUNNING;
}

void EntityWorld::Shutdown() {
  if (m_state == STATE_NONE) return;
  m_state = STATE_SHUTTING_DOWN;
  // The entities go first: removing one releases what its components hold (physics bodies among
  // them), which it can only do while the storages still have them.
  m_container->Clear();
  for (const EntityWorldComponentStorages::Entry& s : m_storages.all) s.storage->DropAll();
  // Every system is shut down before any is destroyed, so one can still reach another here. The
  // stage lists hold borrowed pointers and are cleared in between.
  for (EntityWorldSystem* s : m_systems) s->Shutdown(*this);
  for (Vector<EntityWorldSystem*>& l : m_stageLists) l.Clear();
  for (EntityWorldSystem* s : m_systems) Rtti::Destroy(s);
  m_systems.Clear();
  m_networkSystem = nullptr;
  Vector<EntityWorld*>& list = WorldList();
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i] != this) continue;
    for (u32 j = i + 1; j < list.Size(); ++j) list[j - 1] = list[j];  // keep the others' order
    list.PopBack();
    break;
  }
  for (const EntityWorldComponentStorages::Entry& s : m_storages.all) delete s.storage;
  m_storages = EntityWorldComponentStorages{};
  delete m_container;
  m_container = nullptr;
  m_scene = nullptr;
  m_state = STATE_NONE;
}

void EntityWorld::BuildStageList(Vector<EntityWorldSystem*>& list, const Vector<EntityWorldSystem*>& systems, u32 stage,
                                 u32 phase) {
  struct Pick {
    EntityWorldSystem* system;
    i8 priority;
  };
  Vector<Pick> picks;
  for (EntityWorldSystem* s : systems) {
    for (const WorldSystemStage& r : s->m_stages) {
      // The phase counts only for stage 0. The `break` below lets a system in once per list, with
      // the priority of its first matching registration.
      if (r.stage != stage || (stage == 0 && r.phase != phase)) continue;
      picks.PushBack(Pick{s, r.priority});
      break;
    }
  }
  // Lower priorities run first and may be negative; the stable sort keeps creation order among
  // equals. Systems A, B, C with priorities 5, -1, 5 run as B, A, C.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.priority < b.priority; });
  list.Clear();
  for (const Pick& p : picks) list.PushBack(p.system);
}

void EntityWorld::RunStage(u32 stageList, f32 dt) {
  CORE_CHECK(stageList < kStageLists);
  // The phase is 1 only for STAGE0_PHASE1; the other lists get 0.
  const WorldSystemContext context{static_cast<u8>(stageList == STAGE0_PHASE1 ? 1 : 0), dt};
  for (EntityWorldSystem* s : m_stageLists[stageList]) s->Update(context);
}

void EntityWorld::RunPrePhysics(f32 dt, u32 step, u32 threads) {
  for (EntityWorldSystem* s : m_stageLists[STAGE1]) s->PrePhysics(dt, step, threads);
}

void EntityWorld::RunPostPhysics(f32 dt, u32 step, u32 threads) {
  for (EntityWorldSystem* s : m_stageLists[STAGE2]) s->PostPhysics(dt, step, threads);
}

void EntityWorld::UpdateStorages(f32 dt) {
  for (const EntityWorldComponentStorages::Entry& s : m_storages.perFrame) s.storage->Update(dt);
  UpdateEntityModelLoads(*this);
  UpdateParticleEffectLoads(*this);
}

// ==== process-wide passes ====

void EntitySystem::Init() {
  EntityIdTable::Init();
  EntityList::Init();
  ActionEventSpawner::InitPool();
  WorldList().Reserve(16);
  RegisterEngineModule();
}

void EntitySystem::Shutdown() {
  // A world still listed would be left with its entities while the shared tables are released
  // below.
  CORE_CHECK(WorldList().Empty());
  EntityList::Shutdown();
  EntityIdTable::Shutdown();
  WorldList().Free();
}

void ResetAllEntities() {
  // The flag covers the clearing of all worlds as well as the reset of the list, and is lowered
  // only after both.
  EntityList::SetResetting(true);
  for (EntityWorld* w : WorldList()) w->Container().Clear();
  EntityList::Reset();
  EntityList::SetResetting(false);
}

void SweepPendingDeletes() {
  for (EntityWorld* w : WorldList()) {
    EntityContainer& c = w->Container();
    c.SetSweeping(true);
    // The count lets a container with nothing marked skip its sweep; the sweeping flag is raised
    // and lowered either way.
    if (c.SetBitCount() != 0) c.SweepPendingDeletes();
    c.SetSweeping(false);
  }
}

void ProcessActionEvents(f32 dt) {
  for (EntityWorld* w : WorldList()) w->Container().Events().ProcessFrame(dt);
}
