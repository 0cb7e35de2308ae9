/*
 * Runs a group of entities as one squad entity that holds its members by handle. IncludeMember and
 * SpawnMembers bring members in through AttachMember, which hooks the squad into their damage and
 * death events, and DetachMember undoes this when they leave. Those events become threat in the
 * squad's own enemy memory. Each Think refreshes the living count, health and centre, follows the
 * behaviour controller's path by handing its next waypoint to MoveFormation, and removes the squad
 * once nobody is alive. The table at the end offers these operations to scripts.
 */
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/GameEntity/LevelContentDeclarations.h"
#include "Game/GameEntity/NavPathFollow.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/AI/BehaviorBlackboardMethods.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

DURN_RTTI_CLASS(EntitiesSquad, BaseEntity);

namespace {
// Being dead is separate from being removed: a body still in the world passes Live, so it keeps
// its place in the list and in MaxHealth but leaves the living count.
bool Dead(const EngineEntity& e) { return (e.m_stateFlags & ENTITY_DEAD) != 0; }
}  // namespace

// Thinking has to be on from the start, as Think refreshes the statistics and removes an empty
// squad.
EntitiesSquad::EntitiesSquad() { SetThinkEnabled(true); }

EntitiesSquad::~EntitiesSquad() = default;

void EntitiesSquad::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The memory is added only where the world has storage for it, so AddThreat has to check for it
  // again.
  if (EnemyMemoryType::StorageOf(this)) EnemyMemoryType::GetOrAdd(this);
}

// Handles are looked up at each use instead of keeping pointers, so a member that has gone shows
// up as null.
EngineEntity* EntitiesSquad::Live(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}

u32 EntitiesSquad::IndexOf(const EngineEntity* entity) const {
  // A stale handle also resolves to null, so without this test a null entity would match the first
  // member that has gone.
  if (!entity) return Vector<Member>::kNotFound;
  for (u32 i = 0; i < m_members.Size(); ++i)
    if (EntityIdTable::Get(m_members[i].handle) == entity) return i;
  return Vector<Member>::kNotFound;
}

// Compares the handles themselves without a lookup, so it finds the entry even after its entity
// has gone. The pointer holds only until the member list changes.
const EntitiesSquad::Member* EntitiesSquad::FindMember(EntityHandle handle) const {
  for (const Member& m : m_members)
    if (m.handle == handle) return &m;
  return nullptr;
}

// Null means either an index past the end or a member that has been removed, so callers walking
// the list have to skip nulls.
EngineEntity* EntitiesSquad::GetMember(u32 index) const {
  return index < m_members.Size() ? Live(m_members[index].handle) : nullptr;
}

EngineEntity* EntitiesSquad::GetTarget() const { return EntityIdTable::Get(m_target); }

// Adds the maximum noted when each member was attached, bodies included. With three members of 100
// and one of them dead but not yet removed this gives 300, while m_health covers only the two
// living.
f32 EntitiesSquad::MaxHealth() const {
  f32 sum = 0.0f;
  for (const Member& m : m_members)
    if (Live(m.handle)) sum += m.maxHealth;
  return sum > 0.0f ? sum : 0.0f;
}

// Fills in maxHealth on the passed member, which keeps its default when the entity has no health
// component. The listeners are registered under the squad's handle, and DetachMember removes them
// by the same key.
void EntitiesSquad::AttachMember(Member& member, EngineEntity& entity) {
  if (HealthComponent* health = HealthComponentType::Get(&entity)) {
    health->damagedListeners.Add(Handle(), &OnMemberDamaged);
    health->diedListeners.Add(Handle(), &OnMemberKilled);
    member.maxHealth = health->MaxHealth();
  }
  // The member's own record of its squad, which its behaviour reads (none where the world keeps no
  // such records).
  EntitiesSquadMemberComponent* record =
      EntitiesSquadMemberComponentType::StorageOf(&entity) ? EntitiesSquadMemberComponentType::GetOrAdd(&entity) : nullptr;
  // An entity has one such record, so joining a second squad overwrites what the first one wrote.
  if (record) {
    record->squad = Handle();
    record->active = true;
    record->formationOffset = member.offset;
  }
}

void EntitiesSquad::DetachMember(EngineEntity& entity) {
  if (HealthComponent* health = HealthComponentType::Get(&entity)) {
    health->damagedListeners.Remove(Handle());
    health->diedListeners.Remove(Handle());
  }
  // The record is removed only while it still names this squad. If the entity has since joined
  // another, the record belongs to that one and has to stay.
  if (const EntitiesSquadMemberComponent* record = EntitiesSquadMemberComponentType::Get(&entity);
      record && record->squad == Handle())
    EntitiesSquadMemberComponentType::Remove(&entity);
}

// Refuses null and an entity already in the list, which keeps each entity to one entry and one set
// of listeners.
bool EntitiesSquad::IncludeMember(EngineEntity* member) {
  if (!member || IndexOf(member) != Vector<Member>::kNotFound) return false;
  Member m;
  m.handle = member->Handle();
  // Attaching comes before the push because it writes the maximum health into the local, and the
  // list receives a copy.
  AttachMember(m, *member);
  m_members.PushBack(m);
  return true;
}

bool EntitiesSquad::ExcludeMember(EngineEntity* member) {
  // IndexOf answers not found for null, so the dereference below is reached only with an entity.
  const u32 at = IndexOf(member);
  if (at == Vector<Member>::kNotFound) return false;
  DetachMember(*member);
  // The last member moves into the gap: taking B out of A, B, C, D leaves A, D, C. Indexes held by
  // a caller and formation places, which follow list order, can change.
  m_members.EraseSwap(at);
  return true;
}

// Dead members that are still in the world stay listed.
void EntitiesSquad::ExcludeRemovedMembers() {
  for (u32 i = 0; i < m_members.Size();) {
    if (Live(m_members[i].handle)) {
      ++i;
    } else {
      m_members.EraseSwap(i);  // the last one comes here: look at this place again
    }
  }
}

// Removes the entities themselves, unlike Disband, which lets them live on. The list is read
// afresh from its end on each pass, and each pass takes one entry off it, so the loop comes to an
// end.
void EntitiesSquad::RemoveMembers() {
  while (!m_members.Empty()) {
    EngineEntity* e = Live(m_members.Back().handle);
    if (!e) {
      m_members.PopBack();
      continue;
    }
    // The member leaves the squad first, so its listeners and squad record are already gone when
    // its own removal runs.
    ExcludeMember(e);
    e->Remove();
  }
}

// Looks entities up directly instead of through Live, so one marked removed but still in the table
// is detached too. The squad itself goes at its next Think, when the living count comes out as
// zero.
void EntitiesSquad::Disband() {
  for (const Member& m : m_members)
    if (EngineEntity* e = EntityIdTable::Get(m.handle)) DetachMember(*e);
  m_members.Clear();
}

// Sets the offsets back to zero but keeps the last destination. A controller that is not idle and
// still has a path starts the movement again at the next Think.
void EntitiesSquad::CancelMoving() {
  if (!m_moving) return;
  m_moving = false;
  for (Member& m : m_members)
    if (Live(m.handle)) m.offset = Vec3();
}

// A null or empty name clears the current behaviour and counts as success. Replicas always refuse.
bool EntitiesSquad::SetBehavior(const char* name, const ScriptTable* settings) {
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  if (IsReplica() || !behaviours) return false;
  if (!name || !name[0]) {
    behaviours->ClearBehavior(*this);
    return true;
  }
  return behaviours->SetBehavior(name, *this, settings);
}

void EntitiesSquad::UpdateStats() {
  // A replica returns before the reset, so its figures are left as they are.
  if (IsReplica()) return;
  m_livingCount = 0;
  m_health = 0.0f;
  Vec3 sum;
  // A squad already removed counts nobody, whatever its list still holds.
  if (!IsRemoved()) {
    for (const Member& m : m_members) {
      EngineEntity* e = Live(m.handle);
      if (!e || Dead(*e)) continue;
      ++m_livingCount;
      sum += e->GetTransform().position;
      // A member without a health component still counts as living and towards the centre, but
      // adds no health.
      if (const HealthComponent* health = HealthComponentType::Get(e)) m_health += health->Health();
    }
  }
  // The test also guards the division. Members at x 0 and x 10 put the centre, and the squad
  // entity with it, at x 5. With nobody living the centre falls back to where the squad stands.
  if (m_livingCount > 0) {
    m_centre = sum * (1.0f / static_cast<f32>(m_livingCount));
    SetPosDir(m_centre, Vec3(0, 0, -1));
  } else {
    m_centre = GetTransform().position;
  }
}

// Gives each member still in the world an offset from the destination in a grid turned to the
// heading. It moves only the squad entity itself; members get just their offsets. Think calls it
// again for each waypoint, so the grid follows the path.
bool EntitiesSquad::MoveFormation(const Vec3& destination) {
  if (m_members.Empty()) return false;
  m_destination = destination;
  m_moving = true;
  const Vec3 up(0, 1, 0);
  Vec3 dir = destination - GetTransform().position;
  // A destination practically at the squad's position has no heading. The direction is then zero,
  // and so is each grid offset, until the navigation adjusts it.
  dir = Dot(dir, dir) > 1e-12f ? dir.Normalized() : Vec3();
  const Vec3 right = Cross(dir, up);
  // The grid's width from the living members of the last statistics; one column while none counted yet.
  const u32 columns = m_livingCount > 0 ? static_cast<u32>(std::floor(std::sqrt(static_cast<f32>(m_livingCount)))) : 1;
  SquadNavigation* nav = SquadNavigation::Get();
  // The squad entity stands at the centre, or at the nearby place the navigation finds for it. A
  // result that is not finite is ignored.
  Vec3 anchor = m_centre, found;
  if (nav && nav->FindPlaceForRespawn(m_centre, Vec3(0, 10, 0), found) && IsFinite(found)) anchor = found;
  // Without a heading only the position is set, so the squad keeps the way it was facing.
  if (Dot(dir, dir) > 0.0f)
    SetPosDir(anchor, dir);
  else
    SetPos(anchor);
  // Half the grid's side, taken off along both axes so that the block is centred on the
  // destination. With three columns this is exactly one spacing.
  const f32 half = static_cast<f32>(columns - 1) * kFormationSpacing * 0.5f;
  // Counts only members still in the world, so removed ones leave no hole in the grid.
  u32 k = 0;
  for (Member& m : m_members) {
    if (!Live(m.handle)) continue;
    // Ten living give three columns, as the root of 10 is rounded down. Member k = 4 has 4 % 3 = 1
    // and 4 / 3 = 1, which the half cancels, so it stands on the destination itself. The tenth, k
    // = 9, starts a fourth file on the right.
    Vec3 offset = dir * (static_cast<f32>(k % columns) * kFormationSpacing) +
                  right * (static_cast<f32>(k / columns) * kFormationSpacing) - right * half - dir * half;
    // Each place is tried on the navigation mesh and the answer turned back into an offset, since
    // members store places relative to the destination.
    if (nav && nav->FindPlaceForRespawn(destination + offset, Vec3(0, 5, 0), found) && IsFinite(found))
      offset = found - destination;
    // A result that is not finite leaves the member with its former offset.
    if (IsFinite(offset)) m.offset = offset;
    ++k;
  }
  return true;
}

// An entry that cannot be used is skipped and the rest go on, so true means that the list was
// worked through, not that anyone was made.
bool EntitiesSquad::SpawnMembers(const ScriptTable& entries) {
  if (IsReplica() || !m_world) return false;
  const EntityDefTable* defs = EntityDefTable::Get();
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  SquadNavigation* nav = SquadNavigation::Get();
  const StringView squadName = GetName();
  const i32 n = entries.IsValid() ? entries.Length() : 0;
  for (i32 i = 0; i < n; ++i) {  // the array from its first element
    ScriptTable entry;
    if (!entries.GetTableAt(i, entry)) continue;
    const char* defName = nullptr;
    if (!entry.GetString("def", defName) || !defName || !defName[0] || !defs) continue;
    const EntityDef* def = defs->Find(NameTable::Intern(StringView(defName)));
    if (!def) continue;
    // These values stand for keys the entry leaves out: one member, within 10 units, at normal
    // size.
    u32 count = 1;
    f32 radius = 10.0f, scale = 1.0f;
    entry.GetUInt("count", count);
    entry.GetFloat("spawn_radius", radius);
    entry.GetFloat("scale", scale);
    if (!std::isfinite(radius) || !std::isfinite(scale) || !(scale > 0.0f)) {
      CORE_LOG(LOG_ERROR, "EntitiesSquad '%.*s': entry %d ('%s') has a spawn radius or scale that is no size",
               static_cast<int>(squadName.len), squadName.ptr, i, defName);
      continue;
    }
    const char* behaviorName = nullptr;
    // Declared outside the member loop, so the members of one entry share a single settings table.
    ScriptTable behavior, settings;
    if (entry.GetTable("behavior", behavior)) {
      behavior.GetString("name", behaviorName);
      behavior.GetTable("settings", settings);
    }
    Transform at = Transform::Identity();
    at.position = GetTransform().position;
    at.scale = Vec3(scale, scale, scale);
    for (u32 c = 0; c < count; ++c) {
      EngineEntity* made = m_world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                             at, 0, nullptr, false);
      // What failed once (a full container, a class that is no game entity) fails for the rest too.
      if (!made) break;
      // Takes the same steps as IncludeMember, but a newly made entity needs no check for
      // duplicates.
      Member m;
      m.handle = made->Handle();
      AttachMember(m, *made);
      m_members.PushBack(m);
      // Members are created at the squad's position and then scattered within the radius. Without
      // navigation, or when no point is found, they stay there.
      if (nav) {
        Vec3 point = at.position;
        if (!nav->FindRandomPointAroundCircle(at.position, radius, point) || !IsFinite(point)) {
          CORE_LOG(LOG_ERROR, "GetRandomSpawnTransform: Failed to find point on navmesh.");
          point = at.position;
        }
        made->SetPos(point);
      }
      // The cast relies on CreateEntity having been asked for a BaseEntity. The member gets the
      // squad's group before its behaviour is set.
      static_cast<BaseEntity*>(made)->SetRelationshipGroup(RelationshipGroup());
      if (behaviours && behaviorName && behaviorName[0])
        behaviours->SetBehavior(behaviorName, *made, settings.IsValid() ? &settings : nullptr);
    }
  }
  // Refreshed here so that a script asking for the living count, or ordering a move, straight
  // after spawning sees the new members.
  UpdateStats();
  return true;
}

// The statistics come first, as the path update starts from the position they set and the removal
// test reads their count. A squad that has no living member by its first Think is therefore
// removed.
void EntitiesSquad::Think() {
  UpdateStats();
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  RttiBase* controller = behaviours ? behaviours->BehaviorController(Handle()) : nullptr;
  if (controller && controller->IsA(EntitiesSquadBehaviorController::s_class)) {
    auto* squad = static_cast<EntitiesSquadBehaviorController*>(controller);
    if (squad->moveState != EntitiesSquadBehaviorController::kIdle)
      squad->UpdatePath(GetTransform().position, m_localBoundsMin, m_localBoundsMax, g_FrameTimer.gameTime);
    DrawPath(*squad);
    // The state is tested again because UpdatePath may have ended the move or emptied the path.
    if (!squad->path.Empty() && squad->moveState != EntitiesSquadBehaviorController::kIdle)
      MoveFormation(squad->NextWaypoint().position);
    squad->updated = 1;
  }
  // A replica keeps no statistics: it goes when its server removes it.
  if (m_livingCount == 0 && !IsReplica()) Remove();
}

// Debug drawing, which stays off unless the console variable is above zero.
void EntitiesSquad::DrawPath(const EntitiesSquadBehaviorController& controller) const {
  if (Game_EntitiesSquad_Ai_Draw.Int() <= 0 || controller.path.Empty()) return;
  DrawNavPath(DebugDrawQueue::ForScene(GetScene()), GetTransform().position, controller.path, g_FrameTimer.gameTime);
}

// Disbanding and clearing the behaviour both come before the base removal, while the squad can
// still be found under its handle. The members stay in the world. A second call does nothing.
void EntitiesSquad::Remove() {
  if (IsRemoved()) return;
  Disband();
  if (BehaviorScheduler* behaviours = BehaviorScheduler::Get()) behaviours->ClearBehavior(*this);
  BaseEntity::Remove();
}

// Damage without a known attacker is ignored, and so is damage from a friend. Without a
// relationship table, or when the source is not a BaseEntity, friendship cannot be checked and the
// threat counts.
void EntitiesSquad::AddThreat(const DamageInfo& request, f32 amount) {
  EngineEntity* source = DamageAttacker(request);
  if (!source) return;
  if (source->IsA(BaseEntity::s_class)) {
    const RelationshipTable* relations = RelationshipTable::Get();
    const i32 theirs = static_cast<const BaseEntity*>(source)->RelationshipGroup();
    if (relations &&
        relations->GetRelationship(RelationshipGroup(), theirs) == static_cast<u8>(Game::ERelationshipKind::Friend))
      return;
  }
  if (EnemyMemory* memory = EnemyMemory::Get(this)) memory->Remember(source, amount, true);
}

// The cast holds because AttachMember registers this callback only under a squad's own handle.
void EntitiesSquad::OnMemberDamaged(EngineEntity* squad, EngineEntity*, const DamageInfo& request, f32 damage) {
  static_cast<EntitiesSquad*>(squad)->AddThreat(request, damage);
}

// A kill weighs as much as the member's full maximum health, however small the last blow was.
void EntitiesSquad::OnMemberKilled(EngineEntity* squad, EngineEntity* member, const DamageInfo& request, f32) {
  const HealthComponent* health = HealthComponentType::Get(member);
  static_cast<EntitiesSquad*>(squad)->AddThreat(request, health ? health->MaxHealth() : 0.0f);
}

// ---- script methods ----

namespace {
EntitiesSquad* Self(ScriptMethodArgs& a) { return static_cast<EntitiesSquad*>(a.GetObject(0, EntitiesSquad::s_class)); }
EngineEntity* Entity(ScriptMethodArgs& a, i32 i) {
  return static_cast<EngineEntity*>(a.GetObject(i, BaseEntity::s_class));
}
// Script argument i sits at stack slot i + 2, so argument 1 is slot 3. Anything but a table gives
// an invalid ScriptTable, which callers take as absent.
ScriptTable TableArg(ScriptMethodArgs& a, i32 i) {
  lua_State* L = a.State();
  return lua_type(L, i + 2) == LUA_TTABLE ? ScriptTable::FromStack(L, i + 2) : ScriptTable();
}

// Self can come back null, so each method tests it, and most then answer with false, zero or null.
// The null pair at the end marks the end of the table.
const ScriptMethodDesc kSquadMethods[] = {
    {"BT_SetBehavior",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       const char* name = a.GetString(1);
       const ScriptTable settings = TableArg(a, 2);
       a.PushBool(s && s->SetBehavior(name ? name : "", settings.IsValid() ? &settings : nullptr));
     }},
    {"IncludeMember",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       EngineEntity* member = Entity(a, 1);
       // A squad must not contain itself: it would count as one of its own living members, and the
       // count could never fall to zero.
       a.PushBool(s && member != s && s->IncludeMember(member));
     }},
    {"ExcludeMember",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       EngineEntity* member = Entity(a, 1);
       a.PushBool(s && s->ExcludeMember(member));
     }},
    {"ExcludeRemovedMembers",
     [](ScriptMethodArgs& a) {
       if (EntitiesSquad* s = Self(a)) s->ExcludeRemovedMembers();
     }},
    {"SpawnMembers",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       const ScriptTable entries = TableArg(a, 1);
       a.PushBool(s && entries.IsValid() && s->SpawnMembers(entries));
     }},
    {"RemoveMembers",
     [](ScriptMethodArgs& a) {
       if (EntitiesSquad* s = Self(a)) s->RemoveMembers();
     }},
    {"Disband",
     [](ScriptMethodArgs& a) {
       if (EntitiesSquad* s = Self(a)) s->Disband();
     }},
    {"MoveSquad",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       const Vec3 destination = a.GetVec3(1);
       // Checked here because MoveFormation stores the destination as it is given.
       if (s && IsFinite(destination)) s->MoveFormation(destination);
     }},
    {"CancelMoving",
     [](ScriptMethodArgs& a) {
       if (EntitiesSquad* s = Self(a)) s->CancelMoving();
     }},
    {"IsSquadMoving",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       a.PushBool(s && s->IsMoving());
     }},
    {"GetSquadDestination",
     [](ScriptMethodArgs& a) {
       if (EntitiesSquad* s = Self(a)) a.PushVec3(s->Destination());
     }},
    {"GetSquadHealth",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       a.PushFloat(s ? s->Health() : 0.0f);
     }},
    {"GetSquadMaxHealth",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       a.PushFloat(s ? s->MaxHealth() : 0.0f);
     }},
    {"GetMember",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       // The index counts from 0 and is compared as a Lua number before the cast, since converting
       // a negative or oversized value would be undefined. NaN fails both comparisons and gives
       // null, and 1.9 is cut to 1.
       const lua_Number index = luaL_checknumber(a.State(), 3);
       EngineEntity* member = s && index >= 0.0 && index < static_cast<lua_Number>(s->MemberCount())
                                  ? s->GetMember(static_cast<u32>(index))
                                  : nullptr;
       a.PushObject(member);
     }},
    {"GetMembersList",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       Vector<RttiBase*> members;
       // Removed members are skipped, so the array can be shorter than GetMembersNum says.
       for (u32 i = 0; s && i < s->MemberCount(); ++i)
         if (EngineEntity* m = s->GetMember(i)) members.PushBack(m);
       a.PushObjectArray(members.Data(), members.Size());
     }},
    {"GetMembersNum",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       // Counts list entries, including the dead and any removed member not yet excluded.
       a.PushInt(s ? s->MemberCount() : 0);
     }},
    {"GetLivingMembersNum",
     [](ScriptMethodArgs& a) {
       EntitiesSquad* s = Self(a);
       // The figure comes from the last UpdateStats, so a death since then does not show yet.
       a.PushInt(s ? s->LivingCount() : 0);
     }},
    {"BT_SetBBValue", [](ScriptMethodArgs& a) { BehaviorBlackboard::SetValueMethod(a, Self(a)); }},
    {"BT_GetBBValue", [](ScriptMethodArgs& a) { BehaviorBlackboard::GetValueMethod(a, Self(a)); }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_squadMethods(&EntitiesSquad::s_class, kSquadMethods);
}  // namespace
