/*
 * Holds the queue names together with a loaded flag, so that a list loaded with no queues can be
 * told from one not filled yet; Set and Clear change both.
 */
#include "GameShared/Durnvale/MatchmakingQueueDefs.h"

namespace {

struct QueueList {
  Vector<SharedString> names;
  bool loaded = false;
};

QueueList& List() {
  static QueueList list;
  return list;
}

}  // namespace

namespace MatchmakingQueueDefs {

void Set(const Vector<SharedString>& names) {
  List().names = names;
  List().loaded = true;
}

void Clear() {
  List().names.Clear();
  List().loaded = false;
}

bool IsLoaded() { return List().loaded; }

bool IsDefined(const SharedString& name) {
  for (const SharedString& queue : List().names)
    if (queue == name) return true;
  return false;
}

}  // namespace MatchmakingQueueDefs
