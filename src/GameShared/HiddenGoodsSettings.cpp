/*
 * Reads, writes and checks two settings records: a pair of item name lists, and a list of goods
 * that can be asked whether it holds given goods. AuctionGoodsLess orders the goods, ReadFromDict
 * sorts by it and Contains searches by it, so a change to the comparison also changes what counts
 * as the same goods. The free function at the end puts the question to the live list.
 */
#include "GameShared/HiddenGoodsSettings.h"

#include <algorithm>
#include <cstring>

#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// Goods with both a name and a tradeable resource count as a resource, so the two kinds do not
// overlap in the ordering.
bool IsItemGoods(const AuctionGoods& g) { return !g.item.name.Empty() && !g.IsTradeableResource(); }

i32 CompareNames(const SharedString& a, const SharedString& b) {
  const u32 n = a.Length() < b.Length() ? a.Length() : b.Length();
  const int c = n ? std::memcmp(a.c_str(), b.c_str(), n) : 0;
  if (c != 0) return c;
  // Equal over the shared length, so the shorter goes first: "Car_1" sorts before "Car_10".
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

// Name, then qualifier, then time, then relative before absolute.
bool ItemRefLess(const ItemRef& a, const ItemRef& b) {
  if (const i32 c = CompareNames(a.name, b.name)) return c < 0;
  if (const i32 c = CompareNames(a.qualifier, b.qualifier)) return c < 0;
  if (a.time != b.time) return a.time < b.time;
  return !a.absolute && b.absolute;
}

struct KindAndSize {
  u32 kind;
  i32 size;
};

KindAndSize ResourcePair(const AuctionGoods& g) {
  if (g.IsTradeableResource()) return {g.resourceType, AuctionBatchUnits(g.pack)};
  // Goods that are neither item nor resource share this one pair and so compare equal to each
  // other.
  return {Goods::kResourceNone, 3};
}

// Messages stop after the first fault of a list's kind; the empty-name ones keep coming.
void CheckNames(const Vector<SharedString>& names, const char* list, u32 before, String& errors) {
  for (const SharedString& name : names) {
    if (name.Empty()) {
      errors.AppendFormat("HiddenKepItem: Empty def ('%s' list).\n", list);
      continue;
    }
    // The length was taken ahead of both lists, so a fault in items also silences the look-ups for
    // autobuildItems. Unknown A, empty, unknown B give two messages, for A and for the empty name.
    if (errors.Length() != before) continue;
    if (!GameDefinitions::Get().FindItem(name))
      errors.AppendFormat("HiddenKepItem: Couldn't find def: `%s` in ZeVuzed ('%s' list).\n", name.c_str(), list);
  }
}

}  // namespace

bool HiddenKepItemContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  CheckNames(items, "items", before, errors);
  CheckNames(autobuildItems, "autobuildItems", before, errors);
  return errors.Length() == before;
}

void HiddenKepItemContainer::ReadFromDict(const Dict& in) {
  Settings::ReadNameList(in, "items", items);
  Settings::ReadNameList(in, "autobuildItems", autobuildItems);
}

void HiddenKepItemContainer::WriteToDict(Dict& out) const {
  Settings::WriteNameList(out, "items", items);
  Settings::WriteNameList(out, "autobuildItems", autobuildItems);
}

bool AuctionGoodsLess(const AuctionGoods& a, const AuctionGoods& b) {
  const bool aItem = IsItemGoods(a);
  const bool bItem = IsItemGoods(b);
  // Items come before resources; among resources the kind decides first, then the batch size.
  if (aItem && b.IsTradeableResource()) return true;
  if (aItem) return ItemRefLess(a.item, b.item);
  if (bItem) return false;
  const KindAndSize x = ResourcePair(a);
  const KindAndSize y = ResourcePair(b);
  return x.kind != y.kind ? x.kind < y.kind : x.size < y.size;
}

bool ForbiddenGoodsContainer::Contains(const AuctionGoods& g) const {
  // Binary search needs goods sorted by AuctionGoodsLess, so code that fills the list without
  // ReadFromDict must sort it first.
  const AuctionGoods* at = std::lower_bound(goods.begin(), goods.end(), g, AuctionGoodsLess);
  // The entry found is not less than g; it is a match only if g is not less than it either.
  return at != goods.end() && !AuctionGoodsLess(g, *at);
}

bool ForbiddenGoodsContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const AuctionGoods& g : goods) {
    if (!g.item.name.Empty() || g.IsTradeableResource()) continue;
    // AuctionBatchUnits is asked only for packs 0 to 2; for another value, such as 5, the message
    // prints 3.
    const u32 size = g.pack >= 0 && g.pack < 3 ? u32(AuctionBatchUnits(g.pack)) : 3u;
    errors.AppendFormat("ForbiddenGoods: Invalid goods: `Res_%s_%u`.\n", ResourceTypeName(g.resourceType), size);
  }
  return errors.Length() == before;
}

void ForbiddenGoodsContainer::ReadFromDict(const Dict& in) {
  Vector<String> texts;
  Settings::ReadTextList(in, "goods", texts);
  goods.Clear();
  goods.Reserve(texts.Size());
  const DictValue* v = Settings::Find(in, "goods");
  const DictArray* array = v ? v->AsArray() : nullptr;
  // Element i of the array is paired with texts[i], which relies on ReadTextList giving one text
  // per element and skipping none.
  for (u32 i = 0; i < texts.Size(); ++i) {
    // Only texts name goods; anything else is an empty text.
    const bool text = array && (*array)[i].IsString();
    goods.PushBack(ParseAuctionGoodsText(text ? texts[i].View() : StringView()));
  }
  // Stable: goods that compare equal keep the file's order, so reports come out the same each time.
  std::stable_sort(goods.begin(), goods.end(), AuctionGoodsLess);
}

void ForbiddenGoodsContainer::WriteToDict(Dict& out) const {
  DictArray& array = Settings::WriteArray(out, "goods", goods.Size());
  String text;
  for (const AuctionGoods& g : goods) {
    text.Clear();
    // Goods that are neither kind are written as an empty text, so the array keeps one element per
    // entry.
    if (IsItemGoods(g) || g.IsTradeableResource()) AuctionGoodsText(g, text);
    array.Append().SetString(SharedString(text.c_str()));
  }
}

namespace ForbiddenGoods {

bool Contains(const AuctionGoods& g) {
  const auto* list = LiveStorage<ForbiddenGoodsContainer>("forbidden_goods");
  // Without a live list nothing is forbidden.
  return list && list->Contains(g);
}

}  // namespace ForbiddenGoods
