// The alarm trap over a recording test drive: the local car entering the radius sets it off once
// (mobs asked for, the use allowed), staying inside does not retrigger, losing the mobs or a reset
// switches it off, nothing happens outside the test drive, and a negative distance acts as 0.
#include "Game/GameEntity/AlarmTrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ContentFixture.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/TestDriveLogic.h"

namespace Game_GameEntity_AlarmTrap_test {
namespace {

// Stands in for the game mode: it counts the trap's calls and lets a test set the number of mobs
// directly, as if they had been lost.
class RecordingTestDrive final : public TestDriveLogic {
 public:
  bool HasMobCars() const override { return mobs > 0; }
  void RequestMobCars() override {
    ++requests;
    // With no mob defined a request is still counted but brings no cars, so HasMobCars stays false
    // afterwards.
    mobs = mobDefined ? 3 : 0;
  }
  void ClearMobCars() override {
    ++clears;
    mobs = 0;
  }
  int mobs = 0, requests = 0, clears = 0;
  bool mobDefined = true;
};

// Kept at namespace scope because the playerEntity hook is a lambda without captures and has to
// read the current car.
EngineEntity* s_localCar = nullptr;

class AlarmTrapTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    trapDef = Def(AlarmTrap::s_class, "alarm_def", "alarm_distance = 5, alarm_sound = 'siren'");
    // The car starts 20 units from the trap at the origin, well outside the distance of 5, so that
    // a test begins with nobody inside.
    s_localCar = Make(*Def(BaseEntity::s_class, "car_def"), "car", Vec3(20, 0, 0));
    Gameplay().localPlayerSlot = [] { return 2; };
    Gameplay().playerEntity = [](i32 slot) { return slot == 2 ? s_localCar : nullptr; };
    TestDriveLogic::Install(&drive);
  }
  void TearDown() override {
    // The drive is a member of the fixture, so it is uninstalled before the fixture goes away.
    TestDriveLogic::Install(nullptr);
    s_localCar = nullptr;
    ContentFixture::TearDown();
  }
  AlarmTrap* Trap(EntityDef* def = nullptr) {
    return static_cast<AlarmTrap*>(Make(def ? *def : *trapDef, "trap", Vec3()));
  }
  // The mask has one bit per player slot; the local player is slot 2 here, hence bit 2.
  static bool LocalMayUse(AlarmTrap* t) { return (UsableComponentType::Get(t)->enabledMask & (1u << 2)) != 0; }
  // Moves the car and lets the trap look once. The trap acts on what it finds in Think, so moving
  // alone would trigger nothing.
  static void DriveTo(const Vec3& at, AlarmTrap* t) {
    s_localCar->SetPos(at);
    t->Think();
  }
  RecordingTestDrive drive;
  EntityDef* trapDef = nullptr;
  // A scene and models for the test that looks at the model (they outlive the world's shutdown).
  std::unique_ptr<Scene> scene;
  std::unique_ptr<entitytest::FakeModelManager> models;
};

TEST_F(AlarmTrapTest, TheLocalCarSetsItOffOnceAndLosingTheMobsEndsIt) {
  AlarmTrap* t = Trap();
  ASSERT_NE(UsableComponentType::Get(t), nullptr);
  EXPECT_FALSE(LocalMayUse(t)) << "no use before the alarm";
  // The trap is at the origin with distance 5: 6 is still outside, 4 is inside.
  DriveTo(Vec3(6, 0, 0), t);
  EXPECT_FALSE(t->AlarmOn());
  DriveTo(Vec3(4, 0, 0), t);
  EXPECT_TRUE(t->AlarmOn());
  EXPECT_EQ(drive.requests, 1);
  EXPECT_TRUE(LocalMayUse(t));
  t->Think();
  EXPECT_EQ(t->LitValue(), 1u);
  DriveTo(Vec3(3, 0, 0), t);
  EXPECT_EQ(drive.requests, 1) << "staying inside does not retrigger";
  // The mobs vanish without a call to the trap, which has to notice it by asking HasMobCars in its
  // next Think.
  drive.mobs = 0;
  t->Think();
  EXPECT_FALSE(t->AlarmOn());
  EXPECT_FALSE(LocalMayUse(t));
  // The car is still at 3, so this think sees a car inside but no entry. The trap must remember
  // that the car was already there.
  t->Think();
  EXPECT_FALSE(t->AlarmOn()) << "still inside: no new alarm without leaving";
  DriveTo(Vec3(30, 0, 0), t);
  DriveTo(Vec3(1, 0, 0), t);
  EXPECT_TRUE(t->AlarmOn()) << "leaving and entering again does";
  EXPECT_EQ(drive.requests, 2);

  // Using the trap clears the mobs; the alarm goes with them on the next think.
  UsableComponent* usable = UsableComponentType::Get(t);
  ASSERT_NE(usable->onUsed, nullptr);
  // Calls the component's callback directly with its own context, as a use by the local car would.
  usable->onUsed(usable->onUsedContext, *t, s_localCar->Handle());
  EXPECT_EQ(drive.clears, 1);
  t->Think();
  EXPECT_FALSE(t->AlarmOn());
}

TEST_F(AlarmTrapTest, AResetSwitchesEveryTrapOffAndClearsTheMobs) {
  AlarmTrap* t = Trap();
  DriveTo(Vec3(0, 0, 1), t);
  ASSERT_TRUE(t->AlarmOn());
  // The reset is static and takes no trap. One call clears the mobs once, and the trap is off
  // without a further think.
  AlarmTrap::ResetAll();
  EXPECT_FALSE(t->AlarmOn());
  EXPECT_EQ(drive.clears, 1);
  EXPECT_FALSE(LocalMayUse(t));
}

TEST_F(AlarmTrapTest, WithoutMobsOrOutsideTheTestDriveNothingLasts) {
  drive.mobDefined = false;
  AlarmTrap* t = Trap();
  // The alarm goes on although the request brought no mobs, since their absence is looked at in
  // the following think.
  DriveTo(Vec3(0, 0, 1), t);
  EXPECT_TRUE(t->AlarmOn());
  t->Think();
  EXPECT_FALSE(t->AlarmOn()) << "no mob came: off on the next frame";

  TestDriveLogic::Install(nullptr);
  AlarmTrap* outside = Trap();
  // The car is exactly at the trap, so distance cannot be the reason that the alarm stays off; the
  // absent drive is.
  DriveTo(Vec3(0, 0, 0), outside);
  EXPECT_FALSE(outside->AlarmOn());

  TestDriveLogic::Install(&drive);
  drive.mobDefined = true;
  // The distance of -5 is stored as 0. A car at 0.01 is then too far, and one at 0 still counts as
  // inside because the limit itself is included.
  AlarmTrap* tight = Trap(Def(AlarmTrap::s_class, "tight", "alarm_distance = -5"));
  EXPECT_EQ(tight->m_alarmDistance, 0.0f);
  DriveTo(Vec3(0.01f, 0, 0), tight);
  EXPECT_FALSE(tight->AlarmOn());
  DriveTo(Vec3(0, 0, 0), tight);
  EXPECT_TRUE(tight->AlarmOn()) << "only a car exactly at the trap";
}

TEST_F(AlarmTrapTest, ItsModelIsLitWhileTheAlarmIsOn) {
  scene = std::make_unique<Scene>(StringView("test"), Scene::CreationParams{});
  models = std::make_unique<entitytest::FakeModelManager>();
  models->Add("models/trap", 1, 0);
  world.SetScene(scene.get());
  AlarmTrap* t = Trap();
  t->SetModel(NameTable::Intern(StringView("models/trap")), SkinRequest{}, false);
  ASSERT_TRUE(t->HasMeshItem());
  // Reads the value from the scene's record of the mesh, which is what the trap wrote there, not
  // the trap's own state. It starts at -1 so that an unread value matches neither 0 nor 1.
  const auto lit = [&] {
    const MeshItem& item = scene->Meshes(SceneItemKind(t->m_sceneItem)).Record(t->m_sceneItem);
    f32 v = -1.0f;
    std::memcpy(&v, &item.customData[AlarmTrap::kLitSlot.row * 4 + AlarmTrap::kLitSlot.column], sizeof(v));
    return v;
  };
  t->Think();
  EXPECT_EQ(lit(), 0.0f);
  DriveTo(Vec3(0, 0, 1), t);
  ASSERT_TRUE(t->AlarmOn());
  // The value is checked after a think that begins with the alarm already on; the switching off
  // below is given the same extra think.
  t->Think();
  EXPECT_EQ(lit(), 1.0f);
  drive.mobs = 0;
  t->Think();
  ASSERT_FALSE(t->AlarmOn());
  t->Think();
  EXPECT_EQ(lit(), 0.0f) << "dark again with the alarm off";
}

}  // namespace
}  // namespace Game_GameEntity_AlarmTrap_test
