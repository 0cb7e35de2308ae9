// The progression tables the game's scripts read: the faction definitions (one record per faction in
// faction order, "Base" 0 … "Firestarters" 6, each with its level records; level numbers are positions
// in that list and position 0 is no level) and the avatar definitions (interned name and interface
// icon, in load order). The game data load fills them; until then they are empty and lookups find
// nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct FactionLevelDef {
  i32 requiredExperience = 0;
};

struct FactionDef {
  Vector<FactionLevelDef> levels;
};

class FactionDefs {
 public:
  static constexpr u32 kFactionCount = 7;
  static FactionDefs& Global();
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
