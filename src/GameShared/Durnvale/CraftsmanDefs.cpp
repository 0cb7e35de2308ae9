/*
 * Keeps the craftsman records in one function-local static list and finds them by linear scan; a
 * pointer from Find holds until the next Set or Clear.
 */
#include "GameShared/Durnvale/CraftsmanDefs.h"

namespace {

Vector<CraftsmanDefInfo>& Defs() {
  static Vector<CraftsmanDefInfo> defs;
  return defs;
}

}  // namespace

namespace CraftsmanDefs {

void Set(const Vector<CraftsmanDefInfo>& defs) { Defs() = defs; }

void Clear() { Defs().Clear(); }

const CraftsmanDefInfo* Find(const SharedString& name) {
  for (const CraftsmanDefInfo& def : Defs())
    if (def.name == name) return &def;
  return nullptr;
}

}  // namespace CraftsmanDefs
