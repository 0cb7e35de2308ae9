// Objects that follow the game logic's levels: told when a level has loaded (after its assets, before
// its entities are spawned) and when a level is reset. Listeners are held, not owned; one registered
// twice hears each change once. Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct LevelLoadRequest;

class LevelListener {
 public:
  virtual ~LevelListener() = default;
  virtual void OnLevelLoaded(const LevelLoadRequest& request) { (void)request; }
  virtual void OnLevelReset(bool reload) { (void)reload; }
};

namespace LevelListeners {
void Add(LevelListener* listener);
// A listener not registered is ignored.
void Remove(LevelListener* listener);
// In registration order; a listener may remove itself while it is told.
void NotifyLoaded(const LevelLoadRequest& request);
void NotifyReset(bool reload);
u32 Count();
}  // namespace LevelListeners
