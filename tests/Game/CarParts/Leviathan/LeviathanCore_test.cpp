// The leviathan core on a car in a running world: radius and rate between their minima and maxima by
// the coolers left, the victims' rates by distance, first burns spread over half a second, the
// calcination ticks, a car without coolers that never burns, the rebuild when the coolers change, and
// the cooler ratio carried to a client copy, whose work effect follows it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/CarParts/Leviathan/LeviathanCore.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_CarParts_Leviathan_LeviathanCore_test {
namespace {

const char* const kCoreDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.Core = { class = "LeviathanCore", min_calcination_radius = 10, max_calcination_radius = 20,
             min_calcination_rate = 1, max_calcination_rate = 3, work_effect = "fx_core_fire" }
Def.OddCore = { class = "LeviathanCore", min_calcination_radius = 8, max_calcination_radius = 2,
                min_calcination_rate = -1, max_calcination_rate = 4 }
Def.Cooler = { class = "CarPart", is_leviathan_cooler = true }
Def.MortalCore = { class = "LeviathanCore", damageable = true, health = 100 }
)";

class LeviathanCoreTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kCoreDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    m_particles.Add("fx_core_fire", false);  // still loading: its parameters wait in the load state
  }
  // A bare car at the origin with its core at the origin and `coolers` coolers 1 m above it.
  LeviathanCore* CoreOn(Car** out, u32 coolers) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0, 0)), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    LeviathanCore* core = AsLeviathanCore(Make("Core", At(Vec3(0, 0, 0)), nullptr));
    EXPECT_NE(core, nullptr);
    EXPECT_TRUE(car->AddPart(core));
    for (u32 i = 0; i < coolers; ++i) {
      EngineEntity* c = Make("Cooler", At(Vec3(0, 1, 0)), nullptr);
      EXPECT_TRUE(car->AddPart(c));
      m_coolers.push_back(c);
    }
    *out = car;
    return core;
  }
  const LeviathanCore::Victim* VictimOf(const LeviathanCore& core, const EngineEntity* e) {
    for (const LeviathanCore::Victim& v : core.Victims())
      if (static_cast<EntityHandle>(v.entityId) == e->Handle()) return &v;
    return nullptr;
  }
  particletest::FakeParticles m_particles;
  std::vector<EngineEntity*> m_coolers;
};

TEST_F(LeviathanCoreTest, TheFireGrowsAsTheCoolersGo) {
  Car* car = nullptr;
  LeviathanCore* core = CoreOn(&car, 4);
  ASSERT_NE(core, nullptr);
  core->ReadPartParams(true);
  EXPECT_EQ(core->BaselineCoolerCount(), 4u);
  struct Step {
    u32 removed;
    f32 ratio, radius, rate;
  } steps[] = {{0, 1.0f, 10.0f, 1.0f}, {2, 0.5f, 15.0f, 2.0f}, {4, 0.0f, 20.0f, 3.0f}};
  u32 gone = 0;
  for (const Step& s : steps) {
    while (gone < s.removed) ASSERT_TRUE(car->RemovePart(m_coolers[gone++]));
    core->ReadPartParams(false);
    EXPECT_FLOAT_EQ(core->CoolerRatio(), s.ratio) << s.removed;
    EXPECT_FLOAT_EQ(core->Radius(), s.radius) << s.removed;
    EXPECT_FLOAT_EQ(core->Rate(), s.rate) << s.removed;
  }
  // A recount takes what is left as the new baseline: none, so nothing burns.
  core->ReadPartParams(true);
  EXPECT_EQ(core->BaselineCoolerCount(), 0u);
  EXPECT_TRUE(core->Victims().Empty());
}

TEST_F(LeviathanCoreTest, VictimsBurnByDistanceFromSpreadStarts) {
  Car* car = nullptr;
  LeviathanCore* core = CoreOn(&car, 2);
  ASSERT_NE(core, nullptr);
  EngineEntity* edge = Make("TestCabin", At(Vec3(10, 0, 0)), nullptr);
  EngineEntity* outside = Make("TestCabin", At(Vec3(10.5f, 0, 0)), nullptr);
  ASSERT_TRUE(car->AddPart(edge));
  ASSERT_TRUE(car->AddPart(outside));
  core->ReadPartParams(true);
  ASSERT_FLOAT_EQ(core->Radius(), 10.0f);
  const LeviathanCore::Victim* self = VictimOf(*core, car);
  const LeviathanCore::Victim* atCore = VictimOf(*core, core);
  const LeviathanCore::Victim* cooler = VictimOf(*core, m_coolers[0]);
  const LeviathanCore::Victim* atEdge = VictimOf(*core, edge);
  ASSERT_TRUE(self && atCore && cooler && atEdge);
  EXPECT_EQ(VictimOf(*core, outside), nullptr);
  EXPECT_FLOAT_EQ(self->rate, 1.0f);
  EXPECT_FLOAT_EQ(atCore->rate, 1.0f);
  EXPECT_FLOAT_EQ(cooler->rate, 0.99f);
  EXPECT_FLOAT_EQ(atEdge->rate, 0.0f);
  std::set<f64> starts;
  for (const LeviathanCore::Victim& v : core->Victims()) {
    EXPECT_GE(v.nextTime, 100.0);
    EXPECT_LT(v.nextTime, 100.5);
    starts.insert(v.nextTime);
  }
  EXPECT_EQ(starts.size(), static_cast<size_t>(core->Victims().Size()));

  // The car heats from its first tick on, 0.5 s apart, each add held for 5 s.
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(car);
  ASSERT_NE(heat, nullptr);
  heat->SetRange(0.0f, -1.0f, 1.0f, 100.0);
  g_FrameTimer.gameTime = 100.5;
  core->Think();
  const f32 first = heat->Level(100.5);
  EXPECT_GT(first, 0.0f);
  EXPECT_DOUBLE_EQ(VictimOf(*core, car)->nextTime, 101.0);
  g_FrameTimer.gameTime = 100.75;
  core->Think();
  EXPECT_FLOAT_EQ(heat->Level(100.75), first);  // not due yet
  g_FrameTimer.gameTime = 101.0;
  core->Think();
  EXPECT_NEAR(heat->Level(101.0), first + 0.5f * 0.01f, 1e-5f);
}

TEST_F(LeviathanCoreTest, ItsThinkRebuildsWhenTheCoolersChange) {
  Car* car = nullptr;
  LeviathanCore* core = CoreOn(&car, 2);
  ASSERT_NE(core, nullptr);
  core->Think();  // the first sight of its car counts the baseline
  EXPECT_EQ(core->BaselineCoolerCount(), 2u);
  EXPECT_FLOAT_EQ(core->CoolerRatio(), 1.0f);
  ASSERT_TRUE(car->RemovePart(m_coolers[1]));
  core->Think();
  EXPECT_EQ(core->BaselineCoolerCount(), 2u);
  EXPECT_FLOAT_EQ(core->CoolerRatio(), 0.5f);
  EXPECT_FLOAT_EQ(core->Radius(), 15.0f);
}

TEST_F(LeviathanCoreTest, KeysAreKeptInOrder) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  LeviathanCore* core = AsLeviathanCore(Make("OddCore", At(Vec3(0, 0, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(core));
  ASSERT_TRUE(car->AddPart(Make("Cooler", At(Vec3(0, 0, 0)), nullptr)));
  core->ReadPartParams(true);
  // The maximum radius is raised to the minimum, the negative minimum rate to 0.
  EXPECT_FLOAT_EQ(core->Radius(), 8.0f);
  EXPECT_FLOAT_EQ(core->Rate(), 0.0f);
}

TEST_F(LeviathanCoreTest, ClientsFollowTheCoolerRatio) {
  Car* car = nullptr;
  LeviathanCore* server = CoreOn(&car, 4);
  ASSERT_NE(server, nullptr);
  server->ReadPartParams(true);
  ASSERT_TRUE(car->RemovePart(m_coolers[0]));
  server->ReadPartParams(false);
  LeviathanCore* client = AsLeviathanCore(Make("Core", At(Vec3(0, 0, 0)), nullptr));
  ASSERT_NE(client, nullptr);
  client->m_stateFlags |= ENTITY_REPLICA;
  auto send = [&](LeviathanCore& from) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext c;
    from.WriteNetState(c, w);
    BitStream in(out.data, out.BytesUsed()), copy2;
    in.bitsUsed = out.bitsUsed;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    return client->ReadNetState(c, r) && !r.failed;
  };
  ASSERT_TRUE(send(*server));
  EXPECT_FLOAT_EQ(client->CoolerRatio(), 0.75f);
  // The client never rebuilds: its own part parameters change nothing.
  client->ReadPartParams(true);
  EXPECT_FLOAT_EQ(client->CoolerRatio(), 0.75f);
  client->Think();
  const EffectEntity* fx = EffectEntity::FromHandle(client->WorkEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_FLOAT_EQ(fx->GetFirstUserParam(), 0.25f);
  client->m_stateFlags &= ~ENTITY_REPLICA;
}

// The car's parts refresh lists its cores: while one lives the car lives (one without health never
// dies); once every listed core is dead the car dies with them.
TEST_F(LeviathanCoreTest, TheCarDiesWhenItsCoresAreDead) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  LeviathanCore* core = AsLeviathanCore(Make("MortalCore", At(Vec3(0, 0, 0)), nullptr));
  ASSERT_TRUE(core && car->AddPart(core));
  HealthComponent* health = HealthComponentType::Get(core);
  ASSERT_NE(health, nullptr);
  ASSERT_GT(health->Health(), 0.0f);
  car->RefreshParts(true);
  ASSERT_EQ(car->m_leviathanCores.Size(), 1u);
  EXPECT_FALSE(car->IsKilled()) << "a live core";
  health->resists.health = 0.0f;
  car->RefreshParts(false);
  EXPECT_TRUE(car->IsKilled()) << "its only core is dead";
  Car* other = nullptr;
  ASSERT_NE(CoreOn(&other, 0), nullptr);
  other->RefreshParts(true);
  ASSERT_EQ(other->m_leviathanCores.Size(), 1u);
  EXPECT_FALSE(other->IsKilled()) << "a core without health";
}

}  // namespace
}  // namespace Game_CarParts_Leviathan_LeviathanCore_test
