// The sub-part entities of a part made of several (a multi-part part) and which of them are enabled:
// bit i of the flag byte for entry i (entries from 8 on count as disabled). The car parts' code fills it
// as it spawns and equips the sub-parts and sets the part's hit-shapes dirty mark when their state
// changes; the car reads it for the sub-part bodies of its compound and their hit shapes. Main thread.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

struct MultiPartComponent {
  Vector<EntityHandle> entries;
  u8 flags = 0;
};
