// The framework's message sets: lookups, registration, golden bytes, Dict readings, round trips of
// every message class through both forms with seeded random contents, and reads of cut streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "GameShared/ServerObject/SOMessageSets.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SORegistryMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOMessages_test {
using namespace so_test_kit;

namespace {

template <class F>
void ForEachMessageClass(F f) {
  // Filled in by SOAllMessageSets with the length of the returned array, so it must not be read
  // before that call.
  u32 n = 0;
  const SOMessageSet* const* sets = SOAllMessageSets(n);
  ForEachMessageClassOf(sets, n, f);
}

}  // namespace

TEST(SOMessageSets, ConstantsAndLookups) {
  // Ids, signatures and counts are pinned as literals, so a change to a set's identity or size
  // shows up here and has to be made on purpose.
  struct Case {
    const SOMessageSet& set;
    const char* name;
    u32 id, signature, count;
  } cases[] = {
      {SOContainerP::Set(), "SOContainerP", 0x031f1f23, 0x06280e81, 17},
      {RPCP::Set(), "RPCP", 0xef0fde95, 0x47532c28, 3},
      {GameDataP::Set(), "GameDataP", 0xb6524317, 0x28deba21, 2},
      {SORegistryP::Set(), "SORegistryP", 0xc3444687, 0x92ad6e3c, 6},
      {MMP::Set(), "MMP", 0xeae2fc57, 0x2ce7870b, 10},
      {LBoards::Set(), "LBoards", 0x9d31a9e6, 0xe22a7526, 13},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.set.GetName(), c.name);
    EXPECT_EQ(c.set.GetSetId(), c.id);
    EXPECT_EQ(c.set.GetSignature(), c.signature);
    EXPECT_EQ(c.set.GetMessageCount(), c.count);
    // Valid ids run from 1 to count. Both neighbours of that range, 0 and count + 1, must give a
    // null message and an empty name, never a read outside the rows.
    EXPECT_EQ(c.set.CreateMessage(0), nullptr);
    EXPECT_EQ(c.set.CreateMessage(c.count + 1), nullptr);
    EXPECT_STREQ(c.set.GetMessageName(0), "");
    EXPECT_STREQ(c.set.GetMessageName(u16(c.count + 1)), "");
  }
  EXPECT_STREQ(RPCP::Set().GetMessageName(1), "RPCP::Call");
  // The lookup takes the name without its set prefix and wants an exact match in case and length.
  // 0 means not found, which is unambiguous because ids start at 1.
  EXPECT_EQ(RPCP::Set().GetMessageCode("Call"), 1);
  EXPECT_EQ(RPCP::Set().GetMessageCode("call"), 0);
  EXPECT_EQ(RPCP::Set().GetMessageCode("RPCP::Call"), 0);
  EXPECT_EQ(RPCP::Set().GetMessageCode("Cal"), 0);
  // "Call" is a prefix of this name, so a comparison that stopped at the shorter length would
  // answer 1 here.
  EXPECT_EQ(RPCP::Set().GetMessageCode("CallIgnoreRes"), 2);
  EXPECT_EQ(SOContainerP::Set().GetMessageCode("ServerNotification"), 16);
  // An id inside the range can still have no class: this set counts 2 messages, but id 2 has
  // neither a name nor a way to create it. Code that walks the ids has to allow for such gaps.
  EXPECT_STREQ(GameDataP::Set().GetMessageName(2), "");
  EXPECT_EQ(GameDataP::Set().CreateMessage(2), nullptr);
  EXPECT_STREQ(SOContainerP::Set().GetMessageName(7), "SOContainerP::GetOnlineCount");
  // Only the low 16 bits of an id count.
  ProtoMsgPtr m(SOContainerP::Set().CreateMessage(0x10009));
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->GetName(), "SOContainerP::Result");
  EXPECT_EQ(m->GetSetId(), 0x031f1f23u);
  EXPECT_EQ(m->GetCode(), 9);
}

TEST(SOMessageSets, EveryClassAnswersItsOwnRow) {
  ForEachMessageClass([](const SOMessageSet& set, const SOMsgRow& row) {
    ProtoMsgPtr m(set.CreateMessage(row.id));
    ASSERT_TRUE(m) << row.name;
    EXPECT_EQ(m->GetCode(), row.id);
    EXPECT_STREQ(m->GetName(), row.name);
    EXPECT_STREQ(set.GetMessageName(row.id), row.name);
    EXPECT_EQ(m->GetSetId(), set.GetSetId());
    // Skips the set name and the two colons: for "RPCP::Call" that is 4 + 2 characters, which
    // leaves "Call", the form that GetMessageCode accepts.
    const char* shortName = row.name + std::strlen(set.GetName()) + 2;
    EXPECT_EQ(set.GetMessageCode(shortName), row.id) << row.name;
    EXPECT_EQ(m->refs, 1);  // the creator's reference
  });
}

TEST(SOMessageSets, RegistrationIsIdempotentAndFactoryMakesMessages) {
  ProtoChannelTable channels;
  RPCP::Set().RegisterInto(channels);
  // The second registration of the same set must be accepted and leave a single channel.
  RPCP::Set().RegisterInto(channels);
  EXPECT_EQ(channels.Size(), 1u);
  const ProtoChannel* ch = channels.Find(RPCP::kMsgSetId);
  ASSERT_NE(ch, nullptr);
  // The channel's version is the set's signature, so a changed signature also changes the version
  // that is registered.
  EXPECT_EQ(ch->version, RPCP::kSignature);
  ProtoMsgPtr m(ch->factory(3));
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->GetName(), "RPCP::Result");
  // RPCP has 3 messages, so 4 is the first id past the end, and the factory answers it with null
  // like CreateMessage does.
  EXPECT_EQ(ch->factory(4), nullptr);
}

TEST(SOMessageSetsDeath, AnotherSetUnderATakenIdTraps) {
  static const SOMsgRow rows[] = {SOMsg<RPCP::Call>()};
  // The definition has to be static because its address is a template argument of its own factory.
  // It borrows the id of RPCP but differs in name and signature.
  static const SOMsgSetDef impostor = {"Impostor", RPCP::kMsgSetId, 1, rows, 1, &SOSetFactory<&impostor>};
  // The statement runs in a child process, so the trap does not end the test run. The empty
  // pattern accepts any output; only the death itself is checked.
  EXPECT_DEATH(
      {
        ProtoChannelTable channels;
        RPCP::Set().RegisterInto(channels);
        SOMessageSet(impostor).RegisterInto(channels);
      },
      "");
}

TEST(SOMessageSets, ReleasingPoolsKeepsLiveMessagesValid) {
  ProtoMsgPtr alive(SOContainerP::Set().CreateMessage(13));
  auto& n = static_cast<SOContainerP::ClientNotification&>(*alive);
  n.method.Assign("stillHere");
  // A message is still alive here, so its block must survive the release; the next line reads its
  // text to prove it.
  SOContainerP::Set().ReleasePools();
  EXPECT_STREQ(n.method.c_str(), "stillHere");
  // Dropping the last reference hands the message back, which brings the live count to 0 for the
  // check below.
  alive.Reset();
  SOContainerP::Set().ReleasePools();  // none alive now: the blocks go
  EXPECT_EQ(SOContainerP::ClientNotification::Pool().LiveCount(), 0u);
  ProtoMsgPtr again(SOContainerP::Set().CreateMessage(13));  // the pool serves again after a release
  EXPECT_TRUE(again);
}

TEST(SOMessageWire, ResultGoldenBytes) {
  SOContainerP::Result r;
  r.dest.peerId = PeerID("a");
  r.dest.objId = ObjID{0x4001, 5};
  r.rid = 7;
  // OK is 0, so the last four bytes alone could not tell a written code from an untouched one. The
  // Dict check below therefore reads the key with a default of -1.
  r.result = ErrorCode::OK;
  EXPECT_EQ(WireOf(r), (std::vector<u8>{0x02, 0x61, 0x00, 0x01, 0x40, 0x01, 0x05, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00}));
  // Needed from here on because the Dict form writes ids as text. The destructor clears the hooks
  // when the test ends.
  HooksScope hooks;
  Dict d;
  r.WriteToDict(d);
  // The three keys are _dest, _rid and result; a source that is not present leaves no key at all.
  EXPECT_EQ(d.Count(), 3u);
  EXPECT_STREQ(d.GetString("_dest", ""), r.dest.ToString().c_str());
  EXPECT_EQ(d.GetInt64("_rid", 0), 7);
  EXPECT_EQ(d.GetInt64("result", -1), 0);
  EXPECT_FALSE(d.Contains("_src"));
}

TEST(SOMessageWire, HeaderFlagsAndEmptyForms) {
  SOContainerP::CL_Unghost m;
  EXPECT_EQ(WireOf(m), (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00}));
  // The object id alone makes the address present. The message grows from 5 to 9 bytes, as the
  // source is now written after the destination.
  m.src.objId = ObjID{9, 0};  // no peer name, still present
  EXPECT_EQ(WireOf(m), (std::vector<u8>{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00}));
  SOContainerP::CL_WantGhost g;
  // Only the highest byte of the number is set. The expected form has 7 bytes in all, so the seven
  // zero bytes below it are not sent.
  g.dest.objId = ObjID{0x4001, u64(0xAB) << 56};
  g.flags = 3;
  EXPECT_EQ(WireOf(g), (std::vector<u8>{0x00, 0x00, 0x01, 0x40, 0x80, 0xAB, 0x03}));
  // An empty storage list is the compact count 0: one 0 bit and eight 0 bits after the header.
  GameDataP::UpdateDataStorageResponse resp;
  u32 bits = 0;
  WireOf(resp, &bits);
  // The header of an empty message takes 5 bytes, so 5 * 8 + 9 = 49 bits. The total is not a whole
  // number of bytes, which is why the bit count is compared and not the size of the buffer.
  EXPECT_EQ(bits, 5u * 8 + 9);
  Dict d;
  resp.WriteToDict(d);
  // An empty list is still written as a key with an empty array, so a reader can tell it from a
  // key that is absent.
  ASSERT_NE(d.FindArray("dataStorages"), nullptr);
  EXPECT_TRUE(d.FindArray("dataStorages")->Empty());
}

TEST(SOMessageWire, NullCallResultIsOneKindByte) {
  RPCP::Result r;
  r.callError = ErrorCode::OK;
  u32 bits = 0;
  const std::vector<u8> wire = WireOf(r, &bits);
  // 5 header bytes, 4 for the error code and 1 for the kind of the value: 80 bits.
  EXPECT_EQ(bits, (5u + 4 + 1) * 8);
  EXPECT_EQ(wire.back(), 0x00);  // kind of null
  Dict d;
  r.WriteToDict(d);
  // Null is a value of its own here: the key is present and holds null.
  ASSERT_NE(d.Find("result"), nullptr);
  EXPECT_TRUE(d.Find("result")->IsNull());
}

// The code of member F after the message, holding `before`, read the Dict.
template <class M, auto F>
ErrorCode ReadCode(const Dict& d, ErrorCode before) {
  // The member is set before the read, so the returned code shows whether ReadFromDict overwrote
  // it or left it alone. Every instance has the same signature, which lets the cases below keep
  // plain function pointers.
  M m;
  m.*F = before;
  m.ReadFromDict(d);
  return m.*F;
}

// A missing error code is what a new message holds: GENERIC in answers, OK in a replica; a present one
// is read whatever the message held before.
TEST(SOMessageDict, MissingErrorCodesTakeTheNewMessagesValue) {
  // Carries the code under all three key names, so that one Dict serves every case in the table.
  Dict withError;
  withError.SetInt("error", i32(ErrorCode::SO_LOADING_ERROR));
  withError.SetInt("result", i32(ErrorCode::SO_LOADING_ERROR));
  withError.SetInt("callError", i32(ErrorCode::SO_LOADING_ERROR));
  struct Case {
    const char* what;
    ErrorCode (*read)(const Dict&, ErrorCode before);
    ErrorCode missing;
  };
  const Case cases[] = {
      {"Replica", &ReadCode<SOContainerP::Replica, &SOReplicaBody::error>, ErrorCode::OK},
      {"Result", &ReadCode<SOContainerP::Result, &SOResultBody::result>, ErrorCode::GENERIC},
      {"LoginResult", &ReadCode<SOContainerP::LoginResult, &SOLoginResultBody::result>, ErrorCode::GENERIC},
      {"RPCP::Result", &ReadCode<RPCP::Result, &RPCResultBody::callError>, ErrorCode::GENERIC},
  };
  for (const Case& c : cases) {
    // Three different earlier values, so that a default which merely happens to equal the old
    // content cannot pass.
    for (ErrorCode before : {ErrorCode::OK, ErrorCode::GENERIC, ErrorCode::NETWORK}) {
      EXPECT_EQ(c.read(Dict(), before), c.missing) << c.what;
      EXPECT_EQ(c.read(withError, before), ErrorCode::SO_LOADING_ERROR) << c.what;
    }
  }
  // A bit stream that ends after the header keeps the constructor's GENERIC, and is flagged.
  SOContainerP::CL_Unghost header;
  // This class adds no bytes of its own, so its output is a bare header. Read as a Result, it ends
  // exactly where the error code should begin.
  header.rid = 3;
  BitStream s;
  header.Write(s);
  BitStream in(s.data, s.BytesUsed());
  SOContainerP::Result cut;
  cut.Read(in);
  EXPECT_FALSE(in.m_allReadOk);
  EXPECT_EQ(cut.result, ErrorCode::GENERIC);
  // The header was complete, so its fields are kept although the read as a whole failed.
  EXPECT_EQ(cut.rid, 3u);
}

TEST(SOMessageDict, EmptyDictGivesDefaults) {
  // Every kind of member is filled first: text, Dict, list, address and request id. Reading an
  // empty Dict must clear them all, since ReadFromDict replaces the contents and does not merge
  // into them.
  SOContainerP::ServerNotification n;
  n.method.Assign("x");
  n.params.SetInt("a", 1);
  n.route.PushBack(SharedString("node"));
  n.dest.peerId = PeerID("p");
  n.rid = 4;
  n.ReadFromDict(Dict());
  EXPECT_FALSE(n.dest.IsPresent());
  EXPECT_FALSE(n.src.IsPresent());
  EXPECT_EQ(n.rid, 0u);
  EXPECT_TRUE(n.method.Empty());
  EXPECT_TRUE(n.params.Empty());
  EXPECT_TRUE(n.route.Empty());
}

TEST(SOMessageDict, BoolReadings) {
  struct Case {
    const char* json;
    bool value;
  } cases[] = {{"{\"originDied\":1}", true},     {"{\"originDied\":0}", false},     {"{\"originDied\":7}", true},
               {"{\"originDied\":\"1\"}", true}, {"{\"originDied\":\"0\"}", false}, {"{}", false}};
  for (const Case& c : cases) {
    Dict d;
    ASSERT_TRUE(ParseJSONToDict(StringView(c.json), d)) << c.json;
    SOContainerP::Replica r;
    // Starts from the opposite of the expected value, so the check passes only if the read really
    // wrote the member. This covers the missing key too, which must give false.
    r.originDied = !c.value;
    r.ReadFromDict(d);
    EXPECT_EQ(r.originDied, c.value) << c.json;
  }
  SOContainerP::Replica r;
  r.originDied = true;
  Dict d;
  r.WriteToDict(d);
  ASSERT_NE(d.Find("originDied"), nullptr);
  // The Dict form holds a bool as an integer, which is the form the first cases above read back.
  EXPECT_TRUE(d.Find("originDied")->IsInt());
}

TEST(SOMessageDict, RecordsReadFromMissingOrNonObjectKeys) {
  Dict d;
  // A text stands where an object is expected. The record must fall back to its defaults and not
  // keep uid 5 and "admin", while the neighbouring macHash is still read.
  d.SetString("token", "not an object");
  d.SetInt("macHash", 9);
  SOContainerP::CL_LogIn m;
  m.token.uid = 5;
  m.token.role = "admin";
  m.ReadFromDict(d);
  EXPECT_EQ(m.token.uid, 0);
  EXPECT_TRUE(m.token.role.Empty());
  EXPECT_EQ(m.macHash, 9);
  // List elements that are not objects are read from an empty object.
  Dict storages;
  ASSERT_TRUE(ParseJSONToDict(StringView("{\"dataStorages\":[3,{\"type\":4,\"version\":\"12\"}]}"), storages));
  GameDataP::UpdateDataStorageResponse resp;
  resp.ReadFromDict(storages);
  // The element that is no object keeps its place as a default record, so the later ones do not
  // shift. The version given as the text "12" is read as the number 12.
  ASSERT_EQ(resp.dataStorages.Size(), 2u);
  EXPECT_EQ(resp.dataStorages[0].type, 0);
  EXPECT_EQ(resp.dataStorages[1].type, 4);
  EXPECT_EQ(resp.dataStorages[1].version, 12);
}

TEST(SOMessageWire, TokenRoleKeepsSixtyFourCharacters) {
  const std::string longRole(100, 'r');
  SOContainerP::CL_LogIn m;
  m.token.uid = 9;
  m.token.circuit = SharedString("live");
  // Written by a peer whose role text is longer than the field holds.
  BitStream s;
  // The qualified call bypasses the override and writes the header alone. The body follows by
  // hand, and its writes must keep the order and widths in which CL_LogIn reads its fields.
  m.ProtoMessage::Write(s);
  s.WriteS64(0);
  s.WriteS64(9);
  s.WriteS64(0);
  s.WriteInt32(0);
  s.WriteCString(longRole.c_str(), u32(longRole.size()));
  s.WriteCString("live", 4);
  s.WriteInt32(5);
  BitStream in(s.data, s.BytesUsed());
  SOContainerP::CL_LogIn back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  // 64 of the 100 characters are kept, but all 100 have to be consumed. Otherwise the circuit and
  // macHash checked next would be read from the middle of the role.
  EXPECT_EQ(back.token.role.Length(), 64u);
  EXPECT_STREQ(back.token.circuit.c_str(), "live");
  EXPECT_EQ(back.macHash, 5);
  Dict d;
  d.GetOrAddDict("token").SetString("role", StringView(longRole.c_str(), u32(longRole.size())));
  // The Dict path goes through different code and has to apply the same limit.
  back.ReadFromDict(d);
  EXPECT_EQ(back.token.role.Length(), 64u);
}

TEST(SOMessageWire, TextWithZeroByteIsCut) {
  SOContainerP::ClientNotification n;
  // The length is passed explicitly because a plain literal would already end at the zero byte.
  // The five characters include that byte.
  n.method.AssignN("ab\0cd", 5);
  const std::vector<u8> wire = WireOf(n);
  BitStream in(wire.data(), u32(wire.size()));
  SOContainerP::ClientNotification back;
  back.Read(in);
  // Cutting the text is not a read error; the stream stays in step.
  EXPECT_TRUE(in.m_allReadOk);
  EXPECT_STREQ(back.method.c_str(), "ab");
}

TEST(SOMessageWire, ReplicaPartials) {
  SOContainerP::Replica full;
  EXPECT_FALSE(full.IsPartial());
  SOContainerP::Replica partial;
  // A replica counts as partial as soon as this list has an entry; the one above, with an empty
  // list, is a full one.
  partial.partials.PushBack(3);
  partial.partials.PushBack(7);
  partial.content.SetInt("level", 4);
  const std::vector<u8> wire = WireOf(partial);
  BitStream in(wire.data(), u32(wire.size()));
  SOContainerP::Replica back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  ASSERT_TRUE(back.IsPartial());
  EXPECT_EQ(std::vector<u8>(back.partials.begin(), back.partials.end()), (std::vector<u8>{3, 7}));
  EXPECT_EQ(back.content.GetInt("level", 0), 4);
}

TEST(SOMessageWire, CountsBeyondTheInputAreRefused) {
  // A header, then compact counts that claim more elements than the bytes left could hold.
  struct Case {
    const SOMessageSet& set;
    u16 id;
    u32 prefixBits;  // fields before the list
  } cases[] = {
      {SOContainerP::Set(), 1, 32},       // Replica "partials" after "error"
      {SOContainerP::Set(), 16, 8 + 32},  // ServerNotification "route" after "method" and "params"
      {GameDataP::Set(), 1, 0},           // the storage records
      {SORegistryP::Set(), 1, 32},        // heartbeat class hashes after an empty address
      {SORegistryP::Set(), 2, 0},         // the ids to refresh
      {SORegistryP::Set(), 6, 32},        // the ids not owned after "error"
  };
  for (const Case& c : cases) {
    BitStream s;
    // Supplies a bare header, which every message class starts with.
    SOContainerP::CL_Unghost().Write(s);
    // Zero bits stand for empty or zero values of the fields before the list. The number must
    // match those fields exactly, or the count below would be read from the wrong place.
    for (u32 i = 0; i < c.prefixBits; ++i) s.WriteZero();
    // Claims about two billion elements, while only 64 bytes follow. Even at one bit each, those
    // could hold no more than 512, so the count has to be refused.
    s.WriteVarUInt32(0x7fffffff);
    for (int i = 0; i < 64; ++i) s.WriteU8(0);
    BitStream in(s.data, s.BytesUsed());
    ProtoMsgPtr m(c.set.CreateMessage(c.id));
    m->Read(in);
    EXPECT_FALSE(in.m_allReadOk) << m->GetName();
  }
}

TEST(SOMessageRoundTrip, EveryClassThroughBitsAndJson) {
  HooksScope hooks;
  ForEachMessageClass([](const SOMessageSet& set, const SOMsgRow& row) {
    // Fixed seeds make a failure repeatable, and adding the id gives the classes of a set
    // different contents. The two low bits of a seed choose whether source and request id are
    // present. 7919 leaves 3 when divided by 4, so any four seeds in a row cover all four
    // combinations: for id 1 they are 7920, 15839, 23758 and 31677.
    for (u32 seed = 1; seed <= 24; ++seed) ExpectRoundTrip(set, row, seed * 7919 + row.id);
  });
}

TEST(SOMessageRoundTrip, CloneIsADeepCopy) {
  ProtoMsgPtr m(SOContainerP::Set().CreateMessage(16));
  auto& n = static_cast<SOContainerP::ServerNotification&>(*m);
  n.params.GetOrAddDict("inner").SetInt("v", 1);
  n.route.PushBack(SharedString("a"));
  ProtoMsgPtr c = m.Clone();
  auto& copy = static_cast<SOContainerP::ServerNotification&>(*c);
  // The original is changed after the clone was made. A copy that shared the nested Dict or the
  // list would show 2 and an empty route.
  n.params.FindDict("inner")->SetInt("v", 2);
  n.route.Clear();
  EXPECT_EQ(copy.params.FindDict("inner")->GetInt("v", 0), 1);
  EXPECT_EQ(copy.route.Size(), 1u);
}

TEST(SOMessageRead, EveryClassCutAtEveryBitLength) {
  // The random contents hold ids in their text form, which the message can only read while the
  // hooks are installed.
  HooksScope hooks;
  ForEachMessageClass(
      [](const SOMessageSet& set, const SOMsgRow& row) { ExpectEveryCutFails(set, row, 4242 + row.id); });
}

// A set made here from rows alone: a message with an enumeration, a set of flags and a float.
namespace {

// A function and not a variable, because SOEnumText takes its address as a template argument; the
// static inside is built on first use.
const EnumInfo& PlatformInfo() {
  static const EnumValueDecl decls[] = {{"Unknown", nullptr, 0, 0, {}, nullptr, 0},
                                        {"PC", nullptr, 1, 0, {}, nullptr, 0},
                                        {"Console", nullptr, 2, 0, {}, nullptr, 0},
                                        {"Mobile", nullptr, 4, 0, {}, nullptr, 0}};
  static const EnumInfo info(decls, 4, nullptr);
  return info;
}

const EnumInfo& PlatformFlagsInfo() {
  // The kind has to be set before anyone sees the object, so the lambda finishes it within the
  // one-time initialization. It is never deleted and stays valid until the process ends.
  static EnumInfo* info = [] {
    static const EnumValueDecl decls[] = {{"PC", nullptr, 1, 0, {}, nullptr, 0},
                                          {"Console", nullptr, 2, 0, {}, nullptr, 0},
                                          {"Mobile", nullptr, 4, 0, {}, nullptr, 0}};
    auto* e = new EnumInfo(decls, 3, nullptr);
    e->SetKind(EnumInfo::kKindFlags);
    return e;
  }();
  return *info;
}

struct PlatformBody {
  SOEnumText<&PlatformInfo> platform;
  SOEnumText<&PlatformFlagsInfo> allowed;
  f32 weight = 0;
  static const SOFieldTable& Fields() {
    // The rows are static because the table keeps a pointer to them. The count 3 is given twice
    // below and has to follow any added or removed row.
    static const SOFieldRow rows[] = {SOField<&PlatformBody::platform>("platform"),
                                      SOField<&PlatformBody::allowed>("allowed"),
                                      SOField<&PlatformBody::weight>("weight")};
    static const SOFieldTable table{rows, 3, SOMinBits(rows, 3)};
    return table;
  }
};

struct PlatformMsgDef {
  using Body = PlatformBody;
  static constexpr u16 kId = 1;
  // Repeated as a literal in kPlatformSet; the two must stay equal, or a message would report a
  // different set from the one that created it.
  static constexpr u32 kSetId = 0x7E570001u;
  static constexpr const char* kName = "PlatformP::Choose";
};
using PlatformMsg = SOTableMessage<PlatformMsgDef>;

extern const SOMsgSetDef kPlatformSet;
const SOMsgRow kPlatformRows[] = {SOMsg<PlatformMsg>()};
// The factory is instantiated on the address of this very definition, so it is a plain function
// that needs no context to find its rows.
const SOMsgSetDef kPlatformSet = {"PlatformP", 0x7E570001u, 0x1234u, kPlatformRows, 1, &SOSetFactory<&kPlatformSet>};

}  // namespace

TEST(SOMessageTableRows, EnumerationsAsTextInBothForms) {
  SOMessageSet set(kPlatformSet);
  ProtoMsgPtr m(set.CreateMessage(1));
  auto& p = static_cast<PlatformMsg&>(*m);
  p.platform.value = 2;
  // The flags combine to 5 and are written as the names joined by a bar, "PC|Mobile".
  p.allowed.value = 1 | 4;
  p.weight = 2.5f;
  Dict d;
  m->WriteToDict(d);
  EXPECT_STREQ(d.GetString("platform", ""), "Console");
  EXPECT_STREQ(d.GetString("allowed", ""), "PC|Mobile");
  const std::vector<u8> wire = WireOf(*m);
  BitStream in(wire.data(), u32(wire.size()));
  ProtoMsgPtr back(set.CreateMessage(1));
  back->Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  auto& b = static_cast<PlatformMsg&>(*back);
  EXPECT_EQ(b.platform.value, 2);
  EXPECT_EQ(b.allowed.value, 5);
  EXPECT_EQ(b.weight, 2.5f);
  // Texts that name nothing read as 0 in both forms.
  d.SetString("platform", "Toaster");
  d.SetString("allowed", "Toaster|Fridge");
  b.ReadFromDict(d);
  // The message held 2 and 5 before this read, so an unknown text resets the value and does not
  // leave the old one standing.
  EXPECT_EQ(b.platform.value, 0);
  EXPECT_EQ(b.allowed.value, 0);
  PlatformMsg unknown;
  unknown.platform.value = 77;  // no name: written as the empty text
  const std::vector<u8> w2 = WireOf(unknown);
  BitStream in2(w2.data(), u32(w2.size()));
  PlatformMsg r2;
  // A value other than 0 beforehand proves that the empty text was read as 0. The number 77 itself
  // does not survive the trip, since only names are sent.
  r2.platform.value = 9;
  r2.Read(in2);
  EXPECT_TRUE(in2.m_allReadOk);
  EXPECT_EQ(r2.platform.value, 0);
}
}  // namespace GameShared_ServerObject_SOMessages_test
