/*
 * Turns script tables into EntityDef records and stores them so that they can be found by name id
 * or index. AddDefinitions passes each new entry through EntityDef::Read, which ends by asking
 * ComputeNetworkSyncMode for the replication mode, then stores the table beside the record and
 * points the record at it. Slots, m_names and m_index all use the same number, m_count at the time
 * of adding, so they must grow and be emptied together. Clear first asks EntityIdTable whether
 * entities still live; the destructor releases without asking.
 */
#include "Engine/Entity/EntityDef.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityIdTable.h"

EntityDefTable* EntityDefTable::s_instance = nullptr;

StringView EntityDef::Name() const {
  return nameId ? StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)) : StringView();
}

u32 FadeGroupFromName(StringView name) {
  static const char* const kNames[] = {"Unknown", "Debris", "Normal", "Important", "PointOfInterest"};
  // The length is compared before the bytes, so a prefix such as "Norm" does not match and memcmp
  // stays within the view, which need not end in a zero.
  for (u32 i = 0; i < 5; ++i) {
    const u32 n = static_cast<u32>(std::strlen(kNames[i]));
    if (name.len == n && std::memcmp(name.ptr, kNames[i], n) == 0) return i;
  }
  return 5;
}

// Resets the whole record first, so keys missing from the table leave the member defaults. That
// also clears scriptTable, which the caller therefore has to set afterwards.
void EntityDef::Read(const EntityDefEntry& entry, u32 at) {
  *this = EntityDef{};
  classRecord = entry.classRecord;
  nameId = entry.nameId;
  index = at;
  const char* name = NameTable::GetText(nameId);
  const ScriptTable& t = entry.table;

  const char* text = nullptr;
  if (t.GetString("model", text) && text) {
    char path[kMaxModelPath + 1];
    u32 n = 0;
    // Backslashes become slashes so that both spellings of a path intern to the same id. Text past
    // 260 characters is cut off; no terminator is written because the view carries the length.
    for (; text[n] && n < kMaxModelPath; ++n) path[n] = text[n] == '\\' ? '/' : text[n];
    model = NameTable::Intern(StringView(path, n));
  }
  text = nullptr;
  if (t.GetString("skin", text) && text)
    skin = NameTable::Intern(StringView(text, static_cast<u32>(std::strlen(text))));

  ScriptTable physics;
  if (t.GetTable("physics", physics)) {
    // An absent key keeps kSolidNotGiven silently, while a present but unusable one is logged.
    // Values 0 to 4 are accepted; 5 and -1 are not.
    if (!physics.IsNil("solid_type")) {
      i64 solid = 0;
      if (physics.GetInt("solid_type", solid) && solid >= 0 && solid < kSolidNotGiven)
        solidType = static_cast<u32>(solid);
      else
        CORE_LOG(LOG_ERROR, "Invalid solid type 'Def.%s.physics.solid_type=%d'", name, static_cast<int>(solid));
    }
    const struct {
      const char* key;
      u32 bit;
    } kBits[] = {{"static", ENTITY_PHYSICS_STATIC},
                 {"kinematic", ENTITY_PHYSICS_KINEMATIC},
                 {"dynamic", ENTITY_PHYSICS_DYNAMIC},
                 {"need_ccd", ENTITY_PHYSICS_NEED_CCD}};
    for (const auto& b : kBits) {
      bool on = false;
      if (physics.GetBool(b.key, on) && on) physicsFlags |= b.bit;
    }
    // The bits add up: a dynamic body with need_ccd has 0x2 | 0x20 = 0x22, and no_static_collision
    // makes it 0x62. That last key is read only for dynamic or kinematic bodies.
    const u32 moving = ENTITY_PHYSICS_DYNAMIC | ENTITY_PHYSICS_KINEMATIC;
    if ((physicsFlags & ENTITY_PHYSICS_STATIC) && (physicsFlags & moving))
      CORE_LOG(LOG_ERROR, "'Def.%s' invalid static/dynamic/kinematic combination.", name);
    if (physicsFlags & moving) {
      bool on = false;
      if (physics.GetBool("no_static_collision", on) && on) physicsFlags |= ENTITY_PHYSICS_NO_STATIC_COLLISION;
    }
    physics.GetFloat("mass", mass);
  }

  // The preset text makes a missing key group 0, whereas a name that is not in the list gives 5.
  text = "Unknown";
  t.GetString("fadeGroup", text);
  fadeGroup =
      static_cast<i32>(FadeGroupFromName(StringView(text ? text : "", text ? static_cast<u32>(std::strlen(text)) : 0)));
  f32 group = 0.0f;
  // Converting a float outside the range of i32 is undefined, so NaN, infinities and magnitudes
  // from 2^31 up are refused and the group stays 0. The cast drops the fraction: -2.7 becomes -2.
  if (t.GetFloat("relationship_group", group) && std::isfinite(group) && std::fabs(group) < 2147483648.0f)
    relationshipGroup = static_cast<i32>(group);
  // The sign is dropped, so -50 is stored as 50.
  if (t.GetFloat("health", health)) health = std::fabs(health);
  t.GetBool("damageable", damageable);
  t.GetBool("lod_transition", lod_transition);
  networkKind = ComputeNetworkSyncMode(t);
}

namespace {
// The classes are named rather than included: most live in the game layers above this one.
constexpr const char* kNeverSynced[] = {
    "AmbientSound", "SplineSound", "SoundZone", "EffectEntity", "DecalEntity", "PointLight", "Projector",
    "BeamEntity", "FlareEntity", "Tracer", "ProjectileShell", "AreaEffectZone", "RandomEffectZone",
    "DirectionalLight", "SkyDirectionalLightEntity", "SkyAtmosphereEntity", "PostProcessingEntity",
    "ExponentialHeightFogEntity", "WeatherConditionsEntity", "FireworkProjectile", "CarEditorClip", "AbyssCameraBox"};
constexpr const char* kSynced[] = {
    "AreaClipVolume", "CablePath", "Breakable", "GateEntity", "AttachedBeamEntity", "TriggerHurt", "DvBaseEntity",
    "SpellAuraEntity", "Car", "Weapon", "FixedCarJointEntity", "CruiseMissile", "FlyingMine", "StickyBomb", "LandMine",
    "Quadrocopter", "Turret", "WarningVolume", "HurtEntitiesVolume", "Rope", "BurningArea", "SpreadingFireArea",
    "CheckpointEntity", "DominationPoint", "ControlPoint", "ConquerPoint", "RivalryPoint", "BombSite", "Geyser",
    "Cargo", "CollectableEntity", "CollectableRandomEntity", "SuddenDeathArea", "RoundSuddenDeathArea", "TargetDummy",
    "PracticeRange", "PracticeRangeTarget", "CarLauncher", "JumpPad", "PlasmaHoop", "PlasmaLaser", "NumericDisplay",
    "Shredder", "Smasher", "SkillTestCheckpoint", "AlarmTrap", "DpsMeter", "HighStriker", "FootballGoal",
    "LootChestEntity", "ConcealmentZone", "HurtEntitiesBox", "ChainSound", "DvCharacter", "DvCharacterWeapon",
    "CrackingEntity"};

// Derived classes match as well. Every name is looked up in the registry on each call, which is
// affordable when a definition is read but would be costly per entity.
template <size_t N>
bool IsAnyOf(const ClassDescriptor& cls, const char* const (&names)[N]) {
  for (const char* name : names) {
    const ClassDescriptor* other = ClassRegistry::FindByName(name);
    if (other && cls.IsA(*other)) return true;
  }
  return false;
}

// Compares the descriptors themselves, so a class derived from the named one does not match; an
// unregistered name yields null, which equals no class.
bool IsExactly(const ClassDescriptor& cls, const char* name) { return ClassRegistry::FindByName(name) == &cls; }
}  // namespace

u8 EntityDef::ComputeNetworkSyncMode(const ScriptTable& table) const {
  if (!classRecord) return 0;
  if (IsAnyOf(*classRecord, kNeverSynced)) return 2;
  if (table.IsTable()) {
    bool sync = false;
    if (table.GetBool("network_sync", sync)) return sync ? 1 : 0;
  }
  if (IsAnyOf(*classRecord, kSynced)) return 1;
  if (IsExactly(*classRecord, "BaseEntity") || IsExactly(*classRecord, "AnimatedEntity")) {
    // Solid type 0 is never solid, 1 to 4 are solid even without a model, and a type not given
    // counts only with a model. So a dynamic definition with a model and no solid_type gives 1,
    // and the same one with solid_type 0 gives 0.
    const bool solid = solidType != 0 && (solidType != kSolidNotGiven || model != 0);
    const bool moving = (physicsFlags & (ENTITY_PHYSICS_DYNAMIC | ENTITY_PHYSICS_KINEMATIC)) != 0;
    return solid && moving ? 1 : 0;
  }
  return 0;
}

// BucketHash keeps the top 13 bits of its product, 0 to 8191, so its shift and kBucketCount must
// change together.
EntityDefTable::EntityDefTable() : m_index(kBucketCount) {}

EntityDefTable::~EntityDefTable() {
  ReleaseAll();
  for (Slot* chunk : m_chunks) delete[] chunk;
  if (s_instance == this) s_instance = nullptr;
}

void EntityDefTable::AddDefinitions(const EntityDefEntry* entries, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const EntityDefEntry& entry = entries[i];
    if (Find(entry.nameId)) {
      CORE_LOG(LOG_ERROR, "EntityDef '%s' already exist!", NameTable::GetText(entry.nameId));
      continue;
    }
    if (m_count >= kMaxDefinitions) {
      CORE_LOG(LOG_ERROR, "EntityDefTable: more than %u definitions; '%s' and %u after it are dropped", kMaxDefinitions,
               NameTable::GetText(entry.nameId), count - i - 1);
      return;
    }
    // The chunk number is m_count / 256: entry 256 is the first to need a second chunk. Growing
    // moves only the chunk pointers, not the slots. Chunks left from before a Clear are used
    // again.
    if ((m_count >> kChunkShift) >= m_chunks.Size()) m_chunks.PushBack(new Slot[kChunkSize]);
    Slot& slot = SlotAt(m_count);
    slot.def.Read(entry, m_count);
    slot.table = entry.table;
    slot.def.scriptTable = &slot.table;
    m_names.PushBack(entry.nameId);
    m_index.Add(BucketHash(entry.nameId), m_count);
    ++m_count;
  }
}

const EntityDef* EntityDefTable::Find(u32 nameId) const {
  if (m_count == 0) return nullptr;
  // Different ids can share a bucket, so the id itself is compared along the chain.
  for (u32 i = m_index.First(BucketHash(nameId)); i != HashIndex::kNone; i = m_index.Next(i))
    if (m_names[i] == nameId) return &SlotAt(i).def;
  return nullptr;
}

const EntityDef* EntityDefTable::At(u32 index) const {
  CORE_CHECK(index < m_count);
  return &SlotAt(index).def;
}


// Keeps the chunks for the next load. An EntityDef pointer taken earlier therefore still points at
// memory, but at a default record or, later, at another definition.
void EntityDefTable::ReleaseAll() {
  for (u32 i = 0; i < m_count; ++i) {
    Slot& slot = SlotAt(i);
    slot.table.Release();
    slot.def = EntityDef{};
  }
  m_count = 0;
  m_names.Clear();
  m_index.Clear();
}

// The count covers the process-wide handle table, so an entity in any world blocks the clear: with
// 300 slots and 40 free, 260 are live and the definitions stay.
bool EntityDefTable::Clear() {
  // Every live entity holds a handle slot; the free list holds the rest.
  const u32 live = EntityIdTable::SlotCount() - EntityIdTable::FreeCount();
  if (live != 0) {
    CORE_LOG(LOG_ERROR, "EntityDefTable: %u entities still use the definitions; they are kept", live);
    return false;
  }
  ReleaseAll();
  return true;
}

namespace {
bool DefNameLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool DefNameDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The empty test has to come first because the first character is read without another check.
// "Crate_01" passes; "_crate" and "1crate" fail.
bool CheckDefName(StringView name, const char* kind) {
  if (name.len == 0) {
    CORE_LOG(LOG_ERROR, "%s name is empty", kind);
    return false;
  }
  if (name.len > 64) {
    CORE_LOG(LOG_ERROR, "%s name '%.*s' is longer than 64 characters", kind, static_cast<int>(name.len), name.ptr);
    return false;
  }
  bool ok = DefNameLetter(name.ptr[0]);
  for (u32 i = 1; ok && i < name.len; ++i) ok = DefNameLetter(name.ptr[i]) || DefNameDigit(name.ptr[i]) || name.ptr[i] == '_';
  if (!ok)
    CORE_LOG(LOG_ERROR, "%s name '%.*s' must be a letter followed by letters, digits or '_'", kind,
             static_cast<int>(name.len), name.ptr);
  return ok;
}
