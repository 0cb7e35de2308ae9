// The environment-settings presets a level may be played with: the game's reading of the items of a
// map folder's "envsettings.mxml" (the scene reads the same file for the look of each variant) and the
// choice among them for a map, a gameplay and the running festivals.
//
//   <EnvSettings><Item Id="3" Name="night" Gameplays="Duel;Race" Festivals="Empty;Halloween" Flags="Default"/>
//
// "Gameplays" and "Festivals" are ";"-separated lists: absent or empty means any, "-" none. "Flags"
// names environment flags (Default 1, BrawlConstructor 2) separated by ";" (a part may join names with
// "|"); absent or empty means all bits. An item whose name holds "test_" (any case) is never chosen.
//
// The catalogue (`ReloadEnvSettings`, a game data loading job): the preset ids of "assets/envsettings.mxml"
// and one entry per map folder under "levels/maps" (a folder holding "scene.mxml"), named after the
// folder, with the items of its "envsettings.mxml". The files are read by the asynchronous loader and
// parsed on its thread into a new list that nobody reads; the list is published on the main thread
// when the whole batch has completed, so readers never see entries fill in, and a reload started
// meanwhile makes the earlier batch's result be dropped instead of written over freed entries. Until
// it is published the entries of the new map list exist with no items, and a selection returns nothing.
//
// Main thread, apart from the parse step on the loader's thread.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "Core/Xml/XmlDocument.h"

enum MapEnvFlags : u32 {
  MAP_ENV_DEFAULT = 1,            // the standard rotation (the client platforms' selection asks for it)
  MAP_ENV_BRAWL_CONSTRUCTOR = 2,  // only in the brawl constructor
};

struct MapEnvItem {
  enum ListMode : u32 { LIST_NONE = 0, LIST_LISTED = 1, LIST_ANY = 2 };
  u32 id = 0;
  String name;  // "Name", as the file gives it
  u32 gameplaysMode = LIST_ANY;
  std::vector<String> gameplays;
  u32 festivalsMode = LIST_ANY;
  std::vector<u32> festivals;  // festival indices; 8 for a name that is none
  bool notTest = true;
  u32 flags = 0xFFFFFFFFu;
};

// The "Item" children of an "EnvSettings" element, in file order.
std::vector<MapEnvItem> ParseMapEnvItems(XmlNode envSettings);

// The ids of the items that fit: not a test item, neither list "none", every bit of `flags` carried,
// the gameplay among theirs (or any), and a running festival among theirs (or any; with no festival
// but "Empty" running, an item that lists "Empty"). None fits: the first item alone. No items: empty.
std::vector<i32> SelectMapEnvItems(const std::vector<MapEnvItem>& items, StringView gameplay,
                                   const std::vector<u32>& festivals, u32 flags);

// The same for the map in `mapFolder` (its "envsettings.mxml"); empty when the file is missing or
// holds no items. A file that exists and cannot be read is logged.
std::vector<i32> SelectLevelEnvPresets(StringView mapFolder, StringView gameplay, const std::vector<u32>& festivals,
                                       u32 flags);

// ---- the catalogue

struct MapEnvSettingDef {
  SharedString map;  // the map folder's name
  std::vector<MapEnvItem> items;
};

// Rebuilds the catalogue (see the top of the file). Without a running loader the files are read at
// once and the catalogue is published before the call returns.
void ReloadEnvSettings();
// Releases every entry and the preset ids (game data unload); a batch still in flight is dropped.
void ClearEnvSettings();
// Whether the latest rebuild is still waiting for its files.
bool EnvSettingsLoading();

const std::vector<u32>& EnvSettingPresetIds();
const std::vector<MapEnvSettingDef>& MapEnvSettingDefs();

// The ids of the map's items that fit (SelectMapEnvItems); empty for a map without entry or items.
std::vector<i32> SelectMapEnvSettings(const SharedString& map, const SharedString& gameplay,
                                      const std::vector<u32>& festivals, u32 flags);
std::vector<i32> SelectMapEnvSettingsByName(StringView map, StringView gameplay, const std::vector<u32>& festivals,
                                            u32 flags);
// The ids of all items of the map in file order, test items included.
std::vector<u32> GetMapEnvSettingIds(const SharedString& map);
// The name of the map's item with that id (the first in file order); null when the map or the id has
// none.
const char* FindMapEnvSettingName(const SharedString& map, i32 id);

// The data check: every fault of the catalogue at ERROR, with the map's name ("MapEnvSettingDef: ...").
void CheckMapEnvSettings();
