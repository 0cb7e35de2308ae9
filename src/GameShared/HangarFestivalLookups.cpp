/*
 * Decides which hangar and environment preset a player sees while festivals run, and collects the
 * fusion-token items by rarity. SelectFestivalHangar goes through the live weekend events, looks
 * for a hangar and a preset that belong to a running festival, and lastly checks the preset
 * against the festivals active now. FusionTokenLists holds copies, so it follows newly installed
 * definitions only after another Rebuild.
 */
#include "GameShared/HangarFestivalLookups.h"

#include <algorithm>

#include "GameShared/GameDefinitions.h"
#include "GameShared/WeekendEventSchedule.h"

namespace {

const HangarDef* FindHangar(const SharedString& name) {
  const GameDefinitions& defs = GameDefinitions::Get();
  for (u32 i = 0; i < defs.HangarCount(); ++i)
    if (defs.HangarAt(i).name == name) return &defs.HangarAt(i);
  return nullptr;
}

bool Lists(const Vector<i32>& list, i32 v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

i32 FestivalIndex(const SharedString& name) {
  // The position in this table is the number that presets and hangars keep in their festival
  // lists, so the order must stay.
  static const char* const names[kFestivalCount] = {"NONE",   "HALLOWEEN",   "NEW_YEAR",       "FOOTBALL",
                                                    "EASTER", "ANNIVERSARY", "CHINA_MONPROMO", "CHINA_NY2024"};
  for (i32 i = 0; i < kFestivalCount; ++i)
    if (name == SharedString(names[i])) return i;
  return -1;
}

bool IsMapPresetEnabledForFestivals(const SharedString& map, i32 presetId, const Vector<i32>& active) {
  const Vector<MapEnvPreset>* presets = GameDefinitions::Get().MapEnvPresets(map);
  if (!presets) return false;
  for (const MapEnvPreset& p : *presets) {
    if (p.id != presetId || !p.enabled) continue;
    if (p.mode == 2) return true;
    // Once the festival list is compared the search ends, match or not. An excluded preset, or one
    // of another mode, settles nothing, and the loop goes on to the next with this id.
    if (p.mode == 1 && !p.excluded) {
      for (i32 f : p.festivals)
        if (Lists(active, f)) return true;
      return false;
    }
  }
  return false;
}

void ActiveFestivals(i64 now, Vector<i32>& out) {
  out.Clear();
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents()) {
    const i32 f = w.RunsAt(now) ? FestivalIndex(w.festival) : -1;
    // Index 0 is left out along with unknown names, and a festival with two events enters once:
    // HALLOWEEN, EASTER, HALLOWEEN gives 1, 4.
    if (f >= 1 && !Lists(out, f)) out.PushBack(f);
  }
  std::sort(out.begin(), out.end());
  // With 0 standing for no festival, a mode 1 preset that lists festival 0 can be available
  // outside the named ones.
  if (out.Empty()) out.PushBack(0);
}

bool IsHangarPresetAvailable(const HangarDef* hangar, i32 presetId, i64 now) {
  if (presetId == -1) return true;
  if (!hangar) return false;
  Vector<i32> active;
  ActiveFestivals(now, active);
  for (const HangarMapDef& m : hangar->maps)
    if (m.presetId == presetId && IsMapPresetEnabledForFestivals(m.map, presetId, active)) return true;
  return false;
}

i32 FindFestivalPresetForHangar(const HangarDef* hangar, i32 festival) {
  if (!hangar) return -1;
  for (const HangarMapDef& m : hangar->maps) {
    const Vector<MapEnvPreset>* presets = GameDefinitions::Get().MapEnvPresets(m.map);
    if (!presets || presets->Empty()) return -1;
    for (const MapEnvPreset& p : *presets)
      if (p.enabled && !p.excluded && p.mode == 1 && p.id == m.presetId && Lists(p.festivals, festival)) return p.id;
  }
  return -1;
}

HangarSelection SelectFestivalHangar(const HangarChoice& choice, i64 now) {
  const GameDefinitions& defs = GameDefinitions::Get();
  const HangarDef* own = FindHangar(choice.hangar);
  const HangarDef* festivalHangar = nullptr;
  i32 preset = -1;
  i64 mark = 0;
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents()) {
    if (w.festival.Empty() || !w.RunsAt(now)) continue;
    // A player who chose during this festival keeps the choice for it.
    if (w.RunsAt(choice.chosenAt)) continue;
    // Once a preset is found, only an event that started strictly later is considered: with mark
    // at 100, another start at 100 is skipped and one at 200 is looked at.
    if (preset != -1 && !(w.start > mark)) continue;
    const i32 festival = FestivalIndex(w.festival);
    if (festival < 0) continue;
    const HangarDef* hangar = nullptr;
    for (u32 h = 0; h < defs.HangarCount() && !hangar; ++h)
      if (Lists(defs.HangarAt(h).festivals, festival)) hangar = &defs.HangarAt(h);
    // Without a hangar for the festival, the player's own hangar is searched, so the weather can
    // change while the hangar stays.
    preset = FindFestivalPresetForHangar(hangar ? hangar : own, festival);
    if (hangar || preset != -1) mark = w.start;
    festivalHangar = hangar;
  }
  if (preset == -1) preset = choice.presetId;
  const HangarDef* result = festivalHangar ? festivalHangar : own;
  if (!result) return HangarSelection{};
  HangarSelection s;
  s.hangar = result->name;
  // The preset may be the player's choice carried over to a festival hangar whose maps do not
  // offer it, so it is checked against the hangar shown.
  s.presetId = IsHangarPresetAvailable(result, preset, now) ? preset : -1;
  return s;
}

void FusionTokenLists::Rebuild() {
  m_all.Clear();
  for (Vector<FusionTokenCount>& l : m_byRarity) l.Clear();
  const GameDefinitions& defs = GameDefinitions::Get();
  for (u32 i = 0; i < defs.ItemCount(); ++i) {
    const ItemDefInfo& item = defs.ItemAt(i);
    // The range check guards the index into the seven per-rarity lists, where rarity 7 (none)
    // would fall past the end.
    if (!item.fusionToken || item.rarity < 0 || item.rarity >= kItemRarityNone) continue;
    m_all.PushBack({item.name, item.rarity});
    m_byRarity[item.rarity].PushBack({item.name, 1});
  }
}

void FusionTokenLists::Clear() {
  m_all = Vector<FusionTokenRecord>();
  for (Vector<FusionTokenCount>& l : m_byRarity) l = Vector<FusionTokenCount>();
}

const FusionTokenRecord* FusionTokenLists::FindOfRarity(i32 rarity) const {
  for (const FusionTokenRecord& r : m_all)
    if (r.rarity == rarity) return &r;
  return nullptr;
}

const SalvagePresetDef* FindSalvagePreset(const SharedString& name) {
  const GameDefinitions& defs = GameDefinitions::Get();
  for (u32 i = 0, n = defs.SalvagePresetCount(); i < n; ++i)
    if (defs.SalvagePresetAt(i).name == name) return &defs.SalvagePresetAt(i);
  return nullptr;
}
