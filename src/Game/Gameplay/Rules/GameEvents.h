// Game events for Lua handler tables.
//
// A script registers a table under a name (`Sys_RegisterGameEventsHandler`); every event the game
// reports calls the table's function named like the event as a method, with the event's parameter
// table. Events go out at once (`CallEvent`), wait in a queue for the next game-logic update
// (`QueueEvent`, `ProcessQueue`), or ask every handler for an answer (`CallEventCollect`); every
// update also calls each handler's per-frame function (`SV_OnUpdate`, or `CL_OnUpdate` on a network
// client). A handler's id is the FNV-1a 32 hash of its name (0xFFFFFFFF is the refusal, so a name
// hashing to it is refused); unregistering marks the record and the next update erases it, so a
// handler may unregister itself while it runs. Dispatches nest (a handler may report an event): a
// depth count, not a flag, tells when the outermost one ends. One object per process, made and
// dropped with the world systems; every user checks `Get()` first.
//
// Queued events live in a ring of records that only grows (64 at first, doubling, order kept); a
// record holds its name inline (at most 64 characters, a longer one is cut), so queueing allocates
// nothing once the ring has room. An event whose parameters are a few numbers keeps them in its record
// and gets its table at delivery, only when a handler is registered then; with no handler, a dispatch
// touches no script state at all.
//
// Main thread only.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"

class Dict;

class GameEvents {
 public:
  static constexpr u32 kRefused = 0xFFFFFFFFu;
  static constexpr u32 kMaxEventName = 64;
  static constexpr u32 kMinQueueBudget = 1024;
  static constexpr u32 kInitialQueueCapacity = 64;
  // Lines marked level 2 (registrations, the names left in a runaway queue) are written only when the
  // level is raised to 2.
  static constexpr u32 kVerbosity = 1;

  GameEvents();
  // Destroying it while a dispatch runs is a broken invariant.
  ~GameEvents();
  GameEvents(const GameEvents&) = delete;
  GameEvents& operator=(const GameEvents&) = delete;

  static u32 HandlerId(StringView name);

  // The id, or kRefused while a dispatch runs or for a name whose id would be the refusal (logged). A
  // name already registered keeps its place and takes the new table (logged as a warning). The table
  // must be valid.
  u32 RegisterHandler(StringView name, ScriptTable table);
  // False (logged as a warning) for an unknown id.
  bool UnregisterHandler(u32 id);
  void CallEvent(const char* name, const ScriptTable& params);
  // As CallEvent, each handler's function called for one result: a table answer is stored in `out`
  // under the handler's name; other answers, failures and handlers without the function add nothing.
  void CallEventCollect(const char* name, const ScriptTable& params, Dict& out);
  void QueueEvent(const char* name, ScriptTable params = ScriptTable());
  // A number of a queued event's parameter table; the key must outlive the queue (a literal).
  struct EventNumber {
    const char* key;
    double value;
  };
  static constexpr u32 kMaxEventNumbers = 4;
  // More than kMaxEventNumbers numbers is a broken invariant.
  void QueueEvent(const char* name, std::initializer_list<EventNumber> numbers);
  // As CallEvent with a parameter table of these numbers, made only when a handler is registered.
  // More than kMaxEventNumbers numbers is a broken invariant.
  void CallEvent(const char* name, std::initializer_list<EventNumber> numbers);
  // Delivers queued events, those queued meanwhile too, within max(10 x pending, 1024) deliveries;
  // the rest waits for the next call (logged).
  void ProcessQueue();
  // Calls the per-frame function of the role; returns the number of handler records.
  u32 Update(f32 dt, bool client);
  void EraseRemoved();
  void DropAll();

  u32 HandlerCount() const { return static_cast<u32>(m_handlers.size()); }
  u32 PendingCount() const { return m_pending; }
  u32 QueueCapacity() const { return static_cast<u32>(m_ring.size()); }
  bool InUpdate() const { return m_depth > 0; }

  static GameEvents* Get() { return s_instance; }
  static void Install(GameEvents* events) { s_instance = events; }

 private:
  struct Handler {
    u32 id;
    std::string name;
    ScriptTable table;
    bool hasServerUpdate;
    bool hasClientUpdate;
    bool removed;
  };
  struct Event {
    StaticString64_t name;
    ScriptTable params;
    EventNumber numbers[kMaxEventNumbers] = {};
    u32 numberCount = 0;
  };
  // What one dispatch pushes once for all its handlers: the error handler, the event name and the
  // parameters (nil when there are none), at these stack indexes.
  struct DispatchFrame {
    lua_State* L;
    int errorHandler;
    int name;
    int params;  // 0: no parameter argument
  };
  // Calls table[event](table[, params]) protected when the field (read raw) is a function; an error is
  // logged and the caller goes on. With `answers`, a table result is stored there under the handler's
  // name.
  static void CallHandler(const Handler& h, const DispatchFrame& frame, Dict* answers);
  // False (nothing pushed) without a script system.
  static bool BeginDispatch(const char* name, const ScriptTable& params, DispatchFrame& frame);
  void Dispatch(const char* name, const ScriptTable& params, Dict* answers);
  // A table of its own for each delivery: a handler may keep or change what it was given. Invalid
  // without a script system.
  static ScriptTable NumberTable(const EventNumber* numbers, u32 count);
  Event PopFront();
  Event& PushBack(const char* name);
  bool HasLiveHandler() const;
  void LogRemainingEvents() const;

  std::vector<Handler> m_handlers;
  std::vector<Event> m_ring;  // size is the capacity
  u32 m_head = 0;
  u32 m_pending = 0;
  u32 m_depth = 0;  // dispatches running, nested ones included

  static GameEvents* s_instance;
};
