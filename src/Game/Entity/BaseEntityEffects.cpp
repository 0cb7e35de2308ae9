// The effects a base entity's definition names, played on or at the entity.
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// The interned effect name of the definition's string `key`; 0 when missing or empty.
u32 DefEffectName(const EngineEntity& entity, const char* key) {
  const EntityDef* def = entity.Def();
  const char* name = nullptr;
  // Each test guards the next, so a missing definition, table, key or text ends here before it is
  // used. An empty string counts as missing, which lets the callers below treat 0 as no effect
  // named.
  if (!def || !def->scriptTable || !key || !def->scriptTable->GetString(key, name) || !name || !name[0]) return 0;
  return NameTable::Intern(StringView(name));
}
}  // namespace

// Null when the key names no effect or the entity is in no world. A bone other than -1 spawns the
// effect with this entity and that bone; with -1 the spawn is given neither.
EffectEntity* BaseEntity::CreateEffectFromDefKey(const char* key, bool autoRemove, i32 bone) {
  const u32 effect = DefEffectName(*this, key);
  if (!effect || !World()) return nullptr;
  if (bone != -1) return EffectEntity::Spawn(effect, *World(), m_layerMask, autoRemove, this, bone);
  return EffectEntity::Spawn(effect, *World(), m_layerMask, autoRemove);
}

EffectEntity* BaseEntity::SpawnEffectFromDefKeyAt(const char* key, const Vec3& position, const Vec4& emitter) {
  const u32 effect = DefEffectName(*this, key);
  if (!effect || !World()) return nullptr;
  Transform place = Transform::Identity();
  place.position = position;
  // Only the position is set, so rotation and scale stay identity. A non-zero own fade group wins
  // over the default one, as in the beam below.
  return EffectEntity::SpawnWithParams(effect, *World(), m_layerMask, place.ToMatrix(), emitter, Vec4(1, 1, 1, 1), 1.0f,
                                       1.0f, 1.0f, 1.0f, m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
}

BeamEffectEntity* BaseEntity::CreateBeamFromDefKey(const char* key, const Vec3& from, const Vec3& to) {
  const u32 effect = DefEffectName(*this, key);
  if (!effect || !World()) return nullptr;
  return BeamEffectEntity::Between(effect, *World(), m_layerMask, Vec4(from.x, from.y, from.z, 1.0f),
                                   Vec4(to.x, to.y, to.z, 1.0f), m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
}
