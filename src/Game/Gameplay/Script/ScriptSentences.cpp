/*
 * Plays spoken lines for game events, giving each a parameter table built with ScriptInfoTables
 * and passing it to the SentenceSystem; without either, no line is played. Install hooks the
 * callbacks here into the rules, the cars, the lifting jack and the info services, and Remove
 * unhooks them. Control also comes back in: filling a "target" table calls CarInfo and PlayerKills
 * through those services, so Install has to run first for the target to carry more than its class
 * and defaults.
 */
#include "Game/Gameplay/Script/ScriptSentences.h"

#include "Core/Types/Dict.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Script/ScriptInfoTables.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Weapons/WeaponTargeting.h"

namespace ScriptSentences {
namespace scriptsentences {
// Writes only what it can find out and leaves the other fields at the caller's defaults. False for
// a non-car makes FillCarInfoTable use its defaults.
bool CarInfo(EngineEntity& entity, ScriptInfoTables::CarInfo& out) {
  Car* car = AsCar(&entity);
  if (!car) return false;
  // The lifting-jack help, walker and in-the-air flags come with the car's behaviour state; they stay
  // false until then.
  if (CarThink().anyMovementPartFlagged) out.hasActivePropellers = CarThink().anyMovementPartFlagged(*car);
  const PhysicsCarSkillComponent* skills = PhysicsCarSkillComponent::Get(car);
  // A car without the skill component has no jet pack; the null test has to come first.
  out.hasJetPack = skills && skills->jetpack != nullptr;
  out.blueprintType = car->m_carClass;
  return true;
}

i32 PlayerKills(i32 slot) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  // The slot indexes the stats array below, so the range is tested first.
  if (!rules || slot < 0 || static_cast<u32>(slot) >= GameplayRules_Kep::kSlots) return 0;
  const Rules::PlayerStats& stats = rules->m_playerStats[slot];
  // For example, 3 kills and 2 mob kills are reported as 5.
  return stats.kills + stats.mobKills;
}

void CommanderSentence(const char* name, const Dict& params) { PlayCommanderSentence(name, params); }
// A numbered commander line (a boss's arrival, few enemies left, ...) with an empty parameter table.
void CommanderSentenceKind(u32 kind) {
  SentenceSystem* sentences = SentenceSystem::Get();
  ScriptTable table;
  if (sentences && ScriptInfoTables::NewTable(table)) sentences->Play(kind, table);
}
// The line the viewed player says when his jack put another car back on its wheels. The line player
// places and voices it; it takes no position.
void LiftSentence(u32 sentence, const Vec3&) { CommanderSentenceKind(sentence); }
// The viewer's line on another car that lost its running gear or its rotors, the car as its target.
void MovementLossSentence(Car& car, u32 sentence) {
  SentenceSystem* sentences = SentenceSystem::Get();
  ScriptTable params;
  if (!sentences || !ScriptInfoTables::NewTable(params)) return;
  ScriptInfoTables::FillCarInfoTable(params, "target", &car);
  sentences->Play(sentence, params);
}
}  // namespace scriptsentences

// The shooter's car must be the local player's entity, so shots by other players play nothing
// here, and neither does a hit on a car that is not an enemy.
void PlayPerfectShot(i32 playerIndex, EngineEntity* hitCar) {
  SentenceSystem* sentences = SentenceSystem::Get();
  // The index is checked against 0 to 31 before it is used to look up the car.
  if (!sentences || !hitCar || !GameLogic::IsInitialised() || playerIndex < 0 || playerIndex >= 32) return;
  EngineEntity* shooter = GetPlayerCar(playerIndex);
  if (!shooter || shooter != GameLogic::LocalPlayerEntity() || !WeaponTargeting::AreEnemies(shooter, hitCar)) return;
  ScriptTable params;
  if (!ScriptInfoTables::NewTable(params)) return;
  ScriptInfoTables::FillCarInfoTable(params, "target", hitCar);
  sentences->Play(kTeamPerfectShot, params);
}

void PlayCommanderSentence(const char* name, const Dict& params) {
  SentenceSystem* sentences = SentenceSystem::Get();
  ScriptTable table;
  if (!sentences || !ScriptInfoTables::NewTable(table)) return;
  // Without these rules the line still plays, only without mode, definition and queue. The mission
  // is never set here, so the filler leaves it out.
  if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current()) {
    ScriptInfoTables::GameplayDescription d;
    d.gameMode = rules->gameplayType;
    d.def = rules->GameplayName().c_str();
    const char* queue = rules->GetQueueTag();
    // A null tag becomes an empty string, which FillGameplayTable then skips.
    d.queue = queue ? queue : "";
    ScriptInfoTables::FillGameplayTable(table, d);
  }
  // A missing "winReason" counts as 0. This adds to the "gameplay" sub-table filled above, or
  // creates it when there were no rules.
  ScriptInfoTables::FillWinReasonTable(table, params.GetInt("winReason", 0));
  sentences->PlayCommander(name, table);
}

// Assigns without looking at what the hooks held before, so calling it twice changes nothing
// further.
void Install() {
  using namespace scriptsentences;
  ScriptInfoTables::GetInfoServices().carInfo = &CarInfo;
  ScriptInfoTables::GetInfoServices().playerKills = &PlayerKills;
  Rules::RulesExternal().playCommanderSentence = &CommanderSentence;
  Rules::RulesExternal().playCommanderSentenceKind = &CommanderSentenceKind;
  CarLiftingJackHooks().speakSentence = &LiftSentence;
  CarRefresh().movementLossSentence = &MovementLossSentence;
}

// Each hook is compared with the callback from here before it is cleared, so one that has since
// been replaced by another owner stays in place.
void Remove() {
  using namespace scriptsentences;
  // Install sets both info services together, so carInfo decides for the pair and the reset clears
  // playerKills as well.
  if (ScriptInfoTables::GetInfoServices().carInfo == &CarInfo) ScriptInfoTables::GetInfoServices() = {};
  if (Rules::RulesExternal().playCommanderSentence == &CommanderSentence)
    Rules::RulesExternal().playCommanderSentence = nullptr;
  if (Rules::RulesExternal().playCommanderSentenceKind == &CommanderSentenceKind)
    Rules::RulesExternal().playCommanderSentenceKind = nullptr;
  if (CarLiftingJackHooks().speakSentence == &LiftSentence) CarLiftingJackHooks().speakSentence = nullptr;
  if (CarRefresh().movementLossSentence == &MovementLossSentence) CarRefresh().movementLossSentence = nullptr;
}
}  // namespace ScriptSentences
