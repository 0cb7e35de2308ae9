// The custom HUD marker store: placing, joining, limiting and ending the markers on the authority.
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/RelationshipTable.h"

namespace {

// The last resort of DefaultHooks, which makes a store usable before any hooks are installed.
CustomHudMarkerHooks g_defaultHooks;

// For kind 0 the level serial must match too, so a network id from one level does not match the
// same number in another. Other kinds ignore the serial.
bool SameTarget(const Game::EntityReference& a, const Game::EntityReference& b) {
  return a.kind == b.kind && a.index == b.index && (a.kind != 0 || a.levelSerial == b.levelSerial);
}

// With no relationship table nobody is friends, not even a group with itself, so PlaceUserMarker
// joins no markers then.
bool GroupsFriends(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->AreGroupsFriends(a, b);
}

// Covers the teams of the current layout only. With layout 0 the mask holds the bits of teams 1
// and 2.
u32 AllTeamsMask(const CustomHudMarkerHooks& hooks) {
  u32 mask = 0;
  for (i32 t : GetMarkerTeams(hooks)) mask |= MarkerTeamBit(t);
  return mask;
}

bool HasTeam(const CustomHudMarkerHooks& hooks, i32 team) {
  for (i32 t : GetMarkerTeams(hooks))
    if (t == team) return true;
  return false;
}

}  // namespace

CustomHudMarkerHooks& CustomHudMarkers::DefaultHooks() { return s_programHooks ? *s_programHooks : g_defaultHooks; }

// The store's own hooks win, then the program-wide ones, then the built-in defaults. The choice is
// made on each call, so hooks can be exchanged at run time.
CustomHudMarkerHooks& CustomHudMarkers::Hooks() const { return m_hooks ? *m_hooks : DefaultHooks(); }

void CustomHudMarkers::MarkDirty() {
  // The counter rises on each call, registered or not. The snapshot table is told only when it
  // knows this store.
  ++m_dirtyMarks;
  SnapshotStaticObjects* table = SnapshotStaticObjects::Get();
  if (table && table->IdOf(this) != SnapshotStaticObjects::kNone) table->MarkDirty(this);
}

bool CustomHudMarkers::IsExpired(const CustomHudMarker& m, f64 now) const {
  // A lifetime of 0 or less means the marker does not expire.
  if (!(m.lifetime > 0.0f)) return false;
  const f64 age = now - m.created;
  // A creation time ahead of the clock counts as age 0, so such a marker is not yet expired.
  // Created at 10 with lifetime 5, a marker is expired from time 15 on, the end included.
  return m.lifetime <= static_cast<f32>(age > 0.0 ? age : 0.0);
}

// Alive, shown, replicable and able to carry a mark.
bool CustomHudMarkers::EntityMarkable(const EngineEntity* e) const {
  // The same tests as CanMarkEntity without the concealment part: a system marker may sit on a
  // stealthed entity.
  if (!e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) || (e->m_sceneFlags & ENTITY_SCENE_HIDDEN)) return false;
  if (Hooks().IsNetworkActive() && e->NetworkId() == kNoNetworkId) return false;
  return CustomHudMarkerComponentType::Get(const_cast<EngineEntity*>(e)) != nullptr;
}

// Fills the gap with the last marker, so the order changes and index i afterwards holds a
// different marker or none. A loop calling this must stop or look at i again.
void CustomHudMarkers::RemoveUserAt(u32 i) {
  m_user[i] = m_user[m_userCount - 1];
  m_user[--m_userCount] = CustomHudMarker{};
}

// Swaps like RemoveUserAt. Code that still needs a marker after this call must find it by id, not
// by its old index.
void CustomHudMarkers::RemoveSystemAt(u32 i) {
  m_system[i] = m_system[m_systemCount - 1];
  m_system[--m_systemCount] = CustomHudMarker{};
}

// Closes gaps without changing the order. The write index never passes the read index, so no
// marker is overwritten before it is looked at. Expired markers go in the same pass.
void CustomHudMarkers::RemoveEmptySystemMarkersStable() {
  const f64 now = Hooks().Now();
  u32 kept = 0;
  for (u32 i = 0; i < m_systemCount; ++i)
    if (m_system[i].teams != 0 && !IsExpired(m_system[i], now)) m_system[kept++] = m_system[i];
  for (u32 i = kept; i < m_systemCount; ++i) m_system[i] = CustomHudMarker{};
  m_systemCount = kept;
}

// ---- user markers ----

bool CustomHudMarkers::PlaceUserMarker(i32 player, const CustomHudMarkerDef& def, const Vec3& position,
                                       const Game::EntityReference& target, u32& previousOwners) {
  CustomHudMarkerHooks& h = Hooks();
  const i32 team = PlayerTable::At(u32(player)).relationshipGroup;
  // The target is resolved once here; the definition's type then decides whether an entity must or
  // must not be found.
  const EngineEntity* entity = h.Resolve(target);
  const bool entityDef = def.targetType == CustomHudMarkerTargetType::entity;
  if (entityDef) {
    // Repeats on the authority what the requesting client tested, with the player's own group as
    // the team. An unresolved target is null and refused here.
    if (!CanMarkEntity(entity, team, false, true, h) || !IsRelationshipFit(def, entity, team, false, h)) return false;
  } else if (entity) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SV_SetUserMarker(): invalid params");
    return false;
  }
  const f64 now = h.Now();
  const u32 bit = 1u << u32(player);
  u32 placed = kNoMarker;
  // Entity markers are shared: a friend's marker on the same entity is joined instead of adding a
  // second one. Marks on positions skip this search and get an entry of their own.
  if (entityDef) {
    for (u32 i = 0; i < m_userCount; ++i) {
      CustomHudMarker& m = m_user[i];
      if (!GroupsFriends(i32(m.team), team) || !SameTarget(m.target, target)) continue;
      const bool replace = m.markerDefIdx != def.index;
      // Take player 1, whose bit is 2. With owners 6 another player shares the marker and the
      // change is refused; with owners 2 it is his alone and is changed in place, keeping its id.
      if (replace && m.owners != bit) return false;  // only a sole owner changes the definition
      // Must be read before the new bit is added, since the notice reports who owned the marker
      // before this request.
      previousOwners = m.owners;
      m.owners |= bit;
      if (def.duration > 0.0f) {
        // Lifetime counts from creation, so renewing adds the time already passed. Created at 10,
        // renewed at 14 with duration 5 gives 9, which ends at 19. A shorter result leaves the
        // lifetime as it is.
        const f32 wanted = static_cast<f32>(f64(def.duration) + now - m.created);
        if (wanted > m.lifetime) m.lifetime = wanted;
      }
      if (replace) {
        m.markerDefIdx = def.index;
        m.markerType = def.markerType;
        m.targetType = def.targetType;
      }
      placed = i;
      break;
    }
  }
  if (placed == kNoMarker) {
    // Tested before the per-player limit runs, so a full list refuses the request even if the
    // player's older marker would have made room.
    if (m_userCount >= kMaxUserMarkers) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkers::SV_SetUserMarker(): too many markers; max is %d", i32(kMaxUserMarkers));
      return false;
    }
    // The value kNoMarker means no marker, so the counter stops on reaching it and does not hand
    // it out as an id.
    if (m_nextMarkerId == kNoMarker) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkers::SV_SetUserMarker(): m_nextMarkerId exceeded.");
      return false;
    }
    CustomHudMarker& m = m_user[m_userCount];
    m = CustomHudMarker{};
    m.markerDefIdx = def.index;
    m.markerType = def.markerType;
    m.targetType = def.targetType;
    m.lifetime = def.duration;
    m.created = now;
    m.position = position;
    m.target = target;
    m.owners = bit;
    // The team of the first placer stays with the marker. Friends who join later do not change it,
    // and the visibility tests go on using it.
    m.team = u32(team);
    m.id = m_nextMarkerId++;
    placed = m_userCount++;
    previousOwners = 0;
  }
  // Runs after placing so that a refused request costs the player none of his markers. It may move
  // entries, so the placed index must not be used after it.
  ApplyPerPlayerLimit(player, placed, def.markerType);
  return true;
}

// A player keeps one marker of each type; a third marker ends his oldest other one.
void CustomHudMarkers::ApplyPerPlayerLimit(i32 player, u32 placed, CustomHudMarkerType type) {
  // The marker just placed counts toward the total but cannot be chosen as the one to end.
  const u32 bit = 1u << u32(player);
  u32 owned = 0, sameType = kNoMarker, oldest = kNoMarker;
  for (u32 i = 0; i < m_userCount; ++i) {
    const CustomHudMarker& m = m_user[i];
    if (!(m.owners & bit)) continue;
    ++owned;
    if (i == placed) continue;
    if (m.markerType == type) sameType = i;
    if (oldest == kNoMarker || m.created < m_user[oldest].created) oldest = i;
  }
  // A marker of the same type goes first, so a new attack mark replaces the old one. Otherwise the
  // oldest goes once three are owned: with attack and defence standing, placing attention ends the
  // older of those two.
  const u32 victim = sameType != kNoMarker ? sameType : (owned >= 3 ? oldest : kNoMarker);
  if (victim == kNoMarker) return;
  // The player only gives up his share. A marker with other owners lives on, and it is removed
  // when the last bit is gone.
  m_user[victim].owners &= ~bit;
  if (m_user[victim].owners == 0) RemoveUserAt(victim);
}

void CustomHudMarkers::SV_SetUserMarker(i32 player, u32 markerDefIdx, const Vec3& position,
                                        const Game::EntityReference& target) {
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsClient()) return;
  // Stays false through each refusal below, so a bad definition, a player without the right and a
  // failed placement all end in the same failure notice.
  bool ok = false;
  u32 previousOwners = 0;
  const CustomHudMarkerDef* def = GetDefByIndex(markerDefIdx);
  if (!def) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SV_SetUserMarker(): invalid markerDefIdx");
  } else if (CanPlayerUseMarkers(player, def->markerType, def->targetType == CustomHudMarkerTargetType::entity, h)) {
    ok = PlaceUserMarker(player, *def, position, target, previousOwners);
    if (ok) MarkDirty();
  }
  // The notice follows the change and is sent for refusals too, which tells the requester that his
  // request was turned down.
  NotifyMarkerSet(player, markerDefIdx, -1, position, target, previousOwners, !ok, true);
}

void CustomHudMarkers::SV_RemoveUserMarker(i32 player, CustomHudMarkerType type) {
  CustomHudMarkerHooks& h = Hooks();
  // The type may come straight from a network byte and the player number becomes a shift count, so
  // both are bounded before use.
  if (h.IsClient() || u32(type) > 3 || player < 0 || player >= 32) return;
  const u32 bit = 1u << u32(player);
  for (u32 i = 0; i < m_userCount; ++i) {
    CustomHudMarker& m = m_user[i];
    if (m.markerType != type || !(m.owners & bit)) continue;
    // A definition that forbids removal, or a player who may no longer use markers, leaves the
    // marker untouched and the store unmarked. No notice is sent in either case.
    const CustomHudMarkerDef* def = GetDefByIndex(m.markerDefIdx);
    if (def && def->canBeRemoved &&
        CanPlayerUseMarkers(player, type, m.targetType == CustomHudMarkerTargetType::entity, h)) {
      m.owners &= ~bit;
      // This reorders the list in the middle of the loop, which works because the return below
      // follows at once.
      if (m.owners == 0) RemoveUserAt(i);
      MarkDirty();
    }
    return;  // only the first such marker counts
  }
}

// ---- system markers ----

u32 CustomHudMarkers::CreateSystemMarker(const CustomHudMarkerDef& def, const Vec3& position,
                                         const Game::EntityReference& target, i32 team) {
  // Full list and used-up ids are tested before the count is raised, so a refusal leaves the list
  // unchanged.
  if (m_systemCount >= kMaxSystemMarkers) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): too many markers; max is %d",
             i32(kMaxSystemMarkers));
    return kNoMarker;
  }
  if (m_nextMarkerId == kNoMarker) {
    CORE_LOG(LOG_ERROR,
             "CustomHudMarkers::SetSystemMakerInternal(): m_nextMarkerId exceeded. Perhaps you have created markers "
             "every frame!");
    return kNoMarker;
  }
  CustomHudMarker& m = m_system[m_systemCount++];
  m = CustomHudMarker{};
  m.markerDefIdx = def.index;
  m.markerType = def.markerType;
  m.targetType = def.targetType;
  m.lifetime = def.duration;
  m.created = Hooks().Now();
  m.position = position;
  m.target = target;
  m.isSystem = true;
  // Team -1 is turned into the bits of the teams that exist now. A later change of layout does not
  // add teams to this marker.
  m.teams = team == -1 ? AllTeamsMask(Hooks()) : MarkerTeamBit(team);
  // User and system markers draw from one counter, so an id names a single marker across both
  // lists until Reset.
  m.id = m_nextMarkerId++;
  return m.id;
}

// Each team sees at most one system marker per entity: the last one set.
u32 CustomHudMarkers::SetEntityMarkerForTeam(const CustomHudMarkerDef& def, const Game::EntityReference& target,
                                             i32 team) {
  const u32 bit = MarkerTeamBit(team);
  u32 id = kNoMarker;
  // A marker with the same entity and definition is shared by adding the team's bit. Its creation
  // time and lifetime stay as they were, so setting it again does not extend it.
  for (u32 i = 0; i < m_systemCount; ++i)
    if (SameTarget(m_system[i].target, target) && m_system[i].markerDefIdx == def.index) {
      m_system[i].teams |= bit;
      id = m_system[i].id;
      break;
    }
  if (id == kNoMarker) id = CreateSystemMarker(def, Vec3(), target, team);
  // When no marker can be made the function leaves before the clean-up, so the team keeps the
  // marker it had.
  if (id == kNoMarker) return kNoMarker;
  for (u32 i = 0; i < m_systemCount; ++i) {
    CustomHudMarker& m = m_system[i];
    // Takes the team off its former marker on this entity. If teams 1 and 2 share one and team 1
    // gets another, the old one stays for team 2. One hit is enough, since a team has at most one
    // other marker there.
    if (m.id == id || !SameTarget(m.target, target) || !(m.teams & bit)) continue;
    m.teams &= ~bit;
    if (m.teams == 0) RemoveSystemAt(i);
    break;
  }
  return id;
}

u32 CustomHudMarkers::SetSystemMakerInternal(const Vec3& position, i32 entityHandle, const SharedString& defName,
                                             i32 team, bool notify, bool isEntity) {
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsClient()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): cannot be called on client");
    return kNoMarker;
  }
  if (h.IsReplay()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): cannot set markers in replay mode");
    return kNoMarker;
  }
  // Checked against the current layout, so with layout 0 only teams 1 and 2 are accepted besides
  // -1.
  if (team != -1 && !HasTeam(h, team)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): invalid team %d", team);
    return kNoMarker;
  }
  const EngineEntity* entity = isEntity ? h.EntityOfHandle(entityHandle) : nullptr;
  if (isEntity && !EntityMarkable(entity)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): invalid entity");
    return kNoMarker;
  }
  // System markers have no default definition, unlike user markers, where an empty name selects
  // one.
  if (defName.Length() == 0) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): empty marker def name");
    return kNoMarker;
  }
  const CustomHudMarkerDef* def = FindDefByName(defName);
  if (!def) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): cannot find def with name '%s'", defName.c_str());
    return kNoMarker;
  }
  const CustomHudMarkerTargetType wanted =
      isEntity ? CustomHudMarkerTargetType::entity : CustomHudMarkerTargetType::coordinates;
  if (def->targetType != wanted) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): def '%s', target type does not fit",
             def->name.c_str());
    return kNoMarker;
  }
  // With team -1 the definition must suit the entity for all marker teams at once; one misfit
  // refuses the whole call.
  if (isEntity && !IsRelationshipFit(*def, entity, team, true, h)) return kNoMarker;
  const Game::EntityReference target = isEntity ? h.ReferenceOf(entity) : Game::kNoEntityReference;
  u32 result = kNoMarker;
  if (!isEntity) {
    // Marks on positions are not merged: setting the same place twice makes two markers with two
    // ids.
    result = CreateSystemMarker(*def, position, target, team);
  } else if (team != -1) {
    result = SetEntityMarkerForTeam(*def, target, team);
  } else {
    // Goes team by team so that each one drops its former marker on the entity. The first team
    // finds or creates the marker and the others join it, so they end up with the same id.
    for (i32 t : GetMarkerTeams(h)) {
      const u32 id = SetEntityMarkerForTeam(*def, target, t);
      if (id == kNoMarker) break;
      result = id;
    }
  }
  // The player number -1 marks this as a system notice. When the result is kNoMarker it counts as
  // failed, and NotifyMarkerSet sends it to nobody.
  NotifyMarkerSet(-1, def->index, team, position, target, 0, result == kNoMarker, notify);
  MarkDirty();
  return result;
}

namespace {
// Teams 0..32 name a bit, -1 every team; anything else is refused.
bool BadRemoveTeam(i32 team) { return team >= 33 || team < -1; }
}  // namespace

// The team's bit (every bit for -1) leaves the marker; true when its mask changed.
bool CustomHudMarkers::ClearTeam(CustomHudMarker& m, i32 team) {
  // Taking away a team that was not in the mask returns false, so a call without effect is not
  // reported as a change.
  const u32 before = m.teams;
  m.teams = team == -1 ? 0u : (m.teams & ~MarkerTeamBit(team));
  return before != m.teams;
}

// Markers left without a team go (stable); a change marks the store.
void CustomHudMarkers::FinishSystemRemoval(bool changed) {
  // The clean-up also drops expired markers. Comparing the counts catches those, which the changed
  // flag knows nothing about.
  const u32 count = m_systemCount;
  RemoveEmptySystemMarkersStable();
  if (changed || count != m_systemCount) MarkDirty();
}

void CustomHudMarkers::RemoveSystemMarkerById(u32 id, i32 team) {
  if (Hooks().IsClient()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerById(): cannot be called on client");
    return;
  }
  if (id == kNoMarker) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerById(): invalid marker index");
    return;
  }
  if (BadRemoveTeam(team)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerById(): invalid team");
    return;
  }
  bool changed = false;
  // Only masks change in this loop. The markers are taken out afterwards in FinishSystemRemoval,
  // so the indices hold while it runs.
  for (u32 i = 0; i < m_systemCount; ++i)
    if (m_system[i].id == id) changed |= ClearTeam(m_system[i], team);
  FinishSystemRemoval(changed);
}

void CustomHudMarkers::RemoveSystemMarkerByEntity(i32 entityHandle, i32 team) {
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsClient()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerByEntity(): cannot be called on client");
    return;
  }
  if (entityHandle == -1) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerByEntity(): invalid entity id");
    return;
  }
  if (BadRemoveTeam(team)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerByEntity(): invalid team");
    return;
  }
  bool changed = false;
  for (u32 i = 0; i < m_systemCount; ++i) {
    CustomHudMarker& m = m_system[i];
    if (m.targetType != CustomHudMarkerTargetType::entity) continue;
    // Markers without this team's bit are skipped before their entity is looked up, as clearing
    // would change nothing.
    if (team != -1 && !(m.teams & MarkerTeamBit(team))) continue;
    const EngineEntity* e = h.Resolve(m.target);
    // Matches through the resolved entity's handle, because the marker stores a reference. A
    // marker whose entity no longer resolves is not matched here; SV_Update takes it away.
    if (e && i32(e->Handle()) == entityHandle) changed |= ClearTeam(m, team);
  }
  FinishSystemRemoval(changed);
}

void CustomHudMarkers::RemoveAllSystemMarkers(i32 team) {
  if (Hooks().IsClient()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveAllSystemMarkers(): cannot be called on client");
    return;
  }
  if (BadRemoveTeam(team)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveAllSystemMarkers(): invalid team");
    return;
  }
  // An empty list returns without marking the store, so the call causes no snapshot work.
  if (m_systemCount == 0) return;
  for (u32 i = 0; i < m_systemCount; ++i) ClearTeam(m_system[i], team);
  RemoveEmptySystemMarkersStable();
  MarkDirty();
}

// ---- the frame ----

bool CustomHudMarkers::KeepUserMarker(const CustomHudMarker& m, f64 now) const {
  // A position mark needs just an owner and time left; the entity tests below are not for it.
  if (m.owners == 0 || IsExpired(m, now)) return false;
  if (m.targetType != CustomHudMarkerTargetType::entity) return true;
  CustomHudMarkerHooks& h = Hooks();
  // Resolved anew on each update. An entity that is gone gives null, and CanMarkEntity then ends
  // the marker.
  const EngineEntity* e = h.Resolve(m.target);
  // Alive, shown, replicable, able to carry a mark, and not concealed (or under aura 26) for non-friends.
  if (!CanMarkEntity(e, i32(m.team), false, true, h)) return false;
  const CustomHudMarkerDef* def = GetDefByIndex(m.markerDefIdx);
  // The relationship can change while the marker stands, for example when a domination point
  // changes hands, so the fit is tested again. An unknown definition skips this test.
  return !def || IsRelationshipFit(*def, e, i32(m.team), false, h);
}

void CustomHudMarkers::SV_Update() {
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsClient()) return;
  const f64 now = h.Now();
  for (u32 i = 0; i < m_userCount; ++i) {
    CustomHudMarker& m = m_user[i];
    // The one kind of mark a player may hold without a car, by the same rule as in
    // CanPlayerUseMarkers.
    const bool freeMark =
        m.markerType == CustomHudMarkerType::attention && m.targetType == CustomHudMarkerTargetType::coordinates;
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
      if (!((m.owners >> slot) & 1u)) continue;
      const PlayerTable::Record& r = PlayerTable::At(slot);
      // A player who is no longer active, is in group 0 or has lost his car gives up his share,
      // while the other owners keep the marker.
      if (r.state != PlayerTable::PLAYER_ACTIVE || r.bot || r.relationshipGroup == 0 ||
          (!h.PlayerHasCar(slot) && !freeMark))
        m.owners &= ~(1u << slot);
    }
  }
  // Must follow the ownership pass, because KeepUserMarker drops markers left with no owner. The
  // order of those that stay is kept.
  u32 kept = 0;
  for (u32 i = 0; i < m_userCount; ++i)
    if (KeepUserMarker(m_user[i], now)) m_user[kept++] = m_user[i];
  for (u32 i = kept; i < m_userCount; ++i) m_user[i] = CustomHudMarker{};
  m_userCount = kept;

  // A reference to the shared list. The loop below may use it because IsRelationshipFit with a
  // named team does not refill it.
  const Vector<i32>& teams = GetMarkerTeams(h);
  for (u32 i = 0; i < m_systemCount; ++i) {
    CustomHudMarker& m = m_system[i];
    if (m.targetType != CustomHudMarkerTargetType::entity || m.teams == 0) continue;
    const EngineEntity* e = h.Resolve(m.target);
    const bool markable = EntityMarkable(e);
    const CustomHudMarkerDef* def = GetDefByIndex(m.markerDefIdx);
    for (i32 t : teams) {
      const u32 bit = MarkerTeamBit(t);
      if (!(m.teams & bit)) continue;
      // An entity that can no longer be marked loses the bits of all current teams. A misfit costs
      // only the team concerned, so the marker may go on for the others.
      if (!markable || (def && !IsRelationshipFit(*def, e, t, false, h))) m.teams &= ~bit;
    }
  }
  // Takes out the system markers just left without teams, and with them those whose time has run
  // out.
  RemoveEmptySystemMarkersStable();
  // Marked on each update, changed or not. WriteRecord keeps this cheap by checking a resting
  // marker against its baseline as one piece.
  MarkDirty();
}

void CustomHudMarkers::Reset() {
  for (u32 i = 0; i < m_userCount; ++i) m_user[i] = CustomHudMarker{};
  for (u32 i = 0; i < m_systemCount; ++i) m_system[i] = CustomHudMarker{};
  m_userCount = m_systemCount = 0;
  // Numbering starts again at 0, so an id kept from before a reset may name a different marker
  // afterwards. The stored record forms need no reset, as WriteRecord compares them with the
  // marker before use.
  m_nextMarkerId = 0;
  MarkDirty();
}
