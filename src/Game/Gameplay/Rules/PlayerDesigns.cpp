// The designs players drive: the team lists of the gameplay definition with the players' flag sets,
// the designs dealt for the car pick, and a waiting player's respawn request.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"

using namespace Rules;

namespace {
// An empty name matches nobody, so a mode without a VIP flag name has no VIPs.
bool HasFlag(u32 slot, const String& name) {
  if (slot >= PlayerTable::kSlots || name.Empty()) return false;
  for (const String& f : PlayerTable::At(slot).flags)
    if (f.View() == name.View()) return true;
  return false;
}
}  // namespace

// The reference is to one of the rules' own lists, or to a static empty one that outlives the
// call. Only team 2 in LAYOUT_TEAMS looks at the second team's lists; the others use the first
// team's.
const std::vector<TeamDesign>& GameplayRules_Kep::SelectDesignPool(i32 team, u32 slot) const {
  static const std::vector<TeamDesign> kNone;
  if (team1Designs.empty() && team2Designs.empty()) return kNone;
  const bool vip = slot < kSlots && HasFlag(slot, String(vipFlagName.c_str()));
  if (GetTeamLayout() != LAYOUT_TEAMS || team != 2) {
    if (!vip) return team1Designs;
    return !team1VipDesigns.empty() ? team1VipDesigns : team1Designs;
  }
  if (!vip) return !team2Designs.empty() ? team2Designs : team1Designs;
  // The fallback order matters: a VIP of team 2 gets the first team's VIP list before his own
  // team's ordinary one.
  for (const std::vector<TeamDesign>* list : {&team2VipDesigns, &team1VipDesigns, &team2Designs})
    if (!list->empty()) return *list;
  return team1Designs;
}

// Positions in this list are what pickedDesignIndex and offeredDesigns store, so order matters,
// and a change of the player's flags can make a stored index mean another design. The pointers
// last only while the design lists stay unchanged.
std::vector<const TeamDesign*> GameplayRules_Kep::CollectTeamDesigns(i32 team, u32 slot) const {
  std::vector<const TeamDesign*> out;
  for (const TeamDesign& d : SelectDesignPool(team, slot)) out.push_back(&d);
  if (slot >= kSlots) return out;
  for (const DesignFlagSet& set : designFlagSets)
    if (HasFlag(slot, set.name))
      for (const TeamDesign& d : set.unlockDesigns) out.push_back(&d);
  // Locks run in a second pass, after all unlocks, so a lock in one set also removes a design that
  // another set unlocked.
  for (const DesignFlagSet& set : designFlagSets) {
    if (!HasFlag(slot, set.name)) continue;
    for (const String& locked : set.lockBlueprints)
      out.erase(std::remove_if(out.begin(), out.end(), [&](const TeamDesign* d) { return d->file.View() == locked.View(); }),
                out.end());
  }
  return out;
}

// ChooseSpawnDesign compares this count with maxBlueprintOwners. Bots count as well as humans.
u32 GameplayRules_Kep::CountTeamDesignUsers(i32 designIndex, i32 team) const {
  u32 n = 0;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (PlayerTable::At(slot).relationshipGroup == team && pickedDesignIndex[slot] == designIndex) ++n;
  return n;
}

// Each matching set adds one car: a base of 3 with two such sets offers 5. Only a total of zero or
// less falls back to the mode's default.
void GameplayRules_Kep::DealCarsToPick(u32 slot) {
  CORE_CHECK(slot < kSlots);
  i32 count = numCarsToPick;
  for (const DesignFlagSet& set : designFlagSets)
    if (set.addCarsToPick && HasFlag(slot, set.name)) ++count;
  if (count <= 0) count = gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN ? 3 : 5;
  const i32 team = PlayerTable::At(slot).relationshipGroup;
  const std::vector<const TeamDesign*> list = CollectTeamDesigns(team, slot);
  // The list must cover the whole offer. If it doesn't, the method leaves before the clear below
  // and the slot's earlier offer stays.
  if (list.size() < static_cast<size_t>(count)) {
    CORE_LOG(LOG_ERROR, "GameplayRules: player_design is too small for team %d.", team);
    return;
  }
  std::vector<u32>& offer = offeredDesigns[slot];
  offer.clear();
  if (playerDesignFixedOrder) {
    for (u32 i = 0; i < static_cast<u32>(count); ++i) offer.push_back(i);
    return;
  }
  // Designs are drawn without repeats by removing each drawn index. From 0, 1, 2, 3 a draw at
  // position 1 offers design 1 and leaves 0, 2, 3. The size check above keeps the pool from
  // running empty.
  std::vector<u32> left(list.size());
  for (u32 i = 0; i < left.size(); ++i) left[i] = i;
  for (i32 i = 0; i < count; ++i) {
    const u32 pick = SharedRandom::NextIndex(static_cast<u32>(left.size()));
    offer.push_back(left[pick]);
    left.erase(left.begin() + pick);
  }
}

// A request that doesn't fit is ignored without an answer. It needs the PvE layout, an active
// battle, respawn allowed but not automatic, and an active player who has no car at the moment.
void GameplayRules_Kep::RequestRespawn(u32 slot) {
  if (slot >= kSlots || forbidRespawn || BattleStateId() != BATTLE_ACTIVE || IsAutoRespawnEnabled() ||
      GetTeamLayout() != LAYOUT_PVE)
    return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (p.state != PlayerTable::PLAYER_ACTIVE || p.entity != kNoEntityHandle) return;
  SpawnPlayer(slot, true);
}

i32 GameplayRules_Kep::GetTeamProgressValue(i32 team) const {
  if (team < 1 || team > kMaxTeam) return 0;
  if (gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_TEAM_DEATHMATCH) return teamScore[team];
  // Rounding up keeps a small remainder visible: a fraction of 0.001 gives 1, and only zero or
  // less gives 0 or below.
  if (gameplayType == MODE_DRONEPOCALYPSE) return static_cast<i32>(std::ceil(teamObjectives[team].fractionA * 100.0f));
  return 0;
}
