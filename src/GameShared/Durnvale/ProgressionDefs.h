// The progression tables the game's scripts read: the faction definitions (one record per faction in
// faction order, "Base" 0 … "Firestarters" 6, each with its level records; level numbers are positions
// in that list and position 0 is no level) and the avatar definitions (interned name and interface
// icon, in load order). The game data load fills them; until then they are empty and lookups find
// nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

class ScriptTable;

struct FactionLevelDef {
  i32 requiredExperience = 1;  // "exp_require"
};

struct FactionDef {
  Vector<FactionLevelDef> levels;

  // Fills the faction table from the script global `Faction`: per faction its "level" array (entry 0
  // is an empty level; reading stops at the first element that is no table). Without the global the
  // table stays empty and every lookup refuses; a faction missing from it keeps only entry 0.
  static void LoadDefs(const ScriptTable& globals);
};

class FactionDefs {
 public:
  static constexpr u32 kFactionCount = 7;
  static FactionDefs& Global();
  // "Base", "Frenzied", "Traders", "Scavengers", "Military", "Scientists", "Firestarters"; null past them.
  static const char* NameOf(u32 faction);
  // The faction's record, or null when the table holds none for it.
  const FactionDef* At(u32 faction) const { return faction < m_records.Size() ? &m_records[faction] : nullptr; }
  FactionDef& Append() {
    m_records.PushBack(FactionDef());
    return m_records[m_records.Size() - 1];
  }
  u32 Count() const { return m_records.Size(); }
  void Clear() { m_records.Clear(); }

 private:
  Vector<FactionDef> m_records;
};

struct AvatarDef {
  SharedString name;
  u32 uiIcon = 0;  // NameTable id of "ui_icon"
};

class AvatarDefs {
 public:
  static AvatarDefs& Global();
  // The first record of that interned name, or null.
  const AvatarDef* Find(const SharedString& name) const {
    for (const AvatarDef& d : m_records)
      if (d.name == name) return &d;
    return nullptr;
  }
  void Append(const AvatarDef& d) { m_records.PushBack(d); }
  u32 Count() const { return m_records.Size(); }
  void Clear() { m_records.Clear(); }

 private:
  Vector<AvatarDef> m_records;
};
