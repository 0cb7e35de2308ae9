// The decorations' answer whether a part is beyond the sound listener: farther than its "work_sound"
// cue carries (in sound space), always for a part without that cue, never without a sound system.
#include "Game/App/DecorationServicesSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/App/GameLogic.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/Control/PlayerControl.h"

namespace Game_App_DecorationServicesSetup_test {
namespace {

const char* const kHumDefs = R"(
Def.HummingDecor = { class = "CarPart", work_sound = "hum" }
)";

class DecorationListener : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kHumDefs);
    StartYard();
  }
};

TEST_F(DecorationListener, APartIsBeyondTheListenerPastItsWorkSoundsReach) {
  const auto beyond = GetDecorationServices().beyondListener;
  ASSERT_NE(beyond, nullptr) << "installed at start-up";
  EngineEntity* humming = Make("HummingDecor", At(Vec3(0, 0, 0)), nullptr);
  EngineEntity* silent = Make("Decor", At(Vec3(0, 0, 0)), nullptr);
  ASSERT_TRUE(humming && silent);
  EXPECT_FALSE(beyond(*humming)) << "no sound system: nothing is beyond it";
  FakeSoundSystem sound;
  sound.cueReach[NameTable::Intern(StringView("hum"))] = 10.0f;
  const f32 k = Sound_HackDistanceScale.value.f;
  ASSERT_GT(k, 0.0f);
  struct Case {
    f32 x;  // the part's distance from the listener in world units
    bool beyond;
  };
  for (const Case& c : {Case{0.0f, false}, Case{9.5f, false}, Case{10.5f, true}, Case{40.0f, true}}) {
    sound.listener = Vec3(0, 0, 0);
    humming->SetTransform(At(Vec3(c.x, 0, 0)));
    EXPECT_EQ(beyond(*humming), c.beyond) << c.x;
  }
  // The listener stands in sound space: a part at the listener's sound-space point is at it.
  sound.listener = Vec3(40.0f * k, 0, 0);
  EXPECT_FALSE(beyond(*humming));
  EXPECT_TRUE(beyond(*silent)) << "a part without a work sound has no reach";
}

// A far decoration of the local player's own car keeps its work sound: only that car counts as local.
TEST_F(DecorationListener, OnlyTheLocalPlayersCarIsLocal) {
  const auto local = GetDecorationServices().localPlayerCar;
  ASSERT_NE(local, nullptr) << "installed at start-up";
  Car* mine = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* other = MakeCar(Vec3(10, 0.3f, 0), false, false);
  ASSERT_TRUE(mine && other);
  EXPECT_FALSE(local(*mine)) << "nobody drives it yet";
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
  PlayerControl::SV_SetPlayerControlledEntity(0, mine);
  EXPECT_TRUE(local(*mine));
  EXPECT_FALSE(local(*other));
  PlayerControl::Reset();
}

}  // namespace
}  // namespace Game_App_DecorationServicesSetup_test
