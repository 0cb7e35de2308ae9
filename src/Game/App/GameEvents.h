// Game events for Lua handler tables.
//
// A script registers a table under a name (`Sys_RegisterGameEventsHandler`); every event the game
// reports calls the table's function named like the event as a method, with the event's parameter
// table. Events go out at once (`CallEvent`) or wait in a queue for the next game-logic update
// (`QueueEvent`, `ProcessQueue`); every update also calls each handler's per-frame function
// (`SV_OnUpdate`, or `CL_OnUpdate` on a network client). A handler's id is the FNV-1a 32 hash of its
// name; unregistering marks the record and the next update erases it, so a handler may unregister
// itself while it runs. One object per process, made and dropped with the world systems; every user
// checks `Get()` first.
//
// Main thread only.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"

class GameEvents {
 public:
  static constexpr u32 kRefused = 0xFFFFFFFFu;
  static constexpr u32 kMaxEventName = 64;
  static constexpr u32 kMinQueueBudget = 1024;

  GameEvents() = default;
  // Destroying it while a dispatch runs is a broken invariant.
  ~GameEvents();
  GameEvents(const GameEvents&) = delete;
  GameEvents& operator=(const GameEvents&) = delete;

  static u32 HandlerId(StringView name);

  // The id, or kRefused while a dispatch runs (logged). A name already registered keeps its place
  // and takes the new table (logged as a warning). The table must be valid.
  u32 RegisterHandler(StringView name, ScriptTable table);
  // False (logged as a warning) for an unknown id.
  bool UnregisterHandler(u32 id);
  void CallEvent(const char* name, const ScriptTable& params);
  void QueueEvent(const char* name, ScriptTable params = ScriptTable());
  void ProcessQueue();
  // Calls the per-frame function of the role; returns the number of handler records.
  u32 Update(f32 dt, bool client);
  void EraseRemoved();
  void DropAll();

  u32 HandlerCount() const { return static_cast<u32>(m_handlers.size()); }
  u32 PendingCount() const { return static_cast<u32>(m_queue.size()); }
  bool InUpdate() const { return m_inUpdate; }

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
    std::string name;
    ScriptTable params;
  };
  // Calls table[event](table, params) protected; an error is logged and the caller goes on.
  static void CallHandler(const Handler& h, const char* event, const ScriptTable& params);

  std::vector<Handler> m_handlers;
  std::deque<Event> m_queue;
  bool m_inUpdate = false;

  static GameEvents* s_instance;
};
