/*
 * Keeps one rotation per name in a list searched from the front; Store overwrites a known name and
 * appends a new one, which may move the entries that pointers from Find refer to.
 */
#include "GameShared/Durnvale/QueueRotationCache.h"

namespace {

struct Entry {
  SharedString name;
  Dict rotation;
};

Vector<Entry>& Entries() {
  static Vector<Entry> entries;
  return entries;
}

}  // namespace

namespace QueueRotationCache {

void Store(const SharedString& name, const Dict& rotation) {
  for (Entry& e : Entries())
    if (e.name == name) {
      e.rotation = rotation;
      return;
    }
  Entry& e = Entries().EmplaceBack();
  e.name = name;
  e.rotation = rotation;
}

const Dict* Find(const SharedString& name) {
  for (const Entry& e : Entries())
    if (e.name == name) return &e.rotation;
  return nullptr;
}

void Reset() { Entries().Clear(); }

}  // namespace QueueRotationCache
