/*
 * Turns the items of environment settings files into records and picks the ids that fit a
 * gameplay, the running festivals and a set of flags. ReloadEnvSettings lists the map folders,
 * submits the reads and creates a private Rebuild that the completions fill; once the last one is
 * counted, Publish moves the result into g_catalogue. The lookups at the end read g_catalogue
 * alone. g_generation ties a rebuild to the reload that started it, and ClearEnvSettings raises it
 * to cut off older ones.
 */
#include "Game/Gameplay/Rules/LevelEnvSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include <atomic>
#include <memory>

#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/AsyncLoader/XmlReadBatch.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Game/Entity/Festivals.h"

namespace {

// `Durnvale::EMapEnvFlags` in the reflection registry: a set of flags of 4 bytes.
const EnumValueDecl kMapEnvFlags[] = {
    {"Default", "Погода доступна в стандартной ротации.", MAP_ENV_DEFAULT, 0, {}, nullptr, 0},
    {"BrawlConstructor", "C-147266: Погода доступна только в конструкторе потасовок.", MAP_ENV_BRAWL_CONSTRUCTOR, 0, {},
     nullptr, 0},
};
TypeInfo* DeclareMapEnvFlags(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("Durnvale::EMapEnvFlags", 4), kMapEnvFlags, 2, r.FindOrCreate("uint32_t", 4),
                       EnumInfo::kKindSerializable | EnumInfo::kKindFlags);
}
TypeDeclaration s_mapEnvFlags(&DeclareMapEnvFlags, TypeKey::Make("Durnvale::EMapEnvFlags", 4));

// Calls `part` for every non-empty piece of `text` between separators.
template <class F>
void ForEachPart(StringView text, char separator, F&& part) {
  // The loop runs one step past the text so that its end closes the last piece as a separator
  // would. "Duel;;Race" gives (0, 4) at i = 4, nothing at i = 5 because start is also 5, and (6,
  // 4) at i = 10.
  u32 start = 0;
  for (u32 i = 0; i <= text.len; ++i) {
    if (i < text.len && text.ptr[i] != separator) continue;
    if (i > start) part(text.Sub(start, i - start));
    start = i + 1;
  }
}

bool HoldsTestMark(StringView name) {
  constexpr u32 kMark = 5;  // "test_"
  // The bound keeps the five compared characters inside the view; a shorter name never enters the
  // loop.
  for (u32 i = 0; i + kMark <= name.len; ++i)
    if (strncasecmp(name.ptr + i, "test_", kMark) == 0) return true;
  return false;
}

// The flag bits of one part ("Default", "Default|BrawlConstructor"); false when a name is unknown.
bool PartFlags(StringView part, u32& bits) {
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
  // One unknown name spoils the whole part: "Default|Other" collects bit 1 but returns false, and
  // ParseMapEnvItems then adds nothing from it.
  return known && bits != 0;
}

bool Lists(const std::vector<u32>& list, u32 v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

std::vector<MapEnvItem> ParseMapEnvItems(XmlNode envSettings) {
  std::vector<MapEnvItem> items;
  for (XmlNode node = envSettings.Child("Item"); !node.IsNull(); node = node.NextSibling("Item")) {
    MapEnvItem item;
    item.id = node.GetUIntAttribute("Id", 0);
    const StringView gameplays(node.GetAttribute("Gameplays"));
    if (gameplays == StringView("-")) {
      item.gameplaysMode = MapEnvItem::LIST_NONE;
    } else if (!gameplays.empty()) {
      ForEachPart(gameplays, ';', [&](StringView name) { item.gameplays.emplace_back(name); });
      // A text of separators alone, such as ";", lists nothing and so counts as "-" rather than as
      // absent.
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
      // Starts from no bits, since adding to the default of all bits would change nothing. If no
      // part is understood the item stays at 0 and fits only a selection that asks for no flags.
      item.flags = 0;
      ForEachPart(flags, ';', [&](StringView part) {
        u32 bits = 0;
        if (PartFlags(part, bits)) item.flags |= bits;
      });
    }
    item.name = String(StringView(node.GetAttribute("Name")));
    item.notTest = !HoldsTestMark(item.name.View());
    items.push_back(static_cast<MapEnvItem&&>(item));
  }
  return items;
}

std::vector<i32> SelectMapEnvItems(const std::vector<MapEnvItem>& items, StringView gameplay,
                                   const std::vector<u32>& festivals, u32 flags) {
  std::vector<i32> out;
  if (items.empty()) return out;
  constexpr u32 kEmptyFestival = 0;
  // With {0, 3} running, index 0 is passed over and only 3 can match; with {} or {0}, a listed
  // item has to name index 0 itself.
  const bool realFestival = std::any_of(festivals.begin(), festivals.end(), [](u32 f) { return f != kEmptyFestival; });
  for (const MapEnvItem& item : items) {
    if (!item.notTest || item.festivalsMode == MapEnvItem::LIST_NONE || item.gameplaysMode == MapEnvItem::LIST_NONE)
      continue;
    // Asking for 3 drops an item with flags 1, as 1 & 3 is 1; asking for 0 drops none.
    if ((item.flags & flags) != flags) continue;
    if (item.gameplaysMode == MapEnvItem::LIST_LISTED &&
        std::none_of(item.gameplays.begin(), item.gameplays.end(),
                     [&](const String& g) { return g.View() == gameplay; }))
      continue;
    if (item.festivalsMode == MapEnvItem::LIST_LISTED) {
      bool fits = false;
      if (realFestival) {
        for (u32 f : festivals) fits = fits || (f != kEmptyFestival && Lists(item.festivals, f));
      } else {
        fits = Lists(item.festivals, kEmptyFestival);
      }
      if (!fits) continue;
    }
    out.push_back(static_cast<i32>(item.id));
  }
  // items[0] exists here because an empty list has already returned at the top.
  if (out.empty()) out.push_back(static_cast<i32>(items[0].id));
  return out;
}

// ---- [SECTION] the catalogue

namespace {

constexpr const char* kPresetListPath = "assets/envsettings.mxml";
constexpr const char* kMapsFolder = "levels/maps";

struct Catalogue {
  std::vector<u32> presetIds;
  std::vector<MapEnvSettingDef> maps;
};

// One rebuild: the new catalogue, filled by the loader's completions and read by nobody until the
// main thread publishes it.
struct Rebuild final : MainThreadJob {
  u32 generation = 0;
  Catalogue next;
  std::vector<FilePath> paths;  // per entry of next.maps; empty when the folder has no file
  std::unique_ptr<XmlReadBatch> batch;
  // The completions still to come, plus one held by the submitter until every read is submitted:
  // whoever brings it to zero hands the result over.
  std::atomic<u32> remaining{1};
  void Run() override;
};

Catalogue g_catalogue;
u32 g_generation = 0;
bool g_waiting = false;  // the current rebuild's files are still being read

// The "List" target: the preset ids; a per-map target: that entry's items.
void* const kPresetListTarget = reinterpret_cast<void*>(~uintptr_t(0));

// A stale rebuild leaves g_waiting alone as well, because the flag then belongs to the later
// reload: if rebuild 1 ends after reload 2 began, the wait for 2 goes on.
void Publish(Rebuild& r) {
  if (r.generation != g_generation) return;  // a later reload or a clear came meanwhile
  g_catalogue = static_cast<Catalogue&&>(r.next);
  g_waiting = false;
}

void Rebuild::Run() {
  // Every completion has run its callback; the batch may still be inside its last signal.
  batch->Wait();
  Publish(*this);
  delete this;
}

// fetch_sub gives the count before the subtraction, so 1 marks the last holder. Any other caller
// must leave r alone afterwards, since it may already be deleted. The acquire and release order
// makes entries written by earlier completions visible to the last one.
void Completed(Rebuild& r) {
  if (r.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  MainThreadWork::Post(MainThreadWork::kNormalJobs, &r);
}

void ParseFile(Rebuild& r, XmlDocument& document, void* target, bool success) {
  if (success) {
    // Map targets are plain indices cast to pointers, so null cannot stand for the preset list; an
    // all-ones value does.
    if (target == kPresetListTarget) {
      const XmlNode list = document.Root().Child("List");
      for (XmlNode p = list.Child("Preset"); !p.IsNull(); p = p.NextSibling("Preset"))
        r.next.presetIds.push_back(p.GetUIntAttribute("id", 0));
    } else {
      const size_t index = reinterpret_cast<uintptr_t>(target);
      const XmlNode top = document.Root().Child("EnvSettings");
      if (index < r.next.maps.size() && !top.IsNull()) r.next.maps[index].items = ParseMapEnvItems(top);
    }
  }
  // Counted for a failed read too; otherwise the count would never reach zero and
  // EnvSettingsLoading would stay true.
  Completed(r);
}

// "levels/maps/port/scene.mxml" gives "levels/maps/port", so the rest of the path begins with the
// slash; a path without one gives an empty view.
StringView FolderOf(StringView path) {
  u32 cut = path.len;
  while (cut > 0 && path.ptr[cut - 1] != '/') --cut;
  return path.Sub(0, cut > 0 ? cut - 1 : 0);
}

}  // namespace

void ReloadEnvSettings() {
  // Comes first: it raises g_generation, which the new rebuild then takes, and it resets
  // g_waiting, which is set afterwards.
  ClearEnvSettings();
  Rebuild* r = new Rebuild();
  r->generation = g_generation;
  g_waiting = true;
  // The map folders: every folder under the maps folder that holds a "scene.mxml".
  std::vector<FilePath> folders;
  FileSystem::ForEachFile(kMapsFolder, ".mxml", [&](const char* path, u32 length) {
    const StringView p(path, length);
    const StringView folder = FolderOf(p);
    if (p.Sub(folder.len) == StringView("/scene.mxml")) folders.emplace_back(folder);
    return true;
  });
  // next.maps and paths are complete before the first read is submitted. The targets index
  // next.maps, and growing it during parsing could move entries that a completion is writing.
  for (const FilePath& folder : folders) {
    MapEnvSettingDef def;
    def.map = SharedString(PathBaseName(folder.View()));
    r->next.maps.push_back(def);
    g_catalogue.maps.push_back(static_cast<MapEnvSettingDef&&>(def));
    FilePath file(folder.View());
    file.AppendPath("envsettings.mxml");
    // A folder without the file keeps its entry empty, as a file that does not load would.
    r->paths.push_back(FileSystem::Exists(file.View()) ? file : FilePath());
  }
  r->batch = std::make_unique<XmlReadBatch>([r](XmlDocument& document, StringView, void* target, bool success) {
    ParseFile(*r, document, target, success);
  });
  const bool presetList = FileSystem::Exists(kPresetListPath);
  u32 reads = presetList ? 1 : 0;
  for (const FilePath& p : r->paths) reads += p.Empty() ? 0 : 1;
  // All reads are counted before the first is submitted, so early completions cannot reach zero.
  // With the preset list and 3 map files the count goes from 1 to 5, four completions leave 1, and
  // the submitter's own step ends it.
  r->remaining.fetch_add(reads, std::memory_order_acq_rel);
  if (presetList) r->batch->Read(kPresetListPath, kPresetListTarget);
  for (size_t i = 0; i < r->paths.size(); ++i)
    if (!r->paths[i].Empty()) r->batch->Read(r->paths[i].View(), reinterpret_cast<void*>(uintptr_t(i)));
  // Reads done at once (no loader running) complete here: publish before returning.
  if (r->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) r->Run();
}

void ClearEnvSettings() {
  ++g_generation;
  g_catalogue = Catalogue();
  g_waiting = false;
}

bool EnvSettingsLoading() { return g_waiting; }

// Both return references to the live catalogue: a publish, reload or clear replaces the contents,
// so no iterator or element pointer may be kept across one.
const std::vector<u32>& EnvSettingPresetIds() { return g_catalogue.presetIds; }
const std::vector<MapEnvSettingDef>& MapEnvSettingDefs() { return g_catalogue.maps; }

namespace {
const MapEnvSettingDef* FindMap(const SharedString& map) {
  for (const MapEnvSettingDef& d : g_catalogue.maps)
    if (d.map == map) return &d;
  return nullptr;
}
}  // namespace

std::vector<i32> SelectMapEnvSettings(const SharedString& map, const SharedString& gameplay,
                                      const std::vector<u32>& festivals, u32 flags) {
  const MapEnvSettingDef* def = FindMap(map);
  if (!def) return {};
  return SelectMapEnvItems(def->items, gameplay.View(), festivals, flags);
}

std::vector<i32> SelectMapEnvSettingsByName(StringView map, StringView gameplay, const std::vector<u32>& festivals,
                                            u32 flags) {
  return SelectMapEnvSettings(SharedString(map), SharedString(gameplay), festivals, flags);
}

const char* FindMapEnvSettingName(const SharedString& map, i32 id) {
  // A negative id is turned away before the cast below, where -1 would become 4294967295 and could
  // match an item's Id.
  const MapEnvSettingDef* def = id >= 0 ? FindMap(map) : nullptr;
  if (!def) return nullptr;
  // The returned text belongs to the item, so it lasts only as long as the catalogue entry.
  for (const MapEnvItem& item : def->items)
    if (item.id == static_cast<u32>(id)) return item.name.c_str();
  return nullptr;
}

std::vector<u32> GetMapEnvSettingIds(const SharedString& map) {
  std::vector<u32> ids;
  if (const MapEnvSettingDef* def = FindMap(map))
    for (const MapEnvItem& item : def->items) ids.push_back(item.id);
  return ids;
}

