// Child entities a definition's `children` table lists: each element spawns one entity (by `def`) or
// one plain game entity with a render model (by `model`), placed at `offset` and `rot` (or `ypr`, in
// degrees) relative to the parent or its `joint`. Effects and lights wait for their entity classes.
//
// The spawner belongs to the game logic (a server world and a client world each have their own). It
// refuses a definition that is already on the chain of spawns that led to it, so a definition that
// names itself spawns no copy of itself, and it caps the depth of nested spawns at 11 levels.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityContainer.h"

class BaseEntity;
class ScriptTable;
struct PreservedAssetSet;
struct EntityDef;
class EntityDefTable;

enum class ChildKind : u8 { None, Def, Effect, PointLight, Model };

struct ChildElement {
  ChildKind kind = ChildKind::None;
  String name;  // the definition, effect, light or model name
  String skin;  // model children
  String joint;
  bool setsInheritViewDistance = false;
  bool inheritViewDistance = false;
  Transform local;  // offset, rotation, unit scale
};

// The element's kind (the first of `def`, `effect`, `point_light`, `model` with a non-empty value)
// and placement. False, with an ERROR naming `where`, when `offset` is not finite or `rot` is not a
// unit rotation after normalising: such an element is skipped.
bool ReadChildElement(const ScriptTable& element, ChildElement& out, const char* where);

// "yaw pitch roll" in degrees, blank-separated; false unless three numbers are there.
bool ParseYawPitchRoll(const char* text, Quat& out);

// What a children table's elements need loaded: for a `def` element the precache routine of its
// definition's class (or nearest ancestor with one), else a `model`; every element's `effect`.
void PrecacheChildren(PreservedAssetSet& set, const ScriptTable& children, const EntityDefTable* defs);

class EffectEntity;

class ChildSpawner {
 public:
  static constexpr u32 kMaxDepth = 11;

  explicit ChildSpawner(const EntityDefTable* defs) : m_defs(defs) {}

  // Spawns the parent's definition's `children` and, through the same steps, theirs. Handles of the
  // direct children go to `out` when given.
  void SpawnChildren(BaseEntity& parent, Vector<EntityHandle>* out);

  // The spawn step of an entity: its children, unless this spawner is creating the entity itself (it
  // then spawns them once the entity is placed under its parent).
  void SpawnChildrenOf(BaseEntity& spawning) {
    if (!m_creating) SpawnChildren(spawning, nullptr);
  }

  // Places an already created child under the parent by the element.
  static void AttachSpawnedChild(BaseEntity& parent, EngineEntity& child, const ChildElement& element);
  // A list entry {effect = name, placement keys of a child element}: the effect, playing and not
  // emitting, attached under the parent; null for an entry without an effect or a placement.
  static EffectEntity* SpawnEffectEntry(BaseEntity& parent, const ScriptTable& entry);

  // The children a list in the "children" format describes, spawned under the parent as its
  // definition's own are; handles of the direct children go to `out` when given.
  void SpawnChildrenFromList(BaseEntity& parent, const ScriptTable& children, Vector<EntityHandle>* out);

  u32 Depth() const { return m_chain.Size(); }

 private:
  void SpawnFromTable(BaseEntity& parent, const ScriptTable& children, Vector<EntityHandle>* out);
  EngineEntity* CreateChild(BaseEntity& parent, const ChildElement& element, const char* parentName);

  const EntityDefTable* m_defs;
  Vector<const EntityDef*> m_chain;  // the definitions whose children are being spawned, outermost first
  bool m_creating = false;           // inside the container's creation of a child
};
