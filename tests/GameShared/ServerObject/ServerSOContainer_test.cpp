// The server container with an owner registry that stands in for the registry service and a
// storage held in memory: loading steps and their failures, the dirty set and the saving queue,
// retried writes, lost ownership and the drained shutdown. Calls by name on owned objects.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <utility>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Stats/StatsTable.h"
#include "Core/Types/Json.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOCallStats.h"
#include "Net/HttpTestSupport.h"
#include "Net/StatsdClient.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "SOTestObjects.h"

namespace GameShared_ServerObject_ServerSOContainer_test {
using namespace sotest;

namespace {

// Records by (table, id); answers at once or holds the answers until told; fails writes on demand.
class MemoryStorage final : public SOStorage {
 public:
  std::map<std::pair<i32, u64>, Dict> rows;
  std::vector<ErrorCode> failNextSaves;  // taken from the front, one per write
  Dict& Row(u64 id) { return rows[{1, id}]; }
  ErrorCode failAll = ErrorCode::OK;  // every write fails with it while not OK
  int saves = 0;
  bool holdLoads = false;
  std::vector<std::pair<std::pair<i32, u64>, PromiseWriter<Dict>>> heldLoads;

  Future<Dict> LoadRecord(i32 table, u64 id) override {
    if (holdLoads) {
      heldLoads.emplace_back(std::make_pair(table, id), PromiseWriter<Dict>());
      return heldLoads.back().second.GetFuture();
    }
    auto it = rows.find({table, id});
    return MakeReadyValueFuture(it == rows.end() ? Dict() : it->second);
  }
  void ReleaseLoads() {
    for (auto& h : heldLoads) {
      auto it = rows.find(h.first);
      h.second.SetValue(it == rows.end() ? Dict() : it->second);
    }
    heldLoads.clear();
  }
  bool holdSaves = false;
  struct HeldSave {
    u64 id;
    Dict record;
    PromiseWriter<DictValue> answer;
  };
  std::vector<HeldSave> heldSaves;
  // Answers the held write of the id (the first held one) and stores its record.
  void AnswerSave(u64 id) {
    for (auto it = heldSaves.begin(); it != heldSaves.end(); ++it)
      if (it->id == id) {
        rows[{1, id}] = it->record;
        PromiseWriter<DictValue> answer = std::move(it->answer);
        heldSaves.erase(it);
        answer.SetValue(DictValue());
        return;
      }
  }
  ResultFuture SaveRecord(i32 table, i64 id, const Dict& record) override {
    ++saves;
    if (holdSaves) {
      heldSaves.push_back(HeldSave{u64(id), record, PromiseWriter<DictValue>()});
      return heldSaves.back().answer.GetFuture();
    }
    if (failAll != ErrorCode::OK) return MakeResultFuture(failAll);
    if (!failNextSaves.empty()) {
      const ErrorCode e = failNextSaves.front();
      failNextSaves.erase(failNextSaves.begin());
      return MakeResultFuture(e);
    }
    rows[{table, u64(id)}] = record;
    return MakeOkResultFuture();
  }
};

// The owner is whoever asks, unless the test says otherwise.
class TestRegistry final : public SOOwnerRegistry {
 public:
  PeerID self{"node"};
  ErrorCode findAnswer = ErrorCode::OK;
  bool neverAnswer = false;
  std::vector<PromiseWriter<SOAddress>> unanswered;
  std::vector<SOObjId> notOwner;
  std::vector<SOObjId> failed;
  bool refreshFails = false;
  int finds = 0;
  int refreshes = 0;
  Future<SOAddress> FindOrCreate(const SOObjId& id, bool) override {
    ++finds;
    if (neverAnswer) {
      unanswered.emplace_back();
      return unanswered.back().GetFuture();
    }
    if (findAnswer != ErrorCode::OK) return MakeFailedFuture<SOAddress>(findAnswer);
    SOAddress a;
    a.peerId = self;
    a.objId = id;
    return MakeReadyValueFuture(static_cast<SOAddress&&>(a));
  }
  void RemoveIfMine(const SOObjId&) override {}
  // The registry's last word; the container's own owned list is checked as well.
  SOOwnage word = SOOwnage::OWNED_HERE;
  SOOwnage Ownage(const SOObjId&) const override { return word; }
  Future<SOOwnageRefresh> RefreshOwnage(const Vector<SOObjId>&) override {
    ++refreshes;
    if (refreshFails) return MakeFailedFuture<SOOwnageRefresh>(ErrorCode::NETWORK);
    SOOwnageRefresh r;
    for (const SOObjId& id : failed) r.failed.PushBack(id);
    failed.clear();
    for (const SOObjId& id : notOwner) r.notOwner.PushBack(id);
    notOwner.clear();
    return MakeReadyValueFuture(static_cast<SOOwnageRefresh&&>(r));
  }
};

class ServerContainer : public ::testing::Test {
 public:  // the table cases arrange through it
  prototest::TestRoles roles{8};
  ProtoServer proto;
  MemoryStorage storage;
  TestRegistry registry;
  std::unique_ptr<SV_SOContainer> c;

  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    RegisterTestClasses();
    g_now = 1700000000000ll;
    proto.SetClock(&TestNow);
    proto.Init(&roles);
    proto.SetMyPeerId(PeerID("node"));
    SOStorage::SetInstance(&storage);
    c = std::make_unique<SV_SOContainer>();
    c->Init();
    c->SetProto(&proto);
    c->SetRegistry(&registry);
    c->SetStartupComplete(true);
  }
  void TearDown() override {
    c.reset();
    SOStorage::SetInstance(nullptr);
    proto.Shutdown();
    SOSetClock(nullptr);
  }
  void Frames(int n, i64 stepMs = 16) {
    for (int i = 0; i < n; ++i) {
      g_now += stepMs;
      c->Update();
    }
  }
  // Frames that touch every live object first, as callers using them would.
  void FramesTouching(int n, i64 stepMs) {
    for (int i = 0; i < n; ++i) {
      for (u32 k = 0; k < c->ObjectCount(); ++k) c->ObjectAt(k)->StartSuicideCountdown();
      Frames(1, stepMs);
    }
  }
  // The tags every line carries with the metrics settings at their defaults.
  static constexpr const char kTags[] = ",project=qz,circuit=local,app=undef,region=UNK,env=local";
  // Statsd started towards the collector with those defaults.
  static void StartStatsdTo(nettest::UdpCollector& collector) {
    for (const char* reset : {"metrics_circuit", "metrics_host_enabled", "metrics_host", "metrics_app",
                              "metrics_region", "metrics_env", "statsd_addCRC"})
      CVar::Find(StringView(reset))->ResetToDefault();
    nettest::SetVar("statsd_addr", collector.Address().c_str());
    nettest::SetVar("statsd_enabled", "1");
    StatsdClient::Start(2);
  }
  TestParty* Get(u64 n) { return static_cast<TestParty*>(c->GetOrCreateSO(PartyId(n), Dict(), 1)); }
  TestParty* Live(u64 n) { return static_cast<TestParty*>(c->GetSO(PartyId(n), false)); }
  TestParty* Loaded(u64 n) {
    TestParty* so = Get(n);
    Frames(3);
    EXPECT_TRUE(so->IsReady());
    return so;
  }
  void Stored(u64 n, i32 level) {
    Dict row;
    row.SetInt("level", level);
    row.SetString("name", StringView("Stored"));
    storage.rows[{1, n}] = row;
  }
};

}  // namespace

TEST_F(ServerContainer, OwnedObjectLoadsFromStorageOnThePassAfterItsLookUp) {
  Stored(5, 17);
  storage.holdLoads = true;
  TestParty* so = Get(5);
  EXPECT_EQ(Get(5), so) << "one object per id";
  EXPECT_EQ(c->LoadingQueueSize(), 1u) << "queued once";
  EXPECT_EQ(so->GetLoadingState(), ServerObject::LS_LOOKING_UP);
  Future<SOObjId> loaded = so->WhenLoaded();

  Frames(1);  // the look-up answers at once: owned here, the read waits for the next pass
  EXPECT_EQ(so->GetLoadingState(), ServerObject::LS_PREPARING_REQUEST);
  EXPECT_EQ(so->GetMode(), ServerObject::MODE_NORMAL);
  EXPECT_TRUE(c->IsOwnedHere(PartyId(5)));
  EXPECT_TRUE(storage.heldLoads.empty());
  Frames(1);
  EXPECT_EQ(so->GetLoadingState(), ServerObject::LS_AWAITING_RESPONSE);
  ASSERT_EQ(storage.heldLoads.size(), 1u);
  storage.ReleaseLoads();
  EXPECT_TRUE(so->IsReady());
  EXPECT_EQ(loaded.Code(), ErrorCode::OK);
  EXPECT_EQ(so->level, 17);
  EXPECT_STREQ(so->name.c_str(), "Stored");
  EXPECT_EQ(c->LoadingQueueSize(), 0u);
  EXPECT_TRUE(so->GetId().peerId == PeerID("node"));
}

TEST_F(ServerContainer, LoadingFailuresReachTheWaiters) {
  struct Case {
    const char* what;
    void (*arrange)(ServerContainer&);
    int frames;
    i64 stepMs;
    ErrorCode expected;
  } cases[] = {
      {"start-up not complete", [](ServerContainer& t) { t.c->SetStartupComplete(false); }, 1, 16,
       ErrorCode::SERVER_STARTING_UP},
      {"a registry that never answers",
       [](ServerContainer& t) {
         t.registry.neverAnswer = true;
         so_loadingTimeout.SetInt(1000);
       },
       12, 100, ErrorCode::SO_LOADING_ERROR},
      {"a look-up refused for good", [](ServerContainer& t) { t.registry.findAnswer = ErrorCode::ACCESS_DENIED; }, 1,
       16, ErrorCode::ACCESS_DENIED},
  };
  u64 n = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.arrange(*this);
    TestParty* so = Get(++n);
    Future<SOObjId> loaded = so->WhenLoaded();
    Frames(k.frames, k.stepMs);
    EXPECT_EQ(loaded.Code(), k.expected);
    EXPECT_EQ(Live(n), nullptr);
    EXPECT_EQ(c->LoadingQueueSize(), 0u);
    c->SetStartupComplete(true);
    registry.neverAnswer = false;
    registry.unanswered.clear();
    registry.findAnswer = ErrorCode::OK;
    so_loadingTimeout.ResetToDefault();
  }
}

TEST_F(ServerContainer, RegistryNotReadyRetriesOnTheNextRetryTick) {
  registry.findAnswer = ErrorCode::SO_REGISTRY_NOT_READY;
  TestParty* so = Get(20);
  Frames(1);
  EXPECT_EQ(so->GetLoadingState(), ServerObject::LS_RETRY_DELAY);
  EXPECT_EQ(registry.finds, 1);
  registry.findAnswer = ErrorCode::OK;
  Frames(10);
  EXPECT_EQ(so->GetLoadingState(), ServerObject::LS_RETRY_DELAY) << "waits for the retry tick";
  c->ReleaseRetriesNow();  // as when an administrator peer connects
  Frames(4);
  EXPECT_EQ(registry.finds, 2);
  EXPECT_TRUE(so->IsReady());
}

TEST_F(ServerContainer, ChangesAreWrittenOncePerPassWhenDue) {
  TestParty* so = Loaded(30);
  // Light changes wait for their deadline (ten minutes at low dirtiness).
  for (int i = 0; i < 3; ++i) {
    so->level += 1;
    so->MarkDirty(&so->level);
  }
  EXPECT_EQ(c->DirtySetSize(), 1u) << "one key per object";
  FramesTouching(30, 1);
  EXPECT_EQ(storage.saves, 0);
  FramesTouching(700, 1000);
  EXPECT_EQ(storage.saves, 1);
  EXPECT_EQ(storage.Row(30).GetInt("level"), 6);
  // Heavy changes are due at once: three in one frame make one write.
  for (int i = 0; i < 3; ++i) {
    so->score += 10;
    so->MarkDirty(&so->score);
  }
  FramesTouching(3, 16);
  EXPECT_EQ(storage.saves, 2);
  EXPECT_EQ(storage.Row(30).GetInt64("score"), 30);
  EXPECT_EQ(so->GetSavingState(), ServerObject::SS_UNKNOWN);
  EXPECT_EQ(c->SavingQueueSize(), 0u);
}

TEST_F(ServerContainer, FailedWriteIsRetriedWithBackOffAndKeepsTheObject) {
  TestParty* so = Loaded(31);
  storage.failNextSaves = {ErrorCode::DATABASE, ErrorCode::DATABASE};
  so->score = 5;
  so->MarkDirty(&so->score);
  c->PushIntoSavingQueue(so);
  Frames(1);
  EXPECT_EQ(storage.saves, 1);
  EXPECT_EQ(c->SaveRetryAttempts(PartyId(31)), 1u);
  EXPECT_EQ(Live(31), so) << "a failed write does not kill the object";
  Frames(10, 50);  // half a second: the first retry waits a second
  EXPECT_EQ(storage.saves, 1);
  Frames(6, 100);
  EXPECT_EQ(storage.saves, 2);
  EXPECT_EQ(c->SaveRetryAttempts(PartyId(31)), 2u);
  Frames(15, 100);  // the second retry waits two seconds
  EXPECT_EQ(storage.saves, 2);
  Frames(10, 100);
  EXPECT_EQ(storage.saves, 3);
  EXPECT_EQ(storage.Row(31).GetInt64("score"), 5);
  EXPECT_EQ(c->SaveRetryAttempts(PartyId(31)), 0u);
  EXPECT_EQ(c->SavingQueueSize(), 0u);
  EXPECT_EQ(so->GetSavingState(), ServerObject::SS_UNKNOWN);
}

TEST_F(ServerContainer, PermanentWriteErrorEndsTheObjectWhenQueuedAgain) {
  TestParty* so = Loaded(32);
  storage.failNextSaves = {ErrorCode::PARSE_ERROR};
  c->PushIntoSavingQueue(so);
  Frames(1);
  EXPECT_EQ(so->GetSavingState(), ServerObject::SS_ERR);
  EXPECT_EQ(Live(32), so);
  c->PushIntoSavingQueue(so);
  LogCapture log;
  Frames(1);
  EXPECT_EQ(Live(32), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "in ERR saving state!"));
}

TEST_F(ServerContainer, LostOwnershipIsNeverWrittenAgain) {
  TestParty* so = Loaded(33);
  storage.failAll = ErrorCode::DATABASE;  // the storage is down: the write keeps being retried
  so->score = 9;
  so->MarkDirty(&so->score);
  FramesTouching(3, 16);
  ASSERT_GE(storage.saves, 1);
  // Meanwhile the registry gives the object to another node.
  registry.notOwner.push_back(PartyId(33));
  LogCapture log;
  for (int i = 0; i < 120 && Live(33); ++i) FramesTouching(1, 1000);
  ASSERT_EQ(Live(33), nullptr);
  EXPECT_FALSE(c->IsOwnedHere(PartyId(33)));
  EXPECT_FALSE(log.Has(LOG_INFO, "[save")) << "its end writes nothing";
  const int writes = storage.saves;
  storage.failAll = ErrorCode::OK;
  Frames(120, 1000);
  EXPECT_EQ(storage.saves, writes) << "and no retry follows";
  EXPECT_EQ(storage.rows.count({1, 33}), 0u);
}

// The registry's own word that the node no longer owns the object also stops its writes, before any
// refresh has dropped it from the container's list.
TEST_F(ServerContainer, RegistryWordAgainstOwnershipStopsTheWrite) {
  TestParty* so = Loaded(34);
  registry.word = SOOwnage::NOT_OWNED;
  so->score = 4;
  so->MarkDirty(&so->score);
  Frames(120, 1000);
  EXPECT_EQ(storage.saves, 0);
  EXPECT_EQ(storage.rows.count({1, 34}), 0u);
}

TEST_F(ServerContainer, ShutdownDrainsTheWritesBeforeTheStorageGoes) {
  TestParty* a = Loaded(40);
  TestParty* b = Loaded(41);
  a->level = 8;
  a->MarkDirty(&a->level);  // low dirtiness: due only in ten minutes
  b->score = 3;
  b->MarkDirty(&b->score);
  storage.failNextSaves = {ErrorCode::DATABASE};  // one failure on the way
  c->BeginShutdown();
  EXPECT_EQ(c->GetOrCreateSO(PartyId(42), Dict(), 1), nullptr) << "no new objects while shutting down";
  for (int i = 0; i < 40 && !c->Drained(); ++i) Frames(1, 100);
  ASSERT_TRUE(c->Drained());
  EXPECT_EQ(storage.Row(40).GetInt("level"), 8);
  EXPECT_EQ(storage.Row(41).GetInt64("score"), 3);
  const int writes = storage.saves;
  c->Reset();
  EXPECT_EQ(storage.saves, writes) << "nothing is left to write when the objects go";
  EXPECT_EQ(c->ObjectCount(), 0u);
}

TEST_F(ServerContainer, ObjectWithChangesWritesWhenItDies) {
  TestParty* so = Loaded(50);
  so->level = 2;
  so->MarkDirty(&so->level);
  LogCapture log;
  so->Die("test");
  EXPECT_EQ(storage.Row(50).GetInt("level"), 2);
  EXPECT_TRUE(log.Has(LOG_INFO, "[save unreg ]"));
}

TEST_F(ServerContainer, CallsByNameRunOnOwnedObjects) {
  Stored(60, 4);
  TestParty* so = Get(60);
  Dict params;
  params.SetInt("level", 6);
  SOCallFuture call = SOContainer::MakeCall(so, "SetLevel", static_cast<Dict&&>(params));
  EXPECT_FALSE(call.IsReady());
  Frames(3);
  ASSERT_TRUE(call.IsReady());
  EXPECT_EQ(call.Code(), ErrorCode::OK);
  EXPECT_EQ(so->level, 6);
  EXPECT_NE(so->SaveDeadline(), kSONever) << "the change is to be written";
  EXPECT_EQ(SOContainer::MakeCall(so, "Fail", Dict()).Code(), ErrorCode::INVALID_PARAMS);
}

TEST_F(ServerContainer, OwnershipNotConfirmedInTimeEndsTheObjectWithoutAWrite) {
  TestParty* so = Loaded(70);
  so->level = 5;
  so->MarkDirty(&so->level);  // a light change: not yet written
  registry.refreshFails = true;
  LogCapture log;
  const i64 t0 = g_now;
  for (int i = 0; i < 400 && Live(70); ++i) FramesTouching(1, 1000);
  ASSERT_EQ(Live(70), nullptr);
  // Ownership lasts 300 s from the look-up; the object goes once less than the margin (12 s) is left.
  EXPECT_GE(g_now - t0, 300000 - 13000);
  EXPECT_LE(g_now - t0, 300000 - 11000 + 1000);
  EXPECT_FALSE(c->IsOwnedHere(PartyId(70)));
  EXPECT_FALSE(log.Has(LOG_INFO, "[save")) << "another node may own it by now";
  EXPECT_EQ(storage.saves, 0);
}

TEST_F(ServerContainer, FailedRefreshIsTriedAgainOnTheNextPass) {
  Loaded(71);
  FramesTouching(1, 16);
  const int first = registry.refreshes;
  ASSERT_GE(first, 1);
  registry.failed.push_back(PartyId(71));  // the next refresh answers "failed" for the object
  for (int i = 0; i < 100 && registry.refreshes == first; ++i) FramesTouching(1, 1000);
  const int second = registry.refreshes;
  ASSERT_EQ(second, first + 1);
  FramesTouching(11, 1000);  // due again at the next pass, ten seconds on, not in 75
  EXPECT_EQ(registry.refreshes, second + 1);
  FramesTouching(30, 1000);
  EXPECT_EQ(registry.refreshes, second + 1) << "confirmed: the next refresh is 75 s away";
  EXPECT_TRUE(c->IsOwnedHere(PartyId(71)));
}

TEST_F(ServerContainer, LoadingQueueKeepsPushOrderAcrossPopsAnywhere) {
  storage.holdLoads = true;
  for (u64 n = 1; n <= 9; ++n) Get(100 + n);
  Frames(2);  // every one waits for its read
  ASSERT_EQ(storage.heldLoads.size(), 9u);
  // Answers in another order than asked: every second one, from the back.
  for (size_t i = storage.heldLoads.size(); i-- > 0;)
    if (i % 2 == 1) storage.heldLoads[i].second.SetValue(Dict());
  EXPECT_EQ(c->LoadingQueueSize(), 5u);
  Get(120);  // queued behind what is left
  auto queued = [&] {
    Dict state;
    c->DumpState(state);
    std::vector<std::string> ids;
    for (const DictValue& v : *state.Find("lq")->AsArray())
      ids.emplace_back(v.AsStringView().ptr, v.AsStringView().len);
    return ids;
  };
  std::vector<std::string> expected;
  for (u64 n : {101, 103, 105, 107, 109, 120}) expected.emplace_back(PartyId(n).ToString().c_str());
  EXPECT_EQ(queued(), expected);
  for (u64 n : {101, 103, 105, 107, 109, 120}) EXPECT_TRUE(c->IsInLoadingQueue(PartyId(n))) << n;
  for (u64 n : {102, 104, 106, 108}) {
    EXPECT_FALSE(c->IsInLoadingQueue(PartyId(n))) << n;
    EXPECT_TRUE(Live(n)->IsReady()) << n;
  }
  // The rest end with the node: every one popped once, none left behind.
  c->Reset();
  EXPECT_EQ(c->LoadingQueueSize(), 0u);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(c->ObjectCount(), 0u);
  storage.heldLoads.clear();
}

TEST_F(ServerContainer, QueueAndStorageFiguresReachTheStatisticsTable) {
  StatsTable& stats = SV_SOContainer::Stats();
  const StringView pushes("queue-pushes");
  const StringView partyTag("type=loading,so=Party");
  const u64 pushedBefore = stats.Total(pushes, partyTag);
  stats.Clear();
  storage.holdLoads = true;
  for (u64 n = 1; n <= 3; ++n) Get(200 + n);
  EXPECT_EQ(stats.Total(pushes, partyTag) - pushedBefore, 3u) << "one push per object, not per ask";
  Get(201);
  EXPECT_EQ(stats.Total(pushes, partyTag) - pushedBefore, 3u);
  Frames(2);
  EXPECT_EQ(stats.Value(StringView("queue-len"), StringView("type=loading")), 3u);
  EXPECT_EQ(stats.Value(StringView("storage-size"), StringView("so=total")), 3u);
  storage.ReleaseLoads();
  TestParty* so = Live(201);
  ASSERT_TRUE(so && so->IsReady());
  so->score = 5;
  so->MarkDirty(&so->score);
  Frames(2);
  EXPECT_GE(stats.Value(StringView("queue-len"), StringView("type=saving")), 1u);
  // Publishing starts a new period: gauges begin again from nothing.
  g_now += SV_SOContainer::kStatsPeriodMs + 1;
  stats.Publish(SONow(), true);
  EXPECT_EQ(stats.Value(StringView("queue-len"), StringView("type=loading")), 0u);
  storage.heldLoads.clear();
}

// The "so" lines as a statsd collector reads them: load errors at once, the table's figures once a
// period.
TEST_F(ServerContainer, StatisticsReachStatsdUnderSo) {
  nettest::UdpCollector collector;
  StartStatsdTo(collector);
  c = std::make_unique<SV_SOContainer>();  // registered with this statsd start
  c->Init();
  c->SetProto(&proto);
  c->SetRegistry(&registry);
  c->SetStartupComplete(true);
  SV_SOContainer::Stats().Clear();
  SV_SOContainer::RegistryStats().Clear();
  auto line = [&](const char* metric, const char* tags, const char* value, const char* category = "so") {
    return std::string(category) + "." + metric + kTags + (tags ? std::string(",") + tags : "") + ":" + value;
  };

  registry.findAnswer = ErrorCode::ACCESS_DENIED;
  Get(401);
  so_loadTimings.SetInt(0);
  Frames(1);  // the first publication only starts the period
  EXPECT_EQ(collector.Next(), line("load-error", "code=ACCESS_DENIED,so=Party", "1|c"));
  registry.findAnswer = ErrorCode::OK;
  Get(402);
  // The "SOReg" table goes out beside "SO", under its own category, on the same frame.
  SV_SOContainer::RegistryStats().Add(StringView("count"), kStatsdMetricCount, 3, StringView("so=Party"));
  Frames(3);
  g_now += SV_SOContainer::kStatsPeriodMs;
  Frames(1);
  std::set<std::string> lines;
  for (std::string l = collector.Next(); !l.empty(); l = collector.Next(300)) lines.insert(l);
  // Both pushes: the period the first frame began holds what came before it too.
  for (const std::string& expected :
       {line("queue-pushes", "type=loading,so=Party", "2|c"), line("storage-size", "so=total", "1|g"),
        line("ghosters-count", nullptr, "0|g"), line("count", "so=Party", "3|c", "soreg")})
    EXPECT_EQ(lines.count(expected), 1u) << expected << [&] {
      std::string all;
      for (const std::string& l : lines) all += "\n" + l;
      return all;
    }();
  so_loadTimings.ResetToDefault();
  c.reset();
  StatsdClient::Shutdown();
  nettest::SetVar("statsd_enabled", "0");
}

TEST_F(ServerContainer, CallsRunHereAreMeasuredLoggedAndAddedToTheirMethod) {
  SOCallStats stats;
  c->SetCallStats(&stats);
  Stored(70, 4);
  TestParty* so = Loaded(70);
  LogCapture log;
  Dict params;
  params.SetInt("level", 6);
  SOCallFuture ok = c->SendCall(so->GetId(), StringView("SetLevel"), static_cast<Dict&&>(params), 0);
  ASSERT_TRUE(ok.IsReady());
  EXPECT_EQ(ok.Code(), ErrorCode::OK);
  EXPECT_EQ(c->SendCall(so->GetId(), StringView("Fail"), Dict(), 1).Code(), ErrorCode::INVALID_PARAMS);
  const SOCallStatEntry* set = stats.Entry(StringView("SetLevel"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->calls, 1u);
  EXPECT_EQ(set->sumAnswer, 4u + 8u) << "4 and the integer result";
  Dict sent;
  sent.SetInt("level", 6);
  EXPECT_EQ(set->sumRequest, 8u + sent.BinarySize()) << "the method name and the parameters";
  EXPECT_EQ(set->sumDirty, 1u) << "the level changed";
  EXPECT_EQ(set->durationBuckets[0], 1u);
  const SOCallStatEntry* fail = stats.Entry(StringView("Fail"));
  ASSERT_NE(fail, nullptr);
  EXPECT_EQ(fail->sumAnswer, 4u) << "a failed call adds no result";
  EXPECT_EQ(fail->sumDirty, 0u);
  bool setLine = false, failLine = false;
  for (const auto& l : log.lines) {
    setLine |= l.second.find("SOCall: [") == 0 && l.second.find("][L   ][") != std::string::npos &&
               l.second.find("/SetLevel(6)") != std::string::npos;
    failLine |= l.second.find("][Li  ][") != std::string::npos && l.second.find("/Fail()") != std::string::npos;
  }
  EXPECT_TRUE(setLine && failLine);

  // Off: nothing measured.
  so_collectSOCallStats.SetInt(0);
  EXPECT_EQ(c->SendCall(so->GetId(), StringView("SetLevel"), Dict(), 0).Code(), ErrorCode::OK);
  EXPECT_EQ(set->calls, 1u);
  so_collectSOCallStats.ResetToDefault();
}

TEST(SOCallStats, TextsAndBucketsOfARecord) {
  Dict params;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"a": null, "b": true, "c": 12, "d": 1.5, "e": "txt", "f": {}, "g": []})"),
                              params));
  EXPECT_STREQ(SOCallStats::ParamsText(params).c_str(), "0,1,12,1.500,txt,...,...");
  Dict longText;
  longText.SetString("t", StringView(std::string(400, 'x').c_str()));
  EXPECT_EQ(SOCallStats::ParamsText(longText).Length(), 256u);
  const struct {
    u32 flags;
    const char* letters;
  } flags[] = {{1, "L"}, {17, "Li"}, {2, "P"}, {18, "Pi"}, {4, "H"}, {8, "W"}, {34, "Pp"}, {0, ""}};
  for (const auto& f : flags) EXPECT_STREQ(SOCallStats::FlagLetters(f.flags).c_str(), f.letters) << f.flags;
  const struct {
    i64 ms;
    u32 bucket;
  } durations[] = {{0, 0}, {32, 0}, {33, 1}, {128, 1}, {512, 2}, {2048, 3}, {8192, 4}, {8193, 5}, {1 << 30, 5}};
  for (const auto& d : durations) EXPECT_EQ(SOCallStats::DurationBucket(d.ms), d.bucket) << d.ms;

  // The record names its caller by the principal's text form.
  Principal user;
  user.pt = 3;
  user.at = 1;
  user.sub = "12345";
  SOCallStats stats;
  EXPECT_STREQ(stats.Begin(ObjID{0x4001, 1}, StringView("M"), user, Dict(), 2, 0).principal.c_str(), "12345");
  EXPECT_STREQ(stats.Begin(ObjID{0x4001, 1}, StringView("M"), Principal(), Dict(), 2, 0).principal.c_str(),
               "[unknown_principal]");
}

// Each ask to queue a write counts at once under "type=saving", also the one that finds the object
// already queued.
TEST_F(ServerContainer, EverySavingQueuePushCountsAtOnce) {
  nettest::UdpCollector collector;
  StartStatsdTo(collector);
  TestParty* so = Loaded(450);
  const std::string expected = std::string("so.queue-pushes") + kTags + ",type=saving,so=Party:1|c";
  c->PushIntoSavingQueue(so);
  EXPECT_EQ(so->GetSavingState(), ServerObject::SS_PREPARING_REQUEST);
  c->PushIntoSavingQueue(so);  // already queued: nothing added, still counted
  EXPECT_EQ(c->SavingQueueSize(), 1u);
  int pushes = 0;
  for (std::string l = collector.Next(); !l.empty(); l = collector.Next(300)) pushes += l == expected;
  EXPECT_EQ(pushes, 2);
  c.reset();
  StatsdClient::Shutdown();
  nettest::SetVar("statsd_enabled", "0");
}

// Containers made with new are of their own class, as those made by the class factory.
TEST(SOContainerClass, ContainersMadeWithNewAreOfTheirClass) {
  struct Case {
    const char* what;
    SOContainer* (*make)();
    const ClassDescriptor* own;
    const ClassDescriptor* other;
    bool byFactory;
  };
  const Case cases[] = {
      {"SV_SOContainer", [] { return static_cast<SOContainer*>(new SV_SOContainer()); }, &SV_SOContainer::s_class,
       &CL_SOContainer::s_class, false},
      {"CL_SOContainer", [] { return static_cast<SOContainer*>(new CL_SOContainer()); }, &CL_SOContainer::s_class,
       &SV_SOContainer::s_class, false},
      {"factory", [] { return static_cast<SOContainer*>(SV_SOContainer::s_class.Create()); }, &SV_SOContainer::s_class,
       &CL_SOContainer::s_class, true},
  };
  for (const Case& k : cases) {
    SOContainer* made = k.make();
    EXPECT_EQ(made->GetClass(), k.own) << k.what;
    EXPECT_TRUE(made->IsA(*k.own)) << k.what;
    EXPECT_TRUE(made->IsA(SOContainer::s_class)) << k.what;
    EXPECT_FALSE(made->IsA(*k.other)) << k.what;
    if (k.byFactory)
      Rtti::Destroy(made);
    else
      delete made;
  }
}

// Writes start in queue order; an object changed while its write is in flight is queued a second time
// and written again only after that write answers, wherever in the queue the answer comes from.
TEST_F(ServerContainer, SavingQueueKeepsItsOrderAndOneWriteInFlightPerObject) {
  std::vector<TestParty*> parties;
  for (u64 n = 0; n < 5; ++n) parties.push_back(Loaded(500 + n));
  storage.holdSaves = true;
  for (TestParty* so : parties) {
    so->score += 1;
    so->MarkDirty(&so->score);
    c->ProcessDirtySO(so);  // queued in this order
  }
  Frames(1);
  ASSERT_EQ(storage.heldSaves.size(), 5u);
  for (u64 n = 0; n < 5; ++n) EXPECT_EQ(storage.heldSaves[n].id, 500 + n) << "started in queue order";
  // Changed again while its write is in flight: queued behind it, not written yet.
  parties[2]->score = 70;
  parties[2]->MarkDirty(&parties[2]->score);
  Frames(2);
  EXPECT_EQ(c->SavingQueueSize(), 6u);
  EXPECT_EQ(storage.heldSaves.size(), 5u) << "one write in flight per object";
  // Its first write answers from the middle of the queue: the second starts on the next pass.
  storage.AnswerSave(502);
  EXPECT_EQ(c->SavingQueueSize(), 5u);
  Frames(1);
  ASSERT_EQ(storage.heldSaves.size(), 5u);
  EXPECT_EQ(storage.heldSaves.back().id, 502u);
  EXPECT_EQ(storage.heldSaves.back().record.GetInt64("score"), 70);
  for (u64 id : {500, 501, 503, 504, 502}) storage.AnswerSave(id);
  Frames(2);
  EXPECT_EQ(c->SavingQueueSize(), 0u);
  EXPECT_TRUE(storage.heldSaves.empty());
  EXPECT_EQ(storage.Row(502).GetInt64("score"), 70);
  for (TestParty* so : parties) EXPECT_EQ(so->GetSavingState(), ServerObject::SS_UNKNOWN);
}
}  // namespace GameShared_ServerObject_ServerSOContainer_test
