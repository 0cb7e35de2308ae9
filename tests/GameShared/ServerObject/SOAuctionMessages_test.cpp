// The market records and the auction-house answers: Dict readings with their non-zero defaults, the
// fixed price series, the capped order book, the shapes of the "result" keys and the golden bit counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOAuctionMessages_test {
using so_test_kit::JsonOf;
using so_test_kit::WireOf;

namespace {

Dict Parse(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

template <class R>
R RecordFrom(const char* json) {
  R r;
  const Dict d = Parse(json);
  SOReadFieldsFromDict(R::Fields(), &r, d);
  return r;
}

template <class R>
u32 RecordBits(const R& r) {
  BitStream s;
  SOWriteFields(R::Fields(), &r, s);
  return s.bitsUsed;
}

bool EmptyGoods(const Goods& g) {
  return g.resourceType == Goods::kResourceNone && g.pack == Goods::kPackNone && g.item.name.Empty();
}

// A QuoteExResult written by a peer whose sell side has `sells` levels (prices 1..sells) and whose buy
// side has two (prices 100, 101), then one more byte.
std::vector<u8> QuoteExWithSides(u32 sells) {
  BitStream s;
  AH::QuoteExResult().ProtoMessage::Write(s);
  s.WriteInt32(0);  // error
  AuctionQuote q;
  q.dealsSum = 77;
  SOWriteFields(AuctionQuote::Fields(), &q, s);
  s.WriteVarUInt32(sells);
  for (u32 i = 1; i <= sells; ++i) {
    s.WriteS64(i);
    s.WriteInt32(i32(10 * i));
  }
  s.WriteVarUInt32(2);
  for (i64 p : {100, 101}) {
    s.WriteS64(p);
    s.WriteInt32(1);
  }
  s.WriteU8(0xAB);
  return std::vector<u8>(s.data, s.data + s.BytesUsed());
}

}  // namespace

TEST(SOAuctionRecords, DictReadingsAndTheirDefaults) {
  const auto order = RecordFrom<AuctionOrder>("{\"price\":5}");
  EXPECT_EQ(order.price, 5);
  EXPECT_EQ(order.count, 0);
  EXPECT_EQ(order.holdTime, 0);
  EXPECT_TRUE(order.isSell);
  EXPECT_TRUE(EmptyGoods(order.goods));
  EXPECT_FALSE(RecordFrom<AuctionOrder>("{\"isSell\":0}").isSell);

  const auto filter = RecordFrom<AuctionGoodsFilter>("{}");
  EXPECT_EQ(filter.rarity, -1);
  EXPECT_TRUE(filter.exludeEmpty);
  const auto chosen = RecordFrom<AuctionGoodsFilter>(
      "{\"rarity\":0,\"exludeEmpty\":0,\"defName\":\"gun\",\"trackedGoods\":[\"a\",\"b\"],\"categoryMask\":\"6\"}");
  EXPECT_EQ(chosen.rarity, 0);
  EXPECT_FALSE(chosen.exludeEmpty);
  EXPECT_STREQ(chosen.defName.c_str(), "gun");
  ASSERT_EQ(chosen.trackedGoods.Size(), 2u);
  EXPECT_STREQ(chosen.trackedGoods[1].c_str(), "b");
  EXPECT_EQ(chosen.categoryMask, 6);

  const auto page = RecordFrom<AuctionDealsPage>("{\"entries\":[7,{\"price\":9,\"time\":3}],\"fullSize\":2}");
  EXPECT_EQ(page.startIndex, -1);
  ASSERT_EQ(page.entries.Size(), 2u);
  EXPECT_EQ(page.entries[0].price, 0);
  EXPECT_TRUE(EmptyGoods(page.entries[0].goods));
  EXPECT_EQ(page.entries[1].price, 9);
  EXPECT_EQ(page.entries[1].time, 3);
  EXPECT_EQ(RecordFrom<AuctionDealsPage>("{\"startIndex\":4}").startIndex, 4);

  const auto stats = RecordFrom<AuctionPriceStats>("{\"avgSellPrice\":\"12\",\"avgPriceLimiterUpdateTime\":4.9}");
  EXPECT_EQ(stats.avgSellPrice, 12);
  EXPECT_EQ(stats.avgPriceLimiterUpdateTime, 4);
  EXPECT_EQ(stats.avgBuyPrice, 0);

  // A quotes page keeps "def" beside the quote's own keys.
  const auto quotes =
      RecordFrom<AuctionQuotesPage>("{\"stats\":[{\"def\":\"gun\",\"minSellPrice\":8}],\"fullSize\":1}");
  ASSERT_EQ(quotes.stats.Size(), 1u);
  EXPECT_STREQ(quotes.stats[0].def.c_str(), "gun");
  EXPECT_EQ(quotes.stats[0].quote.minSellPrice, 8);
  EXPECT_EQ(quotes.startIndex, 0);
}

TEST(SOAuctionRecords, DealIdsTravelAsTheirTexts) {
  so_test_kit::HooksScope hooks;
  AuctionDeal deal;
  deal.seller = SOMakeClassId(StringView("Party"), 41);
  deal.buyer = SOObjId{SVC_AUCTION_HOUSE, 2};
  Dict d;
  SOWriteFieldsToDict(AuctionDeal::Fields(), &deal, d);
  EXPECT_NE(std::string(d.GetString("seller", "")).find(":so:Party:41"), std::string::npos)
      << d.GetString("seller", "");
  AuctionDeal back;
  SOReadFieldsFromDict(AuctionDeal::Fields(), &back, d);
  EXPECT_EQ(back.seller, deal.seller);
  EXPECT_EQ(back.buyer, deal.buyer);
}

TEST(SOAuctionRecords, PriceSeriesHoldExactlyTheirPoints) {
  const auto h = RecordFrom<AuctionDealsPriceHistory>("{\"medianPrice\":[1,\"2\",3.7],\"minPrice\":5,\"endTime\":9}");
  EXPECT_EQ(h.endTime, 9);
  EXPECT_EQ(h.medianPrice[0], 1);
  EXPECT_EQ(h.medianPrice[1], 2);
  EXPECT_EQ(h.medianPrice[2], 3);
  for (u32 i = 3; i < AuctionDealsPriceHistory::kPoints; ++i) ASSERT_EQ(h.medianPrice[i], 0) << i;
  for (u32 i = 0; i < AuctionDealsPriceHistory::kPoints; ++i) {
    ASSERT_EQ(h.minPrice[i], 0) << i;
    ASSERT_EQ(h.maxPrice[i], 0) << i;
  }
  // More items than points: the first 336 count.
  std::string many = "{\"maxPrice\":[";
  for (u32 i = 0; i < 400; ++i) many += std::to_string(i + 1) + (i + 1 < 400 ? "," : "]}");
  const auto cut = RecordFrom<AuctionDealsPriceHistory>(many.c_str());
  EXPECT_EQ(cut.maxPrice[335], 336);

  // Both forms: three series of 336 values, no counts; the bits are the 64-bit end time and 3 x 336 words.
  AH::DealsPriceHistoryResult m;
  m.error = ErrorCode::OK;
  m.result.medianPrice[335] = -4;
  Dict d;
  m.WriteToDict(d);
  const Dict* result = d.FindDict("result");
  ASSERT_NE(result, nullptr);
  for (const char* key : {"medianPrice", "minPrice", "maxPrice"}) {
    const DictArray* a = result->FindArray(SharedStringKey(key));
    ASSERT_NE(a, nullptr) << key;
    ASSERT_EQ(a->Size(), 336u) << key;
    for (const DictValue& v : *a) ASSERT_TRUE(v.IsInt()) << key;
  }
  EXPECT_EQ((*result->FindArray("medianPrice"))[335].ToInt64(), -4);
  EXPECT_EQ(RecordBits(m.result), 64u + 3 * 336 * 64);
}

TEST(SOAuctionRecords, OrderBookKeepsFiveLevelsAndReadsPastTheRest) {
  struct Case {
    u32 sells;
    u32 kept;
  } cases[] = {{0, 0}, {5, 5}, {6, 5}, {40, 5}};
  for (const Case& c : cases) {
    const std::vector<u8> wire = QuoteExWithSides(c.sells);
    BitStream in(wire.data(), u32(wire.size()));
    AH::QuoteExResult m;
    m.Read(in);
    ASSERT_TRUE(in.m_allReadOk) << c.sells;
    EXPECT_EQ(m.result.quote.dealsSum, 77);
    ASSERT_EQ(m.result.sellOrders.Size(), c.kept) << c.sells;
    for (u32 i = 0; i < c.kept; ++i) EXPECT_EQ(m.result.sellOrders[i].price, i64(i + 1));
    // The side after the long one reads right, and so does the byte after the message.
    ASSERT_EQ(m.result.buyOrders.Size(), 2u) << c.sells;
    EXPECT_EQ(m.result.buyOrders[1].price, 101);
    EXPECT_EQ(in.ReadU8Value(), 0xAB) << c.sells;
  }
  // A list that grew past the room is written as its first five, in both forms.
  AH::QuoteExResult big;
  for (i64 i = 0; i < 9; ++i) big.result.buyOrders.PushBack(AuctionOrderBookLevel{i, 1});
  const std::vector<u8> wire = WireOf(big);
  BitStream in(wire.data(), u32(wire.size()));
  AH::QuoteExResult back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_EQ(back.result.buyOrders.Size(), 5u);
  Dict d;
  big.WriteToDict(d);
  EXPECT_EQ(d.FindDict("result")->FindArray("buyOrders")->Size(), 5u);
  // A Dict side with seven levels keeps five.
  AH::QuoteExResult fromDict;
  fromDict.ReadFromDict(Parse("{\"result\":{\"sellOrders\":[{},{},{},{},{},{},{\"price\":7}]}}"));
  EXPECT_EQ(fromDict.result.sellOrders.Size(), 5u);
}

TEST(SOAuctionMessages, ResultShapesInTheDictForm) {
  // QuoteExResult: the quote's keys directly in "result", beside the two sides.
  AH::QuoteExResult q;
  q.error = ErrorCode::OK;
  q.result.quote.minSellPrice = 3;
  q.result.sellOrders.PushBack(AuctionOrderBookLevel{5, 2});
  const std::string json = JsonOf(q);
  EXPECT_EQ(json.substr(json.find(",\"error\"")),
            ",\"error\":0,\"result\":{\"sellOrdersCount\":0,\"buyOrdersCount\":0,\"minSellPrice\":3,"
            "\"maxBuyPrice\":0,\"avgSellPrice\":0,\"avgBuyPrice\":0,\"dealsSum\":0,\"lastDealTime\":0,"
            "\"sellOrders\":[{\"price\":5,\"count\":2}],\"buyOrders\":[]}}");
  // NamedQuotesResult: "result" is the array itself, "def" beside the quote's keys.
  AH::NamedQuotesResult n;
  n.error = ErrorCode::OK;
  n.result.EmplaceBack().def = SharedString("gun");
  Dict d;
  n.WriteToDict(d);
  const DictArray* a = d.FindArray("result");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Size(), 1u);
  EXPECT_STREQ((*a)[0].AsDict()->GetString("def", ""), "gun");
  EXPECT_TRUE((*a)[0].AsDict()->Contains("dealsSum"));
  // UserOrdersResult: "orders" inside the "result" object.
  AH::UserOrdersResult u;
  u.ReadFromDict(Parse("{\"error\":0,\"result\":{\"orders\":[{\"price\":4},{\"isSell\":false}]}}"));
  EXPECT_EQ(u.error, ErrorCode::OK);
  ASSERT_EQ(u.result.orders.Size(), 2u);
  EXPECT_TRUE(u.result.orders[0].isSell);
  EXPECT_FALSE(u.result.orders[1].isSell);
}

TEST(SOAuctionMessages, MessageDictReadings) {
  AH::UserOrdersCountResult c;
  c.moneyLocked = 9;
  c.ReadFromDict(Parse("{\"error\":0,\"sellCount\":2,\"buyCount\":\"3\"}"));
  EXPECT_EQ(c.moneyLocked, 0);
  EXPECT_EQ(c.sellCount, 2);
  EXPECT_EQ(c.buyCount, 3);

  AH::HistoryResult h;
  EXPECT_EQ(h.result.startIndex, -1);  // also a new message
  h.result.startIndex = 5;
  h.ReadFromDict(Parse("{\"error\":0,\"result\":{\"fullSize\":1}}"));
  EXPECT_EQ(h.result.startIndex, -1);
  EXPECT_EQ(h.result.fullSize, 1);
  h.ReadFromDict(Parse("{\"error\":0,\"result\":3}"));  // not an object: the record's defaults
  EXPECT_EQ(h.result.startIndex, -1);
  EXPECT_EQ(h.result.fullSize, 0);

  AH::CancelOrder cancel;
  cancel.isSell = true;
  cancel.ReadFromDict(Parse("{\"price\":1}"));
  EXPECT_FALSE(cancel.isSell);  // unlike an order record's

  // An answer without "error" is a failure.
  AH::TradeResult t;
  t.ReadFromDict(Parse("{\"result\":{\"putCount\":4}}"));
  EXPECT_EQ(t.error, ErrorCode::GENERIC);
  EXPECT_EQ(t.result.putCount, 4);
}

TEST(SOAuctionMessages, LookupsAndBitCounts) {
  EXPECT_STREQ(AH::Set().GetMessageName(19), "AH::ReturnOrder");
  EXPECT_STREQ(AH::Set().GetMessageName(1), "AH::SimpleResult");
  EXPECT_EQ(AH::Set().GetMessageCode("GetDealsPriceHistory"), 18);
  EXPECT_EQ(AH::Set().GetMessageCode("AH::Sell"), 0);
  EXPECT_EQ(AH::Set().GetMessageCode("DealsPriceHistoryResult"), 8);

  EXPECT_EQ(RecordBits(AuctionQuote()), 2u * 32 + 6 * 64);
  EXPECT_EQ(RecordBits(AuctionTradeResult()), 3u * 32);
  EXPECT_EQ(RecordBits(AuctionOrderBookLevel()), 96u);
  // A page without deals: the 9-bit count, then 64 + 32 + 32 + 1 bits.
  EXPECT_EQ(RecordBits(AuctionDealsPage()), 9u + 64 + 32 + 32 + 1);
  // A quote with two empty book sides.
  EXPECT_EQ(RecordBits(AuctionQuoteEx()), 448u + 9 + 9);
  constexpr u32 kHeader = 5 * 8;
  u32 bits = 0;
  WireOf(AH::UserOrdersCountResult(), &bits);
  EXPECT_EQ(bits, kHeader + 32 + 32 + 32 + 64);
  WireOf(AH::SimpleResult(), &bits);
  EXPECT_EQ(bits, kHeader + 32);
}
}  // namespace GameShared_ServerObject_SOAuctionMessages_test
