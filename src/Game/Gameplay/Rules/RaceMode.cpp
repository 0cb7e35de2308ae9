// The race: the track of checkpoints, each player's passes and laps, the finish and the shortened
// battle after the first finisher, and the start countdown with the cars frozen.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"

using namespace Rules;

namespace {
// Compared as a prefix by BuildRaceTrack, so a checkpoint whose name starts with this text and
// goes on, such as RaceFirstCheckpoint_2, also counts as the first one.
constexpr const char kFirstCheckpoint[] = "RaceFirstCheckpoint";
constexpr u32 kFirstCheckpointChars = sizeof(kFirstCheckpoint) - 1;  // 19
constexpr u32 kMaxRacePasses = 255;                                  // the replicated count is 8 bits
}  // namespace

// Follows the next links from the first checkpoint and stores the ids in driving order. A missing
// first checkpoint, a bad loop, a wrong lap setting or too many passes leaves the list empty and
// the total 0, and OnRaceCheckpointReached then returns at once.
void GameplayRules_Kep::BuildRaceTrack() {
  raceCheckpoints.clear();
  std::vector<RaceCheckpointInfo> all;
  if (RulesExternal().raceCheckpoints) RulesExternal().raceCheckpoints(&all);
  const char* map = GameplayParams().GetString("map", "");
  // Id 0 finds nothing, so a checkpoint whose next is 0 ends an open track.
  const auto find = [&](u32 id) -> const RaceCheckpointInfo* {
    for (const RaceCheckpointInfo& c : all)
      if (c.id == id && id != 0) return &c;
    return nullptr;
  };
  const RaceCheckpointInfo* first = nullptr;
  for (const RaceCheckpointInfo& c : all)
    if (c.name && std::strncmp(c.name, kFirstCheckpoint, kFirstCheckpointChars) == 0) {
      first = &c;
      break;
    }
  if (!first) {
    CORE_LOG(LOG_ERROR, "there is no CheckpointEntity named RaceFirstCheckpoint in map %s", map);
  } else {
    bool closed = false;
    // Each step adds a new checkpoint, so the walk ends within the list's length.
    for (const RaceCheckpointInfo* c = first; c;) {
      raceCheckpoints.push_back(c->id);
      const RaceCheckpointInfo* next = find(c->next);
      if (!next) break;
      // A next id already in the list closes a loop. It has to lead back to the first checkpoint;
      // a link to a later one, as in A, B, C, B, would leave A outside the lap, and the track is
      // refused.
      if (std::find(raceCheckpoints.begin(), raceCheckpoints.end(), next->id) != raceCheckpoints.end()) {
        closed = true;
        if (next->id != first->id) {
          CORE_LOG(LOG_ERROR, "RaceFirstCheckpoint is outside of race laps.");
          raceCheckpoints.clear();
        }
        break;
      }
      c = next;
    }
    // A closed track needs at least one lap and an open one needs laps to be 0; a mismatch refuses
    // the track.
    if (!raceCheckpoints.empty() && (closed != (laps > 0))) {
      CORE_LOG(LOG_ERROR, "%s.laps=%d is incorrect for checkpoints.", GameplayName().c_str(), static_cast<i32>(laps));
      raceCheckpoints.clear();
    }
  }
  const u64 n = raceCheckpoints.size();
  // With laps the first checkpoint is both start and finish line, so it is passed once more than
  // the others: 5 checkpoints and 3 laps make 16 passes. An open track of 5 makes 5.
  const u64 total = laps != 0 ? n * laps + 1 : n;
  // Tested before the cast to u8 below, where 256 would turn into 0.
  if (total > kMaxRacePasses) {
    CORE_LOG(LOG_ERROR, "%s: a race of %llu checkpoint passes is more than %u; the track is refused",
             GameplayName().c_str(), static_cast<unsigned long long>(total), kMaxRacePasses);
    raceCheckpoints.clear();
  }
  raceCheckpointsTotal = raceCheckpoints.empty() ? 0 : static_cast<u8>(total);
  // Checkpoints that the walk did not reach are removed. After a refused track the list is empty,
  // so this takes each one that is not already being removed.
  for (const RaceCheckpointInfo& c : all) {
    if (c.removing || std::find(raceCheckpoints.begin(), raceCheckpoints.end(), c.id) != raceCheckpoints.end())
      continue;
    CORE_LOG(LOG_ERROR, "there is CheckpointEntity outside the race track in map %s, it will be removed", map);
    if (RulesExternal().removeCheckpoint) RulesExternal().removeCheckpoint(c.id);
  }
}

// Counts a pass when a player's car touches the checkpoint he is due at, then either opens the
// next one for him or finishes his race. The test for an empty list also protects the modulo below
// from a zero divisor.
void GameplayRules_Kep::OnRaceCheckpointReached(u32 id, EngineEntity* car) {
  if (gameplayType != MODE_RACE || BattleStateId() != BATTLE_ACTIVE || raceCheckpoints.empty() || !car) return;
  const i32 player = GetEntityPlayerIndex(car);
  if (player < 0 || player >= static_cast<i32>(kSlots)) return;
  const u32 p = static_cast<u32>(player);
  if (eliminated[p]) return;
  // k is the number of passes before this one and e the index of the checkpoint due now. With 5
  // checkpoints and 7 passes, e is 2, the third checkpoint of the second lap.
  const u32 k = checkpointsPassed[p];
  const u32 n = static_cast<u32>(raceCheckpoints.size());
  const u32 e = k % n;
  // Touching a checkpoint out of order, or the same one again, changes nothing.
  if (raceCheckpoints[e] != id) return;
  if (RulesExternal().setCheckpointActive) RulesExternal().setCheckpointActive(id, p, false);
  AddScore(player, scoreRewardCheckpoint, SCORE_RACE_CHECKPOINT);
  if (checkpointsPassed[p] < 255) ++checkpointsPassed[p];
  if (checkpointsPassed[p] < raceCheckpointsTotal) {
    // Reaching index 0 again ends a lap; with k at 0 it is the start of the race. The pass that
    // ends the last lap takes the other branch and sends RaceFinished instead.
    if (k != 0 && e == 0) SendGameplayEvent("RaceLapFinished", static_cast<u32>(currentPlace[p]), 0, p);
    if (RulesExternal().setCheckpointActive) RulesExternal().setCheckpointActive(raceCheckpoints[(e + 1) % n], p, true);
    if (!placeToAmmoRefillCoef.empty() && currentPlace[p] > 0 && RulesExternal().refillAmmo) {
      // Places count from 1, and places beyond the list take its last coefficient: with two
      // entries, place 4 reads index 1.
      const size_t at = std::min<size_t>(static_cast<size_t>(currentPlace[p]), placeToAmmoRefillCoef.size()) - 1;
      RulesExternal().refillAmmo(p, placeToAmmoRefillCoef[at]);
    }
  } else {
    FinishPlayer(p);
    AssignFinishPlace(p);
    const f64 remaining = timerEnd - g_FrameTimer.realTime;
    // A finish can shorten the battle but not extend it. With a limit of 30, 90 seconds left
    // become 30, while 20 seconds left stay as they are.
    if (raceMaxDurationAfterFinish > 0.0f && timerRunning && raceMaxDurationAfterFinish < remaining) {
      timerEnd = g_FrameTimer.realTime + raceMaxDurationAfterFinish;
      SendGameplayEvent("RaceTimeReduction", 0, 0, p);
    }
    SendGameplayEvent("RaceFinished", static_cast<u32>(currentPlace[p]), 0, p);
  }
  // The pass for the breakaway stripes, and the winner's stripes.
  StripeTriggers::RaceSlot racers[kSlots];
  // Filled after the pass and the finish place are stored, so the stripe triggers see this pass
  // included.
  FillRaceSlots(racers);
  StripeTriggers::OnRaceCheckpoint(p, racers, g_FrameTimer.realTime);
}

void GameplayRules_Kep::FillRaceSlots(StripeTriggers::RaceSlot (&racers)[kSlots]) const {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    racers[slot].inGame = PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE;
    racers[slot].checkpoints = checkpointsPassed[slot];
    racers[slot].place = currentPlace[slot];
    racers[slot].finishPlace = m_playerStats[slot].finishPlace;
  }
}

// Orders the active players still racing and writes their current places. Finished and eliminated
// players are skipped and keep the place they have. Returns false when nobody was ranked.
bool GameplayRules_Kep::RankRacers() {
  struct Racer {
    u32 slot;
    u32 passed;
    f32 progress;  // squared horizontal length of the car's projection on its current segment
    f32 dist2;     // squared horizontal distance to the next checkpoint
  };
  const auto at = [](u32 id, Vec3* out) {
    const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
    if (!e) return false;
    *out = e->GetTransform().position;
    return true;
  };
  Racer racers[kSlots];
  u32 n = 0;
  const u32 length = static_cast<u32>(raceCheckpoints.size());
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE || eliminated[slot] ||
        checkpointsPassed[slot] >= raceCheckpointsTotal)
      continue;
    // The defaults put a player without a car, or whose next checkpoint entity is gone, behind the
    // others with the same number of passes.
    Racer r{slot, checkpointsPassed[slot], 0.0f, FLT_MAX};
    const EngineEntity* car = EntityIdTable::Get(PlayerTable::At(slot).entity);
    Vec3 next, last;
    if (car && at(raceCheckpoints[r.passed % length], &next)) {
      const Vec3 c = car->GetTransform().position;
      const f32 nx = next.x - c.x, nz = next.z - c.z;
      r.dist2 = nx * nx + nz * nz;
      if (r.passed > 0 && at(raceCheckpoints[(r.passed - 1) % length], &last)) {
        const f32 sx = next.x - last.x, sz = next.z - last.z;
        const f32 s2 = sx * sx + sz * sz;
        // Two checkpoints at the same horizontal position would otherwise divide by zero.
        if (s2 > 0.0f) {
          // t is how far along the segment the car's projection lies, held to 0..1. On a segment
          // of length 100 with the car 30 along it, t is 0.3 and the progress 0.09 * 10000 = 900,
          // the square of 30.
          const f32 t = std::clamp(((c.x - last.x) * sx + (c.z - last.z) * sz) / s2, 0.0f, 1.0f);
          r.progress = t * t * s2;
        }
      }
    }
    racers[n++] = r;
  }
  // More passes come first, then more progress on the segment, then the shorter distance to the
  // next checkpoint.
  std::stable_sort(racers, racers + n, [](const Racer& a, const Racer& b) {
    if (a.passed != b.passed) return a.passed > b.passed;
    if (std::fabs(a.progress - b.progress) >= 0.0001f) return a.progress > b.progress;
    return a.dist2 < b.dist2;
  });
  // Places already given to finishers come first: with placedCount at 2, the best remaining racer
  // is third.
  for (u32 i = 0; i < n; ++i) currentPlace[racers[i].slot] = static_cast<i32>(placedCount + i + 1);
  StripeTriggers::RaceSlot slots[kSlots];
  FillRaceSlots(slots);
  StripeTriggers::OnRaceUpdate(slots, g_FrameTimer.realTime);
  return n > 0;
}

u32 GameplayRules_Kep::GetRaceLeaderCheckpoints() const {
  u32 best = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) best = std::max<u32>(best, checkpointsPassed[slot]);
  return best;
}

// Reads the countdown steps from the gameplay definition, skipping those without a valid event
// name. The cars are frozen just when at least one step is left, so a countdown with nothing to
// announce does not hold them.
void GameplayRules_Kep::StartRaceCountdown() {
  ScriptTable steps;
  if (!GameplayDefTable().IsValid() || !GameplayDefTable().GetTable("race_countdown", steps)) return;
  std::vector<TimedAnnouncement> read;
  const i32 count = steps.Length();
  for (i32 i = 1; i <= count; ++i) {
    ScriptTable step;
    const char* event = nullptr;
    if (!steps.GetTableAt(i - 1, step) || !step.GetString("event", event) || !CheckDefName(StringView(event), "EntityDef")) {
      // The message counts steps from 1, while GetTableAt takes the index from 0.
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep::StartRaceCountdown: `race_countdown[%d].event` is not valid def name.", i);
      continue;
    }
    TimedAnnouncement a;
    a.event = String(event);
    a.delay = 1.0f;
    step.GetFloat("delay", a.delay);
    read.push_back(std::move(a));
  }
  if (read.empty()) return;
  SetCarsFrozen(true);
  StartTimedAnnouncements(std::move(read));
}

void GameplayRules_Kep::SetCarsFrozen(bool frozen) {
  GameLogic::SetGameEntitiesActive(!frozen);
  if (RulesExternal().setCarsFrozen) RulesExternal().setCarsFrozen(frozen);
}
