// The plasma laser's beam on real bodies: the trace that stops it at the first body (what lies behind
// a wall lives), the kill of what lies in the thin cylinder around it, friends spared unless they take
// friendly damage, nothing killed by a client's copy, the whiz cue of a listener near the beam, and
// what the beam shows: its muzzle flash near its start and the impact on the surface it stops on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/PlasmaLaser.h"

namespace Game_GameEntity_PlasmaLaserBeam_test {
namespace {

class PlasmaLaserBeamTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    boxDef = Def(BaseEntity::s_class, "box_def");
    boxDef->solidType = 2;
    boxDef->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    laserDef = Def(PlasmaLaser::s_class, "laser_def",
                   "laser_range = 30, laser_radius = 0.5, whiz_sound = 'laser_whiz', whiz_sound_radius = 5");
  }
  // A laser at `at` (its fire point: no model, so the entity itself) in relationship group 1.
  PlasmaLaser* Laser(const Vec3& at) {
    auto* l = static_cast<PlasmaLaser*>(Make(*laserDef, "laser", at));
    l->SetRelationshipGroup(1);
    return l;
  }
  // A 2 m box with a body; damageable with 500 health when `group` is not negative.
  BaseEntity* Box(const Vec3& at, i32 group = 2) {
    auto* e = static_cast<BaseEntity*>(Make(*boxDef, "box", at));
    if (group < 0) return e;
    e->SetRelationshipGroup(group);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 500.0f;
    return e;
  }
  void TearDown() override {
    PlasmaLaser::InstallPresentation(PlasmaLaserPresentation{});
    ContentFixture::TearDown();
  }
  EntityDef* boxDef = nullptr;
  EntityDef* laserDef = nullptr;
  FakeSoundSystem sound;
};

TEST_F(PlasmaLaserBeamTest, TheBeamStopsAtTheFirstBodyAndKillsWhatItTouches) {
  // Each case its own lane, 40 m apart along z; the laser fires along +x toward (20, 0, z).
  struct Case {
    const char* name;
    f32 victimX, victimZOffset;
    bool wallFirst;
    bool dies;
  } cases[] = {
      {"on the beam", 5.0f, 0.0f, false, true},
      {"beside the beam", 5.0f, 3.0f, false, false},
      {"behind a wall", 15.0f, 0.0f, true, false},
      {"beyond the range", 35.0f, 0.0f, false, false},
  };
  f32 lane = 0.0f;
  for (const Case& c : cases) {
    lane += 40.0f;
    PlasmaLaser* laser = Laser(Vec3(0, 0, lane));
    if (c.wallFirst) Box(Vec3(10, 0, lane), -1);
    BaseEntity* victim = Box(Vec3(c.victimX, 0, lane + c.victimZOffset));
    const f32 health = HealthOf(victim);
    WorldEntityTally::ResetCounts();
    laser->FireBeam(Vec3(20, 0, lane));
    EXPECT_EQ(HealthOf(victim) <= 0.0f, c.dies) << c.name;
    // The battle's tally takes the health the beam took.
    EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::PlasmaLaser).amount, c.dies ? health : 0.0) << c.name;
    const f32 reach = laser->BeamEnd().x;
    if (c.wallFirst)
      EXPECT_LT(reach, 10.0f) << "the wall shortens the beam";
    else if (c.dies)
      EXPECT_LT(reach, c.victimX) << "the trace stops at the victim's near face";
    else
      EXPECT_NEAR(reach, 30.0f, 1e-3f) << c.name << ": the whole range";
    EXPECT_NEAR(laser->BeamEnd().z, lane, 1e-3f);
  }
}

TEST_F(PlasmaLaserBeamTest, FriendsLiveUnlessTheyTakeFriendlyDamageAndACopyKillsNothing) {
  PlasmaLaser* laser = Laser(Vec3());
  BaseEntity* friendCar = Box(Vec3(5, 0, 0), 3);  // groups 1 and 3 are friends
  laser->FireBeam(Vec3(20, 0, 0));
  EXPECT_EQ(HealthOf(friendCar), 500.0f);
  friendCar->m_setupFlags |= kEntityFriendlyFireResist;
  laser->FireBeam(Vec3(20, 0, 0));
  EXPECT_LE(HealthOf(friendCar), 0.0f) << "the friendly-damage flag lets the beam through";

  PlasmaLaser* copy = Laser(Vec3(0, 0, 40));
  copy->m_stateFlags |= ENTITY_REPLICA;
  BaseEntity* enemy = Box(Vec3(5, 0, 40));
  copy->FireBeam(Vec3(20, 0, 40));
  EXPECT_EQ(HealthOf(enemy), 500.0f) << "the server alone kills";
  EXPECT_LT(copy->BeamEnd().x, 5.0f) << "the copy still traces its beam";
  copy->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(PlasmaLaserBeamTest, AListenerNearTheBeamHearsTheWhizMoveWithIt) {
  PlasmaLaser* laser = Laser(Vec3());
  sound.listener = Vec3(10, 3, 0);  // 3 m above the beam's middle
  laser->FireBeam(Vec3(20, 0, 0));
  const i32 cue = laser->WhizCue();
  ASSERT_NE(cue, -1);
  const f32 scale = Sound_HackDistanceScale.value.f;
  EXPECT_NEAR(sound.Live(cue)->position.x, 10.0f * scale, 1e-3f) << "at the beam point nearest the listener";
  sound.listener = Vec3(14, 4, 0);
  laser->FireBeam(Vec3(20, 0, 0));
  EXPECT_EQ(laser->WhizCue(), cue) << "the same cue, moved";
  EXPECT_NEAR(sound.Live(cue)->position.x, 14.0f * scale, 1e-3f);
  sound.listener = Vec3(14, 6, 0);
  laser->FireBeam(Vec3(20, 0, 0));
  EXPECT_EQ(laser->WhizCue(), -1) << "6 m away: out of the 5 m radius";
  EXPECT_FALSE(sound.IsEventValid(cue));
  laser->EndBeam();
}

// What the installed presentation was asked.
struct Shown {
  std::vector<std::string> flashDefs;
  std::vector<Vec3> flashAt;
  std::vector<PlasmaLaserImpact> impacts;
};
Shown* s_shown = nullptr;

struct RecordingFlash final : PlasmaLaserFlash {
  f32 Radius() const override { return 2.0f; }
  void SetActive(bool) override {}
  void Update(u32, const Vec3& position) override { s_shown->flashAt.push_back(position); }
};

TEST_F(PlasmaLaserBeamTest, TheFlashLightsTheBeamsStartAndTheImpactMarksTheSurfaceItStopsOn) {
  Shown shown;
  s_shown = &shown;
  PlasmaLaserPresentation presentation;
  presentation.makeFlash = [](EngineEntity&, const char* def) -> std::unique_ptr<PlasmaLaserFlash> {
    s_shown->flashDefs.emplace_back(def);
    return std::make_unique<RecordingFlash>();
  };
  presentation.spawnImpact = [](const PlasmaLaserImpact& impact) { s_shown->impacts.push_back(impact); };
  PlasmaLaser::InstallPresentation(presentation);

  EntityDef* def = Def(PlasmaLaser::s_class, "flash_laser_def",
                       "laser_range = 30, laser_radius = 0.5, muzzleflash = 'beam_flash', impact_type = 'plasma'");
  auto* laser = static_cast<PlasmaLaser*>(Make(*def, "laser", Vec3()));
  EXPECT_EQ(shown.flashDefs, (std::vector<std::string>{"beam_flash"}));
  ASSERT_NE(laser->MuzzleFlash(), nullptr);

  // A wall of a known surface at x = 10: the beam stops on it and its impact is shown there.
  static Material s_stone;
  s_stone.gameMaterialIndex = 4;
  BaseEntity* wall = Box(Vec3(10, 0, 0), -1);
  btCollisionObject* object = wall->GetRigidObject()->mainBody->CollisionObject();
  ASSERT_NE(object, nullptr);
  Physics::SetShapeMaterial(object->getCollisionShape(), &s_stone);
  laser->FireBeam(Vec3(20, 0, 0));
  ASSERT_EQ(shown.impacts.size(), 1u);
  const PlasmaLaserImpact& impact = shown.impacts[0];
  EXPECT_EQ(impact.surfaceIndex, 4);
  EXPECT_EQ(impact.hitEntity, wall);
  EXPECT_NEAR(impact.position.x, laser->BeamEnd().x, 1e-4f);
  EXPECT_LT(impact.position.x, 10.0f);
  EXPECT_NEAR(impact.direction.x, 1.0f, 1e-5f);
  EXPECT_EQ(impact.impactType, NameTable::Intern(StringView("plasma")));
  // The flash sits a fifth of its radius (2) along the beam from its start.
  ASSERT_EQ(shown.flashAt.size(), 1u);
  EXPECT_NEAR(shown.flashAt[0].x, 0.4f, 1e-5f);

  // Into open space: no surface, no impact; the flash still follows the beam.
  laser->SetPos(Vec3(0, 0, 40));
  laser->FireBeam(Vec3(20, 0, 40));
  EXPECT_EQ(shown.impacts.size(), 1u);
  EXPECT_EQ(shown.flashAt.size(), 2u);
  Physics::SetShapeMaterial(object->getCollisionShape(), nullptr);
}

}  // namespace
}  // namespace Game_GameEntity_PlasmaLaserBeam_test
