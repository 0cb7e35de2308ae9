// The vocabulary's tables and the generic behaviour state machine.
#include "Game/Car/CarAi/CarAiTypes.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"

namespace carai {
// Gives behaviours and states their texts, reads a behaviour back from its text, and runs the
// state machine behind a behaviour. An owner fills the machine's table, picks a state with
// SetState and calls Run, which keeps calling the current callback until it yields, finishes or
// fails. Callbacks move on by returning the result of SetState or SetSubState, which asks for
// another call at once. The name tables are indexed by enum value, so a new enumerator needs its
// text at the same position.
const char* const kBehaviorNames[BEHAVIOR_COUNT] = {
    "NONE",    "brigand",  "companion", "assault", "conquer", "domination",     "weaponTest",
    "explorer", "invader", "leviathan", "hunter",  "caravan", "caravan_hunter", "kamikaze",
    "kamikaze_companion", "retreat", "sniper", "pvp", "stationary_shooter"};
const char* const kStateNames[STATE_COUNT] = {"ROOT",
                                              "ATTACK",
                                              "RAM_ATTACK",
                                              "SNIPER_ATTACK",
                                              "PURSUIT_ATTACK",
                                              "PATROL",
                                              "PATROL_BASE",
                                              "EVADE",
                                              "FOLLOW_CHIEF",
                                              "RETURN_TO_CHIEF",
                                              "CAPTURE_CONTROL_POINT",
                                              "CAPTURE_DOMINATION_POINT",
                                              "ROAM",
                                              "CONQUER",
                                              "EXPLORE",
                                              "CARAVAN_PATH",
                                              "KAMIKAZE",
                                              "DEPLOYER",
                                              "LEAVE_AREA",
                                              "RETREAT",
                                              "SNIPE",
                                              "LEAVE_WARNING_VOLUME",
                                              "LEAVE_DAMAGING_AREA",
                                              "STATIONARY_ATTACK",
                                              "LIFT_JACK_TEAMMATE"};

// The variable is looked up until it is found, then the pointer is kept. While it does not exist
// the level is 0.
i32 DebugStateMachineLevel() {
  static CVar* cvar = nullptr;
  if (!cvar) cvar = CVar::Find("ai_debugStateMachine");
  return cvar ? cvar->Int() : 0;
}
}  // namespace carai

const char* CarAiBehaviorName(u32 behavior) { return behavior < BEHAVIOR_COUNT ? carai::kBehaviorNames[behavior] : nullptr; }

// An unknown text and "NONE" give the same result, so a caller cannot tell them apart.
CarAiBehavior ParseBehaviorName(const char* text) {
  if (!text) return BEHAVIOR_NONE;
  for (u32 i = 0; i < BEHAVIOR_COUNT; ++i)
    if (std::strcmp(text, carai::kBehaviorNames[i]) == 0) return static_cast<CarAiBehavior>(i);
  return BEHAVIOR_NONE;
}

const char* CarAiStateName(i32 state) { return state >= 0 && state < STATE_COUNT ? carai::kStateNames[state] : nullptr; }

i32 StateMachine::SetState(i32 id) {
  if (id == -1) return 0;
  // Searching from the end lets the entry added last win when an id was added twice.
  for (u32 i = m_table.Size(); i-- > 0;) {
    const Entry& e = m_table[i];
    if (static_cast<i32>(e.id) != id) continue;
    // An entry without a callback ends the search, so an older entry with the same id is not used.
    if (!e.callback) break;
    m_callback = e.callback;
    m_state = id;
    m_subState = 0;
    // Run raises this before each call, so a state's first call sees 1.
    m_entryCounter = 0;
    m_changed = 1;
    return kAgain;
  }
  // An unknown id stops the machine, and Run reports an error if the callback passes this 0 on.
  SetIdle();
  return 0;
}

i32 StateMachine::SetSubState(i32 n) {
  if (carai::DebugStateMachineLevel() == 2) {
    char a[32], b[32];
    const char* name = StateName(m_state, a, sizeof a);
    std::snprintf(b, sizeof b, "%s", name);
    CORE_LOG(LOG_INFO, "AI(#%d): '%s' changing subState from '%s:%d' to '%s:%d'", static_cast<i32>(g_FrameTimer.frameCounter),
             m_ownerName ? m_ownerName(m_owner) : "", name, m_subState, b, n);
  }
  m_subState = n;
  m_changed = 1;
  return kAgain;
}

void StateMachine::SetIdle() {
  m_callback = nullptr;
  m_state = -1;
  m_subState = 0;
}

const char* StateMachine::StateName(i32 id, char* buffer, u32 size) const {
  for (u32 i = m_table.Size(); i-- > 0;) {
    if (static_cast<i32>(m_table[i].id) != id) continue;
    if (m_table[i].name) return m_table[i].name;
    std::snprintf(buffer, size, "State%d", id);
    return buffer;
  }
  return "invalid";
}

i32 StateMachine::Run() {
  // The owner's name is only looked up for a log line (the perk machines run a thousand a frame).
  auto owner = [this] { return m_ownerName ? m_ownerName(m_owner) : ""; };
  char text[32];
  for (u32 call = 0; call < kMaxCalls; ++call) {
    if (!m_callback) return kDone;
    // Cleared here so that the flag tells only of changes made by the coming call.
    m_changed = 0;
    // Calls 20 to 25 of one Run are logged, a sign that callbacks keep asking for another call.
    if (call + 1 >= kLogDepth)
      CORE_LOG(LOG_ERROR, "StateMachine. call depth %d, obj '%s' state '%s':%d", static_cast<i32>(call + 1), owner(),
               StateName(m_state, text, sizeof text), m_subState);
    ++m_entryCounter;
    const i32 result = m_callback(m_owner, &m_subState);
    if (result == kDone) {
      // A callback that switched state and still answered done has finished only the old state, so
      // the new one runs now.
      if (m_changed) continue;
      SetIdle();
      return kDone;
    }
    if (result == kYield) return kYield;
    if (result == kAgain) continue;
    CORE_LOG(LOG_ERROR, "StateMachine. ERROR in obj '%s' state '%s':%d", owner(), StateName(m_state, text, sizeof text),
             m_subState);
    SetIdle();
    return 0;
  }
  // All 25 calls went by without a yield, so the machine is stopped rather than left looping.
  SetIdle();
  return 0;
}
