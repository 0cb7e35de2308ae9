// Small services of the garage editor's windows and parts: the bind groups of parts (parts of one bind
// group share one weapon group), item and dye availability over the current inventory service, and the
// shape kinds of part descriptions.
//
// Items are read through the game data definitions: an item's group is its base item ("base_def", its
// own name for a base item), its kind picks the inventory list it is counted in.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

// An item as the editor asks for it: the key, how many are required, and the expiry and timed mark
// of a temporary item (expiry 0: a permanent item).
struct EditorItemRef {
  SharedString itemKey;
  u32 required = 1;
  u64 expiryMs = 0;
  bool timed = false;
};

// "editor_bind_group" of the definition of the item the entity's KepItemComponent names; -1 for a
// null entity, one without the component, an unknown item or a definition without the key.
i32 GetEditorBindGroup(const EngineEntity* entity);
// When the entity has a bind group: every entity of `handles`, and the one of `extraHandle`, with the
// same bind group takes the entity's weapon group. Stale handles are skipped.
void SpreadWeaponGroup(const EngineEntity* entity, EntityHandle extraHandle, const Vector<EntityHandle>& handles);
// When the entity has a bind group: the first entity of `handles` with the same bind group gives the
// entity its weapon group; when none does and `sourcePart` has the same bind group, the source part's.
void AdoptWeaponGroup(EngineEntity* entity, const EngineEntity* sourcePart, const Vector<EntityHandle>& handles);

// A valid entry of the current inventory (in the list of the item's kind) has the key.
bool IsItemOwned(StringView itemKey, u64 nowMs);
// The empty key and the two erasers are always available; any other dye must be owned.
bool IsDyeAvailable(StringView itemKey, u64 nowMs);
// The counts of the valid entries (in the list of the item's kind) whose items share the item's group.
u32 OwnedCountOfGroup(const EditorItemRef& item, u64 nowMs);
// False for a temporary item not marked timed or already expired; otherwise whether the inventory
// holds the required count (exact: of the same expiry only).
bool HasEnoughItems(const EditorItemRef& item, bool exact, u64 nowMs);
// False for an item of type 2; otherwise whether the group holds the required count.
bool HasEnoughOfGroup(const EditorItemRef& item, u64 nowMs);

// 0 "sphere", 1 "box", 2 "model", 3 anything else (exact, case-sensitive).
u32 ParseShapeKind(StringView text);
