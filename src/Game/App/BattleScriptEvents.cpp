/*
 * Carries deaths, contacts, detached car parts and stopped cinematics to the gameplay rules and to
 * the script listeners' event queue. Install connects it to the game by setting one static object
 * as the car death services and one function as the entity death hook. The queue functions drop
 * their event when the event system or the scripts are absent, whereas calls to the rules depend
 * only on there being current rules.
 */
#include "Game/App/BattleScriptEvents.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/App/CarDeathPresentation.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PrecacheKeyReads.h"

namespace BattleScriptEvents {
namespace {
// A fresh argument table, or an empty handle when there is nobody to tell.
ScriptTable Args() {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!GameEvents::Get() || !scripts) return ScriptTable();
  return ScriptTable::CreateTable(scripts->State());
}
// A missing entity becomes -1, so a script can test for "no killer" without knowing the engine's
// empty handle value.
double Id(EntityHandle h) { return h == kNoEntityHandle ? -1.0 : static_cast<double>(h); }

// The car death services: the death's presentation on this machine, and the kill event.
struct KillEvents final : GameCarDeathPresentation {
  void CarKilledEvent(EntityHandle victim, EntityHandle killer, i32 victimPlayer, i32 killerPlayer) override {
    QueueCarKilled(victim, killer, victimPlayer, killerPlayer);
  }
  void RulesPartsDetached(Car& car, const DamageInfo& damage, CarPart* hitPart, CarPart* const* parts,
                          u32 count) override {
    ReportCarPartsDetached(car, damage, hitPart, parts, count);
  }
  void RulesContactBegin(Car& car, EngineEntity* other, const ContactEvent& contact, u32 otherSide) override {
    // The rules are looked up at each contact instead of being kept, so a contact that comes while
    // there are none is simply dropped.
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnStartContact(car, other, contact, otherSide);
  }
  void RulesContactEnd(Car& car, EngineEntity* other) override {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnEndContact(car, other);
  }
};
KillEvents s_killEvents;
}  // namespace

// Deaths come many times a battle: their numbers wait in the queue, which makes the table only for a
// handler that is there to hear it.
void QueueCarKilled(EntityHandle victim, EntityHandle killer, i32 victimPlayer, i32 killerPlayer) {
  GameEvents* events = GameEvents::Get();
  if (!events || !ScriptSystem::Get()) return;
  events->QueueEvent("SV_OnCarKilled", {{"victimId", Id(victim)},
                                        {"killerEntityId", Id(killer)},
                                        {"victimPlayerIdx", static_cast<double>(victimPlayer)},
                                        {"killerPlayerIdx", static_cast<double>(killerPlayer)}});
}

void QueueEntityDeath(EntityHandle victim, EntityHandle killer, i32 killerPlayer) {
  GameEvents* events = GameEvents::Get();
  if (!events || !ScriptSystem::Get()) return;
  events->QueueEvent("SV_OnEntityDeath", {{"victimId", Id(victim)},
                                          {"killerEntityId", Id(killer)},
                                          {"killerPlayerIdx", static_cast<double>(killerPlayer)}});
}

void OnEntityDeath(EngineEntity* victim, const DamageInfo& damage) {
  if (!victim) return;
  // The damage's attacker is the fallback. A killer record replaces handle and player together, so
  // the two stay a pair: damage from handle 7, player 1, with a record of handle 9, player 2,
  // sends 9 and 2.
  EntityHandle killer = damage.attackerHandle;
  i32 player = DamageAttackerPlayer(damage);
  if (const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim))
    if (const AssistAttacker* record = tracker->GetKiller()) {
      killer = record->attackerHandle;
      player = record->attackerPlayer;
    }
  QueueEntityDeath(victim->Handle(), killer, player);
}

void QueueCinematicStop(i32 player, const char* cinematicName, bool report) {
  if (GameplayRules* rules = CurrentGameplayRules())
    rules->SV_OnCinematicStop(player, cinematicName ? cinematicName : "", report);
  if (!report) return;
  const ScriptTable t = Args();
  // Args gives an empty handle when the event system or the scripts are absent, so passing this
  // test also means that GameEvents::Get() below is not null.
  if (!t.IsValid()) return;
  t.SetNumber("playerIdx", player);
  t.SetString("cinematicName", cinematicName ? cinematicName : "");
  GameEvents::Get()->QueueEvent("SV_OnCinematicStop", t);
}

void ReleaseHeldDesigns() {
  // The designs are held by a static object that outlives every world, so they have to be released
  // explicitly.
  s_killEvents.ReleaseNestedDesign();
  s_killEvents.ReleaseKeptNestedDesigns();
}

void Install() {
  // The services keep working through this pointer after the call, which is why the object is
  // static.
  CarDeathServices::Set(&s_killEvents);
  GameCarDeathPresentation::RegisterClasses();
  PrecacheKeyReads::Add(&GameCarDeathPresentation::ReadKeys);
  Gameplay().scriptEntityDeath = &OnEntityDeath;
}
}  // namespace BattleScriptEvents
