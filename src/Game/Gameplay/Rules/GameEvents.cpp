/*
 * Carries game events into Lua handler tables, at once or through a ring queue. Direct calls and
 * queued deliveries meet in Dispatch, which pushes the shared values with BeginDispatch and lets
 * CallHandler run each live record; Update takes the same two steps with a fresh frame per
 * handler. They share the handler list and the depth count: while the depth is above zero,
 * registration is refused and unregistering only marks a record, and erasing has to wait for zero.
 * The script functions at the end reach the installed object through Get.
 */
#include "Game/Gameplay/Rules/GameEvents.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Dict.h"

GameEvents* GameEvents::s_instance = nullptr;

// The ring must never have size zero: the index arithmetic takes the remainder by its size, and
// growth doubles it.
GameEvents::GameEvents() { m_ring.resize(kInitialQueueCapacity); }

GameEvents::~GameEvents() {
  CORE_CHECK(m_depth == 0);
  // Another object may have been installed since; its pointer is left alone.
  if (s_instance == this) s_instance = nullptr;
}

u32 GameEvents::HandlerId(StringView name) { return Fnv1a32(name); }

u32 GameEvents::RegisterHandler(StringView name, ScriptTable table) {
  CORE_CHECK(table.IsValid());
  const std::string text(name.ptr, name.len);
  // Adding a record could move the whole list while CallHandler still holds a reference into it.
  if (m_depth > 0) {
    CORE_LOG(LOG_ERROR, "GameEvents: Cannot register new handler '%s' during update.", text.c_str());
    return kRefused;
  }
  const u32 id = HandlerId(name);
  if (id == kRefused) {
    // Its id could not be told from a refusal, so the script could never address it.
    CORE_LOG(LOG_ERROR, "GameEvents: Cannot register handler '%s': its id is the refusal value %x.", text.c_str(),
             id);
    return kRefused;
  }
  Handler* record = nullptr;
  // Records marked as removed match too, so registering again before the next erase revives the
  // record in its old place. The match is by hash alone, so another name with the same hash would
  // also take the record over.
  for (Handler& h : m_handlers) {
    if (h.id == id) {
      CORE_LOG(LOG_WARNING, "GameEvents: Handler %x '%s' already exist. Overwrite", id, h.name.c_str());
      record = &h;
      break;
    }
  }
  if (!record) {
    record = &m_handlers.emplace_back();
    if (kVerbosity >= 2) CORE_LOG(LOG_INFO, "GameEvents: Register script handler %x '%s'", id, text.c_str());
  }
  record->id = id;
  record->name = text;
  record->removed = false;
  // Taken once: a per-frame function added to the table later is not seen until it registers again.
  record->hasServerUpdate = table.GetFieldType("SV_OnUpdate") == ScriptValueType::Function;
  record->hasClientUpdate = table.GetFieldType("CL_OnUpdate") == ScriptValueType::Function;
  // Stored as a signed 32-bit value, the form in which unregistering by table reads it back: id
  // 0x80000001 is kept as -2147483647.
  table.SetNumber("__event_handler_id", static_cast<double>(static_cast<i32>(id)));
  table.SetString("__event_handler_name", text.c_str());
  // Moved last, because the reads and writes above still need `table`.
  record->table = static_cast<ScriptTable&&>(table);
  return id;
}

// Only marks the record, so it may be called from a running handler. A second call for the same id
// finds nothing live and is reported as unknown.
bool GameEvents::UnregisterHandler(u32 id) {
  for (Handler& h : m_handlers) {
    if (h.id == id && !h.removed) {
      h.removed = true;
      if (kVerbosity >= 2) CORE_LOG(LOG_INFO, "GameEvents: Unregister script handler %x '%s'", id, h.name.c_str());
      return true;
    }
  }
  CORE_LOG(LOG_WARNING, "GameEvents: Cannot unregister unknown handler %x", id);
  return false;
}

// On success it leaves two or three values on the Lua stack, which the caller must drop by setting
// the top to errorHandler - 1. The indexes are absolute, so they hold while CallHandler pushes
// more above them.
bool GameEvents::BeginDispatch(const char* name, const ScriptTable& params, DispatchFrame& frame) {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return false;
  lua_State* L = scripts->State();
  frame.L = L;
  scripts->PushErrorHandler();
  frame.errorHandler = lua_gettop(L);
  lua_pushstring(L, name);
  frame.name = lua_gettop(L);
  frame.params = 0;
  // An empty table, or one from another script state, counts as no parameters, and the handlers
  // then get only their own table.
  if (params.IsValid() && params.State() == L && !params.IsEmpty()) {
    params.Push(L);
    frame.params = lua_gettop(L);
  }
  return true;
}

void GameEvents::CallHandler(const Handler& h, const DispatchFrame& frame, Dict* answers) {
  lua_State* L = frame.L;
  if (h.table.State() != L) return;  // a table of a script state that is gone
  // Every path below returns to this height, so the next handler finds the frame's values where
  // they were.
  const int top = lua_gettop(L);
  h.table.Push(L);
  lua_pushvalue(L, frame.name);
  lua_rawget(L, -2);  // raw, as the per-frame flags were read at registration
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_settop(L, top);
    return;
  }
  lua_insert(L, -2);  // function, self
  i32 args = 1;
  if (frame.params) {
    lua_pushvalue(L, frame.params);
    args = 2;
  }
  if (lua_pcall(L, args, answers ? 1 : 0, frame.errorHandler) != 0) {
    // lua_tostring gives null for an error value that is neither a string nor a number, hence the
    // fallback text.
    const char* message = lua_tostring(L, -1);
    ScriptSystem* scripts = ScriptSystem::Get();
    scripts->SetLastError("%s", message ? message : "#undefined error#");
    ScriptSystem::ConsoleLine("%s", scripts->LastError());
    CORE_LOG(LOG_ERROR, "%s", scripts->LastError());
  } else if (answers && lua_type(L, -1) == LUA_TTABLE) {
    const ScriptTable answer = ScriptTable::FromStack(L, -1);
    Dict converted;
    // The entry is made only after the conversion succeeds, so a failed one leaves no empty answer
    // behind.
    if (answer.ToDict(converted)) answers->GetOrAdd(SharedStringKey(h.name.c_str())).SetDictMove(converted);
  }
  lua_settop(L, top);
}

// An emptiness test would not do: records marked as removed stay in the list until EraseRemoved.
bool GameEvents::HasLiveHandler() const {
  for (const Handler& h : m_handlers)
    if (!h.removed) return true;
  return false;
}

void GameEvents::Dispatch(const char* name, const ScriptTable& params, Dict* answers) {
  // Nobody to call: not even the event's name goes into the script state.
  if (!HasLiveHandler()) return;
  DispatchFrame frame;
  if (!BeginDispatch(name, params, frame)) return;
  // The stack height before BeginDispatch, restored at the end so that nested dispatches leave the
  // outer one's values untouched.
  const int base = frame.errorHandler - 1;
  ++m_depth;
  // By index, the bound read again each step. While a dispatch runs no record is added, moved or
  // erased (registration is refused, erasing traps), only marked removed; the call keeps the table
  // alive on the stack, so the record is read in place.
  for (size_t i = 0; i < m_handlers.size(); ++i) {
    if (m_handlers[i].removed) continue;
    CallHandler(m_handlers[i], frame, answers);
  }
  --m_depth;
  lua_settop(frame.L, base);
}

void GameEvents::CallEvent(const char* name, const ScriptTable& params) { Dispatch(name, params, nullptr); }

void GameEvents::CallEventCollect(const char* name, const ScriptTable& params, Dict& out) {
  Dispatch(name, params, &out);
}

// The reference points into the ring and holds only until the next push, which may replace the
// ring. Callers fill it in at once.
GameEvents::Event& GameEvents::PushBack(const char* name) {
  const u32 capacity = static_cast<u32>(m_ring.size());
  if (m_pending == capacity) {
    // Full: unwrap into a ring twice as large, oldest first.
    std::vector<Event> grown(static_cast<size_t>(capacity) * 2);
    // With a capacity of 64 and the head at 60, the event in slot 60 moves to 0 and the one in
    // slot 0 moves to 4.
    for (u32 i = 0; i < m_pending; ++i) grown[i] = static_cast<Event&&>(m_ring[(m_head + i) % capacity]);
    m_ring.swap(grown);
    m_head = 0;
  }
  Event& slot = m_ring[(m_head + m_pending) % m_ring.size()];
  slot.name = name ? name : "";  // cut to the record's 64 characters
  // Slots are reused, so the last event's table and count must go. Old numbers may stay, since
  // numberCount bounds what is read.
  slot.params = ScriptTable();
  slot.numberCount = 0;
  ++m_pending;
  return slot;
}

void GameEvents::QueueEvent(const char* name, ScriptTable params) {
  PushBack(name).params = static_cast<ScriptTable&&>(params);
}

void GameEvents::QueueEvent(const char* name, std::initializer_list<EventNumber> numbers) {
  // Checked before the slot is taken, as the copy below has no bound of its own.
  CORE_CHECK(numbers.size() <= kMaxEventNumbers);
  Event& slot = PushBack(name);
  for (const EventNumber& n : numbers) slot.numbers[slot.numberCount++] = n;
}

ScriptTable GameEvents::NumberTable(const EventNumber* numbers, u32 count) {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return ScriptTable();
  ScriptTable params = ScriptTable::CreateTable(scripts->State(), static_cast<i32>(count));
  for (u32 i = 0; i < count; ++i) params.SetNumber(numbers[i].key, numbers[i].value);
  return params;
}

void GameEvents::CallEvent(const char* name, std::initializer_list<EventNumber> numbers) {
  CORE_CHECK(numbers.size() <= kMaxEventNumbers);
  // Nobody to call: no table is made.
  if (!HasLiveHandler()) return;
  CallEvent(name, NumberTable(numbers.begin(), static_cast<u32>(numbers.size())));
}

// Needs at least one pending event. It returns the event by value because a handler may queue more
// during delivery, which can reuse the slot or replace the ring.
GameEvents::Event GameEvents::PopFront() {
  Event& slot = m_ring[m_head];
  Event e{slot.name, static_cast<ScriptTable&&>(slot.params), {}, slot.numberCount};
  for (u32 i = 0; i < slot.numberCount; ++i) e.numbers[i] = slot.numbers[i];
  m_head = (m_head + 1) % static_cast<u32>(m_ring.size());
  --m_pending;
  return e;
}

void GameEvents::ProcessQueue() {
  // Fixed at the start, since handlers can queue events that are delivered in this same loop, and
  // one that requeues itself would never let it end. With 3 pending the limit is 30, raised to
  // 1024; with 200 it is 2000.
  u32 budget = m_pending * 10;
  if (budget < kMinQueueBudget) budget = kMinQueueBudget;
  while (m_pending > 0 && budget > 0) {
    --budget;
    Event e = PopFront();
    // Tested again for each event, because an earlier delivery may have unregistered the last
    // handler.
    if (e.numberCount > 0 && !e.params.IsValid() && HasLiveHandler()) e.params = NumberTable(e.numbers, e.numberCount);
    CallEvent(e.name.c_str(), e.params);
  }
  if (m_pending > 0) {
    CORE_LOG(LOG_ERROR, "GameEvents: infinite loop in ProcessQueue");
    if (kVerbosity >= 2) LogRemainingEvents();
  }
}

void GameEvents::LogRemainingEvents() const {
  StaticString<2048> names;
  for (u32 i = 0; i < m_pending; ++i) {
    names.Append('\n');
    names.Append(m_ring[(m_head + i) % m_ring.size()].name.View());
  }
  CORE_LOG(LOG_INFO, "ProcessQueue = %s", names.c_str());
}

// Handlers without the role's function are skipped by their flags, with no script work. The count
// returned includes records marked as removed, and it is returned even without a script system.
u32 GameEvents::Update(f32 dt, bool client) {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return static_cast<u32>(m_handlers.size());
  // Counts as a dispatch, so a per-frame function cannot register handlers either.
  ++m_depth;
  const char* fn = client ? "CL_OnUpdate" : "SV_OnUpdate";
  for (size_t i = 0; i < m_handlers.size(); ++i) {
    const Handler& h = m_handlers[i];
    if (h.removed || !(client ? h.hasClientUpdate : h.hasServerUpdate)) continue;
    // A table of its own for each: a handler may keep or change what it was given.
    ScriptTable params = ScriptTable::CreateTable(scripts->State());
    params.SetNumber("dt", dt);
    DispatchFrame frame;
    BeginDispatch(fn, params, frame);
    CallHandler(h, frame, nullptr);
    // Each round of the loop pushes a frame of its own, which would pile up on the Lua stack if it
    // were not dropped here.
    lua_settop(frame.L, frame.errorHandler - 1);
  }
  --m_depth;
  return static_cast<u32>(m_handlers.size());
}

// Erasing shifts the records that Dispatch and Update walk by index, so it must not happen while
// either runs.
void GameEvents::EraseRemoved() {
  CORE_CHECK(m_depth == 0);
  std::erase_if(m_handlers, [](const Handler& h) { return h.removed; });
}

// Only the handler records go; the queue keeps its pending events and their tables.
void GameEvents::DropAll() {
  CORE_CHECK(m_depth == 0);
  m_handlers.clear();
}

// ---- script functions ----

namespace {
i32 RegisterGameEventsHandler(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Table, &status))
    return status;
  GameEvents* events = GameEvents::Get();
  if (!events) return 0;
  const char* name = a.GetString(0);
  a.PushNumber(events->RegisterHandler(StringView(name), a.GetTable(1)));
  return 0;
}

// Takes an id, a name, which is hashed to its id, or the handler table itself, which carries the
// id written at registration.
i32 UnregisterGameEventsHandler(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status)) return status;
  GameEvents* events = GameEvents::Get();
  if (!events) return 0;
  // 64 bits wide so that -1 can mean no usable argument: a hashed name widens to a value of zero
  // or more and cannot be mistaken for it.
  i64 id = -1;
  switch (a.GetType(0)) {
    case ScriptValueType::Number: id = a.GetInt(0); break;
    case ScriptValueType::String: id = GameEvents::HandlerId(StringView(a.GetString(0))); break;
    case ScriptValueType::Table: {
      ScriptTable t = a.GetTable(0);
      i32 v = -1;
      id = t.GetInt("__event_handler_id", v) ? v : -1;
      break;
    }
    default: break;
  }
  if (id == -1) {
    CORE_LOG(LOG_ERROR, "GameEvents: Sys_UnregisterGameEventsHandler. Invalid params");
    return 0;
  }
  // The cast keeps the low 32 bits and so undoes the signed form kept in the table: -2147483647
  // becomes 0x80000001 again.
  events->UnregisterHandler(static_cast<u32>(id));
  return 0;
}

const ScriptFunctionDesc kRegisterDesc = {"Sys_RegisterGameEventsHandler",
                                          "uint32_t Sys_RegisterGameEventsHandler(string name, table handlerTab)", "",
                                          &RegisterGameEventsHandler};
const ScriptFunctionDesc kUnregisterDesc = {"Sys_UnregisterGameEventsHandler",
                                            "void Sys_UnregisterGameEventsHandler(any idOrNameOrHandlerTab)", "",
                                            &UnregisterGameEventsHandler};
ScriptFunctionLink s_registerLink(&kRegisterDesc);
ScriptFunctionLink s_unregisterLink(&kUnregisterDesc);
}  // namespace
