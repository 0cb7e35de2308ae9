// The refresh's sound and light lists: cabins with one idle sound share a group unless each cabin
// gets its own, an emptied group stops its cue, booster lights are listed, and a model parameter
// reaches the whole tree except parts that keep theirs.
#include <set>
#include <vector>

#include "CarTestSupport.h"

namespace Game_Car_CarSoundGroups_test {
namespace carsoundgroups_test {

using car_test::CarFixture;

std::set<const EngineEntity*> s_cabins;
std::vector<i32> s_stopped;
std::vector<const EngineEntity*> s_params;
const EngineEntity* s_keeper = nullptr;

class CarSoundGroupsTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_cabins.clear();
    s_stopped.clear();
    s_params.clear();
    CarSoundGroups().cabinIdleSound = [](const EngineEntity& p) { return s_cabins.count(&p) ? 77u : 0u; };
    CarSoundGroups().cueMaxDistance = [](u32) { return 30.0f; };
    CarSoundGroups().stopCue = [](i32 cue) { s_stopped.push_back(cue); };
    CarSoundGroups().boosterLight = [](const EngineEntity& p, CarBoosterLightInfo* out) {
      if (!s_cabins.count(&p)) return false;
      out->lightElement = 2;
      out->active = true;
      out->effect = 9;
      return true;
    };
    CarSoundGroups().keepsModelParam = [](const CarPart& p) { return &p == s_keeper; };
    CarSoundGroups().setModelParam = [](EngineEntity& e, f32) {
      s_params.push_back(&e);
      return true;
    };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
  }
  void TearDown() override {
    CarSoundGroups() = CarSoundGroupHooks{};
    s_keeper = nullptr;
    CarFixture::TearDown();
  }
  Car* m_car = nullptr;
};

TEST_F(CarSoundGroupsTest, IdleGroupsBoostersAndModelParameters) {
  ASSERT_NE(m_car, nullptr);
  s_cabins = {m_car->PartAt(0), m_car->PartAt(1)};
  m_car->RebuildIdleSoundGroups();
  ASSERT_EQ(m_car->m_idleSoundGroups.Size(), 1u);
  EXPECT_EQ(m_car->m_idleSoundGroups[0].parts.Size(), 2u);
  EXPECT_FLOAT_EQ(m_car->m_idleSoundGroups[0].maxDistanceSq, 900.0f);
  m_car->m_idleSoundGroupPerCabin = true;
  m_car->m_idleSoundGroups[0].cue = 41;
  m_car->RebuildIdleSoundGroups();
  // Each cabin its own new group; the shared one is left empty, goes, and its playing cue stops.
  EXPECT_EQ(m_car->m_idleSoundGroups.Size(), 2u);
  ASSERT_EQ(s_stopped.size(), 1u);
  EXPECT_EQ(s_stopped[0], 41);
  // No idle cabins: every group goes; none was playing.
  s_cabins.clear();
  m_car->RebuildIdleSoundGroups();
  EXPECT_TRUE(m_car->m_idleSoundGroups.Empty());
  EXPECT_EQ(s_stopped.size(), 1u);
  // Boosters.
  s_cabins = {m_car->PartAt(2)};
  EXPECT_EQ(m_car->RebuildBoosterLights(), 2);
  EXPECT_EQ(m_car->m_boosterLightCount, 1u);
  EXPECT_TRUE(m_car->m_boostersActive);
  EXPECT_EQ(m_car->m_boosterEffect, 9u);
  // The model parameter over the tree, but not to a part that keeps its own.
  s_keeper = m_car->PartAt(3);
  SetModelParamRecursive(m_car, 0.5f);
  EXPECT_EQ(s_params.size(), 1u + m_car->PartCount() - 1u);
  for (const EngineEntity* e : s_params) EXPECT_NE(e, s_keeper);
}

}  // namespace carsoundgroups_test
}  // namespace Game_Car_CarSoundGroups_test
