/*
 * Converts shop layouts, game module settings and news pictures between records and Dict objects,
 * and checks the first two. Reading does not reject anything: an unknown size or module name
 * becomes a marker value, and release times stay as text. Validate is a separate step for the
 * caller, to be run after reading; it goes through the whole record, appends a message for each
 * problem to one string and returns false if there was at least one.
 */
#include "GameShared/ShopSettings.h"

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/IngameShopItems.h"
#include "GameShared/SettingsEnums.h"

namespace {

// The position in this array is the size number that reading returns and writing looks up, so the
// order must match the SLOT_ constants.
constexpr const char* kSlotSizeNames[] = {"2x2", "2x1", "1x1"};

i32 SlotSizeOf(const String& text) {
  for (i32 i = 0; i < 3; ++i)
    if (text.View() == StringView(kSlotSizeNames[i])) return i;
  return kShopSlotSizeNone;
}

// Width and height of a tile of the size, in slots.
void SlotExtent(i32 size, i32& w, i32& h) {
  // The two sides are decided separately. 2x1 matches neither test and comes out 2 wide and 1
  // high, as does any value other than the two named here.
  w = size == SLOT_1X1 ? 1 : 2;
  h = size == SLOT_2X2 ? 2 : 1;
}

void ReportDuplicates(const Vector<SharedString>& list, const char* format, String& errors, bool& ok) {
  // Compares each entry with the earlier ones and stops at the first match, so every repeat is
  // reported once: a name present three times gives two messages. The format must take exactly one
  // string.
  for (u32 i = 1; i < list.Size(); ++i)
    for (u32 j = 0; j < i; ++j)
      if (list[j] == list[i]) {
        errors.AppendFormat(format, list[i].c_str());
        ok = false;
        break;
      }
}

// A block is a grid of this many columns and rows.
constexpr i64 kBlockColumns = 4;
constexpr i64 kBlockRows = 2;

void CheckBlocks(const Vector<RecommendedBlock>& blocks, const char* key, String& errors, bool& ok) {
  for (u32 b = 0; b < blocks.Size(); ++b) {
    const Vector<RecommendedItem>& items = blocks[b].items;
    if (items.Empty()) {
      errors.AppendFormat("Block %d in %s has no items!\n", i32(b), key);
      ok = false;
      // Without items there is nothing to place, so only the remaining blocks are still checked.
      continue;
    }
    for (u32 i = 0; i < items.Size(); ++i) {
      i32 w, h;
      SlotExtent(items[i].sizeType, w, h);
      // In 64 bits: coordinates near the 32-bit limits must not wrap into the grid.
      const i64 x = items[i].x, y = items[i].y;
      // A tile may end exactly on the border. One 2 slots wide fits at x = 2, since 2 + 2 = 4, but
      // is reported at x = 3, where it would reach 5.
      if (x < 0 || y < 0 || x + w > kBlockColumns || y + h > kBlockRows) {
        errors.AppendFormat("Item %d in block %d in %s overlaps block bounds!\n", i32(i), i32(b), key);
        ok = false;
      }
    }
    for (u32 i = 0; i < items.Size(); ++i)
      for (u32 j = i + 1; j < items.Size(); ++j) {
        i32 wi, hi, wj, hj;
        SlotExtent(items[i].sizeType, wi, hi);
        SlotExtent(items[j].sizeType, wj, hj);
        const i64 xi = items[i].x, yi = items[i].y, xj = items[j].x, yj = items[j].y;
        // Two tiles are apart if one ends at or before the start of the other on either axis, so
        // shared edges are allowed. A tile 2 wide at x = 0 and another at x = 2 pass because 0 + 2
        // <= 2.
        const bool apart = xi + wi <= xj || xj + wj <= xi || yi + hi <= yj || yj + hj <= yi;
        if (!apart) {
          errors.AppendFormat("Items %d and %d in block %d in %s intersect each other!\n", i32(i), i32(j), i32(b), key);
          ok = false;
        }
      }
  }
}

const EnumInfo& Modules() { return SettingsEnumInfo(SettingsEnum::GameModule); }

const char* ModuleName(i32 module) {
  const char* name = Modules().NameOf(module);
  // Never null, because the result is passed to a %s in the messages.
  return name ? name : "";
}

}  // namespace

void ReleaseListRec::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  // Kept as the text found, so writing gives back the same characters and Validate can quote a bad
  // time exactly.
  startTime = Settings::ReadText(in, "startTime");
  endTime = Settings::ReadText(in, "endTime");
}

void ReleaseListRec::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteText(out, "startTime", startTime.View());
  Settings::WriteText(out, "endTime", endTime.View());
}

void RecommendedItem::ReadFromDict(const Dict& in) {
  x = Settings::ReadInt(in, "x");
  y = Settings::ReadInt(in, "y");
  const DictValue* v = Settings::Find(in, "sizeType");
  sizeType = v ? SlotSizeOf(Settings::ValueText(*v)) : kShopSlotSizeNone;
}

void RecommendedItem::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "x", x);
  Settings::WriteInt(out, "y", y);
  // A size outside the named range is written as empty text and not used as an index. SlotSizeOf
  // matches no name for it on reading and gives kShopSlotSizeNone again.
  const bool named = sizeType >= 0 && sizeType < kShopSlotSizeNone;
  Settings::WriteText(out, "sizeType", StringView(named ? kSlotSizeNames[sizeType] : ""));
}

// The keys in their document order; the writer follows it too.
#define DURN_SHOP_ITEMS_KEYS(BLOCKS, NAMES) \
  NAMES(newMarks)                           \
  NAMES(recommendedMarks)                   \
  NAMES(newsList)                           \
  BLOCKS(kitsBlocks)                        \
  BLOCKS(appearanceBlocks)                  \
  BLOCKS(crystalsBlocks)                    \
  BLOCKS(goldPacksBlocks)                   \
  BLOCKS(premiumBlocks)                     \
  BLOCKS(gameModuleClassicBlocks)           \
  NAMES(kitsTopList)                        \
  NAMES(appearanceTopList)                  \
  NAMES(crystalsTopList)                    \
  NAMES(goldPacksTopList)                   \
  NAMES(premiumTopList)                     \
  NAMES(gameModuleClassicTopList)           \
  NAMES(commonTopMostList)                  \
  NAMES(revealFutureContentList)            \
  NAMES(deprecatedList)                     \
  NAMES(quorrinEventList)

void ShopItemsConfig::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "releaseList", releaseList);
// The member's name becomes the document key, so renaming a member also renames the key in stored
// documents. A list added to the key macro is read and written without further code.
#define DURN_READ_BLOCKS(key) Settings::ReadRecordList(in, #key, key);
#define DURN_READ_NAMES(key) Settings::ReadNameList(in, #key, key);
  DURN_SHOP_ITEMS_KEYS(DURN_READ_BLOCKS, DURN_READ_NAMES)
#undef DURN_READ_BLOCKS
#undef DURN_READ_NAMES
}

void ShopItemsConfig::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "releaseList", releaseList);
#define DURN_WRITE_BLOCKS(key) Settings::WriteRecordList(out, #key, key);
#define DURN_WRITE_NAMES(key) Settings::WriteNameList(out, #key, key);
  DURN_SHOP_ITEMS_KEYS(DURN_WRITE_BLOCKS, DURN_WRITE_NAMES)
#undef DURN_WRITE_BLOCKS
#undef DURN_WRITE_NAMES
}

bool ShopItemsConfig::Validate(String& errors) const {
  bool ok = true;
  // These lists are named one by one and not taken from the key macro, so a new list is checked
  // for repeats only once it gets a line here.
  ReportDuplicates(newMarks, "name '%s' in newMarks is included at least twice!\n", errors, ok);
  ReportDuplicates(recommendedMarks, "name '%s' in recommendedMarks is included at least twice!\n", errors, ok);
  ReportDuplicates(newsList, "name '%s' in newsList is included at least twice!\n", errors, ok);
  ReportDuplicates(kitsTopList, "Name '%s' in kitsTopList is included at least twice!\n", errors, ok);
  ReportDuplicates(appearanceTopList, "name '%s' in appearanceTopList is included at least twice!\n", errors, ok);
  ReportDuplicates(crystalsTopList, "name '%s' in crystalsTopList is included at least twice!\n", errors, ok);
  ReportDuplicates(commonTopMostList, "name '%s' in commonTopMostList is included at least twice!\n", errors, ok);
  // The release names are copied into a plain list so that the same duplicate check can serve
  // them.
  Vector<SharedString> releases;
  releases.Reserve(releaseList.Size());
  for (const ReleaseListRec& r : releaseList) releases.PushBack(r.name);
  ReportDuplicates(releases, "name '%s' in releaseList is included at least twice!\n", errors, ok);
#define DURN_CHECK_BLOCKS(key) CheckBlocks(key, #key, errors, ok);
// Expands to nothing, which leaves only the block lists of the key macro to be checked.
#define DURN_SKIP_NAMES(key)
  DURN_SHOP_ITEMS_KEYS(DURN_CHECK_BLOCKS, DURN_SKIP_NAMES)
#undef DURN_CHECK_BLOCKS
#undef DURN_SKIP_NAMES
  // Kits are shown on the kits tab only when the shop item carries the kit category.
  for (const SharedString& name : kitsTopList) {
    const IngameShopItem* item = IngameShopItems::FindItem(name);
    // Stays false for an item that is not found, so one message covers both cases. A single kit
    // category among several is enough.
    bool kit = false;
    if (item)
      for (i32 c : item->displayCategory) kit = kit || c == IngameShopItemDisplayCategory::KIT;
    if (!kit) {
      errors.AppendFormat("Item %s in kitsTopList has invalid display category (or item not found)!\n", name.c_str());
      ok = false;
    }
  }
  // An empty release time leaves that end open.
  for (const ReleaseListRec& r : releaseList) {
    i64 start = 0, end = 0;
    const bool hasStart = !r.startTime.Empty(), hasEnd = !r.endTime.Empty();
    // A missing time counts as valid and is not parsed. A given one must parse and must not lie
    // before 1970, where the milliseconds are negative.
    const bool startOk = !hasStart || (ParseIsoDateTime(r.startTime.View(), start) && start >= 0);
    const bool endOk = !hasEnd || (ParseIsoDateTime(r.endTime.View(), end) && end >= 0);
    if (!startOk) {
      errors.AppendFormat("startTime '%s' for '%s' in releaseList has invalid time interval\n", r.startTime.c_str(),
                          r.name.c_str());
      ok = false;
    }
    // The order is compared only when both times are given and the start is valid, so a bad start
    // is not blamed on the end as well. Equal times are refused.
    if (!endOk || (hasStart && hasEnd && startOk && !(start < end))) {
      errors.AppendFormat("endTime '%s' for '%s' in releaseList has invalid time interval\n", r.endTime.c_str(),
                          r.name.c_str());
      ok = false;
    }
  }
  return ok;
}

void GameModuleConfig::ReadFromDict(const Dict& in) {
  // A missing or unknown name becomes kGameModuleNum, which Validate looks for.
  name = Settings::ReadEnum(in, "name", Modules(), kGameModuleNum);
  Settings::ReadTextList(in, "visibleTags", visibleTags);
  // Without a visibleTime object both ends are read from an empty one and become 0.
  visibleTime.ReadFromDict(Settings::Nested(in, "visibleTime"));
}

void GameModuleConfig::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "name", Modules(), name);
  Settings::WriteTextList(out, "visibleTags", visibleTags);
  visibleTime.WriteToDict(Settings::WriteNested(out, "visibleTime"));
}

bool GameModulesContainer::Validate(String& errors) const {
  bool ok = true;
  // The three checks are independent, so one entry can add several messages. An empty container is
  // valid.
  for (const GameModuleConfig& m : gameModules) {
    if (m.name == kGameModuleNum) {
      errors.Append("GameModulesContainer: used invalid game module name.");
      ok = false;
    }
    if (m.name == GM_DURNVALE) {
      errors.AppendFormat("GameModulesContainer.%s: can't change config for main game.", ModuleName(GM_DURNVALE));
      ok = false;
    }
    // No end may be left open here, unlike the release times: a missing end is 0, which no start
    // of 0 or later lies before. A missing start is also 0 and passes with any later end.
    if (!(m.visibleTime.start < m.visibleTime.end)) {
      errors.AppendFormat("GameModulesContainer.%s: invalid 'visibleTime', start=%lld, end=%lld.", ModuleName(m.name),
                          static_cast<long long>(m.visibleTime.start), static_cast<long long>(m.visibleTime.end));
      ok = false;
    }
  }
  return ok;
}

void NewsFeedPicture::ReadFromDict(const Dict& in) {
  id = Settings::ReadLong(in, "id");
  imgUrl = Settings::ReadText(in, "imgUrl");
}

void NewsFeedPicture::WriteToDict(Dict& out) const {
  // WriteInt takes 64 bits, matching the ReadLong above, so large ids are not cut.
  Settings::WriteInt(out, "id", id);
  Settings::WriteText(out, "imgUrl", imgUrl.View());
}
