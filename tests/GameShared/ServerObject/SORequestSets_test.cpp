// The request sets of the dedicated server and the game services: constants, golden bit forms, Dict readings, bodies
// shared across classes, the goods codec and the client address sets of the dedicated server.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODedicatedServerMessages.h"
#include "GameShared/ServerObject/SOExhibitionMessages.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "SOBitText.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SORequestSets_test {
using so_test_kit::Bits;
using so_test_kit::BitText;
using so_test_kit::Filler;
using so_test_kit::JsonOf;
using so_test_kit::LE;

namespace {

// One written message in three views: its bytes, its exact length in bits and the text of its
// fields. The bit count stands beside the bytes because a message need not end on a byte boundary.
// GetBlueprintsById with three ids takes 40 + 1 + 8 + 192 = 241 bits, so it fills 31 bytes whose
// last 7 bits are padding.
struct Wire {
  std::vector<u8> bytes;
  u32 bits = 0;
  // The bits after the common header, as '0'/'1' characters, MSB first.
  std::string body;
};

// This offset holds just for a default header. A peer name or a non-zero destination id makes the
// header longer, and `body` would then start with header bits, so messages passed to BitsOf must
// leave both unset.
constexpr u32 kEmptyHeaderBits = 5 * 8;  // flags, an empty peer name, type, mask of a zero id

// The bytes are copied out of the local stream, so a Wire stays valid after the stream is gone and
// after the message has been changed. The DD_Like check relies on this when it flips the flag and
// compares with the earlier body.
Wire BitsOf(const ProtoMessage& m) {
  BitStream s;
  m.Write(s);
  Wire w;
  w.bytes.assign(s.data, s.data + s.BytesUsed());
  w.bits = s.bitsUsed;
  w.body = BitText(s, kEmptyHeaderBits);
  return w;
}

// A text that does not parse fails the test without stopping it, since EXPECT_TRUE is not fatal.
// The Dict is returned as the parser left it, so later checks may fail as a consequence; the
// message that prints the JSON points at the cause.
Dict Parse(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

// Checks the state of the stream alone; comparing the fields is left to the caller, who owns
// `out`.
template <class M>
void ReadBack(const Wire& w, M& out, bool expectOk = true) {
  BitStream in(w.bytes.data(), u32(w.bytes.size()));
  // Sets the length to the bits really written. The byte vector is rounded up, so 241 written bits
  // would otherwise count as 31 * 8 = 248 and the padding would pass for input.
  in.bitsUsed = w.bits;
  out.Read(in);
  EXPECT_EQ(in.m_allReadOk, expectOk) << out.GetName();
}

}  // namespace

// Ids, signatures and counts are compared with literals rather than recomputed, so any change to
// them shows up here. Whoever adds or renumbers a message has to change this table along with the
// set.
TEST(SORequestSets, ConstantsCountsAndNames) {
  struct Case {
    const SOMessageSet& set;
    const char* name;
    u32 id, signature, count;
    // The ids that have a class behind them, with their short names. This list may be shorter than
    // `count`: DSFarmP has 7 ids but 5 names, because ids 4 and 7 have a row without a creator.
    std::vector<std::pair<u16, const char*>> named;
  } cases[] = {
      {DSProto::Set(), "DSProto", 0xdc7c17e7, 0x969d50fe, 1, {{1, "InitiateGracefullShutdownRequest"}}},
      {DSRPCP::Set(), "DSRPCP", 0x8e81e40b, 0x4a018615, 3, {{1, "Call"}, {2, "CallIgnoreRes"}, {3, "Result"}}},
      {DSFarmP::Set(),
       "DSFarmP",
       0x1a84a972,
       0xa7e23a47,
       7,
       {{1, "Ready"}, {2, "DSConfig"}, {3, "GameConfigResponse"}, {5, "SpawnServer"}, {6, "DSSpawnResult"}}},
      {AH::Set(),
       "AH",
       0xbcbd568a,
       0xdc565a86,
       19,
       {{1, "SimpleResult"},
        {2, "TradeResult"},
        {3, "HistoryResult"},
        {4, "UserOrdersResult"},
        {5, "UserOrdersCountResult"},
        {6, "NamedQuotesResult"},
        {7, "QuoteExResult"},
        {8, "DealsPriceHistoryResult"},
        {9, "Sell"},
        {10, "FakePutOrder"},
        {11, "Buy"},
        {12, "CancelOrder"},
        {13, "CancelAllOrders"},
        {14, "GetUserOrders"},
        {15, "GetUserOrdersCount"},
        {16, "GetAllQuotes"},
        {17, "GetQuoteEx"},
        {18, "GetDealsPriceHistory"},
        {19, "ReturnOrder"}}},
      {BEProto::Set(),
       "BEProto",
       0xf73f9a32,
       0x8bebc0e0,
       32,
       {{1, "OperationResult"},   {2, "PutResult"},         {3, "ListResult"},      {4, "LikedIdsResult"},
        {5, "DownloadResult"},    {6, "CountResult"},       {7, "TagListResult"},   {8, "GetBlueprintsByIdResult"},
        {9, "GetBlueprintsById"}, {10, "GetList"},          {11, "GetLikedIds"},    {12, "Put"},
        {13, "Remove"},           {14, "RemoveNotOwned"},   {15, "RenameOwned"},    {16, "Like"},
        {17, "ResetLike"},        {18, "Download"},         {19, "Rename"},         {20, "Wipe"},
        {21, "AddVoteForTag"},    {22, "RevokeVoteForTag"}, {23, "GetTagVotes"},    {24, "UpdateTags"},
        {25, "GetUploadsCount"},  {26, "DD_PostResult"},    {27, "DD_QueryResult"}, {28, "DD_Post"},
        {29, "DD_Update"},        {30, "DD_Delete"},        {31, "DD_Query"},       {32, "DD_Like"}}},
      {BlueprintJamProto::Set(),
       "BlueprintJamProto",
       0x6a811ab5,
       0xe6ec39c5,
       14,
       {{1, "Result"},
        {2, "SubmitDesign"},
        {3, "RemoveDesign"},
        {4, "SetOpinion"},
        {5, "ResetOpinion"},
        {6, "ListResult"},
        {7, "GetListForVote"},
        {8, "DesignResult"},
        {9, "GetSubmittedDesign"},
        {10, "JamResults"},
        {11, "GetResults"},
        {12, "PlaceResult"},
        {13, "GetPlace"},
        {14, "RemoveJamFromCache"}}},
      {BrawlProto::Set(),
       "BrawlProto",
       0xd590547a,
       0x3c1d27ee,
       18,
       {{1, "OperationResult"},
        {2, "PostResult"},
        {3, "QueryResult"},
        {4, "PreviewQueryResult"},
        {5, "BrawlResult"},
        {6, "Post"},
        {7, "Delete"},
        {8, "Query"},
        {9, "PreviewQuery"},
        {10, "Like"},
        {11, "ResetLike"},
        {12, "ActiveBrawlResult"},
        {13, "GetCachedActiveBrawl"},
        {14, "GetActiveBrawls"},
        {15, "GetActiveBrawlsPreview"},
        {16, "SetActiveBrawl"},
        {17, "GetBrawlById"},
        {18, "GetBrawlBySlot"}}},
      {ContestProto::Set(),
       "ContestProto",
       0xd597e903,
       0x34c41a8c,
       5,
       {{1, "Result"}, {2, "SubmitTickets"}, {3, "CountResult"}, {4, "GetTicketsCount"}, {5, "Wipe"}}},
      {Leviathan::Set(),
       "Leviathan",
       0x5be61eec,
       0xc707b42a,
       10,
       {{1, "OperationResult"},
        {2, "DescriptionResult"},
        {3, "StatusResult"},
        {4, "Send"},
        {5, "Return"},
        {6, "ReceiveReward"},
        {7, "GetForBattle"},
        {8, "SetBattleResult"},
        {9, "GetStatus"},
        {10, "Wipe"}}},
      {ChatProto::Set(),
       "ChatProto",
       0xcd365356,
       0xcbac8bdf,
       22,
       {{1, "UserPunished"},
        {2, "UserPunishmentCleared"},
        {3, "EraseUserMessages"},
        {4, "AuthRes"},
        {5, "ListChannelRes"},
        {6, "ChannelNotify"},
        {7, "SystemMsg"},
        {8, "SayMsg"},
        {9, "WhisperMsg"},
        {10, "WhisperToMsg"},
        {11, "Muted"},
        {12, "AntispamNotice"},
        {13, "Auth"},
        {14, "JoinChannel"},
        {15, "LeaveChannel"},
        {16, "ListChannel"},
        {17, "Say"},
        {18, "Whisper"},
        {19, "EnableObscFilter"},
        {20, "UpdateNickname"},
        {21, "UpdateLanguage"},
        {22, "UpdateBlockList"}}},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.set.GetName(), c.name);
    EXPECT_EQ(c.set.GetSetId(), c.id) << c.name;
    EXPECT_EQ(c.set.GetSignature(), c.signature) << c.name;
    EXPECT_EQ(c.set.GetMessageCount(), c.count) << c.name;
    u32 creatable = 0;
    // Ids start at 1 and run without gaps to the count. Row must give a row even for an id that
    // cannot be created, as its result is dereferenced at once. Comparing the total with the list
    // above catches a class that gained a creator but was not named there.
    for (u32 id = 1; id <= c.count; ++id) creatable += c.set.Row(id)->create ? 1 : 0;
    EXPECT_EQ(creatable, c.named.size()) << c.name;
    // The two lookups use different spellings: GetMessageCode takes the short "Buy",
    // GetMessageName returns the qualified "AH::Buy". The std::string on the right makes the
    // second check compare texts instead of pointers.
    for (const auto& [id, shortName] : c.named) {
      EXPECT_EQ(c.set.GetMessageCode(shortName), id) << c.name << "::" << shortName;
      EXPECT_EQ(c.set.GetMessageName(id), std::string(c.name) + "::" + shortName);
    }
  }
  // DSRPCP and RPCP name the same ids alike.
  for (const char* shortName : {"Call", "CallIgnoreRes", "Result"})
    EXPECT_EQ(DSRPCP::Set().GetMessageCode(shortName), RPCP::Set().GetMessageCode(shortName));
  // Both ids are within the set's range and have rows, yet there is nothing to create, so the
  // answer is null. Code that creates messages by id has to be ready for that.
  EXPECT_EQ(DSFarmP::Set().CreateMessage(4), nullptr);
  EXPECT_EQ(DSFarmP::Set().CreateMessage(7), nullptr);
}

// Compares written bodies bit by bit with texts built by hand, where LE(v, n) stands for v in n
// bytes, lowest byte first. Fields follow each other without alignment: in CancelOrder the single
// "0" bit that says "not an item" shifts all later fields by one, and the body ends after 24 + 64
// + 1 + 8 + 32 + 64 + 32 + 1 = 226 bits.
TEST(SORequestWire, GoldenBodies) {
  struct Case {
    const char* what;
    Wire wire;
    std::string body;
  };
  DSProto::InitiateGracefullShutdownRequest shutdown;
  // A negative value shows the full width of the field: -1 sets all 64 bits in two's complement,
  // so a narrower or compact form would give a shorter body.
  shutdown.timeMs = -1;
  DSFarmP::DSSpawnResult spawn;
  spawn.err = ErrorCode::OK;
  spawn.gsid = 0x0102030405060708;
  AH::CancelOrder cancel;
  cancel.ahName.Assign("eu");
  cancel.userUid = 7;
  cancel.price = 300;
  cancel.count = 2;
  cancel.isSell = true;  // goods stay empty: resource 23, pack 3
  ChatProto::UserPunished punished;
  punished.accusedUid = 1;
  punished.punisherUid = 2;
  punished.until = 3;
  punished.type = 4;
  punished.reason = 5;
  BrawlProto::GetBrawlBySlot bySlot;
  bySlot.slot = 2;
  BEProto::GetBlueprintsById three;
  for (i64 id : {1, 2, 3}) three.blueprintIds.PushBack(id);
  ContestProto::Wipe wipe;
  wipe.uid = 0x55;
  const std::string zero = Bits(0, 8);
  const Case cases[] = {
      {"shutdown -1 is all 64 bits", BitsOf(shutdown), std::string(64, '1')},
      {"spawn result, empty address set is one zero byte", BitsOf(spawn), LE(0, 4) + LE(0x0102030405060708, 8) + zero},
      {"cancel order ends with one bit", BitsOf(cancel),
       Bits('e', 8) + Bits('u', 8) + zero + LE(7, 8) + "0" + LE(23, 1) + LE(3, 4) + LE(300, 8) + LE(2, 4) + "1"},
      {"punished: three 64-bit, two 32-bit", BitsOf(punished), LE(1, 8) + LE(2, 8) + LE(3, 8) + LE(4, 4) + LE(5, 4)},
      {"by slot: error 0 then slot", BitsOf(bySlot), LE(0, 4) + LE(2, 4)},
      {"three ids: a 0 bit and 8 bits of count", BitsOf(three), "0" + Bits(3, 8) + LE(1, 8) + LE(2, 8) + LE(3, 8)},
      {"wipe: one 64-bit uid", BitsOf(wipe), LE(0x55, 8)},
      {"empty text is one zero byte", BitsOf(AH::GetUserOrders()), zero + LE(0, 8)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.wire.body, c.body) << c.what;

  // A count above 255 moves to the next compact form. 300 is 0x012C, so the prefix "10" is
  // followed by the bytes 44 and 1. These 18 bits come before 300 ids of 64 bits, which makes
  // 19218 bits in all.
  BEProto::GetBlueprintsById many;
  for (i64 i = 0; i < 300; ++i) many.blueprintIds.PushBack(i);
  const Wire w = BitsOf(many);
  EXPECT_EQ(w.body.substr(0, 18), "10" + Bits(300 % 256, 8) + Bits(300 / 256, 8));
  EXPECT_EQ(w.body.size(), 18u + 300 * 64);

  // The opinion in the compact form: 0 and 8 bits, 1 0 and 16 bits, 1 1 and 32 bits when negative.
  struct Opinion {
    i32 value;
    // A negative opinion is taken as unsigned, so -1 becomes 0xFFFFFFFF and needs the widest form:
    // 34 bits, against 9 bits for the value 3 and 18 for 300.
    std::string tail;
  } opinions[] = {{3, "0" + Bits(3, 8)}, {300, "10" + LE(300, 2)}, {-1, "11" + LE(0xFFFFFFFF, 4)}};
  for (const Opinion& o : opinions) {
    BlueprintJamProto::SetOpinion m;
    m.opinion = o.value;
    const Wire w = BitsOf(m);
    // The opinion comes last, after an empty text of one zero byte and two 64-bit zeros, so the
    // varying part is the tail of the body.
    EXPECT_EQ(w.body, Bits(0, 8) + LE(0, 8) + LE(0, 8) + o.tail) << o.value;
    BlueprintJamProto::SetOpinion back;
    ReadBack(w, back);
    EXPECT_EQ(back.opinion, o.value);
    // Cleared because the bit reading has just set it. Without this the Dict check would pass even
    // if ReadFromDict left the field alone.
    back.opinion = 0;
    back.ReadFromDict(Parse(JsonOf(m).c_str()));
    EXPECT_EQ(back.opinion, o.value);
  }
  BlueprintJamProto::SetOpinion negative;
  negative.opinion = -1;
  // The unsigned view belongs to the wire form alone. In JSON the number keeps its sign and must
  // not turn into 4294967295.
  EXPECT_NE(JsonOf(negative).find("\"opinion\":-1"), std::string::npos) << JsonOf(negative);

  BEProto::DD_Like like;
  like.unlike = true;
  const Wire lw = BitsOf(like);
  EXPECT_EQ(lw.body.back(), '1');
  like.unlike = false;
  // Clearing the flag may change the last bit and nothing else, which shows that a bool takes one
  // bit and that this one is written last.
  EXPECT_EQ(BitsOf(like).body, lw.body.substr(0, lw.body.size() - 1) + "0");
}

// Most fields here are given a value before the Dict is read. A reading has to overwrite a field
// even when its key is missing, or a reused message would keep data from its previous use.
TEST(SORequestDict, ReadingsOfMissingAndTextValues) {
  DSProto::InitiateGracefullShutdownRequest shutdown;
  // A number sent as text is still read as a number, here into a 64-bit field.
  shutdown.ReadFromDict(Parse("{\"timeMs\":\"125000\"}"));
  EXPECT_EQ(shutdown.timeMs, 125000);
  shutdown.timeMs = -1;
  DSProto::InitiateGracefullShutdownRequest back;
  back.ReadFromDict(Parse(JsonOf(shutdown).c_str()));
  EXPECT_EQ(back.timeMs, -1);

  // Answers without their error code never read as success.
  DSFarmP::GameConfigResponse config;
  // OK is set first so that GENERIC can come from nowhere but the reading itself. The Dict has a
  // valid "config" and no "error", so the payload is kept while the answer still counts as failed.
  config.error = ErrorCode::OK;
  config.ReadFromDict(Parse("{\"config\":{\"a\":1}}"));
  EXPECT_EQ(config.error, ErrorCode::GENERIC);
  EXPECT_EQ(config.config.GetInt("a", 0), 1);
  DSFarmP::DSSpawnResult spawn;
  spawn.err = ErrorCode::OK;
  spawn.ReadFromDict(Dict());
  EXPECT_EQ(spawn.err, ErrorCode::GENERIC);

  AH::Sell sell;
  sell.ahName.Assign("market");
  sell.userUid = 42;
  // Type 4 with pack 2 is written as "Platinum" with a count of 1000: the Dict holds the
  // resource's name and the size of the lot, not the two indexes.
  sell.goods.resourceType = 4;
  sell.goods.pack = 2;
  sell.price = -3;
  sell.count = 10;
  sell.holdCount = 4;
  sell.instant = true;
  const std::string json = JsonOf(sell);
  EXPECT_NE(json.find("\"instant\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"has2step\":0"), std::string::npos) << json;
  EXPECT_NE(json.find("\"goods\":{\"resType\":\"Platinum\",\"count\":1000}"), std::string::npos) << json;
  AH::Sell sellBack;
  sellBack.ReadFromDict(Parse(json.c_str()));
  // Comparing the written bytes covers all fields on the wire at once, including the negative
  // price, so a field lost on the way through JSON shows without a check of its own.
  EXPECT_EQ(BitsOf(sellBack).bytes, BitsOf(sell).bytes);

  AH::Buy buy;
  buy.goods.resourceType = 1;
  buy.goods.pack = 1;
  buy.goods.item.name = SharedString("x");
  // With no "goods" key the whole group goes back to empty: resource, pack and item name.
  // Resetting just one of them would leave goods mixed from two messages.
  buy.ReadFromDict(Parse("{\"ahName\":\"m\"}"));
  EXPECT_EQ(buy.goods.resourceType, Goods::kResourceNone);
  EXPECT_EQ(buy.goods.pack, Goods::kPackNone);
  EXPECT_TRUE(buy.goods.item.name.Empty());

  AH::CancelAllOrders all;
  // Two neighbouring requests name the same kind of value differently. CancelAllOrders reads "uid"
  // and GetUserOrdersCount reads "userUid"; the other's key is ignored and the field becomes 0.
  // Their bits are alike, so a swapped key would go unnoticed on the wire.
  all.ReadFromDict(Parse("{\"userUid\":5}"));
  EXPECT_EQ(all.uid, 0);
  AH::GetUserOrdersCount count;
  count.ReadFromDict(Parse("{\"uid\":5}"));
  EXPECT_EQ(count.userUid, 0);
  count.ReadFromDict(Parse("{\"userUid\":5}"));
  EXPECT_EQ(count.userUid, 5);

  BEProto::GetBlueprintsById ids;
  // List elements are converted one by one: the text "42" gives 42, and 7.9 loses its fraction and
  // gives 7.
  ids.ReadFromDict(Parse("{\"blueprintIds\":[\"42\",7.9]}"));
  ASSERT_EQ(ids.blueprintIds.Size(), 2u);
  EXPECT_EQ(ids.blueprintIds[0], 42);
  EXPECT_EQ(ids.blueprintIds[1], 7);

  BEProto::DD_Like like;
  like.unlike = true;
  EXPECT_NE(JsonOf(like).find("\"unlike\":1"), std::string::npos);

  BlueprintJamProto::GetSubmittedDesign submitted;
  // The key "requester" is not an alias here, so the owner reads as 0 while "jam" in the same Dict
  // is still taken.
  submitted.ReadFromDict(Parse("{\"requester\":9,\"jam\":\"j\"}"));
  EXPECT_EQ(submitted.ownerUid, 0);
  EXPECT_STREQ(submitted.jam.c_str(), "j");
}

// The limit of 59 characters has to hold for Dict input and for bit input alike. A name of exactly
// 59 must survive both round trips, which guards against cutting one character too early.
TEST(SORequestDict, NicknameKeepsFiftyNineCharacters) {
  const std::string seventy(70, 'n');
  const std::string fiftyNine(59, 'm');
  ChatProto::UpdateNickname m;
  Dict d;
  d.SetString("nickName", StringView(seventy.c_str(), 70));
  m.ReadFromDict(d);
  EXPECT_EQ(std::string(m.nickName.c_str()), seventy.substr(0, 59));

  m.nickName = StringView(fiftyNine.c_str(), 59);
  m.uid = 3;
  ChatProto::UpdateNickname fromBits;
  ReadBack(BitsOf(m), fromBits);
  EXPECT_EQ(std::string(fromBits.nickName.c_str()), fiftyNine);
  ChatProto::UpdateNickname fromJson;
  fromJson.ReadFromDict(Parse(JsonOf(m).c_str()));
  EXPECT_EQ(std::string(fromJson.nickName.c_str()), fiftyNine);

  // A longer text from a peer: 59 characters kept, the rest skipped up to its zero byte.
  BitStream s;
  // The qualified call runs the base class's Write and so produces a header without fields. The
  // uid and the name are then written by hand, because the message's own nickName could not hold
  // 70 characters.
  ChatProto::UpdateNickname().ProtoMessage::Write(s);
  s.WriteS64(3);
  s.WriteCString(seventy.c_str(), 70);
  // A marker behind the name. If the reader stopped after the 59 characters it keeps, the next
  // byte would be one of the remaining 'n's instead of 0xAB, and any field after a long name would
  // be read from the wrong place.
  s.WriteU8(0xAB);
  BitStream in(s.data, s.BytesUsed());
  ChatProto::UpdateNickname cut;
  cut.Read(in);
  EXPECT_TRUE(in.m_allReadOk);
  EXPECT_EQ(std::string(cut.nickName.c_str()), seventy.substr(0, 59));
  EXPECT_EQ(in.ReadU8Value(), 0xAB);
}

TEST(SOGoods, FormsOfResourcesAndItems) {
  struct Case {
    u8 type;
    // An index of the lot size: 0 stands for 10, 1 for 100, 2 for 1000, and 3 for no pack. Not all
    // pairs are sold: type 2 has a lot of 10 but none of 1000.
    i32 pack;
    const char* item;
    const char* json;  // the Dict form under "goods"
    bool isItem;
  } cases[] = {
      {0, 1, "", "{\"resType\":\"Scrap_Common\",\"count\":100}", false},
      {15, 2, "", "{\"resType\":\"TokenZone1\",\"count\":1000}", false},
      {2, 0, "", "{\"resType\":\"Scrap_Epic\",\"count\":10}", false},
      {12, 1, "", "{\"resType\":\"Accumulators\",\"count\":100}", false},
      {0, 0, "", "{}", false},   // Scrap_Common is not sold in tens
      {2, 2, "", "{}", false},   // nor Scrap_Epic in thousands
      {6, 1, "", "{}", false},   // GermanMoney is not traded
      {23, 3, "", "{}", false},  // empty goods
      {23, 3, "gun_1", "{\"def\":\"gun_1\"}", true},
      {3, 1, "gun_1", "{}", false},  // a name beside tradeable resource goods: not an item
  };
  // Runs each pair through both forms, which differ in what they keep. Goods that are not traded,
  // such as type 0 with pack 0, give an empty Dict, yet their two numbers still go over the wire
  // and come back unchanged.
  for (const Case& c : cases) {
    AH::GetQuoteEx m;
    m.goods.resourceType = c.type;
    m.goods.pack = c.pack;
    m.goods.item.name = SharedString(c.item);
    EXPECT_EQ(m.goods.IsItem(), c.isItem) << c.json;
    Dict d;
    m.WriteToDict(d);
    String text;
    // FindDict is dereferenced without a check, so "goods" must be written even when there is
    // nothing to put in it; empty goods are `{}` and not a missing key.
    d.FindDict("goods")->WriteJson(text);
    EXPECT_STREQ(text.c_str(), c.json);
    const Wire w = BitsOf(m);
    EXPECT_EQ(w.body.substr(8, 1), c.isItem ? "1" : "0") << c.json;  // after the empty "ahName"
    AH::GetQuoteEx back;
    ReadBack(w, back);
    EXPECT_EQ(back.goods.IsItem(), c.isItem);
    // An item is sent without resource and pack, so these two can be compared for the other goods
    // alone.
    if (!c.isItem) {
      EXPECT_EQ(back.goods.resourceType, c.type);
      EXPECT_EQ(back.goods.pack, c.pack);
    }
  }
  // Dict readings: unknown counts and names give no pack and no resource.
  AH::GetQuoteEx m;
  m.ReadFromDict(Parse("{\"goods\":{\"resType\":\"Diamonds\",\"count\":50}}"));
  EXPECT_EQ(m.goods.resourceType, Goods::kResourceNone);
  EXPECT_EQ(m.goods.pack, Goods::kPackNone);
  // Reading and trading are separate questions. "Supply" and 10 are both known, so they are stored
  // as 5 and 0, and it is IsTradeableResource that turns the pair down.
  m.ReadFromDict(Parse("{\"goods\":{\"resType\":\"Supply\",\"count\":10}}"));
  EXPECT_EQ(m.goods.resourceType, 5);
  EXPECT_EQ(m.goods.pack, 0);
  EXPECT_FALSE(m.goods.IsTradeableResource());

  // An item with every flag: flags byte, name, qualifier, time.
  AH::GetDealsPriceHistory h;
  h.goods.item.name = SharedString("a");
  h.goods.item.qualifier = SharedString("q");
  h.goods.item.time = 5;
  h.goods.item.absolute = true;
  const Wire w = BitsOf(h);
  // The flags value 15 has its four low bits set. `absolute` has no bytes of its own, since the
  // body ends with the time, so it travels in the flags byte. The total is 8 + 1 + 8 + 16 + 16 +
  // 64 = 113 bits.
  EXPECT_EQ(w.body, Bits(0, 8) + "1" + Bits(15, 8) + Bits('a', 8) + Bits(0, 8) + Bits('q', 8) + Bits(0, 8) + LE(5, 8));
  AH::GetDealsPriceHistory back;
  ReadBack(w, back);
  EXPECT_STREQ(back.goods.item.qualifier.c_str(), "q");
  EXPECT_EQ(back.goods.item.time, 5);
  EXPECT_TRUE(back.goods.item.absolute);
}

// An entry is an address with optional attributes in braces. Names match by case and values match
// whole, so "eu" does not select "euw". When nothing matches, the first entry with a non-empty
// address is used, but a matching entry wins even if its own address is empty. Quotes keep ";" and
// "," inside a value from splitting it.
TEST(SOAddressSet, SelectsByAttribute) {
  struct Case {
    const char* set;
    const char* name;
    const char* value;
    const char* address;
  } cases[] = {
      {"10.0.0.1:7000", "", "", "10.0.0.1:7000"},
      {"10.0.0.1:7000", "region", "eu", "10.0.0.1:7000"},
      {"a:1{region=eu};b:2{region=us}", "region", "us", "b:2"},
      {"a:1{region=eu};b:2{region=us}", "region", "asia", "a:1"},
      {"a:1{region=eu};b:2{region=us}", "", "", "a:1"},
      {"{region=eu}\tb:2", "", "", "b:2"},
      {"{region=eu}\tb:2", "region", "eu", ""},  // the matching entry's own address, empty
      {"x}y{region=eu}", "region", "eu", "x}y{region=eu}"},
      {"a:1{region=\"us\"}", "region", "us", "a:1"},  // a quoted value loses its quotes
      {"a:1{region=\"us;x\",z}\r\nb:2", "region", "us;x", "a:1"},
      {"'a:1;b'; c:2", "", "", "a:1;b"},
      {"a:1{region=eu,tier}", "tier", "", "a:1"},  // a pair without "=" is ignored: falls back
      {"a:1{Region=eu};b:2{region=eu}", "region", "eu", "b:2"},
      {"a:1{region=eu};b:2{region=euw}", "region", "euw", "b:2"},
      {";;\n\r\t", "", "", ""},
      {"", "region", "eu", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(SelectAddressFromSet(c.set, c.name, c.value).sv()), c.address)
        << c.set << " / " << c.name << "=" << c.value;

  // Only 32 entries and the first 4096 characters count.
  std::string set;
  for (int i = 0; i < 32; ++i) set += "h" + std::to_string(i) + "{region=eu};";
  // The 32 entries h0 to h31 fill the limit, so "late" is the 33rd and is not seen; the search for
  // "us" falls back to h0.
  EXPECT_EQ(std::string(SelectAddressFromSet((set + "late{region=us}").c_str(), "region", "us").sv()), "h0");
  // Dropping h31 leaves 31 entries, which makes "far" the 32nd and last one that counts. The two
  // checks together fix the limit from both sides.
  const std::string thirtyOne = set.substr(0, set.rfind("h31"));
  EXPECT_EQ(std::string(SelectAddressFromSet((thirtyOne + "far{region=us}").c_str(), "region", "us").sv()), "far");
  // Empty entries do not use up the 32 places, or 4090 separators would hide "near", which ends
  // within the 4096 characters.
  std::string padded(4090, ';');
  EXPECT_EQ(std::string(SelectAddressFromSet((padded + "near;").c_str(), "", "").sv()), "near");
  // The cut falls inside the address: 4090 + 6 = 4096 leaves "abcdef". The attributes are cut off
  // as well, so the entry is found as the fallback and not by its region.
  EXPECT_EQ(std::string(SelectAddressFromSet((padded + "abcdefgh{region=us}").c_str(), "region", "us").sv()), "abcdef");
}

TEST(SORequestHelpers, ReportReasonsLobbyIdsAndNames) {
  EXPECT_STREQ(ReportReasonName(0), "CHAT_FILTHY_LANGUAGE");
  EXPECT_STREQ(ReportReasonName(8), "UNSPORTSMANLIKE");
  EXPECT_STREQ(ReportReasonName(13), "SYS_VALHALLA_REPORT");
  // 13 is the last reason with a name. Values on either side of the range give an empty text
  // rather than null, so the result can be used as a string without a check.
  EXPECT_STREQ(ReportReasonName(14), "");
  EXPECT_STREQ(ReportReasonName(15), "");
  EXPECT_STREQ(ReportReasonName(-1), "");

  const SOObjId lobby = MakeCustomGameLobbyId(0);
  const u16 type = lobby.idType;  // copies: the id is packed
  const u64 zero = lobby.id64, seventySeven = MakeCustomGameLobbyId(77).id64;
  // 0x4000 is bit 14, set on top of the hash of the class name. The cast brings the result of the
  // OR back to the 16 bits of idType.
  EXPECT_EQ(type, u16(0x4000 | SOClassNameHashOnly("CustomGameLobby")));
  EXPECT_TRUE(type & (1u << 14));
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(seventySeven, 77u);

  EXPECT_STREQ(GetBannerEmptyName().c_str(), "BannerEmpty");
  EXPECT_EQ(GetStampEmptyName(), SharedString("StampEmpty"));

  u32 n = 0;
  const LeviathanDifficulty* levels = LeviathanDifficulties(n);
  // Fatal on purpose: the lines below index up to levels[2], which needs three entries.
  ASSERT_EQ(n, 3u);
  EXPECT_STREQ(levels[0].name, "leviathan_easy");
  EXPECT_STREQ(levels[2].name, "leviathan_hard");
  EXPECT_EQ(levels[1].index, 1u);
}

// A count read from the input must not be believed before it is compared with what is left. Each
// case puts a valid header and zeroed fields in front of a huge count, so the list is reached and
// its count is what makes the reading fail.
TEST(SORequestWire, CountsBeyondTheInputAreRefused) {
  // The fields before a list, then a compact count that claims more elements than the bytes left hold.
  struct Case {
    const SOMessageSet& set;
    u16 id;
    std::vector<u32> prefixBytes;  // widths of the fields before the list, in bytes (texts: 1, empty)
  } cases[] = {
      {BEProto::Set(), BEProto::GetBlueprintsById::kId, {}},
      {BEProto::Set(), BEProto::GetTagVotes::kId, {}},
      {BEProto::Set(), BEProto::UpdateTags::kId, {8}},
      {DSFarmP::Set(), DSFarmP::DSConfig::kId, {4, 4, 1}},  // an empty Dict is its 32-bit count
  };
  for (const Case& c : cases) {
    BitStream s;
    // The header does not depend on the message class, so the one written by Ready serves for all
    // cases.
    DSFarmP::Ready().Write(s);  // a header alone
    for (u32 bytes : c.prefixBytes)
      for (u32 i = 0; i < bytes; ++i) s.WriteU8(0);
    s.WriteVarUInt32(0x7fffffff);
    // 64 zero bytes leave some elements to read but far fewer than claimed: with 64-bit ids they
    // hold 8, against a count of 2147483647.
    for (int i = 0; i < 64; ++i) s.WriteU8(0);
    BitStream in(s.data, s.BytesUsed());
    ProtoMsgPtr m(c.set.CreateMessage(c.id));
    m->Read(in);
    EXPECT_FALSE(in.m_allReadOk) << m->GetName();
  }
}
}  // namespace GameShared_ServerObject_SORequestSets_test
