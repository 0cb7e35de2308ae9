/*
 * Turns a behaviour name into a shared tree, lets the tree make an instance for an entity, and
 * ticks the instances in the order they were added. Two containers must agree: m_instances owns
 * the instances and gives the tick order, while m_map finds an entity's current one by handle.
 * Detach takes an instance out of the map at once but only marks it in the list, and Cleanup
 * deletes it later. Named values are reached through FindBlackboardValue, by exact type for nodes
 * and through Lua conversion for scripts.
 */
#include "Game/AI/BehaviorTreeScheduler.h"

#include <lua.hpp>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// Only ScriptTarget consults this switch; the typed access used by the task nodes keeps to the
// entry flags whatever its value.
bool s_blackboardOverride = false;
}  // namespace

bool BehaviorTreeScheduler::BlackboardOverride() { return s_blackboardOverride; }
void BehaviorTreeScheduler::SetBlackboardOverride(bool on) { s_blackboardOverride = on; }

BehaviorTreeScheduler* BehaviorTreeScheduler::GetTrees() {
  return dynamic_cast<BehaviorTreeScheduler*>(BehaviorScheduler::Get());
}

BehaviorTreeScheduler::BehaviorTreeScheduler() { m_instances.Reserve(32); }

// The scheduler unregisters itself only if it is still the installed one, so destroying an old
// scheduler does not remove its successor.
BehaviorTreeScheduler::~BehaviorTreeScheduler() {
  ShutdownLevel();
  if (BehaviorScheduler::Get() == this) BehaviorScheduler::Set(nullptr);
}

// Names are compared as interned ids, and only behaviours are searched: a macro of the same name
// lives in m_macros and is not found here.
BehaviorTree* BehaviorTreeScheduler::FindTree(StringView name) const {
  const u32 id = NameTable::Intern(name);
  for (const auto& t : m_trees)
    if (t->Name() == id) return t.get();
  return nullptr;
}

BehaviorTree* BehaviorTreeScheduler::FindOrLoadMacro(StringView name) {
  const u32 id = NameTable::Intern(name);
  for (const auto& m : m_macros)
    if (m->Name() == id) return m.get();
  const std::string text(name.ptr, name.len);
  // Load gets this scheduler as its library, so a macro used inside a macro can come back here
  // before the outer one is in m_macros. The stack makes such a cycle visible: if A uses B and B
  // uses A, the stack holds A, B when A is asked for again, and that inner request gets null.
  std::vector<u32>& stack = BehaviorMacroLoadingStack();
  for (u32 loading : stack)
    if (loading == id) {
      CORE_LOG(LOG_ERROR, "BehaviorTree::Load: macro `%s` includes itself.", text.c_str());
      return nullptr;
    }
  if (m_macros.size() >= kMaxMacros) {
    CORE_LOG(LOG_ERROR, "BehaviorTree::Load: macro `%s` not loaded: a level holds at most %u macros.", text.c_str(),
             kMaxMacros);
    return nullptr;
  }
  stack.push_back(id);
  auto macro = std::make_unique<BehaviorTree>();
  const bool ok = macro->Load(name, true, *this);
  // Popped before the result is looked at, so a failed load does not leave its id behind and make
  // later attempts look like a cycle.
  stack.pop_back();
  // A macro that failed is not kept: the next use tries again and reports again.
  if (!ok) return nullptr;
  // Loading may have loaded further macros; the limit holds for them too.
  if (m_macros.size() >= kMaxMacros) {
    CORE_LOG(LOG_ERROR, "BehaviorTree::Load: macro `%s` not loaded: a level holds at most %u macros.", text.c_str(),
             kMaxMacros);
    return nullptr;
  }
  // The vector holds unique_ptrs, so the returned address stays good when the vector grows.
  m_macros.push_back(std::move(macro));
  return m_macros.back().get();
}

BehaviorTreeInstance* BehaviorTreeScheduler::SetBehaviorInstance(const char* name, EngineEntity& entity,
                                                                 const ScriptTable* settings) {
  const StringView n(name ? name : "");
  BehaviorTree* tree = FindTree(n);
  if (!tree) {
    if (m_trees.size() >= kMaxTrees) {
      CORE_LOG(LOG_ERROR, "BehaviorScheduler::SetBehavior: behavior '%s' not loaded: a level holds at most %u.",
               name, kMaxTrees);
      return nullptr;
    }
    auto loaded = std::make_unique<BehaviorTree>();
    // A failed load returns before RemoveBehavior, which is what leaves the entity's current
    // behaviour running.
    if (!loaded->Load(n, false, *this)) return nullptr;
    m_trees.push_back(std::move(loaded));
    tree = m_trees.back().get();
  }
  // The old instance must go before the new one is mapped: Detach erases by entity handle and
  // would otherwise erase the new entry. From here on the old behaviour is gone, even if
  // CreateInstance gives null.
  RemoveBehavior(entity);
  BehaviorTreeInstance* instance = tree->CreateInstance(entity, settings);
  if (!instance) return nullptr;
  m_instances.PushBack(instance);
  m_map[entity.Handle()] = instance;
  // Called last, so a controller that looks up its entity's instance from OnAttach already finds
  // it.
  if (BehaviorControllerBase* controller = instance->Controller()) controller->OnAttach(entity);
  return instance;
}

BehaviorTreeInstance* BehaviorTreeScheduler::FindInstance(u32 entity) const {
  auto it = m_map.find(entity);
  return it == m_map.end() ? nullptr : it->second;
}

// Ends an instance without freeing it: the nodes in the current tick list are aborted, the
// controller is told, and the handle is unmapped. The memory stays until Cleanup because the
// caller may be a node of this very instance. With a null entity the controller gets no OnDetach.
void BehaviorTreeScheduler::Detach(BehaviorTreeInstance& instance, EngineEntity* entity) {
  BehaviorContext& c = instance.context;
  c.removed = 1;
  BehaviorTickList& running = c.lists[c.current];
  for (u32 i = 0; i < running.Size(); ++i) running[i].node->Abort(c);
  if (BehaviorControllerBase* controller = instance.Controller(); controller && entity) controller->OnDetach(*entity);
  m_removalPending = true;
  // Once unmapped, the entity can take a new behaviour while the old instance still waits in
  // m_instances.
  m_map.erase(instance.EntityHandle());
}

void BehaviorTreeScheduler::RemoveBehavior(EngineEntity& entity) {
  if (BehaviorTreeInstance* instance = FindInstance(entity.Handle())) Detach(*instance, &entity);
}

void BehaviorTreeScheduler::RemoveBehavior(u32 entity) {
  if (BehaviorTreeInstance* instance = FindInstance(entity)) Detach(*instance, EntityIdTable::Get(entity));
}

void BehaviorTreeScheduler::Destroy(BehaviorTreeInstance* instance) { delete instance; }

// Compacts the list in place and keeps the tick order: with A, B (removed), C, B is deleted, C
// moves to index 1 and the list is cut to 2. It must not run inside the loop of RunScheduled,
// since it deletes instances and shifts the indices that loop relies on.
void BehaviorTreeScheduler::Cleanup() {
  if (!m_removalPending) return;
  u32 kept = 0;
  for (u32 i = 0; i < m_instances.Size(); ++i) {
    BehaviorTreeInstance* instance = m_instances[i];
    if (instance->Removed())
      Destroy(instance);
    else
      m_instances[kept++] = instance;
  }
  m_instances.Truncate(kept);
  m_removalPending = false;
}

void BehaviorTreeScheduler::RunScheduled() {
  if (!m_active) return;
  // The count is taken once, so an instance added during the loop is first ticked in the next run.
  // Removal during the loop only marks, so the indices below the count stay valid.
  const u32 count = m_instances.Size();
  for (u32 i = 0; i < count; ++i) {
    BehaviorTreeInstance* instance = m_instances[i];
    if (instance->Removed() || instance->Halted()) continue;
    const u32 handle = instance->EntityHandle();
    EngineEntity* entity = EntityIdTable::Get(handle);
    // The class test is also what makes the cast to BaseEntity below valid.
    if (!entity || entity->IsRemoved() || !entity->IsA(BaseEntity::s_class)) {
      // An entity that left without removing its behaviour: its instance goes, reported once.
      CORE_LOG(LOG_ERROR, "BehaviorScheduler::Update: behavior '%s' runs for entity 0x%08x, which is gone.",
               instance->Tree()->NameText(), handle);
      Detach(*instance, nullptr);
      continue;
    }
    // An entity with thinking switched off keeps its instance and its state; it just gets no tick.
    if (!static_cast<BaseEntity*>(entity)->IsAiThinkEnabled()) continue;
    instance->Tick();
  }
}

// The first clean-up frees what was removed since the last update, the second what was removed
// during the ticks. Both happen even while the scheduler is inactive, because only RunScheduled
// looks at m_active.
void BehaviorTreeScheduler::Update() {
  Cleanup();
  if (!m_instances.Empty()) {
    RunScheduled();
    Cleanup();
  }
}

// Unlike ShutdownLevel, this keeps the loaded trees and macros, so behaviours can be set again
// without loading.
void BehaviorTreeScheduler::StopTrees() {
  for (BehaviorTreeInstance* instance : m_instances)
    if (!instance->Removed()) Detach(*instance, EntityIdTable::Get(instance->EntityHandle()));
  Cleanup();
}

// Restarts each tree in its existing instance: the mapping and the controller stay, with no
// OnDetach or OnAttach. Running nodes are aborted before the lists are cleared, since the lists
// are the record of what runs.
void BehaviorTreeScheduler::ResetRunningTrees() {
  for (BehaviorTreeInstance* instance : m_instances) {
    if (instance->Removed()) continue;
    BehaviorContext& c = instance->context;
    BehaviorTickList& running = c.lists[c.current];
    for (u32 i = 0; i < running.Size(); ++i) running[i].node->Abort(c);
    c.lists[0].Clear();
    c.lists[1].Clear();
    c.stack.Clear();
    c.current = 0;
    c.halted = 0;
    c.idleUntil = BehaviorContext::kNeverIdle;
    // The init node goes into list 0 to match the current index just set to 0. A tree without one
    // starts with both lists empty.
    if (BehaviorTaskNode* init = instance->Tree()->InitNode()) c.lists[0].PushBack({init, kTickFresh});
  }
}

// The first clean-up drops instances that were already detached, so that only those still held are
// reported. Trees are cleared after the second, because instances refer to their tree.
void BehaviorTreeScheduler::ShutdownLevel() {
  Cleanup();
  // Every entity removes its behaviour when it leaves; one still here is reported and removed.
  for (BehaviorTreeInstance* instance : m_instances) {
    CORE_LOG(LOG_ERROR, "BehaviorScheduler::ShutdownLevel: behavior '%s' still runs for entity 0x%08x.",
             instance->Tree()->NameText(), instance->EntityHandle());
    Detach(*instance, EntityIdTable::Get(instance->EntityHandle()));
  }
  Cleanup();
  m_trees.clear();
  m_macros.clear();
  m_instances.Free();
  m_instances.Reserve(32);
  m_map.clear();
}

void BehaviorTreeScheduler::LoadLuaNodesInternal() { m_luaNodes.Load(!m_trees.empty() || !m_macros.empty()); }

// Gives null for an entity without a behaviour, a behaviour without a controller, and a controller
// of another class.
DvCharacterBehaviorController* BehaviorTreeScheduler::CharacterController(u32 entity) {
  BehaviorTreeInstance* instance = FindInstance(entity);
  return instance ? dynamic_cast<DvCharacterBehaviorController*>(instance->Controller()) : nullptr;
}

RttiBase* BehaviorTreeScheduler::BehaviorController(u32 entity) {
  BehaviorTreeInstance* instance = FindInstance(entity);
  return instance ? instance->Controller() : nullptr;
}

// ---- named values

bool FindBlackboardValue(BehaviorTreeInstance& instance, const char* name, void*& storage, u8& type, u32& flags,
                         bool& controller) {
  const BehaviorTree& tree = *instance.Tree();
  u8* memory = instance.Memory().Data();
  controller = false;
  // Controller properties are searched first, so one hides a blackboard entry of the same name.
  // Their offsets count from the controller data, those of entries from the instance's memory.
  if (instance.context.controllerData) {
    const BehaviorControllerRecord* record = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers)
                                                 .Find(StringView(tree.ControllerTypeName()));
    CORE_CHECK(record != nullptr);
    if (record->entries)
      if (const BehaviorParameterEntry* p = record->entries->Find(StringView(name))) {
        storage = instance.context.controllerData + p->offset;
        type = p->valueType;
        flags = 0;
        controller = true;
        return true;
      }
  }
  const BehaviorBlackboardEntry* e = tree.FindEntry(NameTable::Intern(StringView(name)));
  // A reference-only entry is treated as not found.
  if (!e || (e->flags & kEntryReferenceOnly)) return false;
  storage = memory + e->valueOffset;
  type = e->type;
  flags = e->flags;
  return true;
}

// The types must match exactly: an int value is refused by a uint entry, with no conversion. The
// result does not tell a missing name from a wrong type or a refused access.
bool SetEntityBlackboardValue(BehaviorTreeInstance& instance, u8 type, const char* name, const void* value) {
  void* storage = nullptr;
  u8 t = kBehaviorNoType;
  u32 flags = 0;
  bool controller = false;
  if (!FindBlackboardValue(instance, name, storage, t, flags, controller) || t != type || !(flags & kEntryWrite))
    return false;
  BehaviorValueType::Get(t)->Store(storage, value);
  return true;
}

bool GetEntityBlackboardValue(BehaviorTreeInstance& instance, u8 type, const char* name, void* out) {
  void* storage = nullptr;
  u8 t = kBehaviorNoType;
  u32 flags = 0;
  bool controller = false;
  if (!FindBlackboardValue(instance, name, storage, t, flags, controller) || t != type || !(flags & kEntryRead))
    return false;
  BehaviorValueType::Get(t)->Store(out, storage);
  return true;
}

// The entity methods: silent, the access rule with the program-wide override.
namespace {
// Finds the storage and hands back its type so that the caller can convert. The override waives
// the access flags but not the lookup; controller properties carry no flags, so scripts reach them
// only with the override on.
const BehaviorValueType* ScriptTarget(BehaviorTreeInstance* instance, const char* name, u32 access, void*& storage) {
  if (!instance || !name) return nullptr;
  u8 type = kBehaviorNoType;
  u32 flags = 0;
  bool controller = false;
  if (!FindBlackboardValue(*instance, name, storage, type, flags, controller)) return nullptr;
  if (!(flags & access) && !s_blackboardOverride) return nullptr;
  return BehaviorValueType::Get(type);
}
}  // namespace

bool BehaviorTreeScheduler::SetBlackboardValue(EngineEntity& entity, const char* name, lua_State* L, int index) {
  void* storage = nullptr;
  const BehaviorValueType* vt = ScriptTarget(FindInstance(entity.Handle()), name, kEntryWrite, storage);
  // The Lua value is converted into scratch first, so one that does not fit leaves the stored
  // value untouched. The buffer must be large enough for every value type.
  alignas(16) u8 scratch[48];
  if (!vt || !vt->ReadValue(L, index, scratch)) return false;
  vt->Store(storage, scratch);
  return true;
}

// On false nothing has been pushed, so the caller must account for the Lua stack itself.
bool BehaviorTreeScheduler::PushBlackboardValue(EngineEntity& entity, const char* name, lua_State* L) {
  void* storage = nullptr;
  const BehaviorValueType* vt = ScriptTarget(FindInstance(entity.Handle()), name, kEntryRead, storage);
  if (!vt) return false;
  // A handle that no longer names an entity gives nothing.
  if (vt->Index() == kBehaviorEntity && !EntityIdTable::Get(*static_cast<const u32*>(storage))) return false;
  vt->PushValue(L, storage);
  return true;
}

// One stack for the whole program, also handed out by BehaviorEditor::LoadingStack. It holds the
// name ids of macros being loaded, the outermost first.
std::vector<u32>& BehaviorMacroLoadingStack() {
  static std::vector<u32> s_stack;
  return s_stack;
}
