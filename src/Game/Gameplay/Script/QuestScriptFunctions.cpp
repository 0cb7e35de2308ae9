// Quest and stripe progress that only the level script reports: exploration events, script-event
// quests for one or several players, script-event stripes. Server only: each checks its first
// arguments, then does nothing on a client. A bad player list, an empty event name or (for stripes) a
// value not above 0 is logged and fails the call with the last argument as its text.
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"

namespace {
constexpr u32 kSlots = PlayerTable::kSlots;
constexpr i32 kExplorationMode = 12;

i32 ClampInt(i64 v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<i32>(v)); }
const char* Nickname(u32 slot) { return PlayerTable::At(slot).name.c_str(); }

// The optional value (default 1) as an integer; false with the status on another kind.
bool ValueArg(ScriptArgs& a, i32 i, i32* value, i32* status) {
  *value = 1;
  if (!a.Has(i)) return true;
  if (!a.CheckArg(i, ScriptValueType::Number, status)) return false;
  *value = ClampInt(a.GetInt(i));
  return true;
}
}  // namespace

namespace GameScript {

i32 SV_OnExplorationEventComplete(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const i64 slot = a.GetInt(0);
  if (slot < 0 || slot >= static_cast<i64>(kSlots)) {
    CORE_LOG(LOG_ERROR, "SV_OnExplorationEventComplete. Invalid playerIdx %d.", ClampInt(slot));
    return 0;
  }
  CORE_LOG(LOG_INFO, "SV_OnExplorationEventComplete( %d.%s )", static_cast<i32>(slot), Nickname(static_cast<u32>(slot)));
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  // The rules' mode number is the game-mode table's (their mode text is no mode's name).
  if (!rules || rules->gameplayType != kExplorationMode) return 0;
  QuestObserver::OnEvent(QUEST_EXPLORATION_EVENT, static_cast<u32>(slot));
  return 0;
}

i32 SV_QuestScriptEvent(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(1, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  // Up to 32 distinct players, in the order given.
  u32 players[kSlots];
  u32 count = 0;
  char text[512];
  u32 used = 0;
  text[0] = 0;
  auto add = [&](i64 slot) {
    if (slot < 0 || slot >= static_cast<i64>(kSlots)) {
      CORE_LOG(LOG_ERROR, "SV_QuestScriptEvent. Invalid playerIdx %d.", ClampInt(slot));
      return false;
    }
    for (u32 i = 0; i < count; ++i)
      if (players[i] == static_cast<u32>(slot)) {
        CORE_LOG(LOG_ERROR, "SV_QuestScriptEvent. Duplicate playerIdx %d.", static_cast<i32>(slot));
        return false;
      }
    players[count++] = static_cast<u32>(slot);
    const int n = std::snprintf(text + used, sizeof text - used, "%d.%s, ", static_cast<i32>(slot),
                                Nickname(static_cast<u32>(slot)));
    if (n > 0) used = used + static_cast<u32>(n) < sizeof text ? used + static_cast<u32>(n) : sizeof text - 1;
    return true;
  };
  const ScriptValueType kind = a.GetType(0);
  if (kind == ScriptValueType::Number) {
    if (!add(a.GetInt(0))) return -1;
  } else if (kind == ScriptValueType::Table) {
    const ScriptTable list = a.GetTable(0);
    const i32 entries = list.CountEntries();
    for (i32 i = 0; i < entries; ++i) {
      i64 slot = -1;
      i32 v = 0;
      if (list.GetIntAt(i, v)) slot = v;
      // Past 32 players there is a repeat or an index outside the slots: either fails the call.
      if (!add(slot)) return -1;
    }
  } else {
    return a.Fail("Bad #%d argument type: %s expected", 0, "float");
  }
  if (count == 0) {
    CORE_LOG(LOG_ERROR, "SV_QuestScriptEvent. players are empty.");
    return 0;
  }
  const char* name = a.GetString(1);
  if (!*name) {
    CORE_LOG(LOG_ERROR, "SV_QuestScriptEvent. eventName is empty.");
    return -1;
  }
  i32 value = 1;
  if (!ValueArg(a, 2, &value, &status)) return status;
  if (value <= 0) {
    CORE_LOG(LOG_ERROR, "SV_QuestScriptEvent. Invalid value %d.", value);
    return 0;
  }
  CORE_LOG(LOG_INFO, "SV_QuestScriptEvent( %s; eventName = %s, value = %d)", text, name, value);
  const SharedString event(name);
  for (u32 i = 0; i < count; ++i) QuestObserver::OnScriptEvent(players[i], event, value);
  return 0;
}

i32 SV_StripeScriptEvent(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(1, ScriptValueType::String, &status) ||
      !a.CheckArg(0, ScriptValueType::Number, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i64 slot = a.GetInt(0);
  if (slot < 0 || slot >= static_cast<i64>(kSlots)) {
    CORE_LOG(LOG_ERROR, "SV_StripeScriptEvent. Invalid playerIdx %d.", ClampInt(slot));
    return -1;
  }
  const char* name = a.GetString(1);
  if (!*name) {
    CORE_LOG(LOG_ERROR, "SV_StripeScriptEvent. eventName is empty.");
    return -1;
  }
  i32 value = 1;
  if (!ValueArg(a, 2, &value, &status)) return status;
  if (value <= 0) {
    CORE_LOG(LOG_ERROR, "SV_StripeScriptEvent. Invalid value %d.", value);
    return -1;
  }
  CORE_LOG(LOG_INFO, "SV_StripeScriptEvent(playerIdx = %d, eventName = %s, value = %d)", static_cast<i32>(slot), name,
           value);
  StripeCredit::IncScriptEventStripes(static_cast<u32>(slot), NameTable::Intern(StringView(name)), value);
  return 0;
}

}  // namespace GameScript
