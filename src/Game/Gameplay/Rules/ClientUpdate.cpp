// The rules' frame step after the state machine on both sides: the client's music decision and map
// exploration, the replicated music states, the car editor's bot cars and the server's live ranked
// ratings. Main thread; nothing here allocates after the battle's first frames.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Engine/Sound/MusicManager.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AreaShape.h"
#include "Game/GameEntity/PathObject.h"

using namespace Rules;

// These two distances, r1 and r2 in UpdateExplorationMusicStates, form a band: an enemy inside the
// first starts battle music, and the music ends only when no enemy is left inside the second.
extern CVar sv_battleMusicDistance;
extern CVar sv_battleMusicTurnOffDistance;

CVar Gameplay_AdaptiveMusic_DebugLog("Gameplay.AdaptiveMusic.DebugLog", "0", 0, 1, 0);

namespace client_update {
constexpr u32 kSlots = GameplayRules_Kep::kSlots;
constexpr u32 kMaxEditorBots = 8;
constexpr f64 kCombatMemorySeconds = 6.0;  // an enemy that saw the player this recently keeps the combat music
// Real time, used for the delays and waits here. UpdateExplorationMusicStates reads the game time
// instead, since it compares with the enemies' memory.
f64 Now() { return g_FrameTimer.realTime; }
// Gives -1 both when the hook is not set and when the slot is out of range, so a caller needs only
// the sign test before it indexes a per-slot array.
i32 LocalSlot() {
  const GameplayHooks& hooks = Gameplay();
  const i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  return slot >= 0 && slot < static_cast<i32>(kSlots) ? slot : -1;
}
// The music requests, so that a frame asking for what is already playing asks nothing.
enum MusicAction : i32 {
  MUSIC_STOP_NOW,
  MUSIC_STOP_FADE,
  MUSIC_PAUSE_FADE,
  MUSIC_MODE,
  MUSIC_MODE_FADE,
  MUSIC_BATTLE,
  MUSIC_BATTLE_START,  // the battle music as it is
  MUSIC_BATTLE_ON,     // the battle music in its battle mode
  MUSIC_BATTLE_OFF,    // the battle music out of it
};
// Only the action is compared with the last one; playlist and fade are read when the action
// changes. MUSIC_MODE, MUSIC_MODE_FADE and MUSIC_BATTLE all end in the same PlayPlaylist call, but
// as separate values a move from one to another counts as a change and is sent.
void Request(i32& last, i32 action, const String& playlist, f32 fade) {
  if (last == action) return;
  last = action;
  MusicManager* music = MusicManager::Get();
  if (!music) return;
  if (action == MUSIC_STOP_NOW) {
    music->Stop();
  } else if (action == MUSIC_STOP_FADE) {
    music->FadeToStop(fade);
  } else if (action == MUSIC_PAUSE_FADE) {
    // The battle music goes with the paused track, over the same time.
    music->PauseMusic(fade);
    music->FadeOutBattleMusic(fade);
  } else if (action == MUSIC_BATTLE_START || action == MUSIC_BATTLE_ON || action == MUSIC_BATTLE_OFF) {
    music->StartBattleMusic();
    // MUSIC_BATTLE_START leaves the battle mode untouched; only the ON and OFF actions set it.
    if (action != MUSIC_BATTLE_START) music->SwitchBattleMode(action == MUSIC_BATTLE_ON);
  } else {
    music->PlayPlaylist(playlist.View(), fade);
  }
}
// Inside or on an edge of the outline, on x and z.
bool OutlineContains(const std::vector<Vec4>& outline, const Vec3& p) {
  const u32 n = static_cast<u32>(outline.size());
  if (n == 0) return false;
  for (u32 i = 0; i < n; ++i) {
    const Vec4& a = outline[i];
    // The modulo closes the outline by joining the last point to the first.
    const Vec4& b = outline[(i + 1) % n];
    // Zero when p lies on the line through a and b; the tolerance grows with the edge's length.
    // The box test then limits the line to the edge: for a (0,0) and b (10,0), the point (5,0)
    // passes, while (15,0) also has a cross of 0 but lies past x = 10 and is refused here.
    const f32 cross = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
    const f32 scale = std::fabs(b.x - a.x) + std::fabs(b.z - a.z) + 1.0f;
    if (std::fabs(cross) <= 1e-5f * scale && p.x >= std::fmin(a.x, b.x) - 1e-5f && p.x <= std::fmax(a.x, b.x) + 1e-5f &&
        p.z >= std::fmin(a.z, b.z) - 1e-5f && p.z <= std::fmax(a.z, b.z) + 1e-5f)
      return true;
  }
  return PolygonContainsPoint(outline.data(), n, Vec4(p, 1.0f));
}
}  // namespace client_update

// CL_OnUpdate runs before UpdateMusicStates, so the music decision works from the states as they
// stood before this frame's recount.
void GameplayRules_Kep::UpdateMode(f32) {
  CL_OnUpdate();
  UpdateMusicStates();
  SpawnCarEditorBotCars();
  // The live ranked rating is the server's: a client keeps the replicated value.
  if (IsClientSide() || BattleStateId() != BATTLE_ACTIVE) return;
  bool hasEvent = false;
  // Called here only for hasEvent; without a ranked event no rating is worked out. In the loop
  // below, a player whose result is finalised keeps the delta he had at that moment.
  GetRankedRatingSettings(&hasEvent);
  if (!hasEvent) return;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE && !m_playerStats[slot].resultFinalised)
      m_playerStats[slot].ratingDelta = CalcRankedEventRating(slot);
}

// A two-step timer: state 0 waits for the watched racer to be done, state 1 waits for the
// deadline. If he is done at 100.0 the deadline is 103.0, and the first frame at or after it
// toggles the target. A watched racer who is not done resets the timer.
void GameplayRules_Kep::UpdateRaceSpectator() {
  using namespace client_update;
  if (gameplayType != MODE_RACE || !IsClientSide() || LocalSlot() < 0) return;
  const i32 watched = RulesExternal().observedPlayer ? RulesExternal().observedPlayer() : -1;
  // A checkpoint total of 0 means no finish can be counted, so only elimination ends the racer's
  // run. Without that test, 0 passed of 0 would count as finished at once.
  const bool done = watched >= 0 && watched < static_cast<i32>(kSlots) &&
                    ((raceCheckpointsTotal != 0 && checkpointsPassed[watched] >= raceCheckpointsTotal) ||
                     eliminated[watched]);
  if (!done) {
    spectatorSwitchState = 0;
    return;
  }
  // A finished racer stays in view for a moment before the camera moves on.
  if (spectatorSwitchState == 0) {
    spectatorSwitchTime = Now() + 3.0;
    spectatorSwitchState = 1;
  } else if (Now() >= spectatorSwitchTime) {
    CmdStringList::Insert("cl_toggleSpectatorTarget");
    // Back to 0, so a next target who is also done gets a wait of his own.
    spectatorSwitchState = 0;
  }
}

void GameplayRules_Kep::CL_OnUpdate() {
  using namespace client_update;
  UpdateRaceSpectator();
  const i32 state = BattleStateId();
  // Once the results are received the music is left as it is, but the location update at the end
  // still runs.
  if (MusicManager::Get() && !resultsReceived) {
    if (state == BATTLE_ACTIVE) {
      if (gameplayType == MODE_EXPLORATION) {
        // Exploration decides from the local player's own state, so without a local slot nothing
        // is requested.
        if (LocalSlot() >= 0) UpdateExplorationMusic();
      } else if (GetTeamLayout() == LAYOUT_PVE || gameplayType == MODE_TEAM_CHANGE) {
        UpdateMusicByState();
      } else if (gameplayType == MODE_BOMB_PLANTING) {
        if (bombState == 3)
          Request(musicAction, MUSIC_MODE, musicPlaylist, 0.0f);
        else
          Request(musicAction, MUSIC_STOP_FADE, musicPlaylist, 5.0f);
      } else if (musicPlaylist.Empty()) {
        Request(musicAction, MUSIC_STOP_FADE, musicPlaylist, 5.0f);
      } else {
        // Request drops the repeat of this on later frames, while the calls below it run every
        // frame. Adaptive music is reached only on this path, with a mode playlist set.
        Request(musicAction, MUSIC_MODE, musicPlaylist, 0.0f);
        // A race's cue leaves its sustained loop and plays on to its end.
        if (gameplayType == MODE_RACE) MusicManager::Get()->KeyOffSustainedCue();
        UpdateAdaptiveMusic();
      }
    } else if ((state == BATTLE_FINISH || state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED) &&
               gameplayType == MODE_BOMB_PLANTING) {
      Request(musicAction, MUSIC_STOP_NOW, musicPlaylist, 0.0f);
    }
  }
  UpdateExplorationLocation();
}

void GameplayRules_Kep::UpdateMusicStates() {
  if (gameplayType == MODE_EXPLORATION) {
    UpdateExplorationMusicStates();
    return;
  }
  if (GetTeamLayout() != LAYOUT_PVE && gameplayType != MODE_TEAM_CHANGE) return;
  // In these modes the whole battle shares one state, copied to every slot so that
  // UpdateMusicByState can read it by slot as in exploration.
  for (i32& s : musicState) s = globalMusicState;
}

// Works out a state for each slot from the enemy cars around its car: 2 for an enemy closer than
// r1, 3 for one that aims at the car within r2 or has seen it lately. With r1 = 100 and r2 = 150,
// an enemy at 90 gives 2; when it backs off to 120 the state stays 2, and past 150 it falls to 1.
// The gap keeps the music from flickering at a single border.
void GameplayRules_Kep::UpdateExplorationMusicStates() {
  using namespace client_update;
  const f32 r1 = sv_battleMusicDistance.Float(), r2 = sv_battleMusicTurnOffDistance.Float();
  const RelationshipTable* relations = RelationshipTable::Get();
  EntityWorld* world = GameLogic::MainWorld();
  const f64 now = g_FrameTimer.gameTime;
  // While a cinematic plays nobody is in combat.
  const CinematicManager* cinematics = CinematicManager::Get();
  const bool cinematic = cinematics && cinematics->Running();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
    // A slot without a live car goes back to 1, so it cannot keep a combat state from a car that
    // is gone.
    if (cinematic || !e || !e->IsA(Car::s_class) || e->IsRemoved() || !world || !world->HasContainer()) {
      musicState[slot] = 1;
      continue;
    }
    const Car* car = static_cast<const Car*>(e);
    const Vec3 at = car->GetTransform().position;
    const i32 group = car->RelationshipGroup();
    i32 found = 1;
    bool near = false;
    world->Container().ForEachLive([&](EngineEntity* other) {
      // Nothing ranks above 3, so the remaining entities are skipped once it is found.
      if (found == 3 || other == e || !other->IsA(Car::s_class) || other->IsRemoved()) return;
      const Car* enemy = static_cast<const Car*>(other);
      // Cars count as enemies only if their layer masks share a bit and the relationship table
      // says so; without the table nobody is an enemy.
      if ((enemy->m_layerMask & car->m_layerMask) == 0 || !relations ||
          !relations->AreGroupsEnemies(group, enemy->RelationshipGroup()))
        return;
      const f32 d = (enemy->GetTransform().position - at).Length();
      const bool targets = enemy->m_controlState.aimTarget == car->Handle();
      bool remembers = false;
      // Memory counts at any distance. With now at 100.0, an entry last seen at 94.5 is 5.5
      // seconds old and gives 3; one from 93.0 does not. A lastSeen of 0 or less is no sighting.
      if (const EnemyMemory* memory = EnemyMemory::Get(enemy))
        if (const EnemyMemory::Entry* entry = memory->Find(car->Handle()))
          remembers = entry->lastSeen > 0.0 && now - entry->lastSeen <= kCombatMemorySeconds;
      if ((targets && d < r2) || remembers) {
        found = 3;
        return;
      }
      // Later enemies farther away do not lower a 2 already found; only a 3 replaces it.
      if (d < r1) found = 2;
      if (d < r2) near = true;
    });
    // With musicOverride at 1, a car with no enemy found gets 4 even while one is still in the
    // band, so the keeping of the old state applies only without the override.
    if (found != 1)
      musicState[slot] = found;
    else if (musicOverride == 1)
      musicState[slot] = 4;
    else if (!near)
      musicState[slot] = 1;
    // An enemy between the two distances keeps the state as it was.
  }
}

// Without a local slot the state is -1, which falls to the last branch and fades the music out, as
// does a state whose playlist is empty.
void GameplayRules_Kep::UpdateMusicByState() {
  using namespace client_update;
  const i32 slot = LocalSlot();
  const i32 state = slot >= 0 ? musicState[slot] : -1;
  if (state == 1 && !musicPlaylist.Empty()) {
    Request(musicAction, MUSIC_MODE_FADE, musicPlaylist, 0.5f);
  } else if ((state == 2 || state == 3 || state == 5) && !pveBattlePlaylist.Empty()) {
    Request(musicAction, MUSIC_BATTLE, pveBattlePlaylist, 0.0f);
    // States 2, 3 and 5 share one action, so a step from 2 to 3 does not restart the playlist;
    // only the play mode changes, from 0 to 0.5. This runs every frame and SetMusicPlayMode drops
    // the repeats.
    SetMusicPlayMode(state == 2 ? 0.0f : state == 3 ? 0.5f : 1.0f);
  } else {
    Request(musicAction, MUSIC_STOP_FADE, musicPlaylist, 3.0f);
  }
}

void GameplayRules_Kep::UpdateExplorationMusic() {
  using namespace client_update;
  // While a cinematic plays its player may have the music to itself; a cinematic that keeps no
  // playlist pauses it, one that keeps it plays the mode's.
  const CinematicManager* cinematics = CinematicManager::Get();
  if (cinematics && cinematics->Running()) {
    // Stamped on each frame of the cinematic, so it ends up holding the time of the last one.
    cinematicMusicEnd = Now();
    if (cinematics->HoldsMusic()) return;
    if (!cinematics->CurrentUsesMusicPlaylist())
      Request(musicAction, MUSIC_PAUSE_FADE, musicPlaylist, 1.0f);
    else if (musicPlaylist.Empty())
      Request(musicAction, MUSIC_STOP_FADE, musicPlaylist, 1.0f);
    else
      Request(musicAction, MUSIC_MODE_FADE, musicPlaylist, 0.5f);
    return;
  }
  // Half a second of quiet after a cinematic: if its last frame was at 20.0, requests start again
  // at 20.5. A negative time means there is none to wait for.
  if (cinematicMusicEnd >= 0.0 && Now() - cinematicMusicEnd < 0.5) return;
  const i32 slot = LocalSlot();
  // The battle actions ignore the playlist passed with them. States 0 and 1, or no local slot, go
  // to the default and bring the mode's own music back.
  switch (slot >= 0 ? musicState[slot] : 0) {
    case 2: Request(musicAction, MUSIC_BATTLE_START, musicPlaylist, 0.0f); break;
    case 3: Request(musicAction, MUSIC_BATTLE_ON, musicPlaylist, 0.0f); break;
    case 4: Request(musicAction, MUSIC_BATTLE_OFF, musicPlaylist, 0.0f); break;
    default:
      if (musicPlaylist.Empty())
        Request(musicAction, MUSIC_STOP_FADE, musicPlaylist, 3.0f);
      else
        Request(musicAction, MUSIC_MODE_FADE, musicPlaylist, 0.5f);
  }
}

// Starts the battle music at once instead of waiting for the next count of enemies. State and
// action are set together, so in exploration the next UpdateExplorationMusic that still reads 2
// asks for the same action, and Request drops it.
void GameplayRules_Kep::OnLocalPlayerDamaged() {
  const i32 slot = client_update::LocalSlot();
  if (!MusicManager::Get() || slot < 0) return;
  musicState[slot] = 2;
  client_update::Request(musicAction, client_update::MUSIC_BATTLE_START, musicPlaylist, 0.0f);
}

bool GameplayRules_Kep::SetMusicPlayMode(f32 value) {
  if (musicPlayMode == value) return false;
  musicPlayMode = value;
  if (MusicManager* music = MusicManager::Get()) music->SetPlayMode(value);
  return true;
}

// Looks for one reason to be in battle mode, in a fixed order, and goes back to normal mode when
// none holds. A threshold of 0 turns its test off, and a delay that has not expired still lets the
// team score be tried.
void GameplayRules_Kep::UpdateAdaptiveMusic() {
  const char* reason = nullptr;
  f64 battleTime = battleTimeTotal;
  // Adds the running round to the total: 60 seconds so far and a round begun at 200 give 90 when
  // the clock is at 230. The fmax keeps a round start still ahead from taking time off.
  if (BattleStateId() == BATTLE_ACTIVE) battleTime += std::fmax(0.0, client_update::Now() - roundStartTime);
  if (dynamicPlayMode) {
    reason = "Battle started";
  } else if (changeMusicStateAfterSec > 0.0f && battleTime >= changeMusicStateAfterSec) {
    reason = "Switch mode delay expired";
  } else if (changeMusicStateByTeamScore > 0.0f) {
    for (i32 team = 1; team <= kMaxTeam && !reason; ++team)
      if (static_cast<f32>(GetTeamProgressValue(team)) >= changeMusicStateByTeamScore)
        reason = "One of teams reached enough score";
  }
  if (!reason && changeMusicStateOnCauseDamage) {
    const i32 slot = client_update::LocalSlot();
    if (slot >= 0 && m_playerStats[slot].damageReceived > 0.0f) reason = "Player received damage";
  }
  if (BattleStateId() == BATTLE_ACTIVE && reason) {
    if (SetMusicPlayMode(1.0f) && Gameplay_AdaptiveMusic_DebugLog.Bool())
      CORE_LOG(LOG_INFO, "Adaptive music: Activate Battle mode! Caused by: %s.", reason);
  } else if (musicPlayMode != 0.0f) {
    SetMusicPlayMode(0.0f);
    if (Gameplay_AdaptiveMusic_DebugLog.Bool()) CORE_LOG(LOG_INFO, "Adaptive music: Activate Normal mode!");
  }
}

// Spawns at most one car per call, half a second apart, up to kMaxEditorBots. The number of cars
// made so far picks the spot: with none the name is BotSpot1, with seven it is BotSpot8.
void GameplayRules_Kep::SpawnCarEditorBotCars() {
  using namespace client_update;
  if (BattleStateId() != BATTLE_ACTIVE || !editorBotsEnabled || editorBotCars.size() >= kMaxEditorBots ||
      Now() < editorBotNextTime)
    return;
  EntityWorld* world = GameLogic::MainWorld();
  StaticString<32> name;
  name.Format("BotSpot%d", static_cast<i32>(editorBotCars.size()) + 1);
  EngineEntity* spot = world ? world->Container().FindFirstByName(StringView(name.c_str())) : nullptr;
  // A level without the spot is a content fault, not a reason to stop the program.
  if (!spot) {
    CORE_LOG(LOG_ERROR, "CarEditor:SpawnBotCars: no entity '%s' in the level", name.c_str());
    // Switched off for good here, or the same error would be logged on every frame.
    editorBotsEnabled = false;
    return;
  }
  Transform at = spot->GetTransform();
  at.position = at.position + editorBotOffset;
  if (!std::isfinite(at.position.x) || !std::isfinite(at.position.y) || !std::isfinite(at.position.z)) {
    CORE_LOG(LOG_ERROR, "CarEditor:SpawnBotCars: '%s' has no valid place", name.c_str());
    editorBotsEnabled = false;
    return;
  }
  // Set before the spawn, so a failed one also waits half a second; the count has not grown, and
  // the same spot is tried again.
  editorBotNextTime = Now() + 0.5;
  CarSpawning* spawning = CarSpawning::Get();
  EngineEntity* car = spawning ? spawning->SpawnMob(editorBotDef.View(), at, 2, true) : nullptr;
  if (!car) {
    CORE_LOG(LOG_ERROR, "CarEditor:SpawnBotCars: Cannot spawn mob from def '%s'", editorBotDef.c_str());
    return;
  }
  // Room for all the cars is taken at the first one, so later additions do not allocate.
  if (editorBotCars.capacity() < kMaxEditorBots) editorBotCars.reserve(kMaxEditorBots);
  editorBotCars.push_back(car->NetworkId());
  if (car->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(car)->SetRelationshipGroup(2);
  if (CarAiRules().setBehavior) CarAiRules().setBehavior(car, BOT_BRIGAND);
  if (RulesExternal().applyCarFactor) RulesExternal().applyCarFactor(car, 0.5f);
}

void GameplayRules_Kep::LoadMapLocations() {
  mapLocations.clear();
  // This points into mapLocations, so it must be dropped whenever the list is cleared or rebuilt.
  currentMapLocation = nullptr;
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable all;
  if (!scripts || !scripts->Globals().GetTable("MapLocations", all)) {
    CORE_LOG(LOG_WARNING, "Gameplay: Could not find MapLocations table");
    return;
  }
  const StaticString<260> map(GameLogic::LevelName());
  ScriptTable entries;
  // A level with no entry simply has no locations; only a missing MapLocations table is logged.
  if (!all.GetTable(map.c_str(), entries)) return;
  EntityWorld* world = GameLogic::MainWorld();
  const i32 n = entries.Length();
  for (i32 i = 0; i < n; ++i) {  // Lua's 1..n
    ScriptTable entry;
    // A gap in the list ends the loading, while an entry that is incomplete or names no usable
    // path is skipped below.
    if (!entries.GetTableAt(i, entry)) break;
    const char* pathName = nullptr;
    const char* locationName = nullptr;
    if (!entry.GetString("pathObject", pathName) || !pathName || !entry.GetString("locationName", locationName) ||
        !locationName || !*locationName)
      continue;
    EngineEntity* found = world ? world->Container().FindFirstByName(StringView(pathName)) : nullptr;
    if (!found || !found->IsA(PathObject::s_class)) continue;
    const PathObject* path = static_cast<const PathObject*>(found);
    if (path->Path().Count() == 0) continue;
    MapLocation& location = mapLocations.emplace_back();
    location.pathObject = path;
    location.outline.reserve(path->Path().Count());
    // The points are copied once in world space, so the outline test needs no transform and does
    // not follow a path that moves later.
    for (const PathPoint& p : path->Path().Points()) location.outline.push_back(Vec4(p.world, 1.0f));
    location.locationName = locationName;
    const char* faction = nullptr;
    if (entry.GetString("factionName", faction) && faction) location.factionName = faction;
  }
}

void GameplayRules_Kep::UpdateExplorationLocation() {
  if (mapLocations.empty()) return;
  const GameplayHooks& hooks = Gameplay();
  const i32 slot = client_update::LocalSlot();
  EngineEntity* car = slot >= 0 ? EntityIdTable::Get(PlayerTable::At(static_cast<u32>(slot)).entity) : nullptr;
  if (!car || !hooks.isCar || !hooks.isCar(car)) return;
  const Vec3 at = car->GetTransform().position;
  // The current location is tested first, so where two overlap the player stays in the one he
  // entered until he leaves its outline.
  if (currentMapLocation && client_update::OutlineContains(currentMapLocation->outline, at)) return;
  for (const MapLocation& location : mapLocations) {
    if (!client_update::OutlineContains(location.outline, at)) continue;
    // Nothing clears this when the car is outside every outline, so going out and back into the
    // same location shows no second text; only entering a different one does. Among overlapping
    // outlines the first in the list wins.
    currentMapLocation = &location;
    if (RulesExternal().uiEventTexts)
      RulesExternal().uiEventTexts("Exploration_Location", location.locationName.c_str(), location.factionName.c_str());
    return;
  }
}

// A player with a car of his own in play may not watch others; after that the mode decides. With
// no local slot, or an empty local record, only the target's own state counts.
bool GameplayRules_Kep::CanSpectatePlayer(i32 target) const {
  CORE_CHECK(target != -1);
  if (target < 0 || target >= static_cast<i32>(kSlots)) return false;
  const u32 t = static_cast<u32>(target);
  const i32 local = client_update::LocalSlot();
  const auto inGame = [](u32 slot) { return PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE; };
  // A client learns of a player's car by its network id, which may come before the car's replica: the
  // record's handle is then unset, and the id finds the car once it is there.
  const auto hasEntity = [](u32 slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    return EntityIdTable::Get(r.entity) != nullptr ||
           (r.entityNetId != 0xFFFFFFFFu && EntityList::GetByNetworkId(r.entityNetId) != nullptr);
  };
  const auto finishedRace = [this](u32 slot) {
    return eliminated[slot] || (raceCheckpointsTotal != 0 && checkpointsPassed[slot] >= raceCheckpointsTotal);
  };
  if (gameplayType == MODE_RACE) {
    if (local >= 0) {
      const u32 l = static_cast<u32>(local);
      // In a race this refuses every target, his own car included, while he still has a car or can
      // get one back and has not finished.
      if (PlayerTable::At(l).state != PlayerTable::PLAYER_EMPTY && (hasEntity(l) || IsAutoRespawnEnabled()) &&
          !finishedRace(l))
        return false;
    }
    if (finishedRace(t)) return false;
    return inGame(t) && hasEntity(t);
  }
  if (local >= 0) {
    const u32 l = static_cast<u32>(local);
    // Outside a race a living player can only be given his own car.
    if (inGame(l) && hasEntity(l)) return t == l;
    if (PlayerTable::At(l).state != PlayerTable::PLAYER_EMPTY) {
      // With no teams, an eliminated player may watch anyone still in the battle, while one who is
      // not eliminated is held to the single target allowed to him.
      if (GetTeamLayout() == LAYOUT_FREE_FOR_ALL) {
        if (eliminated[t]) return false;
        if (!eliminated[l] && allowedSpectateTarget[l] != target) return false;
      } else {
        const RelationshipTable* relations = RelationshipTable::Get();
        const bool enemy = relations && relations->AreGroupsEnemies(PlayerTable::At(l).relationshipGroup,
                                                                   PlayerTable::At(t).relationshipGroup);
        // Enemies stay hidden from a player while his team still has cars; once it has none he may
        // watch them too.
        if (enemy && !IsTeamWithoutCars(l)) return false;
      }
    }
  }
  return inGame(t) && hasEntity(t);
}
