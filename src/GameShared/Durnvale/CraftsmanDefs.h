// What the crafting settings checks read of the craftsman definitions: each craftsman by interned name
// with the names of its recipes.
#pragma once
#include "GameShared/Durnvale/DefTable.h"

struct CraftsmanDefInfo {
  SharedString name;
  Vector<SharedString> recipes;
  bool HasRecipe(const SharedString& recipe) const {
    for (const SharedString& r : recipes)
      if (r == recipe) return true;
    return false;
  }
};

using CraftsmanDefs = DefTable<CraftsmanDefInfo>;
