/*
 * Turns the keys of a definition and a placement into the state of a spawned entity, and writes
 * the relationship group back when the level is saved. Loading and saving mirror each other: an
 * empty attribute stands for the definition's group in both directions. Group numbers from
 * placements and from text properties pass through one strict parser, so both refuse the same
 * input. Precaching walks the same definition tables ahead of time and can re-enter itself through
 * the children.
 */
#include "Game/GameEntity/GameEntitySpawn.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/ShadowMark.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HudComponent.h"
#include "Game/GameEntity/ChildEntities.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"

namespace {
// Optional sign and decimal digits only, within the 32-bit signed range: a level file's number that
// wraps or trails text is not a group.
bool ParseStrictI32(const char* text, i32& out) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p == '\0') return false;
  // The 64-bit sum is checked after each digit, so a long run of digits is refused before it can
  // overflow. The check lets 2147483648 through because "-2147483648" needs it; the range test
  // after the sign is applied then refuses the positive one.
  i64 value = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > (i64(1) << 31)) return false;
  }
  value = negative ? -value : value;
  if (value > 0x7FFFFFFF || value < -(i64(1) << 31)) return false;
  out = static_cast<i32>(value);
  return true;
}
}  // namespace

bool ReadPlacementRelationship(const XmlNode* element, i32 defaultGroup, i32& group, const char* where) {
  group = defaultGroup;
  if (!element) return true;
  for (XmlAttribute a = element->FirstAttribute(); a; a = a.Next()) {
    if (std::strcmp(a.Name(), "Relationship") != 0) continue;
    const char* value = a.Value();
    // The empty value is what `SaveRelationshipAttribute` writes for an unchanged group, so a
    // later change of the definition's group still reaches saved placements.
    if (value[0] == '\0') return true;
    i32 parsed;
    if (!ParseStrictI32(value, parsed)) {
      CORE_LOG(LOG_ERROR, "%s: \"Relationship\" value '%s' is not a number", where, value);
      return false;
    }
    group = parsed;
    return true;
  }
  return true;
}

void ApplyGameEntitySpawnKeys(BaseEntity& entity, const XmlNode* element) {
  ApplyGameEntitySpawnKeys(entity, element, nullptr);
}

void ApplyGameEntitySpawnKeys(BaseEntity& entity, const XmlNode* element, ChildSpawner* children) {
  entity.RequestNetSync(0xFFFFFFFFu);
  const EntityDef* def = entity.Def();
  StaticString512_t text;
  const char* where = entity.Describe(text);
  i32 group = 0;
  if (ReadPlacementRelationship(element, def ? def->relationshipGroup : 0, group, where))
    entity.SetRelationshipGroup(group);

  // The flag is written both ways, so an entity without a definition loses it.
  const bool damageable = def && def->damageable;
  entity.m_setupFlags =
      damageable ? (entity.m_setupFlags | kEntityDamageable) : (entity.m_setupFlags & ~kEntityDamageable);

  const ScriptTable* table = def ? def->scriptTable : nullptr;
  const bool haveTable = table && table->IsValid();
  // Starting from the current bit makes a missing `block_los` keep it, whereas `obstacle` starts
  // at false and a missing key clears its bit.
  bool blocksSight = (entity.m_stateFlags & kEntityStateBlocksSight) != 0;
  if (haveTable) table->GetBool("block_los", blocksSight);
  entity.m_stateFlags =
      blocksSight ? (entity.m_stateFlags | kEntityStateBlocksSight) : (entity.m_stateFlags & ~kEntityStateBlocksSight);
  bool obstacle = false;
  if (haveTable) table->GetBool("obstacle", obstacle);
  entity.m_sceneFlags =
      obstacle ? (entity.m_sceneFlags | kEntitySceneObstacle) : (entity.m_sceneFlags & ~kEntitySceneObstacle);

  // Children come after the group and the flags, so the spawner meets a parent that already has
  // them.
  if (children) children->SpawnChildrenOf(entity);

  const char* hudType = nullptr;
  if (haveTable && table->GetString("hud_type", hudType) && hudType && hudType[0] != '\0') {
    if (HudComponentType::StorageOf(&entity)) HudComponentType::GetOrAdd(&entity)->SetHudType(StringView(hudType));
  }
  if (haveTable && table->HasKey("shadow_mark") && ShadowMarkComponentType::StorageOf(&entity))
    ShadowMarkComponentType::GetOrAdd(&entity);
}

void SaveRelationshipAttribute(const BaseEntity& entity, XmlNode& element) {
  if (!element.IsElement() && element.Kind() != static_cast<u32>(pugi::node_declaration)) return;
  const EntityDef* def = entity.Def();
  // Without a definition there is no group to fall back on, so the number is written even when it
  // is 0.
  if (def && entity.RelationshipGroup() == def->relationshipGroup)
    element.AppendAttribute("Relationship", "");
  else
    element.AppendAttribute("Relationship", static_cast<int>(entity.RelationshipGroup()));
}

bool SetGameEntityProperty(BaseEntity& entity, StringView name, const char* value) {
  if (name == StringView("relationship")) {
    i32 group = 0;
    // A null value sets group 0, but an empty string fails to parse. The failure still returns
    // true: the name was recognised, and false would make the caller try the engine's setter.
    if (value && !ParseStrictI32(value, group)) {
      StaticString512_t text;
      CORE_LOG(LOG_ERROR, "%s: relationship '%s' is not a number", entity.Describe(text), value);
      return true;
    }
    entity.SetRelationshipGroup(group);
    return true;
  }
  if (name == StringView("model")) {
    if (!value || value[0] == '\0') return false;
    if (std::strcmp(value, "NULL") == 0)
      entity.SetRenderModel(nullptr, 0, true);
    else
      entity.SetModelNow(NameTable::Intern(StringView(value)), SkinRequest{});
    return true;
  }
  if (name == StringView("skin")) {
    if (!value || value[0] == '\0') return false;
    entity.SetSkin(NameTable::Intern(StringView(value)));
    return true;
  }
  return false;
}

void MakeSoundVariantName(const char* name, bool playerVariant, char* out) {
  // `strnlen` stops at 256, so `length` never passes the last index of the 257-byte `out`. The
  // suffix takes what room is left: a 254-character name gets "_p", a 255-character name only "_",
  // and a 256-character name nothing.
  u32 length = static_cast<u32>(strnlen(name, kSoundVariantNameMax));
  std::memcpy(out, name, length);
  if (playerVariant) {
    const char suffix[] = "_p";
    for (u32 i = 0; i < 2 && length < kSoundVariantNameMax; ++i) out[length++] = suffix[i];
  }
  out[length] = '\0';
}

void PrecacheGameEntity(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
  // The definitions now being walked, shared by the nested calls. If A has child B and B has child
  // A, the chain is [A, B] when A comes up again, and that call returns. Both early returns come
  // before the push, so each push meets its pop; a return added in between would leave a stale
  // entry that blocks that definition from then on.
  static Vector<const EntityDef*> chain;  // main thread only
  for (const EntityDef* d : chain)
    if (d == &def) return;
  if (chain.Size() >= ChildSpawner::kMaxDepth) return;
  chain.PushBack(&def);
  if (def.model) set.AddModel(def.model);
  const ScriptTable* table = def.scriptTable;
  if (table && table->IsValid()) {
    for (const char* key : {"children", "ranked_event_child_effects"}) {
      ScriptTable children;
      if (table->GetTable(key, children)) PrecacheChildren(set, children, EntityDefTable::Get());
    }
    for (const char* key : {"overload_damage_effect", "use_effect"}) {
      const char* effect = nullptr;
      if (table->GetString(key, effect) && effect && effect[0] != '\0')
        set.AddEffect(NameTable::Intern(StringView(effect)));
    }
  }
  chain.PopBack();
}
