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
// Main thread; the map's file is read through the virtual file system on each request.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"

enum MapEnvFlags : u32 {
  MAP_ENV_DEFAULT = 1,            // the standard rotation (the client platforms' selection asks for it)
  MAP_ENV_BRAWL_CONSTRUCTOR = 2,  // only in the brawl constructor
};

struct MapEnvItem {
  enum ListMode : u32 { LIST_NONE = 0, LIST_LISTED = 1, LIST_ANY = 2 };
  u32 id = 0;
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
