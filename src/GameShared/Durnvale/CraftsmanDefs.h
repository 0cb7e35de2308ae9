// What the crafting settings checks read of the craftsman definitions: each craftsman by interned name
// with the names of its recipes. The game data definitions fill it when they load; until then it is
// empty and no name is a craftsman.
//
// Game thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct CraftsmanDefInfo {
  SharedString name;
  Vector<SharedString> recipes;
  bool HasRecipe(const SharedString& recipe) const {
    for (const SharedString& r : recipes)
      if (r == recipe) return true;
    return false;
  }
};

namespace CraftsmanDefs {

void Set(const Vector<CraftsmanDefInfo>& defs);
void Clear();
const CraftsmanDefInfo* Find(const SharedString& name);

}  // namespace CraftsmanDefs
