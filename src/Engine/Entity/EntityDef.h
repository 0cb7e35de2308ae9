// `EntityDef`: a named entity definition read from the game data's `Def` table: the class to create,
// the model and skin, the physics solid, the fade group, the relationship group, health and flags, and
// a reference to its own script table so that class code can read further keys.
//
// `EntityDefTable` holds every definition of the running game logic, gives each its index (its
// position; the loader adds them sorted by name, so indices agree on every machine) and finds them by
// name id. Definitions live in fixed chunks: a pointer to one stays valid until the table is cleared,
// also while more are added. Clearing is refused while entities live, since they point into it.
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"

struct ClassDescriptor;

enum EntityPhysicsFlags : u32 {
  ENTITY_PHYSICS_STATIC = 0x1,
  ENTITY_PHYSICS_DYNAMIC = 0x2,
  ENTITY_PHYSICS_KINEMATIC = 0x4,
  ENTITY_PHYSICS_NEED_CCD = 0x20,
  ENTITY_PHYSICS_NO_STATIC_COLLISION = 0x40,
};

// Not empty, at most 64 characters, a letter first, then letters, digits or '_'. Logs what is wrong
// with the kind text ("EntityDef") in the line.
bool CheckDefName(StringView name, const char* kind);

// Fade groups by name ("Unknown" 0 … "PointOfInterest" 4); any other text (case counts) is 5.
u32 FadeGroupFromName(StringView name);

// The input of one definition.
struct EntityDefEntry {
  u32 nameId = 0;
  ScriptTable table;
  const ClassDescriptor* classRecord = nullptr;
};

struct EntityDef {
  static constexpr u32 kSolidNotGiven = 5;
  static constexpr u32 kMaxModelPath = 260;

  const ClassDescriptor* classRecord = nullptr;
  u32 nameId = 0;  // NameTable id of the definition's name
  u32 model = 0;   // NameTable ids, 0 = none
  u32 skin = 0;
  u8 networkKind = 0;  // the net sync mode: 0, 1 (replicated) or 2
  u32 solidType = kSolidNotGiven;
  u32 physicsFlags = 0;  // EntityPhysicsFlags
  f32 mass = 10.0f;
  i32 fadeGroup = 0;
  i32 relationshipGroup = 0;
  f32 health = 0.0f;
  bool damageable = false;
  bool lod_transition = true;
  u32 index = 0;
  const ScriptTable* scriptTable = nullptr;  // the definition's own table (held by its table)

  StringView Name() const;
  // Fills the record from the entry's table with the documented defaults; bad values are logged
  // with the definition's name and replaced by their default. `scriptTable` is left to the caller.
  // The sync mode is computed last, from the class, the table and the physics just read.
  void Read(const EntityDefEntry& entry, u32 index);
  // Whether entities of this definition replicate: 2 for classes that are always local (the table
  // cannot change it), else the table's boolean "network_sync", else 1 for the replicated gameplay
  // classes, else 1 for a plain `BaseEntity`/`AnimatedEntity` that moves a solid body, else 0.
  // Classes are matched by name, so a class that is not registered in this program never matches.
  u8 ComputeNetworkSyncMode(const ScriptTable& table) const;
};

class EntityDefTable {
 public:
  static constexpr u32 kBucketCount = 8192;
  // The table holds fewer than this many definitions.
  static constexpr u32 kMaxDefinitions = 31767;

  EntityDefTable();
  ~EntityDefTable();
  EntityDefTable(const EntityDefTable&) = delete;
  EntityDefTable& operator=(const EntityDefTable&) = delete;

  // Adds the entries in order. A name already present is logged and skipped (the first wins); an
  // entry past the limit is logged and dropped with every later one.
  void AddDefinitions(const EntityDefEntry* entries, u32 count);
  const EntityDef* Find(u32 nameId) const;
  const EntityDef* At(u32 index) const;
  u32 Count() const { return m_count; }
  // Releases every definition and its table reference; refused (false, ERROR) while entities live.
  bool Clear();

  static EntityDefTable* Get() { return s_instance; }
  static void Install(EntityDefTable* table) { s_instance = table; }

 private:
  static constexpr u32 kChunkShift = 8;
  static constexpr u32 kChunkSize = 1u << kChunkShift;
  struct Slot {
    EntityDef def;
    ScriptTable table;
  };
  Slot& SlotAt(u32 index) const { return m_chunks[index >> kChunkShift][index & (kChunkSize - 1)]; }
  // Name ids are dense small numbers: a multiplicative mix spreads them over the buckets without a
  // trip to the name table.
  static u32 BucketHash(u32 nameId) { return (nameId * 0x9E3779B1u) >> 19; }
  void ReleaseAll();

  Vector<Slot*> m_chunks;
  Vector<u32> m_names;  // the name id of each index, so a chain walk stays in one small array
  u32 m_count = 0;
  HashIndex m_index;

  static EntityDefTable* s_instance;
};
