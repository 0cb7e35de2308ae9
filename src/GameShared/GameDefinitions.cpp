/*
 * Keeps one process-wide pointer to the game data definitions, with an empty set for it to point
 * at when nothing is installed. Install swaps the pointer, Get dereferences it, and IsLoaded
 * compares addresses, so an installed set without entries still counts as loaded. The map lookup
 * rests on the virtual count and accessor and works for a set that overrides both.
 */
#include "GameShared/GameDefinitions.h"

#include "Core/Base/Assert.h"

namespace {

class NoDefinitions final : public GameDefinitions {
 public:
  const ItemDefInfo* FindItem(const SharedString&) const override { return nullptr; }
  const AuctionGoodsHoldDef* FindHoldDef(const SharedString&) const override { return nullptr; }
  const AuctionGoodsHoldDef* DefaultHoldDef() const override { return nullptr; }
  bool HasDef(DefKind, const SharedString&) const override { return false; }
  bool IsValidItemStack(const ItemRef&) const override { return false; }
  bool CanAcquire(const SharedString&) const override { return false; }
  bool FindMission(const SharedString&, bool&) const override { return false; }
  i32 SubtypeIndex(StringView) const override { return -1; }
  const char* SubtypeName(i32) const override { return ""; }
  bool FusionPresetHas(const SharedString&, const SharedString*) const override { return false; }
  i32 FusionItemCount() const override { return 0; }
  bool RankedEventLeague(const SharedString&, i32, i32, i32, u32&) const override { return false; }
  u32 ItemCount() const override { return 0; }
  // The count above is 0, so a loop bounded by it never gets here; there is no object to refer to,
  // so a call traps.
  const ItemDefInfo& ItemAt(u32) const override { CORE_TRAP(); }
  const Vector<MapEnvPreset>* MapEnvPresets(const SharedString&) const override { return nullptr; }
  u32 HangarCount() const override { return 0; }
  const HangarDef& HangarAt(u32) const override { CORE_TRAP(); }
  u32 SalvagePresetCount() const override { return 0; }
  const SalvagePresetDef& SalvagePresetAt(u32) const override { CORE_TRAP(); }
  const SharedString* RecipeCraftsman(const SharedString&) const override { return nullptr; }
  // Nothing is known to check a reward against.
  bool CheckReward(const RewardDesc&, const char*, String&) const override { return true; }
};

const NoDefinitions s_none;
// Never null, which Get relies on: it starts at the empty set, and Install turns null back into
// it.
const GameDefinitions* s_installed = &s_none;

}  // namespace

const char* ItemRarityName(i32 rarity) {
  static const char* const names[] = {"BASE", "COMMON", "RARE", "VERY_RARE", "EPIC", "LEGENDARY", "EXOTIC"};
  return rarity >= 0 && rarity < 7 ? names[rarity] : "";
}

const GameDefinitions& GameDefinitions::Get() { return *s_installed; }
bool GameDefinitions::IsLoaded() { return s_installed != &s_none; }

void GameDefinitions::Install(const GameDefinitions* definitions) { s_installed = definitions ? definitions : &s_none; }

// A set that overrides MapGameplayCount must override this too, or the first lookup with a nonzero
// count traps.
const MapGameplayDef& GameDefinitions::MapGameplayAt(u32) const { CORE_TRAP(); }

const MapGameplayDef* GameDefinitions::FindMapGameplays(const SharedString& map) const {
  for (u32 i = 0, n = MapGameplayCount(); i < n; ++i)
    if (MapGameplayAt(i).map == map) return &MapGameplayAt(i);
  return nullptr;
}
