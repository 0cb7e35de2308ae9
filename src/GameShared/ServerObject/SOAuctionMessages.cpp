/*
 * Converts item references and auction goods between structs, bit streams, text and Dicts, and
 * ties the auction messages to their field tables. The Goods codec writes one of two forms, item
 * or resource, chosen by IsItem, which itself depends on IsTradeableResource; the item form hands
 * its bits over to ItemRef. On the way in, each reader resets its target first, so an absent part
 * reads as the default and not as an old value. The other records are described by rows of member
 * and key, and the message rows at the end gather the bodies into the one set AH::Set returns.
 */
#include "GameShared/ServerObject/SOAuctionMessages.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"

#include "Core/Utils/BitStream/BitStream.h"

namespace {

// The resource table: type = index.
const char* const kResourceNames[] = {
    "Scrap_Common", "Scrap_Rare", "Scrap_Epic",     "Gasoline",        "Platinum",      "Supply",
    "GermanMoney",  "ClanMoney",  "ChinaMoney",     "HalloweenMoney",  "NewYearMoney",  "FirestartersMoney",
    "Accumulators", "Plastic",    "Badge",          "TokenZone1",      "FootballMoney", "DecorationDust",
    "Glory",        "Bearings",   "ContestTickets", "ClassicResource", "ClassicMoney",
};
constexpr u32 kResourceCount = u32(sizeof kResourceNames / sizeof kResourceNames[0]);
// 23 doubles as the "no resource" value, so it must stay one past the last index. A name added
// without raising kResourceNone would turn that value into a real type; the build stops here
// instead.
static_assert(kResourceCount == Goods::kResourceNone);

// Indexed by Goods::pack. kPackNone (3) lies just past the end, so a pack must be checked before
// it is used as an index.
constexpr i32 kPackUnits[] = {10, 100, 1000};

void SetText(Dict& d, const char* key, const SharedString& v) { d.SetSharedString(SharedStringKey(key), v); }

}  // namespace

// The bound is tested on the full u32 before indexing, and kResourceNone falls outside it, so the
// result is never null.
const char* ResourceTypeName(u32 type) { return type < kResourceCount ? kResourceNames[type] : ""; }

// Linear search, returning the index as the type: "Plastic" gives 13. The table holds no name
// twice, so the first match is the only one.
u8 ResourceTypeByName(StringView name) {
  for (u32 i = 0; i < kResourceCount; ++i)
    if (name == StringView(kResourceNames[i])) return u8(i);
  return Goods::kResourceNone;
}

// Doubles as the range check: true means the type is below 23 and the pack is 0, 1 or 2, which
// ToDict relies on to index both tables. Type 3 passes with pack 1 (100 units) but not with pack
// 0; type 2 passes with pack 0 (10 units) but not with pack 2.
bool Goods::IsTradeableResource() const {
  switch (resourceType) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 13:
    case 15: return pack == 1 || pack == 2;
    case 2:
    case 7:
    case 12: return pack == 0 || pack == 1;
    default: return false;
  }
}

void ItemRef::Write(BitStream& s) const {
  // A name with a relative time of 60 gives 1 | 4 = 5, so the qualifier takes no bits at all. The
  // absolute mark lives in the flags alone and is kept even when the time is 0.
  const u8 flags = u8((name.Empty() ? 0 : kHasName) | (qualifier.Empty() ? 0 : kHasQualifier) | (time ? kHasTime : 0) |
                      (absolute ? kAbsolute : 0));
  SOCodec<u8>::Write(flags, s);
  if (flags & kHasName) SOCodec<SharedString>::Write(name, s);
  if (flags & kHasQualifier) SOCodec<SharedString>::Write(qualifier, s);
  if (flags & kHasTime) SOCodec<i64>::Write(time, s);
}

void ItemRef::Read(BitStream& s) {
  *this = ItemRef();
  u8 flags = 0;
  SOCodec<u8>::Read(flags, s);
  // The order must stay that of Write: the flags say which fields follow, but nothing in the
  // stream marks where one begins.
  if (flags & kHasName) SOCodec<SharedString>::Read(name, s);
  if (flags & kHasQualifier) SOCodec<SharedString>::Read(qualifier, s);
  if (flags & kHasTime) SOCodec<i64>::Read(time, s);
  absolute = (flags & kAbsolute) != 0;
}

void ItemRef::ToString(String& out) const {
  out.Assign(name.c_str());
  if (!qualifier.Empty()) {
    out.Append(":");
    out.Append(qualifier.c_str());
  }
  // Zero stands for "no time", so an absolute mark without a time is dropped from the text,
  // although the bit form keeps it.
  if (time == 0) return;
  // Without a qualifier its empty place still needs a colon, or Parse would take the time for the
  // qualifier: "gun" with 60 becomes "gun::60", and the absolute form "gun:::60".
  out.Append(qualifier.Empty() ? "::" : ":");
  if (absolute) out.Append(":");
  // The longest value, the lowest i64, takes 20 characters and a closing zero.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(time));
  out.Append(digits);
}

namespace {

// Takes an optional minus sign and then decimal digits up to the end of the view. An empty view, a
// lone "-", a plus sign or a space fails, and `out` is then left untouched.
bool ParseTime(StringView t, i64& out) {
  u32 i = 0;
  const bool negative = t.len > 0 && t.ptr[0] == '-';
  if (negative) i = 1;
  if (i == t.len) return false;
  u64 v = 0;
  for (; i < t.len; ++i) {
    if (t.ptr[i] < '0' || t.ptr[i] > '9') return false;
    const u64 digit = u64(t.ptr[i] - '0');
    // Checked before multiplying: the largest v let through is 922337203685477580, and ten times
    // that plus 9 still fits in 64 unsigned bits, so v cannot wrap before the exact limit is
    // tested below.
    if (v > (u64(1) << 63) / 10) return false;
    v = v * 10 + digit;
  }
  // The magnitude may reach 2^63 - 1, or 2^63 after a minus sign, because the negative range of
  // i64 is one longer.
  if (v > (u64(1) << 63) - (negative ? 0 : 1)) return false;
  // Negated while unsigned, since 2^63 has no positive i64 to negate.
  out = negative ? i64(0 - v) : i64(v);
  return true;
}

}  // namespace

bool ItemRef::Parse(StringView text) {
  *this = ItemRef();
  if (text.len > kMaxText) {
    CORE_LOG(LOG_WARNING, "ItemRef::Parse: a text of %u characters (at most %u)", text.len, kMaxText);
    return false;
  }
  // An empty view may carry no pointer at all: memchr must not see it.
  if (text.len && std::memchr(text.ptr, 0, text.len)) {
    CORE_LOG(LOG_WARNING, "ItemRef::Parse: a zero byte inside the text");
    return false;
  }
  StringView parts[4];
  u32 n = 0, start = 0;
  // Runs one step past the last character so that the end of the text closes the final part; an
  // empty text therefore yields one empty part.
  for (u32 i = 0; i <= text.len; ++i) {
    if (i < text.len && text.ptr[i] != ':' && text.ptr[i] != ';') continue;
    // A fifth part is refused even when it is empty, as in "gun:gold:60:0:".
    if (n == 4) {
      CORE_LOG(LOG_WARNING, "ItemRef::Parse: more than four parts in \"%.*s\"", int(text.len), text.ptr);
      return false;
    }
    parts[n++] = StringView(text.ptr + start, i - start);
    start = i + 1;
  }
  i64 relative = 0, absoluteTime = 0;
  // Empty time parts are skipped and count as 0, because ParseTime refuses empty text;
  // "gun:::1700" depends on this for its third part.
  if ((n > 2 && parts[2].len && !ParseTime(parts[2], relative)) ||
      (n > 3 && parts[3].len && !ParseTime(parts[3], absoluteTime))) {
    CORE_LOG(LOG_WARNING, "ItemRef::Parse: a time that is no number in \"%.*s\"", int(text.len), text.ptr);
    return false;
  }
  // Fields are filled only after the last check, which keeps the reference empty on every failure.
  name = SharedString(parts[0]);
  if (n > 1) qualifier = SharedString(parts[1]);
  // A non-zero absolute time wins: "gun:gold:60:1700" gives 1700 absolute and drops the 60, while
  // "gun:gold:60:0" gives 60 relative.
  time = absoluteTime ? absoluteTime : relative;
  absolute = absoluteTime != 0;
  return true;
}

void SOItemRefText::ToDict(const ItemRef& v, Dict& d, const char* key) {
  String text;
  v.ToString(text);
  d.SetString(SharedStringKey(key), text.View());
}

void SOItemRefText::FromDict(ItemRef& v, const Dict& d, const char* key) {
  const DictValue* e = d.Find(SharedStringKey(key));
  // The result of Parse needs no check: a refused text leaves the same empty reference as a
  // missing or non-string entry.
  if (e && e->IsString())
    v.Parse(StringView(e->ToCString()));
  else
    v = ItemRef();
}

void SOCodec<Goods>::Write(const Goods& v, BitStream& s) {
  // Goods with both an item name and a tradeable type and pack count as a resource, so the item is
  // not written.
  const bool item = v.IsItem();
  s.WriteBool(item);
  if (item) {
    v.item.Write(s);
    return;
  }
  SOCodec<u8>::Write(v.resourceType, s);
  SOCodec<i32>::Write(v.pack, s);
}

void SOCodec<Goods>::Read(Goods& v, BitStream& s) {
  v = Goods();
  bool item = false;
  SOCodec<bool>::Read(item, s);
  // Without this stop a failed read would leave `item` false and go on to read a resource.
  if (!s.m_lastReadOK) return;
  if (item) {
    v.item.Read(s);
    return;
  }
  // Type and pack are taken as they arrive, without a range check; IsTradeableResource has to pass
  // before either is used as an index.
  SOCodec<u8>::Read(v.resourceType, s);
  SOCodec<i32>::Read(v.pack, s);
}

void SOCodec<Goods>::ToDict(const Goods& v, Dict& d, const char* key) {
  Dict& out = d.GetOrAddDict(SharedStringKey(key));
  if (!v.item.name.Empty()) {
    // Only the name goes into the Dict; the qualifier and the time travel in the bit form alone.
    if (v.IsItem()) SetText(out, "def", v.item.name);
    return;
  }
  if (!v.IsTradeableResource()) return;
  out.SetString("resType", ResourceTypeName(v.resourceType));
  // Type 3 with pack 1 is stored as "Gasoline" and 100.
  out.SetInt("count", kPackUnits[v.pack]);
}

void SOCodec<Goods>::FromDict(Goods& v, const Dict& d, const char* key) {
  v = Goods();
  const Dict* in = d.FindDict(SharedStringKey(key));
  if (!in) return;
  // A string "def" decides the matter and "resType" and "count" are not looked at. Its text
  // becomes the name whole, without being split at colons.
  if (const DictValue* def = in->Find(SharedStringKey("def")); def && def->IsString()) {
    v.item.name = def->ToSharedString();
    return;
  }
  const i64 count = in->GetInt64("count", 0);
  // A missing count reads as 0, matches no pack size and leaves kPackNone in place.
  for (i32 p = 0; p < 3; ++p)
    if (count == kPackUnits[p]) v.pack = p;
  const char* type = in->GetString("resType", "");
  v.resourceType = ResourceTypeByName(StringView(type ? type : ""));
}

// The Dict keys of goods, for tools that walk field tables; the coders above are the codec.
const SOFieldTable* SOCodec<Goods>::Record() {
  // Serves only to give the rows members to point at; no Goods value is ever laid out like this.
  struct Shape {
    SharedString def;
    SharedString resType;
    i32 count = 0;
  };
  static const SOFieldRow rows[] = {SOField<&Shape::def>("def"), SOField<&Shape::resType>("resType"),
                                    SOField<&Shape::count>("count")};
  // 3 is the number of rows above and must follow them. The minimum is the item bit plus an empty
  // flags byte; the resource form is longer, 1 + 8 + 32 = 41 bits.
  static const SOFieldTable table{rows, 3, 1 + 8};
  return &table;
}

// Each row binds a member to its Dict key, so a member can be renamed freely but a key cannot. The
// SOReadDefault values repeat the member initialisers in the header (isSell true, startIndex -1,
// rarity -1, exludeEmpty true); change both together, or a missing key and a fresh struct will
// disagree.
SO_FIELDS(AuctionOrder, SOField<&AuctionOrder::goods>("goods"), SOField<&AuctionOrder::price>("price"),
          SOField<&AuctionOrder::count>("count"), SOField<&AuctionOrder::holdTime>("holdTime"),
          SOField<&AuctionOrder::isSell, SOReadDefault<bool, true>>("isSell"))
SO_FIELDS(AuctionQuote, SOField<&AuctionQuote::sellOrdersCount>("sellOrdersCount"),
          SOField<&AuctionQuote::buyOrdersCount>("buyOrdersCount"),
          SOField<&AuctionQuote::minSellPrice>("minSellPrice"), SOField<&AuctionQuote::maxBuyPrice>("maxBuyPrice"),
          SOField<&AuctionQuote::avgSellPrice>("avgSellPrice"), SOField<&AuctionQuote::avgBuyPrice>("avgBuyPrice"),
          SOField<&AuctionQuote::dealsSum>("dealsSum"), SOField<&AuctionQuote::lastDealTime>("lastDealTime"))
SO_FIELDS(AuctionNamedQuote, SOField<&AuctionNamedQuote::quote, SOFlat<AuctionQuote>>("quote"),
          SOField<&AuctionNamedQuote::def>("def"))
SO_FIELDS(AuctionOrderBookLevel, SOField<&AuctionOrderBookLevel::price>("price"),
          SOField<&AuctionOrderBookLevel::count>("count"))
SO_FIELDS(AuctionQuoteEx, SOField<&AuctionQuoteEx::quote, SOFlat<AuctionQuote>>("quote"),
          SOField<&AuctionQuoteEx::sellOrders, AuctionQuoteEx::BookSide>("sellOrders"),
          SOField<&AuctionQuoteEx::buyOrders, AuctionQuoteEx::BookSide>("buyOrders"))
SO_FIELDS(AuctionTradeResult, SOField<&AuctionTradeResult::putCount>("putCount"),
          SOField<&AuctionTradeResult::holdCount>("holdCount"), SOField<&AuctionTradeResult::holdTime>("holdTime"))
SO_FIELDS(AuctionDeal, SOField<&AuctionDeal::price>("price"), SOField<&AuctionDeal::seller>("seller"),
          SOField<&AuctionDeal::buyer>("buyer"), SOField<&AuctionDeal::time>("time"),
          SOField<&AuctionDeal::goods>("goods"))
SO_FIELDS(AuctionDealsPage, SOField<&AuctionDealsPage::entries>("entries"),
          SOField<&AuctionDealsPage::continueToken>("continueToken"),
          SOField<&AuctionDealsPage::startIndex, SOReadDefault<i32, -1>>("startIndex"),
          SOField<&AuctionDealsPage::fullSize>("fullSize"),
          SOField<&AuctionDealsPage::hasDealsHistory>("hasDealsHistory"))
SO_FIELDS(AuctionDealsPriceHistory, SOField<&AuctionDealsPriceHistory::endTime>("endTime"),
          SOField<&AuctionDealsPriceHistory::medianPrice, AuctionDealsPriceHistory::Series>("medianPrice"),
          SOField<&AuctionDealsPriceHistory::minPrice, AuctionDealsPriceHistory::Series>("minPrice"),
          SOField<&AuctionDealsPriceHistory::maxPrice, AuctionDealsPriceHistory::Series>("maxPrice"))
SO_FIELDS(AuctionQuotesPage, SOField<&AuctionQuotesPage::stats>("stats"),
          SOField<&AuctionQuotesPage::startIndex>("startIndex"), SOField<&AuctionQuotesPage::fullSize>("fullSize"))
SO_FIELDS(AuctionGoodsFilter, SOField<&AuctionGoodsFilter::locale>("locale"),
          SOField<&AuctionGoodsFilter::name>("name"), SOField<&AuctionGoodsFilter::defName>("defName"),
          SOField<&AuctionGoodsFilter::categoryMask>("categoryMask"),
          SOField<&AuctionGoodsFilter::subCategoryMask>("subCategoryMask"),
          SOField<&AuctionGoodsFilter::rarity, SOReadDefault<i32, -1>>("rarity"),
          SOField<&AuctionGoodsFilter::exludeEmpty, SOReadDefault<bool, true>>("exludeEmpty"),
          SOField<&AuctionGoodsFilter::trackedGoods>("trackedGoods"))
SO_FIELDS(AuctionPriceStats, SOField<&AuctionPriceStats::avgSellPrice>("avgSellPrice"),
          SOField<&AuctionPriceStats::avgBuyPrice>("avgBuyPrice"),
          SOField<&AuctionPriceStats::avgPriceLimiterMax>("avgPriceLimiterMax"),
          SOField<&AuctionPriceStats::avgPriceLimiterMin>("avgPriceLimiterMin"),
          SOField<&AuctionPriceStats::avgPriceLimiterUpdateTime>("avgPriceLimiterUpdateTime"))
SO_FIELDS(AuctionUserOrders, SOField<&AuctionUserOrders::orders>("orders"))

SO_FIELDS(AHUserOrdersCountResultBody, SOField<&AHUserOrdersCountResultBody::error>("error"),
          SOField<&AHUserOrdersCountResultBody::sellCount>("sellCount"),
          SOField<&AHUserOrdersCountResultBody::buyCount>("buyCount"),
          SOField<&AHUserOrdersCountResultBody::moneyLocked>("moneyLocked"))
SO_FIELDS(AHFakePutOrderBody, SOField<&AHFakePutOrderBody::ahName>("ahName"),
          SOField<&AHFakePutOrderBody::userUid>("userUid"), SOField<&AHFakePutOrderBody::goods>("goods"),
          SOField<&AHFakePutOrderBody::price>("price"), SOField<&AHFakePutOrderBody::count>("count"))
SO_FIELDS(AHNameBody, SOField<&AHNameBody::ahName>("ahName"))
SO_FIELDS(AHReturnOrderBody, SOField<&AHReturnOrderBody::ahName>("ahName"),
          SOField<&AHReturnOrderBody::orderId>("orderId"))
SO_FIELDS(AHOrderBody, SOField<&AHOrderBody::ahName>("ahName"), SOField<&AHOrderBody::userUid>("userUid"),
          SOField<&AHOrderBody::goods>("goods"), SOField<&AHOrderBody::price>("price"),
          SOField<&AHOrderBody::count>("count"), SOField<&AHOrderBody::holdCount>("holdCount"),
          SOField<&AHOrderBody::instant>("instant"), SOField<&AHOrderBody::has2step>("has2step"))
SO_FIELDS(AHCancelOrderBody, SOField<&AHCancelOrderBody::ahName>("ahName"),
          SOField<&AHCancelOrderBody::userUid>("userUid"), SOField<&AHCancelOrderBody::goods>("goods"),
          SOField<&AHCancelOrderBody::price>("price"), SOField<&AHCancelOrderBody::count>("count"),
          SOField<&AHCancelOrderBody::isSell>("isSell"))
SO_FIELDS(AHUserOrdersBody, SOField<&AHUserOrdersBody::ahName>("ahName"),
          SOField<&AHUserOrdersBody::userUid>("userUid"))
SO_FIELDS(AHGoodsQueryBody, SOField<&AHGoodsQueryBody::ahName>("ahName"), SOField<&AHGoodsQueryBody::goods>("goods"))

namespace {

// The ids run from 1 to 19 without a gap, so 19 is both the row count and the highest id: answers
// first (1 to 8), then requests (9 to 19). A new message needs its definition in the header and a
// row here.
constexpr auto kAHRows = SOSparseRows<19>({
    SOMsg<AH::SimpleResult>(),
    SOMsg<AH::TradeResult>(),
    SOMsg<AH::HistoryResult>(),
    SOMsg<AH::UserOrdersResult>(),
    SOMsg<AH::UserOrdersCountResult>(),
    SOMsg<AH::NamedQuotesResult>(),
    SOMsg<AH::QuoteExResult>(),
    SOMsg<AH::DealsPriceHistoryResult>(),
    SOMsg<AH::Sell>(),
    SOMsg<AH::FakePutOrder>(),
    SOMsg<AH::Buy>(),
    SOMsg<AH::CancelOrder>(),
    SOMsg<AH::CancelAllOrders>(),
    SOMsg<AH::GetUserOrders>(),
    SOMsg<AH::GetUserOrdersCount>(),
    SOMsg<AH::GetAllQuotes>(),
    SOMsg<AH::GetQuoteEx>(),
    SOMsg<AH::GetDealsPriceHistory>(),
    SOMsg<AH::ReturnOrder>(),
});

// The set is local to this file, so code elsewhere reaches it through AH::Set.
SO_MESSAGE_SET(g_ah, "AH", AH, kAHRows);

}  // namespace

// Every call returns the same object, so callers share one set.
SOMessageSet& AH::Set() { return g_ah; }
