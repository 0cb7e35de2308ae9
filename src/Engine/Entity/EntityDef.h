// `EntityDef`: the entity definition as the engine's entity tables read it: the class to create, the
// definition's name, presentation defaults, the network kind and the script table.
//
// The game's entity core fills and owns the definitions (its table loads them from the game data and
// may keep more per definition in a record that starts with this one); the engine only reads them.
// Definitions outlive every entity made from them.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct ClassDescriptor;
class ScriptTable;

struct EntityDef {
  const ClassDescriptor* classRecord = nullptr;
  u32 nameId = 0;  // NameTable id of the definition's name
  u32 model = 0;   // NameTable ids, 0 = none
  u32 skin = 0;
  i32 fadeGroup = 0;
  bool lod_transition = true;
  u8 networkKind = 0;  // 1 = replicated
  const ScriptTable* scriptTable = nullptr;

  StringView Name() const;
};

// Lookup of definitions by name id; the game's entity core installs its table.
class EntityDefTable {
 public:
  virtual ~EntityDefTable() = default;
  virtual const EntityDef* Find(u32 nameId) const = 0;

  static EntityDefTable* Get() { return s_instance; }
  static void Install(EntityDefTable* table) { s_instance = table; }

 private:
  static EntityDefTable* s_instance;
};
