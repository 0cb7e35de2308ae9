/*
 * Implements the invisible entities that wire a level's events together: each takes named actions,
 * updates a little state and passes the result on through its output lists. An incoming action is
 * looked up in the class's row table, whose handler casts the entity and calls a method such as
 * ApplyValue, Trigger or Test; that method hands an output list to LogicBase::FireOutput together
 * with the activator. Two classes end the chain outside the entity world instead: one checks
 * console text and runs it through the command buffer, the other runs Lua text in an environment
 * kept in the script state's registry and shared by these entities.
 */
#include "Game/WorldEntities/LogicEntities.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Text/TextUtil.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/WorldEntityTally.h"

DURN_RTTI_CLASS(LogicBase, BaseEntity);
DURN_RTTI_CLASS(LogicCounter, LogicBase);
DURN_RTTI_CLASS(LogicTimer, LogicBase);
DURN_RTTI_CLASS(LogicMapLoad, LogicBase);
DURN_RTTI_CLASS(LogicRelay, LogicBase);
DURN_RTTI_CLASS(LogicBranch, LogicBase);
DURN_RTTI_CLASS(LogicConsoleCommand, LogicBase);
DURN_RTTI_CLASS(LogicEvalScript, LogicBase);

// ---- LogicBase ----

void LogicBase::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void LogicBase::Draw(DebugDrawView& view) const {
  view.AddMarker(GetTransform().position, kMarkerScale, kMarkerColour);
}

// Without a world nothing is fired, so callers need no check of their own. The activator is
// whoever started the chain, while this entity is passed along as well.
void LogicBase::FireOutput(ActionEventSpawner*& list, EngineEntity* activator) {
  if (!World()) return;
  ActionEventSpawner::FireList(list, *World(), activator, this);
}

// Thinking is switched off first. During the container's think pass the removal is put off until
// the pass is over, so the entity does not disappear from under the loop that is calling it; at
// other times it happens at once. Callers should make this their last step.
void LogicBase::RemoveSelf() {
  SetThinkEnabled(false);
  if (World() && World()->Container().InThinkPass())
    World()->Container().RemoveAfterThink(this);
  else
    Remove();
}

namespace {

// The cast is unchecked. It holds because each row array below names a single class and is
// attached to that same class's `s_properties`; a row placed in another class's array would
// reinterpret the wrong object.
template <class T>
T& Self(EngineEntity* self) {
  return *static_cast<T*>(self);
}
// An action row whose handler runs `body` on the entity as `Class`.
#define LOGIC_ACTION(name, Class, member, body)                                                                  \
  {                                                                                                              \
    name, PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { body(Self<Class>(s), c); }, \
        member                                                                                                   \
  }
#define LOGIC_FIELD(name, Class, member, kind) \
  { name, PropertyRow::kLevelAttribute, nullptr, #member, DURN_FIELD(Class, member), PropertyKind::kind }
// The name appears twice in the row: first as the key and again in the last column, next to the
// field that holds the list head.
#define LOGIC_OUTPUT(name, Class, member) \
  { name, PropertyRow::kEventList, nullptr, #member, DURN_FIELD(Class, member), PropertyKind::None, name }

// The row count is deduced from the array, so adding a row needs no other change. The table keeps
// a pointer to the rows, which therefore must have static lifetime, and it links to
// `kBaseEntityActions` for the actions shared by the entities.
template <u32 N>
constexpr PropertyTable TableOf(const PropertyRow (&rows)[N]) {
  return PropertyTable{rows, N, &kBaseEntityActions};
}

// ---- counter ----

void CounterAdd(LogicCounter& e, const ActionCallContext& c) {
  e.ApplyValue(e.m_curValue + ActionParamFloat(c), c.activator);
}
void CounterSub(LogicCounter& e, const ActionCallContext& c) {
  e.ApplyValue(e.m_curValue - ActionParamFloat(c), c.activator);
}
void CounterMul(LogicCounter& e, const ActionCallContext& c) {
  e.ApplyValue(e.m_curValue * ActionParamFloat(c), c.activator);
}
void CounterDiv(LogicCounter& e, const ActionCallContext& c) { e.Divide(ActionParamFloat(c), c.activator); }
void CounterSet(LogicCounter& e, const ActionCallContext& c) { e.ApplyValue(ActionParamFloat(c), c.activator); }
// The current value is applied again so that it obeys the new limit at once. With a value of 8,
// setting the maximum to 5 clamps the value to 5 and fires OnReachedMaxValue; raising the maximum
// above the value clears the latch, so the output can fire again.
void CounterSetMax(LogicCounter& e, const ActionCallContext& c) {
  e.m_maxValue = ActionParamFloat(c);
  e.ApplyValue(e.m_curValue, c.activator);
}
void CounterSetMin(LogicCounter& e, const ActionCallContext& c) {
  e.m_minValue = ActionParamFloat(c);
  e.ApplyValue(e.m_curValue, c.activator);
}

const PropertyRow kCounterRows[] = {
    LOGIC_FIELD("current_value", LogicCounter, m_curValue, Float),
    LOGIC_FIELD("max_value", LogicCounter, m_maxValue, Float),
    LOGIC_FIELD("min_value", LogicCounter, m_minValue, Float),
    LOGIC_OUTPUT("OnChangedValue", LogicCounter, m_onChangedValue),
    LOGIC_OUTPUT("OnReachedMaxValue", LogicCounter, m_onReachedMaxValue),
    LOGIC_OUTPUT("OnReachedMinValue", LogicCounter, m_onReachedMinValue),
    LOGIC_ACTION("Add", LogicCounter, "ActionAdd", CounterAdd),
    LOGIC_ACTION("Substract", LogicCounter, "ActionSubstract", CounterSub),
    LOGIC_ACTION("Multiply", LogicCounter, "ActionMultiply", CounterMul),
    LOGIC_ACTION("Divide", LogicCounter, "ActionDivide", CounterDiv),
    LOGIC_ACTION("SetCurValue", LogicCounter, "ActionSetCurValue", CounterSet),
    LOGIC_ACTION("SetMaxValue", LogicCounter, "ActionSetMaxValue", CounterSetMax),
    LOGIC_ACTION("SetMinValue", LogicCounter, "ActionSetMinValue", CounterSetMin),
};

// ---- timer ----

void TimerEnable(LogicTimer& e, const ActionCallContext&) { e.SetEnabled(true); }
void TimerDisable(LogicTimer& e, const ActionCallContext&) { e.SetEnabled(false); }
// Passing the disabled flag as the new enabled state is what flips it: a disabled timer gets true,
// a running one false.
void TimerToggle(LogicTimer& e, const ActionCallContext&) { e.SetEnabled(e.m_disabled); }
void TimerReset(LogicTimer& e, const ActionCallContext&) { e.ResetTimer(); }
void TimerForce(LogicTimer& e, const ActionCallContext&) { e.Fire(); }
void TimerSetTimeout(LogicTimer& e, const ActionCallContext& c) { e.SetTimeout(ActionParamFloat(c)); }

const PropertyRow kTimerRows[] = {
    LOGIC_FIELD("disabled", LogicTimer, m_disabled, Bool),
    LOGIC_FIELD("timeout", LogicTimer, m_timeout, Float),
    LOGIC_OUTPUT("OnTimer", LogicTimer, m_onTimer),
    LOGIC_ACTION("Enable", LogicTimer, "ActionEnable", TimerEnable),
    LOGIC_ACTION("Disable", LogicTimer, "ActionDisable", TimerDisable),
    LOGIC_ACTION("Toggle", LogicTimer, "ActionToggle", TimerToggle),
    LOGIC_ACTION("ResetTimer", LogicTimer, "ActionReset", TimerReset),
    LOGIC_ACTION("ForceFire", LogicTimer, "ActionForceFire", TimerForce),
    LOGIC_ACTION("SetTimeout", LogicTimer, "ActionSetTimeout", TimerSetTimeout),
};

const PropertyRow kMapLoadRows[] = {
    LOGIC_OUTPUT("OnLoad", LogicMapLoad, m_onLoad),
};

// ---- relay ----

void RelayTrigger(LogicRelay& e, const ActionCallContext& c) { e.Trigger(c.activator); }
void RelayEnable(LogicRelay& e, const ActionCallContext&) { e.m_disabled = false; }
void RelayDisable(LogicRelay& e, const ActionCallContext&) { e.m_disabled = true; }
void RelayToggle(LogicRelay& e, const ActionCallContext&) { e.m_disabled = !e.m_disabled; }

const PropertyRow kRelayRows[] = {
    LOGIC_FIELD("disabled", LogicRelay, m_disabled, Bool),
    LOGIC_FIELD("remove_on_fire", LogicRelay, m_removeOnFire, Bool),
    LOGIC_OUTPUT("OnTrigger", LogicRelay, m_onTrigger),
    LOGIC_ACTION("Trigger", LogicRelay, "ActionTrigger", RelayTrigger),
    LOGIC_ACTION("Enable", LogicRelay, "ActionEnable", RelayEnable),
    LOGIC_ACTION("Disable", LogicRelay, "ActionDisable", RelayDisable),
    LOGIC_ACTION("Toggle", LogicRelay, "ActionToggle", RelayToggle),
};

// ---- branch ----

void BranchSet(LogicBranch& e, const ActionCallContext& c) { e.m_value = ActionParamInt(c) != 0; }
// The value is stored before the test, so the output that fires matches the new value. Any number
// other than 0 counts as true.
void BranchSetTest(LogicBranch& e, const ActionCallContext& c) {
  e.m_value = ActionParamInt(c) != 0;
  e.Test(c.activator);
}
void BranchToggle(LogicBranch& e, const ActionCallContext&) { e.m_value = !e.m_value; }
void BranchToggleTest(LogicBranch& e, const ActionCallContext& c) {
  e.m_value = !e.m_value;
  e.Test(c.activator);
}
void BranchTest(LogicBranch& e, const ActionCallContext& c) { e.Test(c.activator); }

const PropertyRow kBranchRows[] = {
    LOGIC_FIELD("value", LogicBranch, m_value, Bool),
    LOGIC_OUTPUT("OnTrue", LogicBranch, m_onTrue),
    LOGIC_OUTPUT("OnFalse", LogicBranch, m_onFalse),
    LOGIC_ACTION("SetValue", LogicBranch, "ActionSetValue", BranchSet),
    LOGIC_ACTION("SetValueTest", LogicBranch, "ActionSetValueTest", BranchSetTest),
    LOGIC_ACTION("Toggle", LogicBranch, "ActionToggle", BranchToggle),
    LOGIC_ACTION("ToggleTest", LogicBranch, "ActionToggleTest", BranchToggleTest),
    LOGIC_ACTION("Test", LogicBranch, "ActionTest", BranchTest),
};

void ConsoleExec(LogicConsoleCommand& e, const ActionCallContext& c) { e.ExecCommand(ActionParamText(c)); }
const PropertyRow kConsoleRows[] = {
    LOGIC_ACTION("ExecCommand", LogicConsoleCommand, "ActionExecCommand", ConsoleExec),
};

void ScriptEval(LogicEvalScript& e, const ActionCallContext& c) { e.Eval(ActionParamText(c)); }
const PropertyRow kEvalRows[] = {
    LOGIC_ACTION("Eval", LogicEvalScript, "ActionEval", ScriptEval),
};

#undef LOGIC_ACTION
#undef LOGIC_FIELD
#undef LOGIC_OUTPUT

}  // namespace

const PropertyTable LogicCounter::s_properties = TableOf(kCounterRows);
const PropertyTable LogicTimer::s_properties = TableOf(kTimerRows);
const PropertyTable LogicMapLoad::s_properties = TableOf(kMapLoadRows);
const PropertyTable LogicRelay::s_properties = TableOf(kRelayRows);
const PropertyTable LogicBranch::s_properties = TableOf(kBranchRows);
const PropertyTable LogicConsoleCommand::s_properties = TableOf(kConsoleRows);
const PropertyTable LogicEvalScript::s_properties = TableOf(kEvalRows);

// ---- counter ----

LogicCounter::LogicCounter() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicCounter);
}

// The counter owns its three output lists, so they are freed with it.
LogicCounter::~LogicCounter() {
  ActionEventSpawner::FreeList(m_onChangedValue);
  ActionEventSpawner::FreeList(m_onReachedMaxValue);
  ActionEventSpawner::FreeList(m_onReachedMinValue);
}

// Checks the unclamped value against both limits, then stores the clamped one. With limits 0 and
// 10 and a value of 8, adding 5 gives 13: OnReachedMaxValue fires, 10 is stored and OnChangedValue
// fires. The limit outputs are issued before `m_curValue` is written and OnChangedValue after it.
// OnChangedValue fires on every call, even when the stored value stays the same.
void LogicCounter::ApplyValue(f32 value, EngineEntity* activator) {
  if (value >= m_maxValue) {
    // The flag makes the output fire on arrival only. Repeated adds at the maximum stay silent
    // until a value below it clears the flag.
    if (!m_reachedMax) {
      const StringView name = GetName();
      CORE_LOG(LOG_INFO, "LogicCounter '%.*s' reaches its maximum %g", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<double>(m_maxValue));
      FireOutput(m_onReachedMaxValue, activator);
      m_reachedMax = true;
    }
  } else {
    m_reachedMax = false;
  }
  // Written as "greater than" so that a value that is not a number lands in the minimum branch, in
  // agreement with the clamp below, which turns it into the minimum.
  if (value > m_minValue) {
    m_reachedMin = false;
  } else if (!m_reachedMin) {
    FireOutput(m_onReachedMinValue, activator);
    m_reachedMin = true;
  }
  // In this order, so a minimum above the maximum yields the maximum; fmax takes the minimum for a
  // value that is not a number, so the counter never holds one.
  m_curValue = std::fmin(std::fmax(value, m_minValue), m_maxValue);
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicCounter);
  FireOutput(m_onChangedValue, activator);
}

void LogicCounter::Divide(f32 by, EngineEntity* activator) {
  if (by == 0.0f) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "Design error: divide by zero in LogicCounter '%.*s'", static_cast<int>(name.len), name.ptr);
    // The value is left alone, but it still goes through ApplyValue, so OnChangedValue fires for a
    // refused division too.
    ApplyValue(m_curValue, activator);
    return;
  }
  ApplyValue(m_curValue / by, activator);
}

// ---- timer ----

LogicTimer::LogicTimer() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicTimer);
  // The flag is set directly rather than through SetThinkEnabled because the entity has no handle
  // yet during construction.
  m_stateFlags |= ENTITY_THINK;  // the container adds it to the thinking set once it has a handle
}

LogicTimer::~LogicTimer() { ActionEventSpawner::FreeList(m_onTimer); }

// A forced fire takes this path too, so a disabled timer ignores it, and nothing fires in the
// editor. The timer is its own activator, as no other entity caused the event.
void LogicTimer::Fire() {
  if (m_disabled || EngineFlags::EditorMode()) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "LogicTimer '%.*s' fires", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicTimer);
  FireOutput(m_onTimer, this);
  // Checked again because an output may have disabled this timer. Otherwise the full timeout
  // starts over, also after a forced fire.
  if (!m_disabled) m_thinkDelay = m_timeout;
}

// Enabling restarts the full timeout, even on a timer that was already running; time left from
// before is not resumed.
void LogicTimer::SetEnabled(bool on) {
  SetThinkEnabled(on);
  m_disabled = !on;
  if (on) m_thinkDelay = m_timeout;
}

void LogicTimer::ResetTimer() {
  if (!m_disabled) m_thinkDelay = m_timeout;
}

void LogicTimer::SetTimeout(f32 timeout) {
  m_timeout = timeout;
  // A running timer starts over with the new timeout, which is why `m_timeout` is stored first. A
  // disabled one only remembers it until it is enabled.
  if (!m_disabled) SetEnabled(true);
}

// ---- map load ----

LogicMapLoad::LogicMapLoad() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicMapLoad);
  m_stateFlags |= ENTITY_THINK;
}

LogicMapLoad::~LogicMapLoad() { ActionEventSpawner::FreeList(m_onLoad); }

// Fires on the first think and then removes the entity, so the output goes out once. In the editor
// it returns early and the entity stays in place.
void LogicMapLoad::Think() {
  if (EngineFlags::EditorMode()) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "LogicMapLoad '%.*s' fires as the map starts", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicMapLoad);
  FireOutput(m_onLoad, this);
  RemoveSelf();
}

// ---- relay ----

LogicRelay::LogicRelay() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicRelay);
}

LogicRelay::~LogicRelay() { ActionEventSpawner::FreeList(m_onTrigger); }

// Fires with the relay itself as the activator. The disabled check, the tally and the removal
// after firing belong to Trigger and do not apply here.
void LogicRelay::Fire() { FireOutput(m_onTrigger, this); }

void LogicRelay::Trigger(EngineEntity* activator) {
  if (m_disabled) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "LogicRelay '%.*s' triggered", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicRelay);
  FireOutput(m_onTrigger, activator);
  // Comes last, because the relay may be removed at once and its members must not be touched
  // afterwards.
  if (m_removeOnFire) RemoveSelf();
}

// ---- branch ----

LogicBranch::LogicBranch() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicBranch);
}

LogicBranch::~LogicBranch() {
  ActionEventSpawner::FreeList(m_onTrue);
  ActionEventSpawner::FreeList(m_onFalse);
}

void LogicBranch::Test(EngineEntity* activator) {
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "LogicBranch '%.*s' tests %s", static_cast<int>(name.len), name.ptr ? name.ptr : "", m_value ? "true" : "false");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicBranch);
  // Both operands are list heads of the same type, so the conditional yields the member itself and
  // not a copy, as FireOutput's reference parameter requires.
  FireOutput(m_value ? m_onTrue : m_onFalse, activator);
}

// ---- console command ----

namespace {

// Also ends the check for an alias that calls itself: each step adds one to the depth, and the
// text is refused once it reaches 9.
constexpr u32 kMaxAliasNesting = 8;
// Either bit is enough to guard a variable.
constexpr u32 kGuardedVariableFlags = CVAR_CHEAT | CVAR_READONLY;

bool IsNamed(StringView word, const char* name) { return TextEqualsNoCase(word, StringView(name)); }

bool GuardedVariable(StringView name) {
  const CVar* v = CVar::Find(name);
  return v && (v->Flags() & kGuardedVariableFlags) != 0;
}

// Returns the reason as the end of a sentence ("it quits the program"), or null when the text may
// run. Declared ahead because the two functions call each other: a text is split into commands,
// and a command may lead to an alias's text.
const char* CommandRefusal(StringView text, u32 depth);

// One command of the buffer's splitting, after the runner's expansion.
const char* OneCommandRefusal(StringView command, u32 depth) {
  // ExpandLine takes a terminated string, while the command is a slice of a longer text, hence the
  // copy. The checks then look at the expanded words, not at the words as typed.
  String line;
  line.Append(command);
  String expanded;
  CmdSystem::ExpandLine(line.c_str(), expanded);
  CmdArgs args(expanded.View());
  // Blank pieces, such as the one between the two characters of a "\r\n" line end, hold nothing to
  // refuse.
  if (args.Count() == 0) return nullptr;
  const StringView name = args.Arg(0);
  if (IsNamed(name, "quit")) return "quits the program";
  if (IsNamed(name, "exec")) return "runs a file";
  if (IsNamed(name, "bind")) return "binds a key";
  if (IsNamed(name, "set") || IsNamed(name, "seta") || IsNamed(name, "toggle") || IsNamed(name, "incVar")) {
    if (GuardedVariable(args.Arg(1))) return "changes a cheat or read-only variable";
    return nullptr;
  }
  if (IsNamed(name, "alias")) {
    // An alias defined here runs later in the same text, after this check looked for it.
    if (args.Count() >= 3) return CommandRefusal(args.Arg(2), depth + 1);
    return nullptr;
  }
  // A variable's name followed by a value assigns it; the name alone passes this check, since it
  // changes nothing.
  if (args.Count() > 1 && GuardedVariable(name)) return "changes a cheat or read-only variable";
  const i32 alias = CmdSystem::FindAlias(name);
  // An alias is followed only when no command has the same name. Its text is checked like the
  // original one, one level deeper.
  if (alias >= 0 && !CmdSystem::FindCommand(name))
    return CommandRefusal(CmdSystem::AliasAt(alias)->value.View(), depth + 1);
  return nullptr;
}

// Splits as the command buffer does: a command ends at a line end or at a ";" outside quotes and
// before a comment marker.
const char* CommandRefusal(StringView text, u32 depth) {
  // The first text has depth 0, so texts up to depth 8 are examined.
  if (depth > kMaxAliasNesting) return "nests aliases too deep";
  // What a substitution yields is known only when the line runs, so the text is refused wherever
  // the marker stands, even in quotes. The bound is written as `i + 1 < len` because `len - 1`
  // would wrap around for an empty text.
  for (u32 i = 0; i + 1 < text.len; ++i)
    if (text.ptr[i] == '$' && text.ptr[i + 1] == '(') return "substitutes a variable";
  u32 start = 0;
  // Each round checks one command. In "echo a;quit" the first ends at the separator at index 6,
  // the second starts at 7 and is refused as "quits the program", which refuses the whole text.
  while (start < text.len) {
    bool inQuotes = false;
    bool inComment = false;
    u32 end = start;
    for (; end < text.len; ++end) {
      const char c = text.ptr[end];
      // A line end closes the command even inside quotes or a comment, and both flags start afresh
      // with the next one.
      if (c == '\n' || c == '\r') break;
      if (c == '"') {
        inQuotes = !inQuotes;
      } else if (!inQuotes && !inComment &&
                 (c == '#' || (end + 1 < text.len &&
                               ((c == '/' && text.ptr[end + 1] == '/') || (c == '-' && text.ptr[end + 1] == '-'))))) {
        inComment = true;
      } else if (c == ';' && !inQuotes && !inComment) {
        break;
      }
    }
    if (const char* why = OneCommandRefusal(StringView(text.ptr + start, end - start), depth)) return why;
    // Steps over the separator. At the end of the text this gives `len + 1`, which ends the loop
    // as well.
    start = end + 1;
  }
  return nullptr;
}

}  // namespace

LogicConsoleCommand::LogicConsoleCommand() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicConsoleCommand);
}

const char* LogicConsoleCommand::Refusal(StringView text) { return CommandRefusal(text, 0); }

// The whole text is checked before any of it enters the buffer, so a refused command in the middle
// keeps the earlier ones from running too.
void LogicConsoleCommand::ExecCommand(StringView text) {
  if (const char* why = Refusal(text)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "LogicConsoleCommand (%.*s): command '%.*s' refused: it %s", static_cast<int>(name.len),
             name.ptr, static_cast<int>(text.len), text.ptr, why);
    return;
  }
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "LogicConsoleCommand '%.*s' runs '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(text.len), text.ptr);
  String line;
  line.Append(text);
  // The line end closes the last command, so other text in the buffer cannot run on from it.
  line.PushBack('\n');
  if (!CmdStringList::Insert(line.View())) return;  // the buffer logged the full buffer
  WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicConsoleCommand);
  CmdSystem::ExecuteBuffer();
}

// ---- script ----

namespace {

// Names that read as nil in a snippet. Among them are the functions that load code, which in Lua
// 5.1 would give it the real globals as its environment, and those that read or replace
// environments.
const char* const kHiddenGlobals[] = {"io",   "os",       "package",    "debug",   "require", "module", "dofile",
                                      "load", "loadfile", "loadstring", "getfenv", "setfenv", "_G",     "newproxy"};
const char kSandboxKey[] = "LogicEvalScript.environment";
const char kCompiledKey[] = "LogicEvalScript.compiled";  // a text -> its compiled function
const char kProxiesKey[] = "LogicEvalScript.proxies";  // shared table -> its read-only proxy (weak)
const char kTargetsKey[] = "LogicEvalScript.targets";  // proxy -> the table it shows (weak keys)

// The table behind a proxy at `index`, or the value itself when it is not a proxy; pushed.
void PushTarget(lua_State* L, int index) {
  // A relative index would shift with the pushes below, so it is made absolute: with 3 values on
  // the stack, -1 becomes 3.
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  if (lua_istable(L, index)) {
    lua_getfield(L, LUA_REGISTRYINDEX, kTargetsKey);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
  }
  lua_pushvalue(L, index);
}

int ProxyIndex(lua_State* L);
int ProxyRefuseWrite(lua_State* L);

// Replaces the value on the top with what a snippet may hold of it: a table of the game becomes its
// read-only proxy (one per table, so proxies compare equal), anything else stays.
void WrapTop(lua_State* L) {
  // The value's slot, `real`, is overwritten at the end, so the stack keeps its height. The proxy
  // is entered in two registry tables: one finds it again for the same game table, the other leads
  // from the proxy back to that table.
  if (!lua_istable(L, -1)) return;
  const int real = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kTargetsKey);
  lua_pushvalue(L, real);
  lua_rawget(L, -2);
  const bool isProxy = !lua_isnil(L, -1);
  lua_pop(L, 2);
  if (isProxy) return;  // already one
  lua_getfield(L, LUA_REGISTRYINDEX, kProxiesKey);
  lua_pushvalue(L, real);
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    // Puts the known proxy in the value's slot; the pop then drops the table of proxies.
    lua_replace(L, real);
    lua_pop(L, 1);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);  // the proxy: always empty, so every read and write reaches its metatable
  lua_newtable(L);
  lua_pushvalue(L, real);
  lua_pushcclosure(L, &ProxyIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &ProxyRefuseWrite);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");  // neither readable nor replaceable
  lua_setmetatable(L, -2);
  lua_pushvalue(L, real);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);  // proxies[real] = proxy
  lua_getfield(L, LUA_REGISTRYINDEX, kTargetsKey);
  lua_pushvalue(L, -2);
  lua_pushvalue(L, real);
  lua_rawset(L, -3);  // targets[proxy] = real
  lua_pop(L, 1);
  lua_replace(L, real);
  lua_pop(L, 1);
}

int ProxyIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  // Uses the ordinary lookup, not a raw one, so values inherited through the game table's own
  // metatable are found. Tables in the result are wrapped in turn, which carries the read-only
  // rule down to any depth.
  lua_gettable(L, lua_upvalueindex(1));  // the table's own __index still answers, read-only too
  WrapTop(L);
  return 1;
}

int ProxyRefuseWrite(lua_State* L) {
  // Works on a copy because lua_tostring turns a number into a string in place. A key that is
  // neither is reported by its type name.
  lua_pushvalue(L, 2);
  const char* key = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, 2);
  return luaL_error(L, "'%s' is read-only here: a map script cannot change the game's tables", key);
}

// next, pairs and ipairs see through proxies and hand out read-only values.
int SandboxNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Fills in nil for a missing key, which starts the traversal.
  lua_settop(L, 2);
  PushTarget(L, 1);
  lua_replace(L, 1);
  // The real table holds the real key, so a proxy handed out in the previous step must be turned
  // back, or lua_next would not find its place.
  PushTarget(L, 2);  // a key handed out as a proxy
  lua_replace(L, 2);
  if (lua_next(L, 1) == 0) {
    lua_pushnil(L);
    return 1;
  }
  WrapTop(L);
  // The key lies under the value, and WrapTop handles only the top, so a copy of the key is
  // wrapped and put back in its place.
  lua_pushvalue(L, -2);
  WrapTop(L);
  lua_replace(L, -3);
  return 2;
}

// rawset would fill the proxy itself, which its readers then take for the game's table.
int SandboxRawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_getfield(L, LUA_REGISTRYINDEX, kTargetsKey);
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) return ProxyRefuseWrite(L);
  // Drops the lookup's leftovers so that key and value are on top for the raw write. The table is
  // then returned, as the standard rawset does.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  lua_settop(L, 1);
  return 1;
}

int SandboxPairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushvalue(L, lua_upvalueindex(1));  // next
  // Hands over the table as it came, proxy or not; SandboxNext finds the real one at each step.
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

int SandboxIpairsStep(lua_State* L) {
  // The loop starts at 0, so the first step reads element 1. The first nil element ends it by
  // returning nothing.
  const int i = luaL_checkint(L, 2) + 1;
  PushTarget(L, 1);
  lua_rawgeti(L, -1, i);
  if (lua_isnil(L, -1)) return 0;
  WrapTop(L);
  lua_pushinteger(L, i);
  lua_insert(L, -2);
  return 2;
}

int SandboxIpairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushcfunction(L, &SandboxIpairsStep);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

// getmetatable of a value of the game (the strings' metatable among them) as a read-only proxy.
int SandboxGetmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // Follows the standard rule that a `__metatable` field is returned in place of the metatable.
  // For a proxy the field is false, so the caller gets false.
  lua_getfield(L, -1, "__metatable");
  if (lua_isnil(L, -1)) lua_pop(L, 1);  // no stand-in: the metatable itself
  WrapTop(L);
  return 1;
}

// __index of the environment: the game's globals, except the hidden ones, tables as read-only proxies.
int SandboxIndex(lua_State* L) {
  // Reached only for names the environment itself lacks, so a snippet's own globals come first.
  // Nothing found here is stored in the environment, so a later read sees the game's current
  // value.
  if (lua_type(L, 2) == LUA_TSTRING) {
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    if (LogicEvalScript::IsHiddenGlobal(StringView(key, static_cast<u32>(length)))) {
      lua_pushnil(L);
      return 1;
    }
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  WrapTop(L);
  return 1;
}

// With weak keys, an entry goes once its proxy is collected; with "kv", either side being
// collected drops it. Neither table therefore keeps unused proxies alive.
void NewWeakTable(lua_State* L, const char* registryKey, const char* mode) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, mode);
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, registryKey);
}

// Pushes the environment that snippets share (one per script state, so their globals persist between
// evaluations without reaching the game's). What they read of the game's tables is read-only.
void PushSandbox(lua_State* L) {
  // Both ways out leave exactly one value, the environment, on the stack for the caller.
  lua_getfield(L, LUA_REGISTRYINDEX, kSandboxKey);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  // Made before the environment, because WrapTop and PushTarget expect both tables in the registry
  // as soon as a snippet runs.
  NewWeakTable(L, kProxiesKey, "kv");
  NewWeakTable(L, kTargetsKey, "k");
  lua_newtable(L);  // the environment
  lua_pushcfunction(L, &SandboxNext);
  // One copy becomes the global `next`; the other stays on the stack as the upvalue of `pairs`,
  // which therefore keeps working when a snippet redefines `next`.
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "next");
  lua_pushcclosure(L, &SandboxPairs, 1);
  lua_setfield(L, -2, "pairs");
  lua_pushcfunction(L, &SandboxIpairs);
  lua_setfield(L, -2, "ipairs");
  lua_pushcfunction(L, &SandboxGetmetatable);
  lua_setfield(L, -2, "getmetatable");
  lua_pushcfunction(L, &SandboxRawset);
  lua_setfield(L, -2, "rawset");
  lua_newtable(L);  // its metatable
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_pushcclosure(L, &SandboxIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");  // getmetatable cannot reach the real globals
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kSandboxKey);
}

}  // namespace

LogicEvalScript::LogicEvalScript() {
  SetClass(&s_class);
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::LogicEvalScript);
}

bool LogicEvalScript::IsHiddenGlobal(StringView name) {
  for (const char* hidden : kHiddenGlobals)
    if (name.len == std::strlen(hidden) && std::memcmp(name.ptr, hidden, name.len) == 0) return true;
  return false;
}

bool LogicEvalScript::Eval(StringView text) {
  const StringView name = GetName();
  // Also guards the read of the first character further down.
  if (text.len == 0) {
    CORE_LOG(LOG_ERROR, "LogicEvalScript (%.*s): empty action parameter string", static_cast<int>(name.len), name.ptr);
    return false;
  }
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) {
    CORE_LOG(LOG_ERROR, "LogicEvalScript (%.*s): exec '%.*s'. script error %s", static_cast<int>(name.len), name.ptr,
             static_cast<int>(text.len), text.ptr, "no script system");
    return false;
  }
  // Precompiled chunks skip the compiler's checks and can break out of any environment: text only.
  if (text.ptr[0] == LUA_SIGNATURE[0]) {
    CORE_LOG(LOG_ERROR, "LogicEvalScript (%.*s): exec refused: a precompiled chunk is not run",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  lua_State* L = scripts->State();
  // Remembered so that the settop after the run clears the stack, whichever way it went.
  const int top = lua_gettop(L);
  // A level's scripts are run again and again (a relay's branch at every toggle): each text is compiled
  // once and its function kept by its text, so a run takes no block for the compiler. The texts are
  // the level's own, a handful of them.
  lua_getfield(L, LUA_REGISTRYINDEX, kCompiledKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCompiledKey);
  }
  // The full text is the key, so two entities with the same text share one compiled function,
  // while a change of one character compiles anew.
  lua_pushlstring(L, text.ptr, text.len);
  lua_rawget(L, -2);
  bool ok = lua_isfunction(L, -1);
  if (!ok) {
    lua_pop(L, 1);
    ok = scripts->LoadBuffer("eval_script", text.ptr, text.len, false);
    if (ok) {
      lua_pushlstring(L, text.ptr, text.len);
      lua_pushvalue(L, -2);
      // The stack holds the cache, the function, the text and the function again, so the cache is
      // at -4. The write takes the upper two and leaves the function on top, as a cache hit does.
      // A text that fails to compile is not kept.
      lua_rawset(L, -4);
    }
  }
  if (ok) {
    PushSandbox(L);
    // Set before each run, so the snippet's global reads and writes go to the shared environment
    // instead of the game's globals.
    lua_setfenv(L, -2);
    ok = scripts->PCall("eval_script", 0, 0);
  }
  lua_settop(L, top);
  if (ok) {
    CORE_LOG(LOG_INFO, "LogicEvalScript '%.*s' ran its script", static_cast<int>(name.len), name.ptr);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::LogicEvalScript);
  }
  if (!ok)
    CORE_LOG(LOG_ERROR, "LogicEvalScript (%.*s): exec '%.*s'. script error %s", static_cast<int>(name.len), name.ptr,
             static_cast<int>(text.len), text.ptr, scripts->LastError());
  return ok;
}

// Each class needs its descriptor in this list as well as its DURN_RTTI_CLASS line above.
void RegisterLogicEntityClasses() {
  for (ClassDescriptor* cd :
       {&LogicBase::s_class, &LogicCounter::s_class, &LogicTimer::s_class, &LogicMapLoad::s_class, &LogicRelay::s_class,
        &LogicBranch::s_class, &LogicConsoleCommand::s_class, &LogicEvalScript::s_class})
    Rtti::RegisterClass(cd);
}
