// Idle players on the battle server: a human whose controls (aim, throttle, steering, fire groups) have
// not changed for the battle's limit is kicked with KICK_AFK, after warnings 10, 5, 3, 2 and 1 seconds
// before; the warning and the race notice reach the client as rules messages (166/4, 166/8) and show as
// chat lines there.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SessionMessages.h"

using namespace Rules;

// Each call of CheckAfkPlayers compares the controls of the cars it checks with the copy kept in
// idleRecord, adds the frame's time while they match and puts the timer back to zero when they
// differ. GetAfkLimit supplies the limit; crossing a warning mark goes to SendAfkNote, and passing
// the limit goes to the network system's disconnect. ResetIdleTimer clears a slot's timer from
// outside that loop. The note senders act by role: a serving machine sends the message, and
// ShowChatLine prints the local text.
CVar sv_afkCheckDurationCustomGame("sv_afkCheckDurationCustomGame", "300", 0.0f, 100000.0f, 0);
CVar sv_afkCheckDurationExploration("sv_afkCheckDurationExploration", "300", 0.0f, 100000.0f, 0);
CVar sv_afkCheckDurationPvp("sv_afkCheckDurationPvp", "60", 0.0f, 100000.0f, 0);
CVar sv_afkCheckDurationPve("sv_afkCheckDurationPve", "90", 0.0f, 100000.0f, 0);
extern CVar Car_MoveOnRepair;
extern CVar Car_RepairPhysics;

namespace idle_kicks {
// Written to the timer after a kick. With a limit of 60, unchanged controls need another 660
// seconds to pass it again, so the disconnect is not requested every frame while the slot is still
// active.
constexpr f32 kKickedIdleTime = -600.0f;
constexpr f32 kTurnDot = 0.98f;
constexpr f32 kAnalogStep = 0.005f;
// Must stay ascending: the search in CheckAfkPlayers stops at the first mark crossed.
constexpr f32 kWarnings[] = {1.0f, 2.0f, 3.0f, 5.0f, 10.0f};

bool Serving() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }
// Gives -1 without a hook, which matches no slot number in the comparisons below.
i32 LocalSlot() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
}
// A chat line from a localised text with its one parameter replaced.
void ShowChatLine(const char* key, const char* parameter, const char* value) {
  const RulesServices& s = RulesExternal();
  const char* text = s.localizedText ? s.localizedText(key) : nullptr;
  if (!text || !s.chatSystemLine) return;
  std::string line = text;
  // The search resumes behind the inserted value, so a value that contains the parameter is not
  // replaced again without end.
  if (parameter)
    for (size_t at = line.find(parameter); at != std::string::npos; at = line.find(parameter, at + std::strlen(value)))
      line.replace(at, std::strlen(parameter), value);
  s.chatSystemLine(line.c_str());
}
// The car's states in which its driver cannot move it: the check waits.
bool CheckSuspended(const Car& car) {
  if (car.IsKilled() || car.m_immobilised || car.m_controlHold || car.m_parkingBrakeForced) return true;
  // Repair states 0, 1 and 4 do not suspend the check; the others do when Car_MoveOnRepair is 0 or
  // Car_RepairPhysics is not 0.
  const i32 repair = car.m_repairState;
  const bool repairHolds = Car_MoveOnRepair.Int() == 0 || Car_RepairPhysics.Int() != 0;
  return repair != 0 && repair != 1 && repair != 4 && repairHolds;
}
}  // namespace idle_kicks

namespace Rules {
void WriteAfkNote(BitStream& out, u32 player, f32 secondsLeft) {
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_AFK_NOTE, 8);
  out.WriteVarUInt32(player);
  out.WriteFloat(secondsLeft);
}
}  // namespace Rules

// The first match decides: a custom game takes its own limit even in exploration mode, and the
// team layout matters only when neither applies.
f32 GameplayRules_Kep::GetAfkLimit() const {
  if (customGameKind != 0) return sv_afkCheckDurationCustomGame.Float();
  if (gameplayType == MODE_EXPLORATION) return sv_afkCheckDurationExploration.Float();
  switch (GetTeamLayout()) {
    case LAYOUT_TEAMS:
    case LAYOUT_COOP:
    case LAYOUT_FREE_FOR_ALL: return sv_afkCheckDurationPvp.Float();
    case LAYOUT_PVE: return sv_afkCheckDurationPve.Float();
    default: return 90.0f;
  }
}

void GameplayRules_Kep::CheckAfkPlayers() {
  using namespace idle_kicks;
  if (!Serving()) return;
  if (isClanWars || isClanPvp || isChinaRanking || !rankedEventName.Empty()) return;
  const f32 limit = GetAfkLimit();
  // Added to the timers on each call, so the check has to run once per frame; a second call would
  // count the same time twice.
  const f32 dt = g_FrameTimer.realDelta;
  const i32 local = LocalSlot();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (static_cast<i32>(slot) == local || eliminated[slot]) continue;
    // Racers who have passed all checkpoints are left out. Without the test for 0, a race with no
    // checkpoint total would treat everyone as finished, since 0 >= 0.
    if (gameplayType == MODE_RACE && raceCheckpointsTotal != 0 && checkpointsPassed[slot] >= raceCheckpointsTotal)
      continue;
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state != PlayerTable::PLAYER_ACTIVE || p.bot) continue;
    IdleRecord& idle = idleRecord[slot];
    // Kept from before the update, because a warning needs the time on both sides of this frame.
    const f32 before = idle.idleTime;
    EngineEntity* entity = EntityIdTable::Get(p.entity);
    Car* car = entity && entity->IsA(Car::s_class) ? static_cast<Car*>(entity) : nullptr;
    // A missing or suspended car counts as activity, so the timer restarts from zero and does not
    // merely pause.
    bool active = car == nullptr || CheckSuspended(*car);
    bool turned = false;
    f32 direction[3] = {};
    if (car) {
      const CarControlState& c = car->m_controlState;
      const f32 aim[3] = {c.aimOffset.x, c.aimOffset.y, c.aimOffset.z};
      const f32 lengthSq = aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2];
      if (lengthSq > 1e-12f) {
        const f32 inv = 1.0f / std::sqrt(lengthSq);
        for (u32 i = 0; i < 3; ++i) direction[i] = aim[i] * inv;
      }
      const f32 dot =
          direction[0] * idle.direction[0] + direction[1] * idle.direction[1] + direction[2] * idle.direction[2];
      // The reference direction is replaced only on a turn, so a slow aim drift adds up over
      // frames until it counts. The axes and fire mask are stored on each check and so compare
      // with the previous one.
      turned = dot < kTurnDot;
      active = active || std::fabs(c.axes[0] - idle.analog[0]) >= kAnalogStep ||
               std::fabs(c.axes[1] - idle.analog[1]) >= kAnalogStep || c.fireMask != idle.flags || turned;
      for (u32 i = 0; i < 3; ++i) idle.aim[i] = aim[i];
      idle.analog[0] = c.axes[0];
      idle.analog[1] = c.axes[1];
      idle.flags = c.fireMask;
      if (turned)
        for (u32 i = 0; i < 3; ++i) idle.direction[i] = direction[i];
    }
    idle.idleTime = active ? 0.0f : idle.idleTime + dt;
    if (idle.idleTime > limit) {
      CORE_LOG(LOG_INFO, "Kicking client %d for being AFK (controls from that player haven't changed for %.1fsec)",
               slot, static_cast<f64>(limit));
      GNetworkSystem->DisconnectClient(slot, KICK_AFK);
      idle.idleTime = kKickedIdleTime;
      continue;
    }
    // With a limit of 60, going from 49.9 to 50.1 idle seconds takes the time left from 10.1 to
    // 9.9 and sends the 10 warning. A long frame from 54 to 59 crosses 5, 3, 2 and 1 together and
    // sends only the 1.
    const f32 leftBefore = limit - before, leftNow = limit - idle.idleTime;
    for (f32 t : kWarnings)
      if (leftBefore > t && leftNow <= t) {
        SendAfkNote(slot, t);
        break;
      }
  }
}

void GameplayRules_Kep::ResetIdleTimer(u32 slot) {
  // Only a positive timer is cleared, so the negative value set after a kick survives.
  if (slot < kSlots && idleRecord[slot].idleTime > 0.0f) idleRecord[slot].idleTime = 0.0f;
}

// The two halves are independent. CheckAfkPlayers skips the local slot, so its calls reach only
// the sending half; the chat line needs a call for the local player.
void GameplayRules_Kep::SendAfkNote(u32 player, f32 secondsLeft) {
  using namespace idle_kicks;
  if (Serving()) {
    BitStream message;
    WriteAfkNote(message, player, secondsLeft);
    GNetworkSystem->SendToClient(player, message, 0, kReliable);
    CORE_LOG(LOG_INFO, "server send AFK note to client %d timeleft %g", player, static_cast<f64>(secondsLeft));
  }
  if (static_cast<i32>(player) == LocalSlot()) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", static_cast<f64>(secondsLeft));
    ShowChatLine("CHAT_AFK_NOTE", "$timeleft$", value);
    CORE_LOG(LOG_INFO, "AFK note %g", static_cast<f64>(secondsLeft));
  }
}

void GameplayRules_Kep::SendRaceSuicideNote() {
  using namespace idle_kicks;
  if (Serving()) {
    BitStream message;
    message.WriteUIntBits(kRulesMessage, 8);
    message.WriteUIntBits(MSG_RACE_SUICIDE_NOTE, 8);
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  // Runs whether or not this machine serves; the null parameter leaves the text as it is.
  ShowChatLine("CHAT_RACE_SUICIDE_NOTE", nullptr, "");
}
