// What the editor's item services read of an item definition. Apart from EditorItems.cpp because the
// game data definitions and the entity core each declare an item reference of their own.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"

struct EditorItemClass {
  SharedString group;  // the base item; an item without a definition is its own group
  u32 kind = 0;        // the inventory list it is counted in
  i32 type = 0;
};
EditorItemClass EditorItemClassOf(const SharedString& itemKey);
