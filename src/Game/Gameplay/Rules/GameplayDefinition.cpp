// Reading the battle's gameplay definition and launch parameters into the rules' settings. Every peer
// reads the same definition with the same level seed, so all derive the same settings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/KillScoringLoad.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Gameplay/Rules/TeamManagerLists.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/RelationshipTable.h"

// Gameplays whose mobs destroy themselves when their work is done, separated by ';'.
CVar sv_autoSuicideMobGameplays("sv_autoSuicideMobGameplays", CVAR_STRING, "");

namespace Rules {
namespace {
// Callbacks into other systems, filled in through RulesExternal(). An entry may be null, so the
// code here tests it before calling and carries on without that service.
RulesServices s_services;

constexpr u32 kWeaponGroups = 6;
// The most rounds a battle keeps room for: more than any mode plays, and a bound on what the
// definition or a lobby may ask.
constexpr i32 kMaxReservedRounds = 64;
// The most boss names one element of "leviathans" gives.
constexpr i32 kMaxLeviathanNames = 64;

// A setting that is NaN or outside its range: NaN takes the default, the rest is clamped.
f32 ClampSetting(f32 v, f32 lo, f32 hi, f32 fallback) {
  // NaN has to be caught first: comparisons with it are false, so std::max and std::min would hand
  // it straight through.
  if (std::isnan(v)) return fallback;
  return std::min(std::max(v, lo), hi);
}

// The definition's readers: a missing key, one of another type or an invalid table leaves the default.
struct DefReader {
  // Held by reference, so the table must outlive the reader.
  const ScriptTable& t;
  bool valid;
  // Validity is taken once, at construction; a reader made from an invalid table then leaves its
  // outputs as they were.
  explicit DefReader(const ScriptTable& table) : t(table), valid(table.IsValid()) {}
  void Bool(const char* key, bool& v) const {
    if (valid) t.GetBool(key, v);
  }
  void Int(const char* key, i32& v) const {
    if (valid) t.GetInt(key, v);
  }
  void UInt(const char* key, u32& v) const {
    if (valid) t.GetUInt(key, v);
  }
  void Float(const char* key, f32& v) const {
    if (valid) t.GetFloat(key, v);
  }
  void Text(const char* key, String& v) const {
    if (valid) t.GetString(key, v);
  }
  void Shared(const char* key, SharedString& v) const {
    const char* text = nullptr;
    // The old string is replaced only when the key was read, so an absent key keeps the caller's
    // value.
    if (valid && t.GetString(key, text)) v = SharedString(text);
  }
  // An interned name; absent: the empty name (or the given default).
  u32 Name(const char* key, const char* fallback = "") const {
    const char* text = fallback;
    if (valid) t.GetString(key, text);
    // Null and empty text both map to the fixed empty id and are not interned.
    return text && text[0] ? NameTable::Intern(StringView(text)) : NameTable::kEmptyId;
  }
};

// Reads a list of lists of file names. An element that is not a table is skipped, so later sets
// move down: {A, 5, B} gives set 0 = A and set 1 = B. A table without strings still counts as a
// set, an empty one, and can be drawn.
void ReadSets(const ScriptTable& entry, const char* key, GameplayDefRecord::DesignSets& out) {
  out.clear();
  ScriptTable sets;
  if (!entry.GetTable(key, sets)) return;
  const i32 n = sets.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable set;
    if (!sets.GetTableAt(i, set)) continue;
    std::vector<String>& files = out.emplace_back();
    const i32 m = set.Length();
    for (i32 j = 0; j < m; ++j) {
      const char* file = nullptr;
      if (set.GetStringAt(j, file)) files.emplace_back(file);
    }
  }
}

void ReadFileList(const ScriptTable& entry, const char* key, std::vector<String>& out) {
  out.clear();
  ScriptTable list;
  if (!entry.GetTable(key, list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* file = nullptr;
    if (list.GetStringAt(i, file)) out.emplace_back(file);
  }
}

bool ReadDesign(const String& file, Dict& design) {
  // Without the reading service this is false, so callers treat the file as one that failed to
  // load.
  return s_services.readDesignFile && s_services.readDesignFile(file.c_str(), &design);
}

void ReadFloatList(const ScriptTable& def, const char* key, std::vector<f32>& out) {
  out.clear();
  ScriptTable list;
  if (!def.IsValid() || !def.GetTable(key, list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    f32 v = 0.0f;
    // An unreadable element becomes 0 instead of being skipped, because position carries meaning
    // here: the third number must stay the third.
    if (!list.GetFloatAt(i, v)) v = 0.0f;
    out.push_back(v);
  }
}

}  // namespace

RulesServices& RulesExternal() { return s_services; }

// Starts from a fresh record, so nothing of an earlier gameplay remains and an invalid entry
// yields the plain defaults.
void ReadGameplayDefRecord(const ScriptTable& entry, GameplayDefRecord& out) {
  out = GameplayDefRecord();
  if (!entry.IsValid()) return;
  const char* mode = "";
  entry.GetString("gamemode", mode);
  // An absent or unknown mode name gives 0 here without a message.
  out.gamemode = static_cast<i32>(GameModeFromName(StringView(mode)));
  entry.GetBool("coop_vs_ai", out.coopVsAi);
  ReadSets(entry, "player_design", out.playerDesign);
  ReadSets(entry, "player_design_team2", out.playerDesignTeam2);
  ReadSets(entry, "vip_player_design", out.vipPlayerDesign);
  ReadSets(entry, "vip_player_design_team2", out.vipPlayerDesignTeam2);
  ScriptTable flags;
  if (entry.GetTable("player_design_flags", flags)) {
    const i32 n = flags.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable f;
      if (!flags.GetTableAt(i, f)) continue;
      // The flag is added before its fields are read, so an entry with missing keys still exists
      // with its default values.
      GameplayDefRecord::Flag& flag = out.flags.emplace_back();
      f.GetString("name", flag.name);
      f.GetBool("add_cars_to_pick", flag.addCarsToPick);
      ReadFileList(f, "unlock_blueprints", flag.unlockBlueprints);
      ReadFileList(f, "lock_blueprints", flag.lockBlueprints);
    }
  }
}

// Chooses one set, takes at most `limit` of its files and loads them into `out`. Returns the index
// of the chosen set, or -1 when there are no sets, so that the caller can ask for the same index
// for the other team. `out` may end up shorter than the limit, since files that fail to load are
// left out.
i32 PickTeamDesigns(const GameplayDefRecord::DesignSets& sets, u32 limit, SeedRandom& random, i32 wanted,
                    bool keepOrder, std::vector<TeamDesign>& out) {
  out.clear();
  // Leaves before drawing, so a team without sets does not advance the random sequence.
  if (sets.empty()) return -1;
  const u32 count = static_cast<u32>(sets.size());
  // A `wanted` that is negative or past the end is replaced by a draw. With three sets, 2 is taken
  // as it is and uses no draw, while 3 or -1 draws from the three.
  const u32 index = wanted < 0 || static_cast<u32>(wanted) >= count ? random.Pick(count) : static_cast<u32>(wanted);
  const std::vector<String>& set = sets[index];
  const u32 n = static_cast<u32>(set.size());
  std::vector<u32> numbers(n);
  for (u32 i = 0; i < n; ++i) numbers[i] = i;
  // The whole list is shuffled before it is cut, so files at the end can be chosen too. With 30
  // files and a limit of 24 this takes 29 draws and keeps the first 24 numbers. When the files
  // fit, nothing is drawn and the numbers stay in file order.
  if (limit < n) {
    for (u32 i = 1; i < n; ++i) std::swap(numbers[i], numbers[random.Pick(i + 1)]);
    numbers.resize(limit);
  }
  for (u32 number : numbers) {
    TeamDesign& entry = out.emplace_back();
    entry.file = set[number];
    if (!ReadDesign(entry.file, entry.design)) {
      CORE_LOG(LOG_ERROR, "Failed to read design '%s' from GameplayDef", entry.file.c_str());
      // Removed after the message, which still reads the file name through the `entry` reference.
      out.pop_back();
    }
  }
  // This shuffle uses the shared generator, not `random`, so `keepOrder` does not change what
  // later draws from the level seed give.
  if (!keepOrder)
    for (u32 i = 1; i < out.size(); ++i) std::swap(out[i], out[SharedRandom::NextIndex(i + 1)]);
  return static_cast<i32>(index);
}
}  // namespace Rules

using namespace Rules;

// Sets the target score and a hard limit half as high again, rounded down: 100 gives 150 and 75
// gives 112.
void GameplayRules_Kep::SetOriginTeamScore(u32 score) {
  teamTargetScore = score;
  teamScoreHardLimit = score + score / 2;
  // Unsigned addition wraps, and a sum below the score shows it. For 3000000000 the sum 4500000000
  // wraps to 205032704, so the pair falls back to 50 and 75.
  if (teamScoreHardLimit < score) {
    teamTargetScore = 50;
    teamScoreHardLimit = 75;
    CORE_LOG(LOG_ERROR, "origin_team_score has set value more than possiblle. Changed to %d.", 50);
  }
}

void GameplayRules_Kep::ReserveRounds(i32 wins) {
  // Twice the wins or the round limit, as the larger; a negative or huge ask is bounded.
  const i64 wanted = std::max<i64>(2 * static_cast<i64>(wins), roundsLimit);
  // With 5 wins and a limit of 7 rounds this is 10; with 40 wins it would be 80 and becomes 64.
  // The doubling is done in 64 bits, so a huge number of wins cannot overflow before the clamp.
  roundStatsReserve = static_cast<u32>(std::clamp<i64>(wanted, 0, kMaxReservedRounds));
  roundDurations.Reserve(roundStatsReserve);
}

// Layers the settings from several sources, and a later source replaces an earlier one: the values
// already in the members, the definition, the game data's override, then the lobby's custom game.
// The steps also feed each other. The gameplay type selects the mode's keys, the round keys decide
// how much room the slots reserve, and the designs decide whether the blueprint limits are read.
// Moving a step can therefore change the result without an error.
void GameplayRules_Kep::ParseGameplayDef() {
  const ScriptTable& def = GameplayDefTable();
  const DefReader r(def);
  const char* name = GameplayName().c_str();

  // 1. The definition record.
  GameplayDefRecord record;
  // Without a definition entry the mode is MODE_NONE and no designs are drawn; the readers below
  // then work from whatever table GameplayDefTable() returns.
  const bool hasRecord = HasGameplayDefEntry();
  if (hasRecord) ReadGameplayDefRecord(def, record);
  gameplayType = hasRecord ? record.gamemode : MODE_NONE;
  gameplayTypeFlag = hasRecord && record.coopVsAi;

  // 2.-3. Custom games.
  Dict& params = MutableMapParams();
  // When both flags are set, "custom_game" wins and the kind is 1.
  customGameKind = params.GetBool("custom_game", false) ? 1 : params.GetBool("custom_brawl", false) ? 2 : 0;
  // Created in the battle's own parameters when missing, because the next line dereferences the
  // result of the search.
  if (!params.FindDict("customGameParams")) params.GetOrAddDict("customGameParams");
  customGameParams.Read(*params.FindDict("customGameParams"));

  // 4.-6.
  r.Bool("custom_game_allow_helicopter", customGameAllowHelicopter);
  r.Bool("custom_game_allow_leviathan", customGameAllowLeviathan);
  // Both lists are emptied even when no configuration follows, so no entries of an earlier battle
  // remain.
  teamManagerPlayers.clear();
  teamManagerBots.clear();
  if (const Dict* config = params.FindDict("team_manager_config")) {
    ReadTeamManagerPlayers(*config, teamManagerPlayers);
    ReadTeamManagerBots(*config, teamManagerBots);
  }
  r.Bool("quick_pvp", quickPvp);
  isBrawlMBP = std::strcmp(name, "Brawl_MBP") == 0;

  // 7. The queue.
  QueueDefInfo queue;
  // A queue counts as found when there is a tag, the service is installed and the service knows
  // the tag. The order matters, as the service pointer is called last.
  const bool hasQueue =
      GetQueueTag()[0] != '\0' && s_services.findQueueDef && s_services.findQueueDef(GetQueueTag(), &queue);
  // Without a queue the members below keep the values they had.
  if (hasQueue) {
    isClanWars = queue.isClanWars;
    disableClanWarsRewards = queue.disableClanWarsRewards;
    isClanPvp = queue.isClanPvp;
    isChinaRanking = queue.isChinaRanking;
    blueprintPool = queue.blueprintPool;
    isRankedEventQueue = !queue.rankedEvent.Empty();
    rankedEventName = queue.rankedEvent;
    teamsConsistentCheck = queue.teamsConsistent;
    queueNumBots = queue.numBots;
  }
  hasQueueDef = hasQueue;
  queueDef = queue;

  // 8. Rounds.
  r.Int("num_wins", roundsToWin);
  r.Int("outrun_num_wins", roundsMax);
  r.Int("outrun_num_rounds", roundsLimit);
  r.Bool("outrun_last_round_decisive", roundWinByFlag);
  // Has to follow the round keys, because it reads `roundsLimit` as well as the wins, and to
  // precede the slot resets, which reserve by its result.
  ReserveRounds(roundsToWin);

  // 9.
  ReadDefinitionKeys();

  // 10. One gameplay modifier for every slot.
  for (u32 slot = 0; slot < kSlots; ++slot) playerDefRef[slot] = 0, playerDefinition[slot] = 0;
  String modifier;
  r.Text("gameplay_modifier", modifier);
  u32 modifierId = 0;
  // An unknown modifier name leaves the zeros written above, which stand for no modifier.
  if (!modifier.Empty() && s_services.findGameplayModifier && s_services.findGameplayModifier(modifier.c_str(), &modifierId))
    for (u32 slot = 0; slot < kSlots; ++slot) {
      playerDefRef[slot] = modifierId;
      // Stored one higher than the id, so that 0 can mean "none": id 0 becomes 1. `playerDefRef`
      // holds the bare id and cannot tell those two cases apart.
      playerDefinition[slot] = static_cast<i32>(modifierId + 1);
    }

  // 11. The gamepad's weapon groups.
  swapGamepadWeaponGroups.clear();
  ScriptTable groups;
  if (r.valid && def.GetTable("swap_gamepad_weapongroups", groups)) {
    // The remapping is taken whole or not at all. A wrong length or one bad element leaves the
    // list empty, so a non-empty list has exactly six entries.
    if (groups.Length() != static_cast<i32>(kWeaponGroups)) {
      CORE_LOG(LOG_ERROR, "Error in GameplayDef, swap_gamepad_weapongroups should have %d elements", kWeaponGroups);
    } else {
      for (u32 i = 0; i < kWeaponGroups; ++i) {
        i32 v = 0;
        // The definition counts from 1 and the list from 0: {2, 1, 3, 4, 5, 6} is stored as 1, 0,
        // 2, 3, 4, 5. The range is checked before the subtraction and the cast to u8, which would
        // turn a 0 into 255.
        if (!groups.GetIntAt(static_cast<i32>(i), v) || v < 1 || v > static_cast<i32>(kWeaponGroups)) {
          CORE_LOG(LOG_ERROR, "Error in GameplayDef, swap_gamepad_weapongroups should contain only unsigned integers from 1 to %d",
                   kWeaponGroups);
          swapGamepadWeaponGroups.clear();
          break;
        }
        const u8 group = static_cast<u8>(v - 1);
        // With six values in range and no repeats, the finished list is a permutation of 0 to 5.
        if (std::find(swapGamepadWeaponGroups.begin(), swapGamepadWeaponGroups.end(), group) !=
            swapGamepadWeaponGroups.end()) {
          CORE_LOG(LOG_ERROR, "Error in GameplayDef, swap_gamepad_weapongroups should not contain dublicates");
          swapGamepadWeaponGroups.clear();
          break;
        }
        swapGamepadWeaponGroups.push_back(group);
      }
    }
  }

  // 12. Gameplays whose mobs destroy themselves: the first 512 characters, at most 32 tokens.
  autoSuicideMobs = false;
  {
    // A private copy, because the loop below writes terminators over the separators.
    char list[513];
    const char* text = sv_autoSuicideMobGameplays.GetString();
    std::strncpy(list, text ? text : "", 512);
    // strncpy adds no terminator when the text fills all 512 characters, so it is set here.
    list[512] = '\0';
    u32 tokens = 0;
    for (char* start = list; tokens < 32; ++tokens) {
      char* end = std::strchr(start, ';');
      if (end) *end = '\0';
      // Tokens must match the whole name, with spaces and case counted: "A;B" matches B, while "A;
      // B" does not. An empty token, as in "A;;B", is passed over.
      if (std::strcmp(start, name) == 0 && start[0] != '\0') autoSuicideMobs = true;
      if (!end) break;
      start = end + 1;
    }
  }

  // 13. The two pick-up drop pools start empty with every definition.
  if (s_services.initDropLists) s_services.initDropLists();

  // 14. Every slot back to a fresh player's, with room for its rounds.
  for (i32& team : presetTeam) team = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // Reset first, then reserve, so that the room is made in the slot's fresh state.
    ResetPlayerSlot(slot);
    roundsStats[slot].reserve(roundStatsReserve);
  }
  spawnedMask = 0xFFFFFFFFu;
  if (s_services.prepareIngameEvents) s_services.prepareIngameEvents(name);

  // 15. Player designs, drawn with the level seed.
  SeedRandom random(RandomSeed());
  // One generator serves the designs, the mode's keys and the custom game, in that order. An
  // added, removed or moved draw shifts what the later ones get, so peers agree only if they run
  // the same sequence.
  if (hasRecord) ReadDesigns(record, random);

  // 16.-17.
  r.Shared("vip_flag_name", vipFlagName);
  // Comes after the designs because a mode may draw from the same generator.
  ReadModeKeys(random);

  // 18.-20.
  if (GetTeamLayout() == LAYOUT_FREE_FOR_ALL) {
    // A race is ranked by place whatever the definition says; the other modes in this layout read
    // the key.
    if (gameplayType == MODE_RACE)
      distributionByPlace = true;
    else
      r.Bool("is_distribution_by_place", distributionByPlace);
  }
  // Looks at the first team's designs, so the designs must have been read by now.
  if (gameplayType == MODE_FIELD_BATTLE || !team1Designs.empty()) {
    // Starts at 3 for a field battle and 0 for other modes, and the key then replaces it if
    // present.
    maxBlueprintOwners = gameplayType == MODE_FIELD_BATTLE ? 3 : 0;
    r.Int("max_blueprint_owners", maxBlueprintOwners);
    r.Bool("disable_car_pick_when_dead", disableCarPickWhenDead);
  }
  r.Bool("player_design_fixed_order", playerDesignFixedOrder);
  // -1 is outside the index range, so it cannot be mistaken for the first design.
  for (i32& picked : pickedDesignIndex) picked = -1;
  r.Float("change_music_state_after_sec", changeMusicStateAfterSec);
  r.Float("change_music_state_by_team_score", changeMusicStateByTeamScore);
  r.Bool("dynamic_play_mode", dynamicPlayMode);
  r.Bool("change_music_state_on_cause_damage", changeMusicStateOnCauseDamage);

  // 21.-24.
  SetupRelationshipGroups();
  r.Bool("ui_brawl", uiBrawl);
  if (s_services.setBrawlInterface) s_services.setBrawlInterface(uiBrawl);
  // The setting is switched off only for a ranked event that the service confirms; an unknown
  // event or a missing service leaves it alone.
  if (hasQueue && !queue.rankedEvent.Empty() && s_services.rankedEventExists &&
      s_services.rankedEventExists(queue.rankedEvent.c_str()))
    assistNoTimeLimit = false;
  // GetString is tested first, so the entry is known to exist before Find's result is
  // dereferenced. A name that cannot be resolved stores 0, while an absent one leaves the setting
  // unchanged.
  if (const char* single = params.GetString("singleSlotSettings"); single && params.Find("singleSlotSettings")->IsString()) {
    u32 id = 0;
    singleSlotSettings = s_services.findSingleSlotSettings && s_services.findSingleSlotSettings(single, &id) ? id : 0;
  }

  // 25. Scores of the waves.
  scoreForWave.clear();
  ScriptTable waves;
  if (r.valid && def.GetTable("score_for_wave", waves)) {
    const i32 n = waves.Length();
    for (i32 i = 0; i < n; ++i) {
      i32 v = 0;
      // Keeps a place for an unreadable score, so that the scores of later waves do not move
      // forward.
      if (!waves.GetIntAt(i, v)) v = 0;
      scoreForWave.push_back(v);
    }
  }

  // 26. The game data's overrides of this gameplay.
  GameplayOverride override;
  const bool hasOverride = s_services.findGameplayOverride && s_services.findGameplayOverride(name, &override);
  if (hasOverride) {
    // A negative value means "not overridden", so 0 is a real choice here and removes both
    // countdowns. The pick duration below differs: it has to be above 0 to count.
    if (override.countdownDuration >= 0.0f) {
      countdownDuration = override.countdownDuration;
      roundCountdownDuration = override.countdownDuration;
    }
    if (override.pickCarDuration > 0.0f) pickCarDuration = override.pickCarDuration;
    if (override.hasScoreCoeffPartDetachHelicopter) scoreCoeffPartDetachHelicopter = override.scoreCoeffPartDetachHelicopter;
  }

  // 27. Clan rating, the bots' behaviour for the whole battle and their fire rules.
  ReadRatingAndBotKeys(hasOverride ? &override : nullptr);

  // 28.-29.
  if (customGameKind == 1 || customGameKind == 2) ApplyCustomGame(random);
  // Assigned outside the condition too, so an ordinary battle turns it off even if the parameters
  // ask for it.
  allowFreeObserverMode = (customGameKind == 1 || customGameKind == 2) && customGameParams.allowFreeObserverMode;

  // 30. Car control and debriefing.
  r.Bool("disable_clan_pvp_activity", disableClanPvpActivity);
  r.Bool("force_floating_camera", forceFloatingCamera);
  String camera;
  r.Text("camera_settings_override", camera);
  // Cut to the first 260 characters before it is assigned.
  cameraSettingsOverride.Assign(StringView(camera.c_str(), std::min<u32>(camera.Length(), 260)));
  ScriptTable carParams;
  if (r.valid && def.GetTable("car_params", carParams)) {
    f32 v = 0.0f;
    // An absent key keeps the present speed. A read value is held between 0 and 480, so 600
    // becomes 480, and NaN becomes 0.
    if (carParams.GetFloat("critical_collision_speed", v)) criticalCollisionSpeed = ClampSetting(v, 0.0f, 480.0f, 0.0f);
    v = 0.0f;
    if (carParams.GetFloat("target_booster_speed", v)) targetBoosterSpeed = ClampSetting(v, 0.0f, 480.0f, 0.0f);
  }
  f32 blur = 0.0f;
  // NaN counts as no override. Other values switch the override on and are then limited, so 0
  // still overrides, with 0.1.
  if (r.valid && def.GetFloat("motion_blur_intensity_override", blur) && !std::isnan(blur)) {
    hasMotionBlurIntensityOverride = true;
    motionBlurIntensityOverride = ClampSetting(blur, 0.1f, 1.0f, 1.0f);
  }
  String mob;
  r.Text("mob_def", mob);
  mobDef = SharedString(mob.c_str());
  r.Int("mob_max_count", mobMaxCount);
  r.Int("mob_spawn_period", mobSpawnPeriod);
  r.Int("mob_hud_task_id", mobHudTaskId);
  r.Text("mob_hud_task_title", mobHudTaskTitle);
  r.Text("mob_hud_task_text", mobHudTaskText);
  r.Text("mob_hud_task_icon", mobHudTaskIcon);
  ScriptTable debrief;
  if (r.valid && def.GetTable("ui_debriefing_cinematic_settings", debrief)) {
    debrief.GetBool("show_crashed_car", showCrashedCar);
    debrief.GetUInt("mvp_players_num", mvpPlayersNum);
  }
  // The stripes this gameplay can award, where the battle is authoritative.
  StripeGameplay stripes;
  stripes.name = NameTable::Intern(StringView(name));
  stripes.customGame = customGameKind == 1 || customGameKind == 2;
  stripes.difficulty = GetDifficulty();
  StripeList::Build(stripes, GameLogic::IsClient() || GameLogic::IsReplay());
}

// Reads the keys that do not depend on the mode, each into a member that keeps its value when the
// key is absent. It must run before the override and the custom game, which replace some of the
// same members, such as `pickCarDuration`, and before the designs, which look at `numCarsToPick`.
void GameplayRules_Kep::ReadDefinitionKeys() {
  const DefReader r(GameplayDefTable());
  r.Float("no_alive_players_finish_time", noAlivePlayersFinishDelay);
  r.Float("move_check_time", moveCheckTime);
  r.Float("no_reward_time", noRewardTime);
  r.Bool("disable_chat", disableChat);
  r.Bool("hide_hud_combat_text", hideHudCombatText);
  r.Text("music_playlist", musicPlaylist);
  r.Bool("default_spawn_characters", defaultSpawnCharacters);
  r.Shared("character_def_team1", characterDefTeam1);
  r.Shared("character_def_team2", characterDefTeam2);
  r.Text("pve_battle_playlist", pveBattlePlaylist);
  ReadScoringKeys();
  r.Bool("is_autolifting_allowed", isAutoliftingAllowed);
  r.Bool("is_camera_follow_car_needed", isCameraFollowCarNeeded);
  r.Bool("is_space_ship_brawl", isSpaceShipBrawl);
  r.Bool("allow_character_to_drive_car", allowCharacterToDriveCar);
  playerViewEffect = r.Name("player_view_effect");
  carCountdownSound = r.Name("car_countdown_sound");
  r.Bool("auto_respawn_disabled", autoRespawnDisabled);
  r.Float("respawn_time", respawnTime);
  r.UInt("auto_respawn_max_num", autoRespawnMaxNum);
  r.Bool("need_finish_if_no_alive_players", needFinishIfNoAlivePlayers);
  r.Bool("need_remove_wrecks", needRemoveWrecks);
  r.Bool("forbid_respawn", forbidRespawn);
  r.Bool("ui_static_team_colors", uiStaticTeamColors);
  r.Int("max_mob_cars", maxMobCars);
  r.Bool("mob_fight_area_logic", mobFightAreaLogic);
  r.Bool("cars_demo", carsDemonstration);
  r.Float("score_reward_coeff_kill_deployed", scoreRewardCoeffKillDeployed);
  r.Bool("disable_ai_defender_base", disableAiDefenderBase);
  portableBombDef = r.Name("portable_bomb");
  droppedBombDef = r.Name("dropped_bomb");
  r.Float("game_duration_after_installation", gameDurationAfterInstallation);
  r.Float("time_between_finish_and_debrief", timeBetweenFinishAndDebrief);
  r.Float("time_between_finish_and_round_score", finishDelay);
  r.Float("countdown_duration", countdownDuration);
  r.Float("round_countdown_duration", roundCountdownDuration);
  r.Float("pick_car_duration", pickCarDuration);
  r.Int("num_cars_to_pick", numCarsToPick);
  // Limited to 0 to 5, so 9 becomes 5 and -1 becomes 0. A result above 0 also makes ReadDesigns
  // keep the file order.
  numCarsToPick = std::clamp(numCarsToPick, 0, 5);
  r.Bool("randomize_player_designs_every_round", randomizePlayerDesignsEveryRound);
  r.UInt("laps", laps);
  r.Float("race_max_duration_after_finish", raceMaxDurationAfterFinish);
  r.Bool("allow_gameplay_car_editor", allowGameplayCarEditor);
  r.Bool("allow_car_repair", allowCarRepair);
  r.Bool("allow_friendly_fire", allowFriendlyFire);
  r.Bool("explode_car_on_death", explodeCarOnDeath);
  r.Bool("deployables_die_with_owner", deployablesDieWithOwner);
  r.Bool("need_far_ally_outline", needFarAllyOutline);
  r.Float("far_ally_outline_min_dist", farAllyOutlineMinDist);
  // Negative distances and NaN become 0; there is no upper bound.
  farAllyOutlineMinDist = ClampSetting(farAllyOutlineMinDist, 0.0f, INFINITY, 0.0f);
  r.Bool("ai_help_overturned_logic", aiHelpOverturnedLogic);
  r.Float("ai_help_overturned_logic_spot_radius", aiHelpOverturnedLogicSpotRadius);
}

// Reads the score rewards and coefficients, and prepares what the scoring of kills will need
// during play.
void GameplayRules_Kep::ReadScoringKeys() {
  const DefReader r(GameplayDefTable());
  // What a kill reads later, read now: the first kill then makes no key string.
  if (r.valid)
    for (const char* key : killscoringkeys::kKeys) r.t.HasKey(key);
  kill_scoring::ReserveKillScratch();
  r.Int("score_reward_first_damage", scoreRewardFirstDamage);
  r.Int("score_reward_kill", scoreRewardKill);
  r.Int("score_reward_capture", scoreRewardCapture);
  r.Int("score_reward_recapture", scoreRewardRecapture);
  r.Int("score_reward_part_detach", scoreRewardPartDetach);
  // An important part is worth the same as an ordinary one unless it has its own key. This copy
  // must stand between the two reads: with 5 for a part and no key for important ones, both are 5.
  scoreRewardImportantPartDetach = scoreRewardPartDetach;
  r.Int("score_reward_important_part_detach", scoreRewardImportantPartDetach);
  r.Int("score_reward_checkpoint", scoreRewardCheckpoint);
  r.Int("score_reward_projectile_intercept", scoreRewardProjectileIntercept);
  r.Int("score_reward_damage_absorption_by_shield", scoreRewardDamageAbsorptionByShield);
  r.Float("score_coeff_part_detach_helicopter", scoreCoeffPartDetachHelicopter);
  r.Float("leviathan_min_life_time_for_reward", leviathanMinLifeTimeForReward);
  r.Float("score_coeff_by_rating_min", scoreCoeffByRatingMin);
  r.Float("score_coeff_by_rating_max", scoreCoeffByRatingMax);
  r.Float("score_coeff_by_rating_power", scoreCoeffByRatingPower);
  r.Float("shield_damage_absorption_value", shieldDamageAbsorptionValue);
  // A divisor of the shields' absorption: never below 0.01 (NaN takes the default).
  shieldDamageAbsorptionValue = ClampSetting(shieldDamageAbsorptionValue, 0.01f, INFINITY, 100.0f);
}

// Fills the clan rating from exactly one source: the override if it has these settings, else the
// definition's table, else the defaults. The sources are not mixed key by key. The bots' keys come
// from the definition in each case.
void GameplayRules_Kep::ReadRatingAndBotKeys(const GameplayOverride* override) {
  const ScriptTable& def = GameplayDefTable();
  const DefReader r(def);
  ScriptTable clan;
  clanPvpRating = ClanPvpRating();
  if (override && override->hasClanPvpRatingSettings) {
    clanPvpRating.kills = override->clanPvpCoefs[0];
    clanPvpRating.assists = override->clanPvpCoefs[1];
    clanPvpRating.capture = override->clanPvpCoefs[2];
    clanPvpRating.death = override->clanPvpCoefs[3];
    clanPvpRating.detach = override->clanPvpCoefs[4];
    clanPvpRating.victory = override->clanPvpVictory;
    clanPvpRating.minGameDuration = override->clanPvpMinDuration;
    clanPvpRating.maxGameDuration = override->clanPvpMaxDuration;
  } else if (r.valid && def.GetTable("clan_pvp_rating_settings", clan)) {
    // Once the table exists, a key missing from it counts as 0 and not as the default that
    // ClanPvpRating starts with.
    clanPvpRating = ClanPvpRating{0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f};
    clan.GetInt("kills_coef", clanPvpRating.kills);
    clan.GetInt("assists_coef", clanPvpRating.assists);
    clan.GetInt("capture_coef", clanPvpRating.capture);
    clan.GetInt("death_coef", clanPvpRating.death);
    clan.GetInt("detach_coef", clanPvpRating.detach);
    clan.GetFloat("victory_coef", clanPvpRating.victory);
    clan.GetFloat("min_game_duration_sec", clanPvpRating.minGameDuration);
    clan.GetFloat("max_game_duration_sec", clanPvpRating.maxGameDuration);
  }
  String behavior;
  if (r.valid && def.GetString("bot_behavior_override", behavior)) botBehaviorOverride = ParseBotBehavior(behavior.View());
  ScriptTable fire;
  if (r.valid && def.GetTable("bot_fire_rules", fire)) {
    // Cleared only when the definition has the table, so an empty table removes the rules while an
    // absent one keeps them.
    botFireRules.clear();
    const i32 n = fire.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable e;
      if (!fire.GetTableAt(i, e)) {
        // Reported from 1, as Lua counts, so the second element is entry 2. The remaining entries
        // are still read.
        CORE_LOG(LOG_ERROR, "GameplayDef.%s: bot_fire_rules entry %d is not a table", GameplayName().c_str(), i + 1);
        continue;
      }
      BotFireRule& rule = botFireRules.emplace_back();
      e.GetFloat("player_hp_perc", rule.playerHealth);
      e.GetFloat("hit_chance", rule.hitChance);
      e.GetFloat("time_to_shoot", rule.timeToShoot);
    }
    // Sorted by rising health, whatever order the definition uses. The sort is stable, so rules
    // with equal health keep their order from the definition.
    std::stable_sort(botFireRules.begin(), botFireRules.end(),
                     [](const BotFireRule& a, const BotFireRule& b) { return a.playerHealth < b.playerHealth; });
  }
}

// Draws the designs of both teams and loads the flag sets. The four picks share one generator, so
// their order (first team's VIP, first team, second team's VIP, second team) is part of the
// result.
void GameplayRules_Kep::ReadDesigns(const GameplayDefRecord& record, SeedRandom& random) {
  const DefReader r(GameplayDefTable());
  r.Bool("sync_player_design_sub_list", syncPlayerDesignSubList);
  // Modes that deal designs to pick keep the file order; the others shuffle what each team gets.
  const bool keepOrder = gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_DRONEPOCALYPSE ||
                         gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || numCarsToPick > 0;
  PickTeamDesigns(record.vipPlayerDesign, kMaxTeamDesigns, random, -1, keepOrder, team1VipDesigns);
  // The VIP designs are picked first and use up part of the team's room: if they take 3, at most
  // kMaxTeamDesigns - 3 remain. The pick above holds them to kMaxTeamDesigns, so the unsigned
  // subtraction cannot wrap.
  const i32 set = PickTeamDesigns(record.playerDesign, kMaxTeamDesigns - static_cast<u32>(team1VipDesigns.size()),
                                  random, -1, keepOrder, team1Designs);
  PickTeamDesigns(record.vipPlayerDesignTeam2, kMaxTeamDesigns, random, -1, keepOrder, team2VipDesigns);
  // When synchronised, the second team takes the set with the same index as the first, so matching
  // lists stay paired. If the first team had no sets, or the second has fewer, the picker draws
  // instead.
  PickTeamDesigns(record.playerDesignTeam2, kMaxTeamDesigns - static_cast<u32>(team2VipDesigns.size()), random,
                  syncPlayerDesignSubList ? set : -1, keepOrder, team2Designs);
  // Raises the room to 24 when a team has designs, and keeps a larger value.
  if ((!team1Designs.empty() || !team2Designs.empty()) && blueprintStatsRoom < 24) blueprintStatsRoom = 24;
  designFlagSets.clear();
  for (const GameplayDefRecord::Flag& flag : record.flags) {
    DesignFlagSet& out = designFlagSets.emplace_back();
    out.name = flag.name;
    out.addCarsToPick = flag.addCarsToPick;
    // Locked blueprints stay file names, while the unlocked ones are loaded below. One that fails
    // to load is logged and left out, and the flag set itself remains.
    out.lockBlueprints = flag.lockBlueprints;
    for (const String& file : flag.unlockBlueprints) {
      TeamDesign design;
      design.file = file;
      if (ReadDesign(file, design.design))
        out.unlockDesigns.push_back(std::move(design));
      else
        CORE_LOG(LOG_ERROR, "Failed to load design '%s' from GameplayDef", file.c_str());
    }
  }
}

// Reads the keys that belong to the current mode. Keys of other modes are ignored even if the
// definition has them, and their members keep their values.
void GameplayRules_Kep::ReadModeKeys(SeedRandom& random) {
  const ScriptTable& def = GameplayDefTable();
  const DefReader r(def);
  switch (gameplayType) {
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
    case MODE_PVP_ARENA:
      r.Bool("sudden_death_tiebreaker", suddenDeathTiebreaker);
      r.Float("tiebreaker_duration", tiebreakerDuration);
      // Read only with the tiebreaker on, so it depends on the key read two lines above.
      if (suddenDeathTiebreaker) r.Bool("tiebreaker_bestof_every_round", tiebreakerBestOfEveryRound);
      r.Bool("tiebreaker_death_area_enabled", tiebreakerDeathAreaEnabled);
      tiebreakerDeathAreaDef = r.Name("tiebreaker_death_area_def", "Gameplay_RoundSuddenDeathArea");
      r.Float("tiebreaker_death_area_duration", tiebreakerDeathAreaDuration);
      break;
    case MODE_RACE:
      ReadFloatList(def, "PlaceToAmmoRefillCoef", placeToAmmoRefillCoef);
      ReadFloatList(def, "PlaceToAmmoRespawnCoef", placeToAmmoRespawnCoef);
      break;
    case MODE_HANGAR_VISIT: {
      ScriptTable editor;
      // The editor's settings live in their own global table, not in the gameplay's definition.
      // Without a script system or that table the present bot definition is kept.
      if (ScriptSystem* scripts = ScriptSystem::Get(); scripts && scripts->Globals().GetTable("CarEditorSettings", editor)) {
        editorBotDef.Clear();
        editor.GetString("mob_def", editorBotDef);
      }
      const Dict& params = GameplayParams();
      const struct {
        const char* key;
        Dict* to;
      } designs[] = {{"carDesign", &hangarCarDesign},
                     {"leviathanDesign", &hangarLeviathanDesign},
                     {"helicopterDesign", &hangarHelicopterDesign},
                     {"decorationDesign", &hangarDecorationDesign}};
      // A design missing from the parameters leaves its destination as it was.
      for (const auto& d : designs)
        if (const Dict* from = params.FindDict(d.key)) d.to->Assign(*from);
      break;
    }
    case MODE_FIELD_BATTLE:
    case MODE_TEAM_DEATHMATCH: {
      i32 origin = 0;
      r.Int("origin_team_score", origin);
      // An absent key gives 0 for both the target and the limit. A negative score turns into a
      // huge unsigned one and ends in the fallback: -1 becomes 4294967295, whose limit wraps, so
      // the target is 50.
      SetOriginTeamScore(static_cast<u32>(origin));
      r.Float("overtime_add_time", overtimeAddTime);
      r.Int("max_number_overtimes", maxNumberOvertimes);
      r.Int("overtime_score_delta", scoreDelta);
      break;
    }
    case MODE_DRONEPOCALYPSE: {
      // One element is drawn by the level seed; its texts name the bosses (others are skipped).
      leviathanNames.clear();
      ScriptTable leviathans;
      // The length is tested before the draw, so Pick is not asked to choose from nothing and an
      // empty list uses no draw.
      if (r.valid && def.GetTable("leviathans", leviathans) && leviathans.Length() > 0) {
        const u32 pick = random.Pick(static_cast<u32>(leviathans.Length()));
        ScriptTable element;
        if (leviathans.GetTableAt(static_cast<i32>(pick), element)) {
          const i32 n = std::min(element.Length(), kMaxLeviathanNames);
          for (i32 i = 0; i < n; ++i) {
            const char* text = nullptr;
            if (element.GetStringAt(i, text) && text) leviathanNames.emplace_back(text);
          }
        }
      }
      break;
    }
    case MODE_TEAM_CHANGE:
      r.Bool("ui_show_team_change", uiShowTeamChange);
      if (uiShowTeamChange) {
        r.Bool("ui_team_change_numbers", uiTeamChangeNumbers);
        const char* icons[5] = {"ui_team_change_left_ico", "ui_team_change_right_ico",
                                "ui_team_change_right_mark_ico", "ui_team_change_left_player_ico",
                                "ui_team_change_right_player_ico"};
        for (u32 i = 0; i < 5; ++i) uiTeamChangeIcons[i] = r.Name(icons[i]);
        r.Int("ui_team_change_left_team", uiTeamChangeLeftTeam);
        r.Int("ui_team_change_right_team", uiTeamChangeRightTeam);
      }
      break;
    case MODE_MEXICAN_STANDOFF_SANDSTORM:
      // The sandstorm reads its storm keys and then falls through, because it shares the overtime
      // and capture keys with the plain standoff.
      deathAreaDef = r.Name("death_area_def", "Gameplay_RoundSuddenDeathArea");
      r.Float("death_area_start", stormDelay);
      r.Float("death_area_duration", stormDuration);
      r.Float("death_area_target_radius", stormRadius);
      r.Bool("death_area_center_in_target_point", stormAtStartEntity);
      [[fallthrough]];
    case MODE_MEXICAN_STANDOFF:
      r.Float("overtime_add_time", overtimeAddTime);
      r.Int("max_number_overtimes", maxNumberOvertimes);
      r.Float("capture_point_reveal_time", capturePointRevealTime);
      break;
    default:
      break;
  }
}

// Writes how the teams regard one another. The hangar visit leaves this to the editor's service
// and returns before touching the table or `friendly_players`.
void GameplayRules_Kep::SetupRelationshipGroups() {
  if (gameplayType == MODE_HANGAR_VISIT) {
    if (s_services.setupEditorRelationships) s_services.setupEditorRelationships();
    return;
  }
  const DefReader r(GameplayDefTable());
  r.Bool("friendly_players", friendlyPlayers);
  RelationshipTable* table = RelationshipTable::Get();
  if (!table) return;
  using Kind = Game::ERelationshipKind;
  // Starting `b` at `a` visits a pair of teams once, with the smaller number first.
  for (i32 a = 0; a <= kMaxTeam; ++a)
    for (i32 b = a; b <= kMaxTeam; ++b) {
      Kind kind;
      // The order of the tests decides the overlapping cases. Team 0 is neutral even to itself,
      // and equal non-zero numbers are friends, 33 included. Team 33 is an enemy of the other
      // non-zero teams even when players are friendly, so `friendlyPlayers` settles only pairs
      // such as 1 and 2.
      if (a == 0 || b == 0)
        kind = Kind::Neutral;
      else if (a == b)
        kind = Kind::Friend;
      else if (a == 33 || b == 33)
        kind = Kind::Enemy;
      else
        kind = friendlyPlayers ? Kind::Friend : Kind::Enemy;
      table->SetRelationship(a, b, static_cast<u8>(kind));
    }
}

// Lays the lobby's choices over the settings read so far, which is why it runs after the
// definition and the override. For several values 0 means "not chosen" and keeps the earlier
// setting, while others, such as the rewards, are copied as they are.
void GameplayRules_Kep::ApplyCustomGame(SeedRandom& random) {
  const BrawlSettings& brawl = customGameParams.brawl;
  if (brawl.numRound != 0) {
    roundsToWin = brawl.numRound;
    // The room was reserved for the definition's wins, so it is worked out again for the lobby's
    // number.
    ReserveRounds(brawl.numRound);
  }
  if (gameplayType == MODE_RACE) {
    const i64 brawlLaps = brawl.race.GetInt64("laps");
    // Clamped in 64 bits before narrowing: -3 becomes 0 and 5000000000 becomes 4294967295, where a
    // bare cast would wrap both to unrelated numbers.
    laps = static_cast<u32>(std::clamp<i64>(brawlLaps, 0, 0xFFFFFFFFll));
    raceMaxDurationAfterFinish = brawl.race.GetFloat("reductionTime");
  }
  // The time counts only when the lobby makes respawning available, and a missing time keeps the
  // current one.
  if (brawl.respawn.GetBool("isAvailable")) respawnTime = brawl.respawn.GetFloat("time", respawnTime);
  // Goes through the setter so that the hard limit follows the new target: 200 also sets 300.
  if (const i64 score = brawl.score.GetInt64("teamScoreForWin"); score != 0) SetOriginTeamScore(static_cast<u32>(score));
  // The duration acts as the switch for the whole group. If it is 0, the lobby's start time and
  // damage are ignored too.
  if (const f32 duration = brawl.deathArea.GetFloat("duration"); duration != 0.0f) {
    stormDuration = duration;
    stormDelay = brawl.deathArea.GetFloat("startTime");
    stormSpeed = brawl.deathArea.GetFloat("damage");
  }
  // The lobby's rewards stand even when it leaves them out (0).
  scoreRewardKill = brawl.score.GetInt("rewardKill");
  scoreRewardPartDetach = brawl.score.GetInt("rewardPartDetach");
  scoreRewardImportantPartDetach = brawl.score.GetInt("rewardImportantPartDetach");
  scoreRewardCoeffKillDeployed = brawl.score.GetFloat("rewardCoefKillDeployed");
  undamageableCarParts = brawl.undamageableCarParts;

  const Dict& selection = brawl.carDesignSelection;
  const i32 type = selection.GetInt("type");
  customPickFlag = type == 2;
  // Exchanges a team's designs for the lobby's. An absent or empty list keeps those from the
  // definition. An element that is not a dictionary still adds an entry, with an untouched design,
  // so the team has as many entries as the list.
  const auto replace = [&](const char* key, std::vector<TeamDesign>& team) {
    const DictArray* list = selection.FindArray(key);
    if (!list || list->Count() == 0) return;
    team.clear();
    for (u32 i = 0; i < list->Count(); ++i) {
      TeamDesign& entry = team.emplace_back();
      if (const Dict* design = (*list)[i].AsDict()) entry.design.Assign(*design);
    }
    // Only type 3 shuffles, with the level's generator. The first team is replaced before the
    // second, so its draws come first.
    if (type == 3 && team.size() >= 2)
      for (u32 i = 1; i < team.size(); ++i) std::swap(team[i], team[random.Pick(i + 1)]);
  };
  replace("firstTeam", team1Designs);
  replace("secondTeam", team2Designs);
  // A pick duration of 0 keeps the one read earlier.
  if (const f32 pick = selection.GetFloat("pickDuration"); pick != 0.0f) pickCarDuration = pick;
  // Checked after the replacements, so designs that came from the lobby count as well as those
  // from the definition.
  if (!team1Designs.empty() || !team2Designs.empty())
    maxBlueprintOwners = selection.GetInt("maxBlueprintOwners", maxBlueprintOwners);
}
