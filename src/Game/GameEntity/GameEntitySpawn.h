// What the game layer adds when a `BaseEntity` spawns from its definition and placement: the
// relationship group (the placement's "Relationship" attribute over the definition's
// `relationship_group`), the damageable, blocks-sight and obstacle flags, the HUD component of
// definitions with a `hud_type`; the group's save to the level file, the entity's text properties
// and the names of player sound variants.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class BaseEntity;
class ChildSpawner;
class XmlNode;
struct EntityDef;
struct PreservedAssetSet;

// m_stateFlags: the entity blocks line of sight.
constexpr u8 kEntityStateBlocksSight = 1u << 7;
// m_sceneFlags: the entity is a navigation obstacle.
constexpr u8 kEntitySceneObstacle = 1u << 0;

// The group a placement asks for: the first attribute named exactly "Relationship" decides; an
// absent or empty one keeps `defaultGroup`. False (ERROR naming `where`) for a value that is not a
// decimal 32-bit integer; `group` then keeps `defaultGroup` unchanged too, but the caller must not use it.
bool ReadPlacementRelationship(const XmlNode* element, i32 defaultGroup, i32& group, const char* where);

// The spawn steps of the game layer after the engine's own (the entity has its definition): a
// network-synced entity is marked changed for every client; the relationship group (an invalid one
// is refused with an ERROR and the group stays as it was), then damageable from the definition,
// `block_los` (default: the flag as it is), `obstacle` (default off), the definition's `children`
// through `children` when given and, for a non-empty `hud_type`, the HUD component.
void ApplyGameEntitySpawnKeys(BaseEntity& entity, const XmlNode* element, ChildSpawner* children);
void ApplyGameEntitySpawnKeys(BaseEntity& entity, const XmlNode* element);

// Appends "Relationship" to an element (or declaration) node: empty while the group is the
// definition's, the number otherwise.
void SaveRelationshipAttribute(const BaseEntity& entity, XmlNode& element);

// The game layer's text properties, compared exactly: "relationship" (decimal), "model" ("NULL"
// removes the render model) and "skin". False when the name is not one of them or the value is
// null or empty for "model" and "skin" (the caller hands other names to the engine's setter).
bool SetGameEntityProperty(BaseEntity& entity, StringView name, const char* value);

// The cue name a sound plays under: with the player variant the name (cut to 256 characters)
// followed by "_p", the whole within 256 characters. `out` holds 257 bytes.
void MakeSoundVariantName(const char* name, bool playerVariant, char* out);
constexpr u32 kSoundVariantNameMax = 256;

// The game entity's precache routine (registered for `BaseEntity`): the definition's model, its
// `children` and `ranked_event_child_effects` tables as children tables, and the effects named by
// `overload_damage_effect` and `use_effect`. A definition that is already being precached further up
// (one that names itself among its children) is not walked again.
void PrecacheGameEntity(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
