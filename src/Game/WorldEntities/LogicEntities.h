// Logic entities: the invisible level entities a designer wires a map's logic with, through outputs
// (action-event lists the level connects to other entities' actions) and actions (rows that action
// events reach by name). A counter, a timer, a map-load trigger, a relay, a boolean branch, a console
// command and a script snippet; the relationship switch is LogicChangeRelationship.
//
// Outputs never call a handler directly: each connection queues one action event, so a chain of logic
// entities advances by at least one queue pass per hop and a loop cannot recurse. In level-editing
// mode timers and map-load triggers stay idle. Game thread only.
//
// Map data runs with less than the console's rights: a console command that quits, runs a file,
// binds keys or changes a cheat or read-only variable is refused, and script snippets run in an
// environment without io, os, package, debug or the loaders that would leave it; the game's tables
// they read (string, math, the game's helpers) are read-only proxies, so a map cannot change them.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityActions.h"

struct ActionEventSpawner;
class DebugDrawView;

class LogicBase : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kMarkerScale = 0.3f;
  static constexpr u32 kMarkerColour = 0x90FF0000u;

  // One marker at the entity's position.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

 protected:
  // Pushes one action event per connection of `list`, this entity the caller.
  void FireOutput(ActionEventSpawner*& list, EngineEntity* activator);
  // Leaves the level; during the think pass after it, so the pass never meets a removed entity.
  void RemoveSelf();
};

class LogicCounter : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicCounter();
  ~LogicCounter() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // The update every counter action ends in (reached outputs, clamp, changed output).
  void ApplyValue(f32 value, EngineEntity* activator);
  // "Divide": by 0 logs and re-applies the current value.
  void Divide(f32 by, EngineEntity* activator);

  f32 m_curValue = 0.0f;
  f32 m_maxValue = 1.0f;
  f32 m_minValue = -1.0f;
  bool m_reachedMax = false;
  bool m_reachedMin = false;
  ActionEventSpawner* m_onChangedValue = nullptr;
  ActionEventSpawner* m_onReachedMaxValue = nullptr;
  ActionEventSpawner* m_onReachedMinValue = nullptr;
};

class LogicTimer : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicTimer();
  ~LogicTimer() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Think() override { Fire(); }

  // "Think" and "ForceFire": nothing while disabled or editing; else fires and, still enabled, waits
  // `timeout` again.
  void Fire();
  void SetEnabled(bool on);
  void ResetTimer();
  void SetTimeout(f32 timeout);

  bool m_disabled = false;
  f32 m_timeout = 0.0f;
  ActionEventSpawner* m_onTimer = nullptr;
};

class LogicMapLoad : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicMapLoad();
  ~LogicMapLoad() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The first think outside level editing fires "OnLoad" and removes the entity.
  void Think() override;

  ActionEventSpawner* m_onLoad = nullptr;
};

class LogicRelay : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicRelay();
  ~LogicRelay() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // Fires the output with the relay as activator, whatever its switches (the hangar's preview start).
  void Fire();
  // "Trigger": nothing while disabled; removes the relay after firing when `remove_on_fire` is set.
  void Trigger(EngineEntity* activator);

  bool m_disabled = false;
  bool m_removeOnFire = false;
  ActionEventSpawner* m_onTrigger = nullptr;
};

class LogicBranch : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicBranch();
  ~LogicBranch() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // Fires "OnTrue" or "OnFalse" by the value.
  void Test(EngineEntity* activator);

  bool m_value = false;
  ActionEventSpawner* m_onTrue = nullptr;
  ActionEventSpawner* m_onFalse = nullptr;
};

class LogicConsoleCommand : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicConsoleCommand();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // "ExecCommand": queues the text and a line end and runs the command buffer; a refused text is
  // logged (ERROR) and nothing is queued.
  void ExecCommand(StringView text);
  // Why map data may not run `text` (null when it may): quit, exec and bind, a cheat or read-only
  // variable set directly or through set, seta, toggle or incVar, an alias that would do one of
  // these (or nests too deep), an alias defined to do one, or a "$(" substitution, which could turn
  // into any of them only when it runs.
  static const char* Refusal(StringView text);
};

class LogicEvalScript : public LogicBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  LogicEvalScript();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // "Eval": runs the text as the chunk "eval_script" in the map environment (see above); empty text,
  // load and run failures are logged; the script stack is restored in every case. False on failure.
  bool Eval(StringView text);
  // The globals a snippet cannot reach.
  static bool IsHiddenGlobal(StringView name);
};

// Puts the logic classes in the class registry (bases first); a second call changes nothing.
void RegisterLogicEntityClasses();
