#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/QuestObserver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "GameShared/RankedEvents.h"
#include "GameShared/WeekendEventSchedule.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/DepartedPlayers.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/Services/CarActionRules.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarContacts.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/Rope.h"
#include "Game/Modules/Turret.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/DSServices.h"
#include "Game/Editor/Designs/PlayerNetStats.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Editor/CarEditor.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/InventoryComponent.h"
#include "Game/CarParts/Sockets/SocketTables.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Network/GameMessages.h"
#include "Game/WorldEntities/DamageWeaponRef.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"

DURN_RTTI_CLASS(GameplayRules_Kep, GameplayRules);
// RegisterBattleRulesClasses lives with the script rules (Modes/GameplayRules_KepScript.cpp), the
// highest of the classes it registers.

using namespace Rules;

namespace {
GameplayRules_Kep* s_current = nullptr;
CarAiRulesHooks s_carAi;

constexpr const char* kSuddenDeathAreaDef = "Gameplay_RoundSuddenDeathArea";

u32 InternUnderLock(const char* text) {
  const u32 length = static_cast<u32>(std::strlen(text));
  u32 id = 0;
  LockGuard<CriticalSection> guard(NameTable::Lock());
  NameTable::InsertHashed(NameTable::Global(), &id, text, length, HashBytes64(text, length));
  return id;
}

template <i32 (GameplayRules_Kep::*Handler)(u32&)>
i32 RunState(GameplayRules& rules, u32& sub) {
  return (static_cast<GameplayRules_Kep&>(rules).*Handler)(sub);
}
constexpr GameplayStateHandler kHandlers[8] = {
    &RunState<&GameplayRules_Kep::StateReadyCheck>,   &RunState<&GameplayRules_Kep::StatePickCar>,
    &RunState<&GameplayRules_Kep::StateCarsDemonstration>, &RunState<&GameplayRules_Kep::StateInitialSpawn>,
    &RunState<&GameplayRules_Kep::StateCountdown>,    &RunState<&GameplayRules_Kep::StateActive>,
    &RunState<&GameplayRules_Kep::StateFinish>,       &RunState<&GameplayRules_Kep::StateFinalization>};
}  // namespace

CarAiRulesHooks& CarAiRules() { return s_carAi; }

namespace {
// Assists count however old they are unless the battle limits them (ranked events do).
bool UnlimitedAssistTime() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->assistNoTimeLimit;
}
}  // namespace

namespace {
// The rules messages go to the live battle rules; without them a message is read to its end and dropped.
void OnRulesMessageFromClient(u32 clientNum, BitStream& stream) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const u32 code = stream.ReadU8Value();
  if (!rules || !stream.m_lastReadOK) {
    stream.readOffset = stream.bitsUsed;
    return;
  }
  rules->SV_OnGameplayMessage(clientNum, code, stream);
  stream.readOffset = stream.bitsUsed;
}
void OnRulesMessageFromServer(BitStream& stream) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const u32 code = stream.ReadU8Value();
  if (!rules || !stream.m_lastReadOK) {
    stream.readOffset = stream.bitsUsed;
    return;
  }
  rules->CL_OnGameplayMessage(code, stream);
  stream.readOffset = stream.bitsUsed;
}
template <u32 Group>
void OnClientRequest(u32 clientNum, BitStream& stream) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  u32 value = 0;
  const bool read = stream.ReadUInt32(value);
  stream.readOffset = stream.bitsUsed;
  // A request only ever comes from the client of its own slot; a short one asks nothing.
  if (!rules || !read || clientNum >= GameplayRules_Kep::kSlots) return;
  if (Group == kClientRequest1)
    rules->OnClientRequest1(clientNum, value);
  else
    rules->OnClientRequest2(clientNum, value);
}
}  // namespace

namespace battle_rules_hooks {
// A destroyed car reaches the battle rules where the battle is decided; the death of other entities
// stays with their owners.
void OnEntityDied(EngineEntity* victim, const DamageInfo& request) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !victim) return;
  if (Gameplay().remoteView && Gameplay().remoteView()) return;
  if (Gameplay().isCar && Gameplay().isCar(victim))
    rules->SV_OnCarKilled(victim, request, false);
  else if (victim->IsA(DvCharacter::s_class))
    rules->OnCharacterDeath(victim, request);
  else {
    const bool drone = victim->IsA(Quadrocopter::s_class), turret = victim->IsA(Turret::s_class);
    if (drone || turret) rules->SV_OnDeployableKilled(victim, request, drone, turret);
    rules->SV_OnEntityUsed(victim, request);
  }
}
// Damage to cars and heals of cars reach the rules where the battle is decided.
void OnDamage(EngineEntity* owner, const DamageInfo& result, bool killed, f32 healthDamage) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !owner || (Gameplay().remoteView && Gameplay().remoteView())) return;
  if (Gameplay().isCar && Gameplay().isCar(owner)) {
    rules->SV_OnDamage(owner, result.hitPart, result, healthDamage);
    // The local player's own hurt turns his music to the battle (a host's or a local battle's).
    const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
    if (local >= 0 && healthDamage > 0.0f && GetEntityPlayerIndex(owner) == local) rules->OnLocalPlayerDamaged();
  } else if (owner->IsA(DvCharacter::s_class))
    rules->OnCharacterDamage(owner, result, healthDamage);
  else {
    rules->SV_OnAttackerDamage(owner, result, healthDamage);
    rules->OnEntityDamage(owner, result, healthDamage);
  }
}
// A usable object was used (the usable component's report).
void OnObjectUsed(EngineEntity* object, EngineEntity* user) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !object || (Gameplay().remoteView && Gameplay().remoteView())) return;
  rules->OnObjectUsed(object, user);
}
// A rope's hold and release reach the rules where the battle is decided.
void OnRopeAttached(EngineEntity* a, EngineEntity* b) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && !(Gameplay().remoteView && Gameplay().remoteView())) rules->SV_OnAttachedRope(a, b);
}
void OnRopeDetached(EngineEntity* a, EngineEntity* b) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && !(Gameplay().remoteView && Gameplay().remoteView())) rules->SV_OnDetachedRope(a, b);
}
void OnHeal(EngineEntity* owner, f32 amount) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || (Gameplay().remoteView && Gameplay().remoteView())) return;
  rules->SV_OnDamageTaken(owner, amount);
}
// The player manager's entries and leaves reach the rules where the battle is decided.
GameplayRules_Kep* DecidingRules() {
  if (Gameplay().remoteView && Gameplay().remoteView()) return nullptr;
  return GameplayRules_Kep::Current();
}
// Rules outside the battle family (the mission-script rules) hear of entries and leaves by themselves.
GameplayRules* OtherDecidingRules() {
  if ((Gameplay().remoteView && Gameplay().remoteView()) || GameplayRules_Kep::Current()) return nullptr;
  return CurrentGameplayRules();
}
void OnPlayerEntered(u32 slot) {
  if (GameplayRules_Kep* rules = DecidingRules()) {
    rules->OnPlayerStatusChanged(slot);
    // The player's quests start counting with this battle.
    QuestObserver::OnPlayerEntered(slot);
  }
  if (GameplayRules* other = OtherDecidingRules()) other->OnPlayerAdded(slot);
}
void OnPlayerLeaving(u32 slot, u32 reason, bool forGood) {
  // Kept while the record still holds the player; the record decides whether it counts.
  if (!(Gameplay().remoteView && Gameplay().remoteView())) DepartedPlayers::RecordDepartedPlayer(slot, reason);
  if (GameplayRules* other = OtherDecidingRules()) other->OnPlayerRemoved(slot);
  GameplayRules_Kep* rules = DecidingRules();
  if (!rules) return;
  if (forGood) rules->AssignFinishPlaceOnLeave(slot, reason);
  rules->SV_OnPlayerLeaveGame(slot, reason);
}
void OnReservationReset(u32 slot) {
  if (GameplayRules_Kep* rules = DecidingRules()) rules->OnResetPlayerReservation(slot);
}
void OnPlayerReleased(u32 slot) {
  if (GameplayRules_Kep* rules = DecidingRules()) rules->SV_OnPlayerRemoved(slot);
  // The next holder of the slot must not inherit the quest records.
  QuestObserver::ClearPlayer(slot);
}
}  // namespace battle_rules_hooks

namespace combat_log_names {
// The item half of a source needs the game data's item form; without it only the definition travels.
void SourceText(const DamageSource& source, StaticString512_t& out) {
  if (ItemRefServices::Installed() || source.item.Empty()) {
    DamageWeaponRef bare = source;
    if (!ItemRefServices::Installed()) bare.item = DamageItems::ItemRef{};
    DamageWeaponRefGetName(bare, out);
  } else {
    out.Assign(StringView(kDamageWeaponRefNone));
  }
}
void WriteSource(const DamageSource& source, BitStream& out) {
  if (ItemRefServices::Installed()) {
    DamageWeaponRefWrite(source, out);
  } else {
    out.WriteU8(0);  // no item parts present
    const EntityDefTable* table = EntityDefTable::Get();
    const EntityDef* def = table && source.sourceName ? table->Find(source.sourceName) : nullptr;
    out.WriteS16(def ? i16(def->index) : i16(-1));
  }
}
void ReadSource(DamageSource& source, BitStream& in) {
  if (ItemRefServices::Installed()) {
    DamageWeaponRefRead(source, in);
    return;
  }
  in.ReadU8Value();
  const i32 index = in.ReadS16Value();
  const EntityDefTable* table = EntityDefTable::Get();
  const EntityDef* def = in.m_lastReadOK && index >= 0 && table && u32(index) < table->Count() ? table->At(u32(index)) : nullptr;
  source.sourceName = def ? def->nameId : 0;
}
}  // namespace combat_log_names

void InstallCombatLogServices() {
  CombatLogServices& s = CombatLogHooks();
  s.finishReasonName = &FinishReasonName;
  s.winReasonName = &WinReasonName;
  s.sourceText = &combat_log_names::SourceText;
  s.writeSource = &combat_log_names::WriteSource;
  s.readSource = &combat_log_names::ReadSource;
  s.localPlayer = [] { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; };
}

// 187: a complaint is taken only from the reporter's own client, about someone, for a known reason.
void OnPlayerComplaint(u32 clientNum, BitStream& stream) {
  PlayerComplaint complaint;
  Dict details;
  if (!ReadPlayerComplaint(stream, complaint, details)) {
    CORE_LOG(LOG_WARNING, "Player complaint from client %u does not read; dropped", clientNum);
    return;
  }
  if (clientNum >= kPlayerSlots || complaint.reported == 0 || complaint.reporter == 0 ||
      complaint.reporter != PlayerTable::At(clientNum).uid || complaint.reason > kLastComplaintReason)
    return;
  if (GameplayRules_Kep* rules = battle_rules_hooks::DecidingRules()) {
    rules->OnPlayerReported(complaint.reported, complaint.reporter, static_cast<i32>(complaint.reason), details);
  } else if (RulesExternal().reportPlayer) {
    RulesExternal().reportPlayer(complaint.reporter, complaint.reported, static_cast<i32>(complaint.reason), details);
  }
}

namespace battle_rules_hooks {
// What equipping a running car asks of the rules.
class RulesEquipServices final : public CarEquipServices {
 public:
  bool AllowsGameplayCarEditor() override {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules && rules->allowGameplayCarEditor;
  }
  void CountEquippedItem(Car& car, CarPart& part) override {
    if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->RecordPartEquipped(&part, &car);
  }
};
RulesEquipServices s_equipServices;
// What a mob's scaling asks of the rules: their team layout and game mode (no personal set here).
class RulesMobScaleServices final : public CarMobScaleServices {
 public:
  i32 TeamSetupKind() override {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->GetTeamLayout() : 0;
  }
  u32 GameMode() override {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules && rules->gameplayType > 0 ? static_cast<u32>(rules->gameplayType) : 0;
  }
  SharedString PersonalMobScaleName() override {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->PersonalMobScaleName() : SharedString();
  }
  // A personal set replaces the battle's PvE scale.
  bool PveScaleSuppressed() override { return !PersonalMobScaleName().Empty(); }
  void PveScale(f32& damage, f32& health) override {
    damage = health = 1.0f;
    ApplyBattlePveMobScale(damage, health, true);
  }
};
RulesMobScaleServices s_mobScaleServices;
// The turrets' and land mines' scales of a relationship group, asked at their spawn while the battle runs.
bool TurretScalesFor(i32 group, f32* damage, f32* health) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->BattleStateId() != Rules::BATTLE_ACTIVE) return false;
  GetTurretScales(group, *damage, *health);
  return true;
}
bool LandMineScalesFor(i32 group, f32* damage, f32* health) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->BattleStateId() != Rules::BATTLE_ACTIVE) return false;
  GetLandMineScales(group, *damage, *health);
  return true;
}
// The damage road's scale between players: the PvE scale from the inflictor to the damaged entity.
f32 PveLevelScale(EngineEntity* owner, EngineEntity* inflictor) { return GetPveDamageScale(inflictor, owner); }

// What the cars ask of the gameplay definition and the battle's state.
f32 CriticalCollisionSpeed() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->criticalCollisionSpeed : 0.0f;
}
bool ExplodeCarOnDeath() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->explodeCarOnDeath;
}
// A custom game whose bots are not let think keeps AI cars' own actions back.
bool AiActionsRestricted() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->customGameKind == 1 && !rules->customGameParams.botsAiThink;
}
bool AllowFriendlyFire() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->allowFriendlyFire;
}
bool AllowCarRepair() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->allowCarRepair;
}
bool DeployablesDieWithOwner() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->deployablesDieWithOwner;
}
bool RemoveWrecks(const EngineEntity*) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->needRemoveWrecks;
}
i32 BattleState() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->BattleStateId() : -1;
}
i32 GameplayKind() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->gameplayType > 0 ? rules->gameplayType : 0;
}
// The lifting jack's: -1 without rules.
i32 JackGameplayKind() { return GameplayRules_Kep::Current() ? GameplayKind() : -1; }
bool Autolifting() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->isAutoliftingAllowed;
}
}  // namespace battle_rules_hooks

namespace battle_rules_hooks {
// Only what this module installed: a test's own answers stay.
template <typename Slot, typename Fn>
void RemoveHookIf(Slot& slot, Fn* fn) {
  if (slot == fn) slot = nullptr;
}
}  // namespace battle_rules_hooks
using battle_rules_hooks::RemoveHookIf;

namespace battle_rules_hooks {
// A player's flight of 3 m or more: its whole metres count towards the fly-distance stripes allowed
// for the car's kind (the credit itself refuses on a client of a remote server).
void AirDistanceStripes(Car& car, i32 player, u32 metres) {
  if (player < 0 || player >= 32 || metres == 0) return;
  StripeCredit::IncStripesOfTypeForSlot(static_cast<u32>(player), car.m_carClass, STRIPE_FLY_DISTANCE,
                                        static_cast<i32>(std::min<u32>(metres, 0x7FFFFFFFu)));
}
// A two-state module switched a human player's view focus.
void CountFocusSwitch(i32 slot) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots))
    ++rules->m_playerStats[slot].useCameraFocusEntity;
}
// A player's lifting jack put another player's car back on its wheels: one more use in his statistics.
void CountLiftedCar(i32 slot) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots))
    ++rules->m_playerStats[slot].liftingJack;
}
// A player's jack lifted a friend's car: each stripe of that type in the battle's list rises by one
// (the credit itself refuses on a client of a remote server).
void LifterStripes(i32 slot, u32 type) {
  if (slot < 0 || slot >= static_cast<i32>(GameplayRules_Kep::kSlots) || type >= STRIPE_TYPE_COUNT) return;
  StripeCredit::IncStripesOfType(static_cast<u32>(slot), static_cast<i32>(type), 1);
}
// A human player switched his car's sniper sight on.
void CountSniperUse(i32 slot) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots)) ++rules->m_playerStats[slot].useAim;
}
// The item table's answer for the rules: an item's (name id) rarity and subtype from the game data
// definitions; false for no item, one the definitions do not hold, or one without a rarity.
// Turrets and drones are the deployables whose destruction pays its killers.
bool IsDeployableEntity(const EngineEntity* entity) {
  return entity && (entity->IsA(Turret::s_class) || entity->IsA(Quadrocopter::s_class));
}
// The "score_reward_deployed_kill" of the entity's item (0 when its definition gives none); false when
// the entity's item is no item definition (one with "item_type").
bool DeployedKillReward(const EngineEntity* entity, f32* reward) {
  const u32 item = GetEntityKepItem(entity).name;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && item != NameTable::kEmptyId ? defs->Find(item) : nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsTable() || !def->scriptTable->HasKey("item_type")) return false;
  i32 value = 0;
  def->scriptTable->GetInt("score_reward_deployed_kill", value);
  *reward = static_cast<f32>(value);
  return true;
}
// A boss is a car whose mob definition is marked as one.
bool IsBossCar(const EngineEntity* car) {
  if (!car || !car->IsA(Car::s_class)) return false;
  const MobDef* mob = static_cast<const Car*>(car)->GetMobDef();
  return mob && mob->boss;
}
// A leviathan is a car of class 1.
bool IsLeviathanCar(const EngineEntity* car) {
  return car && car->IsA(Car::s_class) && static_cast<const Car*>(car)->m_carClass == 1;
}
// A race place's ammunition share goes to every part of the slot's car that keeps ammunition.
void RefillSlotAmmo(u32 slot, f32 coefficient) {
  if (slot >= PlayerTable::kSlots || !std::isfinite(coefficient)) return;
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  if (!e || e->IsRemoved() || !e->IsA(Car::s_class)) return;
  Car* car = static_cast<Car*>(e);
  for (u32 i = 0; i < car->PartCount(); ++i)
    if (CarPart* part = car->PartAt(i); part && !part->IsRemoved()) part->RefillAmmo(coefficient, nullptr);
}
// A gameplay's game module is its definition's "game_module": a number, or a module's name; 0 (the
// main module) when the gameplay has no definition or names no module.
i32 GameplayGameModule(const char* gameplay) {
  ScriptTable entry;
  if (!gameplay || !RulesHooks().findDefTable || !RulesHooks().findDefTable(StringView(gameplay), &entry)) return 0;
  if (entry.GetFieldType("game_module") == ScriptValueType::Number) {
    i32 module = 0;
    return entry.GetInt("game_module", module) && module >= 0 && module < static_cast<i32>(EGameModule::Num) ? module
                                                                                                           : 0;
  }
  const char* name = nullptr;
  if (!entry.GetString("game_module", name) || !name) return 0;
  const EGameModule module = EGameModule_FromString(StringView(name), EGameModule::durnvale);
  return module == EGameModule::Num ? 0 : static_cast<i32>(module);
}
// The items of the slot's design as the player table holds it: the chassis, then every part.
void SelectedDesignItems(u32 slot, std::vector<u32>* out) {
  if (slot >= PlayerTable::kSlots || !out) return;
  const CarDesign& design = PlayerTable::At(slot).design;
  CarDesignLayout layout;
  if (design.data.Empty() || !ReadCarDesignLayout(design.data, layout, "player design")) return;
  out->push_back(layout.chassisName);
  for (const CarDesignPartEntry& part : layout.parts)
    if (part.defName != 0) out->push_back(part.defName);
}
// The game constants a battle's rewards read, from the scripts' "KepGameData": the four numbers (a
// key the data lacks, or one that is no number, keeps its default) and the two lists, each entry a
// record, the platinum table's "reward" lists too. Null without scripts or without the table.
void GameDataList(const ScriptTable& kep, const char* key, const char* nestedList, Dict& out) {
  ScriptTable list;
  if (!kep.GetTable(key, list)) return;
  DictArray& entries = out.GetOrAddArray(SharedStringKey(key));
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {  // the list's indices from 0
    ScriptTable entry;
    Dict record;
    if (!list.GetTableAt(i, entry) || !entry.ToDict(record)) continue;
    if (nestedList) {
      ScriptTable inner;
      record.Remove(SharedStringKey(nestedList));
      if (entry.GetTable(nestedList, inner)) GameDataList(entry, nestedList, nullptr, record);
    }
    entries.Append().SetDictMove(record);
  }
}
const Dict* RewardGameData() {
  static Dict data;
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable kep;
  if (!scripts || !scripts->Globals().GetTable("KepGameData", kep)) return nullptr;
  data.Clear();
  for (const char* key : {"min_score_for_reward", "resource_base_reward_portion", "resource_result_reward_portion",
                          "score_to_exp_curvature"}) {
    f32 v = 0.0f;
    if (kep.GetFloat(key, v) && std::isfinite(v)) data.SetFloat(SharedStringKey(key), v);
  }
  GameDataList(kep, "DailyBonusExp", nullptr, data);
  GameDataList(kep, "LeviathanRatingToPlatinum", "reward", data);
  return &data;
}
// A league's rewards of a ranked event as the live storage holds them: its mission resource factor (1
// for a league beyond the list), its clan money and clan-money limit increase (0 beyond their lists).
// False for an unknown event or a negative league.
bool LeagueRewards(const char* name, i32 league, f32* resourceCoef, i32* clanMoney, i32* limitIncrease) {
  const RankedEvents* table = LiveStorage<RankedEvents>(StringView("ranked_events"));
  const RankedEvent* event = table && name && *name ? table->Find(SharedString(name)) : nullptr;
  if (!event || league < 0 || !resourceCoef || !clanMoney || !limitIncrease) return false;
  const u32 at = static_cast<u32>(league);
  *resourceCoef = at < event->missionResourceRewardCoefByLeague.Size() ? event->missionResourceRewardCoefByLeague[at] : 1.0f;
  *clanMoney = at < event->clanMoneyRewardByLeague.Size() ? event->clanMoneyRewardByLeague[at] : 0;
  *limitIncrease = at < event->clanMoneyLimitIncByLeague.Size() ? event->clanMoneyLimitIncByLeague[at] : 0;
  return true;
}
// The weekend events' bonuses in effect at a time (Unix ms): the largest of each kind, 0 when none runs.
void WeekendBonuses(u64 timeMs, f32* resourceBonus, f32* expBonus) {
  const WeekendEventSchedule* schedule = WeekendEventSchedule::Live();
  const i64 t = timeMs > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(timeMs);
  if (resourceBonus) *resourceBonus = schedule ? schedule->GetResourceMul(t) : 0.0f;
  if (expBonus) *expBonus = schedule ? schedule->GetExpMul(t) : 0.0f;
}
// The ranked events as the live "ranked_events" storage holds them: whether one of the name exists, and
// the rating settings of its battles.
bool RankedEventExists(const char* name) { return name && *name && IsRankedEventName(SharedString(name)); }
// Bots take their names from the player table's bot name lists.
bool NextBotName(char* out, u32 size) {
  const char* name = PlayerManager::PickBotName();
  const size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length >= size) return false;  // the tables' names are short: none is cut
  std::memcpy(out, name, length + 1);
  return true;
}
// A hangar visit's battle takes the garage's relationship groups.
void SetupEditorRelationships() {
  if (RelationshipTable* table = RelationshipTable::Get()) CarEditorRelationshipSet(*table);
}
// The destroyed cars lying at a chosen spawn spot go before the new car is placed there (a live car
// makes the spot busy instead, which the spot search has already judged).
void ClearWrecksAt(const Vec3& spot) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!physics) return;
  constexpr f32 kRadius = 8.0f, kLift = 4.0f;
  constexpr u32 kMask = 0x10103u;
  // Kept from spawn to spawn (the game thread's only), so that a respawn allocates nothing.
  static Vector<EntityQueryHit> hits{"ClearWrecksAt"};
  hits.Clear();
  OverlapCollect(hits, physics, QuerySphere{spot + Vec3(0.0f, kLift, 0.0f), kRadius}, kMask, nullptr,
                 EntityCollectMode::PerEntity);
  for (const EntityQueryHit& hit : hits) {
    Car* car = GetOwnerCar(hit.entity);
    if (car && car->IsKilled() && !car->IsRemoved()) car->Remove();
  }
}
// The back end's overrides of a gameplay as the live "gameplay_override_settings" storage holds them.
bool GameplayOverrideOf(const char* gameplay, GameplayOverride* out) {
  const GameplayOverrideSettings* o =
      gameplay && *gameplay ? GameplayOverrideSettingsContainer::FindLive(SharedString(gameplay)) : nullptr;
  if (!o || !out) return false;
  *out = GameplayOverride();
  out->countdownDuration = o->countdownDuration;
  out->pickCarDuration = o->pickCarDuration;
  out->hasScoreCoeffPartDetachHelicopter = o->hasScoreCoeffPartDetachHelicopter;
  out->scoreCoeffPartDetachHelicopter = o->scoreCoeffPartDetachHelicopter;
  out->hasClanPvpRatingSettings = o->hasClanPvpRatingSettings;
  const ClanPvpRatingSettings& clan = o->clanPvpRatingSettings;
  const i32 coefs[5] = {clan.killsCoef, clan.assistsCoef, clan.captureCoef, clan.deathCoef, clan.detachCoef};
  for (u32 i = 0; i < 5; ++i) out->clanPvpCoefs[i] = coefs[i];
  out->clanPvpVictory = clan.victoryCoef;
  out->clanPvpMinDuration = clan.minGameDurationSec;
  out->clanPvpMaxDuration = clan.maxGameDurationSec;
  return true;
}
// The same storage's "captureTime" list of the gameplay (false without a record).
bool OverrideCaptureTimesOf(const char* gameplay, std::vector<f32>* times) {
  const GameplayOverrideSettings* o =
      gameplay && *gameplay ? GameplayOverrideSettingsContainer::FindLive(SharedString(gameplay)) : nullptr;
  if (!o || !times) return false;
  times->assign(o->captureTime.begin(), o->captureTime.end());
  return true;
}
bool RankedEventSettings(const char* name, RankedRatingSettings* out) {
  const RankedEvents* table = LiveStorage<RankedEvents>(StringView("ranked_events"));
  const RankedEvent* event = table && name && *name ? table->Find(SharedString(name)) : nullptr;
  if (!event || !out) return false;
  const RankedEventScores& s = event->scores;
  RankedRatingSettings r;
  r.kills_coef = s.killsCoef;
  r.assists_coef = s.assistsCoef;
  r.death_coef = s.deathCoef;
  r.capture_coef = s.captureCoef;
  r.max_kill_score = s.maxKillScore;
  r.max_assist_score = s.maxAssistScore;
  r.max_death_score = s.maxDeathScore;
  r.max_capture_score = s.maxCaptureScore;
  r.assist_as_kill = s.assistAsKill;
  r.rolling_avg_coef = s.rollingAvgCoef;
  r.victory_coef = s.victoryCoef;
  r.cumulative_part = s.cumulativePart;
  r.initial_actual_rating = s.initialActualRating;
  r.max_cumulative_rating = s.maxCumulativeRating;
  r.min_game_duration_sec = s.minGameDurationSec;
  r.max_game_duration_sec = s.maxGameDurationSec;
  r.elo_rating = s.eloRating;
  for (const RankedEventEloCoef& c : s.eloCoefs)
    r.elo_coefs.push_back(RankedEloCoef{static_cast<i32>(std::min<u32>(c.fromRating, INT32_MAX)), c.coefDefeat,
                                        c.coefWin});
  r.team_max_reward = event->teamMaxReward;
  r.dronebattle_leviathan_cost = s.droneBattleLeviathanCost;
  *out = std::move(r);
  return true;
}
// What the frame's movement statistics read of a player's car: the speedometer, the body's speed,
// whether a weapon group fires and the aim target while it is a live, targetable entity. No answer
// for a slot whose entity is no live car.
bool CarMotion(u32 slot, CarMotionSample* out) {
  if (slot >= PlayerTable::kSlots || !out) return false;
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  if (!e || !e->IsA(Car::s_class) || e->IsRemoved() || (e->m_stateFlags & ENTITY_DEAD)) return false;
  Car* car = static_cast<Car*>(e);
  const f32 speed = car->GetSpeedKmh();
  out->speedometer = std::isfinite(speed) ? speed : 0.0f;
  out->velocity = car->GetLinearVelocity().Length();
  out->shooting = car->m_controlState.fireMask != 0 || car->m_controlState.fireAll;
  EngineEntity* target = EntityIdTable::Get(car->m_controlState.aimTarget);
  const bool aimable = target && !target->IsRemoved() && !(target->m_stateFlags & ENTITY_DEAD) &&
                       !(target->m_stateFlags & kEntityStateNotTargetable);
  out->aimTarget = aimable ? target : nullptr;
  return true;
}
// A newly spawned car's figures for the round's statistics: its own health, its parts' summed health,
// the mass the car and its parts bring, its part count and its items' universal ratings summed.
// The slot's live car, null when it has none.
Car* SlotCar(u32 slot) {
  if (slot >= PlayerTable::kSlots) return nullptr;
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  return e && e->IsA(Car::s_class) && !e->IsRemoved() ? static_cast<Car*>(e) : nullptr;
}
// Whether the slot's car carries a car hero.
bool CarHasHero(u32 slot) {
  const Car* car = SlotCar(slot);
  return car && car->m_hero.def != nullptr;
}
// The slot's car takes ammunition refills when any of its parts spends ammunition (the parts refresh's
// finding).
bool CarTakesAmmoRefill(u32 slot) {
  const Car* car = SlotCar(slot);
  return car && car->m_hasWeaponAmmunition;
}
// The slot's car collects scraps through its hero: the hero's mechanics is the kind, and its first two
// "progress_units" are the energy a scrap of a friend's car and of an enemy's car gives.
bool CarScrapCollector(u32 slot, i32* kind, f32* allyValue, f32* enemyValue) {
  const Car* car = SlotCar(slot);
  if (!car || !car->m_hero.def) return false;
  const CarHeroDef& hero = *car->m_hero.def;
  *kind = static_cast<i32>(hero.mechanics);
  *allyValue = hero.progress_units[0];
  *enemyValue = hero.progress_units[1];
  return true;
}
// A scrap's energy for the slot's scrap collector: only below the bar's maximum, and a hero that reaches
// its threshold without a manual trigger starts.
bool AddScrapEnergy(u32 slot, bool enemyScrap) {
  Car* car = SlotCar(slot);
  if (!car || !car->m_hero.def) return false;
  CarHeroState& hero = car->m_hero;
  const CarHeroMechanics kind = hero.def->mechanics;
  if (kind != CarHeroMechanics::Scavenger && kind != CarHeroMechanics::Egoist) return false;
  if (!(hero.energy < hero.def->max_value)) return false;
  hero.AddEnergy(enemyScrap ? hero.def->progress_units[1] : hero.def->progress_units[0]);
  carhero::AutoActivate(hero);
  return true;
}
// The slot's car's outgoing damage multiplier takes the factor (never below 0).
void ScaleCarDamage(u32 slot, f32 factor) {
  Car* car = SlotCar(slot);
  if (!car || std::isnan(factor)) return;
  car->m_script.weaponDamageScale = std::max(0.0f, car->m_script.weaponDamageScale * factor);
}
bool CarSpawnFiguresOf(u32 slot, CarSpawnFigures* out) {
  if (slot >= PlayerTable::kSlots || !out) return false;
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  if (!e || !e->IsA(Car::s_class) || e->IsRemoved()) return false;
  const Car* car = static_cast<const Car*>(e);
  CarSpawnFigures figures;
  figures.maxHealth = HealthComponent::GetMaxHealth(car);
  figures.mass = car->GetPartMass(car);
  figures.partCount = 1;
  auto rate = [&figures](const EngineEntity* entity) {
    const DamageItems::ItemRef& item = GetEntityKepItem(entity);
    if (!item.Empty()) figures.ur += CarDesignRatings::ItemUniversalRating(item.name);
  };
  rate(car);
  for (u32 i = 0; i < car->PartCount(); ++i) {
    const CarPart* part = car->PartAt(i);
    if (!part) continue;
    figures.partsTotalHealth += HealthComponent::GetMaxHealth(part);
    figures.mass += car->GetPartMass(part);
    ++figures.partCount;
    rate(part);
  }
  *out = figures;
  return true;
}
// The battle start's view of a player's design list: each design's blueprint id, its universal rating,
// its chassis and the count of each item other than the chassis whose definition is "important". A
// design without a chassis is listed with none (the event leaves it out).
bool PlayerBlueprints(u32 slot, std::vector<PlayerBlueprintStat>* out) {
  if (slot >= PlayerTable::kSlots || !out) return false;
  const std::vector<PlayerTable::DesignEntry>& list = PlayerTable::At(slot).blueprints;
  if (list.empty()) return false;
  const EntityDefTable* defs = EntityDefTable::Get();
  Vector<CarDesignRatings::DesignItemStack> stacks;
  for (const PlayerTable::DesignEntry& entry : list) {
    PlayerBlueprintStat stat;
    stat.id = static_cast<i32>(entry.value);
    CarDesignLayout layout;
    if (CarDesignHasChassis(entry.design.data) && ReadCarDesignLayout(entry.design.data, layout, entry.name.c_str())) {
      stat.chassis.Assign(NameTable::GetText(layout.chassisName));
      stat.ur = CarDesignRatings::CalcUniversalRating(layout);
      stacks.Clear();
      CarDesignRatings::DesignItemStacks(layout, stacks);
      for (const CarDesignRatings::DesignItemStack& stack : stacks) {
        if (stack.item == layout.chassisName) continue;
        const EntityDef* def = defs ? defs->Find(stack.item) : nullptr;
        bool important = false;
        if (!def || !def->scriptTable || !def->scriptTable->GetBool("important", important) || !important) continue;
        stat.importantParts.emplace_back(String(NameTable::GetText(stack.item)), stack.count);
      }
    }
    out->push_back(std::move(stat));
  }
  return true;
}
// What the player report reads of a client: the frame times and the loading time it reported, and
// the ping and loss the server's connection sampled once a second. A slot outside the table has none.
bool PlayerClientFigures(u32 slot, PlayerClientReport* out) {
  if (slot >= PlayerNetStats::kSlots || !out) return false;
  const FrameTimeStats& frames = PlayerNetStats::FrameTimes(slot);
  if (frames.count > 0) {
    out->avgFrameTime = frames.mean;
    out->minFrameTime = frames.min;
    out->maxFrameTime = frames.max;
  }
  out->frameBuckets.clear();
  for (const FrameTimeStats::Bin& bin : frames.bins)
    out->frameBuckets.emplace_back(static_cast<i32>(bin.key), static_cast<i32>(bin.count));
  // The buckets' total is their time-weighted sum, which the report's fractions are taken of.
  out->frameTotal = static_cast<i32>(frames.sumMs);
  out->loadingTime = PlayerNetStats::LoadingTime(slot);
  const BattleNetworkSystem* net = BattleNetworkSystem::Installed();
  if (net && slot < BattleNetworkSystem::kMaxSessions) {
    const NetSession& session = net->Session(slot);
    out->pingSamples = static_cast<i32>(session.ping.count);
    out->avgPing = static_cast<f32>(session.ping.mean);
    out->maxPing = session.ping.maximum;
    out->lossSamples = static_cast<i32>(session.packetLoss.count);
    out->avgLoss = static_cast<f32>(session.packetLoss.mean);
    out->maxLoss = session.packetLoss.maximum;
  }
  return true;
}
// A mob car's part-detach rewards are its mob definition's; a car of no mob definition pays none.
bool MobPartRewards(const EngineEntity* car, i32* normal, i32* important) {
  if (!car || !car->IsA(Car::s_class)) return false;
  const MobDef* mob = MobDefAt(static_cast<const Car*>(car)->m_mobIndex);
  if (!mob) return false;
  *normal = mob->partDetachScoreReward;
  *important = mob->importantPartDetachScoreReward;
  return true;
}
bool ItemRarityAndSubtype(u32 item, i32* rarity, i32* subtype) {
  if (item == NameTable::kEmptyId || !GameDefinitions::IsLoaded()) return false;
  const char* name = NameTable::GetText(item);
  if (!name || !*name) return false;
  const ItemDefInfo* def = GameDefinitions::Get().FindItem(SharedString(name));
  if (!def || def->rarity < 0 || def->rarity >= kItemRarityNone) return false;
  *rarity = def->rarity;
  *subtype = def->subtype;
  return true;
}

// What an inventory needs of an item, from the item's definition table: its stack limit ("max_stack",
// at least 1), whether it is physical cargo, its cargo definition and its inventory category (the
// definition's "gameplay_inventory_type", else by its class: weapons and modules, wheels, hull parts).
bool InventoryItem(const DamageItems::ItemRef& item, InventoryItemInfo* out) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && item.name ? defs->Find(item.name) : nullptr;
  if (!def || !out) return false;
  InventoryItemInfo info;
  const ScriptTable* t = def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
  i32 limit = 1;
  if (t && t->GetInt("max_stack", limit)) info.stackLimit = std::max(limit, 1);
  bool cargo = false;
  info.physicalCargo = t && t->GetBool("gameplay_inventory_physical_cargo", cargo) && cargo;
  const char* cargoDef = nullptr;
  if (t && t->GetString("cargo_def", cargoDef) && cargoDef && *cargoDef) info.cargoDef = NameTable::Intern(StringView(cargoDef));
  const char* type = nullptr;
  if (!t || !t->GetString("gameplay_inventory_type", type)) type = nullptr;
  info.category = ParseInventoryItemType(type, INVENTORY_NUM);
  if (info.category == INVENTORY_NUM) {
    const bool part = def->classRecord && def->classRecord->IsA(CarPart::s_class);
    const bool weapon = def->classRecord && def->classRecord->IsA(Weapon::s_class);
    // A part that names a wheel movement type ("type") is a wheel.
    const bool wheel = part && t && t->GetFieldType("type") == ScriptValueType::String;
    const u64 module = ItemTagDef::TagMask(StringView("module"));
    if (weapon || (t && module && (ItemTagDef::Mask(*t, "item_tags") & module) != 0))
      info.category = INVENTORY_WEAPON;
    else if (wheel)
      info.category = INVENTORY_WHEEL;
    else if (part)
      info.category = INVENTORY_HULL;
    else
      info.category = INVENTORY_OTHER;
  }
  *out = info;
  return true;
}
}  // namespace battle_rules_hooks

void InstallBattleRulesHooks() {
  CarAirborne().airDistance = &battle_rules_hooks::AirDistanceStripes;
  InstallCombatLogServices();
  CarEquipServices::Set(&battle_rules_hooks::s_equipServices);
  CarMobScaleServices::Set(&battle_rules_hooks::s_mobScaleServices);
  InstallCarStructureAnswers();
  GameMessages::SetServerHandler(kPlayerComplaint, &OnPlayerComplaint);
  Gameplay().unlimitedAssistTime = &UnlimitedAssistTime;
  Gameplay().rulesEntityDied = &battle_rules_hooks::OnEntityDied;
  Gameplay().rulesDamage = &battle_rules_hooks::OnDamage;
  Gameplay().rulesHeal = &battle_rules_hooks::OnHeal;
  Gameplay().rulesObjectUsed = &battle_rules_hooks::OnObjectUsed;
  Gameplay().inventoryItem = &battle_rules_hooks::InventoryItem;
  Rope::s_hooks.attached = &battle_rules_hooks::OnRopeAttached;
  Rope::s_hooks.detached = &battle_rules_hooks::OnRopeDetached;
  Gameplay().levelScale = &battle_rules_hooks::PveLevelScale;
  GetTurretServices().scalesFor = &battle_rules_hooks::TurretScalesFor;
  GetTurretServices().deployablesDieWithOwner = &battle_rules_hooks::DeployablesDieWithOwner;
  GetLandMineServices().scalesFor = &battle_rules_hooks::LandMineScalesFor;
  Gameplay().rulesCriticalCollisionSpeed = &battle_rules_hooks::CriticalCollisionSpeed;
  Gameplay().rulesExplodeCarOnDeath = &battle_rules_hooks::ExplodeCarOnDeath;
  Gameplay().rulesAllowFriendlyFire = &battle_rules_hooks::AllowFriendlyFire;
  CarActionRules().aiActionsRestricted = &battle_rules_hooks::AiActionsRestricted;
  Gameplay().rulesAllowCarRepair = &battle_rules_hooks::AllowCarRepair;
  Gameplay().rulesRemoveWrecks = &battle_rules_hooks::RemoveWrecks;
  Gameplay().rulesBattleState = &battle_rules_hooks::BattleState;
  Gameplay().rulesGameplayKind = &battle_rules_hooks::GameplayKind;
  GetCarSkillServices().countFocusSwitch = &battle_rules_hooks::CountFocusSwitch;
  SniperModes().countActivation = &battle_rules_hooks::CountSniperUse;
  if (!CarLiftingJackHooks().countLiftedCar) CarLiftingJackHooks().countLiftedCar = &battle_rules_hooks::CountLiftedCar;
  CarLiftingJackHooks().raiseStripe = &battle_rules_hooks::LifterStripes;
  CarLiftingJackHooks().gameplayKind = &battle_rules_hooks::JackGameplayKind;
  CarLiftingJackHooks().rulesAutolifting = &battle_rules_hooks::Autolifting;
  PlayerManager::Events() = PlayerManager::PlayerEvents{&battle_rules_hooks::OnPlayerEntered,
                                                        &battle_rules_hooks::OnPlayerLeaving,
                                                        &battle_rules_hooks::OnPlayerReleased,
                                                        &battle_rules_hooks::OnReservationReset};
  GameMessages::SetServerHandler(kRulesMessage, &OnRulesMessageFromClient);
  GameMessages::SetClientHandler(kRulesMessage, &OnRulesMessageFromServer);
  GameMessages::SetServerHandler(kClientRequest1, &OnClientRequest<kClientRequest1>);
  GameMessages::SetServerHandler(kClientRequest2, &OnClientRequest<kClientRequest2>);
  if (!RulesExternal().itemRarityAndSubtype) RulesExternal().itemRarityAndSubtype = &battle_rules_hooks::ItemRarityAndSubtype;
  if (!RulesExternal().isLeviathan) RulesExternal().isLeviathan = &battle_rules_hooks::IsLeviathanCar;
  if (!RulesExternal().isBossCar) RulesExternal().isBossCar = &battle_rules_hooks::IsBossCar;
  if (!RulesExternal().isDeployable) RulesExternal().isDeployable = &battle_rules_hooks::IsDeployableEntity;
  if (!RulesExternal().deployedKillReward) RulesExternal().deployedKillReward = &battle_rules_hooks::DeployedKillReward;
  if (!RulesExternal().refillAmmo) RulesExternal().refillAmmo = &battle_rules_hooks::RefillSlotAmmo;
  if (!RulesExternal().mobPartRewards) RulesExternal().mobPartRewards = &battle_rules_hooks::MobPartRewards;
  if (!RulesExternal().carMotion) RulesExternal().carMotion = &battle_rules_hooks::CarMotion;
  if (!RulesExternal().carSpawnFigures) RulesExternal().carSpawnFigures = &battle_rules_hooks::CarSpawnFiguresOf;
  if (!RulesExternal().carHasHero) RulesExternal().carHasHero = &battle_rules_hooks::CarHasHero;
  if (!RulesExternal().carTakesAmmoRefill) RulesExternal().carTakesAmmoRefill = &battle_rules_hooks::CarTakesAmmoRefill;
  if (!RulesExternal().carScrapCollector) RulesExternal().carScrapCollector = &battle_rules_hooks::CarScrapCollector;
  if (!RulesExternal().addScrapEnergy) RulesExternal().addScrapEnergy = &battle_rules_hooks::AddScrapEnergy;
  if (!RulesExternal().scaleCarDamage) RulesExternal().scaleCarDamage = &battle_rules_hooks::ScaleCarDamage;
  if (!RulesExternal().playerBlueprints) RulesExternal().playerBlueprints = &battle_rules_hooks::PlayerBlueprints;
  if (!RulesExternal().gameData) RulesExternal().gameData = &battle_rules_hooks::RewardGameData;
  if (!RulesExternal().leagueRewards) RulesExternal().leagueRewards = &battle_rules_hooks::LeagueRewards;
  if (!RulesExternal().weekendBonuses) RulesExternal().weekendBonuses = &battle_rules_hooks::WeekendBonuses;
  if (!RulesExternal().playerClientReport)
    RulesExternal().playerClientReport = &battle_rules_hooks::PlayerClientFigures;
  if (!RulesExternal().gameplayGameModule) RulesExternal().gameplayGameModule = &battle_rules_hooks::GameplayGameModule;
  if (!RulesExternal().rankedEventExists) RulesExternal().rankedEventExists = &battle_rules_hooks::RankedEventExists;
  if (!RulesExternal().nextBotName) RulesExternal().nextBotName = &battle_rules_hooks::NextBotName;
  if (!RulesExternal().clearWrecksAt) RulesExternal().clearWrecksAt = &battle_rules_hooks::ClearWrecksAt;
  if (!RulesExternal().kickPlayer) RulesExternal().kickPlayer = &PlayerManager::SV_Kick;
  if (!RulesExternal().setupEditorRelationships)
    RulesExternal().setupEditorRelationships = &battle_rules_hooks::SetupEditorRelationships;
  if (!RulesExternal().findGameplayOverride)
    RulesExternal().findGameplayOverride = &battle_rules_hooks::GameplayOverrideOf;
  if (!RulesExternal().overrideCaptureTimes)
    RulesExternal().overrideCaptureTimes = &battle_rules_hooks::OverrideCaptureTimesOf;
  if (!RulesExternal().rankedRatingSettings)
    RulesExternal().rankedRatingSettings = &battle_rules_hooks::RankedEventSettings;
  if (!RulesExternal().selectedDesignItems)
    RulesExternal().selectedDesignItems = &battle_rules_hooks::SelectedDesignItems;
  InstallRulesStateChannel();
}
void RemoveBattleRulesHooks() {
  RemoveHookIf(RulesExternal().itemRarityAndSubtype, &battle_rules_hooks::ItemRarityAndSubtype);
  RemoveHookIf(RulesExternal().isLeviathan, &battle_rules_hooks::IsLeviathanCar);
  RemoveHookIf(RulesExternal().isBossCar, &battle_rules_hooks::IsBossCar);
  RemoveHookIf(RulesExternal().isDeployable, &battle_rules_hooks::IsDeployableEntity);
  RemoveHookIf(RulesExternal().deployedKillReward, &battle_rules_hooks::DeployedKillReward);
  RemoveHookIf(RulesExternal().refillAmmo, &battle_rules_hooks::RefillSlotAmmo);
  RemoveHookIf(RulesExternal().mobPartRewards, &battle_rules_hooks::MobPartRewards);
  RemoveHookIf(RulesExternal().gameplayGameModule, &battle_rules_hooks::GameplayGameModule);
  RemoveHookIf(RulesExternal().rankedEventExists, &battle_rules_hooks::RankedEventExists);
  RemoveHookIf(RulesExternal().nextBotName, &battle_rules_hooks::NextBotName);
  RemoveHookIf(RulesExternal().findGameplayOverride, &battle_rules_hooks::GameplayOverrideOf);
  RemoveHookIf(RulesExternal().overrideCaptureTimes, &battle_rules_hooks::OverrideCaptureTimesOf);
  RemoveHookIf(RulesExternal().clearWrecksAt, &battle_rules_hooks::ClearWrecksAt);
  RemoveHookIf(RulesExternal().kickPlayer, &PlayerManager::SV_Kick);
  RemoveHookIf(RulesExternal().setupEditorRelationships, &battle_rules_hooks::SetupEditorRelationships);
  RemoveHookIf(RulesExternal().rankedRatingSettings, &battle_rules_hooks::RankedEventSettings);
  RemoveHookIf(RulesExternal().selectedDesignItems, &battle_rules_hooks::SelectedDesignItems);
  RemoveHookIf(RulesExternal().carMotion, &battle_rules_hooks::CarMotion);
  RemoveHookIf(RulesExternal().carSpawnFigures, &battle_rules_hooks::CarSpawnFiguresOf);
  RemoveHookIf(RulesExternal().carHasHero, &battle_rules_hooks::CarHasHero);
  RemoveHookIf(RulesExternal().carTakesAmmoRefill, &battle_rules_hooks::CarTakesAmmoRefill);
  RemoveHookIf(RulesExternal().carScrapCollector, &battle_rules_hooks::CarScrapCollector);
  RemoveHookIf(RulesExternal().addScrapEnergy, &battle_rules_hooks::AddScrapEnergy);
  RemoveHookIf(RulesExternal().scaleCarDamage, &battle_rules_hooks::ScaleCarDamage);
  RemoveHookIf(RulesExternal().playerBlueprints, &battle_rules_hooks::PlayerBlueprints);
  RemoveHookIf(RulesExternal().gameData, &battle_rules_hooks::RewardGameData);
  RemoveHookIf(RulesExternal().leagueRewards, &battle_rules_hooks::LeagueRewards);
  RemoveHookIf(RulesExternal().weekendBonuses, &battle_rules_hooks::WeekendBonuses);
  RemoveHookIf(RulesExternal().playerClientReport, &battle_rules_hooks::PlayerClientFigures);
  if (&CarEquipServices::Get() == &battle_rules_hooks::s_equipServices) CarEquipServices::Set(nullptr);
  if (&CarMobScaleServices::Get() == &battle_rules_hooks::s_mobScaleServices) CarMobScaleServices::Set(nullptr);
  RemoveCarStructureAnswers();
  if (Gameplay().unlimitedAssistTime == &UnlimitedAssistTime) Gameplay().unlimitedAssistTime = nullptr;
  if (Gameplay().rulesEntityDied == &battle_rules_hooks::OnEntityDied) Gameplay().rulesEntityDied = nullptr;
  if (Gameplay().rulesDamage == &battle_rules_hooks::OnDamage) Gameplay().rulesDamage = nullptr;
  if (Gameplay().rulesHeal == &battle_rules_hooks::OnHeal) Gameplay().rulesHeal = nullptr;
  if (Gameplay().rulesObjectUsed == &battle_rules_hooks::OnObjectUsed) Gameplay().rulesObjectUsed = nullptr;
  if (Gameplay().inventoryItem == &battle_rules_hooks::InventoryItem) Gameplay().inventoryItem = nullptr;
  RemoveHookIf(Rope::s_hooks.attached, &battle_rules_hooks::OnRopeAttached);
  RemoveHookIf(Rope::s_hooks.detached, &battle_rules_hooks::OnRopeDetached);
  if (Gameplay().levelScale == &battle_rules_hooks::PveLevelScale) Gameplay().levelScale = nullptr;
  RemoveHookIf(GetTurretServices().scalesFor, &battle_rules_hooks::TurretScalesFor);
  RemoveHookIf(GetTurretServices().deployablesDieWithOwner, &battle_rules_hooks::DeployablesDieWithOwner);
  RemoveHookIf(GetLandMineServices().scalesFor, &battle_rules_hooks::LandMineScalesFor);
  RemoveHookIf(Gameplay().rulesCriticalCollisionSpeed, &battle_rules_hooks::CriticalCollisionSpeed);
  RemoveHookIf(Gameplay().rulesExplodeCarOnDeath, &battle_rules_hooks::ExplodeCarOnDeath);
  RemoveHookIf(Gameplay().rulesAllowFriendlyFire, &battle_rules_hooks::AllowFriendlyFire);
  RemoveHookIf(CarActionRules().aiActionsRestricted, &battle_rules_hooks::AiActionsRestricted);
  RemoveHookIf(Gameplay().rulesAllowCarRepair, &battle_rules_hooks::AllowCarRepair);
  RemoveHookIf(Gameplay().rulesRemoveWrecks, &battle_rules_hooks::RemoveWrecks);
  RemoveHookIf(Gameplay().rulesBattleState, &battle_rules_hooks::BattleState);
  RemoveHookIf(Gameplay().rulesGameplayKind, &battle_rules_hooks::GameplayKind);
  RemoveHookIf(GetCarSkillServices().countFocusSwitch, &battle_rules_hooks::CountFocusSwitch);
  RemoveHookIf(SniperModes().countActivation, &battle_rules_hooks::CountSniperUse);
  RemoveHookIf(CarLiftingJackHooks().countLiftedCar, &battle_rules_hooks::CountLiftedCar);
  RemoveHookIf(CarLiftingJackHooks().raiseStripe, &battle_rules_hooks::LifterStripes);
  RemoveHookIf(CarLiftingJackHooks().gameplayKind, &battle_rules_hooks::JackGameplayKind);
  RemoveHookIf(CarLiftingJackHooks().rulesAutolifting, &battle_rules_hooks::Autolifting);
  if (PlayerManager::Events().entered == &battle_rules_hooks::OnPlayerEntered)
    PlayerManager::Events() = PlayerManager::PlayerEvents{};
  GameMessages::SetServerHandler(kRulesMessage, nullptr);
  GameMessages::SetClientHandler(kRulesMessage, nullptr);
  GameMessages::SetServerHandler(kClientRequest1, nullptr);
  GameMessages::SetServerHandler(kClientRequest2, nullptr);
  GameMessages::SetServerHandler(kPlayerComplaint, nullptr);
  RemoveRulesStateChannel();
}

namespace Rules {
// ---- parameters ----

void BrawlSettings::Read(const Dict& from) {
  *this = BrawlSettings();
  whole.Assign(from);
  from.TryGetSharedString("mapName", mapName);
  from.TryGetSharedString("gameplay", gameplay);
  envSettingPreset = from.GetInt("envSettingPreset", -1);
  botMinUR = from.GetInt("botMinUR");
  botMaxUR = from.GetInt("botMaxUR");
  difficulty = from.GetInt("difficulty");
  if (const char* list = from.GetString("botlist")) botlist = list;
  gameDuration = from.GetFloat("gameDuration");
  numRound = from.GetInt("numRound");
  undamageableCarParts = from.GetBool("undamageableCarParts");
  firstTeamPlayersNum = from.GetInt("firstTeamPlayersNum");
  secondTeamPlayersNum = from.GetInt("secondTeamPlayersNum");
  const struct {
    const char* key;
    Dict* to;
  } objects[] = {{"capture", &capture},     {"score", &score},
                 {"respawn", &respawn},     {"deathArea", &deathArea},
                 {"race", &race},           {"carDesignSelection", &carDesignSelection},
                 {"hurtEntities", &hurtEntities}};
  for (const auto& o : objects)
    if (const Dict* d = from.FindDict(o.key)) o.to->Assign(*d);
  designSelectionMode = from.GetInt("designSelectionMode", 4);
  uiType = from.GetInt("uiType");
}

void CustomGameParams::Read(const Dict& from) {
  *this = CustomGameParams();
  if (const DictArray* list = from.FindArray("players")) players = *list;
  if (const DictArray* list = from.FindArray("bots")) bots = *list;
  if (const Dict* d = from.FindDict("leaderDesign")) leaderDesign.Assign(*d);
  mmRegion = from.GetInt("mmRegion");
  botsAiThink = from.GetBool("botsAiThink", true);
  botsCopyPlayerData = from.GetBool("botsCopyPlayerData");
  finishGameplayWithOnlyBots = from.GetBool("finishGameplayWithOnlyBots");
  makeReplay = from.GetBool("makeReplay");
  onLeaderDesign = from.GetBool("onLeaderDesign");
  allowFreeObserverMode = from.GetBool("allowFreeObserverMode");
  recordPerformanceProfile = from.GetBool("recordPerformanceProfile");
  if (const Dict* d = from.FindDict("brawl")) brawl.Read(*d);
  brawlId = from.GetInt64("brawlId");
}

// ---- pair-keyed counters ----

u32 PairStatsMap::Hash(u32 firstHash, u32 secondHash) {
  constexpr u32 m = 0x5bd1e995u;
  u32 a = firstHash * m;
  a ^= a >> 24;
  a *= m;
  u32 b = secondHash * m;
  b ^= b >> 24;
  b *= m;
  u32 h = (a * m) ^ b;
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

u32 PairStatsMap::Bucket(u32 first, u32 second) const {
  return Hash(static_cast<u32>(NameTable::GetHash(first)), static_cast<u32>(NameTable::GetHash(second))) %
         kBuckets;
}

PairStatsMap::Entry* PairStatsMap::Find(u32 first, u32 second) {
  if (!m_headsReady) return nullptr;
  for (i32 i = m_heads[Bucket(first, second)]; i != -1; i = m_next[static_cast<u32>(i)]) {
    Entry& e = m_entries[static_cast<u32>(i)];
    if (e.first == first && e.second == second) return &e;
  }
  return nullptr;
}

PairStatsMap::Entry& PairStatsMap::FindOrInsert(u32 first, u32 second) {
  if (Entry* e = Find(first, second)) return *e;
  if (!m_headsReady) Clear();
  const u32 bucket = Bucket(first, second);
  m_entries.push_back(Entry{first, second});
  m_next.push_back(m_heads[bucket]);
  m_heads[bucket] = static_cast<i32>(m_entries.size() - 1);
  return m_entries.back();
}

void PairStatsMap::Clear() {
  m_entries.clear();
  m_next.clear();
  for (i32& h : m_heads) h = -1;
  m_headsReady = true;
}

void CountByGroupAndName(std::vector<GroupNameCount>& list, i32 group, u32 name, bool flag) {
  if (name == NameTable::kEmptyId || static_cast<u32>(group) > static_cast<u32>(kMaxTeam)) return;
  GroupNameCount* entry = nullptr;
  for (GroupNameCount& e : list)
    if (e.name == name && e.group == group) entry = &e;
  if (!entry) entry = &list.emplace_back(GroupNameCount{group, name});
  ++(flag ? entry->countA : entry->countB);
}

i32 BotBehaviorForMode(i32 gameplayType, bool teamLayoutPve, i32 behavior) {
  if (behavior >= BOT_BRIGAND && behavior <= BOT_STATIONARY_SHOOTER) return behavior;
  switch (gameplayType) {
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
    case MODE_FIELD_BATTLE:
    case MODE_TEAM_DEATHMATCH:
      return BOT_PVP;
    case MODE_PVP_ARENA:
      return BOT_HUNTER;
    default:
      return teamLayoutPve ? BOT_EXPLORER : BOT_BRIGAND;
  }
}
}  // namespace Rules

// ---- the rules object ----

GameplayRules_Kep::GameplayRules_Kep() {
  SetClass(&s_class);
  for (i32& anchor : teamRespawnAnchor) anchor = -1;
  for (i32& r : scriptBattleResult) r = Rules::RESULT_NO_SCRIPT_CHOICE;
  for (u32 slot = 0; slot < kSlots; ++slot) ResetPlayerSlot(slot);
  spawnedMask = 0xFFFFFFFFu;  // every slot counts as spawned until the first spawn starts
  roundSuddenDeathAreaName = InternUnderLock(kSuddenDeathAreaDef);
  stormAreaName = InternUnderLock(kSuddenDeathAreaDef);
  tiebreakerDeathAreaDef = roundSuddenDeathAreaName;
  m_scoreMessage = std::make_unique<BitStream>();
  CORE_CHECK(s_current == nullptr);
  s_current = this;
  for (i32 id = 0; id < 8; ++id) StateMachine().Add(id, kHandlers[id], Rules::BattleStateName(id));
}

GameplayRules_Kep::~GameplayRules_Kep() {
  CORE_CHECK(s_current == this);
  s_current = nullptr;
}

GameplayRules_Kep* GameplayRules_Kep::Current() { return s_current; }

bool GameplayRules_Kep::AllowsCameraRetarget(i32 slot) const {
  const i32 state = BattleStateId();
  if (state >= 6 && state <= 8) return true;
  if (gameplayType != Rules::MODE_RACE) return true;
  if (slot < 0 || static_cast<u32>(slot) >= kSlots) return true;
  // A limit of 0 is unlimited, as the respawn pass reads it.
  if (!outOfRespawns[slot] && (autoRespawnMaxNum == 0 || static_cast<u32>(respawnCount[slot]) < autoRespawnMaxNum))
    return true;
  return teamManagerPlayers.empty();
}

void GameplayRules_Kep::ResetPlayerSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  pendingReports[slot].clear();
  crashCarDesign[slot].Reset();
  lastKiller[slot] = Rules::LastKiller();
  respawnInfo[slot] = Rules::RespawnInfo();
  lastKillTime[slot] = 0.0;
  respawnCount[slot] = 0;
  outOfRespawns[slot] = false;
  roundsStats[slot].clear();
  playerItems[slot].clear();
  m_playerStats[slot] = Rules::PlayerStats();
  playerCarDesign[slot].Clear();
  lastSpawnedDesign[slot].Clear();
  playerDefinition[slot] = 0;
  currentPlace[slot] = 0;
  eliminated[slot] = false;
  allowedSpectateTarget[slot] = -1;
  checkpointsPassed[slot] = 0;
  // The slot's next racer starts over: no checkpoint of the last one stays shown to him.
  if (gameplayType == Rules::MODE_RACE && Rules::RulesExternal().setCheckpointActive)
    for (const u32 id : raceCheckpoints) Rules::RulesExternal().setCheckpointActive(id, slot, false);
  capturedPoints[slot].clear();
  heldPoints[slot].clear();
  musicState[slot] = 0;
  scriptBattleResult[slot] = Rules::RESULT_NO_SCRIPT_CHOICE;
  playerBattleRecord[slot] = Rules::BattleResultRecord();
  pickedDesignIndex[slot] = -1;
  respawnTimeOverride[slot] = -1.0f;
  carSpawnTime[slot] = 0.0;
  offeredDesigns[slot].clear();
  respawnCount[slot] = 0;
  spawnedMask &= ~(1u << slot);
  idleRecord[slot] = IdleRecord();
  botCarDesign[slot].Clear();
  specialBot[slot] = false;
  if (Rules::RulesExternal().clearPlayerDrops) Rules::RulesExternal().clearPlayerDrops(slot);
}

i32 GameplayRules_Kep::GetTeamLayout() const {
  switch (gameplayType) {
    case Rules::MODE_ASSAULT:
    case Rules::MODE_CONQUER:
    case Rules::MODE_DOMINATION:
    case Rules::MODE_TEAM_PVP:
    case Rules::MODE_FIELD_BATTLE:
    case Rules::MODE_DRONEPOCALYPSE:
    case Rules::MODE_BOMBER_ASSAULT:
    case Rules::MODE_TEAM_DEATHMATCH:
    case Rules::MODE_BOMB_PLANTING:
    case Rules::MODE_PVP_ARENA:
    case Rules::MODE_MEXICAN_STANDOFF:
    case Rules::MODE_MEXICAN_STANDOFF_SANDSTORM:
      return gameplayTypeFlag ? Rules::LAYOUT_COOP : Rules::LAYOUT_TEAMS;
    case Rules::MODE_PVE:
    case Rules::MODE_PVE_LEVIATHAN:
    case Rules::MODE_PVE_TOWER_DEFENSE:
    case Rules::MODE_EXPLORATION:
    case Rules::MODE_HANGAR_VISIT:
      return Rules::LAYOUT_PVE;
    default:
      return Rules::LAYOUT_FREE_FOR_ALL;
  }
}

bool GameplayRules_Kep::AreOpponents(i32 slotA, i32 slotB) const {
  const i32 state = BattleStateId();
  const bool playing = state == Rules::BATTLE_PICK_CAR || state == Rules::BATTLE_INITIAL_SPAWN ||
                       state == Rules::BATTLE_COUNTDOWN || state == Rules::BATTLE_ACTIVE;
  if (!playing) return true;
  const auto valid = [](i32 s) {
    return static_cast<u32>(s) < kSlots && PlayerTable::At(static_cast<u32>(s)).state != PlayerTable::PLAYER_EMPTY;
  };
  if (!valid(slotA) || !valid(slotB)) return true;
  return PlayerTable::At(static_cast<u32>(slotA)).relationshipGroup !=
         PlayerTable::At(static_cast<u32>(slotB)).relationshipGroup;
}

const char* GameplayRules_Kep::GetQueueTag() const { return GameplayParams().GetString("queueTag", ""); }
const char* GameplayRules_Kep::GetBotlist() const { return GameplayParams().GetString("botlist", ""); }
bool GameplayRules_Kep::IsNoRandomBots() const { return GameplayParams().GetBool("no-random-bots", false); }
i32 GameplayRules_Kep::GetDifficulty() const { return GameplayParams().GetInt("difficulty", 0); }
String GameplayRules_Kep::LoadedMapName() const {
  const StringView path(MapPath());
  if (path.len == 0) return String(GameplayParams().GetString("map", ""));
  return String(LevelBaseName(path));
}

bool GameplayRules_Kep::IsObjectiveOrPickMode() const {
  return HasScriptObjectives() || gameplayType == Rules::MODE_FIELD_BATTLE ||
         gameplayType == Rules::MODE_DRONEPOCALYPSE || gameplayType == Rules::MODE_DEATHMATCH_RANDOM_DESIGN ||
         customPickFlag || numCarsToPick > 0 || (customGameKind == 1 && customGameParams.onLeaderDesign);
}

void GameplayRules_Kep::AddServerIdentity(Dict& report) const {
  const DSServices* services = DSServices::Get();
  report.SetInt64("gsid", services ? static_cast<i64>(services->GameServerId()) : 0);
  if (!services) return;
  const char* address = services->PublicAddress();
  if (const char* colon = std::strchr(address, ':'))
    report.SetString("host", StringView(address, static_cast<u32>(colon - address)));
}

void GameplayRules_Kep::SetBotBehaviorForMode(EngineEntity* botCar, i32 behavior) const {
  const i32 chosen = Rules::BotBehaviorForMode(gameplayType, GetTeamLayout() == Rules::LAYOUT_PVE, behavior);
  if (s_carAi.setBehavior && botCar) s_carAi.setBehavior(botCar, chosen);
}

f32 GameplayRules_Kep::GetTotalGameDuration() const {
  f64 total = battleTimeTotal;
  if (BattleStateId() == Rules::BATTLE_ACTIVE) total += g_FrameTimer.realTime - roundStartTime;
  return static_cast<f32>(total);
}

namespace {
GameplayRules_Kep* Self(ScriptMethodArgs& a) {
  return static_cast<GameplayRules_Kep*>(a.GetObject(0, GameplayRules_Kep::s_class));
}
void ScriptGetGameMode(ScriptMethodArgs& a) {
  if (GameplayRules_Kep* r = Self(a)) a.PushInt(r->gameplayType);
}
void ScriptGetTotalGameDuration(ScriptMethodArgs& a) {
  if (GameplayRules_Kep* r = Self(a)) a.PushFloat(r->GetTotalGameDuration());
}
const ScriptMethodDesc kKepMethods[] = {
    {"GetGameMode", &ScriptGetGameMode},
    {"GetTotalGameDuration", &ScriptGetTotalGameDuration},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_kepMethods(&GameplayRules_Kep::s_class, kKepMethods);
}  // namespace
