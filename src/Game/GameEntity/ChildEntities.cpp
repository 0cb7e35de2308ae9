/*
 * Turns the script tables that list an entity's children into live, attached entities. For each
 * element ReadChildElement checks kind and placement, CreateChild makes the entity,
 * AttachSpawnedChild puts it under the parent or a joint, and a definition child then goes through
 * SpawnChildren itself. The chain of parent definitions is shared by these nested calls and stops
 * both loops and excessive depth. A bad element is skipped and the rest of its list still spawns.
 */
#include "Game/GameEntity/ChildEntities.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"

namespace {
// Runs parallel to kKinds, so both must change together. The order is also the priority when an
// element has several of the keys.
const char* const kKindKeys[] = {"def", "effect", "point_light", "model"};
constexpr ChildKind kKinds[] = {ChildKind::Def, ChildKind::Effect, ChildKind::PointLight, ChildKind::Model};

// Gives an empty text instead of null, so the result can go straight into a %s of the log.
const char* DefName(const EngineEntity& e) {
  const char* text = e.Def() ? NameTable::GetText(e.Def()->nameId) : nullptr;
  return text ? text : "";
}
}  // namespace

// Leaves out untouched on failure and ignores whatever follows the third number.
bool ParseYawPitchRoll(const char* text, Quat& out) {
  f32 v[3];
  StringView rest(text);
  for (f32& x : v) {
    const u32 n = ScanDouble(rest);
    if (n == 0) return false;
    x = static_cast<f32>(ParseDouble(rest));
    // Tested after narrowing, so that a number too large for f32, such as 1e300, is refused as
    // well.
    if (!std::isfinite(x)) return false;
    rest = rest.Sub(n);
  }
  out = Quat::FromYawPitchRoll(v[0], v[1], v[2]);
  return true;
}

bool ReadChildElement(const ScriptTable& element, ChildElement& out, const char* where) {
  out = ChildElement();
  for (u32 i = 0; i < 4; ++i) {
    String name;
    // An empty value does not settle the kind; the search goes on to the next key.
    if (element.GetString(kKindKeys[i], name) && name.Length() > 0) {
      out.kind = kKinds[i];
      out.name = name;
      break;
    }
  }
  element.GetString("skin", out.skin);
  element.GetString("joint", out.joint);
  // Remembers whether the key was there at all, so that a missing one leaves the child's own flag
  // as it is.
  out.setsInheritViewDistance = element.GetBool("inherit_view_distance", out.inheritViewDistance);

  Vec3 offset;
  if (element.GetVec3("offset", offset)) {
    // The unused fourth component is cleared first, so it can neither fail the check nor reach the
    // transform.
    offset.w = 0.0f;
    if (!offset.IsValid()) {
      CORE_LOG(LOG_ERROR, "'%s': child '%s' has an offset that is not finite", where, out.name.c_str());
      return false;
    }
  }
  Quat rotation = Quat::Identity();
  Quat given;
  const char* ypr = nullptr;
  if (element.GetQuat("rot", given)) {
    // A quaternion of nearly zero length cannot be normalised and counts as no rotation, while
    // (0,0,0,2) becomes (0,0,0,1). A NaN fails the comparison, goes through normalising and is
    // caught by the unit test below.
    rotation = given.LengthSq() <= 1e-12f ? Quat::Identity() : given.Normalized();
    if (!rotation.IsUnit()) {
      CORE_LOG(LOG_ERROR, "'%s': child '%s' has a rotation that is not a unit quaternion", where, out.name.c_str());
      return false;
    }
  } else if (element.GetString("ypr", ypr) && ypr && ypr[0] != '\0') {
    if (!ParseYawPitchRoll(ypr, rotation)) {
      CORE_LOG(LOG_ERROR, "'%s': child '%s' has ypr '%s' that is not three numbers", where, out.name.c_str(), ypr);
      return false;
    }
  }
  out.local.position = offset;
  out.local.rotation = rotation;
  out.local.scale = Vec3::One();
  return true;
}

void PrecacheChildren(PreservedAssetSet& set, const ScriptTable& children, const EntityDefTable* defs) {
  const i32 n = children.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable element;
    if (!children.GetTableAt(i, element)) continue;
    String name;
    if (element.GetString("def", name) && name.Length() > 0) {
      const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name.c_str()))) : nullptr;
      if (def) PrecacheHandlerTable::Precache(set, *def, nullptr);
    } else if (element.GetString("model", name) && name.Length() > 0) {
      set.AddModel(NameTable::Intern(StringView(name.c_str())));
    }
    // Stands apart from the def and model branches, so an element with both a definition and an
    // effect gets both loaded.
    if (element.GetString("effect", name) && name.Length() > 0)
      set.AddEffect(NameTable::Intern(StringView(name.c_str())));
  }
}

EffectEntity* ChildSpawner::SpawnEffectEntry(BaseEntity& parent, const ScriptTable& entry) {
  const char* effect = nullptr;
  if (!parent.World() || !entry.GetString("effect", effect) || !effect || !*effect) return nullptr;
  ChildElement placement;
  // The placement is checked before the effect is created, so a bad entry leaves no stray entity
  // behind.
  if (!ReadChildElement(entry, placement, DefName(parent))) return nullptr;
  EffectEntity* fx = EffectEntity::Create(*parent.World(), parent.m_layerMask, parent.GetTransform());
  if (!fx) return nullptr;
  fx->SetEffect(NameTable::Intern(StringView(effect)));
  fx->Play();
  // Follows Play, so the effect is running but silent until someone switches its emission on.
  fx->SetEmitting(false, 0.0f);
  AttachSpawnedChild(parent, *fx, placement);
  return fx;
}

void ChildSpawner::AttachSpawnedChild(BaseEntity& parent, EngineEntity& child, const ChildElement& element) {
  child.SetLocalTransform(element.local);
  if (element.joint.Length() > 0) {
    parent.AttachChildToBone(&child, NameTable::Intern(StringView(element.joint.c_str())));
    return;
  }
  // A child under another parent is detached first; one already under this parent is not attached
  // a second time.
  if (child.Parent() != &parent) {
    if (child.Parent()) child.Parent()->DetachChild(&child);
    parent.AttachChild(&child, 0);
  }
  // Runs in either case, so a joint from an earlier attachment does not stay in force.
  parent.SetParentBone(&child, 0);
}

// The parent must be in a world, as its container is used without a test. A null result means the
// element is skipped.
EngineEntity* ChildSpawner::CreateChild(BaseEntity& parent, const ChildElement& element, const char* parentName) {
  EntityContainer& container = parent.World()->Container();
  switch (element.kind) {
    case ChildKind::Def: {
      const EntityDef* def = m_defs ? m_defs->Find(NameTable::Intern(StringView(element.name.c_str()))) : nullptr;
      if (!def) {
        CORE_LOG(LOG_ERROR, "'%s': Can't spawn child Entity with def '%s'", parentName, element.name.c_str());
        return nullptr;
      }
      // The server makes and replicates networked children.
      if (parent.IsReplica() && def->networkKind == 1) return nullptr;
      // If A lists B and B lists A, the chain is A, B when the second A comes up, and it is
      // refused. Siblings with the same definition are fine, because the chain holds only parents.
      for (const EntityDef* onChain : m_chain) {
        if (onChain == def) {
          CORE_LOG(LOG_ERROR, "'%s': child def '%s' is already being spawned above it, not spawned again", parentName,
                   element.name.c_str());
          return nullptr;
        }
      }
      // While this is set, SpawnChildrenOf does nothing. Otherwise the new entity's spawn step
      // would make its children before it has its place, and SpawnFromTable would make them once
      // more.
      m_creating = true;
      EngineEntity* child = container.CreateEntity(def, EngineEntity::s_class, Guid(), 0, parent.m_layerMask, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
      m_creating = false;
      if (!child) CORE_LOG(LOG_ERROR, "'%s': Can't spawn child Entity with def '%s'", parentName, element.name.c_str());
      return child;
    }
    case ChildKind::Model: {
      // A plain entity: the parent's own definition would give the child the parent's class and keys.
      const EntityDef* def = &PlainEntityDef();
      m_creating = true;
      EngineEntity* child = container.CreateEntity(def, BaseEntity::s_class, Guid(), 0, parent.m_layerMask, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
      m_creating = false;
      // An entity of the wrong class is removed here, since the caller sees only null and could
      // not clean it up.
      if (!child || !child->IsA(BaseEntity::s_class)) {
        CORE_LOG(LOG_ERROR, "'%s': Can't spawn child model '%s'", parentName, element.name.c_str());
        if (child) child->Remove();
        return nullptr;
      }
      SkinRequest skin;
      // Without a skin name the request keeps its default mode.
      if (element.skin.Length() > 0) {
        skin.mode = 1;
        skin.skin = NameTable::Intern(StringView(element.skin.c_str()));
      }
      child->SetModelNow(NameTable::Intern(StringView(element.name.c_str())), skin);
      return child;
    }
    case ChildKind::Effect:
      CORE_LOG(LOG_ERROR, "'%s': Can't spawn child effect '%s'", parentName, element.name.c_str());
      return nullptr;
    case ChildKind::PointLight:
      CORE_LOG(LOG_ERROR, "'%s': Can't spawn child light '%s'", parentName, element.name.c_str());
      return nullptr;
    case ChildKind::None: return nullptr;
  }
  return nullptr;
}

void ChildSpawner::SpawnChildren(BaseEntity& parent, Vector<EntityHandle>* out) {
  const EntityDef* def = parent.Def();
  const ScriptTable* table = def ? def->scriptTable : nullptr;
  if (!table || !table->IsValid()) return;
  ScriptTable children;
  if (!table->GetTable("children", children)) return;
  SpawnChildrenFromList(parent, children, out);
}

void ChildSpawner::SpawnChildrenFromList(BaseEntity& parent, const ScriptTable& children, Vector<EntityHandle>* out) {
  // The chain holds one entry for each level in progress, so with 11 on it a twelfth nested list
  // is refused.
  if (m_chain.Size() >= kMaxDepth) {
    CORE_LOG(LOG_ERROR, "Too deep entity children '%s', perhaps infinite loop", DefName(parent));
    return;
  }
  // Push and pop must stay paired around the spawn, or later spawns would be refused as loops or
  // as too deep. A parent without a definition adds a null, which counts for depth but matches no
  // child.
  m_chain.PushBack(parent.Def());
  SpawnFromTable(parent, children, out);
  m_chain.PopBack();
}

void ChildSpawner::SpawnFromTable(BaseEntity& parent, const ScriptTable& children, Vector<EntityHandle>* out) {
  const char* parentName = DefName(parent);
  const i32 n = children.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable element;
    if (!children.GetTableAt(i, element)) continue;
    ChildElement e;
    if (!ReadChildElement(element, e, parentName)) continue;
    EngineEntity* child = CreateChild(parent, e, parentName);
    if (!child) continue;
    if (e.setsInheritViewDistance) {
      child->m_sceneFlags = e.inheritViewDistance ? (child->m_sceneFlags | ENTITY_SCENE_INHERIT_VIEW_DISTANCE)
                                                  : (child->m_sceneFlags & ~ENTITY_SCENE_INHERIT_VIEW_DISTANCE);
    }
    // The child is attached before the parent is told of it, so OnChildSpawned finds it in its
    // place.
    AttachSpawnedChild(parent, *child, e);
    parent.OnChildSpawned(*child, child->Def());
    if (out) out->PushBack(child->Handle());
    // A definition child's own children follow before the next element, as its spawn would make them.
    if (e.kind == ChildKind::Def && child->IsA(BaseEntity::s_class))
      SpawnChildren(*static_cast<BaseEntity*>(child), nullptr);
  }
}
