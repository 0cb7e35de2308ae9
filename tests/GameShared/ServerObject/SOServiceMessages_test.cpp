// The call, container, registry, matchmaker and leaderboard sets: their constants, golden bits and
// Dict texts, the readings of missing and odd keys, and the classes that share their coders.
#include <gtest/gtest.h>

#include <functional>

#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODedicatedServerMessages.h"
#include "GameShared/ServerObject/SOExhibitionMessages.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "GameShared/ServerObject/SOMessageSets.h"
#include "GameShared/ServerObject/SORegistryMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOServiceMessages_test {
using namespace so_test_kit;

namespace {

// Goes on after a parse failure, which is reported together with the text, and returns whatever
// was parsed.
Dict DictOf(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

std::vector<u8> Header() { return {0, 0, 0, 0, 0}; }  // no src, no rid, an empty dest

// Takes the left side by value, so a temporary such as Header() is extended and returned while the
// right side stays untouched. Both operands are std types, so argument-dependent lookup would not
// find this operator; it works because the tests sit in the enclosing namespace.
std::vector<u8> operator+(std::vector<u8> a, const std::vector<u8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(SOServiceSets, Lookups) {
  EXPECT_EQ(LBoards::Set().GetMessageCode("GetRangeByScore"), 13);
  // Lookup takes the short name alone. The qualified form is unknown to it and gives 0, which is
  // free to mean "no such message" because ids start at 1.
  EXPECT_EQ(LBoards::Set().GetMessageCode("LBoards::GetRank"), 0);
  EXPECT_STREQ(MMP::Set().GetMessageName(10), "MMP::CustomBrawlsUpdate");
  EXPECT_STREQ(SOContainerP::Set().GetMessageName(17), "SOContainerP::StressMsg");
  // Every id of the container and call sets is described now.
  for (u16 id = 1; id <= 17; ++id) EXPECT_TRUE(ProtoMsgPtr(SOContainerP::Set().CreateMessage(id))) << id;
}

// Fixes the wire form of freshly made messages, and with it their default values: a changed
// default alters the bytes even if the coder stays the same. Where the bytes are left out, the sum
// in `bits` lists the width of the parts in order, starting with the 40 bits of the header.
TEST(SOServiceSets, GoldenBits) {
  struct Case {
    const char* what;
    // A function rather than a message, so that a message is created when its case runs and the
    // table holds none of them.
    std::function<ProtoMsgPtr()> make;
    std::vector<u8> bytes;  // empty: check the bit count alone
    u32 bits;
  };
  const Case cases[] = {
      {"an id's mask names its non-zero bytes",
       [] {
         ProtoMsgPtr m(SOContainerP::CL_WantGhost::Create());
         // The low byte and byte 4 of the id are non-zero, so the mask is 0x01 + 0x10 = 0x11 and
         // two bytes follow in place of eight. With flags, peer name, type and the message's own
         // byte that gives 8 bytes.
         m->dest.objId = ObjID{0x4001, 0x0000000100000001ull};
         static_cast<SOContainerP::CL_WantGhost&>(*m).flags = 3;
         return m;
       },
       {0x00, 0x00, 0x01, 0x40, 0x11, 0x01, 0x01, 0x03},
       64},
      {"a new call result holds GENERIC and a null value", [] { return ProtoMsgPtr(RPCP::Result::Create()); },
       Header() + std::vector<u8>{0x02, 0, 0, 0, 0x00}, 80},
      {"the container's call result is coded alike", [] { return ProtoMsgPtr(SOContainerP::CallResult::Create()); },
       Header() + std::vector<u8>{0x02, 0, 0, 0, 0x00}, 80},
      {"no principal is one byte, the method right after it, empty params a zero count",
       [] {
         // The body is one zero byte for the principal, two bytes for "m" with its end and a
         // 32-bit count of 0: 40 + 8 + 16 + 32 = 96 bits.
         ProtoMsgPtr m(RPCP::Call::Create());
         static_cast<RPCP::Call&>(*m).method.Assign("m");
         return m;
       },
       Header() + std::vector<u8>{0x00, 'm', 0x00, 0, 0, 0, 0}, 96},
      {"an empty route is a 9-bit count",
       [] { return ProtoMsgPtr(SOContainerP::ServerNotification::Create()); },
       {},
       40 + 8 + 32 + 9},
      {"a refresh answer without ids: error and a 9-bit count",
       [] { return ProtoMsgPtr(SORegistryP::RefreshOwnageResult::Create()); },
       {},
       40 + 32 + 9},
      {"a heartbeat: an empty address and a filter of 10 bits",
       [] { return ProtoMsgPtr(SORegistryP::SOServiceHeartBeat::Create()); },
       {},
       40 + 8 + 24 + 10},
      {"an empty brawl time list is a 9-bit count",
       [] { return ProtoMsgPtr(MMP::CustomBrawlsUpdate::Create()); },
       {},
       40 + 9},
      {"a new load report: limits -1 and weight 1.0", [] { return ProtoMsgPtr(MMP::ReportLoad::Create()); },
       Header() + std::vector<u8>{0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0,    0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 0},
       40 + 7 * 32 + 8},
      {"a new range query: the range inline, the family as its name, league 0",
       [] { return ProtoMsgPtr(LBoards::GetRangeByScore::Create()); },
       {},
       40 + 8 + (32 + 32 + 1 + 1 + 32) + 8 * 8 + 64 + 32 + 32},
      {"the active-leaderboard search ends with the family's name",
       [] {
         ProtoMsgPtr m(LBoards::SearchInActiveLeaderboards::Create());
         // The family is sent as text, not as a number. "Playstation" takes 11 characters and a
         // zero byte, 96 bits, after 20 zero bytes for the two 64-bit fields and the 32-bit entity
         // type. Renaming the family would therefore change the wire form.
         static_cast<LBoards::SearchInActiveLeaderboards&>(*m).platformFamily = EClientPlatformFamily::Playstation;
         return m;
       },
       Header() + std::vector<u8>(8 + 8 + 4, 0) +
           std::vector<u8>{'P', 'l', 'a', 'y', 's', 't', 'a', 't', 'i', 'o', 'n', 0},
       40 + 160 + 96},
  };
  for (const Case& c : cases) {
    ProtoMsgPtr m = c.make();
    u32 bits = 0;
    const std::vector<u8> wire = WireOf(*m, &bits);
    // The bit count is checked apart from the bytes because rounding hides small differences:
    // bodies of 9 and 10 bits both fill two bytes.
    EXPECT_EQ(bits, c.bits) << c.what;
    if (!c.bytes.empty()) {
      EXPECT_EQ(wire, c.bytes) << c.what;
    }
  }
  SORegistryFilter empty;
  BitStream s;
  // Writes the filter through its field table with no message around it, so there is no header in
  // the count. These are the same 10 bits that end the heartbeat above.
  SOWriteFields(SOOwnFilter::Fields(), &empty, s);
  EXPECT_EQ(s.bitsUsed, 10u) << "an empty filter: the count 0 in 9 bits and one 0 bit";
}

// The whole text is compared, so the order of the keys is fixed along with their names and values.
// Empty lists, zeros and unset flags are written out too; a reader of the JSON sees a key even
// when its value is the default.
TEST(SOServiceSets, DictTexts) {
  struct Case {
    const char* what;
    std::function<ProtoMsgPtr()> make;
    const char* json;
  };
  const Case cases[] = {
      {"online counts nest under their own key",
       [] {
         ProtoMsgPtr m(SOContainerP::GetOnlineCountResult::Create());
         // Refers to the nested counts inside the message. The reference stays good until the
         // return, as the pointer `m` keeps the object in place.
         auto& c = static_cast<SOContainerP::GetOnlineCountResult&>(*m).onlineCount;
         c.online = 7;
         c.ingame = 2;
         return m;
       },
       R"({"_dest":"0x0:0@","onlineCount":{"online":7,"ingame":2,"uniqMacHashes":0}})"},
      {"an empty brawl time list is an empty array", [] { return ProtoMsgPtr(MMP::CustomBrawlsUpdate::Create()); },
       R"({"_dest":"0x0:0@","verifiedTimes":[]})"},
      {"a list query without ids",
       [] {
         ProtoMsgPtr m(LBoards::GetEntriesList::Create());
         auto& q = static_cast<LBoards::GetEntriesList&>(*m);
         q.lb.Assign("weekly");
         q.platformFamily = EClientPlatformFamily::Xbox;
         return m;
       },
       R"({"_dest":"0x0:0@","lb":"weekly","platformFamily":"Xbox","ids":[],"cid":0,"season":0})"},
      {"a range query's range is an object with integer flags",
       [] {
         ProtoMsgPtr m(LBoards::GetRangeByScore::Create());
         auto& q = static_cast<LBoards::GetRangeByScore&>(*m);
         // Floats are printed with three decimals, so 1.5 appears as 1.500, and the bools in the
         // range appear as 0 and 1. The family was not set and is written as "Unknown" instead of
         // being left out.
         q.range.fromScore = 1.5f;
         q.range.includeTo = true;
         q.range.limit = 10;
         return m;
       },
       R"({"_dest":"0x0:0@","lb":"","range":{"fromScore":1.500,"toScore":0.000,"includeFrom":0,"includeTo":1,)"
       R"("limit":10},"platformFamily":"Unknown","cid":0,"season":0,"league":0})"},
  };
  // The temporary pointer from make() lives until the end of the full expression, long enough for
  // JsonOf to read the message.
  for (const Case& c : cases) EXPECT_EQ(JsonOf(*c.make()), c.json) << c.what;
}

TEST(SOServiceSets, DictReadings) {
  SOContainerP::GetOnlineCountResult counts;
  counts.onlineCount.online = 5;
  // "online" at the top level is not the place where the counts live. It is ignored, and the
  // missing "onlineCount" sets the old 5 back to 0.
  counts.ReadFromDict(DictOf(R"({"online":3})"));
  EXPECT_EQ(counts.onlineCount.online, 0) << "counts are read only under their key";

  HooksScope hooks;
  SORegistryP::FindOrCreate find;
  find.obj = ObjID{0x4001, 9};
  // A text that is no id clears the field instead of keeping the earlier one. The failure stays
  // with that field: "assignOwner" in the same Dict is still read.
  find.ReadFromDict(DictOf(R"({"obj":"not an id","assignOwner":1})"));
  EXPECT_TRUE(find.obj.IsZero());
  EXPECT_EQ(find.assignOwner, 1);

  MMP::ServerListRemove remove;
  remove.id.peerId = PeerID("ds-1");
  // The id was present before, so this shows that an empty Dict removes it.
  remove.ReadFromDict(Dict());
  EXPECT_FALSE(remove.id.IsPresent());

  MMP::ReportLoad load;
  load.status.maxDS = 8;
  load.status.weight = 3;
  // A nested object that is there but incomplete falls back field by field. The missing limits
  // return to -1 and the weight to 1.0, the values of a new report, and not to 0 or to the 8 and 3
  // set above.
  load.ReadFromDict(DictOf(R"({"status":{"load":0.5}})"));
  EXPECT_EQ(load.status.load, 0.5f);
  EXPECT_EQ(load.status.maxDS, -1);
  EXPECT_EQ(load.status.maxLoad, -1);
  EXPECT_EQ(load.status.weight, 1.0f);

  MMP::Result result;
  result.error = ErrorCode::OK;
  result.ReadFromDict(Dict());
  EXPECT_EQ(result.error, ErrorCode::GENERIC) << "an answer without its error is no success";

  struct Family {
    const char* json;
    EClientPlatformFamily value;
  } families[] = {{R"({"platformFamily":"Xbox"})", EClientPlatformFamily::Xbox},
                  {R"({"platformFamily":"Playstation"})", EClientPlatformFamily::Playstation},
                  {R"({"platformFamily":""})", EClientPlatformFamily::Unknown},
                  {R"({"platformFamily":"Switch"})", EClientPlatformFamily::Unknown},
                  {R"({})", EClientPlatformFamily::Unknown}};
  // The family is set to Pc first, a value that none of the texts gives, so a reading that skipped
  // the field would fail. An empty text, an unfamiliar name and a missing key all end as Unknown.
  for (const Family& f : families) {
    LBoards::GetSize q;
    q.platformFamily = EClientPlatformFamily::Pc;
    q.ReadFromDict(DictOf(f.json));
    EXPECT_EQ(q.platformFamily, f.value) << f.json;
  }

  LBoards::GetRangeByScore range;
  // Any non-zero number would do for a flag; 2 shows that it is not compared with 1. The league
  // keeps its sign, so -1 is a value of its own and distinct from the default 0.
  range.ReadFromDict(DictOf(R"({"range":{"includeFrom":2},"league":-1})"));
  EXPECT_TRUE(range.range.includeFrom);
  EXPECT_EQ(range.league, -1);
  // The same message is read again, now with a number where the object should be. The range is
  // reset as if the key were missing, so the flag from the first reading does not survive, and the
  // league returns to 0.
  range.ReadFromDict(DictOf(R"({"range":7})"));
  EXPECT_FALSE(range.range.includeFrom);
  EXPECT_EQ(range.league, 0);

  // A matchmaking request keeps every key its sender put in it, in both forms.
  MMP::MatchPlayers match;
  // The record is kept as a free Dict, with a number, a text made of digits and a list of objects.
  // The text "77" must still be a text after the bits, and comparing the JSON of both messages
  // covers the nested list.
  match.ReadFromDict(DictOf(R"({"record":{"mmRegion":3,"partyId":"77","playersData":[{"uid":1}]}})"));
  const std::vector<u8> wire = WireOf(match);
  BitStream in(wire.data(), u32(wire.size()));
  MMP::MatchPlayers back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_EQ(back.record.content.GetInt("mmRegion", 0), 3);
  EXPECT_STREQ(back.record.content.GetString("partyId", ""), "77");
  EXPECT_EQ(JsonOf(back), JsonOf(match));
}

// Classes paired here must write the same bits for the same values, though the keys in their Dict
// forms may differ. The test first compares the field tables, then proves the claim on real data.
// Changing one class of a pair means changing the other or taking the pair out.
TEST(SOServiceSets, SharedCodersGiveEqualBits) {
  // The later rows give message ids as plain numbers, with the names beside them, so renumbering a
  // set has to be followed up here by hand.
  struct Case {
    const SOMessageSet& setA;
    u16 idA;
    const SOMessageSet& setB;
    u16 idB;
  } cases[] = {
      {RPCP::Set(), RPCP::Result::kId, SOContainerP::Set(), SOContainerP::CallResult::kId},
      {SOContainerP::Set(), SOContainerP::ClientNotification::kId, SOContainerP::Set(),
       SOContainerP::ClientNotificationRebound::kId},
      {SOContainerP::Set(), SOContainerP::SystemNotification::kId, SOContainerP::Set(),
       SOContainerP::BroadcastSystemNotification::kId},
      {RPCP::Set(), RPCP::Call::kId, RPCP::Set(), RPCP::CallIgnoreRes::kId},
      {SOContainerP::Set(), SOContainerP::CL_Unghost::kId, SOContainerP::Set(), SOContainerP::SV_Unghost::kId},
      {MMP::Set(), MMP::LeaveMM::kId, MMP::Set(), MMP::RemoveCustomGameFromQueue::kId},
      {MMP::Set(), MMP::ServerListRemove::kId, SORegistryP::Set(), SORegistryP::RemoveIfMine::kId},
      {MMP::Set(), MMP::Result::kId, SOContainerP::Set(), SOContainerP::Result::kId},
      {LBoards::Set(), LBoards::AddEvent::kId, LBoards::Set(), LBoards::AddRankedEvent::kId},
      {LBoards::Set(), LBoards::AddEvent::kId, SOContainerP::Set(), SOContainerP::ClientNotification::kId},
      {BEProto::Set(), 13, BEProto::Set(), 16},                     // Remove, Like
      {BEProto::Set(), 13, BEProto::Set(), 18},                     // Remove, Download
      {BEProto::Set(), 21, BEProto::Set(), 22},                     // AddVoteForTag, RevokeVoteForTag
      {BlueprintJamProto::Set(), 3, BlueprintJamProto::Set(), 13},  // RemoveDesign, GetPlace
      {BlueprintJamProto::Set(), 9, BlueprintJamProto::Set(), 11},  // "ownerUid" and "requester", same bits
      {BrawlProto::Set(), 7, BrawlProto::Set(), 11},                // Delete, ResetLike
      {BrawlProto::Set(), 7, BEProto::Set(), 30},                   // Delete, DD_Delete
      {ContestProto::Set(), 1, BEProto::Set(), 1},                  // the answers that carry only an error
      {BrawlProto::Set(), 1, MMP::Set(), 6},                        // OperationResult, Result
      {ContestProto::Set(), 3, BEProto::Set(), 6},                  // the {error, count} answers
      {BlueprintJamProto::Set(), 12, BEProto::Set(), 6},            // "place" and "count", same bits
      {BrawlProto::Set(), 2, BEProto::Set(), 26},                   // PostResult, DD_PostResult
      {BrawlProto::Set(), 8, BrawlProto::Set(), 9},                 // Query, PreviewQuery
      {BrawlProto::Set(), 14, BrawlProto::Set(), 15},               // GetActiveBrawls and its preview
      {Leviathan::Set(), 5, Leviathan::Set(), 9},                   // Return, GetStatus
      {Leviathan::Set(), 6, AH::Set(), 15},                         // ReceiveReward, GetUserOrdersCount
      {AH::Set(), 9, AH::Set(), 11},                                // Sell, Buy
      {AH::Set(), 17, AH::Set(), 18},                               // GetQuoteEx, GetDealsPriceHistory
      {AH::Set(), 13, AH::Set(), 15},                               // CancelAllOrders, GetUserOrdersCount
      {AH::Set(), 14, AH::Set(), 19},                               // GetUserOrders, ReturnOrder
      {AH::Set(), 1, MMP::Set(), 6},                                // SimpleResult, MMP::Result
      {Leviathan::Set(), 1, MMP::Set(), 6},                         // OperationResult, MMP::Result
      {ChatProto::Set(), 9, ChatProto::Set(), 10},                  // WhisperMsg, WhisperToMsg
      {ChatProto::Set(), 14, ChatProto::Set(), 16},                 // JoinChannel, ListChannel
      {ChatProto::Set(), 15, ChatProto::Set(), 14},                 // LeaveChannel, JoinChannel
      {ChatProto::Set(), 3, ChatProto::Set(), 11},                  // EraseUserMessages, Muted
      {ChatProto::Set(), 4, ChatProto::Set(), 19},                  // AuthRes, EnableObscFilter
      {ChatProto::Set(), 21, Leviathan::Set(), 7},                  // UpdateLanguage, GetForBattle
      {ChatProto::Set(), 22, MMP::Set(), 10},                       // UpdateBlockList, CustomBrawlsUpdate
      {Leviathan::Set(), 5, ChatProto::Set(), 3},                   // Return, EraseUserMessages
      {ChatProto::Set(), 18, ChatProto::Set(), 20},                 // Whisper, UpdateNickname
      {DSRPCP::Set(), 1, SOContainerP::Set(), 13},                  // Call, ClientNotification
      {DSRPCP::Set(), 3, RPCP::Set(), 3},                           // the two call results
  };
  HooksScope hooks;
  for (const Case& c : cases) {
    // Row is dereferenced unchecked, so an id in the table must exist in its set.
    const SOMsgRow& a = *c.setA.Row(c.idA);
    const SOMsgRow& b = *c.setB.Row(c.idB);
    EXPECT_TRUE(SOSameWireForm(a.fields(), b.fields())) << a.name << " / " << b.name;
    // The bits of one read whole as the other and write back the same.
    for (u32 seed = 1; seed <= 8; ++seed) {
      // Seeds 1 to 8 give eight different fillings for a pair, and the seed makes a failing one
      // repeatable. The message is written as the first class, read as the second and written
      // again.
      u32 bits = 0;
      const std::vector<u8> wire = WireOf(*RandomMessage(c.setA, a, seed), &bits);
      BitStream in(wire.data(), u32(wire.size()));
      ProtoMsgPtr other(c.setB.CreateMessage(c.idB));
      other->Read(in);
      // Fatal, so the comparisons below are not made on a half-read message; it also ends the test
      // for the remaining pairs.
      ASSERT_TRUE(in.m_allReadOk) << b.name;
      // A clean read does not prove that the input was used up, as a shorter form could stop
      // early. The offset is compared in bits, because the byte count includes up to 7 bits of
      // padding.
      EXPECT_EQ(in.readOffset, bits) << a.name << " / " << b.name;
      EXPECT_EQ(WireOf(*other), wire) << a.name << " / " << b.name;
    }
  }
  // The opposite case: two pairs that do differ. Without it, a comparison that answered true for
  // everything would pass the checks above.
  EXPECT_FALSE(SOSameWireForm(MMP::LeaveMM::Body::Fields(), MMP::Result::Body::Fields()));
  EXPECT_FALSE(SOSameWireForm(LBoards::GetSize::Body::Fields(), LBoards::RemoveEntry::Body::Fields()));
}

TEST(SOServiceSets, AStreamEndingBeforeTheFamilyGivesUnknown) {
  LBoards::SearchInActiveLeaderboards full;
  full.id = 5;
  full.entityType = 1;
  full.platformFamily = EClientPlatformFamily::Xbox;
  std::vector<u8> wire = WireOf(full);
  // The full message has 25 bytes up to here and 5 more for "Xbox" with its end. Cutting exactly
  // between two fields makes the family the first one without input, with nothing half read before
  // it.
  wire.resize(5 + 8 + 8 + 4);  // the header, id, cid and entityType
  BitStream in(wire.data(), u32(wire.size()));
  LBoards::SearchInActiveLeaderboards back;
  back.Read(in);
  EXPECT_FALSE(in.m_allReadOk);
  // Fields read before the end keep their values although the stream reports failure, so a caller
  // has to look at m_allReadOk and not at the fields. The family gets Unknown rather than a value
  // taken from missing input.
  EXPECT_EQ(back.id, 5);
  EXPECT_EQ(back.entityType, 1);
  EXPECT_EQ(back.platformFamily, EClientPlatformFamily::Unknown);
}

// Two lists have to agree: the one returned by SOAllMessageSets and the linked list of modules
// that starts at ProtoModule::First. The test goes one way, so a module in the linked list that is
// not a message set does no harm.
TEST(SOServiceSets, EverySetIsInTheProcessList) {
  u32 n = 0;
  const SOMessageSet* const* sets = SOAllMessageSets(n);
  for (u32 i = 0; i < n; ++i) {
    bool listed = false;
    // Compares addresses, not names, so a second object with the same name would not count as
    // listed. The comparison binds tighter than `|=`, and one match is enough.
    for (ProtoModule* m = ProtoModule::First(); m; m = m->Next()) listed |= m == sets[i];
    EXPECT_TRUE(listed) << sets[i]->GetName() << ": a server's proto server would not know it";
  }
}
}  // namespace GameShared_ServerObject_SOServiceMessages_test
