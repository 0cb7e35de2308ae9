/*
 * Keeps one ordered list of listeners and tells them, in order of adding, when a level has loaded
 * or been reset. The pointers are not owned, so a listener must be removed before it is destroyed.
 */
#include "Game/App/LevelListeners.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<LevelListener*>& List() {
  static std::vector<LevelListener*> list;
  return list;
}

// Over a copy: a listener told may add or remove listeners; one removed before its turn is skipped.
template <class Call>
void Notify(Call call) {
  // A listener added during a round is not in the copy and is first told in the next round.
  const std::vector<LevelListener*> snapshot = List();
  for (LevelListener* l : snapshot)
    if (std::find(List().begin(), List().end(), l) != List().end()) call(*l);
}
}  // namespace

void LevelListeners::Add(LevelListener* listener) {
  // Null and repeated additions are ignored, so each listener is told once per event.
  if (listener && std::find(List().begin(), List().end(), listener) == List().end()) List().push_back(listener);
}

void LevelListeners::Remove(LevelListener* listener) {
  auto it = std::find(List().begin(), List().end(), listener);
  if (it != List().end()) List().erase(it);
}

void LevelListeners::NotifyLoaded(const LevelLoadRequest& request) {
  Notify([&](LevelListener& l) { l.OnLevelLoaded(request); });
}

void LevelListeners::NotifyReset(bool reload) {
  Notify([&](LevelListener& l) { l.OnLevelReset(reload); });
}

u32 LevelListeners::Count() { return static_cast<u32>(List().size()); }
