/*
 * Turns game state into Lua sub-tables of an event table that the caller supplies. The fillers get
 * their sub-table through GetOrCreateSubTable and write nothing when that fails, so the event
 * table has to be valid first, for example from NewTable. Car facts and kill counts arrive through
 * the function pointers held by GetInfoServices; while those are null, defaults are written
 * instead. The gameplay and win reason fillers share the sub-table "gameplay", so both can run on
 * one event and their fields end up side by side.
 */
#include "Game/Gameplay/Script/ScriptInfoTables.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

extern "C" {
#include <lua.h>
}

namespace ScriptInfoTables {
namespace scriptinfotables {
constexpr i32 kNoViewerGroup = 1;

// Null when the type is not registered, is no enum or has no name for the value, so callers have
// to handle null.
const char* EnumName(const char* type, i32 value) {
  TypeInfo* t = TypeRegistry::Global().FindByName(StringView(type));
  EnumInfo* e = t ? t->Enum() : nullptr;
  return e ? e->NameOf(value) : nullptr;
}

// Each hook is tested before it is called. A missing hook, a negative slot or a slot not in use
// all end in the fallback group, so a relation can still be looked up.
i32 ViewerGroup() {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  if (slot < 0 || !g.playerInUse || !g.playerInUse(slot) || !g.playerGroup) return kNoViewerGroup;
  return g.playerGroup(slot);
}

u8 Relationship(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(a, b) : static_cast<u8>(Game::ERelationshipKind::Neutral);
}
}  // namespace scriptinfotables

// The one shared instance, handed out by reference so that installers write their callbacks
// straight into it.
InfoServices& GetInfoServices() {
  static InfoServices services;
  return services;
}

bool NewTable(ScriptTable& out) {
  lua_State* L = ScriptSystem::GetState();
  if (!L) return false;
  out = ScriptTable::CreateTable(L);
  return out.IsValid();
}

bool GetOrCreateSubTable(ScriptTable& out, const ScriptTable& parent, const char* name) {
  if (!parent.IsValid() || !parent.IsTable()) return false;
  // An existing table is reused, which keeps the fields an earlier filler wrote.
  if (parent.GetTable(name, out)) return true;
  // Created in the parent's own Lua state, since a table cannot be stored across unrelated states.
  out = ScriptTable::CreateTable(parent.State());
  if (!out.IsValid()) return false;
  parent.SetTable(name, out);
  return true;
}

void DebugToString(const ScriptTable& table) {
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = ScriptSystem::GetState();
  if (!scripts || !L || !table.IsValid()) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "debug_tostring");
  if (lua_isfunction(L, -1)) {
    table.Push(L);
    scripts->PCall(StringView("debug_tostring"), 1, 0);
  }
  // Drops the nil or other non-function left by the global lookup, so the stack is level again on
  // every path.
  lua_settop(L, top);
}

const char* RelationshipKindName(u32 kind) {
  // The bound is tested before the lookup: kind 3 gives null even if the enum has a name for it.
  return kind <= 2 ? scriptinfotables::EnumName("Game::ERelationshipKind", static_cast<i32>(kind)) : nullptr;
}

const char* BlueprintTypeName(i32 type) {
  const char* name = scriptinfotables::EnumName("Durnvale::EBlueprintType", type);
  return name ? name : "";
}

// Every field is written even for a null entity, so a reused table keeps no stale values: class
// "", kills 0, all flags false and the name of blueprint type 3.
void FillCarInfoTable(const ScriptTable& event, const char* field, EngineEntity* entity) {
  ScriptTable t;
  if (!GetOrCreateSubTable(t, event, field)) return;
  const InfoServices& s = GetInfoServices();
  const ClassDescriptor* cls = entity ? entity->GetClass() : nullptr;
  t.SetString("class", cls && cls->Name() ? cls->Name() : "");
  const i32 slot = entity ? GetEntityPlayerIndex(entity) : -1;
  t.SetNumber("kills", slot >= 0 && slot <= 31 && s.playerKills ? s.playerKills(slot) : 0);
  CarInfo car;
  // Reset to the defaults so that nothing a failing callback wrote reaches the table.
  if (!(entity && s.carInfo && s.carInfo(*entity, car))) car = CarInfo{};
  t.SetBool("needsLiftingJackHelp", car.needsLiftingJackHelp);
  t.SetBool("hasActivePropellers", car.hasActivePropellers);
  t.SetBool("isWalker", car.isWalker);
  t.SetBool("isWalkerMode", car.isWalkerMode);
  t.SetBool("hasJetPack", car.hasJetPack);
  t.SetBool("isInTheAir", car.isInTheAir);
  t.SetString("blueprintType", BlueprintTypeName(car.blueprintType));
}

void FillRelationTable(const ScriptTable& event, EngineEntity& entity, bool attacker) {
  using namespace scriptinfotables;
  ScriptTable base;
  if (!GetOrCreateSubTable(base, event, "base")) return;
  const i32 viewer = ViewerGroup();
  u8 kind = static_cast<u8>(Game::ERelationshipKind::Neutral);
  if (entity.IsA(DominationPoint::s_class)) {
    const i32 owner = static_cast<DominationPoint&>(entity).GetOwner();
    // An owner below 1 skips the lookup and the point stays neutral.
    if (owner >= 1) kind = Relationship(viewer, owner);
  } else if (entity.IsA(BaseEntity::s_class)) {
    kind = Relationship(viewer, static_cast<BaseEntity&>(entity).RelationshipGroup());
  }
  const char* relation = RelationshipKindName(kind);
  // The sub-table may be a reused one, so a relation without a name is cleared rather than left at
  // its old value.
  if (relation)
    base.SetString("relation", relation);
  else
    base.SetNil("relation");
  // Depends on the flag alone, not on the relation found above.
  base.SetString("attacker", attacker ? "enemy" : "friend");
}

// Empty fields and game mode 0 are skipped, not cleared: in a reused table their earlier values
// remain.
void FillGameplayTable(const ScriptTable& event, const GameplayDescription& g) {
  ScriptTable t;
  if (!GetOrCreateSubTable(t, event, "gameplay")) return;
  if (g.gameMode != 0) t.SetString("gameMode", GameScript::GameModeName(static_cast<u32>(g.gameMode)));
  if (g.def && *g.def) t.SetString("def", g.def);
  if (g.mission && *g.mission) t.SetString("mission", g.mission);
  if (g.queue && *g.queue) t.SetString("queue", g.queue);
}

void FillWinReasonTable(const ScriptTable& event, i32 winReason) {
  ScriptTable t;
  if (!GetOrCreateSubTable(t, event, "gameplay")) return;
  const char* name = Rules::WinReasonName(winReason);
  if (name && *name)
    t.SetString("winReason", name);
  else
    t.SetNil("winReason");
}
}  // namespace ScriptInfoTables
