// The auction-house service's set (`AH`) and the market records: the requests a user's server object
// sends (orders, their cancellation and listing, quotes and price histories of one kind of goods) and
// the eight answers that carry the records back.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

// An item as the goods carry it: its name and qualifier, and a time that is absolute or relative.
// Bit form: a flags byte (1 name, 2 qualifier, 4 time, 8 absolute), then the name and the qualifier
// as texts and the time in 64 bits, each only when its flag is set. Its text form is the name.
struct ItemRef {
  static constexpr u8 kHasName = 1, kHasQualifier = 2, kHasTime = 4, kAbsolute = 8;
  SharedString name;
  SharedString qualifier;
  i64 time = 0;
  bool absolute = false;
  void Write(BitStream& s) const;
  void Read(BitStream& s);

  // The text form: the name, ":" and the qualifier when set, then the time when non-zero after one
  // more ":" (relative) or two (absolute): "gun", "gun:gold", "gun:gold:60", "gun:::1700000000000".
  void ToString(String& out) const;
  // Reads that form (":" or ";" between at most four parts: name, qualifier, relative time, absolute
  // time; at most kMaxText characters, no zero byte). Anything else gives false and an empty reference.
  static constexpr u32 kMaxText = 256;
  bool Parse(StringView text);
};

// An item reference carried as its text in a Dict; bits as the reference's own.
struct SOItemRefText {
  static constexpr SOFieldKind kKind = SOFieldKind::ITEM_TEXT;
  static void Write(const ItemRef& v, BitStream& s) { v.Write(s); }
  static void Read(ItemRef& v, BitStream& s) { v.Read(s); }
  static void ToDict(const ItemRef& v, Dict& d, const char* key);
  static void FromDict(ItemRef& v, const Dict& d, const char* key);
  static const SOFieldTable* Record() { return nullptr; }
};

// One kind of tradeable goods: a resource in packs of 10, 100 or 1000 units, or an item.
struct Goods {
  static constexpr u8 kResourceNone = 23;
  static constexpr i32 kPackNone = 3;
  u8 resourceType = kResourceNone;  // 0..22 of the resource table
  i32 pack = kPackNone;             // 0, 1, 2 for 10, 100, 1000 units
  ItemRef item;

  // The type and pack form goods the auction trades (each resource in its own pack sizes).
  bool IsTradeableResource() const;
  bool IsItem() const { return !item.name.Empty() && !IsTradeableResource(); }
};

using AuctionGoods = Goods;

// The name of a resource type 0..22, else "".
const char* ResourceTypeName(u32 type);
// The type of a resource name, Goods::kResourceNone when the text names none.
u8 ResourceTypeByName(StringView name);

// Goods: one bit, 1 then the item's bit form, or 0 then the resource type (8 bits) and the pack (32
// bits). In a Dict a nested object: "def" with the item's text for an item; "resType" and "count"
// (10, 100, 1000) for tradeable resource goods; nothing else. Read from a Dict, "def" makes an item;
// otherwise a count other than 10, 100, 1000 is no pack and an unknown "resType" no resource.
template <>
struct SOCodec<Goods> {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD;
  static void Write(const Goods& v, BitStream& s);
  static void Read(Goods& v, BitStream& s);
  static void ToDict(const Goods& v, Dict& d, const char* key);
  static void FromDict(Goods& v, const Dict& d, const char* key);
  // The Dict shape (its keys) and the fewest bits: an item without flags, nine bits.
  static const SOFieldTable* Record();
};

// One open order of a user. A missing "isSell" reads as a sell order.
struct AuctionOrder {
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  i32 holdTime = 0;
  bool isSell = true;
  static const SOFieldTable& Fields();
};

// The quote of one kind of goods: 2 x 32 + 6 x 64 bits.
struct AuctionQuote {
  i32 sellOrdersCount = 0;
  i32 buyOrdersCount = 0;
  i64 minSellPrice = 0;
  i64 maxBuyPrice = 0;
  i64 avgSellPrice = 0;
  i64 avgBuyPrice = 0;
  i64 dealsSum = 0;
  i64 lastDealTime = 0;  // ms since 1970
  static const SOFieldTable& Fields();
};

// A quote with the goods' definition name; "def" sits beside the quote's keys.
struct AuctionNamedQuote {
  AuctionQuote quote;
  SharedString def;
  static const SOFieldTable& Fields();
};

struct AuctionOrderBookLevel {
  i64 price = 0;
  i32 count = 0;
  static const SOFieldTable& Fields();
};

// A quote with the top of the order book. Each side has room for five levels: a longer side from a
// peer keeps its first five and the rest is read through and dropped, so nothing grows past the room.
struct AuctionQuoteEx {
  static constexpr u32 kBookLevels = 5;
  using BookSide = SOMaxCount<kBookLevels, AuctionOrderBookLevel>;
  AuctionQuote quote;
  Vector<AuctionOrderBookLevel> sellOrders;
  Vector<AuctionOrderBookLevel> buyOrders;
  static const SOFieldTable& Fields();
};

struct AuctionTradeResult {
  i32 putCount = 0;
  i32 holdCount = 0;
  i32 holdTime = 0;
  static const SOFieldTable& Fields();
};

struct AuctionDeal {
  i64 price = 0;
  SOObjId seller;
  SOObjId buyer;
  i64 time = 0;
  Goods goods;
  static const SOFieldTable& Fields();
};

// One page of deals; a missing "startIndex" reads as -1 (no page position).
struct AuctionDealsPage {
  Vector<AuctionDeal> entries;
  i64 continueToken = 0;
  i32 startIndex = -1;
  i32 fullSize = 0;
  bool hasDealsHistory = false;
  static const SOFieldTable& Fields();
};

// Three series of exactly kPoints values each, written without counts in both forms.
struct AuctionDealsPriceHistory {
  static constexpr u32 kPoints = 336;
  using Series = SOFixedArray<i64, kPoints>;
  i64 endTime = 0;
  i64 medianPrice[kPoints] = {};
  i64 minPrice[kPoints] = {};
  i64 maxPrice[kPoints] = {};
  static const SOFieldTable& Fields();
};

// Named quotes as the user object pages them for the client.
struct AuctionQuotesPage {
  Vector<AuctionNamedQuote> stats;
  i32 startIndex = 0;
  i32 fullSize = 0;
  static const SOFieldTable& Fields();
};

// The goods filter of the quote and filtered-history queries. The key "exludeEmpty" is spelt as the
// clients send it.
struct AuctionGoodsFilter {
  String locale;
  String name;
  SharedString defName;
  i32 categoryMask = 0;
  i32 subCategoryMask = 0;
  i32 rarity = -1;  // -1: any
  bool exludeEmpty = true;
  Vector<SharedString> trackedGoods;
  static const SOFieldTable& Fields();
};

// Average prices and the price limiter's state, from the "meta" of a completed transaction.
struct AuctionPriceStats {
  i64 avgSellPrice = 0;
  i64 avgBuyPrice = 0;
  i64 avgPriceLimiterMax = 0;
  i64 avgPriceLimiterMin = 0;
  i64 avgPriceLimiterUpdateTime = 0;
  static const SOFieldTable& Fields();
};

// The answers: an outcome and the record the request asked for.
using AHTradeResultBody = SOErrorResultBody<AuctionTradeResult>;

using AHHistoryResultBody = SOErrorResultBody<AuctionDealsPage>;

// The user's orders, under "orders" in the "result" object.
struct AuctionUserOrders {
  Vector<AuctionOrder> orders;
  static const SOFieldTable& Fields();
};

using AHUserOrdersResultBody = SOErrorResultBody<AuctionUserOrders>;

struct AHUserOrdersCountResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  i32 sellCount = 0;
  i32 buyCount = 0;
  i64 moneyLocked = 0;  // bound in the user's buy orders
  static const SOFieldTable& Fields();
};

// "result" holds the array itself here.
using AHNamedQuotesResultBody = SOErrorResultBody<Vector<AuctionNamedQuote>>;

using AHQuoteExResultBody = SOErrorResultBody<AuctionQuoteEx>;

using AHDealsPriceHistoryResultBody = SOErrorResultBody<AuctionDealsPriceHistory>;

struct AHOrderBody {
  String ahName;
  i64 userUid = 0;
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  i32 holdCount = 0;      // count less the user's limit, never below 0
  bool instant = false;   // no standing order asked for
  bool has2step = false;  // the user's record carries two-step verification
  static const SOFieldTable& Fields();
};

struct AHCancelOrderBody {
  String ahName;
  i64 userUid = 0;
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  bool isSell = false;
  static const SOFieldTable& Fields();
};

// An order put for a given user by a tool; no part of the game sends it.
struct AHFakePutOrderBody {
  String ahName;
  i64 userUid = 0;
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  static const SOFieldTable& Fields();
};

struct AHNameBody {
  String ahName;
  static const SOFieldTable& Fields();
};

// The same bits as AHUserOrdersBody under another key.
struct AHReturnOrderBody {
  String ahName;
  i64 orderId = 0;
  static const SOFieldTable& Fields();
};

struct AHUserOrdersBody {
  String ahName;
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

struct AHGoodsQueryBody {
  String ahName;
  Goods goods;
  static const SOFieldTable& Fields();
};

namespace AH {
inline constexpr u32 kMsgSetId = 0xbcbd568au;
inline constexpr u32 kSignature = 0xdc565a86u;
SO_MESSAGE_DEF(AH, kMsgSetId, SimpleResult, 1, SOErrorBody);
SO_MESSAGE_DEF(AH, kMsgSetId, TradeResult, 2, AHTradeResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, HistoryResult, 3, AHHistoryResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, UserOrdersResult, 4, AHUserOrdersResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, UserOrdersCountResult, 5, AHUserOrdersCountResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, NamedQuotesResult, 6, AHNamedQuotesResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, QuoteExResult, 7, AHQuoteExResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, DealsPriceHistoryResult, 8, AHDealsPriceHistoryResultBody);
SO_MESSAGE_DEF(AH, kMsgSetId, Sell, 9, AHOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, FakePutOrder, 10, AHFakePutOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, Buy, 11, AHOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, CancelOrder, 12, AHCancelOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, CancelAllOrders, 13, SOUidBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetUserOrders, 14, AHUserOrdersBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetUserOrdersCount, 15, SOUserUidBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetAllQuotes, 16, AHNameBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetQuoteEx, 17, AHGoodsQueryBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetDealsPriceHistory, 18, AHGoodsQueryBody);
SO_MESSAGE_DEF(AH, kMsgSetId, ReturnOrder, 19, AHReturnOrderBody);
SOMessageSet& Set();
}  // namespace AH
