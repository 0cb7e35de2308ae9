// The tiebreak at the time-up of the capture modes: it waits for a capture under way, then starts the
// sudden death over the points.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace tiebreak_steps {
f64 Now() { return g_FrameTimer.realTime; }
// False without an active network system too: the tiebreak then still runs here, only its messages
// are left out.
bool Serving() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }
// A capture under way: the point has progress short of complete and is neither off nor going.
bool Capturing(const ObjectivePoint& p) {
  return !p.disabled && !p.removing && p.progress > 0.0f && p.progress < 1.0f;
}
// A message of seven-bit teams keeps them in 0..127; a team outside 0..64 travels as 0.
u32 TeamField(i32 team) { return team >= 0 && team <= kMaxTeam ? static_cast<u32>(team) : 0u; }
}  // namespace tiebreak_steps

// Both paths return STATE_STAY, so the outcome shows in the tiebreaker flags and not in the
// result. While a capture is under way the start is put off; a call that finds none starts the
// tiebreak.
i32 GameplayRules_Kep::SV_TimeUpTiebreak() {
  const ObjectivePointLists* points = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  bool capturing = false;
  i32 controlTeam = 0, conquerTeam = 0;
  if (points) {
    for (const ObjectivePoint& p : points->controlPoints)
      if (tiebreak_steps::Capturing(p) && p.state != 3) {
        capturing = true;
        // The first non-zero team wins: points with teams 0, 2, 1 give 2. This is the point's
        // `team`, while the loops below take `capturingTeam`, which is why OnTiebreakWaiting tests
        // the two numbers in opposite ways.
        if (controlTeam == 0) controlTeam = p.team;
      }
    for (const ObjectivePoint& p : points->conquerPoints)
      if (tiebreak_steps::Capturing(p)) {
        capturing = true;
        if (conquerTeam == 0) conquerTeam = p.capturingTeam;
      }
    // A decided rivalry point is locked: its capture no longer counts.
    for (const ObjectivePoint& p : points->rivalryPoints)
      if (tiebreak_steps::Capturing(p) && !p.decided) {
        capturing = true;
        // Shares conquerTeam with the loop above, so a conquer point's capturing team goes before
        // a rivalry point's.
        if (conquerTeam == 0) conquerTeam = p.capturingTeam;
      }
  }
  if (capturing) {
    // The flag keeps repeated calls during one wait from announcing it again.
    if (!tiebreakerAnnounced) StartTiebreakWaiting(controlTeam, conquerTeam);
    return STATE_STAY;
  }
  StartTiebreaker();
  return STATE_STAY;
}

void GameplayRules_Kep::StartTiebreaker() {
  if (tiebreak_steps::Serving()) {
    BitStream message;
    message.WriteUIntBits(kRulesMessage, 8);
    message.WriteUIntBits(MSG_TIEBREAK_STARTED, 8);
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  // Ends the normal countdown and the waiting phase; with tiebreakerAnnounced cleared, a later
  // time-up can announce its own wait.
  timerRunning = false;
  tiebreakerAnnounced = false;
  tiebreakerRunning = true;
  f32 pointDelay = 0.0f;
  // A missing or non-finite delay counts as 0: a NaN would carry over into tiebreakerPointTime,
  // and every ordered comparison with that is false.
  if (GameplayDefTable().IsValid() && (!GameplayDefTable().GetFloat("tiebreaker_point_delay", pointDelay) ||
                                       !std::isfinite(pointDelay)))
    pointDelay = 0.0f;
  // One clock reading serves both deadlines and the death area. With now 600, a delay of 5 and a
  // duration of 120, the point time is 605 and the end 720: the delay does not push the end back.
  const f64 now = tiebreak_steps::Now();
  tiebreakerPointTime = now + pointDelay;
  tiebreakerEnd = now + tiebreakerDuration;
  // Comes before OnTiebreakStarted, which fetches the point lists again and so looks at them after
  // the reset.
  if (RulesExternal().resetPointsForTiebreak) RulesExternal().resetPointsForTiebreak();
  // The death area closes in on the start entity (the origin without one).
  const EntityDefTable* defs = EntityDefTable::Get();
  if (tiebreakerDeathAreaEnabled && tiebreakerDeathAreaDef != 0 && defs && defs->Find(tiebreakerDeathAreaDef)) {
    Vec3 at(0.0f, 0.0f, 0.0f);
    if (EntityWorld* world = GameLogic::MainWorld())
      if (EngineEntity* start = world->Container().FindFirstByName("RoundSuddenDeathStart")) {
        const Vec3& p = start->GetTransform().position;
        // A start entity with a non-finite position is passed over, and the area stays at the
        // origin.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) at = p;
      }
    StormStart area;
    area.definition = tiebreakerDeathAreaDef;
    area.placeAt = at;
    area.centre = at;
    area.radius = 10.0f;
    area.start = now;
    // A negative duration counts as 0, so the area never ends before it starts.
    area.end = now + std::max(tiebreakerDeathAreaDuration, 0.0f);
    if (RulesExternal().startStorm) RulesExternal().startStorm(area);
  }
  OnTiebreakStarted();
}

void GameplayRules_Kep::StartTiebreakWaiting(i32 controlTeam, i32 conquerTeam) {
  if (tiebreak_steps::Serving()) {
    BitStream message;
    message.WriteUIntBits(kRulesMessage, 8);
    message.WriteUIntBits(MSG_TIEBREAK_WAITING, 8);
    // The message is 8 + 8 + 7 + 7 = 30 bits, control team before conquer team; a reader must take
    // the same widths in the same order.
    message.WriteUIntBits(tiebreak_steps::TeamField(controlTeam), 7);
    message.WriteUIntBits(tiebreak_steps::TeamField(conquerTeam), 7);
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  tiebreakerAnnounced = true;
  // The local handler gets the teams as found, not the limited values sent over the network.
  OnTiebreakWaiting(controlTeam, conquerTeam);
}

void GameplayRules_Kep::OnTiebreakStarted() {
  // The tiebreak point's own effect and sound, as its definition names them.
  const ObjectivePointLists* points = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  const ObjectivePoint* tiebreak = nullptr;
  if (points)
    for (const ObjectivePoint& p : points->conquerPoints)
      if (p.tiebreaker) {
        // Points into the service's list, so it must not be kept beyond this call; the first
        // flagged conquer point is taken.
        tiebreak = &p;
        break;
      }
  // No flagged point, or a handle that finds no entity, skips the effect and sound; the interface
  // event below is still raised.
  EngineEntity* point = tiebreak ? EntityIdTable::Get(static_cast<EntityHandle>(tiebreak->entity)) : nullptr;
  const ScriptTable* def = point && point->Def() ? point->Def()->scriptTable : nullptr;
  if (point && def && def->IsValid()) {
    const Transform& place = point->GetTransform();
    const char* effect = nullptr;
    if (def->GetString("tiebreaker_effect", effect) && effect && effect[0] != '\0')
      if (EntityWorld* world = point->World())
        EffectEntity::SpawnWithParams(NameTable::Intern(StringView(effect)), *world, 3, place.ToMatrixWithScale(),
                                      Vec4(0.0f, 0.0f, 0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f, 1.0f,
                                      1.0f, 0);
    const char* sound = nullptr;
    SoundSystem* sounds = SoundSystem::Get();
    if (sounds && sounds->Enabled() && def->GetString("tiebreaker_sound", sound) && sound && sound[0] != '\0')
      sounds->StartCue(NameTable::Intern(StringView(sound)), place.position);
  }
  if (RulesExternal().uiEvent) RulesExternal().uiEvent("TiebreakStarted");
}

void GameplayRules_Kep::OnTiebreakWaiting(i32 controlTeam, i32 conquerTeam) {
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  // The slot's range is tested before the table is indexed; -1 stands for no local player. Without
  // an occupied slot the viewer counts as team 1.
  const bool occupied = local >= 0 && local < static_cast<i32>(kSlots) &&
                        PlayerTable::At(static_cast<u32>(local)).state != PlayerTable::PLAYER_EMPTY;
  const i32 team = occupied ? PlayerTable::At(static_cast<u32>(local)).relationshipGroup : 1;
  // For a viewer of team 1, conquer team 1 or control team 2 gives the ally event; control team 1
  // with conquer team 0 gives the enemy event, and so do two zeros.
  const bool ally = (conquerTeam != 0 && conquerTeam == team) || (controlTeam != 0 && controlTeam != team);
  if (RulesExternal().uiEvent) RulesExternal().uiEvent(ally ? "TiebreakWaitingAlly" : "TiebreakWaitingEnemy");
}

// Every refusal comes before the first change, so a false result leaves the count and the timer
// untouched.
bool GameplayRules_Kep::TryStartOvertime() {
  f64 untilShutdown = 0.0;
  // Only whether a shutdown time is known matters here; the number of seconds is not looked at.
  if (const DSServices* ds = DSServices::Get(); ds && ds->SecondsUntilShutdown(&untilShutdown)) return false;
  const bool scored = gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_TEAM_DEATHMATCH;
  if (!scored && gameplayType != MODE_MEXICAN_STANDOFF && gameplayType != MODE_MEXICAN_STANDOFF_SANDSTORM)
    return false;
  // Compared as unsigned: a maximum of 2 allows counts 0 and 1, and a maximum of -1 becomes
  // 4294967295, in effect no limit.
  if (static_cast<u32>(overtimeCount) >= static_cast<u32>(maxNumberOvertimes)) return false;
  if (scored) {
    // Widened to 64 bits so that the subtraction cannot overflow. With scoreDelta 10, scores of 95
    // and 100 allow overtime, 90 and 100 do not; a scoreDelta of 0 refuses every gap.
    const i64 gap = std::llabs(static_cast<i64>(teamScore[1]) - static_cast<i64>(teamScore[2]));
    if (static_cast<u64>(gap) >= static_cast<u64>(static_cast<u32>(scoreDelta))) return false;
  }
  // Raised before the event is sent, so the first overtime is reported as 1.
  ++overtimeCount;
  // Counts from now, not from the old end: time already run past timerEnd does not shorten the
  // overtime.
  timerEnd = tiebreak_steps::Now() + overtimeAddTime;
  // The sandstorm variant takes the other branch and shares its event with the scored modes.
  if (gameplayType == MODE_MEXICAN_STANDOFF)
    SendGameplayEvent("CapturePointEnabled", 0, 0, 32);
  else
    SendGameplayEvent("FieldBattleOvertime", static_cast<u32>(overtimeCount), 0, 32);
  return true;
}

// Null without a queue definition, with an empty event name, or when the service is absent or does
// not know the event. Otherwise the pointer belongs to queueDef and holds only while that string
// is unchanged.
const char* GameplayRules_Kep::GetRankedEventDef() const {
  if (!hasQueueDef || queueDef.rankedEvent.Empty()) return nullptr;
  const RulesServices& s = RulesExternal();
  if (!s.rankedEventExists || !s.rankedEventExists(queueDef.rankedEvent.c_str())) return nullptr;
  return queueDef.rankedEvent.c_str();
}
