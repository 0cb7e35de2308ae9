/*
 * Looks an item key up in the game definitions; an unknown key keeps itself as group, with kind
 * and type 0.
 */
#include "Game/Editor/EditorItemClass.h"

#include "GameShared/GameDefinitions.h"

EditorItemClass EditorItemClassOf(const SharedString& itemKey) {
  EditorItemClass c;
  c.group = itemKey;
  if (const ItemDefInfo* def = GameDefinitions::Get().FindItem(itemKey)) {
    if (!def->baseDef.Empty()) c.group = def->baseDef;
    c.kind = def->inventoryKind;
    c.type = def->itemType;
  }
  return c;
}
