// A blueprint slot of the user's blueprints: the container type and the slot index. Shared by the
// blueprint service, the user blueprint cache and the level road.
#pragma once
#include "Core/Base/Types.h"

// The containers (`EUserBlueprintsType`).
enum UserBlueprintsType : i32 {
  USER_BLUEPRINTS_SAVED = 0,
  USER_BLUEPRINTS_EDITABLE = 1,
  USER_BLUEPRINTS_TEMP = 2,
  USER_BLUEPRINTS_MAIN = 3,
  USER_BLUEPRINTS_NUM = 4,  // in a reference: no container
};

struct BlueprintSlotRef {
  i32 containerType = 0;
  i32 index = -1;  // -1: no slot
  bool operator==(const BlueprintSlotRef&) const = default;
  bool IsValid() const { return containerType != USER_BLUEPRINTS_NUM && index != -1; }
};
