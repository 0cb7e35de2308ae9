// The character's hit shapes from its model's collision data: made at spawn on their bones, gone while
// it sits in a car and back when it climbs out, and the body part a shot strikes through them.
#include "../CharacterRigFixture.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Car/Car.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Durnvale_Character_DvCharacterHitShapes_test {
namespace {

class CharacterHitShapes : public CharacterRigFixture {
 protected:
  void SetUp() override {
    CharacterRigFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Car::s_class);
    ASSERT_EQ(Run("Def = { shot = { model = 'models/characters/rig', damageable = true, health = 100 },"
                  "        bare = { damageable = true, health = 100 }, car = {},"
                  "        packed = { jetpack_entity = 'pack' }, pack = { model = 'models/characters/rig' } }"),
              "ok");
    AddDefs({"shot", "bare", "packed"}, &DvCharacter::s_class);
    AddDefs({"pack"}, &BaseEntity::s_class);
    AddDefs({"car"}, &Car::s_class);
    InstallCharacterDamageStep();
  }
  void TearDown() override {
    PlayerControl::Reset();
    CharacterRigFixture::TearDown();
  }
  // The first hit object a ray along x at height y and depth z meets.
  CollisionObject* RayAt(f32 y, f32 z = 0.0f) {
    return HitObjects::RayClosest(hitWorld, Vec3(-20, y, z), Vec3(20, y, z), 0xFFFFFFFFu);
  }
  u32 HitObjectCount(const EngineEntity* e) const {
    const HitCollisionComponent* h = e->GetHitCollision();
    return h ? h->entries.Size() : 0;
  }
};

TEST_F(CharacterHitShapes, TheModelsHitShapesFollowTheirBonesFromTheSpawn) {
  DvCharacter* c = Spawn("shot");
  // The three hit-group shapes; the physics shape on the spine makes none.
  ASSERT_EQ(HitObjectCount(c), 3u);
  const HitCollisionComponent* h = c->GetHitCollision();
  EXPECT_EQ(h->entries[0].bone, static_cast<i32>(CharacterRig::kRoot));
  EXPECT_EQ(h->entries[1].bone, static_cast<i32>(CharacterRig::kHand));
  EXPECT_EQ(h->entries[2].bone, static_cast<i32>(CharacterRig::kMast));
  EXPECT_EQ(RayAt(0.8f), h->entries[0].object);
  EXPECT_EQ(static_cast<EngineEntity*>(Physics::ResolveHitOwner(RayAt(0.8f), nullptr).owner), c);
  // A character without a model has nothing to be hit by.
  EXPECT_EQ(HitObjectCount(Spawn("bare", Vec3(0, 0, 10))), 0u);
  // A jetpack of a model with collision data can be shot off the back of one that has none.
  DvCharacter* packed = Spawn("packed", Vec3(0, 0, 20));
  EXPECT_EQ(HitObjectCount(packed), 0u);
  const EngineEntity* jetpack = EntityIdTable::Get(packed->m_jetpack);
  ASSERT_NE(jetpack, nullptr);
  EXPECT_EQ(HitObjectCount(jetpack), 3u);
}

// A character that walked on is shot where it stands now, across the frame's physics steps that keep
// the hit world's broadphase up (its resting shapes go back to the fixed tree).
TEST_F(CharacterHitShapes, AMovedCharactersShapesAreFoundWhereItWent) {
  DvCharacter* c = Spawn("shot");
  ASSERT_EQ(HitObjectCount(c), 3u);
  Physics::RegisterFrameHitWorld(hitWorld);
  Transform to = c->GetTransform();
  to.position = Vec3(0, 0, 6);
  c->SetTransform(to);
  const CollisionObject* body = c->GetHitCollision()->entries[0].object;
  const CollisionObject* hand = c->GetHitCollision()->entries[1].object;
  for (int frame = 0; frame < 3; ++frame) Physics::StepRegisteredWorlds(1.0f / 30.0f);
  Physics::UnregisterFrameHitWorld(hitWorld);
  EXPECT_EQ(RayAt(0.8f, 6.0f), body);
  EXPECT_EQ(RayAt(1.3f, 6.0f), hand);
  EXPECT_EQ(RayAt(0.8f, 0.0f), nullptr) << "nothing is left where it stood";
  const auto* proxy = static_cast<const HitProxy*>(body->m_object.getBroadphaseHandle());
  EXPECT_EQ(proxy->m_stage, HitProxy::kFixedStage);
}

TEST_F(CharacterHitShapes, TheShapesLeaveWithTheDriverAndComeBackWhenItClimbsOut) {
  DvCharacter* c = Spawn("shot");
  PlayerControl::SV_SetPlayerControlledEntity(1, c);
  Transform at = Transform::Identity();
  at.position = Vec3(0, 0, 30);
  EngineEntity* car =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class, Guid(), 0, 3,
                                     nullptr, at, ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  ASSERT_TRUE(c->TryEnterCar(car, g_FrameTimer.gameTime));
  EXPECT_EQ(HitObjectCount(c), 0u);
  EXPECT_EQ(RayAt(0.8f), nullptr);
  c->OnExitCar(Vec3(0, 0, 5));
  ASSERT_EQ(HitObjectCount(c), 3u);
  // Built again where the character stands now.
  EXPECT_EQ(RayAt(0.8f), nullptr);
  EXPECT_EQ(RayAt(0.8f, 5.0f), c->GetHitCollision()->entries[0].object);
  // A second build while the shapes are there makes no second set.
  DvCharacter::BuildHitCollision(*c);
  EXPECT_EQ(HitObjectCount(c), 3u);
}

TEST_F(CharacterHitShapes, AShotThroughTheHandShapeTakesTheHandsPart) {
  DvCharacter* c = Spawn("shot");
  c->m_params.bodyParts[1] = {u64{1} << CharacterRig::kHand, 0.5f};
  c->m_params.bodyParts[3] = {u64{1} << CharacterRig::kRoot, 2.0f};
  DvCharacter* shooter = Spawn("bare", Vec3(0, 0, 10));
  auto hit = [&](f32 y) {
    const f32 before = HealthComponent::GetHealth(c);
    DamageInfo d(shooter, shooter, 10.0f, DMG_DIRECT);
    d.hitObject = RayAt(y);
    HealthComponent::ApplyDamageToEntity(c, d);
    return before - HealthComponent::GetHealth(c);
  };
  EXPECT_NEAR(hit(1.3f), 5.0f, 1e-4f);   // the hand
  EXPECT_NEAR(hit(0.8f), 20.0f, 1e-4f);  // the body
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterHitShapes_test
