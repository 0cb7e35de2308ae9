// The battle rules steered by a Lua mission script (TeamPvp, FreeForAll, FieldBattle, TeamChange; the
// PvE rules derive from it).
//
// The rules keep the whole battle flow of `GameplayRules_Kep` and add the mission: `ParseGameplayDef`
// runs the files that the definition's "mission_script" names and holds the global table `Mission`
// they fill (an empty table when there is none, so every callback is then skipped and every query
// falls back). Battle events reach `Mission` as method calls ("callbacks"), either at once or, for
// the high-volume ones (damage, deaths, uses, detaches, horns …), through twelve queues that the
// server frame flushes twice: after the common update and after "SV_OnUpdate".
//
// Sections: [callbacks] the call protocol; [queues] the event records and the flush; [columns] the
// per-player value columns; [timers] the per-player stage timers; [queries] the script-answered
// questions of the battle flow; [net] the replicated script state.
//
// Callbacks named "SV_…" run only where the battle is decided; a pure client runs "CL_OnStart" and
// "CL_OnUpdate" alone. A script error is logged at ERROR and the battle goes on.
//
// Main thread only, like the Lua state; the event paths only append to the queues.
#pragma once
#include <memory>

#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Game/Gameplay/Modes/StageTimers.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Entity/GameRpc.h"

class ScriptMethodArgs;
class CarMovementManager;
class LevelCarMovement;
struct LeviathanDescription;

namespace KepScript {
constexpr u32 kMaxValueColumns = 7;

// Queued event records (in memory only). Ids are entity handles, players slots 0..31 or -1.
struct EntityUsed {
  i32 usedId = -1;
  i32 userId = -1;
  i32 userPlayer = -1;
};
struct Damage {
  i32 victimId = -1;
  i32 victimPlayer = -1;
  i32 attackerId = -1;
  i32 attackerPlayer = -1;
  f32 amount = 0.0f;
  bool collision = false;
};
struct EntityDeath {
  i32 victimId = -1;
  i32 killerId = -1;
  i32 killerPlayer = -1;
};
struct Death {
  i32 victimId = -1;
  i32 killerId = -1;
  i32 victimPlayer = -1;
  i32 killerPlayer = -1;
};
struct Transfer {
  i32 player = -1;
  bool success = false;
};

// One typed argument of a mission callback: numbers, booleans, texts (null: nil) and tables.
struct Arg {
  enum Kind : u8 { kNumber, kBool, kText, kTable } kind = kNumber;
  f64 number = 0.0;
  bool flag = false;
  const char* text = nullptr;
  const ScriptTable* table = nullptr;
  Arg(i32 v) : number(v) {}  // NOLINT: arguments are written as they stand
  Arg(u32 v) : number(v) {}  // NOLINT
  Arg(f32 v) : number(v) {}  // NOLINT
  Arg(f64 v) : number(v) {}  // NOLINT
  Arg(bool v) : kind(kBool), flag(v) {}  // NOLINT
  Arg(const char* v) : kind(kText), text(v) {}  // NOLINT
  Arg(const ScriptTable& v) : kind(kTable), table(&v) {}  // NOLINT
};
}  // namespace KepScript

class GameplayRules_KepScript : public GameplayRules_Kep {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kQueueCount = 12;

  GameplayRules_KepScript();
  ~GameplayRules_KepScript() override;
  // The live script rules (the PvE rules among them), null when none.
  static GameplayRules_KepScript* Current();

  // ---- [callbacks] ----
  // Base parse, then the mission files, the column settings, "OnInit".
  void ParseGameplayDef() override;
  void Precache(PreservedAssetSet& collector) override;
  void OnServerBattleStart() override;
  void OnStart() override;
  // Server: the base frame (whose mode step calls "CL_OnUpdate"), flush, "SV_OnUpdate", flush. A pure
  // client: the base frame alone.
  void Update(f32 dt) override;
  void UpdateMode(f32 dt) override;
  void OnCarEnterTrigger(Location& trigger, Car& car) override;
  // "OnStartContact" (both ids and player indices, the strength of the contact on the other body,
  // whether it is a sensor-style contact) and "OnEndContact" (ids and player indices).
  void OnStartContact(EngineEntity& entity, EngineEntity* other, const ContactEvent& contact, u32 otherSide) override;
  void OnEndContact(EngineEntity& entity, EngineEntity* other) override;
  void OnCharacterEnterTrigger(Location& trigger, DvCharacter& character) override;
  void OnPlayerCarSpawned(u32 slot, Car& car) override;
  // "SV_OnPlayerCharacterSpawned" (slot, the character), "SV_OnCargoKilled" (the carrier's slot, his
  // entity, the item's name), "SV_OnCinematicStop" (slot, name; only a stop asked to be reported) and
  // "SV_OnCleanupGameplay", where the battle is decided.
  void SV_OnPlayerCharacterSpawned(u32 slot, EngineEntity& character) override;
  void SV_OnCargoKilled(i32 player, u32 itemName) override;
  void SV_OnCinematicStop(i32 player, const char* cinematicName, bool report) override;
  void SV_OnCleanupGameplay() override;
  // "OnProjectileHit": the hit object, the shot's owner, his player index and whether a rope held.
  void OnHitReport(EngineEntity& target, EntityHandle owner, i32 playerIndex, bool ropeAttached) override;
  void OnScriptFadeShown(u32 slot, u32 sequence) override;
  void OnInventoryItemUsed(u32 player, const ItemStack& stack) override;
  void OnInventoryItemRemoved(u32 player, const ItemStack& stack) override;
  void OnPlayerStatusChanged(u32 slot) override;
  void SV_OnPlayerLeaveGame(u32 slot, u32 reason) override;
  void OnRoundFinished() override;
  void SV_OnGameEntitiesActivated() override;
  void ResetPlayerSlot(u32 slot) override;
  void OnResetPlayerReservation(u32 slot) override;
  // A client's cancel-task (196) and restart-task (197) requests: "SV_OnCancelTaskRequest" and
  // "SV_OnRestartTaskRequest" with the sender's slot and the integer he sent.
  void OnClientRequest1(u32 slot, u32 value) override;
  void OnClientRequest2(u32 slot, u32 value) override;

  // Calls Mission[name](Mission, args…) when it is a function; false when it is missing or failed.
  bool CallMission(const char* name, std::initializer_list<KepScript::Arg> args = {});
  // The same, leaving the first result on the stack on success (the caller pops it).
  bool CallMissionForResult(const char* name, std::initializer_list<KepScript::Arg> args = {});
  const ScriptTable& GetMissionTable() const { return m_mission; }
  // The mission of rules made outside the level load (tools and benchmarks); the level reads its own.
  void SetMissionTable(const ScriptTable& mission) {
    m_mission = mission;
    m_partsDetachCallback = m_mission.GetFieldType("SV_OnCarPartsDetach") == ScriptValueType::Function;
  }
  bool HasPartsDetachCallback() const { return m_partsDetachCallback; }
  // The callbacks the mission answered this battle, each with the number of its calls that went
  // through, in the order of their first call (the battle run's summary shows them).
  struct CallCount {
    String name;
    u32 count = 0;
  };
  const Vector<CallCount>& CallCounts() const { return m_callCounts; }
  // The mission's own figures: "key value" pairs of the numbers in `Mission.tally`, sorted by key
  // ("" without such a table).
  String MissionTallyText() const;

  // ---- [queues] ----
  void SV_OnCarKilled(EngineEntity* victim, const DamageInfo& damage, bool releasesNestedCar) override;
  void SV_OnDamage(EngineEntity* victim, EngineEntity* hitPart, const DamageInfo& damage, f32 amount) override;
  void SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage) override;  // a non-car died
  void SV_OnPartDetached(EngineEntity* car, const DamageInfo& damage, EngineEntity* hitPart,
                         const Rules::DetachedPart* parts, u32 count) override;
  void OnEntityDamage(EngineEntity* victim, const DamageInfo& damage, f32 amount) override;
  void OnCharacterDamage(EngineEntity* character, const DamageInfo& damage, f32 amount) override;
  void OnCharacterDeath(EngineEntity* character, const DamageInfo& damage) override;
  void OnObjectUsed(EngineEntity* object, EngineEntity* user) override;
  // "SV_OnAttachedRope" / "SV_OnDetachedRope": both ends' ids, players and owner cars (-1 for none).
  void SV_OnAttachedRope(EngineEntity* a, EngineEntity* b) override;
  void SV_OnDetachedRope(EngineEntity* a, EngineEntity* b) override;
  // The events that have no base handling.
  void OnCarNavigationComplete(EngineEntity* car);
  void OnAdventureProgressChanged(i32 player);
  void OnInstanceTransfer(i32 player, bool success);
  void OnCarHorn(i32 player) override;
  void OnMobCarSpawned(Car& car, const CarDesignLayout* design = nullptr) override;
  // Every queue's records present when its turn began go to their callback in order; records the
  // callbacks append wait for the next flush (one warning a pass names them).
  void FlushStoredData();
  u32 QueuedCount() const;

  // ---- [columns] ----
  i32 GetPlayerValuesNum() const { return m_valueCount; }
  i32 GetUiPlayerValuesSort() const { return m_valueSort; }
  i32 GetUiPlayerVisibleValueIdx() const { return m_visibleValue; }
  bool GetUiPlayerSortByFfaPlace() const { return m_sortByFfaPlace; }
  i32 GetPlayerValue(u32 player, u32 column) const;
  i32 GetMaxPlayerValue(u32 player, u32 column) const;
  const char* GetPlayerValueName(u32 column) const;
  // The script's setters: a player or column outside the table (or past the count) changes nothing.
  bool SetPlayerValue(i32 player, i32 column, i32 value);
  bool SetMaxPlayerValue(i32 player, i32 column, i32 value);
  i32 GetScoreColumnCount() const override { return m_valueCount; }
  const char* GetScoreColumnName(i32 column) const override { return GetPlayerValueName(static_cast<u32>(column)); }
  i32 GetScoreColumnValue(i32 column, u32 slot) const override { return GetPlayerValue(slot, static_cast<u32>(column)); }
  i32 GetScoreSortColumn() const override { return m_valueSort; }

  // ---- [timers] ----
  StageTimers& Timers() { return m_timers; }
  const StageTimers& Timers() const { return m_timers; }
  // Shown seconds of the local player's timer, else of the player the observer camera follows.
  f32 GetLocalStageTimer() const;

  // ---- [queries] ----
  void GetIngameStats(Dict& out) const override;
  void GetIngameEvents(Dict& out) override;
  u32 GetValueForNewYearLeaderboard(i32 player, bool* isPlainValue);
  i32 GetTeamScore(i32 team);
  i32 GetPlayerScore(i32 player);
  i32 GetPveLeviathanRating(i32 player);
  bool IsDisunitedTeamPvp();

  // ---- [net] ----
  void WriteNetState(u32 clientSlot, BitStreamDelta& out) override;
  void ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) override;
  // The script state alone, after the base record (the local player's slot given).
  void WriteScriptState(u32 clientSlot, BitStreamDelta& out);
  void ReadScriptState(i32 localSlot, BitStreamDelta& in, f64 serverClock, f64 localNow);

  // The camera focus the script set (Script_SetCameraFocusEntity), none by default.
  // The battle no longer comes from another instance: "transferParams" goes, and the game is no
  // longer private.
  void DS_ClearInstanceTransferStatus();
  // The living mob cars of the battle's world.
  static i32 CountAliveMobs();

  Game::EntityReference cameraFocus = Game::kNoEntityReference;
  EngineEntity* GetCameraFocusEntity() const { return Game::ResolveEntityReference(cameraFocus); }

 private:
  void LoadMission();
  void ReadColumnSettings();
  template <typename T, typename Deliver>
  bool FlushQueue(Vector<T>& queue, const char* callback, Deliver deliver);
  void PushArg(const KepScript::Arg& arg) const;
  bool Authority() const { return !IsClientSide(); }

  ScriptTable m_mission;
  Vector<CallCount> m_callCounts;
  // The level's car movement records and playbacks, installed for the scripts while a server's battle
  // runs (stepped in Update).
  std::unique_ptr<LevelCarMovement> m_carMovement;
  CarMovementManager* m_previousCarMovement = nullptr;  // the manager before the battle's, put back after
  // While a queue is flushed its callback and the table sit on the stack at `m_preparedBase` (a
  // lookup once per queue, not per record).
  const char* m_preparedName = nullptr;
  i32 m_preparedBase = 0;
  i32 m_valueCount = 0;
  i32 m_valueSort = -1;
  i32 m_visibleValue = -1;
  bool m_sortByFfaPlace = false;
  bool m_partsDetachCallback = false;
  String m_valueNames[KepScript::kMaxValueColumns];
  i32 m_values[kSlots][KepScript::kMaxValueColumns] = {};
  i32 m_maxValues[kSlots][KepScript::kMaxValueColumns] = {};
  StageTimers m_timers;

  Vector<KepScript::EntityUsed> m_usedQueue;
  Vector<i32> m_navigationQueue;
  Vector<i32> m_adventureQueue;
  Vector<KepScript::Damage> m_entityDamageQueue;
  Vector<KepScript::Damage> m_carDamageQueue;
  Vector<KepScript::Damage> m_characterDamageQueue;
  Vector<KepScript::EntityDeath> m_entityDeathQueue;
  Vector<KepScript::Death> m_carDeathQueue;
  Vector<KepScript::Death> m_characterDeathQueue;
  Vector<KepScript::Transfer> m_transferQueue;
  Vector<ScriptTable> m_detachQueue;
  Vector<i32> m_hornQueue;
};

// The PvE rules: the script rules with the mobs' side. Players are group 1, mob cars group 2; the mission
// keys steer automatic spawning, the definition keys the free respawns. Mob spawning itself, the repair
// kits and the spawn placement land with the PvE depth.
namespace Pve {
constexpr u32 kMaxSpawnTimeouts = 32;
// A weight that keeps growing while its choice is passed over stops here.
constexpr i64 kMaxMobWeight = 1000000000;
struct MobChoice {
  SharedString def;
  i32 currentWeight = 1;
  i32 weight = 1;
  i32 weightAdd = 0;
};
}  // namespace Pve

class GameplayRules_Pve : public GameplayRules_KepScript {
 public:
  static ClassDescriptor s_class;
  GameplayRules_Pve();

  // The script rules' parse, then the PvE keys of the definition and of `Mission`, and the leviathans
  // the back end fields in this battle (the launch parameters' "leviathanPve").
  void ParseGameplayDef() override;
  // The script rules' precache, then the blueprints of the automatic spawns' mob definitions and the
  // designs of the leviathan records.
  void Precache(PreservedAssetSet& collector) override;
  // A leviathan definition's mob takes the design of its leviathan record; a record without one
  // asks for the definition's blueprint whose universal rating lies nearest the record's range.
  bool ChooseMobDesign(const MobDef& def, MobDesignChoice& out) override;
  // The script rules' handling, then a leviathan's: named after its record (whose spawn counter
  // grows) and a fresh statistics record of its index for the battle report.
  void OnMobCarSpawned(Car& car, const CarDesignLayout* design = nullptr) override;
  // The script rules' start, then the first automatic spawn waits "init_mob_spawn_timeout" and the
  // level's turrets and land mines take their PvE scales.
  void SV_OnGameEntitiesActivated() override;
  // The turrets and land mines already in the world (they spawned before the battle ran, so took no
  // scale then) get the damage and health scales of their own group; nothing when the mobs' group
  // would keep 1.0 for all four.
  void ApplyDeployableScales();
  void ResetPlayerSlot(u32 slot) override;
  // The script rules' handling of a death, then its "score_reward_kill" for the players who caused it.
  void SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage) override;
  // The kill score alone: the killer's whole when nobody's damage was tracked, else shared by each
  // player's damage weighted by its source's "score_damage_coef".
  void AddKillScore(EngineEntity* victim, const DamageInfo& damage);
  // The time ran out: the mission failed, the mobs' side wins.
  bool OnTimerExpired() override;
  void WriteNetState(u32 clientSlot, BitStreamDelta& out) override;
  void ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) override;
  void WritePveState(BitStreamDelta& out) const;
  void ReadPveState(BitStreamDelta& in);

  // The level's mob step; unless the fight areas drive the mobs ("mob_fight_area_logic"): mobs too
  // far from every player car destroy themselves, the lost ones leave the living list, then one
  // automatic spawn when its time, count and total allow.
  void UpdateMobs() override;
  // The distance suicide (only for a distance above 10; never leviathans or caravans) and the list's
  // clean-up; the number of mobs still alive.
  u32 PruneMobs();
  // One automatic spawn at `now` with `livingMobs` mobs alive; true when a mob was spawned.
  bool TryAutoSpawn(f64 now, u32 livingMobs);
  // The weighted draw among the mob choices (the picked one's weight restarts, the others grow).
  i32 PickMobChoice();
  // Seconds until the next automatic spawn while `livingMobs` mobs live (the last value past the list).
  f32 MobSpawnTimeout(u32 livingMobs) const;

  // One tutorial event of the mission to the player's account (at most kMaxTutorialEvents a battle,
  // none in a local battle); true when it went out.
  static constexpr i32 kMaxTutorialEvents = 10;
  bool SendTutorialUserEvent(const char* name);

  // The ammunition a refill pick-up gives, by how many players are in the battle: the mob-scale
  // data's list entry for that count (its last for more), 1 without players or a list.
  f32 GetRefillAmmoCoef() const override;
  i32 GetPveStageIdx() const { return pveStageIdx; }
  bool HasPersonalMobScale() const { return !personalMobScale.Empty(); }
  const SharedString& GetPersonalMobScale() const { return personalMobScale; }
  SharedString PersonalMobScaleName() const override { return personalMobScale; }
  bool IsExplorationAdventureActive() const { return gameplayType == Rules::MODE_EXPLORATION && explorationAdventureActive; }
  i32 GetRespawnsUsed(u32 slot) const { return slot < kSlots ? respawnsUsed[slot] : 0; }

  // ---- player placement ----
  // The base set-up, then the player, start and mob spawn spot lists from the level's spots.
  void SetupMode() override;
  // Where a player's car appears: near the respawn anchor, the party, the place of death, out of the
  // enemies' sight, else any player spot (the base search when the level has no player spots).
  Transform GetSpawnTransform(u32 slot, bool respawn) override;
  // The spot among `spots` with the least sum of squared distances to the positions that is not
  // occupied, not busy (`mustBeFree`) and hidden from every enemy car (`hiddenFromEnemies`); none:
  // kNoSpot. The earlier spot wins a tie.
  u32 FindSpawnSpotNear(const Vec3* positions, u32 count, const Vector<u32>& spots, bool hiddenFromEnemies,
                        bool mustBeFree) const;
  // The player spot nearest to the position on the ground plane (the earlier on a tie); kNoSpot when
  // none resolves.
  u32 NearestPlayerSpawnSpot(const Vec3& position) const;
  static constexpr u32 kNoSpot = 0xFFFFFFFFu;
  static constexpr f64 kStartSpotBusySeconds = 30.0;
  static constexpr f32 kAnchorRadius = 100.0f;
  static constexpr u32 kAnchorCandidates = 8;

  // ---- respawns and repair kits ----
  // A dead player asks to come back: free while free respawns are left (and in custom games), else
  // after the back end spent one of the account's repair kits.
  void RequestRespawn(u32 slot) override;
  void SV_WantRespawn(u32 slot) { RequestRespawn(slot); }
  i32 GetRemainingFreeRespawns(u32 slot) const;
  i32 GetResurrectCount(u32 slot) const override { return GetRespawnsUsed(slot); }
  // The party respawn point: a used entity of "use_type" "party_respawn" brings the user's dead party
  // members back at the player spot nearest to it.
  void OnObjectUsed(EngineEntity* object, EngineEntity* user) override;
  // The dead members of the user's party (but him) back at the player spot nearest to the point.
  void RespawnParty(const Vec3& point, u32 userSlot);
  // The back end's answer to a repair-kit request: dropped unless these very rules still wait for it
  // for the same user in that slot.
  static void OnRepairKitAnswer(u32 rulesSerial, u32 slot, u64 uid, i32 result);
  // Result codes of a request that never reached the back end.
  static constexpr i32 kKitRefusedLocal = 9;
  static constexpr i32 kKitNoUserObject = 13;
  // A request unanswered this long no longer blocks the player's next one.
  static constexpr f64 kKitRequestTimeoutSeconds = 30.0;
  u32 Serial() const { return m_serial; }

  i32 totalMobsToSpawn = -1;
  i32 maxMobAutoSpawn = 0;
  f32 mobSuicideDistance = 10000.0f;
  f32 initMobSpawnTimeout = 7.0f;
  f64 nextMobSpawnTime = 0.0;
  f64 lastMobSpawnTime = 0.0;
  Vector<Pve::MobChoice> mobChoices;
  Vector<u32> mobCars;  // the living mob cars' entity handles (automatic spawns)
  i32 freeRespawns = 0;
  i32 respawnsUsed[kSlots] = {};
  u8 respawnPending[kSlots] = {};
  bool respawnNearDeath = false;
  bool explorationAdventureActive = false;
  i32 pveStageIdx = -1;
  i32 tutorialEventsSent = 0;
  f32 mobSpawnTimeouts[Pve::kMaxSpawnTimeouts] = {};
  u32 mobSpawnTimeoutCount = 0;
  SharedString personalMobScale;
  Vector<u32> playerSpawnSpots;  // spot handles for respawns (and the fallback)
  Vector<u32> startSpawnSpots;   // spot handles for the first spawn
  u32 respawnAnchor = kNoSpot;   // the entity the script set (SetPlayerRespawnAnchor)
  // How the first spawns found their start spots, for the battle's own report: near the respawn anchor,
  // near the party, by walking the list from a random start, and the respawns placed by the anchor or
  // the place of death (the nearest player spot).
  struct StartSpotTally {
    u32 anchored = 0, party = 0, walked = 0, allBusy = 0, nearest = 0;
  } startSpotTally;
  // The back end's leviathan record of leviathan index i (easy, medium, hard), null past the records
  // this battle was given.
  const LeviathanDescription* Leviathan(u32 index) const;
  u32 LeviathanCount() const;
  u64 respawnPendingUid[kSlots] = {};  // the user a pending repair-kit request was made for
  f64 respawnPendingSince[kSlots] = {};  // game time of that request

 private:
  u32 ChooseFirstSpawnSpot(u32 slot, const Vec3* anchor, const Vec3* party, u32 partyCount);
  u32 ChooseAnchorStartSpot(u32 slot, const Vec3& anchor);
  u32 PickStartSpotWalking(u32 slot);
  u32 PickHiddenPlayerSpot() const;
  void EnemyCars(Vector<u32>& out) const;
  void RespawnNow(u32 slot);
  void RequestRepairKit(u32 slot);
  bool DedicatedServerLocalRefusal() const;
  u32 m_serial = 0;
  void ReadMobSpawnTimeouts(const ScriptTable& mission);
  void ReadMobChoices(const ScriptTable& mission);
  void ApplyFreeRespawnOverrides();
  void ReadLeviathans();
  // The records live beside the server-object records' types, whose names the entity layer's clash
  // with, so they are held through a type of the implementation.
  struct Leviathans;
  std::shared_ptr<Leviathans> m_leviathans;
};
