// The server-object base and the container base: dirtiness and the save deadline, waiters, the
// suicide countdown through the timer wheel, the object table, MakeCall behind loading, call access.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Types/Json.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "Net/Analytics.h"
#include "SOTestObjects.h"

namespace GameShared_ServerObject_ServerObject_test {
using namespace sotest;

namespace {

// A container that owns what it makes and calls its own objects directly.
class LocalContainer : public SOContainer {
 public:
  // Names of the methods passed to SendCall, in order. A name is recorded before the target is
  // looked up, so an empty list proves that no call was attempted.
  std::vector<std::string> sent;
  // As a server would: unsaved changes keep an object alive.
  bool ShoudSOSuicide(ServerObject* so) override { return !so->HasUnsavedChanges() && !so->NeedsSaving(); }
  // An existing object is returned as it is, in whatever loading state; a new one is left loading
  // for the test to finish. An id for which no object can be created gives null.
  ServerObject* GetOrCreateSO(const SOObjId& id, Dict&&, u8) override {
    // The flag true counts the lookup as a use and puts off the object's death; the tests pass
    // false when they only want to see whether it is still there.
    if (ServerObject* so = GetSO(id, true)) return so;
    ServerObject* so = CreateObjectFor(id, "LocalContainer");
    if (!so) return nullptr;
    AdoptLoading(*this, so, id);
    return so;
  }
  SOCallFuture SendCall(const SOAddress& target, StringView method, Dict&& params, u8) override {
    sent.emplace_back(method.data(), method.size());
    ServerObject* so = GetSO(target.objId, true);
    if (!so) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
    // The call runs on the spot with an empty context and without CheckCallAccess, so its future
    // is ready when SendCall returns for the test methods.
    return so->Dispatch(method, static_cast<Dict&&>(params), SOCallContext());
  }
};

class SOBase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    RegisterTestClasses();
    // The time is set back before Init, so that the container's timers start from the same moment
    // in each test.
    g_now = 1700000000000ll;
    container = std::make_unique<LocalContainer>();
    container->Init();
  }
  void TearDown() override {
    // The container and its objects go first, while the test clock is still installed.
    container.reset();
    SOSetClock(nullptr);
  }
  // The container owns the object, so the pointer must not be used after it dies. With ready set
  // to false the object stays loading, and the test decides how that ends.
  TestParty* Make(u64 n, bool ready = true) {
    auto* so = static_cast<TestParty*>(container->GetOrCreateSO(PartyId(n), Dict(), 1));
    if (ready) so->LoadingComplete();
    return so;
  }
  // Runs the timer wheel in 128 ms steps up to the time.
  void RunTo(i64 t) {
    while (g_now < t) {
      // The last step is shortened so that the clock stops exactly at t; a time already reached
      // runs no step at all.
      g_now = std::min(t, g_now + 128);
      container->UpdateTimers();
    }
  }
  std::unique_ptr<LocalContainer> container;
};

}  // namespace

TEST_F(SOBase, SaveDeadlineTakesTheEarliestChange) {
  TestParty* so = Make(1);
  const i64 t0 = g_now;
  // Weight 0.1 is low dirtiness: 60 s times 10, randomised by up to 15 %.
  so->level = 4;
  so->MarkDirty(&so->level);
  const i64 low = so->SaveDeadline() - t0;
  // 60000 * 10 = 600000, and 15 % of that is 90000 either way, which gives 510000 to 690000.
  EXPECT_GE(low, 510000);
  EXPECT_LE(low, 690000);
  EXPECT_TRUE(so->IsFieldDirty(TestParty::F_LEVEL));
  // Weight 1.0 brings it to about 60 s.
  so->MarkDirty(&so->score);
  const i64 high = so->SaveDeadline() - t0;
  // 60000 less or plus 9000. The range lies wholly below the previous one, so the heavier change
  // must have pulled the deadline in.
  EXPECT_GE(high, 51000);
  EXPECT_LE(high, 69000);
  // Later changes never push a nearer deadline away, however the delays are drawn.
  i64 last = high;
  // Each mark draws a new random delay from a later time, and the deadline kept has to be the
  // smaller of the old and the new one.
  for (int i = 0; i < 50; ++i) {
    g_now += 100;
    so->MarkDirty(&so->score);
    ASSERT_LE(so->SaveDeadline() - t0, last) << i;
    last = so->SaveDeadline() - t0;
  }
  so->MarkDirty(&so->level);
  // The weights of all marks add up, repeated ones included: 0.1 for level, 1 + 50 for score, and
  // 0.1 for level again, 51.2 in all.
  EXPECT_NEAR(so->GetDirtynessLevel(), 51.2f, 0.01f);

  // Reaching the deadline adds a whole unit and clears it.
  RunTo(t0 + last + 200);
  EXPECT_EQ(so->SaveDeadline(), kSONever);
  EXPECT_TRUE(so->NeedsSaving());
}

TEST_F(SOBase, MarkDirtyChangesNothingOnGhostsOrDyingObjects) {
  TestParty* ghost = Make(2);
  // The mode changes after loading, so what blocks the marks below is the ghost mode and not an
  // unfinished load.
  ghost->SetMode(ServerObject::MODE_GHOST);
  ghost->MarkDirty(&ghost->score);
  EXPECT_EQ(ghost->dirtyBits, 0u);
  EXPECT_EQ(ghost->SaveDeadline(), kSONever);
  EXPECT_FLOAT_EQ(ghost->GetDirtynessLevel(), 0.0f);
  TestParty* normal = Make(3);
  // Null belongs to no field, so FieldIndexOf gives -1 and no bit may be set.
  normal->MarkDirty(nullptr);
  EXPECT_EQ(normal->dirtyBits, 0u);
}

TEST_F(SOBase, WaitersFollowTheLoadingOutcome) {
  TestParty* loading = Make(4, false);
  // Taken while the object is loading, this future has to wait and is completed from inside
  // LoadingComplete.
  Future<SOObjId> early = loading->WhenLoaded();
  EXPECT_FALSE(early.IsReady());
  loading->LoadingComplete();
  ASSERT_TRUE(early.IsReady());
  EXPECT_EQ(early.Code(), ErrorCode::OK);
  EXPECT_TRUE(early.GetResult().value == PartyId(4));
  // READY: resolved before it returns.
  EXPECT_EQ(loading->WhenLoaded().Code(), ErrorCode::OK);

  TestParty* failing = Make(5, false);
  Future<SOObjId> first = failing->WhenLoaded();
  // The waiter gets the very error the load failed with. The object is gone afterwards, so the
  // test looks it up by id and does not touch the pointer again.
  failing->OnLoadingError(ErrorCode::DATABASE);  // the object dies
  EXPECT_EQ(first.Code(), ErrorCode::DATABASE);
  EXPECT_EQ(container->GetSO(PartyId(5), false), nullptr);
}

TEST_F(SOBase, UntouchedObjectsDieOfTheirCountdownAndUsedOnesLive) {
  TestParty* idle = Make(6);
  Make(7);
  const i64 t0 = g_now;
  // Touched every 25 s for two minutes: it stays.
  for (int i = 1; i <= 5; ++i) {
    RunTo(t0 + i * 25000);
    ASSERT_NE(container->GetSO(PartyId(7), true), nullptr) << i;
  }
  EXPECT_EQ(container->GetSO(PartyId(6), false), nullptr) << "idle died";
  (void)idle;

  // The death comes 25.5 to 34.5 s after the last use.
  const i64 t1 = g_now;
  Make(8);
  // 30000 ms less 15 % is 25500, so 100 ms before that the object must still be there. The lookup
  // passes false, because a use would restart the countdown under test.
  RunTo(t1 + 25400);
  EXPECT_NE(container->GetSO(PartyId(8), false), nullptr);
  // The longest countdown is 30000 + 4500 ms; 256 more allow two timer steps for the death to be
  // carried out.
  RunTo(t1 + 34500 + 256);
  EXPECT_EQ(container->GetSO(PartyId(8), false), nullptr);
}

TEST_F(SOBase, CountdownStartsOnlyWhenLoadingEnds) {
  TestParty* so = Make(9, false);
  // A start request during loading is ignored, since an object must not die while others wait for
  // it; the countdown begins with LoadingComplete.
  so->StartSuicideCountdown();
  EXPECT_EQ(so->SuicideDeadline(), kSONever);
  so->LoadingComplete();
  EXPECT_NE(so->SuicideDeadline(), kSONever);
  // A stub never dies.
  so->StopSuicideCountdown();
  // Two minutes is far past the longest countdown of 34.5 s, so only the stop above can have kept
  // the object alive.
  RunTo(g_now + 120000);
  EXPECT_NE(container->GetSO(PartyId(9), false), nullptr);
}

TEST_F(SOBase, TableKeepsOneEntryPerIdAndSurvivesRemovals) {
  std::vector<TestParty*> made;
  for (u64 n = 1; n <= 600; ++n) made.push_back(Make(n));
  // This is party 11, already in the table; inserting it again must not raise the count.
  container->Insert(made[10]);  // the same id again
  EXPECT_EQ(container->ObjectCount(), 600u);
  // Element n - 1 holds party n. Parties 100 to 299 die, 200 of them, which leaves the 400
  // expected in the dump; their pointers in the vector are dead from here on.
  for (u64 n = 100; n < 300; ++n) made[n - 1]->Die("test");
  // All 600 ids are looked up, so a removal that cuts off or misplaces a surviving entry shows up
  // as a missing party.
  for (u64 n = 1; n <= 600; ++n) {
    const bool gone = n >= 100 && n < 300;
    EXPECT_EQ(container->GetSO(PartyId(n), false) == nullptr, gone) << n;
  }
  Dict dump;
  container->DumpState(dump);
  ASSERT_NE(dump.FindArray("serverObjects"), nullptr);
  EXPECT_EQ(dump.FindArray("serverObjects")->Count(), 400u);
  Dict* first = (*dump.FindArray("serverObjects"))[0].AsDict();
  EXPECT_STREQ(first->GetString("state"), "READY");
  EXPECT_STREQ(first->GetString("load_state"), "UNKNOWN");
}

TEST_F(SOBase, EmptyDumpHasAnEmptyList) {
  // The list is written even without objects, so readers of the dump can rely on the key.
  Dict dump;
  container->DumpState(dump);
  ASSERT_NE(dump.FindArray("serverObjects"), nullptr);
  EXPECT_EQ(dump.FindArray("serverObjects")->Count(), 0u);
}

TEST(SOTimerWheel, FarDeadlinesWaitInTheHeapAndFireOnTime) {
  SOTimerWheel wheel;
  const i64 t0 = 1700000000000ll;
  wheel.Init(t0);
  // 150 minutes ahead. The deadline is kept in the overflow heap until the wheel comes close
  // enough to take it.
  const i64 far = t0 + (2 * 60 + 30) * 60 * 1000;  // beyond the wheel's reach
  wheel.Register(far, PartyId(1));
  wheel.Register(t0 + 300, PartyId(2));
  EXPECT_EQ(wheel.OverflowCount(), 1u);
  Vector<SOObjId> due;
  // Only the timer at 300 ms lies within the first 512 ms, so exactly one id is due.
  wheel.Advance(t0 + 512, due);
  ASSERT_EQ(due.Size(), 1u);
  EXPECT_TRUE(due[0] == PartyId(2));
  due.Clear();
  // Advances a minute at a time and stops short of the far deadline. On the way the entry moves
  // from the heap into the wheel, and the move itself must not make it due.
  for (i64 t = t0 + 512; t < far; t += 60000) wheel.Advance(t, due);
  EXPECT_EQ(due.Size(), 0u);
  EXPECT_EQ(wheel.OverflowCount(), 0u) << "moved into the wheel once in reach";
  // 128 ms past the deadline, one step of the wheel as the container tests drive it.
  wheel.Advance(far + 128, due);
  ASSERT_EQ(due.Size(), 1u);
  EXPECT_TRUE(due[0] == PartyId(1));
}

TEST_F(SOBase, MakeCallWaitsForLoadingAndFailsWithItsError) {
  TestParty* so = Make(20, false);
  Dict params;
  params.SetInt("level", 9);
  SOCallFuture call = SOContainer::MakeCall(so, "SetLevel", static_cast<Dict&&>(params));
  EXPECT_TRUE(container->sent.empty()) << "nothing is sent before the object is loaded";
  EXPECT_FALSE(call.IsReady());
  // LoadingComplete sends the waiting call, and LocalContainer answers it at once, so the result
  // is there when this line returns.
  so->LoadingComplete();
  ASSERT_EQ(container->sent.size(), 1u);
  ASSERT_TRUE(call.IsReady());
  EXPECT_EQ(call.Code(), ErrorCode::OK);
  EXPECT_EQ(call.GetResult().value.AsInt(), 9);

  TestParty* failing = Make(21, false);
  SOCallFuture lost = SOContainer::MakeCall(failing, "SetLevel", Dict());
  // The caller sees the loading error itself, and the count below stays at 1 because the queued
  // call is dropped without being sent.
  failing->OnLoadingError(ErrorCode::SO_REGISTRY_NOT_OWNER);
  EXPECT_EQ(lost.Code(), ErrorCode::SO_REGISTRY_NOT_OWNER);
  EXPECT_EQ(container->sent.size(), 1u);

  // A READY object is called at once, unknown methods fail as such, a null object is not found.
  EXPECT_EQ(SOContainer::MakeCall(so, "Nope", Dict()).Code(), ErrorCode::INVALID_FUNCTION);
  EXPECT_EQ(SOContainer::MakeCall(nullptr, "SetLevel", Dict()).Code(), ErrorCode::SO_NOT_FOUND);
}

TEST_F(SOBase, QueuedCallOfAnObjectThatDiesFirstFails) {
  TestParty* so = Make(22, false);
  SOCallFuture call = SOContainer::MakeCall(so, "SetLevel", Dict());
  // Death before the end of loading gives no error of its own, so the queued call ends with the
  // general SO_LOADING_ERROR instead of staying open forever.
  so->Die("test");
  EXPECT_EQ(call.Code(), ErrorCode::SO_LOADING_ERROR);
  EXPECT_TRUE(container->sent.empty());
}

TEST_F(SOBase, SecondContainerTakesOverTheInstance) {
  // The capture has to exist before the second container, whose constructor writes the message and
  // takes over g_instance.
  LogCapture log;
  auto second = std::make_unique<LocalContainer>();
  EXPECT_TRUE(log.Has(LOG_INFO, "Overriding SOContainer::g_instance!"));
  EXPECT_EQ(SOContainer::g_instance, second.get());
  // The older container no longer holds the instance, so its end must leave the pointer alone;
  // only the current holder clears it.
  container.reset();
  EXPECT_EQ(SOContainer::g_instance, second.get());
  second.reset();
  EXPECT_EQ(SOContainer::g_instance, nullptr);
}

TEST_F(SOBase, CheckCallAccessByPrincipal) {
  // The roles named in the table are looked up in this global instance, so it has to exist before
  // the checks and is destroyed at the end of the test.
  UserRolesContainer& roles = UserRolesContainer::CreateInstance();
  TestParty* so = Make(30);
  struct Case {
    const char* what;
    i32 pt;
    u16 idType;
    const char* role;
    ErrorCode expected;
  } cases[] = {
      {"a server object", 2, 0, "", ErrorCode::OK},
      {"a service address", 1, SVC_SO_SERVICE, "", ErrorCode::OK},
      {"an administrator", 1, PartyId(1).idType, "admin", ErrorCode::OK},
      {"a user without the privilege", 1, PartyId(1).idType, "none", ErrorCode::ACCESS_DENIED},
      {"an unset principal", 0, 0, "", ErrorCode::ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SOCallContext ctx;
    ctx.principal.pt = c.pt;
    ctx.principal.netObjId.objId.idType = c.idType;
    ctx.principal.role = SharedString(c.role);
    // The qualified call skips TestParty's override, which answers OK for each principal of type 1
    // and would hide the refusal of the user without the privilege.
    EXPECT_EQ(so->ServerObject::CheckCallAccess(ctx), c.expected) << c.what;
  }
  (void)roles;
  UserRolesContainer::DestroyInstance();
}

TEST_F(SOBase, ForceSetFieldsTouchesOnlyRecordFields) {
  TestParty* so = Make(31);
  Dict unknown;
  unknown.SetInt("notAField", 1);
  EXPECT_EQ(so->Cheat_ForceSetFields(unknown), ErrorCode::INVALID_PARAMS);
  EXPECT_EQ(so->dirtyBits, 0u);
  Dict changes;
  changes.SetInt("level", 42);
  changes.SetInt("notAField", 1);
  // One known field is enough for success; the unknown name beside it is skipped. With unknown
  // names alone the call fails and marks nothing.
  EXPECT_EQ(so->Cheat_ForceSetFields(changes), ErrorCode::OK);
  EXPECT_EQ(so->level, 42);
  EXPECT_EQ(so->dirtyBits, 1u << TestParty::F_LEVEL);
  EXPECT_TRUE(so->GetId().objId == PartyId(31)) << "the address is kept";
}

// Rows the analytics database route hands over (server kinds only).
static std::vector<std::pair<std::string, std::string>> g_analyticsRows;
// The writer is a plain function without state, so the rows go to a static list. A row is only
// pointers and lengths, so its text is copied to outlive the call.
static void KeepAnalyticsRow(const AnalyticsDbRow& row) {
  g_analyticsRows.emplace_back(std::string(row.type.ptr, row.type.len), std::string(row.data.ptr, row.data.len));
}

TEST_F(SOBase, ForcedChangesLeaveAnAnalyticsEventWithOldAndNewValues) {
  // The program kind is global and decides whether rows reach the database route, so the old value
  // is kept for restoring.
  const u32 kind = ProgramKind;
  ProgramKind = 2;
  g_analyticsRows.clear();
  Analytics::SetDbWriter(&KeepAnalyticsRow);
  TestParty* so = Make(33);
  so->level = 5;
  Dict unknown;
  unknown.SetInt("notAField", 1);
  EXPECT_EQ(so->Cheat_ForceSetFields(unknown), ErrorCode::INVALID_PARAMS);
  EXPECT_TRUE(g_analyticsRows.empty()) << "nothing changed, nothing told";
  Dict changes;
  changes.SetInt("level", 8);
  EXPECT_EQ(so->Cheat_ForceSetFields(changes), ErrorCode::OK);
  // The writer and the kind are put back before the first ASSERT that could end the test early, so
  // a failure does not spill into other tests.
  Analytics::SetDbWriter(nullptr);
  ProgramKind = kind;
  ASSERT_EQ(g_analyticsRows.size(), 1u);
  EXPECT_EQ(g_analyticsRows[0].first, "Cheat_ForceSetFields");
  Dict event;
  ASSERT_TRUE(ParseJSONToDict(StringView(g_analyticsRows[0].second.c_str()), event)) << g_analyticsRows[0].second;
  EXPECT_STREQ(event.GetString("ServerObject", ""), "Party");
  EXPECT_EQ(event.GetInt64("uid", 0), 33);
  EXPECT_EQ(event.GetInt("sessionId", -1), 0);
  // The lookup goes step by step, so that an event without "changes" or "level" fails the
  // assertion below instead of crashing the test.
  const DictValue* level = event.Find("changes") ? event.Find("changes")->AsDict()->Find("level") : nullptr;
  ASSERT_TRUE(level && level->AsDict()) << g_analyticsRows[0].second;
  EXPECT_EQ(level->AsDict()->GetInt("old", 0), 5);
  EXPECT_EQ(level->AsDict()->GetInt("new", 0), 8);
}

TEST_F(SOBase, CheatModFieldsIsCallableByNameWithItsSetOfFields) {
  TestParty* so = Make(34);
  EXPECT_TRUE(so->IsCheatMethod(StringView("Cheat_ModFields")));
  // A cheat method must not appear in the listed methods as well.
  EXPECT_FALSE(so->IsListedMethod(StringView("Cheat_ModFields"))) << "never open to a plain user";
  struct Case {
    const char* what;
    const char* json;  // the call's parameters
    ErrorCode expected;
    i32 level;  // the field after the call
  } cases[] = {
      {"fields set", R"({"set": {"level": 11, "motto": "onward"}})", ErrorCode::OK, 11},
      {"no field of the record", R"({"set": {"nope": 1}})", ErrorCode::INVALID_PARAMS, 11},
      {"set is not an object", R"({"set": 12})", ErrorCode::INVALID_PARAMS, 11},
      {"no set", R"({})", ErrorCode::INVALID_PARAMS, 11},
  };
  // All rows use the same object: the first sets level to 11, and the refused ones after it must
  // leave that value standing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dict params;
    ASSERT_TRUE(ParseJSONToDict(StringView(c.json), params));
    SOCallContext context;
    // TestParty does not know this method and passes it on to ServerObject::Dispatch, which
    // handles it by name.
    SOCallFuture f = so->Dispatch(StringView("Cheat_ModFields"), static_cast<Dict&&>(params), context);
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.Code(), c.expected);
    EXPECT_EQ(so->level, c.level);
  }
  // The motto came in the same "set" as the level in the first row, so one call can change several
  // fields, each with its own dirty bit.
  EXPECT_STREQ(so->motto.c_str(), "onward");
  EXPECT_NE(so->dirtyBits & (1u << TestParty::F_MOTTO), 0u);
}

TEST_F(SOBase, DescriptionNamesAddressAndMode) {
  TestParty* so = Make(32);
  std::string d = so->GetDescription().c_str();
  EXPECT_NE(d.find(":NORMAL"), std::string::npos) << d;
  so->SetMode(ServerObject::MODE_GHOST);
  // The flags matter for the text of a ghost: without SOGF_FULL it reads "bare", with it "full".
  so->SetGhostingFlags(0);
  d = so->GetDescription().c_str();
  EXPECT_NE(d.find(":GHOST:bare"), std::string::npos) << d;
  so->SetGhostingFlags(SOGF_FULL);
  d = so->GetDescription().c_str();
  EXPECT_NE(d.find(":GHOST:full"), std::string::npos) << d;
  // A number without a name gives an empty text, not null, so it can go straight into a log line.
  EXPECT_STREQ(ServerObject::LifecycleName(9), "");
}

TEST(SORandomizeDelay, StaysWithinTheFactorAndKeepsTheDelayWithoutOne) {
  // A zero factor must return the delay exactly, with no rounding.
  EXPECT_EQ(SORandomizeDelay(30000, 0.0f), 30000);
  // Each draw is random, so many are checked against the bounds 30000 * 0.85 = 25500 and 30000 *
  // 1.15 = 34500.
  for (int i = 0; i < 200; ++i) {
    const i64 d = SORandomizeDelay(30000, 0.15f);
    EXPECT_GE(d, 25500);
    EXPECT_LE(d, 34500);
  }
}
}  // namespace GameShared_ServerObject_ServerObject_test
