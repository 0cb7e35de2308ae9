/*
 * Turns auction goods into text and back, and compares them. Goods are either an item, which
 * writes and parses its own text, or a pack of a resource, written as "res:", the resource name, a
 * colon and the unit count. The pack is stored as an index into kPackUnits, so both directions go
 * through that table.
 */
#include "GameShared/Durnvale/AuctionGoodsText.h"

#include <cstdio>

namespace {

constexpr i32 kPackUnits[] = {10, 100, 1000};
const StringView kResourcePrefix("res:", 4);

}  // namespace

void AuctionGoodsToText(const AuctionGoods& goods, String& out) {
  // Goods with neither an item name nor a valid resource and pack leave this empty.
  out.Clear();
  if (!goods.item.name.Empty()) {
    goods.item.ToString(out);
    return;
  }
  if (goods.resourceType >= AuctionGoods::kResourceNone || goods.pack < 0 || goods.pack >= AuctionGoods::kPackNone)
    return;
  char text[64];
  std::snprintf(text, sizeof text, "%s%s:%u", "res:", ResourceTypeName(goods.resourceType),
                unsigned(kPackUnits[goods.pack]));
  out.Assign(text);
}

void AuctionGoodsFromText(StringView text, AuctionGoods& out) {
  out = AuctionGoods();
  if (text.len >= kResourcePrefix.len && StringView(text.ptr, kResourcePrefix.len) == kResourcePrefix) {
    const StringView rest(text.ptr + kResourcePrefix.len, text.len - kResourcePrefix.len);
    u32 colon = 0;
    while (colon < rest.len && rest.ptr[colon] != ':') ++colon;
    out.resourceType = ResourceTypeByName(StringView(rest.ptr, colon));
    const StringView units = colon < rest.len ? StringView(rest.ptr + colon + 1, rest.len - colon - 1) : StringView();
    for (i32 i = 0; i < AuctionGoods::kPackNone; ++i) {
      char digits[8];
      const int n = std::snprintf(digits, sizeof digits, "%d", kPackUnits[i]);
      // The whole text must match: "100" gives pack 1, while "0100" leaves pack as a fresh
      // AuctionGoods has it.
      if (units == StringView(digits, u32(n))) out.pack = i;
    }
    return;
  }
  out.item.Parse(text);
}

bool SameGoods(const AuctionGoods& a, const AuctionGoods& b) {
  return a.resourceType == b.resourceType && a.pack == b.pack && a.item.name == b.item.name &&
         a.item.qualifier == b.item.qualifier && a.item.time == b.item.time && a.item.absolute == b.item.absolute;
}
