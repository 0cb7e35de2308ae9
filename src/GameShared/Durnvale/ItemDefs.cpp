/*
 * Keeps the item records in one function-local static list, searched from the front; the next Set
 * or Clear ends pointers from Find.
 */
#include "GameShared/Durnvale/ItemDefs.h"

namespace {

Vector<ItemDefInfo>& Defs() {
  static Vector<ItemDefInfo> defs;
  return defs;
}

}  // namespace

namespace ItemDefs {

void Set(const Vector<ItemDefInfo>& defs) { Defs() = defs; }

void Clear() { Defs().Clear(); }

const ItemDefInfo* Find(const SharedString& name) {
  for (const ItemDefInfo& def : Defs())
    if (def.name == name) return &def;
  return nullptr;
}

}  // namespace ItemDefs
