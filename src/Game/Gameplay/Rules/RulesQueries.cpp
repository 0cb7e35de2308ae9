// Small questions other parts of the battle ask the rules: whom a dead player watches, who may pick up
// a drop, the ammo refill coefficient, expected players and a player's reward bonuses.
#include <algorithm>
#include <limits>

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace {
// Reads the player table directly, so callers bring the slot into range first.
bool Active(u32 slot) { return PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE; }

// The slot's entity while it lives: present and not flagged dead.
EngineEntity* LiveEntity(u32 slot) {
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  if (!e) return nullptr;
  // An entity of another class has no dead flag to ask, so its presence alone counts as living.
  if (e->IsA(DvBaseEntity::s_class) && static_cast<DvBaseEntity*>(e)->IsDead()) return nullptr;
  return e;
}

// Without a relationship table nobody is an enemy, so an ammo drop is refused and a scrap falls
// under the ally rule.
bool Enemies(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->AreGroupsEnemies(a, b);
}
}  // namespace

// A killer who is active and alive is preferred; otherwise the nearest living active player of any
// team is taken. The result is -1 when nobody qualifies.
void GameplayRules_Kep::SelectSpectateTarget(u32 dead, i32 killer) {
  CORE_CHECK(dead < kSlots);
  i32 target = -1;
  // The sign test comes before the casts, so -1 never becomes a huge slot. A player who killed
  // himself, or whose killer is dead too, goes to the search below.
  if (killer >= 0 && static_cast<u32>(killer) < kSlots && static_cast<u32>(killer) != dead &&
      Active(static_cast<u32>(killer)) && LiveEntity(static_cast<u32>(killer))) {
    target = killer;
  } else {
    const EngineEntity* self = EntityIdTable::Get(PlayerTable::At(dead).entity);
    const Vec3 from = self ? self->GetTransform().position : Vec3();
    // Starting from infinity lets the first finite distance win. Squared distances order the same
    // as real ones, so no root is needed.
    f32 best = std::numeric_limits<f32>::infinity();
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (slot == dead || !Active(slot)) continue;
      const EngineEntity* e = LiveEntity(slot);
      if (!e) continue;
      const Vec3 d = e->GetTransform().position - from;
      const f32 distance = d.x * d.x + d.y * d.y + d.z * d.z;
      // The strict comparison leaves the lower slot in place when two players are equally far.
      if (distance < best) {
        best = distance;
        target = static_cast<i32>(slot);
      }
    }
  }
  // Those who were watching the newly dead player move on with him. If slot 5 watched slot 2 and
  // slot 7 kills slot 2, both 5 and 2 now watch 7; with no target left both get -1.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (allowedSpectateTarget[slot] == static_cast<i32>(dead)) allowedSpectateTarget[slot] = target;
  allowedSpectateTarget[dead] = target;
}

// The group test admits enemy drops only; the final word belongs to the carTakesAmmoRefill
// service, and a service that is not set means no.
bool GameplayRules_Kep::CanPickUpAmmoRefill(u32 slot, i32 dropGroup) const {
  if (slot >= kSlots || !Active(slot)) return false;
  if (!Enemies(PlayerTable::At(slot).relationshipGroup, dropGroup)) return false;
  if (!EntityIdTable::Get(PlayerTable::At(slot).entity)) return false;
  return RulesExternal().carTakesAmmoRefill && RulesExternal().carTakesAmmoRefill(slot);
}

bool GameplayRules_Kep::CanPickUpCarScraps(u32 slot, i32 dropGroup, const EngineEntity* drop) const {
  if (slot >= kSlots || !Active(slot)) return false;
  const EngineEntity* car = EntityIdTable::Get(PlayerTable::At(slot).entity);
  const GameplayHooks& hooks = Gameplay();
  // The drop may itself be a car entity, and a car cannot collect itself. An unset isCar hook
  // refuses everything.
  if (!car || car == drop || !(hooks.isCar && hooks.isCar(car))) return false;
  i32 kind = 0;
  f32 ally = 0.0f, enemy = 0.0f;
  if (!RulesExternal().carScrapCollector || !RulesExternal().carScrapCollector(slot, &kind, &ally, &enemy)) return false;
  if (kind != 11 && kind != 12) return false;
  // The relation chooses which of the collector's two amounts must be positive. With ally 0 and
  // enemy 5 an enemy's scrap is taken and any other refused; groups that are merely not enemies
  // use the ally amount.
  return Enemies(PlayerTable::At(slot).relationshipGroup, dropGroup) ? enemy > 0.0f : ally > 0.0f;
}

// The pickup's script table decides the effect through its "use_type" text. Outside an active
// battle, for a user that is no car or has no valid player slot, and for unknown types, nothing
// happens.
void GameplayRules_Kep::SV_OnItemUsed(EngineEntity* pickup, EngineEntity* car) {
  if (!pickup || !car || BattleStateId() != BATTLE_ACTIVE) return;
  const GameplayHooks& hooks = Gameplay();
  if (!(hooks.isCar && hooks.isCar(car))) return;
  const i32 player = GetEntityPlayerIndex(car);
  if (player < 0 || player >= static_cast<i32>(kSlots)) return;
  const u32 slot = static_cast<u32>(player);
  const EntityDef* def = pickup->Def();
  const char* useType = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString("use_type", useType) ||
      !useType)
    return;
  const RulesServices& s = RulesExternal();
  const StringView use(useType);
  if (use == StringView("refill_ammo")) {
    // The drop is reported as collected even when no refill service is set, unlike the energy
    // branch, which reports only energy that was really added.
    if (s.refillAmmo) s.refillAmmo(slot, GetRefillAmmoCoef());
    if (s.collectDrop) s.collectDrop(0, slot, pickup);
  } else if (use == StringView("add_energy")) {
    // A scrap of no player's car (a mob's) is an enemy's.
    const i32 owner = GetEntityPlayerIndex(pickup);
    // The range tests stand before the table lookup, so an owner of -1 never indexes it.
    const bool enemyScrap = owner < 0 || owner >= static_cast<i32>(kSlots) ||
                            Enemies(PlayerTable::At(static_cast<u32>(owner)).relationshipGroup,
                                    PlayerTable::At(slot).relationshipGroup);
    if (!s.addScrapEnergy || !s.addScrapEnergy(slot, enemyScrap)) return;
    if (s.collectDrop) s.collectDrop(1, slot, pickup);
  }
}

f32 GameplayRules_Kep::GetRefillAmmoCoef() const {
  // 1.0 is the answer when the gameplay definition table is not valid.
  f32 coef = 1.0f;
  if (GameplayDefTable().IsValid()) GameplayDefTable().GetFloat("refill_ammo_coef", coef);
  return coef;
}

bool GameplayRules_Kep::IsExpectedPlayer(u32 slot) const {
  if (slot >= kSlots) return false;
  // The range check above must precede this shift, since shifting a 32-bit value by 32 or more is
  // undefined. A slot in the test mask is expected whatever the network state.
  if (testPlayerMask & (1u << slot)) return true;
  if (!GNetworkSystem || !GNetworkSystem->IsActive() || GNetworkSystem->State() != 1) return false;
  const u64 uid = PlayerTable::At(slot).uid;
  const DSServices* ds = DSServices::Get();
  // A uid of 0 means no known user and is never looked up.
  return uid != 0 && ds && ds->IsExpectedUser(uid);
}

void GameplayRules_Kep::GetPlayerBonusSummary(u32 slot, BonusSummary& out) const {
  CORE_CHECK(slot < kSlots);
  const RulesServices& services = RulesExternal();
  i32 value = 0;
  // This value is filled in before the early returns below, so it is given even when every bonus
  // stays zero.
  if (services.slotBonusValue && services.slotBonusValue(slot, &value)) out.value = value;
  for (f32& b : out.bonus) b = 0.0f;
  // When either team has designs set by the rules, the players' own design bonuses do not count.
  if (!team1Designs.empty() || !team2Designs.empty()) return;
  DesignBonuses own;
  if (!services.designBonuses || !services.designBonuses(slot, &own)) return;
  // Percent becomes a fraction after clamping: a bonus of 30 with a limit of 25 gives 0.25, and a
  // negative bonus counts as 0.
  out.bonus[0] = std::min(std::max(own.expRewardBonus, 0.0f), own.limit) * 0.01f;
  // The best team faction bonus among the friends in the battle, the player included.
  f32 team[kFactions] = {};
  const RelationshipTable* relations = RelationshipTable::Get();
  const i32 group = PlayerTable::At(slot).relationshipGroup;
  for (u32 other = 0; other < kSlots; ++other) {
    if (!Active(other)) continue;
    // The player himself needs no relation, so his own team bonus counts even without a
    // relationship table.
    if (other != slot && !(relations && relations->AreGroupsFriends(group, PlayerTable::At(other).relationshipGroup)))
      continue;
    DesignBonuses theirs;
    if (!services.designBonuses(other, &theirs)) continue;
    // The largest value per faction is kept, not the sum: friends with 5 and 8 give 8. The zero
    // start hides negative values.
    for (u32 k = 0; k < kFactions; ++k) team[k] = std::max(team[k], theirs.teamFaction[k]);
  }
  // Entry 0 holds the reward bonus, so faction k lands at k + 1. Own 10 plus team 8 gives 0.18.
  for (u32 k = 0; k < kFactions; ++k) out.bonus[k + 1] = (own.faction[k] + team[k]) * 0.01f;
}
