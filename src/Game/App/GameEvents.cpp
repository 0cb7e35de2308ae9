/*
 * Keeps Lua handler tables in registration order and calls the function named after an event on
 * each of them, either at once or from a queue. Every delivery ends in CallHandler, reached
 * through CallEvent or through the per-frame Update. Both set m_inUpdate while they walk the
 * handler list, and that flag blocks registration, erasing and dropping, which would move or free
 * records under the walk. Unregistering only sets a mark, so EraseRemoved has to run between
 * dispatches, before the queue is processed.
 */
#include "Game/App/GameEvents.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Script/ScriptSystem.h"

GameEvents* GameEvents::s_instance = nullptr;

GameEvents::~GameEvents() {
  CORE_CHECK(!m_inUpdate);
  // Only the installed object clears the global pointer, so destroying another instance leaves the
  // current one reachable.
  if (s_instance == this) s_instance = nullptr;
}

u32 GameEvents::HandlerId(StringView name) { return Fnv1a32(name); }

u32 GameEvents::RegisterHandler(StringView name, ScriptTable table) {
  CORE_CHECK(table.IsValid());
  const std::string text(name.ptr, name.len);
  if (m_inUpdate) {
    CORE_LOG(LOG_ERROR, "GameEvents: Cannot register new handler '%s' during update.", text.c_str());
    return kRefused;
  }
  // The id alone decides a match, and records marked removed match too. Registering again before
  // EraseRemoved therefore revives the old record in its old place.
  const u32 id = HandlerId(name);
  Handler* record = nullptr;
  for (Handler& h : m_handlers) {
    if (h.id == id) {
      CORE_LOG(LOG_WARNING, "GameEvents: Handler %x '%s' already exist. Overwrite", id, h.name.c_str());
      record = &h;
      break;
    }
  }
  if (!record) record = &m_handlers.emplace_back();
  record->id = id;
  record->name = text;
  record->removed = false;
  // Taken once: a per-frame function added to the table later is not seen until it registers again.
  record->hasServerUpdate = table.GetFieldType("SV_OnUpdate") == ScriptValueType::Function;
  record->hasClientUpdate = table.GetFieldType("CL_OnUpdate") == ScriptValueType::Function;
  // Stored as a signed 32-bit value, so a hash with the top bit set becomes negative: 0xFFFFFFFE
  // is written as -2. Unregistering by table casts it back to the same u32.
  table.SetNumber("__event_handler_id", static_cast<double>(static_cast<i32>(id)));
  table.SetString("__event_handler_name", text.c_str());
  record->table = static_cast<ScriptTable&&>(table);
  return id;
}

bool GameEvents::UnregisterHandler(u32 id) {
  for (Handler& h : m_handlers) {
    // A record already marked counts as unknown, so a second unregister before the erase returns
    // false.
    if (h.id == id && !h.removed) {
      h.removed = true;
      return true;
    }
  }
  CORE_LOG(LOG_WARNING, "GameEvents: Cannot unregister unknown handler %x", id);
  return false;
}

void GameEvents::CallHandler(const Handler& h, const char* event, const ScriptTable& params) {
  if (h.table.GetFieldType(event) != ScriptValueType::Function) return;
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = h.table.State();
  if (!scripts || scripts->State() != L) return;  // a table of a script state that is gone
  const int top = lua_gettop(L);
  h.table.Push(L);
  lua_getfield(L, -1, event);
  lua_insert(L, -2);  // function, self
  i32 args = 1;
  // An empty parameter table is not passed, so the handler's parameter is nil and Lua code must
  // not index it unchecked.
  if (params.IsValid() && !params.IsEmpty()) {
    params.Push(L);
    args = 2;
  }
  if (!scripts->PCall(StringView(event), args, 0)) CORE_LOG(LOG_ERROR, "%s", scripts->LastError());
  // Restores the stack height whatever the call left behind, an error included.
  lua_settop(L, top);
}

void GameEvents::CallEvent(const char* name, const ScriptTable& params) {
  // A handler may raise another event from inside its call. Only the outermost dispatch clears the
  // flag, so the list stays locked until the outer loop ends.
  const bool outer = !m_inUpdate;
  m_inUpdate = true;
  // By index, the bound read again each step: a handler may add nothing but may mark records removed.
  for (size_t i = 0; i < m_handlers.size(); ++i) {
    if (m_handlers[i].removed) continue;
    const Handler h = m_handlers[i];  // the call may not move the vector, but keeps its own reference
    CallHandler(h, name, params);
  }
  if (outer) m_inUpdate = false;
}

void GameEvents::QueueEvent(const char* name, ScriptTable params) {
  std::string text(name ? name : "");
  // A longer name is cut to its first 64 bytes, and handlers are then looked up by the cut name.
  if (text.size() > kMaxEventName) text.resize(kMaxEventName);
  m_queue.push_back({static_cast<std::string&&>(text), static_cast<ScriptTable&&>(params)});
}

void GameEvents::ProcessQueue() {
  // Handlers may queue more events while this runs, and those are delivered in the same pass. The
  // budget stops events that keep queueing each other: 3 waiting events give 30, raised to 1024,
  // while 200 give 2000. What is left stays queued for the next call.
  u32 budget = static_cast<u32>(m_queue.size()) * 10;
  if (budget < kMinQueueBudget) budget = kMinQueueBudget;
  while (!m_queue.empty() && budget > 0) {
    Event e = static_cast<Event&&>(m_queue.front());
    m_queue.pop_front();
    --budget;
    CallEvent(e.name.c_str(), e.params);
  }
  if (!m_queue.empty()) CORE_LOG(LOG_ERROR, "GameEvents: infinite loop in ProcessQueue");
}

u32 GameEvents::Update(f32 dt, bool client) {
  const bool outer = !m_inUpdate;
  m_inUpdate = true;
  const char* fn = client ? "CL_OnUpdate" : "SV_OnUpdate";
  for (size_t i = 0; i < m_handlers.size(); ++i) {
    const Handler& h = m_handlers[i];
    if (h.removed || !(client ? h.hasClientUpdate : h.hasServerUpdate)) continue;
    // Each handler gets its own table, so one that changes its parameters cannot affect the next.
    ScriptTable params = ScriptTable::CreateTable(h.table.State());
    params.SetNumber("dt", dt);
    const Handler copy = h;
    CallHandler(copy, fn, params);
  }
  if (outer) m_inUpdate = false;
  return static_cast<u32>(m_handlers.size());
}

void GameEvents::EraseRemoved() {
  CORE_CHECK(!m_inUpdate);
  std::erase_if(m_handlers, [](const Handler& h) { return h.removed; });
}

void GameEvents::DropAll() {
  CORE_CHECK(!m_inUpdate);
  m_handlers.clear();
}

// ---- script functions ----

namespace {
i32 RegisterGameEventsHandler(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status)) return status;
  GameEvents* events = GameEvents::Get();
  if (!events) return 0;
  const char* name = a.GetString(0);
  if (!name || a.GetType(1) != ScriptValueType::Table)
    return a.Fail("Sys_RegisterGameEventsHandler: expects a string and a table");
  // A registration refused during a dispatch reaches the script as 4294967295, not as nil.
  a.PushNumber(events->RegisterHandler(StringView(name), a.GetTable(1)));
  return 0;
}

i32 UnregisterGameEventsHandler(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status)) return status;
  GameEvents* events = GameEvents::Get();
  if (!events) return 0;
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
