// The car's view-side rules and perk hooks: the stealth detection radius, hiding a stealthed enemy for the
// viewer (34 m seen, 36 m hidden, shown again once stealth ends, always-hidden parts), the controlled
// entity's states, camera transparency tests, the half-grounded flag, the wall hack, the kind damage
// bonus, the part-use hook; and the leviathan focus (cylinder and cone candidates, the lock after the
// focus time, a locked target dropped behind a wall).
#include <vector>

#include "Game/Entity/DamageInfo.h"
#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarVisibility_test {
namespace carview_test {

using car_test::CarFixture;

EngineEntity* s_viewer = nullptr;
std::vector<std::pair<EntityHandle, bool>> s_hides;
u32 s_sight = 0;
u32 s_leaves = 0;
Vec3 s_camera, s_lookAt;

class CarView : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_saved = Gameplay();
    s_viewer = nullptr;
    s_hides.clear();
    s_sight = 0;
    s_leaves = 0;
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerInUse = [](i32 slot) { return slot == 0; };
    Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_viewer : nullptr; };
    Gameplay().lineOfSight = [](const EngineEntity*, const EngineEntity*) { return s_sight; };
    CarBehaviour().hide = [](EngineEntity& e, bool hidden) { s_hides.push_back({e.Handle(), hidden}); };
    CarBehaviour().leaveStealth = [](Car&, EngineEntity*) { ++s_leaves; };
    CarBehaviour().camera = [](Vec3* p, Vec3* l) {
      *p = s_camera;
      *l = s_lookAt;
      return true;
    };
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    Gameplay() = m_saved;
    CarBehaviour() = CarBehaviourHooks{};
    CarFixture::TearDown();
  }
  Car* CarAt(const Vec3& at, i32 group) {
    Car* car = MakeCar(at);
    EXPECT_NE(car, nullptr);
    if (car) {
      EXPECT_TRUE(car->SetRelationshipGroup(group));
    }
    return car;
  }
  static bool LastHide(const EngineEntity* e, bool* hidden) {
    for (auto it = s_hides.rbegin(); it != s_hides.rend(); ++it)
      if (it->first == e->Handle()) {
        *hidden = it->second;
        return true;
      }
    return false;
  }
  GameplayHooks m_saved;
};

TEST_F(CarView, DetectionRadiusFollowsTheSpeed) {
  CarStealthState s;
  s.detectionRadius = 10.0f;
  s.maxDetectionRadius = 50.0f;
  s.speedForMin = 20.0f;
  s.speedForMax = 60.0f;
  struct Case {
    f32 speed, radius;
  } cases[] = {{0, 10}, {20, 10}, {40, 30}, {60, 50}, {90, 50}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(StealthDetectionRadius(s, c.speed), c.radius) << c.speed;
  s.speedForMin = s.speedForMax = 30.0f;
  EXPECT_FLOAT_EQ(StealthDetectionRadius(s, 40.0f), 50.0f);
  s.speedForMax = 0.0f;
  EXPECT_FLOAT_EQ(StealthDetectionRadius(s, 40.0f), 10.0f);
}

TEST_F(CarView, AStealthedEnemyIsHiddenBeyondTheRadiusAndShownWhenItEnds) {
  Car* viewer = CarAt(Vec3(0, 0.3f, 0), 1);
  Car* enemy = CarAt(Vec3(34, 0.3f, 0), 2);
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(enemy, nullptr);
  s_viewer = viewer;
  enemy->m_stealth.level = 0.9f;
  enemy->UpdateVisibility(false);
  EXPECT_FALSE(enemy->m_viewHidden) << "34 m: within 35";
  Transform t = enemy->GetTransform();
  t.position.x = 36.0f;
  enemy->SetTransform(t);
  enemy->UpdateVisibility(false);
  EXPECT_TRUE(enemy->m_viewHidden);
  bool hidden = false;
  ASSERT_TRUE(LastHide(enemy->PartAt(0), &hidden));
  EXPECT_TRUE(hidden) << "the tree hides with the car";
  // A friend of the viewer is never hidden.
  ASSERT_TRUE(enemy->SetRelationshipGroup(1));
  enemy->UpdateVisibility(false);
  EXPECT_FALSE(enemy->m_viewHidden);
  ASSERT_TRUE(enemy->SetRelationshipGroup(2));
  enemy->UpdateVisibility(false);
  ASSERT_TRUE(enemy->m_viewHidden);
  // Stealth ends: shown again in the same update, except a part that is always hidden.
  CarBehaviour().alwaysHidden = [](const CarPart& part) { return part.kind == kWheelRegular; };
  enemy->m_stealth.level = 0.0f;
  s_hides.clear();
  enemy->UpdateVisibility(false);
  EXPECT_FALSE(enemy->m_viewHidden);
  ASSERT_TRUE(LastHide(enemy, &hidden));
  EXPECT_FALSE(hidden);
  for (u32 i = 0; i < enemy->PartCount(); ++i) {
    ASSERT_TRUE(LastHide(enemy->PartAt(i), &hidden));
    EXPECT_EQ(hidden, enemy->PartAt(i)->kind == kWheelRegular) << i;
  }
  // No local player: every car counts as the viewer's friend.
  Gameplay().localPlayerSlot = [] { return -1; };
  enemy->m_stealth.level = 1.0f;
  enemy->UpdateVisibility(false);
  EXPECT_FALSE(enemy->m_viewHidden);
}

TEST_F(CarView, TheControlledEntityReturnsOverTheKillCamTime) {
  Car* car = CarAt(Vec3(0, 0.3f, 0), 1);
  Car* missile = CarAt(Vec3(10, 0.3f, 0), 1);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(missile, nullptr);
  CarBehaviour().cruiseMissileKillCamTime = [] { return 2.0f; };
  car->m_controlledEntity = Game::MakeEntityReference(missile);
  car->UpdateControlledEntity();
  EXPECT_EQ(car->m_controlledEntityMode, 1);
  EXPECT_EQ(car->GetControlledEntity(), missile);
  missile->Remove();
  car->UpdateControlledEntity();
  EXPECT_EQ(car->m_controlledEntityMode, 2);
  g_FrameTimer.gameTime += 1.9;
  car->UpdateControlledEntity();
  EXPECT_EQ(car->m_controlledEntityMode, 2);
  g_FrameTimer.gameTime += 0.2;
  car->UpdateControlledEntity();
  EXPECT_EQ(car->m_controlledEntityMode, 0);
  // A wreck drops it at once.
  car->m_controlledEntity = Game::MakeEntityReference(CarAt(Vec3(20, 0.3f, 0), 1));
  car->UpdateControlledEntity();
  ASSERT_EQ(car->m_controlledEntityMode, 1);
  car->m_wreck = true;
  car->UpdateControlledEntity();
  EXPECT_EQ(car->m_controlledEntityMode, 0);
  EXPECT_EQ(car->GetControlledEntity(), nullptr);
}

TEST_F(CarView, CameraTestsAndTransparency) {
  Car* own = CarAt(Vec3(0, 0.3f, 0), 1);
  Car* other = CarAt(Vec3(0, 0.3f, -8), 1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  s_viewer = own;
  // Inside the own car, looking up: transparent; tilted down: not.
  s_camera = Vec3(0, 1.5f, 0);
  s_lookAt = Vec3(0, 3.0f, -1.0f);
  EXPECT_TRUE(own->IsCameraInside());
  s_lookAt = Vec3(0, 1.0f, -5.0f);
  EXPECT_FALSE(own->IsCameraInside());
  EXPECT_FALSE(other->IsCameraInside()) << "only the viewed car";
  // Another car's part within 5 of the camera blocks the view.
  s_camera = Vec3(0, 1.0f, -4.0f);
  s_lookAt = Vec3(0, 1.0f, -20.0f);
  EXPECT_TRUE(other->BlocksCameraView());
  EXPECT_FALSE(own->BlocksCameraView());
  s_camera = Vec3(0, 1.0f, 100.0f);
  EXPECT_FALSE(other->BlocksCameraView());
  // The transparency moves by 3 per second toward its target.
  s_camera = Vec3(0, 1.0f, -4.0f);
  other->UpdateTransparency(0.1f, true);
  EXPECT_NEAR(other->m_transparency, 0.7f, 1e-5f);
  other->UpdateTransparency(1.0f, true);
  EXPECT_NEAR(other->m_transparency, 0.2f, 1e-5f);
  other->UpdateTransparency(0.1f, false);
  EXPECT_EQ(other->m_transparency, 1.0f);
}

TEST_F(CarView, HalfGroundedCountsHalfTheWheelsRoundedUp) {
  Car* car = CarAt(Vec3(0, 0.3f, 0), 1);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  car->m_contacts.wheels.Resize(4);
  for (u32 touching : {0u, 1u, 2u, 4u}) {
    for (u32 i = 0; i < 4; ++i) car->m_contacts.wheels[i].ground.touching = i < touching;
    car->UpdateHalfGrounded(false);
    EXPECT_EQ(car->m_halfGrounded, touching >= 2) << touching;
  }
}

TEST_F(CarView, PerkHooks) {
  PerkDef hack;
  hack.mechanics = PerkMechanic::WALL_HACK;
  Car* car = CarAt(Vec3(0, 0.3f, 0), 1);
  Car* friendCar = CarAt(Vec3(10, 0.3f, 0), 1);
  Car* enemy = CarAt(Vec3(20, 0.3f, 0), 2);
  ASSERT_NE(enemy, nullptr);
  car->perk.def = &hack;
  car->perk.stack = 1;
  EXPECT_FALSE(car->SeesThroughWalls(enemy)) << "stack 1";
  car->perk.stack = 2;
  EXPECT_TRUE(car->SeesThroughWalls(enemy));
  EXPECT_FALSE(car->SeesThroughWalls(friendCar));
  EXPECT_FALSE(car->SeesThroughWalls(enemy->PartAt(0))) << "a part of the enemy is no car";
  // The rat master's bonus never reaches kind 3; the broodmother's counts over the ground plane.
  PerkDef rats;
  rats.mechanics = PerkMechanic::RATMASTER;
  rats.perk_damage_mul = 0.25f;
  car->perk.def = &rats;
  car->m_kindDamageBonus[0] = 0.5f;
  car->m_kindDamageBonus[3] = 0.5f;
  EXPECT_FLOAT_EQ(car->GetKindDamageBonus(enemy, 0, true), 0.75f);
  EXPECT_FLOAT_EQ(car->GetKindDamageBonus(enemy, 0, false), 0.5f);
  EXPECT_FLOAT_EQ(car->GetKindDamageBonus(enemy, 3, true), 0.5f);
  CarHeroDef brood;
  brood.mechanics = CarHeroMechanics::Broodmother;
  brood.param = 10.0f;
  brood.hero_damage_mul = 0.3f;
  car->m_hero.def = &brood;
  car->m_hero.active = true;
  Transform t = enemy->GetTransform();
  t.position = Vec3(9.9f, 50.0f, 0);
  enemy->SetTransform(t);
  EXPECT_FLOAT_EQ(car->GetKindDamageBonus(enemy, 3, true), 0.8f) << "9.9 m away, 50 m above";
  t.position = Vec3(10.1f, 0.3f, 0);
  enemy->SetTransform(t);
  EXPECT_FLOAT_EQ(car->GetKindDamageBonus(enemy, 3, true), 0.5f);
  // A use breaks stealth, except a stealth shooter within its timer.
  car->m_stealth.active = car->m_stealth.hasModule = true;
  car->m_stealth.moduleEntity = car->PartAt(0)->Handle();
  EXPECT_TRUE(car->IsInStealth());
  EXPECT_TRUE(static_cast<const BaseEntity*>(car)->IsStealthed()) << "what entity code asks of any entity";
  car->OnPartUsed(car->PartAt(1), 0, 0, 0);
  EXPECT_EQ(s_leaves, 1u);
  PerkDef shooter;
  shooter.mechanics = PerkMechanic::STEALTH_SHOOTER;
  car->perk.def = &shooter;
  car->perk.timer = g_FrameTimer.gameTime + 1.0;
  car->OnPartUsed(car->PartAt(1), 0, 0, 0);
  EXPECT_EQ(s_leaves, 1u);
  // A drift-flagged part is boosted while the wild drift runs.
  PerkDef drift;
  drift.mechanics = PerkMechanic::WILD_DRIFT;
  car->perk.def = &drift;
  car->PartAt(1)->referenceWheelFlag = 1;
  EXPECT_TRUE(car->IsDriftBoostedPart(car->PartAt(1)));
  EXPECT_FALSE(car->IsDriftBoostedPart(car->PartAt(2)));
  car->perk.timer = g_FrameTimer.gameTime;
  EXPECT_FALSE(car->IsDriftBoostedPart(car->PartAt(1)));
}

class CarFocus : public CarView {
 protected:
  Car* Leviathan() {
    Car* car = CarAt(Vec3(0, 0.3f, 0), 1);
    car->m_carClass = 1;
    // The car looks along -z.
    car->m_controlState.aimOffset = car->GetWorldCenter() - car->GetTransform().position + Vec3(0, 0, -100);
    return car;
  }
  Car* Target(const Vec3& at) {
    Car* t = CarAt(at, 2);
    AggroTargetComponentType::GetOrAdd(t);
    return t;
  }
};

TEST_F(CarFocus, CylinderAndConeCandidates) {
  CVar* type = CVar::Find("car_leviathanLockType");
  type->SetInt(1);
  Car* car = Leviathan();
  ASSERT_NE(car, nullptr);
  const Vec3 o = car->GetWorldCenter();
  const Vec3 d(0, 0, -1);
  Car* near = Target(o + Vec3(7.9f, 0, -399.0f) - Vec3(0, 0, 0));
  near->m_centreOffset = Vec3();
  EXPECT_EQ(car->FindFocusCandidate(o, d), near) << "7.9 off the ray";
  Transform t = near->GetTransform();
  t.position.x += 0.2f;
  near->SetTransform(t);
  EXPECT_EQ(car->FindFocusCandidate(o, d), nullptr) << "8.1 off the ray";
  // Behind the car: never.
  t.position = o + Vec3(0, 0, 20);
  near->SetTransform(t);
  EXPECT_EQ(car->FindFocusCandidate(o, d), nullptr);
  // The cone beats the cylinder; among cone targets the better aligned wins.
  type->SetInt(2);
  t.position = o + Vec3(5, 0, -50);  // cylinder only (about 5.7 degrees)
  near->SetTransform(t);
  EXPECT_EQ(car->FindFocusCandidate(o, d), near);
  Car* cone = Target(o + Vec3(1, 0, -100));  // about 0.6 degrees
  cone->m_centreOffset = Vec3();
  EXPECT_EQ(car->FindFocusCandidate(o, d), cone);
  Car* straight = Target(o + Vec3(0.2f, 0, -300));
  straight->m_centreOffset = Vec3();
  EXPECT_EQ(car->FindFocusCandidate(o, d), straight);
  // One the scripts made untargetable is passed over.
  straight->m_stateFlags |= kEntityStateNotTargetable;
  EXPECT_EQ(car->FindFocusCandidate(o, d), cone);
  straight->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  // A blocked line of sight hides a candidate.
  s_sight = 0x10;
  EXPECT_EQ(car->FindFocusCandidate(o, d), nullptr);
  type->SetInt(2);
}

TEST_F(CarFocus, TheSameTargetLocksAfterTheFocusTime) {
  CVar::Find("car_leviathanLockType")->SetInt(1);
  Car* car = Leviathan();
  ASSERT_NE(car, nullptr);
  Car* target = Target(car->GetWorldCenter() + Vec3(0, 0, -50));
  target->m_centreOffset = Vec3();
  car->m_focusActive = true;
  car->UpdateLeviathanFocus();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_focusTarget), target);
  EXPECT_EQ(Game::ResolveEntityReference(car->m_lockedTarget), nullptr);
  g_FrameTimer.gameTime += 1.2;
  car->UpdateLeviathanFocus();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_lockedTarget), nullptr);
  g_FrameTimer.gameTime += 0.1;
  car->UpdateLeviathanFocus();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_lockedTarget), target) << "1.25 s under the view";
  // Behind a wall it is dropped at once, unless the wall hack sees it.
  s_sight = 0x10;
  PerkDef hack;
  hack.mechanics = PerkMechanic::WALL_HACK;
  car->perk.def = &hack;
  car->perk.stack = 2;
  car->UpdateLeviathanFocus();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_lockedTarget), target);
  car->perk.stack = 0;
  car->UpdateLeviathanFocus();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_lockedTarget), nullptr);
  // No candidate in mode 3: the end time moves forward every frame.
  const f64 end = car->m_focusEndTime;
  g_FrameTimer.gameTime += 0.5;
  car->UpdateLeviathanFocus();
  EXPECT_GT(car->m_focusEndTime, end);
  CVar::Find("car_leviathanLockType")->SetInt(2);
}

// The battle's tally: a leviathan counts once as carried, and each frame whose view finds a target other
// than the one it held counts as an act (the same target again, or none, does not).
TEST_F(CarFocus, TheTallyCountsLeviathansAndTheNewTargetsTheirViewFinds) {
  CarPartsTally::Reset();
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::Focus);
  CVar::Find("car_leviathanLockType")->SetInt(1);
  Car* car = Leviathan();
  ASSERT_NE(car, nullptr);
  Car* target = Target(car->GetWorldCenter() + Vec3(0, 0, -50));
  target->m_centreOffset = Vec3();
  car->UpdateLeviathanFocus();
  car->UpdateLeviathanFocus();
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  Transform t = target->GetTransform();
  t.position = car->GetWorldCenter() + Vec3(0, 0, 20);  // behind the car
  target->SetTransform(t);
  car->UpdateLeviathanFocus();
  EXPECT_EQ(counts.acted, 1u);
  t.position = car->GetWorldCenter() + Vec3(0, 0, -50);
  target->SetTransform(t);
  car->UpdateLeviathanFocus();
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 2u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::Focus), "focus");
  CVar::Find("car_leviathanLockType")->SetInt(2);
  CarPartsTally::Reset();
}

}  // namespace carview_test
}  // namespace Game_Car_CarVisibility_test
