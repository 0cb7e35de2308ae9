#include "Game/Durnvale/Gameplay/QuestDefs.h"

namespace QuestDefs {
namespace {
std::vector<QuestDef>& Table() {
  static std::vector<QuestDef> s_defs;
  return s_defs;
}
constexpr u32 Bit(u32 mode) { return 1u << mode; }
}  // namespace

// Assault 1, Conquer 2, Domination 3, Race 9, TeamPvp 10, FreeForAll 11, FieldBattle 14, random-design
// deathmatch 16, BomberAssault 17, TeamDeathmatch 18, BombPlanting 19, TeamChange 20, PvpArena 21 and
// the two standoffs 22, 23.
u32 AllPvpModes() {
  u32 m = 0;
  for (u32 mode : {1u, 2u, 3u, 9u, 10u, 11u, 14u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) m |= Bit(mode);
  return m;
}
// Pve 4, Pve_Leviathan 5, Pve_TowerDefense 7, Mission_Script 8, Exploration 12, Dronepocalypse 15.
u32 AllPveModes() {
  u32 m = 0;
  for (u32 mode : {4u, 5u, 7u, 8u, 12u, 15u}) m |= Bit(mode);
  return m;
}

const QuestDef* Find(const SharedString& name) {
  for (const QuestDef& d : Table())
    if (d.name == name) return &d;
  return nullptr;
}

void Add(const QuestDef& def) {
  for (QuestDef& d : Table())
    if (d.name == def.name) {
      d = def;
      return;
    }
  Table().push_back(def);
}

void Clear() { Table().clear(); }
}  // namespace QuestDefs
