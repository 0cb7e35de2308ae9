/*
 * Reads a map's environment items and returns the ids of those that fit a gameplay, the running
 * festivals and the asked flags. SelectLevelEnvPresets finds and loads the file, ParseMapEnvItems
 * turns its elements into records, and SelectMapEnvItems filters these in file order. The parser
 * resolves "any", "none" and listed values into modes, so the filter never looks at raw text. No
 * state is kept between calls.
 */
#include "Game/App/LevelEnvSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Game/App/DataChecks.h"

namespace {

// Calls `part` for every non-empty piece of `text` between separators.
template <class F>
void ForEachPart(StringView text, char separator, F&& part) {
  // Runs one step past the end so that the last piece is closed like the others: "a;;b" yields "a"
  // and "b".
  u32 start = 0;
  for (u32 i = 0; i <= text.len; ++i) {
    if (i < text.len && text.ptr[i] != separator) continue;
    if (i > start) part(text.Sub(start, i - start));
    start = i + 1;
  }
}

bool HoldsTestMark(StringView name) {
  constexpr u32 kMark = 5;  // "test_"
  // The bound keeps the comparison inside the view, which need not end in a zero; names shorter
  // than the mark never enter the loop.
  for (u32 i = 0; i + kMark <= name.len; ++i)
    if (strncasecmp(name.ptr + i, "test_", kMark) == 0) return true;
  return false;
}

// The flag bits of one part ("Default", "Default|BrawlConstructor"); false when a name is unknown.
bool PartFlags(StringView part, u32& bits) {
  // One unknown name spoils the whole part: "Default|Other" collects bit 1 but returns false, and
  // the caller then drops it.
  bits = 0;
  bool known = true;
  ForEachPart(part, '|', [&](StringView name) {
    if (name == StringView("Default"))
      bits |= MAP_ENV_DEFAULT;
    else if (name == StringView("BrawlConstructor"))
      bits |= MAP_ENV_BRAWL_CONSTRUCTOR;
    else
      known = false;
  });
  return known && bits != 0;
}

bool Lists(const std::vector<u32>& list, u32 v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

std::vector<MapEnvItem> ParseMapEnvItems(XmlNode envSettings) {
  std::vector<MapEnvItem> items;
  for (XmlNode node = envSettings.Child("Item"); !node.IsNull(); node = node.NextSibling("Item")) {
    // A new record starts as "any" in both lists and with all flag bits, so absent attributes need
    // no handling below.
    MapEnvItem item;
    item.id = node.GetUIntAttribute("Id", 0);
    const StringView gameplays(node.GetAttribute("Gameplays"));
    if (gameplays == StringView("-")) {
      item.gameplaysMode = MapEnvItem::LIST_NONE;
    } else if (!gameplays.empty()) {
      ForEachPart(gameplays, ';', [&](StringView name) { item.gameplays.emplace_back(name); });
      // Text made only of separators, such as ";", holds no names and counts as "none", not as
      // "any".
      item.gameplaysMode = item.gameplays.empty() ? MapEnvItem::LIST_NONE : MapEnvItem::LIST_LISTED;
    }
    const StringView festivals(node.GetAttribute("Festivals"));
    if (festivals == StringView("-")) {
      item.festivalsMode = MapEnvItem::LIST_NONE;
    } else if (!festivals.empty()) {
      ForEachPart(festivals, ';', [&](StringView name) { item.festivals.push_back(FestivalIndexFromName(name)); });
      item.festivalsMode = item.festivals.empty() ? MapEnvItem::LIST_NONE : MapEnvItem::LIST_LISTED;
    }
    const StringView flags(node.GetAttribute("Flags"));
    if (!flags.empty()) {
      // The all-bits default is dropped before collecting. If no part is recognised the flags stay
      // 0, and the item then fits only a request for no flags.
      item.flags = 0;
      ForEachPart(flags, ';', [&](StringView part) {
        u32 bits = 0;
        if (PartFlags(part, bits)) item.flags |= bits;
      });
    }
    item.notTest = !HoldsTestMark(StringView(node.GetAttribute("Name")));
    items.push_back(static_cast<MapEnvItem&&>(item));
  }
  return items;
}

std::vector<i32> SelectMapEnvItems(const std::vector<MapEnvItem>& items, StringView gameplay,
                                   const std::vector<u32>& festivals, u32 flags) {
  std::vector<i32> out;
  if (items.empty()) return out;
  constexpr u32 kEmptyFestival = 0;
  // Index 0 is the "Empty" festival; it counts only when nothing else runs.
  const bool realFestival = std::any_of(festivals.begin(), festivals.end(), [](u32 f) { return f != kEmptyFestival; });
  for (const MapEnvItem& item : items) {
    if (!item.notTest || item.festivalsMode == MapEnvItem::LIST_NONE || item.gameplaysMode == MapEnvItem::LIST_NONE)
      continue;
    // Every asked bit must be present: an item with flags 1 fails a request for 3, while a request
    // for 0 passes any item.
    if ((item.flags & flags) != flags) continue;
    if (item.gameplaysMode == MapEnvItem::LIST_LISTED &&
        std::none_of(item.gameplays.begin(), item.gameplays.end(),
                     [&](const String& g) { return g.View() == gameplay; }))
      continue;
    if (item.festivalsMode == MapEnvItem::LIST_LISTED) {
      bool fits = false;
      if (realFestival) {
        // With festivals 0 and 4 running, only 4 is compared, so an item listing just "Empty" does
        // not fit. An empty festival list is treated as "Empty" running.
        for (u32 f : festivals) fits = fits || (f != kEmptyFestival && Lists(item.festivals, f));
      } else {
        fits = Lists(item.festivals, kEmptyFestival);
      }
      if (!fits) continue;
    }
    out.push_back(static_cast<i32>(item.id));
  }
  // The fallback skips all filters, so the first item is returned even if it is a test item or has
  // a list of "none".
  if (out.empty()) out.push_back(static_cast<i32>(items[0].id));
  return out;
}

std::vector<i32> SelectLevelEnvPresets(StringView mapFolder, StringView gameplay, const std::vector<u32>& festivals,
                                       u32 flags) {
  // The folder may come with or without its closing slash; one is added only where it is missing,
  // and an empty folder also gets one.
  const bool closed = mapFolder.len > 0 && mapFolder.ptr[mapFolder.len - 1] == '/';
  char path[320];
  std::snprintf(path, sizeof path, "%.*s%senvsettings.mxml", static_cast<int>(mapFolder.len), mapFolder.ptr,
                closed ? "" : "/");
  // A missing file is an ordinary case and returns empty without a log entry, unlike one that
  // fails to load.
  if (!FileSystem::Exists(StringView(path))) return {};
  XmlDocument doc;
  if (!doc.LoadFile(StringView(path))) {
    CORE_LOG(LOG_ERROR, "LevelEnvSelection: cannot read '%s'; the level takes its environment's default", path);
    return {};
  }
  const XmlNode top = doc.Root().Child("EnvSettings");
  if (top.IsNull()) return {};
  return SelectMapEnvItems(ParseMapEnvItems(top), gameplay, festivals, flags);
}
