// Lookups over the game definitions that the client, the user object and the hangar windows share:
// which hangar and environment preset (weather) to show while festivals run, and the fusion-token
// items of each rarity.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct HangarDef;
struct SalvagePresetDef;

// Festival indices: 0 "NONE", 1 "HALLOWEEN", 2 "NEW_YEAR", 3 "FOOTBALL", 4 "EASTER", 5 "ANNIVERSARY",
// 6 "CHINA_MONPROMO", 7 "CHINA_NY2024".
inline constexpr i32 kFestivalCount = 8;
// The index of a festival name, -1 for none.
i32 FestivalIndex(const SharedString& name);

// In the map's presets, the first enabled one with this id decides: always available (mode 2), or
// available while one of its festivals is active (mode 1, not excluded).
bool IsMapPresetEnabledForFestivals(const SharedString& map, i32 presetId, const Vector<i32>& activeFestivals);
// The festivals of the weekend events running now (sorted, each once), or NONE alone.
void ActiveFestivals(i64 nowMs, Vector<i32>& out);
// Preset -1 is always available; a hangar of none never.
bool IsHangarPresetAvailable(const HangarDef* hangar, i32 presetId, i64 nowMs);
// The festival preset of the hangar's maps for the festival, or -1.
i32 FindFestivalPresetForHangar(const HangarDef* hangar, i32 festival);

struct HangarChoice {
  SharedString hangar;
  i32 presetId = -1;  // -1: none
  i64 chosenAt = 0;   // milliseconds, the clock of the weekend events
};

struct HangarSelection {
  SharedString hangar;  // empty: none
  i32 presetId = -1;
};

// The hangar and preset a player sees now: a running festival may replace the chosen ones, unless the
// player chose them while that festival ran.
HangarSelection SelectFestivalHangar(const HangarChoice& choice, i64 nowMs);

// The salvage preset of the definitions with this name, or null.
const SalvagePresetDef* FindSalvagePreset(const SharedString& name);

struct FusionTokenRecord {
  SharedString item;
  i32 rarity = 0;
};

struct FusionTokenCount {
  SharedString item;
  i32 count = 1;
};

// Fusion-token items over all rarities in definition order, and per rarity 0..6.
class FusionTokenLists {
 public:
  void Rebuild();
  void Clear();
  const FusionTokenRecord* FindOfRarity(i32 rarity) const;
  const Vector<FusionTokenRecord>& All() const { return m_all; }
  const Vector<FusionTokenCount>& OfRarity(i32 rarity) const { return m_byRarity[rarity]; }

 private:
  Vector<FusionTokenRecord> m_all;
  Vector<FusionTokenCount> m_byRarity[7];
};
