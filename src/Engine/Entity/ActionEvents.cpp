/*
 * Delivers named actions between entities, at once or after a delay, and keeps the lists of
 * spawners that create such events. FireList turns each spawner of a list into a queued event;
 * ProcessFrame counts the delays down and passes due events to Fire, which looks up the entities
 * and calls the handler found in the target's property tables. Events hold handles instead of
 * pointers, so an entity is looked up only when its event fires. Handlers may push new events or
 * clear the queue while it is being walked, and the order of steps in ProcessFrame depends on
 * that.
 */
#include "Engine/Entity/ActionEvents.h"

#include <sys/random.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"

CVar Game_ActionEvent_Debug("Game.ActionEvent.Debug", CVAR_INT, "0");

// ==== queue ====

ActionEventQueue::ActionEventQueue()
    : m_records("Entity/EntityContainer", sizeof(ActionEvent), kRecordPageBytes, 0xFFFF, 16, nullptr) {
  // Chains all nodes into the free list, the last one ending it with null. The number of queued
  // events is therefore bounded by kCapacity.
  for (u32 i = 0; i < kCapacity; ++i) m_nodes[i].next = i + 1 < kCapacity ? &m_nodes[i + 1] : nullptr;
  m_freeNodes = &m_nodes[0];
}

ActionEventQueue::~ActionEventQueue() { Clear(); }

// Appends at the tail, so events that are due in the same frame fire in the order they were
// pushed. No handler runs from here.
void ActionEventQueue::Push(EntityHandle activator, EntityHandle sender, EntityHandle target, f32 delay,
                            StringView action, StringView parameter) {
  if (!m_freeNodes) {
    // With no free node the event is dropped. This temporary exists only to be printed, and the
    // delay is left out because FormatEvent does not show it.
    ActionEvent e;
    e.activator = activator;
    e.sender = sender;
    e.target = target;
    e.action.Assign(action);
    if (!parameter.empty()) e.parameter.SetText(parameter);
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Error: ActionEvent queue is full! Event ignored : %s", FormatEvent(text, e));
    return;
  }
  ActionEvent* record = m_records.New<ActionEvent>();
  Node* node = m_freeNodes;
  m_freeNodes = node->next;
  node->record = record;
  node->next = nullptr;
  node->prev = m_tail;
  if (m_tail)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  ++m_count;
  record->activator = activator;
  record->sender = sender;
  record->target = target;
  record->action.Assign(action);
  record->delay = delay;
  if (!parameter.empty()) record->parameter.SetText(parameter);
}

// Destroys the record and reuses `next` for the free list, so a caller has to read the following
// node first and must not touch the event afterwards.
void ActionEventQueue::Unlink(Node* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    m_head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    m_tail = node->prev;
  m_records.Delete(node->record);
  node->record = nullptr;
  node->next = m_freeNodes;
  m_freeNodes = node;
  --m_count;
}

void ActionEventQueue::ProcessFrame(f32 dt) {
  u32 delivered = 0;
  for (Node* node = m_head; node;) {
    ActionEvent* e = node->record;
    // The delay is tested before it is reduced, so an event that falls below kDueBelow in this
    // pass fires in the next one.
    if (e->delay >= kDueBelow) {
      e->delay -= dt;
      node = node->next;
      continue;
    }
    // Undelayed events pushed by handlers land behind the current node and are reached in this
    // same walk, so two handlers answering each other would never let it end. The return leaves
    // this event and those behind it queued.
    if (delivered == kMaxDeliveriesPerFrame) {
      StaticString512_t text;
      CORE_LOG(LOG_ERROR,
               "ActionEventQueue: %u events delivered this frame; the rest wait for the next frame (handlers that "
               "answer each other without delay?), next: %s",
               kMaxDeliveriesPerFrame, FormatEvent(text, *e));
      return;
    }
    ++delivered;
    // Clear raises m_clears even on an empty queue, so comparing the count before and after the
    // handler shows that this node has been recycled and must not be read.
    const u32 clears = m_clears;
    Fire(*e);
    if (m_clears != clears) return;  // the handler emptied the queue, this event included
    // The handler may have pushed events (appended after this node); only Clear removes queued ones.
    Node* next = node->next;
    Unlink(node);
    node = next;
  }
}

void ActionEventQueue::Clear() {
  ++m_clears;
  while (m_head) Unlink(m_head);
}

namespace {
StringView EntityLabel(EngineEntity* e) { return e ? e->GetName() : StringView("n/a"); }

// Searches the target's own table first and then its bases, so a row in a derived table hides one
// of the same name further down. The first match ends the search even if it is not a callable
// action, and a name found nowhere calls nothing.
void AcceptEvent(EngineEntity& target, const ActionEvent& event, EngineEntity* activator, EngineEntity* sender) {
  const StringView action(event.action.c_str(), event.action.Length());
  for (const PropertyTable* t = target.GetPropertyTable(); t; t = t->base) {
    for (u32 i = 0; i < t->count; ++i) {
      const PropertyRow& row = t->rows[i];
      if (StringView(row.name) != action) continue;
      if (!(row.flags & PropertyRow::kActionRow) || !row.handler) {
        CORE_LOG(LOG_ERROR, "AcceptEvent: bad action name");
        return;
      }
      // The handler gets a pointer to this local copy, because it may clear the queue and so
      // destroy the event while still using its parameter.
      const PropertyValue parameter = event.parameter;
      row.handler(&target, ActionCallContext{activator, sender, &parameter});
      return;
    }
  }
}
}  // namespace

// The returned pointer leads into the caller's buffer and lives only as long as that does. Handles
// are looked up again here, and an entity that is gone prints as "n/a".
const char* ActionEventQueue::FormatEvent(StaticString512_t& text, const ActionEvent& event) {
  const StringView sender = EntityLabel(EntityIdTable::Get(event.sender));
  const StringView activator = EntityLabel(EntityIdTable::Get(event.activator));
  const StringView target = EntityLabel(EntityIdTable::Get(event.target));
  const StringView action = event.action.Empty() ? StringView("<empty action name>")
                                                 : StringView(event.action.c_str(), event.action.Length());
  const StringView parameter = event.parameter.Text();
  text.Format("sender '%.*s', activator '%.*s', target '%.*s:%.*s(%.*s)'", static_cast<int>(sender.len), sender.ptr,
              static_cast<int>(activator.len), activator.ptr, static_cast<int>(target.len), target.ptr,
              static_cast<int>(action.len), action.ptr, static_cast<int>(parameter.len), parameter.ptr);
  return text.c_str();
}

void ActionEventQueue::Fire(const ActionEvent& event) {
  EngineEntity* target = EntityIdTable::Get(event.target);
  EngineEntity* activator = EntityIdTable::Get(event.activator);
  EngineEntity* sender = EntityIdTable::Get(event.sender);
  StaticString512_t text;
  if (Game_ActionEvent_Debug.Int() != 0) CORE_LOG(LOG_INFO, "ActionEventQueue: %s", FormatEvent(text, event));
  if (!target) {
    CORE_LOG(LOG_WARNING, "ActionEventQueue: target not found while firing event: %s", FormatEvent(text, event));
    return;
  }
  // A replica target only causes a warning; the event is still delivered below.
  if (target->IsReplica())
    CORE_LOG(LOG_WARNING, "ActionEventQueue: target hasn't authority while firing event: %s", FormatEvent(text, event));
  AcceptEvent(*target, event, activator, sender);
}

// Skips the queue, so the handler has run by the time this returns, with neither activator nor
// sender set. A null target ends in Fire's "target not found" warning.
void ActionEventQueue::FireNow(EngineEntity* target, StringView action, StringView parameter) {
  ActionEvent e;
  e.target = target ? target->Handle() : kNoEntityHandle;
  e.action.Assign(action);
  e.parameter.SetText(parameter);
  Fire(e);
}

// ==== spawners ====

namespace {
ObjectPool s_spawnerPool;

enum SpecialTarget : u8 { TARGET_NONE = 1, TARGET_ACTIVATOR = 2, TARGET_SENDER = 3 };

// The special value a target GUID stands for, 0 for an entity's GUID.
u8 SpecialTargetOf(const Guid& g) {
  for (u32 i = 0; i < 15; ++i)
    if (g.bytes[i]) return 0;
  return g.bytes[15] == 0 ? TARGET_NONE : (g.bytes[15] <= TARGET_SENDER ? g.bytes[15] : 0);
}

Guid RandomGuid() {
  Guid g;
  size_t got = 0;
  // getrandom may hand over fewer bytes than asked for, so the loop continues behind those already
  // filled.
  while (got < sizeof(g.bytes)) {
    const ssize_t n = getrandom(g.bytes + got, sizeof(g.bytes) - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return g;
}

void ReleaseSpawner(ActionEventSpawner* s) { ActionEventSpawner::Pool().Delete(s); }
}  // namespace

void ActionEventSpawner::InitPool() {
  // A pool without a name has not been set up yet; the test makes repeated calls harmless and lets
  // Pool() set it up on first use.
  if (!s_spawnerPool.Name()) s_spawnerPool.Init("Entity/ActionEventSpawner", 120, 0, 0xFFFF, 16, nullptr);
}

ObjectPool& ActionEventSpawner::Pool() {
  InitPool();
  return s_spawnerPool;
}

void ActionEventSpawner::FireList(ActionEventSpawner*& list, EntityWorld& world, EngineEntity* activator,
                                  EngineEntity* sender) {
  // `link` points at the pointer that leads to the current spawner, either the list head or some
  // `next`, so a used-up spawner is cut out without a special case for the first.
  ActionEventSpawner** link = &list;
  while (ActionEventSpawner* s = *link) {
    EngineEntity* target = nullptr;
    switch (SpecialTargetOf(s->target)) {
      case TARGET_NONE: break;
      case TARGET_ACTIVATOR: target = activator; break;
      case TARGET_SENDER: target = sender; break;
      default: target = world.Container().FindEntityByGuid(s->target); break;
    }
    // Queued even when no target was found; the failure is reported when the event fires. As Push
    // runs no handler, the list cannot change during this loop.
    world.Container().Events().Push(
        activator ? activator->Handle() : kNoEntityHandle, sender ? sender->Handle() : kNoEntityHandle,
        target ? target->Handle() : kNoEntityHandle, s->delay, StringView(s->action.c_str(), s->action.Length()),
        StringView(s->parameters.c_str(), s->parameters.Length()));
    if (s->timesToFire != kUnlimited) {
      // A count of 3 is seen as 3, 2 and 1 over three calls, and the spawner is removed in the
      // call that sees 1. `link` stays put after a removal because it already leads to the next
      // spawner.
      const u32 before = s->timesToFire--;
      if (before == 1) {
        *link = s->next;
        ReleaseSpawner(s);
        continue;
      }
    }
    link = &s->next;
  }
}

// A missing Guid is replaced by a random one, but a missing Target or Action rejects the element.
// Both are checked before the pool allocation, so a false return has nothing to release and leaves
// the list unchanged.
bool ActionEventSpawner::ReadFromXml(ActionEventSpawner*& list, const XmlNode& element, StringView entityName) {
  Guid guid;
  const char* guidText = element.GetAttribute("Guid");
  if (!guidText || !*guidText) {
    CORE_LOG(LOG_WARNING, "Empty 'Guid' attribute for action");
    guid = RandomGuid();
  } else {
    guid = Guid::FromString(guidText);
  }
  const char* targetText = element.GetAttribute("Target");
  if (!targetText || !*targetText) {
    CORE_LOG(LOG_ERROR, "Empty 'Target' attribute for action spawner for entity '%.*s'",
             static_cast<int>(entityName.len), entityName.ptr);
    return false;
  }
  const char* action = element.GetAttribute("Action");
  if (!action || !*action) {
    CORE_LOG(LOG_ERROR, "Empty 'Action' attribute for action spawner for entity '%.*s'",
             static_cast<int>(entityName.len), entityName.ptr);
    return false;
  }
  ActionEventSpawner* s = Pool().New<ActionEventSpawner>();
  s->guid = guid;
  s->target = Guid::FromString(targetText);
  s->action.Assign(action);
  s->parameters.Assign(element.GetAttribute("Params"));
  s->delay = element.GetFloatAttribute("Delay", 0.0f);
  s->timesToFire = element.GetUIntAttribute("TimesToFire", 1);
  s->sortId = element.GetIntAttribute("SortId", 0);
  // Keeps the list in rising sortId. The search stops at the first id that is not smaller, so a
  // new spawner goes ahead of those with an equal id: 2 added to 1, 2, 5 lands right after the 1.
  ActionEventSpawner** link = &list;
  while (*link && (*link)->sortId < s->sortId) link = &(*link)->next;
  s->next = *link;
  *link = s;
  return true;
}

// Delay 0, TimesToFire 1, SortId 0 and empty parameters are left out because ReadFromXml falls
// back to the same numbers; changing a default means changing both places.
void ActionEventSpawner::WriteToXml(const ActionEventSpawner& s, XmlNode& element, StringView spawnerName) {
  element.AppendAttribute("Guid", Guid::ToString(s.guid).c_str());
  element.AppendAttribute("Spawner").Set(spawnerName);
  element.AppendAttribute("Target", Guid::ToString(s.target).c_str());
  element.AppendAttribute("Action", s.action.c_str());
  if (!s.parameters.Empty()) element.AppendAttribute("Params", s.parameters.c_str());
  if (s.delay != 0.0f) {
    char text[64];
    // Nine significant digits are enough to read a 32-bit float back unchanged; 0.1 is written as
    // 0.100000001.
    snprintf(text, sizeof(text), "%.*g", 9, static_cast<double>(s.delay));
    element.AppendAttribute("Delay", text);
  }
  // Unlimited is written as -1 (which reads back as 0: once, then unlimited). Other counts are
  // written unsigned: as signed text a count above 2^31 would read back as 0.
  if (s.timesToFire == kUnlimited)
    element.AppendAttribute("TimesToFire").Set(-1);
  else if (s.timesToFire != 1)
    element.AppendAttribute("TimesToFire").Set(s.timesToFire);
  if (s.sortId != 0) element.AppendAttribute("SortId").Set(static_cast<int>(s.sortId));
}

void ActionEventSpawner::FreeList(ActionEventSpawner*& list) {
  while (ActionEventSpawner* s = list) {
    // The head moves on before the release, since `next` must not be read from a released spawner.
    // The caller's list pointer ends as null.
    list = s->next;
    ReleaseSpawner(s);
  }
}
