// The data check of the environment-settings catalogue: every fault at ERROR, naming the item and the map.
// Main thread.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Entity/Festivals.h"
#include "GameShared/GameDefinitions.h"

namespace {

// The festival value of a name that is none of the festivals.
constexpr u32 kUnknownFestival = kFestivalCount;

// A map without a gameplay definition counts as not in use, and so does one whose gameplays are
// all in states other than the two tested here.
bool MapInUse(const SharedString& map) {
  const MapGameplayDef* def = GameDefinitions::Get().FindMapGameplays(map);
  if (!def) return false;
  for (const MapGameplayDef::Entry& e : def->gameplays)
    if (e.state == MGS_IN_DEVELOPMENT || e.state == MGS_RELEASED) return true;
  return false;
}

// Takes the index rather than the item because the duplicate search needs to know which items come
// after this one. It only logs, so one item can give several errors in one pass.
void CheckItem(const MapEnvSettingDef& def, size_t index) {
  const MapEnvItem& item = def.items[index];
  const char* map = def.map.c_str();
  const std::vector<u32>& presets = EnvSettingPresetIds();
  if (std::find(presets.begin(), presets.end(), item.id) == presets.end())
    CORE_LOG(LOG_ERROR, "MapEnvSettingDef: invalid envSetting '%u' in map '%s'.", item.id, map);
  // Only later items are compared, so a pair is reported once and an item never matches itself.
  // Three items with the same id give three errors: two from the first and one from the second.
  for (size_t j = index + 1; j < def.items.size(); ++j)
    if (def.items[j].id == item.id)
      CORE_LOG(LOG_ERROR, "MapEnvSettingDef: duplicate envSetting '%u' in map '%s'.", item.id, map);
  if (item.gameplaysMode == MapEnvItem::LIST_NONE) {
    CORE_LOG(LOG_ERROR, "MapEnvSettingDef: no gameplays for envSetting '%u' in map '%s'.", item.id, map);
  } else if (item.gameplaysMode == MapEnvItem::LIST_LISTED) {
    for (size_t g = 0; g < item.gameplays.size(); ++g) {
      const String& name = item.gameplays[g];
      if (!GameDefinitions::Get().FindGameplay(SharedString(name.View())))
        CORE_LOG(LOG_ERROR, "MapEnvSettingDef: invalid gameplay '%s' for envSetting '%u' in map '%s'.", name.c_str(),
                 item.id, map);
      // Unlike the id check above, this reports a name at most once per position that has a later
      // twin: a name listed three times gives two errors.
      if (std::find(item.gameplays.begin() + g + 1, item.gameplays.end(), name) != item.gameplays.end())
        CORE_LOG(LOG_ERROR, "MapEnvSettingDef: duplicate gameplay '%s' for envSetting '%u' in map '%s'.",
                 name.c_str(), item.id, map);
    }
  }
  if (item.festivalsMode == MapEnvItem::LIST_NONE) {
    CORE_LOG(LOG_ERROR, "MapEnvSettingDef: no festivals for envSetting '%u' in map '%s'.", item.id, map);
  } else if (item.festivalsMode == MapEnvItem::LIST_LISTED) {
    for (size_t f = 0; f < item.festivals.size(); ++f) {
      const u32 value = item.festivals[f];
      // The unknown value lies one past the last real festival, so it cannot collide with a valid
      // one.
      if (value == kUnknownFestival)
        CORE_LOG(LOG_ERROR, "MapEnvSettingDef: invalid festival filter for envSetting '%u' in map '%s'.", item.id,
                 map);
      if (std::find(item.festivals.begin() + f + 1, item.festivals.end(), value) != item.festivals.end())
        CORE_LOG(LOG_ERROR, "MapEnvSettingDef: duplicate festivalFilter '%s' for envSetting '%u' in map '%s'.",
                 FestivalName(value), item.id, map);
    }
  }
  if (item.flags == 0) CORE_LOG(LOG_ERROR, "MapEnvSettingDef: no flags for envSetting '%u' in map '%s'.", item.id, map);
}

}  // namespace

// An empty item list is an error only for a map in use, while items that do exist are checked on
// every map, whatever its state.
void CheckMapEnvSettings() {
  for (const MapEnvSettingDef& def : MapEnvSettingDefs()) {
    if (def.items.empty() && MapInUse(def.map))
      CORE_LOG(LOG_ERROR, "MapEnvSettingDef: empty envsetting for map '%s'.", def.map.c_str());
    for (size_t i = 0; i < def.items.size(); ++i) CheckItem(def, i);
  }
}
