// BombPlanting's bomb: the portable bomb that lies in the level for the attacking team, and the dropped
// bomb that a carrier takes to the sites on his car.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/BombSite.h"
#include "Game/WorldEntities/TagPoint.h"

using namespace Rules;

namespace bomb_steps {
constexpr u32 kSlots = GameplayRules_Kep::kSlots;
// The value bombEntity takes whenever no portable bomb is left in the level, so that it never goes
// on naming an entity that was removed.
constexpr Game::EntityReference kNoBomb{0, 0xFFFFFFFFu, -1};
// Use delays are measured on this game time, while the battle timer in OnBombPlanted is measured
// on realTime; the two must not be mixed.
f64 GameClock() { return g_FrameTimer.gameTime; }
// Bit n of the mask stands for player slot n. The call does nothing until InstallBombSiteHooks has
// supplied the function.
void SetSitesMask(u32 mask) {
  if (RulesExternal().setBombSitesMask) RulesExternal().setBombSitesMask(mask);
}
// Gives null for id 0, a missing table, an unknown id and a definition without a class record.
// Create dereferences classRecord without a check, so its definitions must come from here.
const EntityDef* FindDef(u32 nameId) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = nameId != 0 && defs ? defs->Find(nameId) : nullptr;
  return def && def->classRecord ? def : nullptr;
}
EngineEntity* Create(const EntityDef& def, const Transform& at) {
  EntityWorld* world = GameLogic::MainWorld();
  return world ? world->Container().CreateEntity(&def, *def.classRecord, Guid(), 0, 3, nullptr, at, 0, nullptr, false)
               : nullptr;
}
// Null also covers slot -1, which is how bombCarrierSlot says that nobody carries the bomb, and an
// entity that cannot be confirmed as a car because the isCar hook is not set.
EngineEntity* CarOf(i32 slot) {
  if (slot < 0 || slot >= static_cast<i32>(kSlots)) return nullptr;
  EngineEntity* car = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(slot)).entity);
  if (!car || car->IsRemoved() || !Gameplay().isCar || !Gameplay().isCar(car)) return nullptr;
  return car;
}
// The portable bomb's user becomes the carrier.
void OnPortableUsed(void* context, EngineEntity&, EntityHandle user) {
  auto* rules = static_cast<GameplayRules_Kep*>(context);
  const i32 slot = GetEntityPlayerIndex(EntityIdTable::Get(user));
  if (slot >= 0 && slot < static_cast<i32>(kSlots)) rules->bombCarrierSlot = slot;
  // State 1 is only a request. SV_UpdateBomb carries it out later, because SpawnDroppedBomb
  // removes the portable bomb, which is the very entity whose use callback is running here.
  rules->bombState = 1;
}
// The attacking team's active players may take it once the use delay has passed.
void ArmPortable(GameplayRules_Kep& rules, EngineEntity* bomb) {
  UsableComponent* usable = GameplayRules_Kep::GetUsableComponent(bomb);
  if (!usable) return;
  // The component keeps a plain pointer to the rules, so they have to outlive this callback.
  usable->SetOnUsed(&OnPortableUsed, &rules);
  // SV_UpdateBomb arms a bomb that is already lying in the level a second time, so bits from the
  // earlier call must go first.
  usable->enabledMask = 0;
  // With the clock at 120 and a cooldown of 5, nobody can take the bomb before 125.
  const f64 from = GameClock() + usable->cooldown;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    // The sum is even for attackers: in round 3 team 1 gives 4 and passes, while team 2 gives 5
    // and is skipped. The mask is a snapshot, so a player who becomes active later is not in it
    // until the bomb is armed again.
    if (p.state != PlayerTable::PLAYER_ACTIVE || (p.relationshipGroup + rules.roundNumber) % 2 != 0) continue;
    usable->enabledMask |= 1u << slot;
    usable->useTimes[slot] = from;
  }
}
// SV_UpdateBomb reacts to state 1 alone, so it leaves state 2 as it is.
void OnDroppedUsed(void* context, EngineEntity&, EntityHandle) { static_cast<GameplayRules_Kep*>(context)->bombState = 2; }
}  // namespace bomb_steps

UsableComponent* GameplayRules_Kep::GetUsableComponent(EngineEntity* entity) {
  return entity ? UsableComponentType::Get(entity) : nullptr;
}

// Creates and arms the bomb but does not touch bombEntity: the caller has to store the result,
// which is null if the definition or the entity cannot be had.
EngineEntity* GameplayRules_Kep::SpawnPortableBomb(const Vec3* at) {
  // Nobody carries the bomb now, so the sites are closed to all slots. This comes before the first
  // return and therefore holds even when the spawn fails.
  bomb_steps::SetSitesMask(0);
  const EntityDef* def = bomb_steps::FindDef(portableBombDef);
  if (!def) {
    CORE_LOG(LOG_ERROR, "GameplayRules can't found def of portable bomb.");
    return nullptr;
  }
  Transform where = Transform::Identity();
  Vec4 found;
  NavMesh* mesh = GroundNavMesh();
  // Only the position is taken from the mesh, and the rotation stays identity. Without a position,
  // a mesh or a point within the search extents, the tag point decides instead.
  if (at && mesh && mesh->FindNearestPoint(Vec4(*at, 1.0f), Vec3(50.0f, 50.0f, 50.0f), found)) {
    where.position = Vec3(found.x, found.y, found.z);
  } else {
    EntityWorld* world = GameLogic::MainWorld();
    // The tag gives the whole transform, rotation included. If it is missing, the error is logged
    // and the bomb is still created, at the identity transform.
    EngineEntity* tag = world ? world->Container().FindEntityByName("Bomb", TagPoint::s_class) : nullptr;
    if (tag)
      where = tag->GetTransform();
    else
      CORE_LOG(LOG_ERROR, "GameplayRules can't find tag point for spawn 'Bomb'");
  }
  EngineEntity* bomb = bomb_steps::Create(*def, where);
  if (!bomb) {
    CORE_LOG(LOG_ERROR, "GameplayRules can't spawn portable bomb.");
    return nullptr;
  }
  // Team 2 attacks in even rounds, team 1 in odd ones.
  if (bomb->IsA(BaseEntity::s_class))
    static_cast<BaseEntity*>(bomb)->SetRelationshipGroup((roundNumber + 1) % 2 + 1);
  bomb_steps::ArmPortable(*this, bomb);
  return bomb;
}

// Replaces the portable bomb with one attached to the carrier's car. It returns nothing: every
// failure leaves bombState at 1, and SV_UpdateBomb recognises it by that.
void GameplayRules_Kep::SpawnDroppedBomb() {
  // Checked before the portable bomb goes: a failure leaves it in the level to be taken again.
  const EntityDef* def = bomb_steps::FindDef(droppedBombDef);
  if (!def) {
    CORE_LOG(LOG_ERROR, "GameplayRules can't found def of dropped bomb.");
    return;
  }
  EngineEntity* car = bomb_steps::CarOf(bombCarrierSlot);
  if (!car) return;
  EngineEntity* bomb = bomb_steps::Create(*def, Transform::Identity());
  if (!bomb) {
    CORE_LOG(LOG_ERROR, "GameplayRules can't spawn dropped bomb.");
    return;
  }
  if (EngineEntity* portable = ResolveEntityReference(bombEntity); portable && !portable->IsRemoved()) portable->Remove();
  bombEntity = bomb_steps::kNoBomb;
  // CarOf has found a car, so the slot is known to lie between 0 and kSlots - 1.
  const u32 carrier = static_cast<u32>(bombCarrierSlot);
  // Opens the sites to the carrier alone: slot 5 gives mask 32.
  bomb_steps::SetSitesMask(1u << carrier);
  if (UsableComponent* usable = GetUsableComponent(bomb)) {
    usable->SetOnUsed(&bomb_steps::OnDroppedUsed, this);
    usable->enabledMask = 1u << carrier;
    usable->useTimes[carrier] = bomb_steps::GameClock() + usable->cooldown;
  }
  // The new entity may already have a parent from its creation, and it has to leave that one
  // before it joins the car.
  if (EngineEntity* parent = bomb->Parent()) parent->DetachChild(bomb);
  car->AttachChild(bomb, 0);
  // OnBombPlanted finds the carried bomb by this handle in order to remove it.
  carriedBombEntityId = bomb->Handle();
  bombState = 0;
  SendPlayerGameplayEvent(carrier, "BombPlantingAcquired", 0, 0);
}

void GameplayRules_Kep::SV_UpdateBomb() {
  if (bombState != 1) return;
  SpawnDroppedBomb();
  // Any state other than 1 means that the handover succeeded.
  if (bombState != 1) return;
  // The bomb could not go to its carrier (no car, no definition): it stays free to take, and the
  // state does not come back every frame.
  bombState = 0;
  bombCarrierSlot = -1;
  // A bomb still in the level keeps its place and gets a fresh use delay; otherwise a new one
  // appears at the tag point.
  EngineEntity* portable = ResolveEntityReference(bombEntity);
  if (portable && !portable->IsRemoved())
    bomb_steps::ArmPortable(*this, portable);
  else
    portable = SpawnPortableBomb(nullptr);
  bombEntity = portable && !portable->IsRemoved() ? Game::MakeEntityReference(portable) : bomb_steps::kNoBomb;
}

void GameplayRules_Kep::OnBombPlanted(i32 userSlot) {
  // Only the recorded carrier earns the quest event, so this test has to run before
  // bombCarrierSlot is reset below.
  if (userSlot >= 0 && userSlot < static_cast<i32>(kSlots) && userSlot == bombCarrierSlot)
    QuestObserver::OnEvent(QUEST_USE_BOMB, static_cast<u32>(userSlot));
  // The bomb that was carried there is now the one on the ground.
  if (EngineEntity* portable = ResolveEntityReference(bombEntity); portable && !portable->IsRemoved()) portable->Remove();
  bombEntity = bomb_steps::kNoBomb;
  if (EngineEntity* carried = EntityIdTable::Get(carriedBombEntityId); carried && !carried->IsRemoved()) carried->Remove();
  carriedBombEntityId = 0;
  bombState = 3;
  bombCarrierSlot = -1;
  // A stopped or expired timer counts as nothing remaining.
  const f64 remaining = timerRunning ? std::max(0.0, timerEnd - g_FrameTimer.realTime) : 0.0;
  // Twice halfTime is taken as the full length: with halfTime 90 and 50 left, 130 is recorded.
  // This has to precede SetBattleTimer, which starts the countdown after planting.
  bombTimesToCharged.push_back(static_cast<f32>(std::max(0.0, 2.0 * halfTime - remaining)));
  SetBattleTimer(gameDurationAfterInstallation);
  SendGameplayEvent("BombPlantingCharged", 0, 0, 32);
  NotifyBombCharged();
}

// Unlike planting, any valid slot earns the quest event here, since the defuser is not the
// recorded carrier.
void GameplayRules_Kep::OnBombDefused(i32 userSlot) {
  bombState = 4;
  if (userSlot >= 0 && userSlot < static_cast<i32>(kSlots)) QuestObserver::OnEvent(QUEST_USE_BOMB, static_cast<u32>(userSlot));
}

void GameplayRules_Kep::InstallBombSiteHooks() {
  BombSiteRules& hooks = BombSiteRulesHooks();
  // The rules are looked up on each call rather than captured, so an event that arrives while
  // there are no current rules is dropped.
  hooks.bombPlanted = [](i32 slot) {
    if (GameplayRules_Kep* rules = Current()) rules->OnBombPlanted(slot);
  };
  hooks.bombDefused = [](i32 slot) {
    if (GameplayRules_Kep* rules = Current()) rules->OnBombDefused(slot);
  };
  RulesExternal().setBombSitesMask = &BombSite::SetAllUsersMask;
  RulesExternal().bombDefuseTime = &BombSite::LastDefuseTime;
}

void GameplayRules_Kep::RemoveBombSiteHooks() {
  BombSiteRulesHooks() = BombSiteRules();
  // Each pointer is cleared only if it is still the one installed above; a function that someone
  // else has put there since then stays.
  if (RulesExternal().setBombSitesMask == &BombSite::SetAllUsersMask) RulesExternal().setBombSitesMask = nullptr;
  if (RulesExternal().bombDefuseTime == &BombSite::LastDefuseTime) RulesExternal().bombDefuseTime = nullptr;
}
