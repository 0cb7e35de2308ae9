// Action events: a named action with a text parameter sent from one entity to another after a delay.
//
// `ActionEventQueue` lives in each world's `EntityContainer`: up to 128 queued events in insertion
// order, their 72-byte records from the container's pool "Entity/EntityContainer" and the list nodes
// from a fixed array inside the queue, so queueing allocates nothing beyond a parameter of more than
// 15 characters. Once per frame `ProcessFrame` walks the queue from the head: an event with at least
// 1e-5 s left waits (its delay falls by the frame time), any other is delivered and freed. Events that
// handlers push during the walk are reached by the same walk, so zero-delay answers arrive in the same
// frame; the walk delivers at most kMaxDeliveriesPerFrame events, so two handlers that answer each
// other cannot hold the frame forever (the rest wait for the next frame, with an ERROR).
//
// `ActionEventSpawner`s are the level designers' wiring: singly linked lists held by entities, ordered
// by ascending sort id, each entry pushing one event when its list fires, a limited (or, with
// 0xFFFFFFFF, unlimited) number of times. They come from the process-wide pool
// "Entity/ActionEventSpawner" and are read from and written to "ActionEvent" elements.
//
// Main thread only; nothing is locked.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Guid.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/PropertyValue.h"

class CVar;
class EngineEntity;
class EntityWorld;
class XmlNode;

// "Game.ActionEvent.Debug" (int, 0): non-zero logs every fired event at INFO.
extern CVar Game_ActionEvent_Debug;

struct ActionEvent {
  EntityHandle sender = kNoEntityHandle;
  EntityHandle activator = kNoEntityHandle;
  EntityHandle target = kNoEntityHandle;
  f32 delay = 0.0f;  // seconds left
  String action;
  PropertyValue parameter;  // text, or none for an empty parameter
};
static_assert(sizeof(ActionEvent) == 72);

class ActionEventQueue {
 public:
  static constexpr u32 kCapacity = 128;
  static constexpr f32 kDueBelow = 0.00001f;
  static constexpr u32 kMaxDeliveriesPerFrame = 1024;
  static constexpr u32 kRecordPageBytes = 32768;

  ActionEventQueue();
  ~ActionEventQueue();
  ActionEventQueue(const ActionEventQueue&) = delete;
  ActionEventQueue& operator=(const ActionEventQueue&) = delete;

  // Queues an event; with all 128 nodes in use it is dropped with an ERROR.
  void Push(EntityHandle activator, EntityHandle sender, EntityHandle target, f32 delay, StringView action,
            StringView parameter);
  // The per-frame walk (see above).
  void ProcessFrame(f32 dt);
  // Frees every queued event without delivering it (also from a handler during the walk, which then
  // ends).
  void Clear();
  u32 Count() const { return m_count; }

  // Delivers one event now: resolves the three handles, logs (Game.ActionEvent.Debug), warns about a
  // missing or replicated target, then lets the target accept it.
  static void Fire(const ActionEvent& event);
  // Delivers at once, without queue, sender, activator or delay.
  static void FireNow(EngineEntity* target, StringView action, StringView parameter);
  // "sender '%s', activator '%s', target '%s:%s(%s)'".
  static const char* FormatEvent(StaticString512_t& text, const ActionEvent& event);

  const ObjectPool& RecordPool() const { return m_records; }

 private:
  struct Node {
    Node* next;
    Node* prev;
    ActionEvent* record;
  };
  void Unlink(Node* node);

  ObjectPool m_records;
  Node m_nodes[kCapacity];
  Node* m_freeNodes = nullptr;
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  u32 m_count = 0;
  u32 m_clears = 0;  // raised by Clear, so that a walk whose handler cleared the queue stops
};

struct ActionEventSpawner {
  static constexpr u32 kUnlimited = 0xFFFFFFFFu;

  ActionEventSpawner* next = nullptr;
  Guid guid;
  Guid target;  // special values: last byte 01 (or null) none, 02 the activator, 03 the sender
  String action;
  String parameters;
  f32 delay = 0.0f;     // seconds
  u32 timesToFire = 1;  // remaining firings, kUnlimited for no limit
  i32 sortId = 0;

  // Pushes one event per spawner of the list, in list order; a spawner whose count runs out leaves
  // the list and goes back to the pool. A count of 0 fires once and then never runs out.
  static void FireList(ActionEventSpawner*& list, EntityWorld& world, EngineEntity* activator, EngineEntity* sender);
  // Reads one "ActionEvent" element into a new spawner inserted by sort id (before equal ones).
  // False, with an ERROR naming the entity, without a target or an action.
  static bool ReadFromXml(ActionEventSpawner*& list, const XmlNode& element, StringView entityName);
  static void WriteToXml(const ActionEventSpawner& spawner, XmlNode& element, StringView spawnerName);
  // Returns every spawner of the list to the pool.
  static void FreeList(ActionEventSpawner*& list);

  // The process-wide pool, made by EntitySystem::Init.
  static void InitPool();
  static ObjectPool& Pool();
};
static_assert(sizeof(ActionEventSpawner) <= 120);
