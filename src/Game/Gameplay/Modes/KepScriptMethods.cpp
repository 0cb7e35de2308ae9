// The script methods of the script rules (the "Gameplay" object's methods): stage timers, value
// columns, the battle's finish, results, UI events, respawn anchors and the camera focus. Argument 0
// is the rules; every argument is read before anything changes. "Server only" methods do nothing in
// a pure client; a player index outside 0..31 does nothing unless the method says otherwise.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Players/PlayerTable.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Core/Types/Dict.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "GameShared/DataStorage.h"
#include "GameShared/RankedEvents.h"

namespace kep_script_methods {
// The result is tested for null before the rules are touched, and a method called without valid
// rules returns no value to the script.
GameplayRules_KepScript* Self(ScriptMethodArgs& a) {
  return static_cast<GameplayRules_KepScript*>(a.GetObject(0, GameplayRules_KepScript::s_class));
}
// Has to pass before a script's player index is used on one of the per-slot arrays, which hold
// kSlots entries.
bool IsSlot(i32 player) { return player >= 0 && player < static_cast<i32>(GameplayRules_Kep::kSlots); }
// A script's seconds: a number that is not finite is taken as 0, so a timer never holds NaN.
f64 Seconds(ScriptMethodArgs& a, i32 i) {
  const f32 v = a.GetFloat(i);
  return std::isfinite(v) ? v : 0.0;
}
f64 Now() { return g_FrameTimer.gameTime; }

// The mode is a template parameter because the method table holds plain function pointers that
// receive nothing but the script arguments; each mode thus becomes a handler of its own. There is
// no client check, so a client's script sets its timers as well.
template <i32 Mode>
void SetAll(ScriptMethodArgs& a) {
  GameplayRules_KepScript* r = Self(a);
  const f64 s = Seconds(a, 1);
  if (r) r->Timers().SetAll(Mode, s, Now());
}
template <i32 Mode>
void SetForPlayer(ScriptMethodArgs& a) {
  GameplayRules_KepScript* r = Self(a);
  const f64 s = Seconds(a, 1);
  // The index is not checked here: SetFor judges it, and its false return is what gets reported as
  // a bad index.
  const i32 player = a.GetInt(2);
  // One message for the three forms, as scripters know it.
  if (r && !r->Timers().SetFor(player, Mode, s, Now()))
    CORE_LOG(LOG_ERROR, "Gameplay:Script_SetGameplayStageTimerForPlayer() : bad playerIdx %d.", player);
}

template <bool Max>
void SetValue(ScriptMethodArgs& a) {
  GameplayRules_KepScript* r = Self(a);
  const i32 player = a.GetInt(1), column = a.GetInt(2), value = a.GetInt(3);
  if (!r || r->IsClientSide()) return;
  if (Max)
    r->SetMaxPlayerValue(player, column, value);
  else
    r->SetPlayerValue(player, column, value);
}

// Turns a null text into an empty one, so that callers can build a StringView from it or look at
// its first character without a test of their own.
const char* Text(ScriptMethodArgs& a, i32 i) {
  const char* t = a.GetString(i);
  return t ? t : "";
}

// Every player's (player -1) or one player's gameplay modifier: the named definition, or none for an
// empty or unknown name.
void SetModifier(GameplayRules_KepScript& r, const char* name, i32 player) {
  const GameplayModifierDef* def = name[0] ? GameplayModifierDefs::Find(StringView(name)) : nullptr;
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot) {
    // Any negative player lets every slot through, so a caller that means one player has to check
    // the index first.
    if (player >= 0 && static_cast<u32>(player) != slot) continue;
    // The two arrays count differently. The definition with index 0 stores 0 here and 1 in
    // playerDefinition, while no definition stores 0 in both, so only playerDefinition tells these
    // two cases apart.
    r.playerDefRef[slot] = def ? static_cast<u32>(def->index) : 0;
    r.playerDefinition[slot] = def ? def->index + 1 : 0;
  }
}

// "privateGame" of the launch parameters: true, or a number other than 0.
bool PrivateGame(const GameplayRules_KepScript& r) {
  const Dict& p = r.MapParams();
  return p.GetBool("privateGame", false) || p.GetInt64("privateGame", 0) != 0;
}


// The range test comes first and guards the table access, so callers may pass a script's index
// unchecked.
bool Active(i32 player) {
  return IsSlot(player) && PlayerTable::At(static_cast<u32>(player)).state == PlayerTable::PLAYER_ACTIVE;
}
// The test is for removal and not for death: an entity that is dead but not yet removed still
// counts, and the respawn methods then leave that player alone.
bool HasLiveEntity(u32 slot) {
  const EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  return e && !e->IsRemoved();
}

// The wave's score: the override's list when it has one, else the definition's; a wave past the end
// takes the last entry. 0 when both lists are empty.
i32 WaveScore(const GameplayRules_KepScript& r, u32 wave) {
  const GameplayOverrideSettings* o = GameplayOverrideSettingsContainer::FindLive(r.GameplayName());
  // With the scores 10, 20, 30, wave 1 gives 20 and wave 7 is held to index 2 and gives 30. The
  // emptiness test has to come first, because Size() - 1 would wrap around on an empty list.
  if (o && !o->scoreForWave.Empty()) return o->scoreForWave[std::min<u32>(wave, o->scoreForWave.Size() - 1)];
  // Reached also when an override exists but its list is empty, so an override without scores does
  // not hide the definition's.
  if (r.scoreForWave.empty()) return 0;
  return r.scoreForWave[std::min<size_t>(wave, r.scoreForWave.size() - 1)];
}

// A script's design table holds the design's lists (the chassis, its parts) as sequences, which the
// table's conversion makes objects keyed "1".."n": they become arrays again, so that a table read from
// a design file describes the same car as the file.
void SequencesToArrays(DictValue& v, u32 depth) {
  // Bounds the recursion; values nested deeper than this keep the form they have.
  if (depth > ScriptTable::kMaxDictDepth) return;
  if (DictArray* items = v.AsArray()) {
    for (DictValue& item : *items) SequencesToArrays(item, depth + 1);
    return;
  }
  Dict* d = v.AsDict();
  if (!d) return;
  // The children are converted first, so that a list of lists is already right inside when its
  // items are moved into the array below.
  for (u32 i = 0; i < d->Count(); ++i) SequencesToArrays(d->ValueAt(i), depth + 1);
  const u32 n = d->Count();
  // An empty table could be either form and stays an object. Without this return the key check
  // below would pass with nothing to check and make it an array.
  if (n == 0) return;
  char key[16];
  // There are n different keys, so finding each of "1" to "n" proves that there is no other. The
  // keys "1", "2", "4" make n 3, "3" is missing and the value stays an object. Nothing has been
  // moved yet at this point, so returning here leaves it whole.
  for (u32 k = 1; k <= n; ++k) {
    snprintf(key, sizeof key, "%u", k);
    if (d->IndexOf(SharedStringKey(key)) < 0) return;
  }
  DictArray items;
  // Items are fetched by number and not by position, because the object's own order need not be
  // the numeric one. They are moved out, which leaves the old object hollow until SetArrayMove
  // replaces it.
  for (u32 k = 1; k <= n; ++k) {
    snprintf(key, sizeof key, "%u", k);
    items.Append(static_cast<DictValue&&>(d->ValueAt(static_cast<u32>(d->IndexOf(SharedStringKey(key))))));
  }
  v.SetArrayMove(items);
}
// The top record itself stays an object whatever its keys are, since its holder is a Dict; only
// its values are converted, starting at depth 1.
void SequencesToArrays(Dict& record) {
  for (u32 i = 0; i < record.Count(); ++i) SequencesToArrays(record.ValueAt(i), 1);
}

// The table is pushed straight onto the script's stack and not through the argument object, so
// AddPushed has to count it as the method's one result.
void PushDictTable(ScriptMethodArgs& a, const Dict& d) {
  ScriptTable::FromDict(a.State(), d).Push(a.State());
  a.AddPushed(1);
}

// The mob cars of the world that are alive: made as level entities (lowest creation flag), neither
// removed nor dead.
bool CountAliveMob(EngineEntity* car, void* context) {
  // Either mark is enough to make a car a mob: a mob index of 0 or more, or a mob definition name
  // that is set.
  const bool mob = static_cast<const Car*>(car)->m_mobIndex >= 0 || static_cast<const Car*>(car)->m_script.mobDefName != 0;
  if (mob && (car->m_creationMode & 1u) && !(car->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)))
    ++*static_cast<i32*>(context);
  return true;
}

template <i32 Mode>
void SetMusicMode(ScriptMethodArgs& a) {
  if (GameplayRules_KepScript* r = Self(a)) r->musicOverride = Mode;
}

// The names are the ones scripts call, so renaming one breaks scripts. The lambdas capture
// nothing, which lets them convert to the table's plain function pointers. The pair of nulls
// closes the table, and new methods have to go before it.
const ScriptMethodDesc kMethods[] = {
    {"Script_SetGameplayStageTimer", &SetAll<StageTimer::kCountdown>},
    {"Script_SetGameplayIncreaseTimer", &SetAll<StageTimer::kCountUp>},
    {"Script_SetGameplayStillTimer", &SetAll<StageTimer::kStill>},
    {"Script_SetGameplayStageTimerForPlayer", &SetForPlayer<StageTimer::kCountdown>},
    {"Script_SetGameplayIncreaseTimerForPlayer", &SetForPlayer<StageTimer::kCountUp>},
    {"Script_SetGameplayStillTimerForPlayer", &SetForPlayer<StageTimer::kStill>},
    {"Script_GetGameplayStageTimerForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       // The two failures differ for the script: without rules it gets no value at all, while a
       // bad player index below is logged and still answers with 0, so that the caller has a
       // number to work with.
       if (!r) return;
       if (!IsSlot(player)) {
         CORE_LOG(LOG_ERROR, "Gameplay:Script_GetGameplayStageTimerForPlayer() : bad playerIdx %d.", player);
         a.PushFloat(0.0f);
         return;
       }
       a.PushFloat(static_cast<f32>(r->Timers().At(static_cast<u32>(player)).Shown(Now())));
     }},
    {"Script_SetPlayerValue", &SetValue<false>},
    {"Script_SetMaxPlayerValue", &SetValue<true>},
    {"Script_FinishGameplay",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 team = a.GetInt(1);
       const i32 type = Rules::ParseFinishType(StringView(Text(a, 2)));
       const i32 reason = Rules::ParseFinishReason(StringView(Text(a, 3)));
       if (!r || r->IsClientSide()) return;
       const i32 state = r->BattleStateId();
       // A battle finishes once. When it is already finishing or finalizing, a later call is
       // dropped before SetWinner, so the first winner and reason stand.
       if (state == Rules::BATTLE_FINISH || state == Rules::BATTLE_FINALIZATION || state == Rules::BATTLE_FINALIZED) return;
       // The winner first, so that the finish state already sees it.
       r->SetWinner(team, type);
       r->SetState(Rules::BATTLE_FINISH, static_cast<u32>(reason));
     }},
    {"Script_GetPlayerScore",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       // A player index out of range reads as a score of 0 and is not reported.
       if (r) a.PushInt(IsSlot(player) ? r->m_playerStats[player].score : 0);
     }},
    {"Script_SetRespawnDesignForPlayers",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       constexpr i32 kDesignArg = 2 + 2;  // the stack slot of argument 2 (after the method and self)
       // Only a real table goes further; a missing argument, nil or any other type leaves the held
       // design as it is.
       if (!r || !IsSlot(player) || lua_type(a.State(), kDesignArg) != LUA_TTABLE) return;
       const ScriptTable design = ScriptTable::FromStack(a.State(), kDesignArg);
       // The player's next car is of this design; a table that does not convert leaves the held one.
       Dict record;
       if (!design.ToDict(record)) return;
       // Has to run before the record is stored, since the lists inside would otherwise stay
       // objects keyed by number.
       SequencesToArrays(record);
       r->playerCarDesign[player] = static_cast<Dict&&>(record);
     }},
    {"SetPlayerBattleResult",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const i32 result = Rules::ParseBattleResult(StringView(Text(a, 2)));
       // Text that parses to RESULT_COUNT or above changes nothing, so the array holds valid
       // results only from here.
       if (r && IsSlot(player) && result < Rules::RESULT_COUNT) r->scriptBattleResult[player] = result;
     }},
    {"SendUiEvent",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const char* name = Text(a, 1);
       const i32 first = a.GetInt(2), second = a.GetInt(3);
       // The last argument is the receiver, where Script_SendUiEventToPlayer passes a slot; 32 is
       // one past the last slot and so names no single player.
       if (r && !r->IsClientSide()) r->SendGameplayEvent(name, static_cast<u32>(first), static_cast<u32>(second), 32);
     }},
    {"Script_SendUiEventToPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const char* name = Text(a, 2);
       const i32 first = a.GetInt(3), second = a.GetInt(4);
       if (r && !r->IsClientSide() && IsSlot(player))
         r->SendGameplayEvent(name, static_cast<u32>(first), static_cast<u32>(second), static_cast<u32>(player));
     }},
    {"SetTeamRespawnAnchor",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 team = a.GetInt(1);
       const EngineEntity* anchor = static_cast<const EngineEntity*>(a.GetObject(2, EngineEntity::s_class));
       if (!r) return;
       // Teams are 0..64; another one would write past the anchors.
       if (team < 0 || team >= static_cast<i32>(GameplayRules_Kep::kTeams)) {
         CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::SetTeamRespawnAnchor: bad team %d", team);
         return;
       }
       // Kept as a handle and not as a pointer, so the anchor may leave the world without leaving
       // a dangling pointer here. Passing no entity stores -1 and so clears the team's anchor.
       r->teamRespawnAnchor[team] = anchor ? static_cast<i32>(anchor->Handle()) : -1;
     }},
    {"SetCameraFocusEntity",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const EngineEntity* focus = static_cast<const EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
       if (r && !r->IsClientSide()) r->cameraFocus = Game::MakeEntityReference(focus);
     }},
    {"IsGameplayActiveState",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a)) a.PushBool(r->BattleStateId() == Rules::BATTLE_ACTIVE);
     }},
    {"IsGameplayFinalizingOrFinalized",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       // BATTLE_FINISH is not among these states: while the battle is in it, both this method and
       // IsGameplayActiveState answer false.
       if (r)
         a.PushBool(r->BattleStateId() == Rules::BATTLE_FINALIZATION || r->BattleStateId() == Rules::BATTLE_FINALIZED);
     }},
    {"Script_SetAutoRespawnTime",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const f64 seconds = Seconds(a, 1);
       // Respawn times are the server's: a client's script changes none.
       if (!r || r->IsClientSide()) return;
       // The general delay first; every pending respawn due later than now + seconds comes forward.
       r->respawnTime = static_cast<f32>(seconds);
       const f64 now = g_FrameTimer.realTime;
       // With now at 100 and 5 seconds given, a respawn due at 112 still has 12 to wait and moves
       // to 105, while one due at 103 keeps its time. For a delay of 0 or more this can only
       // shorten a wait; slots with nothing pending are not touched.
       for (Rules::RespawnInfo& info : r->respawnInfo)
         if (info.pending && std::max(0.0, info.respawnTime - now) > seconds) info.respawnTime = now + seconds;
     }},
    {"Script_SetAutoRespawnTimeForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const f64 seconds = Seconds(a, 2);
       if (!r || r->IsClientSide() || !IsSlot(player)) return;
       // A negative delay hands the player back to the general one.
       r->respawnTimeOverride[player] = static_cast<f32>(seconds);
       // The player's time is set outright, later as well as earlier, and whether or not a respawn
       // is pending. At 100, a delay of 8 gives 108 even if the respawn was due at 103; a delay of
       // -1 with a general delay of 5 gives 105.
       const f64 delay = seconds >= 0.0 ? seconds : r->respawnTime;
       r->respawnInfo[player].respawnTime = g_FrameTimer.realTime + delay;
     }},
    {"Script_SetPlayerPlace",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1), place = a.GetInt(2);
       if (r && !r->IsClientSide() && IsSlot(player)) r->m_playerStats[player].finishPlace = place;
     }},
    {"Script_GetMaxMobCars",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a)) a.PushInt(r->maxMobCars);
     }},
    {"DS_IsPrivateGame",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a)) a.PushBool(PrivateGame(*r));
     }},
    {"DS_IsPrivateAdventure",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a))
         a.PushBool(PrivateGame(*r) && r->MapParams().GetBool("privateAdventure", false));
     }},
    {"DS_FromInstanceTransfer",
     [](ScriptMethodArgs& a) {
       // Only the presence of the parameter counts, not its content.
       if (GameplayRules_KepScript* r = Self(a)) a.PushBool(r->MapParams().Find("transferParams") != nullptr);
     }},
    {"Script_FinishGameplayForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const bool despawn = a.GetBool(2);
       if (!r || r->IsClientSide()) return;
       // Active also rejects an index outside the table, so the cast to a slot below needs no test
       // of its own.
       if (!Active(player)) {
         CORE_LOG(LOG_ERROR, "Script_FinishGameplayForPlayer. Player[%d] status: not active.", player);
         return;
       }
       const u32 slot = static_cast<u32>(player);
       EngineEntity* car = EntityIdTable::Get(PlayerTable::At(slot).entity);
       // A missing car is no reason to stop: the player is finished all the same. An entity
       // already removed is treated as none, so the despawn below does not remove it a second
       // time.
       if (!car || car->IsRemoved()) {
         CORE_LOG(LOG_WARNING, "Script_FinishGameplayForPlayer. The player[%d] does not have a car.", player);
         car = nullptr;
       }
       // The player is finished before the car is removed, so FinishPlayer still runs with the car
       // in the world.
       r->FinishPlayer(slot);
       if (car && despawn) car->Remove();
       CORE_LOG(LOG_INFO, "Script_FinishGameplayForPlayer(playerIdx = %d, despawn = %d)", player, despawn ? 1 : 0);
     }},
    {"Script_IsGameplayFinishedForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       // An index outside the slots answers false, as for a player who has not finished.
       if (r) a.PushBool(IsSlot(player) && r->eliminated[player]);
     }},
    {"Script_AssignFinishPlaceForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       // In a battle that does not distribute by place the call is ignored without a message; an
       // inactive player is reported.
       if (!r || r->IsClientSide() || !r->distributionByPlace) return;
       if (!Active(player)) {
         CORE_LOG(LOG_ERROR, "Script_AssignFinishPlaceForPlayer. Player[%d] status: not active.", player);
         return;
       }
       r->AssignFinishPlace(static_cast<u32>(player));
       CORE_LOG(LOG_INFO, "Script_AssignFinishPlaceForPlayer(playerIdx = %d)", player);
     }},
    {"Script_AddPlayerScore",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1), score = a.GetInt(2);
       // Zero and negative scores are dropped, so a script cannot use this method to take points
       // away.
       if (r && !r->IsClientSide() && IsSlot(player) && score > 0) r->AddScore(player, score, Rules::SCORE_OBJECTIVE);
     }},
    {"Script_AddPlayerScoreForWave",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1), wave = a.GetInt(2);
       if (!r || r->IsClientSide() || !IsSlot(player)) return;
       // This test has to come before the cast below, where -1 would become the largest unsigned
       // number and earn the last wave's score.
       if (wave == -1) {
         CORE_LOG(LOG_ERROR, "Script_AddPlayerScoreForWave: invalid wave index.");
         return;
       }
       // Taken as unsigned: any other negative wave is past the end and takes the last score.
       const i32 score = WaveScore(*r, static_cast<u32>(wave));
       // An empty pair of lists gives 0 and so adds nothing; the same goes for a listed score of
       // zero or less.
       if (score > 0) r->AddScore(player, score, Rules::SCORE_OBJECTIVE);
     }},
    {"Script_DisableAutorespawnForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const bool disabled = a.GetBool(2);
       if (r && !r->IsClientSide() && IsSlot(player)) r->noAutoRespawn[player] = disabled;
     }},
    {"Script_GetClanPveLeviathanRatingOverride",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       if (!r) return;
       const GameplayOverrideSettings* o = GameplayOverrideSettingsContainer::FindLive(r->GameplayName());
       // Missing settings are answered with a null string and not with a table, unlike
       // Script_GetRankedEventScores, which hands back an empty table when it has no event.
       if (!o || !o->hasClanPveLeviathanRatingSettings) {
         a.PushCString(nullptr);
         return;
       }
       const ClanPveLeviathanRatingSettings& c = o->clanPveLeviathanRatingSettings;
       Dict out;
       // kills is a reference into out, so it is filled completely before further keys are added
       // to out.
       DictArray& kills = out.GetOrAdd(SharedStringKey("score_leviathan_kill")).MakeArray();
       for (const i32 v : c.scoreLeviathanKill) kills.Append().SetInt(v);
       out.SetFloat("min_game_duration_sec", c.minGameDurationSec);
       out.SetFloat("max_game_duration_sec", c.maxGameDurationSec);
       out.SetFloat("main_score_part", c.mainScorePart);
       PushDictTable(a, out);
     }},
    {"Script_GetRankedEventScores",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       if (!r) return;
       // The scores of the battle's ranked event as its settings give them; none: an empty table.
       Dict out;
       const RankedEvents* events = LiveStorage<RankedEvents>(StringView("ranked_events"));
       const RankedEvent* event =
           events && !r->rankedEventName.Empty() ? events->Find(SharedString(r->rankedEventName.c_str())) : nullptr;
       if (event) event->scores.WriteToDict(out);
       PushDictTable(a, out);
     }},
    {"Script_SetReverseVisionModeAllowed",
     [](ScriptMethodArgs& a) {
       // Every process runs it, so a client's own car follows without waiting for the server.
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const bool allowed = a.GetBool(2);
       if (!r || !IsSlot(player)) return;
       // The script says what is allowed, the stored flags say what is forbidden, hence the
       // negation. The rules' flag is set even while the player has no car; a car that exists is
       // updated directly below.
       r->reverseVisionForbidden[player] = !allowed;
       EngineEntity* e = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(player)).entity);
       // The player's entity can be missing or something other than a car, and the cast below is
       // valid only after this test.
       if (!e || !e->IsA(Car::s_class)) return;
       Car* car = static_cast<Car*>(e);
       car->m_reverseVisionBlocked = !allowed;
       // The flag was written directly, so the car has to be marked by hand for the change to be
       // sent.
       car->MarkNetDirty();
     }},
    {"Script_AddMoreBotPlayers",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 count = a.GetInt(1), team = a.GetInt(2);
       // The bots fill free slots only; a count past the table adds what fits.
       constexpr i32 kAnyDesign = 3;
       if (r && !r->IsClientSide() && count > 0)
         r->AddMoreBotPlayers(static_cast<u32>(std::min<i32>(count, GameplayRules_Kep::kSlots)), false, team, kAnyDesign);
     }},
    {"SetMinimumParticipationInGame",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       const char* reason = Text(a, 2);
       if (!r) return;
       if (!IsSlot(player)) {
         CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::SetMinimumParticipationInGame: invalid playerIdx %d", player);
         return;
       }
       Rules::PlayerStats& stats = r->m_playerStats[player];
       // Only the first call for a player is written to the combat log, with its reason; later
       // calls leave the flag set and log nothing. Without a combat log the flag is set all the
       // same.
       if (!stats.minParticipation) {
         if (CombatLog* log = CombatLog::Get()) {
           char line[256];
           // snprintf cuts the line to the buffer, so a long player name or reason loses its end
           // and cannot overrun it.
           snprintf(line, sizeof line, "player %d.%s set minimumParticipationInGame. reason '%s'", player,
                    PlayerTable::At(static_cast<u32>(player)).name.c_str(), reason[0] ? reason : "unk");
           log->RecordText(line);
         }
       }
       stats.minParticipation = true;
     }},
    {"RespawnAllPlayers",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       // Only a running battle respawns players this way, and only active ones without an entity
       // in the world; the others keep what they have.
       if (!r || r->IsClientSide() || r->BattleStateId() != Rules::BATTLE_ACTIVE) return;
       for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot)
         if (Active(static_cast<i32>(slot)) && !HasLiveEntity(slot)) r->SpawnPlayer(slot, true);
     }},
    {"RespawnPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const i32 player = a.GetInt(1);
       // Works like RespawnAllPlayers for one slot, but does not ask for the active battle state.
       // Active comes first because it also checks the index that HasLiveEntity then uses.
       if (r && !r->IsClientSide() && Active(player) && !HasLiveEntity(static_cast<u32>(player)))
         r->SpawnPlayer(static_cast<u32>(player), true);
     }},
    {"Script_CountAliveMobs",
     [](ScriptMethodArgs& a) {
       if (Self(a)) a.PushInt(GameplayRules_KepScript::CountAliveMobs());
     }},
    {"DS_ClearPrivateGameStatus",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a)) r->DS_ClearPrivateGameStatus();
     }},
    {"DS_ClearInstanceTransferStatus",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_KepScript* r = Self(a)) r->DS_ClearInstanceTransferStatus();
     }},
    {"SetDefaultMusicMode", &SetMusicMode<0>},
    {"SetBattleMusicMode", &SetMusicMode<1>},
    {"SetMusicState",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const char* name = Text(a, 1);
       if (r) r->globalMusicState = Rules::ParseMusicState(StringView(name));
     }},
    {"GetCustomBrawlParams",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       if (!r) return;
       // Kind 0 is answered with a null string; any other kind gets the whole brawl parameter
       // record as a table.
       if (r->customGameKind == 0) {
         a.PushCString(nullptr);
         return;
       }
       PushDictTable(a, r->customGameParams.brawl.whole);
     }},
    {"Script_SetGameplayModifierDef",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const char* name = Text(a, 1);
       // The -1 selects every slot in SetModifier.
       if (r) SetModifier(*r, name, -1);
     }},
    {"Script_SetGameplayModifierDefForPlayer",
     [](ScriptMethodArgs& a) {
       GameplayRules_KepScript* r = Self(a);
       const char* name = Text(a, 1);
       const i32 player = a.GetInt(2);
       // The slot test matters beyond the array bounds: a negative index passed on to SetModifier
       // would mean every player and change all the slots.
       if (r && IsSlot(player)) SetModifier(*r, name, player);
     }},
    {nullptr, nullptr},
};
// Ties the table to its class during static initialisation, so no start-up code has to call
// anything. It refers to kMethods, which therefore has to stay a static table.
ScriptMethodRegistration s_methods(&GameplayRules_KepScript::s_class, kMethods);

// The counterpart of Self for the second table, whose methods need members that only the PvE rules
// have.
GameplayRules_Pve* Pve(ScriptMethodArgs& a) {
  return static_cast<GameplayRules_Pve*>(a.GetObject(0, GameplayRules_Pve::s_class));
}
// A launch parameter that is not set reads as an empty text, so scripts always get a string from
// the methods built on this.
const char* Param(const GameplayRules_Pve& r, const char* key) {
  const char* v = r.MapParams().GetString(key);
  return v ? v : "";
}

const ScriptMethodDesc kPveMethods[] = {
    {"RewardPveObjective",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const i32 score = a.GetInt(1);
       // Only 0 is turned away here. A negative score is handed on to AddScore for each active
       // player, unlike in Script_AddPlayerScore.
       if (!r || r->IsClientSide() || score == 0) return;
       for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot)
         if (PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE)
           r->AddScore(static_cast<i32>(slot), score, Rules::SCORE_OBJECTIVE);
     }},
    {"GetDifficulty",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_Pve* r = Pve(a)) a.PushInt(r->MapParams().GetInt("difficulty", 0));
     }},
    {"GetBotlist",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_Pve* r = Pve(a)) a.PushCString(Param(*r, "botlist"));
     }},
    {"GetQueueTag",
     [](ScriptMethodArgs& a) {
       if (GameplayRules_Pve* r = Pve(a)) a.PushCString(Param(*r, "queueTag"));
     }},
    {"FinishPveMission",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const i32 result = a.GetInt(1);
       if (!r || r->IsClientSide()) return;
       const i32 state = r->BattleStateId();
       // As in Script_FinishGameplay, a battle already on its way out keeps its first result.
       if (state == Rules::BATTLE_FINISH || state == Rules::BATTLE_FINALIZATION || state == Rules::BATTLE_FINALIZED) return;
       // 1: the players' side wins, 2: the mobs' side; anything else only finishes.
       if (result == 1) {
         // The winner is set before the state in both branches, so that the finish state already
         // finds it.
         r->SetWinner(1, Rules::WIN_OBJECTIVE_COMPLETE);
         r->SetState(Rules::BATTLE_FINISH, Rules::FINISH_OBJECTIVE_COMPLETE);
       } else if (result == 2) {
         r->SetWinner(2, Rules::WIN_OBJECTIVE_FAILED);
         r->SetState(Rules::BATTLE_FINISH, Rules::FINISH_OBJECTIVE_FAILED);
       } else {
         // SetWinner is not called here, so whatever winner the rules hold at this point stays.
         r->SetState(Rules::BATTLE_FINISH, Rules::FINISH_UNKNOWN);
       }
     }},
    {"EnqueueMobSpawn",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const char* def = Text(a, 1);
       const EngineEntity* spot = static_cast<const EngineEntity*>(a.GetObject(2, EngineEntity::s_class));
       if (!r || r->IsClientSide()) return;
       if (!def[0]) {
         CORE_LOG(LOG_ERROR, "GameplayRules_Pve::EnqueueMobSpawn(): empty mob definition name.");
         return;
       }
       // The rules' mob queue: one spawn each half second, at the spot or at a free mob spot.
       GameplayRules_Kep::MobSpawnRequest request;
       // The request waits in the queue after this call has ended, so it keeps the name as a
       // string of its own and the spot as a handle, with -1 for no particular spot.
       request.def = SharedString(def);
       request.spot = spot ? static_cast<i32>(spot->Handle()) : -1;
       r->QueueMob(request);
     }},
    {"SendTutorialUserEvent",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const char* name = a.GetString(1);
       if (r && !r->IsClientSide()) r->SendTutorialUserEvent(name);
     }},
    {"SetPveStageIdx",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       if (r && !r->IsClientSide()) r->pveStageIdx = a.GetInt(1);
     }},
    {"SetPlayerRespawnAnchor",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const EngineEntity* anchor = static_cast<const EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
       // Passing no entity clears the anchor by storing kNoSpot.
       if (r) r->respawnAnchor = anchor ? anchor->Handle() : GameplayRules_Pve::kNoSpot;
     }},
    {"DisableRespawnSpot",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       const SpawnSpot* spot = static_cast<const SpawnSpot*>(a.GetObject(1, SpawnSpot::s_class));
       const bool disable = a.GetBool(2);
       if (!r) return;
       // Only the two player kinds may enter the list. Spots of other kinds, and a missing spot,
       // are reported and change nothing.
       if (!spot || (spot->Type() != SPAWN_SPOT_PLAYER && spot->Type() != SPAWN_SPOT_PLAYER_START)) {
         CORE_LOG(LOG_ERROR, "GameplayRules_Pve::DisableRespawnSpot(): required player or player_start spawn spot.");
         return;
       }
       Vector<u32>& spots = r->playerSpawnSpots;
       // The search ends at the spot's index, or at Size() when the list does not hold it; both
       // branches below rely on that.
       u32 at = 0;
       while (at < spots.Size() && spots[at] != spot->Handle()) ++at;
       if (!disable) {
         // Enabling adds the spot only when it is absent, so the list never gains a duplicate here
         // and a single removal is enough to disable it. It also adds a spot that was not in the
         // list before.
         if (at == spots.Size()) spots.PushBack(spot->Handle());
         return;
       }
       if (at == spots.Size()) return;
       // The last entry fills the gap, which saves shifting but changes the order: disabling 7 in
       // 7, 9, 4 leaves 4, 9.
       spots[at] = spots.Back();
       spots.PopBack();
       // Disabling the last spot is reported but not undone, so the list can be left empty.
       if (spots.Empty()) CORE_LOG(LOG_ERROR, "Gameplay_Pve::DisableRespawnSpot(): all player spawn spots disabled.");
     }},
    {"SetExplorationAdventureActive",
     [](ScriptMethodArgs& a) {
       GameplayRules_Pve* r = Pve(a);
       if (r && !r->IsClientSide()) r->explorationAdventureActive = a.GetBool(1);
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_pveMethods(&GameplayRules_Pve::s_class, kPveMethods);
}  // namespace kep_script_methods

// Walks the main world's cars through the gameplay hook and lets CountAliveMob raise the counter
// for each match. The callback writes through an untyped pointer, so the variable handed over has
// to stay an i32.
i32 GameplayRules_KepScript::CountAliveMobs() {
  i32 alive = 0;
  EntityWorld* world = GameLogic::MainWorld();
  // Without a world or an installed hook the count stays 0.
  if (world && Gameplay().forEachCar) Gameplay().forEachCar(world, &kep_script_methods::CountAliveMob, &alive);
  return alive;
}
