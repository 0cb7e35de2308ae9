// The hangar the player is in, as the hangar windows keep it: registered in the game services table
// (GameServicesLocator, id kHangarServiceId). The level loading asks it which hangar's assets a level
// change may keep. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"

class HangarService {
 public:
  virtual ~HangarService() = default;
  // The current hangar's name and its variant (its environment preset; -1 for none).
  virtual void CurrentHangar(SharedString& name, i32& variant) const = 0;
};
