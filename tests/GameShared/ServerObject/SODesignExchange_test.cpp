// The exhibition, jam, brawl and contest sets with the records they carry: golden bit forms, Dict
// readings of missing and odd values, and the designs that travel whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOExhibitionMessages.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"
#include "SOBitText.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SODesignExchange_test {
using so_test_kit::Bits;
using so_test_kit::BitText;
using so_test_kit::JsonOf;
using so_test_kit::LE;

namespace {

constexpr u32 kEmptyHeaderBits = 5 * 8;  // flags, an empty peer name, type, mask of a zero id

// The bits after the common header of an unaddressed message.
std::string BodyBits(const ProtoMessage& m) {
  BitStream s;
  m.Write(s);
  return BitText(s, kEmptyHeaderBits);
}

// Writes a record by its own field table with no message header in front, so offsets into the
// result count from the record's first bit.
template <class R>
std::string RecordBits(const R& r) {
  BitStream s;
  SOWriteFields(R::Fields(), &r, s);
  return BitText(s, 0);
}

// A parse failure marks the test as failed but does not stop it; the caller goes on with whatever
// the Dict holds.
Dict Parse(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

// The record starts default-constructed, so passing "{}" shows the value a field ends up with when
// its key is missing.
template <class R>
R RecordFrom(const char* json) {
  R r;
  SOReadFieldsFromDict(R::Fields(), &r, Parse(json));
  return r;
}

template <class R>
std::string RecordJson(const R& r) {
  Dict d;
  SOWriteFieldsToDict(R::Fields(), &r, d);
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Some names are prefixes of others, such as GetBlueprintsById and GetBlueprintsByIdResult, so a
// lookup must match the whole name. A name that is not in the set gives 0.
TEST(SODesignSets, NamesOfEqualLengthAndIdsPastTheEnd) {
  struct Case {
    const SOMessageSet& set;
    const char* shortName;
    u16 id;
  } cases[] = {
      {BEProto::Set(), "GetBlueprintsByIdResult", 8},
      {BEProto::Set(), "GetBlueprintsById", 9},
      {BEProto::Set(), "DD_Update", 29},
      {BEProto::Set(), "DD_Delete", 30},
      {BEProto::Set(), "DD_Like", 32},
      {BlueprintJamProto::Set(), "ResetOpinion", 5},
      {BlueprintJamProto::Set(), "RemoveDesign", 3},
      {BlueprintJamProto::Set(), "SubmitDesign", 2},
      {BlueprintJamProto::Set(), "DesignResult", 8},
      {BlueprintJamProto::Set(), "RemoveJamFromCache", 14},
      {BrawlProto::Set(), "SetActiveBrawl", 16},
      {BrawlProto::Set(), "GetBrawlBySlot", 18},
      {BrawlProto::Set(), "Like", 10},
      {BrawlProto::Set(), "Post", 6},
      {BrawlProto::Set(), "GetActiveBrawlsPreview", 15},
      {ContestProto::Set(), "CountResult", 3},
      {ContestProto::Set(), "countresult", 0},  // case-sensitive
      {ContestProto::Set(), "Wipe", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.set.GetMessageCode(c.shortName), c.id) << c.shortName;
  EXPECT_STREQ(BEProto::Set().GetMessageName(1), "BEProto::OperationResult");
  EXPECT_STREQ(BlueprintJamProto::Set().GetMessageName(4), "BlueprintJamProto::SetOpinion");
  EXPECT_STREQ(BrawlProto::Set().GetMessageName(12), "BrawlProto::ActiveBrawlResult");
  EXPECT_STREQ(ContestProto::Set().GetMessageName(2), "ContestProto::SubmitTickets");
  // Each id here is one past the highest id in the table above for that set: 32, 14, 18 and 5.
  // Creating such a message must give null.
  EXPECT_EQ(BEProto::Set().CreateMessage(33), nullptr);
  EXPECT_EQ(BlueprintJamProto::Set().CreateMessage(15), nullptr);
  EXPECT_EQ(BrawlProto::Set().CreateMessage(19), nullptr);
  EXPECT_EQ(ContestProto::Set().CreateMessage(6), nullptr);
}

TEST(SODesignWire, GoldenBodies) {
  BEProto::GetList list;
  list.count = 20;
  const std::string filterBits = RecordBits(BluerprintExhibitionFilter());
  EXPECT_EQ(filterBits.substr(0, 16), Bits(0, 8) + Bits(2, 8));  // blueprintType, then sort
  // The leading 192 zero bits have the width of three 64-bit values. The filter follows with its
  // default sort of 2, and the count of 20 comes last as four little-endian bytes.
  EXPECT_EQ(BodyBits(list), std::string(192, '0') + filterBits + LE(20, 4));

  // The expected body is 32 + 24 + 8 + 32 + 1 + 9 = 106 bits, so it does not end on a byte
  // boundary. A field that changes width shifts everything after it.
  BEProto::Put put;
  put.name.Assign("ab");
  put.limit = 3;
  // An empty design is an empty Dict (a 32-bit count of 0); the empty principal is its kind byte 0.
  EXPECT_EQ(BodyBits(put), LE(0, 4) + LE('a', 1) + LE('b', 1) + LE(0, 1) + Bits(0, 8) + LE(3, 4) + "0" + Bits(0, 9));

  BEProto::Wipe wipe;
  EXPECT_EQ(BodyBits(wipe), "");
  const std::string wipeJson = JsonOf(wipe);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(wipeJson.rfind("{\"_dest\":", 0), 0u) << wipeJson;
  EXPECT_EQ(wipeJson.find(','), std::string::npos) << wipeJson;  // the header alone

  // An empty page: the 9-bit count 0, then the three token values.
  EXPECT_EQ(RecordBits(BlueprintsList()), Bits(0, 9) + std::string(192, '0'));
  BEProto::ListResult page;
  page.error = ErrorCode::OK;
  // The outcome takes 32 bits and the empty page 9 + 192 = 201, which makes 233.
  EXPECT_EQ(BodyBits(page).size(), 32u + 201u);

  // An empty decoration design: three counts of 0 before the posting's name.
  DecorationDesignPosting posting;
  posting.name.Assign("n");
  // The first 27 bits are three 9-bit counts; the next 16 are the letter and its terminating zero.
  EXPECT_EQ(RecordBits(posting).substr(0, 27 + 16), std::string(27, '0') + LE('n', 1) + LE(0, 1));

  BluerprintExhibitionFilter twoCounts;
  twoCounts.containsDefsCount.PushBack({SharedString("x"), 5});
  twoCounts.containsDefsCount.PushBack({SharedString("y"), 6});
  const std::string fb = RecordBits(twoCounts);
  // The sum is 194. Adding, removing or resizing a filter field ahead of containsDefsCount means
  // changing it here too.
  const u32 at = 8 + 8 + 64 + 64 + 9 + 4 * 8 + 9;  // past the strings and lists before it, all empty
  // The slice is 9 + 2 * 48 = 105 bits: a 9-bit count of 2, then for each entry a one-letter text
  // with its terminator (16 bits) and a 32-bit number.
  EXPECT_EQ(fb.substr(at, 9 + 2 * (16 + 32)),
            "0" + Bits(2, 8) + LE('x', 1) + LE(0, 1) + LE(5, 4) + LE('y', 1) + LE(0, 1) + LE(6, 4));

  BlueprintJamProto::Result result;
  result.error = ErrorCode::OK;
  // Only the first 32 bits are compared, which fixes the outcome as the first field and leaves the
  // error details to the Dict test below.
  EXPECT_EQ(BodyBits(result).substr(0, 32), LE(0, 4));

  BrawlProto::QueryResult none;
  none.error = ErrorCode::OK;
  none.result.continueToken = 9;
  // After the outcome come an empty list as a 9-bit count and the continue token as eight bytes,
  // 105 bits in all.
  EXPECT_EQ(BodyBits(none), LE(0, 4) + Bits(0, 9) + LE(9, 8));

  ContestProto::SubmitTickets tickets;
  tickets.contest = SharedString("c");
  tickets.ticketsCount = 4;
  EXPECT_EQ(BodyBits(tickets), LE('c', 1) + LE(0, 1) + LE(0, 8) + Bits(0, 8) + LE(4, 8));  // empty guid: 8 bits
}

// Values of the wrong kind must not fail the reading: a non-zero integer or true sets a flag, and
// a design that is text reads as an empty one.
TEST(SODesignDict, BlueprintRecordsReadOddValues) {
  BlueprintDescription liked;
  liked.liked = true;
  EXPECT_TRUE(Has(RecordJson(liked), "\"liked\":1"));
  EXPECT_TRUE(RecordFrom<BlueprintDescription>("{\"liked\":7}").liked);
  EXPECT_TRUE(RecordFrom<BlueprintDescription>("{\"liked\":true}").liked);
  EXPECT_TRUE(RecordFrom<BlueprintDescription>("{\"design\":\"text\"}").design.data.Empty());
  EXPECT_TRUE(RecordFrom<BlueprintDescription>("{}").design.data.Empty());

  struct Token {
    const char* json;
    i64 a, b, c;
  } tokens[] = {{"{\"value\":[5,\"6\",7.9,8]}", 5, 6, 7}, {"{\"value\":[1]}", 1, 0, 0}, {"{\"value\":9}", 0, 0, 0}};
  for (const Token& t : tokens) {
    const auto token = RecordFrom<BlueprintsListContinueToken>(t.json);
    EXPECT_EQ(token.value[0], t.a) << t.json;
    EXPECT_EQ(token.value[1], t.b) << t.json;
    EXPECT_EQ(token.value[2], t.c) << t.json;
  }
  BlueprintsListContinueToken token;
  token.value[0] = 1;
  token.value[1] = 2;
  token.value[2] = 3;
  EXPECT_EQ(RecordJson(token), "{\"value\":[1,2,3]}");

  const auto filter = RecordFrom<BluerprintExhibitionFilter>("{}");
  EXPECT_EQ(filter.sort, 2);
  EXPECT_EQ(filter.blueprintType, 0);
  const std::string written = RecordJson(filter);
  EXPECT_EQ(written.rfind("{\"blueprintType\":0,\"sort\":2,\"id\":0,", 0), 0u) << written;
  EXPECT_TRUE(Has(written, "\"containsDefsCount\":[]")) << written;
  // A sort of 0 that was sent stays 0. Only a missing key gives 2, so the reader must tell absence
  // from zero.
  EXPECT_EQ(RecordFrom<BluerprintExhibitionFilter>("{\"sort\":0}").sort, 0);

  const auto texts = RecordFrom<BluerprintExhibitionFilter>("{\"containsTags\":[\"fast\",5,true,null]}");
  // Elements that are not text become empty strings and are not skipped, so the list keeps its
  // length of 4 and the positions of its elements.
  ASSERT_EQ(texts.containsTags.Size(), 4u);
  EXPECT_EQ(texts.containsTags[0], SharedString("fast"));
  for (u32 i = 1; i < 4; ++i) EXPECT_TRUE(texts.containsTags[i].Empty()) << i;

  const auto owners = RecordFrom<BluerprintExhibitionFilter>("{\"owners\":[\"12\",13]}");
  // Ids are accepted both as numbers and as decimal text, even mixed in one list.
  ASSERT_EQ(owners.owners.Size(), 2u);
  EXPECT_EQ(owners.owners[0], 12);
  EXPECT_EQ(owners.owners[1], 13);
}

TEST(SODesignDict, DecorationRecordsReadOddValues) {
  const auto filter = RecordFrom<DecorationDesignFilter>("{}");
  EXPECT_EQ(filter.sort, 2);
  EXPECT_EQ(filter.owner, 0);
  EXPECT_FALSE(filter.hasSkillTestTrack);
  EXPECT_TRUE(RecordFrom<DecorationDesignFilter>("{\"hasSkillTestTrack\":5}").hasSkillTestTrack);

  // A number where the nested record should be leaves that record empty, and the keys beside it
  // are still read.
  const auto exhibited = RecordFrom<ExhibitedDecorationDesign>("{\"data\":12,\"likescount\":4,\"liked\":1}");
  EXPECT_TRUE(exhibited.data.name.Empty());
  EXPECT_TRUE(exhibited.data.design.parts.Empty());
  EXPECT_EQ(exhibited.likescount, 4);
  EXPECT_TRUE(Has(RecordJson(exhibited), "\"liked\":1"));

  EXPECT_EQ(RecordFrom<DecorationDesignQueryResult>("{\"continueToken\":\"42\"}").continueToken, 42);

  // A decal keeps its item, packed pose and scale through both forms.
  DecorationDesign design;
  DecorationDecal decal;
  decal.item.name = SharedString("decal_star");
  decal.item.qualifier = SharedString("gold");
  decal.item.time = 99;
  decal.position = 0x1122334455667788;
  decal.rotation = -5;
  // 1.5 is exact in binary floating point, so the equality check after the round trip needs no
  // tolerance.
  decal.scale = 1.5f;
  design.decals.PushBack(decal);
  design.parts.EmplaceBack().data.SetInt("slot", 3);
  BitStream s;
  SOWriteFields(DecorationDesign::Fields(), &design, s);
  DecorationDesign back;
  // The stream counts written bits and read position separately, so the same object can be read
  // from its start right after writing.
  SOReadFields(DecorationDesign::Fields(), &back, s);
  ASSERT_TRUE(s.m_allReadOk);
  ASSERT_EQ(back.decals.Size(), 1u);
  EXPECT_EQ(back.decals[0].item.qualifier, SharedString("gold"));
  EXPECT_EQ(back.decals[0].item.time, 99);
  EXPECT_EQ(back.decals[0].position, decal.position);
  EXPECT_EQ(back.decals[0].scale, 1.5f);
  ASSERT_EQ(back.parts.Size(), 1u);
  EXPECT_EQ(back.parts[0].data.GetInt("slot", 0), 3);

  // This type is read and written through its own methods, so the design is checked here as a
  // nested record inside a Dict.
  HangarDecoration saved;
  saved.hangarDef = SharedString("hangar_a");
  saved.design = design;
  Dict d;
  saved.WriteToDict(d);
  HangarDecoration read;
  read.ReadFromDict(d);
  EXPECT_EQ(read.hangarDef, SharedString("hangar_a"));
  ASSERT_EQ(read.design.decals.Size(), 1u);
  EXPECT_EQ(read.design.decals[0].item.name, SharedString("decal_star"));
}

TEST(SODesignDict, JamRecordsAndTheErrorDetails) {
  // A missing place reads as -1, which keeps "no place" apart from a place of 0 that was really
  // sent. PlaceResult differs and starts at 0.
  EXPECT_EQ(RecordFrom<BlueprintJamDesign>("{}").place, -1);
  EXPECT_EQ(RecordFrom<BlueprintJamDesign>("{\"place\":0}").place, 0);
  EXPECT_EQ(RecordFrom<BlueprintJamResults>("{}").myPlace, -1);
  EXPECT_EQ(BlueprintJamProto::JamResults().result.myPlace, -1);
  EXPECT_EQ(BlueprintJamProto::PlaceResult().place, 0);

  BlueprintJamProto::Result withMeta;
  withMeta.ReadFromDict(Parse("{\"error\":0,\"errorMeta\":{\"left\":3}}"));
  ASSERT_NE(withMeta.errorMeta.AsDict(), nullptr);
  EXPECT_EQ(withMeta.errorMeta.AsDict()->GetInt("left", 0), 3);
  BitStream s;
  withMeta.Write(s);
  BlueprintJamProto::Result fromBits;
  fromBits.Read(s);
  ASSERT_TRUE(s.m_allReadOk);
  // Comparing the JSON of both messages covers every field that form writes, including the nested
  // details.
  EXPECT_EQ(JsonOf(fromBits), JsonOf(withMeta));
  EXPECT_TRUE(Has(JsonOf(withMeta), "\"errorMeta\":{\"left\":3}"));

  BlueprintJamProto::Result bare;
  bare.ReadFromDict(Parse("{\"error\":0}"));
  EXPECT_TRUE(bare.errorMeta.IsNull());

  // The design's opinion is compact on the wire, as in SetOpinion.
  BlueprintJamDesign design;
  design.opinion = 2;
  // The opinion starts at bit 64 + 64 + 8 + 32 = 168 and takes nine bits: a leading 0, then the
  // value 2 in eight bits.
  EXPECT_EQ(RecordBits(design).substr(64 + 64 + 8 + 32, 9), "0" + Bits(2, 8));
}

TEST(SODesignDict, BrawlRecordsNestTheirParameters) {
  // An owner sent as text is read up to the "@", so "77@node-3" gives 77. With no digits before
  // the "@" the result is 0, and a plain number is taken as it is.
  EXPECT_EQ(RecordFrom<BrawlDesignProperty>("{\"owner\":\"77@node-3\"}").owner, 77);
  EXPECT_EQ(RecordFrom<BrawlDesignProperty>("{\"owner\":78}").owner, 78);
  EXPECT_EQ(RecordFrom<BrawlDesignProperty>("{\"owner\":\"@node\"}").owner, 0);
  EXPECT_EQ(RecordFrom<ActiveBrawl>("{\"ownerId\":\"5@n\"}").ownerId, 5);

  const auto filter = RecordFrom<BrawlDesignFilter>("{}");
  // Unlike the blueprint and decoration filters, whose sort falls back to 2, this one falls back
  // to 0.
  EXPECT_EQ(filter.sort, 0);
  EXPECT_TRUE(filter.owners.Empty());
  EXPECT_TRUE(filter.gameplay.Empty());
  EXPECT_TRUE(filter.tags.Empty());

  BrawlProto::GetActiveBrawls active;
  const std::string json = JsonOf(active);
  // The position of the keys is checked here, not only their presence: "error" must be written
  // ahead of "filter".
  EXPECT_LT(json.find("\"error\":0"), json.find("\"filter\"")) << json;

  // Post and a published brawl keep the parameters under "data", then "brawl"; an active brawl under "brawl".
  BrawlProto::Post post;
  post.data.brawl.data.SetString("mapName", "dunes");
  EXPECT_TRUE(Has(JsonOf(post), "\"data\":{\"brawl\":{\"mapName\":\"dunes\"}}")) << JsonOf(post);
  BrawlProto::BrawlResult published;
  published.ReadFromDict(Parse("{\"result\":{\"property\":{\"id\":4},\"data\":{\"brawl\":{\"gameplay\":\"race\"}}}}"));
  EXPECT_EQ(published.result.property.id, 4);
  EXPECT_STREQ(published.result.data.brawl.data.GetString("gameplay", ""), "race");
  ActiveBrawl slot;
  slot.brawl.data.SetInt("numRound", 2);
  // The prefix check also fixes "brawl" as the first key of an active brawl's record.
  EXPECT_EQ(RecordJson(slot).rfind("{\"brawl\":{\"numRound\":2},", 0), 0u) << RecordJson(slot);

  const auto preview =
      RecordFrom<BrawlDesignPreview>("{\"data\":{\"mapName\":\"m\",\"gameplay\":\"g\",\"envSettingPreset\":3}}");
  EXPECT_EQ(preview.data.mapName, SharedString("m"));
  EXPECT_EQ(preview.data.envSettingPreset, 3);
}

TEST(SODesignDict, AnswersWithoutAnOutcomeAreFailures) {
  // A missing "error" is not taken for success; nor is a new answer that nobody filled.
  BEProto::ListResult list;
  list.ReadFromDict(Parse("{}"));
  // The outcome must fall back to GENERIC because OK is 0 on the wire, so a zero default would
  // read as success.
  EXPECT_EQ(list.error, ErrorCode::GENERIC);
  EXPECT_EQ(list.list.continueToken.value[0], 0);
  EXPECT_EQ(ContestProto::CountResult().error, ErrorCode::GENERIC);

  // An answer cut before its outcome reads as failed.
  BEProto::PutResult put;
  put.error = ErrorCode::OK;
  BitStream s;
  put.Write(s);
  // The header and 16 of the outcome's 32 bits remain, 56 in all, so the reader runs out in the
  // middle of the outcome and the stream reports the failed read.
  s.bitsUsed = kEmptyHeaderBits + 16;
  BEProto::PutResult cut;
  cut.Read(s);
  EXPECT_FALSE(s.m_allReadOk);
}

TEST(SODesignDict, DesignsTravelWhole) {
  // A design whose form this side does not know yet keeps everything a peer sent.
  BlueprintJamProto::SubmitDesign submit;
  submit.ReadFromDict(Parse("{\"jam\":\"spring\",\"design\":{\"chassis\":\"cab_7\",\"parts\":[{\"def\":\"w\"}]}}"));
  BitStream s;
  submit.Write(s);
  BlueprintJamProto::SubmitDesign back;
  back.Read(s);
  ASSERT_TRUE(s.m_allReadOk);
  // The comparison is on text, so key order and the nested parts list must survive the bit form as
  // well as the values.
  EXPECT_TRUE(Has(JsonOf(back), "\"design\":{\"chassis\":\"cab_7\",\"parts\":[{\"def\":\"w\"}]}")) << JsonOf(back);
}
}  // namespace GameShared_ServerObject_SODesignExchange_test
