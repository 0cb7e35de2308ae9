// The car launcher: batches of `cars` launches a reload apart after the delay, the pause at a batch's
// end and the use that resumes it, weighted picks, the definition's errors, and its record.
#include "Game/WorldEntities/CarLauncher.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Core/Math/SharedRandom.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_WorldEntities_CarLauncher_test {
namespace {

// Spawns plain entities for mobs whose names start with "mob", and records what it was asked.
struct FakeSpawning final : CarSpawning {
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32, u32, const Transform&, const PlayerCarOptions&) override { return nullptr; }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override {
    return nullptr;
  }
  EngineEntity* SpawnMob(StringView mob, const Transform& at, i32 group, bool) override {
    // The request is noted before the name is judged, so a failed spawn is counted in `asked`
    // though it adds nothing to `cars`.
    asked.emplace_back(mob.ptr, mob.len);
    groups.push_back(group);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Names such as 'ghost' return null and play a spawn that fails.
    if (asked.back().rfind("mob", 0) != 0) return nullptr;
    auto* car = static_cast<BaseEntity*>(world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                                         at, 0, nullptr, false));
    cars.push_back(car);
    return car;
  }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
  void SetCarHealthScale(EngineEntity&, f32 scale) override { scales.push_back(scale); }

  // Both pointers are set in SetUp after the base fixture has run, and a spawn needs them.
  EntityWorld* world = nullptr;
  const EntityDef* def = nullptr;
  std::vector<std::string> asked;
  std::vector<i32> groups;
  std::vector<BaseEntity*> cars;
  std::vector<f32> scales;
};

class CarLauncherTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // The script system and its vector constructor must exist before a definition is parsed; one
    // definition below writes its velocity as V(0, 1, 10).
    ASSERT_TRUE(ScriptSystem::Create());
    gameentitytest::RegisterVec3Constructor();
    Rtti::RegisterClass(&CarLauncher::s_class);
    spawning.world = &world;
    spawning.def = &baseDef;
    CarSpawning::Install(&spawning);
  }
  void TearDown() override {
    CarSpawning::Install(nullptr);
    // The launchers go before the script system they took their tables from, and the base fixture
    // is torn down last, in the reverse of SetUp.
    world.Shutdown();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
  CarLauncher* Launcher(const char* text, bool replica = false) {
    // A deque keeps its elements in place when it grows at the end, so the pointers from launcher
    // to definition and from definition to table hold while more launchers are made.
    tables.push_back(gameentitytest::DefinitionTable(text));
    EntityDef& d = defs.emplace_back();
    d.classRecord = &CarLauncher::s_class;
    d.nameId = NameTable::Intern(StringView("launcher_def"));
    d.scriptTable = &tables.back();
    auto* l = static_cast<CarLauncher*>(
        world.Container().CreateEntity(&d, CarLauncher::s_class, Guid(), 0, 3, nullptr, Transform::Identity(),
                                       replica ? static_cast<u32>(ENTITY_CREATE_NO_PHYSICS) : 0u, nullptr, false));
    EXPECT_NE(l, nullptr);
    // A replica is created without physics and marked afterwards, so its definition is still read
    // as on the server.
    if (l && replica) l->m_stateFlags |= ENTITY_REPLICA;
    return l;
  }
  // Thinks at every quarter of a second (exact in binary) up to `until`, returning the game times of
  // the launches.
  std::vector<f64> RunUntil(CarLauncher* l, f64 until) {
    std::vector<f64> times;
    while (g_FrameTimer.gameTime < until) {
      // The clock moves before the think, so the first think comes a quarter second after the
      // start and the last one at `until` itself. A launch is seen by the growth of `cars`, so a
      // failed spawn gives no time.
      g_FrameTimer.gameTime += 0.25;
      const size_t before = spawning.cars.size();
      l->Think();
      if (spawning.cars.size() != before) times.push_back(g_FrameTimer.gameTime);
    }
    return times;
  }

  FakeSpawning spawning;
  std::deque<ScriptTable> tables;
  std::deque<EntityDef> defs;
};

constexpr const char* kList = "{ car_list = { { name = 'mob_a', weight = 1 } } }";

TEST_F(CarLauncherTest, ABatchLaunchesItsCarsAReloadApartThenPausesUntilUsed) {
  CarLauncher* l = Launcher(
      "{ cars = 3, reload_time = 2, delay_time = 0.5, car_health_scale = 2.5, time_to_suicide = 9, "
      "velocity = V(0, 1, 10), car_list = { { name = 'mob_a', weight = 1 } } }");
  l->SetRelationshipGroup(6);
  // The clock starts at 100: the delay of 0.5 gives 100.5, and two reloads of 2 give 102.5 and
  // 104.5. The third launch ends the batch, so nothing comes at 106.5 although the run goes on to
  // 110.
  const std::vector<f64> times = RunUntil(l, 110.0);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0], 100.5) << "the first after the delay";
  EXPECT_EQ(times[1], 102.5);
  EXPECT_EQ(times[2], 104.5);
  EXPECT_TRUE(l->Paused());
  EXPECT_EQ(spawning.groups[0], 6);
  EXPECT_EQ(spawning.scales, (std::vector<f32>{2.5f, 2.5f, 2.5f}));
  ASSERT_NE(AutoSuicideComponentType::Get(spawning.cars[0]), nullptr);
  // The definition's time_to_suicide reaches each car as the delay of a component that the
  // launcher adds after the spawn.
  EXPECT_EQ(AutoSuicideComponentType::Get(spawning.cars[0])->delay, 9.0f);

  // A use resumes with a fresh batch after the delay; pausing again keeps the counters.
  l->Toggle();
  EXPECT_FALSE(l->Paused());
  EXPECT_EQ(l->CarsLeft(), 3);
  // Resumed at 110, the launcher waits the delay of 0.5 again. The launch after that would be due
  // at 112.5, beyond this run, so one car of the three is gone.
  const std::vector<f64> next = RunUntil(l, 111.0);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0], 110.5);
  l->Toggle();
  EXPECT_TRUE(l->Paused());
  EXPECT_EQ(l->CarsLeft(), 2);
}

TEST_F(CarLauncherTest, BatchSizesAndTheStartingPause) {
  // With no delay_time the first launch waits one reload, so a reload of 1 gives launches from 101
  // to 110, ten in all. A batch of 0 launches nothing, yet doesn't count as paused.
  const struct {
    const char* definition;
    size_t launches;  // in 10 s
    bool pausedAfter;
  } cases[] = {
      {"{ reload_time = 1, car_list = { { name = 'mob_a', weight = 1 } } }", 10, false},  // no limit
      {"{ cars = 0, reload_time = 1, car_list = { { name = 'mob_a', weight = 1 } } }", 0, false},
      {"{ paused_on_start = true, reload_time = 1, car_list = { { name = 'mob_a', weight = 1 } } }", 0, true},
      // A spawn that fails costs a reload and no batch count.
      {"{ cars = 2, reload_time = 1, car_list = { { name = 'ghost', weight = 1 } } }", 0, false},
  };
  for (const auto& c : cases) {
    // Each case starts at 100 with empty records. Launchers of earlier cases remain in the world
    // but are not asked to think, so they add nothing.
    g_FrameTimer.gameTime = 100.0;
    spawning.cars.clear();
    spawning.asked.clear();
    CarLauncher* l = Launcher(c.definition);
    EXPECT_EQ(RunUntil(l, 110.0).size(), c.launches) << c.definition;
    EXPECT_EQ(l->Paused(), c.pausedAfter) << c.definition;
  }
  // The list was cleared before each case, so these ten requests belong to the failing one, at 101
  // to 110. If failures used up the batch of 2, there would be just two requests and the launcher
  // would be paused.
  EXPECT_EQ(spawning.asked.size(), 10u) << "the failing mob is asked for once a reload";
}

// The use prompt offers the turn-on title while paused and the turn-off title while running; the first
// think pushes it, and the interface hears of each change.
TEST_F(CarLauncherTest, TheUsePromptFollowsThePause) {
  static int s_refreshed = 0;
  // The counter is static because the hook's lambda captures nothing; setting it here keeps a
  // repeated run of the test from starting at the old value.
  s_refreshed = 0;
  Gameplay().usableRefreshed = [](EngineEntity*) { ++s_refreshed; };
  CarLauncher* l = Launcher(
      "{ paused_on_start = true, turn_on_msg_title = 'Start', turn_off_msg_title = 'Stop', "
      "car_list = { { name = 'mob_a', weight = 1 } } }");
  UsableComponent* usable = UsableComponentType::Get(l);
  ASSERT_NE(usable, nullptr);
  l->Think();
  EXPECT_STREQ(usable->title.c_str(), "Start");
  EXPECT_EQ(s_refreshed, 1);
  l->Think();
  EXPECT_EQ(s_refreshed, 1) << "unchanged: no refresh";
  // The callback is given no user entity, so the toggle can't depend on who used the launcher.
  usable->onUsed(usable->onUsedContext, *l, kNoEntityHandle);  // a player's use
  EXPECT_FALSE(l->Paused());
  l->Think();
  EXPECT_STREQ(usable->title.c_str(), "Stop");
  EXPECT_EQ(s_refreshed, 2);
}

TEST_F(CarLauncherTest, WeightedPicks) {
  Vector<CarLauncher::Entry> entries;
  entries.EmplaceBack().weight = 1.0f;
  entries.EmplaceBack().weight = 3.0f;
  // The total is 4, so the weights become 0.25 and 0.75.
  ASSERT_TRUE(CarLauncher::NormaliseWeights(entries));
  EXPECT_EQ(entries[0].weight, 0.25f);
  const struct {
    f32 r;
    u32 pick;
  } cases[] = {{0.0f, 0}, {0.25f, 0}, {0.2500001f, 1}, {0.99f, 1}, {1.5f, 1}};
  for (const auto& c : cases) EXPECT_EQ(CarLauncher::PickEntry(entries, c.r), c.pick) << c.r;

  // Weights that are no number or negative count as 0; all 0 makes every entry equally likely.
  Vector<CarLauncher::Entry> flat;
  flat.EmplaceBack().weight = 0.0f;
  flat.EmplaceBack().weight = -4.0f;
  flat.EmplaceBack().weight = __builtin_nanf("");
  // False reports that the total was too small to divide by, but the entries are still filled with
  // equal shares and can be used.
  EXPECT_FALSE(CarLauncher::NormaliseWeights(flat));
  for (const CarLauncher::Entry& e : flat) EXPECT_FLOAT_EQ(e.weight, 1.0f / 3.0f);

  // About a quarter of the launches come from the first of weights 1 and 3.
  SharedRandom::Seed(7);
  CarLauncher* l = Launcher(
      "{ reload_time = 0, car_list = { { name = 'mob_a', weight = 1 }, { name = 'mob_b', weight = 3 } } }");
  // With no reload time each think launches: 140 seconds at four thinks a second give about 560
  // picks. For a share of 0.25 the standard deviation is then about 0.018, so the limits 0.18 and
  // 0.32 lie nearly four of them away.
  RunUntil(l, 240.0);
  u32 first = 0;
  for (const std::string& m : spawning.asked) first += m == "mob_a";
  ASSERT_GT(spawning.asked.size(), 300u);
  const f64 share = static_cast<f64>(first) / static_cast<f64>(spawning.asked.size());
  EXPECT_GT(share, 0.18);
  EXPECT_LT(share, 0.32);
}

std::vector<std::string> g_mobsPrecached;
// The mob step is a plain function pointer, so what it records has to live outside the test.
void RecordMob(PreservedAssetSet&, StringView mob) { g_mobsPrecached.emplace_back(mob.ptr, mob.len); }

// Loading the launcher's definition precaches every listed mob's blueprints through the game's mob
// step; elements without a name add nothing.
TEST_F(CarLauncherTest, PrecacheTakesEveryListedMob) {
  tables.push_back(gameentitytest::DefinitionTable(
      "{ car_list = { { name = 'mob_a', weight = 1 }, { weight = 2 }, { name = 'mob_b', weight = 3 } } }"));
  EntityDef d;
  d.classRecord = &CarLauncher::s_class;
  d.nameId = NameTable::Intern(StringView("launcher_def"));
  d.scriptTable = &tables.back();
  const ScriptPrecacheSteps saved = ScriptPrecacheHooks();
  ScriptPrecacheHooks().mob = &RecordMob;
  g_mobsPrecached.clear();
  PreservedAssetSet set;
  CarLauncher::Precache(set, d, nullptr);
  // The hooks are restored before the check, so a failed comparison can't leave the recorder in
  // place for other tests.
  ScriptPrecacheHooks() = saved;
  // Precaching needs the definition and no launcher entity. It keeps the list's order, and the
  // nameless element is passed over although it has a weight.
  EXPECT_EQ(g_mobsPrecached, (std::vector<std::string>{"mob_a", "mob_b"}));
}

TEST_F(CarLauncherTest, DefinitionErrorsAreLoggedAndTheValidRestRuns) {
  TestLog log;
  CarLauncher* l = Launcher("{ reload_time = 0, car_list = { { weight = 1 }, { name = 'mob_a' } } }");
  EXPECT_TRUE(log.Has(LOG_ERROR, "'name' isn't defined in Def.launcher_def.car_list[0], skipping the element."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'weight' isn't defined in Def.launcher_def.car_list[1], skipping the element."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "fire_01 bone not found for Def.launcher_def."));
  // The list exists but loses both of its elements, which is a different error from having no list
  // at all.
  EXPECT_FALSE(log.Has(LOG_ERROR, "No car_list"));
  EXPECT_TRUE(l->CarList().Empty());
  RunUntil(l, 101.0);
  // At a reload time of 0 each of these thinks could launch, so the silence comes from the empty
  // list and not from waiting.
  EXPECT_TRUE(spawning.asked.empty()) << "nothing valid to launch";

  log.Clear();
  Launcher("{ car_list = { { name = 'mob_a', weight = 0 } } }");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Total weight of all elements in Def.launcher_def.car_list is too small"));
  const CarLauncher* last = Launcher("{ reload_time = -3, car_health_scale = 0 }");
  EXPECT_TRUE(log.Has(LOG_ERROR, "No car_list for Def.launcher_def"));
  // The reload time of -3 is clamped to 0 before the delay takes it as its default, and a health
  // scale of 0 is raised to the smallest one allowed.
  EXPECT_EQ(last->m_reloadTime, 0.0f);
  EXPECT_EQ(last->m_delayTime, 0.0f) << "the delay defaults to the clamped reload time";
  EXPECT_EQ(last->m_carHealthScale, CarLauncher::kMinHealthScale);
}

TEST_F(CarLauncherTest, TheRecordIsThePausedBitAndTheUseRecordForWhoMayUseIt) {
  CarLauncher* server = Launcher(kList);
  ASSERT_NE(UsableComponentType::Get(server), nullptr);
  // Slot 2 alone may use the launcher, so the records for slots 2 and 9 differ in the use part.
  UsableComponentType::Get(server)->enabledMask = 1u << 2;
  auto Write = [&](i32 slot) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    SnapshotContext context;
    context.clientSlot = slot;
    server->WriteNetState(context, out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  };
  // Running (paused 0), then the sticky flag 0 for a player who may not use it.
  const std::vector<u8> refused = Write(9);
  EXPECT_EQ(refused, (std::vector<u8>{0x00, 0x00}));
  const std::vector<u8> granted = Write(2);
  // The allowed player's record is longer because the use record follows its flag.
  ASSERT_GT(granted.size(), refused.size());

  CarLauncher* client = Launcher(kList, true);
  auto Read = [&](const std::vector<u8>& record) {
    // The stream takes a mutable pointer, hence the cast, though here it is only read from.
    BitStream in(const_cast<u8*>(record.data()), static_cast<u32>(record.size())), readCopy;
    BitStreamDelta delta(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(SnapshotContext(), delta);
  };
  const bool before = client->Paused();
  // The pause belongs to the server, and a replica learns of it from the record; a local change
  // would let the two drift apart.
  client->Toggle();  // a replica's use changes nothing
  EXPECT_EQ(client->Paused(), before);
  ASSERT_TRUE(Read(granted));
  EXPECT_FALSE(client->Paused());
  EXPECT_NE(UsableComponentType::Get(client), nullptr);
  ASSERT_TRUE(Read(refused));
  // The earlier record left the component in place, so this one, written for a player without
  // permission, is what removed it.
  EXPECT_EQ(UsableComponentType::Get(client), nullptr);
  const std::vector<u8> cut(granted.begin(), granted.begin() + 1);
  // One byte still holds the paused flag, but the rest of the record is gone and the read must
  // report failure.
  EXPECT_FALSE(Read(cut));

  // The paused flag comes first: a paused launcher writes 1.
  server->Toggle();
  const std::vector<u8> paused = Write(9);
  // The first bit written lands in the top bit of the first byte. The mask leaves out the bits
  // after it, which belong to other fields.
  EXPECT_EQ(paused[0] & 0x80, 0x80);
  ASSERT_TRUE(Read(paused));
  EXPECT_TRUE(client->Paused());
}

}  // namespace
}  // namespace Game_WorldEntities_CarLauncher_test
