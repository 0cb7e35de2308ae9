// Which entities may carry custom HUD marks, for whom, and which definition a request without one gets.
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConstants.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

namespace {

// CanMarkEntity treats an entity holding this aura like a stealthed one: teams that are not its
// friends cannot mark it.
constexpr u32 kConcealingAura = 26;

// Null for a null entity, an entity without a definition or a definition without a script table,
// so callers need one test for all three.
const ScriptTable* DefTable(const EngineEntity* e) { return e && e->Def() ? e->Def()->scriptTable : nullptr; }

// True only for a non-empty string, so an empty entry counts as not set. Callers use the text only
// after a true result.
bool DefString(const EngineEntity* e, const char* key, const char*& out) {
  const ScriptTable* t = DefTable(e);
  out = nullptr;
  return t && t->GetString(key, out) && out && *out;
}

bool IsObjectivePoint(const EngineEntity& e) {
  return e.IsA(DominationPoint::s_class) || e.IsA(ConquerPoint::s_class) || e.IsA(ControlPoint::s_class) ||
         e.IsA(RivalryPoint::s_class);
}

// The class test guards the cast. Entities that are not a BaseEntity count as not concealed.
bool Concealed(const EngineEntity& e) {
  return e.IsA(BaseEntity::s_class) && static_cast<const BaseEntity&>(e).IsStealthed();
}

// One shared list, refilled by each GetMarkerTeams call and handed out by reference. Code looping
// over it must not call GetMarkerTeams again inside the loop.
Vector<i32> g_markerTeams;

}  // namespace

// ---- hooks: the defaults over what this layer can see ----

bool CustomHudMarkerHooks::IsClient() const {
  const NetworkSystem* net = GNetworkSystem;
  // Without an active network this is false, so an offline game counts as the authority and
  // changes the store directly.
  return net && net->IsActive() && !net->IsServer();
}
bool CustomHudMarkerHooks::IsNetworkActive() const { return GNetworkSystem && GNetworkSystem->IsActive(); }
f64 CustomHudMarkerHooks::Now() const { return g_FrameTimer.gameTime; }
// Without a layout callback the answer is -1, for which GetMarkerTeams returns an empty list.
i32 CustomHudMarkerHooks::TeamLayout() const {
  auto layout = PlayerManager::Hooks().teamLayout;
  return layout ? layout() : -1;
}
// The slot is bounded before the table lookup. An entity already removed no longer counts, even
// while the player's record still names it.
bool CustomHudMarkerHooks::PlayerHasCar(u32 slot) const {
  if (slot >= PlayerTable::kSlots) return false;
  const EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  return e && !e->IsRemoved() && IsCar(*e);
}
// While this default is in force PlayerHasCar is false for every slot, so CanPlayerUseMarkers lets
// through nothing but attention marks on positions.
bool CustomHudMarkerHooks::IsCar(const EngineEntity&) const { return false; }
bool CustomHudMarkerHooks::IsSpawnedByCar(const EngineEntity&) const { return false; }
EngineEntity* CustomHudMarkerHooks::Resolve(const Game::EntityReference& reference) const {
  return Game::ResolveEntityReference(reference);
}
// A removed entity gets no reference, so a new marker cannot be tied to it.
Game::EntityReference CustomHudMarkerHooks::ReferenceOf(const EngineEntity* entity) const {
  if (!entity || entity->IsRemoved()) return Game::kNoEntityReference;
  return Game::MakeEntityReference(entity);
}
// The value -1 means no entity and is caught before the cast to a handle.
EngineEntity* CustomHudMarkerHooks::EntityOfHandle(i32 handle) const {
  return handle == -1 ? nullptr : EntityIdTable::Get(static_cast<EntityHandle>(handle));
}
u32 CustomHudMarkerHooks::LevelSerial() const { return EntityList::LevelSerial(); }
// Reliable and ordered, so a set request followed by a remove request reaches the server in that
// order. Without a network system the message is dropped.
void CustomHudMarkerHooks::SendToServer(const BitStream& message) {
  if (NetworkSystem* net = GNetworkSystem) net->SendToServer(message, 0, kNetReliableOrdered);
}
void CustomHudMarkerHooks::SendToClient(u32 slot, const BitStream& message) {
  if (NetworkSystem* net = GNetworkSystem) net->SendToClient(slot, message, 0, kNetReliableOrdered);
}

// ---- the rules ----

i32 GetMarkerLocalTeam(const CustomHudMarkerHooks& hooks) {
  // Team 1 is the fallback for a missing local player or an empty record. Callers that need a real
  // player must test the slot themselves, as CanLocalPlayerMarkEntity does.
  const i32 slot = hooks.LocalSlot();
  if (slot < 0 || slot >= i32(PlayerTable::kSlots)) return 1;
  const PlayerTable::Record& r = PlayerTable::At(u32(slot));
  return r.state == PlayerTable::PLAYER_EMPTY ? 1 : r.relationshipGroup;
}

// The result serves as a bit number in a definition's relationship mask and as an index into the
// default type keys. A null entity, an unowned point and an absent relationship table all give
// neutral.
u32 GetRelationshipToTeam(const EngineEntity* entity, i32 team) {
  if (!entity) return kMarkerRelationNeutral;
  i32 group = 0;
  if (entity->IsA(DominationPoint::s_class)) {
    // A domination point is judged by its current owner, so its relationship changes when it is
    // captured. A negative owner means nobody holds it.
    group = static_cast<const DominationPoint*>(entity)->GetOwner();
    if (group < 0) return kMarkerRelationNeutral;
  } else if (entity->IsA(BaseEntity::s_class)) {
    group = static_cast<const BaseEntity*>(entity)->RelationshipGroup();
  }
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(group, team) : kMarkerRelationNeutral;
}

const Vector<i32>& GetMarkerTeams(const CustomHudMarkerHooks& hooks) {
  g_markerTeams.Clear();
  // Layout 0 has teams 1 and 2, layouts 1 and 2 have team 1 alone, and layout 3 has teams 0 to 31.
  // Other values give no teams, and a system marker for a named team is then refused.
  switch (hooks.TeamLayout()) {
    case 0:
      g_markerTeams.PushBack(1);
      g_markerTeams.PushBack(2);
      break;
    case 1:
    case 2:
      g_markerTeams.PushBack(1);
      break;
    case 3:
      for (i32 t = 0; t < 32; ++t) g_markerTeams.PushBack(t);
      break;
    default:
      break;
  }
  return g_markerTeams;
}

bool IsRelationshipFit(const CustomHudMarkerDef& def, const EngineEntity* entity, i32 team, bool log,
                       const CustomHudMarkerHooks& hooks) {
  auto fits = [&](i32 t) {
    // Tests one bit of the definition's mask. A mask of 5 has bits 0 and 2 set, so it accepts
    // relationships 0 and 2 and refuses 1.
    if ((def.relationship >> GetRelationshipToTeam(entity, t)) & 1u) return true;
    if (log) CORE_LOG(LOG_ERROR, "IsRelationshipFit(): def '%s', relationship does not fit for team %d", def.name.c_str(), t);
    return false;
  };
  // Team -1 asks for a fit with each marker team and stops at the first that fails. With no teams
  // in the list the answer is true.
  if (team != -1) return fits(team);
  for (i32 t : GetMarkerTeams(hooks))
    if (!fits(t)) return false;
  return true;
}

bool TreatAsLandscape(const EngineEntity* entity) {
  // Without the marker component the script table is not asked. An absent table, an absent key and
  // a false value all give false too.
  if (!entity || !CustomHudMarkerComponentType::Get(const_cast<EngineEntity*>(entity))) return false;
  const ScriptTable* t = DefTable(entity);
  bool value = false;
  return t && t->GetBool("customHudMarker_treatAsLansdscape", value) && value;
}

bool CanMarkEntity(const EngineEntity* entity, i32 team, bool skipConcealment, bool checkConcealment,
                   const CustomHudMarkerHooks& hooks) {
  // A null entity is refused here, so callers may pass the result of a failed lookup straight in.
  if (!entity || (entity->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) || (entity->m_sceneFlags & ENTITY_SCENE_HIDDEN))
    return false;
  // In a network game an entity without a network id cannot be named in messages or in the
  // snapshot record.
  if (hooks.IsNetworkActive() && entity->NetworkId() == kNoNetworkId) return false;
  if (!CustomHudMarkerComponentType::Get(const_cast<EngineEntity*>(entity))) return false;
  // Concealment is tested for one combination of flags only: skip false and check true. The tests
  // above apply in all cases.
  if (skipConcealment || !checkConcealment) return true;
  // Friends come before the concealment tests, so a team can mark its own stealthed entities.
  if (GetRelationshipToTeam(entity, team) == kMarkerRelationFriend) return true;
  if (Concealed(*entity)) return false;
  return !AuraHolderComponent::HasAura(AuraHolderComponent::Get(entity), kConcealingAura);
}

bool CanLocalPlayerMarkEntity(const EngineEntity* entity, bool checkConcealment, const CustomHudMarkerHooks& hooks) {
  // Needed because GetMarkerLocalTeam answers 1 when there is no local player, which would pass
  // for a real team.
  if (hooks.LocalSlot() < 0) return false;
  return CanMarkEntity(entity, GetMarkerLocalTeam(hooks), false, checkConcealment, hooks);
}

bool CanPlayerUseMarkers(i32 slot, CustomHudMarkerType type, bool targetIsEntity, const CustomHudMarkerHooks& hooks) {
  if (slot < 0 || slot >= i32(PlayerTable::kSlots)) return false;
  const PlayerTable::Record& r = PlayerTable::At(u32(slot));
  // The player must be active, no bot and in a group other than 0. SV_Update repeats this test for
  // the owners of standing markers.
  if (r.state != PlayerTable::PLAYER_ACTIVE || r.bot || r.relationshipGroup == 0) return false;
  // A player without a car may still place an attention mark on a position, but no mark on an
  // entity and no other type.
  return hooks.PlayerHasCar(u32(slot)) || (type == CustomHudMarkerType::attention && !targetIsEntity);
}

// The entity's script table has the first word; absent or unparsable text falls through to the
// built-in choice below.
CustomHudMarkerType GetDefaultMarkerTypeForEntity(const EngineEntity* entity, const CustomHudMarkerHooks& hooks) {
  if (!entity || !entity->Def()) return CustomHudMarkerType::none;
  const u32 r = GetRelationshipToTeam(entity, GetMarkerLocalTeam(hooks));
  static const char* const kKeys[] = {"customHudMarker_defaultType_friend", "customHudMarker_defaultType_neutral",
                                      "customHudMarker_defaultType_enemy"};
  const char* text = nullptr;
  // The bound keeps the index inside the three keys, whose order follows the relationship values:
  // 0 friend, 1 neutral, 2 enemy.
  if (r < 3 && DefString(entity, kKeys[r], text)) {
    const CustomHudMarkerType t = ParseCustomHudMarkerType(StringView(text));
    if (t != CustomHudMarkerType::none) return t;
  }
  const bool friendly = r == kMarkerRelationFriend;
  // A car spawned by another car does not count here. When hostile it gets attention instead of
  // attack.
  const bool ownCar = hooks.IsCar(*entity) && !hooks.IsSpawnedByCar(*entity);
  // Friendly entities get defence on both paths. The test matters for the rest: a hostile car,
  // objective point or bomb site gets attack, anything else attention.
  if (ownCar || IsObjectivePoint(*entity) || hooks.IsBombSite(*entity))
    return friendly ? CustomHudMarkerType::defence : CustomHudMarkerType::attack;
  return friendly ? CustomHudMarkerType::defence : CustomHudMarkerType::attention;
}

const CustomHudMarkerDef* CustomHudMarkers::GetDefaultDefInternal(CustomHudMarkerType markerType,
                                                                  CustomHudMarkerTargetType targetType,
                                                                  const EngineEntity* entity, u32 relationship,
                                                                  const CustomHudMarkerHooks& hooks) {
  // The constants table is keyed by kind as well: 0 for a car, 1 for another entity, 2 when the
  // target is not an entity.
  i32 kind = 2;  // any
  if (targetType == CustomHudMarkerTargetType::entity) kind = entity && hooks.IsCar(*entity) ? 0 : 1;
  const char* name = GameModuleConstants::DefaultCustomHudMarker(i32(markerType), i32(targetType), kind, i32(relationship));
  if (!name || !*name) return nullptr;  // logged there
  const CustomHudMarkerDef* def = FindDefByName(SharedString(name));
  if (!def) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::GetDefaultDefInternal(): cannot find def with name '%s'", name);
    return nullptr;
  }
  // The any value is not a bit number, so it is turned into mask 0 and not used as a shift count.
  const u32 mask = relationship == kMarkerRelationAny ? 0u : 1u << relationship;
  // A name from the constants gets the same fit test as one given by a caller. One that does not
  // fit is logged and yields null.
  if (!IsCustomHudMarkerDefFit(*def, markerType, targetType, mask)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::GetDefaultDefInternal(): def '%s' does not fit specified params", name);
    return nullptr;
  }
  return def;
}

const CustomHudMarkerDef* CustomHudMarkers::GetDefaultDefForEntity(const EngineEntity* entity,
                                                                   CustomHudMarkerType markerType,
                                                                   const CustomHudMarkerHooks& hooks) {
  if (!entity || !entity->Def()) return nullptr;
  // Type none asks for the entity's default type. If that is none as well there is no definition
  // to offer.
  if (markerType == CustomHudMarkerType::none) markerType = GetDefaultMarkerTypeForEntity(entity, hooks);
  if (markerType == CustomHudMarkerType::none) return nullptr;
  char key[64];
  // The prefix takes 20 characters, so a type text of up to 43 fits with the terminator. A longer
  // one would be cut, not written past the buffer.
  std::snprintf(key, sizeof key, "customHudMarker_def_%s", CustomHudMarkerTypeText(markerType));
  const char* name = nullptr;
  if (DefString(entity, key, name)) {
    // A named definition is taken as it is, without the fit test.
    if (const CustomHudMarkerDef* def = FindDefByName(SharedString(name))) return def;
    // A name in the script table that matches no definition is logged, and the search goes on with
    // the game constants.
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::GetDefaultDefForEntity(): cannot find def %s", name);
  }
  // The relationship is taken to the local player's team, so this answer is meant for the player
  // at this machine.
  return GetDefaultDefInternal(markerType, CustomHudMarkerTargetType::entity, entity,
                               GetRelationshipToTeam(entity, GetMarkerLocalTeam(hooks)), hooks);
}
