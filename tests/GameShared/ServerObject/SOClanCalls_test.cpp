// The calls on a clan's object: the argument objects per call, the method names and flags that reach
// the container, and the failure when the clan cannot be had.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/SOClanCalls.h"
#include "SOTestObjects.h"

namespace GameShared_ServerObject_SOClanCalls_test {
using namespace sotest;

namespace {

// The expected strings list keys in the order the argument builders set them, so comparing whole
// text pins key order and number form as well as values.
std::string Json(const Dict& d) {
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

// Gives a ready object for every id it is asked for (or none), and records what is asked and sent.
class ClanContainer : public SOContainer {
 public:
  // When false, GetOrCreateSO still records the request and then returns null, even for a clan it
  // already holds.
  bool haveClans = true;
  std::vector<SOObjId> asked;
  std::vector<u8> askedFlags;
  // Only the key count of each creation object is kept, which is enough to show that it was empty.
  std::vector<u32> askedInitKeys;
  struct Sent {
    SOObjId target;
    std::string method, args;
    u8 ignoreResult;
  };
  std::vector<Sent> sent;

  // Recording comes before the haveClans check, so a refused request still counts in asked. An id
  // that already has an object gets that same object back; otherwise a TestParty is created to
  // serve as the clan.
  ServerObject* GetOrCreateSO(const SOObjId& id, Dict&& init, u8 flags) override {
    asked.push_back(id);
    askedFlags.push_back(flags);
    askedInitKeys.push_back(init.Count());
    if (!haveClans) return nullptr;
    if (ServerObject* so = GetSO(id, true)) return so;
    auto* so = static_cast<TestParty*>(TestParty::s_class.Create());
    if (!so) return nullptr;
    // The object is put into the container under its id while still loading, and only then marked
    // complete, so the caller receives a ready object and has no load to wait for.
    AdoptLoading(*this, so, id);
    so->LoadingComplete();
    return so;
  }
  // Nothing leaves the process. The call is stored, with the address reduced to its object id, and
  // answered with a ready future holding 1, which is why the tests can check IsReady without
  // running any loop.
  SOCallFuture SendCall(const SOAddress& target, StringView method, Dict&& params, u8 ignoreResult) override {
    sent.push_back({target.objId, std::string(method.data(), method.size()), Json(params), ignoreResult});
    return MakeReadyValueFuture(DictValue::FromInt(1));
  }
};

class ClanCallsTest : public ::testing::Test {
 protected:
  // The command system is initialised only if an earlier test in the process has not done so. The
  // test classes are registered before any test body runs, because GetOrCreateSO creates its
  // objects through TestParty::s_class.
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    RegisterTestClasses();
    container = std::make_unique<ClanContainer>();
    container->Init();
  }
  // The container and its objects go first and the clock is cleared after them, so neither carries
  // over into the next test.
  void TearDown() override {
    container.reset();
    SOSetClock(nullptr);
  }
  std::unique_ptr<ClanContainer> container;
};

}  // namespace

// Booleans are written as 1 or 0 and the policy as its name: ClanLfmPolicy(2) becomes
// "OpenForAll". Event source 1 becomes "classic", while 17, which has no name, becomes an empty
// string and the event itself is still written.
TEST(ClanCallArgs, KeysInOrderAndTheirForms) {
  Dict meta;
  meta.SetInt("kills", 3);
  struct Case {
    Dict args;
    const char* json;
  } cases[] = {
      {ClanCalls::Args::ClanPvp_ProcessResult(7, 88, 1500, 20000, true),
       "{\"memberId\":7,\"gsid\":88,\"battleRating\":1500,\"damageTotal\":20000,\"isClanPvpQueue\":1}"},
      {ClanCalls::Args::PveLeviathan_ProcessResult(7, 88, -2), "{\"memberId\":7,\"gsid\":88,\"battleRating\":-2}"},
      {ClanCalls::Args::ChangeNameTag(9, "Wolves", "WLF"), "{\"changer\":9,\"name\":\"Wolves\",\"tag\":\"WLF\"}"},
      {ClanCalls::Args::RejectInvite(5, true), "{\"invitee\":5,\"notifyMembers\":1}"},
      {ClanCalls::Args::RejectInvite(5, false), "{\"invitee\":5,\"notifyMembers\":0}"},
      {ClanCalls::Args::UpdateLookingForMembers(4, ClanLfmPolicy(2), 10, "en"),
       "{\"updater\":4,\"newPolicy\":\"OpenForAll\",\"minLevel\":10,\"lang\":\"en\"}"},
      {ClanCalls::Args::RemoveJoinRequest(12), "{\"uid\":12}"},
      {ClanCalls::Args::ChangeRole(1, 2, 3), "{\"callerUid\":1,\"targetUid\":2,\"clanMemberRole\":3}"},
      {ClanCalls::Args::Quest_HandleEvent(6, 1, 40, meta),
       "{\"contributor\":6,\"evSource\":\"classic\",\"ev\":{\"type\":40,\"meta\":{\"kills\":3}}}"},
      {ClanCalls::Args::Quest_HandleEvent(6, 17, 40, Dict()),
       "{\"contributor\":6,\"evSource\":\"\",\"ev\":{\"type\":40,\"meta\":{}}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.args), c.json);
}

TEST(ClanCallArgs, ClanIds) {
  // Copies: the id's members are packed.
  const SOObjId zero = MakeClanId(0), some = MakeClanId(77);
  // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field,
  // hence the local values.
  const u64 zeroNumber = zero.id64, someNumber = some.id64;
  const u16 zeroType = zero.idType, someType = some.idType;
  EXPECT_EQ(zeroNumber, 0u);
  EXPECT_EQ(zeroType, u16(0x4000 | SOClassNameHashOnly(StringView("Clan"))));
  EXPECT_EQ(someNumber, 77u);
  EXPECT_EQ(someType, zeroType);
}

TEST_F(ClanCallsTest, CallsReachTheClanWithTheirMethodAndFlag) {
  const SOObjId clan = MakeClanId(31);
  SOCallFuture a = ClanCalls::RejectInvite(*container, clan, 5, true);
  SOCallFuture b = ClanCalls::RemoveJoinRequest(*container, clan, 12);
  SOCallFuture c = ClanCalls::Quest_HandleEvent(*container, clan, 6, 0, 1, Dict());
  // Waiting is not needed here: SendCall returns futures that are already complete.
  ASSERT_TRUE(a.IsReady() && b.IsReady() && c.IsReady());
  EXPECT_EQ(a.Code(), ErrorCode::OK);
  ASSERT_EQ(container->sent.size(), 3u);
  EXPECT_EQ(container->sent[0].target, clan);
  EXPECT_EQ(container->sent[0].method, "RejectInvite");
  EXPECT_EQ(container->sent[0].args, "{\"invitee\":5,\"notifyMembers\":1}");
  // The flag differs by call: RejectInvite asks for its answer with 0, while the other two pass 1
  // and ignore it.
  EXPECT_EQ(container->sent[0].ignoreResult, 0);
  EXPECT_EQ(container->sent[1].method, "RemoveJoinRequest");
  EXPECT_EQ(container->sent[1].ignoreResult, 1);
  EXPECT_EQ(container->sent[2].method, "Quest_HandleEvent");
  EXPECT_EQ(container->sent[2].ignoreResult, 1);
  // The clan is asked for with an empty creation object and no ghosting.
  for (size_t i = 0; i < container->asked.size(); ++i) {
    EXPECT_EQ(container->asked[i], clan);
    EXPECT_EQ(container->askedFlags[i], 0);
    EXPECT_EQ(container->askedInitKeys[i], 0u);
  }
}

TEST_F(ClanCallsTest, NoClanFailsAtOnceWithoutACall) {
  container->haveClans = false;
  SOCallFuture f = ClanCalls::ChangeRole(*container, MakeClanId(3), 1, 2, 3);
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_TRUE(container->sent.empty());
  // One request and no retry: the failure is reported after the first null.
  EXPECT_EQ(container->asked.size(), 1u);
}
}  // namespace GameShared_ServerObject_SOClanCalls_test
