// The actions level logic and script events can fire at every game entity (by their event names):
// "Remove", "EnableDrawing" and "DisableDrawing" (the entity with its whole tree), "EnableAi" and
// "DisableAi" (the entity and its direct children), "SetDamageable", "SetUndamageable",
// "SetRenderPin0" (the model item's render pin 0, item flag 14, to the parameter), "ClearTargetEvents",
// which has no behaviour here (classes that keep target events give it one), "EmitDeathEffect" and
// "EmitDeathEffectAndRemove".
// The table is `BaseEntity`'s once the game entity layer's hooks are installed; derived classes'
// tables name it as their base.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/PropertyTable.h"

class BaseEntity;

extern const PropertyTable kBaseEntityActions;

// The model item flag "SetRenderPin0" sets.
constexpr u32 kRenderPin0ItemFlag = 14;

// The readings of an action's parameter: as float (an integer converts, a text is parsed), as integer
// (a float truncates, a text is parsed), as unsigned (the integer's bits, an unsigned kept whole) and
// as text. A missing parameter reads as 0 or empty.
f32 ActionParamFloat(const ActionCallContext& context);
i32 ActionParamInt(const ActionCallContext& context);
u32 ActionParamUInt(const ActionCallContext& context);
StringView ActionParamText(const ActionCallContext& context);

// The death effect with the entity's velocity (its body's, else its parent's): played here for an
// entity without network id, by the server (and sent to its clients) for a replicated one; a client
// copy shows nothing of its own. True when it was played.
bool EmitDeathEffect(BaseEntity& entity);
// Sets the flag of the entity's model item; false when its scene item is no model item.
bool SetRenderPin0(BaseEntity& entity, u32 value);

// What the table's actions did in the process: how many ran and how many of its actions ran at all
// (the battle run's summary prints them). Main thread.
struct EntityActionFigures {
  u32 runs = 0;
  u32 kinds = 0;
  u32 kindMask = 0;  // bit i: the table's row i ran
};
const EntityActionFigures& EntityActionCounts();
void ResetEntityActionCounts();
