// The actions level logic and script events can fire at every game entity (by their event names):
// "Remove", "EnableDrawing" and "DisableDrawing" (the entity with its whole tree), "EnableAi" and
// "DisableAi" (the entity and its direct children), "SetDamageable", "SetUndamageable", and
// "ClearTargetEvents", which has no behaviour here (classes that keep target events give it one).
// The table is `BaseEntity`'s once the game entity layer's hooks are installed; derived classes'
// tables name it as their base.
#pragma once
#include "Engine/Entity/PropertyTable.h"

extern const PropertyTable kBaseEntityActions;
