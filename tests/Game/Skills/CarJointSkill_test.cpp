// Couplers between cars in the yard on Bullet: the definition's joint kinds, the toggle, the pair score
// at 0.6 and 0.4 m and the best of two, the free way and the trains' overlap, a link with its joint,
// train registration and network state, a replica's coupled pair on one body, unlinking, and a
// ten-minute soak of a coupled pair with a rope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Console/CVar.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarJointSkill.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Skills/CarJointSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_CarJointSkill_test {
namespace {

const char* const kCouplerDefs = R"(
Def.FixedCarJointEntity = { class = "FixedCarJointEntity" }
Def.Coupler = { class = "CarJointSkill" }
Def.SparkCoupler = { class = "CarJointSkill", connect_effect = "fx/coupler_spark" }
Def.TwistedCoupler = { class = "CarJointSkill", twisted_activation = false, slave_alive_after_unlink = true }
Def.ConeCoupler = { class = "CarJointSkill", joint_twist = 10, joint_swing1 = 20, joint_swing2 = 3 }
Def.OnCoupler = { class = "CarJointSkill", always_want_fire = true }
Def.Ballast = { class = "CarPart", physics = { mass = 3000 } }
Def.Bubble = { class = "ProjectileShield", health = 1000, radius = 1 }
Def.SoakRope = { class = "Rope", rope_coil_speed = 1, rope_min_absolute_length = 3, rope_max_relative_stretch = 0.5,
                 rope_max_absolute_stretch = 3, rope_mass_coef = 0.01, rope_min_mass = 5, rope_max_mass = 40 }
)";

class CouplerTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kCouplerDefs);
    AddBone(m_ropeModel, "root", Vec3());
    char name[16];
    for (u32 i = 1; i <= 8; ++i) {
      std::snprintf(name, sizeof(name), "joint%u", i);
      AddBone(m_ropeModel, name, Vec3(0, 0, -static_cast<f32>(i)));
    }
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    m_key = CarJointSkill::s_pairingKey;
    CarJointSkill::s_pairingKey = [](const CarJointSkill&) { return 7u; };
  }
  void TearDown() override {
    CarJointSkill::s_pairingKey = m_key;
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  // A coupler part of `car` at `at`, facing along -z, or +z when `back`.
  CarJointSkill* Coupler(Car* car, const char* def, const Vec3& at, bool back) {
    Transform t = At(at);
    if (back) t.rotation = Quat::FromYawPitchRoll(180.0f, 0.0f, 0.0f);
    CarJointSkill* c = AsCarJointSkill(Make(def, t, nullptr));
    EXPECT_NE(c, nullptr) << def;
    if (c && car) {
      EXPECT_TRUE(car->AddPart(c));
      car->RefreshParts(false);
    }
    return c;
  }
  // Two cars nose to tail, `gap` m between the front coupler of the first and the rear one of the second.
  void Pair(f32 gap, Car** a, Car** b, CarJointSkill** ca, CarJointSkill** cb, const char* def = "Coupler") {
    *a = MakeCar(Vec3(0, 1, 0));
    *b = MakeCar(Vec3(0, 1, -5.0f - gap));
    *ca = Coupler(*a, def, Vec3(0, 1, -2.5f), false);
    *cb = Coupler(*b, def, Vec3(0, 1, -2.5f - gap), true);
    (*ca)->wantsLink = (*cb)->wantsLink = true;
  }
  static CouplerPairScore Score(Car& a, Car& b) {
    CouplerPairScore s;
    s.radius = 0.5f;
    s.radiusSq = 0.25f;
    s.maxAngle = 20.0f * 0.017453294f;
    s.cosMaxAngle = std::cos(s.maxAngle);
    s.halfRadius = 0.25f;
    CarCouplerService::Get()->FindCouplerPair(
        a, b,
        [](void* ctx, EngineEntity& x, EngineEntity& y) {
          CarCouplerService::Get()->ScoreCouplerPair(*static_cast<CouplerPairScore*>(ctx), x, y);
          return false;
        },
        &s);
    return s;
  }
  u32 (*m_key)(const CarJointSkill&) = nullptr;
  RenderModel m_ropeModel;
};

TEST_F(CouplerTest, DefinitionsChooseTheJointKind) {
  LogLines log;
  struct Case {
    const char* def;
    i32 kind;
    bool align;
  } cases[] = {{"Coupler", 0, false}, {"TwistedCoupler", 0, true}, {"ConeCoupler", 1, true}};
  for (const Case& c : cases) {
    CarJointSkill* s = Coupler(nullptr, c.def, Vec3(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->jointKind, c.kind) << c.def;
    EXPECT_EQ(s->alignUpAxes, c.align) << c.def;
  }
  EXPECT_TRUE(log.Has("Invalid cone-twist joint params in 'ConeCoupler'.", LOG_ERROR));
  EXPECT_TRUE(log.Has("Fire bones not found for 'Coupler'.", LOG_ERROR));
  EXPECT_TRUE(Coupler(nullptr, "OnCoupler", Vec3(), false)->wantsLink);
}

TEST_F(CouplerTest, TogglesAreTenthsOfASecondApart) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  CarJointSkill* c = Coupler(car, "Coupler", Vec3(0, 1, -2.5f), false);
  EXPECT_FALSE(Coupler(nullptr, "Coupler", Vec3(), false)->RequestActivation());  // no car
  ASSERT_TRUE(c->RequestActivation());
  EXPECT_TRUE(c->IsToggledOn());
  EXPECT_FALSE(c->RequestActivation());
  g_FrameTimer.gameTime += 0.1;  // the wait is 0.1 as a float, a hair above 0.1
  EXPECT_FALSE(c->RequestActivation());
  g_FrameTimer.gameTime += 0.001;
  ASSERT_TRUE(c->RequestActivation());
  EXPECT_FALSE(c->IsToggledOn());
  EXPECT_EQ(c->activateEffectsPlayed, 1u);
  EXPECT_EQ(c->deactivateEffectsPlayed, 1u);
  CarJointSkill* on = Coupler(car, "OnCoupler", Vec3(0, 1, 2.5f), true);
  EXPECT_FALSE(on->RequestActivation());
}

// The car's group command toggles the coupler whichever input pressed it: a key's press comes with the
// flag clear (the flag tells a gamepad's press), a pad's with it set.
TEST_F(CouplerTest, AGroupPressTogglesItFromAKeyAsFromAPad) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  CarJointSkill* c = Coupler(car, "Coupler", Vec3(0, 1, -2.5f), false);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(CarWeapons().fire, nullptr);
  CarWeapons().fire(*car, *c, false);
  EXPECT_TRUE(c->IsToggledOn()) << "a key's press";
  g_FrameTimer.gameTime += 0.2;
  CarWeapons().fire(*car, *c, true);
  EXPECT_FALSE(c->IsToggledOn()) << "a pad's press";
}

TEST_F(CouplerTest, PairsWithinTheRadiusFacingEachOther) {
  struct Case {
    f32 gap;
    bool pairs;
  } cases[] = {{0.6f, false}, {0.4f, true}};
  for (const Case& k : cases) {
    Car *a, *b;
    CarJointSkill *ca, *cb;
    Pair(k.gap, &a, &b, &ca, &cb);
    const CouplerPairScore s = Score(*a, *b);
    EXPECT_EQ(s.bestA != nullptr, k.pairs) << k.gap;
    if (k.pairs) {
      EXPECT_EQ(s.bestA, ca);
      EXPECT_EQ(s.bestB, cb);
      EXPECT_NEAR(s.bestScore, 0.5f * std::sqrt(0.16f / 0.25f), 1e-3f);
    }
  }
  // Facing the same way: rejected. A linked, switched-off or keyless coupler takes no part.
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  cb->SetTransform(At(cb->GetTransform().position));
  EXPECT_EQ(Score(*a, *b).bestA, nullptr);
  // The floor in the probe sphere at the fire point blocks the pair.
  {
    Car *la, *lb;
    CarJointSkill *lca, *lcb;
    Pair(0.3f, &la, &lb, &lca, &lcb);
    ASSERT_NE(Score(*la, *lb).bestA, nullptr);
    lca->SetTransform(At(Vec3(0, 0.1f, -2.5f)));
    Transform low = lcb->GetTransform();
    low.position.y = 0.1f;
    lcb->SetTransform(low);
    EXPECT_EQ(Score(*la, *lb).bestA, nullptr);
  }
  // Of two candidates the closer pair wins.
  Car* c = MakeCar(Vec3(0, 1, -5.3f));
  CarJointSkill* far = Coupler(c, "Coupler", Vec3(0.3f, 1, -2.75f), true);
  CarJointSkill* near = Coupler(c, "Coupler", Vec3(0, 1, -2.6f), true);
  far->wantsLink = near->wantsLink = true;
  EXPECT_EQ(Score(*a, *c).bestB, near);
  near->wantsLink = false;
  EXPECT_EQ(Score(*a, *c).bestB, far);
}

// The way from one fire point to the other must be free: a body on it blocks the pair even outside the
// probe sphere (unless the couplers are close enough that only the sphere is tested), a projectile
// shield over both couplers does not.
TEST_F(CouplerTest, TheWayBetweenMustBeFreeOfAllButShields) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.45f, &a, &b, &ca, &cb);
  ASSERT_NE(Score(*a, *b).bestA, nullptr);
  PhysicsWorld* world = a->Vehicle()->body->world;
  ASSERT_NE(world, nullptr);
  const Vec3 at = ca->GetTransform().position;
  // A thin plate 0.1 m beyond the probe sphere, on the way to the other coupler.
  RigidObject* plate = Physics::CreateBoxObject(
      world, Vec3(0.5f, 0.5f, 0.05f), Pose{at + Vec3(0, 0, -0.4f), Quat::Identity()}, Vec3(1, 1, 1), true, nullptr, 1,
      static_cast<i32>(ca->m_layerMask), Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(plate, nullptr);
  struct Drop {
    RigidObject* o;
    ~Drop() { o->Destroy(); }
  } drop{plate};
  ASSERT_FALSE(PhysicsWorld::OverlapSphereAny(world, 0.25f, at, 0x2000000Fu, ca->m_layerMask, nullptr));
  EXPECT_EQ(Score(*a, *b).bestA, nullptr);
  // 0.3 m apart (|d|² at most half the probe radius) the way is not swept: the plate does not count.
  Car *na, *nb;
  CarJointSkill *nca, *ncb;
  Pair(0.3f, &na, &nb, &nca, &ncb);
  EXPECT_EQ(Score(*na, *nb).bestB, ncb);
  // Elsewhere, a shield whose body covers the probe sphere and the way: seen by the query, passed over
  // by the pair search.
  Car* sa = MakeCar(Vec3(20, 1, 0));
  Car* sb = MakeCar(Vec3(20, 1, -5.45f));
  CarJointSkill* sca = Coupler(sa, "Coupler", Vec3(20, 1, -2.5f), false);
  CarJointSkill* scb = Coupler(sb, "Coupler", Vec3(20, 1, -2.95f), true);
  sca->wantsLink = scb->wantsLink = true;
  const Vec3 sat = sca->GetTransform().position;
  InstallProjectileShieldBodies();
  ProjectileShield* shield = AsProjectileShield(Make("Bubble", At(sat + Vec3(0, 0, -0.2f)), nullptr));
  ASSERT_NE(shield, nullptr);
  shield->SetShapeScale(1.0f);
  ASSERT_NE(shield->GetRigidObject()->mainBody, nullptr);
  ASSERT_TRUE(PhysicsWorld::OverlapSphereAny(world, 0.25f, sat, 0x2000000Fu, sca->m_layerMask, nullptr));
  EXPECT_EQ(Score(*sa, *sb).bestB, scb);
}

// Coupled, the two trains stand with the couplers' frames together: the two cars may overlap there by
// less than 0.15 m, the other cars of the trains may not touch at all.
TEST_F(CouplerTest, CoupledTrainsMayNotStandInEachOther) {
  // Car b's rear face `overlap` m past its coupler (the chassis box ends 2 m from the car's centre, car
  // a's front 0.5 m behind its coupler at z -2.5). Each chassis shape reaches its 0.04 m collision
  // margin beyond the box, so the cars stand 0.08 m deeper in each other than the boxes do.
  struct Case {
    f32 overlap;
    bool pairs;
  } cases[] = {{-1.0f, true}, {0.05f, true}, {0.1f, false}, {1.0f, false}};
  for (const Case& k : cases) {
    Car* a = MakeCar(Vec3(40, 1, 0));
    CarJointSkill* ca = Coupler(a, "Coupler", Vec3(40, 1, -2.5f), false);
    const f32 zc = -2.7f;
    Car* b = MakeCar(Vec3(40, 1, zc - 1.5f + k.overlap));
    CarJointSkill* cb = Coupler(b, "Coupler", Vec3(40, 1, zc), true);
    ca->wantsLink = cb->wantsLink = true;
    const CouplerPairScore s = Score(*a, *b);
    EXPECT_EQ(s.bestA != nullptr, k.pairs) << k.overlap;
  }
  // A third car coupled to a's side of the front, so that it stands where b would: it blocks the pair
  // though the two cars alone would fit, wherever the third car stands in the world now.
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  ASSERT_NE(Score(*a, *b).bestA, nullptr);
  Car* c = MakeCar(Vec3(-40, 1, 0));
  CarJointSkill* side = Coupler(a, "Coupler", Vec3(0.6f, 1, -2.5f), false);
  CarJointSkill* rear = Coupler(c, "Coupler", Vec3(-39.4f, 1, 2.5f), true);
  side->LinkTo(*rear);
  ASSERT_TRUE(side->linked);
  EXPECT_EQ(Score(*a, *b).bestA, nullptr);
  // Scanned from the other side the train is the other car's: the same answer.
  EXPECT_EQ(Score(*b, *a).bestA, nullptr);
}

// Links made directly may close a ring of cars: gathering the train's shapes ends, and the pair search
// still answers (the ring stands behind the car, away from the other one).
TEST_F(CouplerTest, ARingOfLinksIsWalkedOnce) {
  Car *a, *d;
  CarJointSkill *ca, *cd;
  Pair(0.3f, &a, &d, &ca, &cd);
  Car* b = MakeCar(Vec3(-40, 1, 0));
  Car* c = MakeCar(Vec3(-60, 1, 0));
  CarJointSkill* aRear = Coupler(a, "Coupler", Vec3(0, 1, 2.5f), true);
  CarJointSkill* aBack = Coupler(a, "Coupler", Vec3(0.5f, 1, 2.5f), false);
  CarJointSkill* bNose = Coupler(b, "Coupler", Vec3(-40, 1, -2.5f), false);
  CarJointSkill* bRear = Coupler(b, "Coupler", Vec3(-40, 1, 2.5f), true);
  CarJointSkill* cNose = Coupler(c, "Coupler", Vec3(-60, 1, -2.5f), false);
  CarJointSkill* cRear = Coupler(c, "Coupler", Vec3(-60, 1, 2.5f), true);
  aRear->LinkTo(*bNose);
  bRear->LinkTo(*cNose);
  cRear->LinkTo(*aBack);
  ASSERT_TRUE(aRear->linked && bRear->linked && cRear->linked);
  ASSERT_EQ(a->m_coupling.joints.Size(), 2u);
  EXPECT_EQ(Score(*a, *d).bestA, ca);
  EXPECT_EQ(Score(*d, *a).bestB, ca);
}

TEST_F(CouplerTest, ALinkHoldsAJointAndJoinsTheTrain) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  ca->LinkTo(*cb);
  FixedCarJointEntity* link = AsFixedCarJointEntity(EntityIdTable::Get(ca->link));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(cb->link, ca->link);
  EXPECT_TRUE(ca->linked && cb->linked);
  ASSERT_NE(link->GetJoint(), nullptr);
  EXPECT_EQ(link->GetJoint()->GetObjectA(), a->Vehicle()->body);
  EXPECT_EQ(link->GetJoint()->GetObjectB(), b->Vehicle()->body);
  EXPECT_EQ(a->m_coupling.joints.Size(), 1u);
  EXPECT_TRUE(a->InCoupledGroup(b->Handle()));
  EXPECT_TRUE(link->Connects(*b));
  EXPECT_TRUE(link->Connects(*cb));
  EXPECT_EQ(ca->connectEffectsPlayed, 1u);
  CarJointRecord record;
  ASSERT_TRUE(CarCouplerService::Get()->GetJoint(link->Handle(), &record));
  EXPECT_EQ(record.carB, b->Handle());
  // Linked couplers no longer pair.
  EXPECT_EQ(Score(*a, *b).bestA, nullptr);
  // The joint keeps the cars together under a pull.
  btRigidBody* pulled = b->Vehicle()->body->body;
  for (int i = 0; i < 120; ++i) {
    pulled->applyCentralForce(btVector3(0, 0, -20000));
    g_FrameTimer.gameTime += 1.0 / 60.0;
    GameLogic::LevelPhysics()->Step(1.0f / 60.0f);
  }
  const btVector3 gap = pulled->getWorldTransform().getOrigin() - a->Vehicle()->body->body->getWorldTransform().getOrigin();
  EXPECT_NEAR(gap.length(), 5.0f, 0.1f);  // the joint closed the 0.3 m between the couplers
  // Unlinking frees both couplers and the cars' lists.
  link->Unlink();
  EXPECT_TRUE(link->IsRemoved());
  EXPECT_FALSE(ca->linked || cb->linked);
  EXPECT_EQ(a->m_coupling.joints.Size(), 0u);
  EXPECT_FALSE(a->InCoupledGroup(b->Handle()));
}

// The script's release of a joint: the first coupler lets go, both cars leave the idle coupling state
// and the battle's tally counts the one unlink; a joint already gone is not counted again.
TEST_F(CouplerTest, TheScriptsReleaseUnlinksOnceAndFreesTheCars) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  ca->LinkTo(*cb);
  FixedCarJointEntity* link = AsFixedCarJointEntity(EntityIdTable::Get(ca->link));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(CarScriptOps().deactivateJoint, nullptr);
  a->m_coupling.passive = b->m_coupling.passive = true;
  ModuleEffects::Reset();
  CarScriptOps().deactivateJoint(*link, true);
  EXPECT_TRUE(link->IsRemoved());
  EXPECT_FALSE(ca->linked || cb->linked);
  EXPECT_FALSE(ca->wantsLink);
  EXPECT_FALSE(a->m_coupling.passive || b->m_coupling.passive);
  EXPECT_FALSE(a->InCoupledGroup(b->Handle()));
  CarScriptOps().deactivateJoint(*link, true);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::JointsUnlinked), 1u);
}

// A wagon made elsewhere is coupled behind its master: car and body both move onto the master's
// coupler, and couplers that are always on, never pressed, come into action as they link; pressed
// ones counted at their press.
TEST_F(CouplerTest, AWagonCoupledBehindItsMasterMovesWithItsBody) {
  FamilyTally::ResetCounts();
  FamilyTally::BindClass(&CarJointSkill::s_class, FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Coupler));
  const FamilyTally::Family coupler = FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Coupler);
  Car* master = MakeCar(Vec3(0, 1, 0));
  Car* wagon = MakeCar(Vec3(30, 1, 30));
  ASSERT_TRUE(master && wagon);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  master->SetRelationshipGroup(1);
  wagon->SetRelationshipGroup(1);
  ASSERT_NE(Coupler(master, "OnCoupler", Vec3(0, 1, 2.5f), true), nullptr);
  ASSERT_NE(Coupler(wagon, "OnCoupler", Vec3(30, 1, 27.5f), false), nullptr);
  ASSERT_TRUE(CoupleCars(*master, *wagon, true));
  EXPECT_NEAR((wagon->GetTransform().position - Vec3(0, 1, 5)).Length(), 0.0f, 0.05f);
  const btVector3 gap = wagon->Vehicle()->body->body->getWorldTransform().getOrigin() -
                        master->Vehicle()->body->body->getWorldTransform().getOrigin();
  EXPECT_NEAR(gap.length(), 5.0f, 0.05f);
  EXPECT_EQ(FamilyTally::Of(coupler).activations, 2u);

  // A pair switched on by presses links without another count.
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  ca->LinkTo(*cb);
  EXPECT_TRUE(ca->linked);
  EXPECT_EQ(FamilyTally::Of(coupler).activations, 2u);
  FamilyTally::ResetCounts();
}

// Coupling sounds the success cue between the two fire points, tied to the car; a client also feels
// it (controller feedback kind 14). A coupler part that goes away takes its link with it and leaves
// the other coupler free to couple again.
TEST_F(CouplerTest, CouplingSoundsAndARemovedCouplerFreesTheOther) {
  FakeSoundSystem sound;
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem* rumble = RumbleSystem::Get();
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  ca->LinkTo(*cb);
  ASSERT_TRUE(ca->linked && cb->linked);
  const u32 cue = NameTable::Intern("event:/modules/coupler/coupler_success");
  const FakeSoundSystem::Instance* played = nullptr;
  for (const FakeSoundSystem::Instance* i : sound.Started())
    if (i->cue == cue) played = i;
  ASSERT_NE(played, nullptr);
  EXPECT_NEAR((played->position - Vec3(0, 1, -2.65f)).Length(), 0.0f, 1e-3f);
  auto felt = [&] {
    for (u32 i = 0; i < rumble->EventCount(); ++i)
      if (rumble->EventAt(i).number == RumbleSystem::kFeedbackBase + 14) return true;
    return false;
  };
  EXPECT_FALSE(felt()) << "the server feels nothing";
  ca->m_stateFlags |= ENTITY_REPLICA;
  ca->PlayConnectEffects(cb);
  ca->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  EXPECT_TRUE(felt());

  const EntityHandle link = ca->link;
  cb->Remove();
  EngineEntity* gone = EntityIdTable::Get(link);
  EXPECT_TRUE(!gone || gone->IsRemoved());
  EXPECT_FALSE(ca->linked);
  EXPECT_EQ(ca->link, kNoEntityHandle);
  EXPECT_EQ(a->m_coupling.joints.Size(), 0u);
  EXPECT_FALSE(a->IsRemoved() || b->IsRemoved()) << "a stopping part cuts no car off";
  rumble->EndFrame();
  if (ownRumble) RumbleSystem::Destroy();
}

// With cl_debugWeapons on, a coupler draws a sphere at its fire point of half the search radius, white
// when off, blue when it wants a link and green when linked; a level loads its connect effect.
TEST_F(CouplerTest, TheDebugSphereShowsTheStateAndTheConnectEffectIsLoaded) {
  Car* a = MakeCar(Vec3(0, 1, 0));
  CarJointSkill* c = Coupler(a, "SparkCoupler", Vec3(0, 1, -2.5f), false);
  ASSERT_NE(c, nullptr);
  c->fireBone = 0;  // the part has no model here: its own place is the fire point
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(c->GetScene());
  struct Case {
    bool on, wants, linked;
    u32 argb;
  } cases[] = {{false, true, false, 0}, {true, false, false, 0xFFFFFFFFu}, {true, true, false, 0xFF0000FFu},
               {true, true, true, 0xFF00FF00u}};
  for (const Case& k : cases) {
    debug->SetInt(k.on ? 1 : 0);
    queue.Clear();
    c->wantsLink = k.wants;
    c->linked = k.linked;
    c->Think();
    Vector<DebugDrawQueue::Entry> drawn;
    queue.Snapshot(drawn);
    ASSERT_EQ(drawn.Size(), k.on ? 1u : 0u) << k.argb;
    if (!k.on) continue;
    EXPECT_EQ(drawn[0].kind, DebugDrawQueue::kSphere);
    EXPECT_FLOAT_EQ(drawn[0].radius, 0.25f);
    EXPECT_EQ(drawn[0].argb, k.argb);
    EXPECT_NEAR((drawn[0].from - c->GetTransform().position).Length(), 0.0f, 1e-3f);
  }
  c->linked = false;
  debug->SetInt(0);
  queue.Clear();
  EXPECT_EQ(PrecacheHandlerTable::Find(&CarJointSkill::s_class), &CarJointSkill::Precache);
  PreservedAssetSet set;
  CarJointSkill::Precache(set, *EntityDefTable::Get()->Find(NameTable::Intern("SparkCoupler")), nullptr);
  EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern("fx/coupler_spark")), set.effects.end());
}

// A part welded to a coupled car moves its body's centre of mass; the refresh makes the joint again
// where the couplers stand, so its two frames stay where they were instead of following the shift.
TEST_F(CouplerTest, ARefreshedCarKeepsItsCouplingInPlace) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.0f, &a, &b, &ca, &cb);
  ca->LinkTo(*cb);
  FixedCarJointEntity* link = AsFixedCarJointEntity(EntityIdTable::Get(ca->link));
  ASSERT_NE(link, nullptr);
  // The world places of the joint's two frames.
  auto frames = [&](btVector3* onA, btVector3* onB) {
    ASSERT_NE(link->GetJoint(), nullptr);
    auto* c = static_cast<btGeneric6DofSpring2Constraint*>(link->GetJoint()->constraint);
    c->calculateTransforms();
    *onA = c->getCalculatedTransformA().getOrigin();
    *onB = c->getCalculatedTransformB().getOrigin();
  };
  btVector3 a0, b0, a1, b1;
  frames(&a0, &b0);
  // Both frames sit at the couplers, whatever the cars' centres of mass.
  const Vec3 at = ca->GetTransform().position;
  EXPECT_LT((a0 - btVector3(at.x, at.y, at.z)).length(), 0.01f);
  EXPECT_LT((b0 - btVector3(at.x, at.y, at.z)).length(), 0.01f);
  const btVector3 com = a->Vehicle()->body->body->getWorldTransform().getOrigin();
  ASSERT_TRUE(a->AddPart(Make("Ballast", At(Vec3(0, 2.5f, 0)), &m_cabin)));
  a->RefreshPhysics(false);
  // The shift is real: a joint kept as it was would now hold the couplers that far apart.
  ASSERT_GT((a->Vehicle()->body->body->getWorldTransform().getOrigin() - com).length(), 0.5f);
  frames(&a1, &b1);
  EXPECT_LT((a1 - a0).length(), 0.01f);
  EXPECT_LT((b1 - b0).length(), 0.01f);
}

TEST_F(CouplerTest, NetworkStateAndAReplicaPairOnOneBody) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb);
  // Couplers without network ids travel as none; the coupler's own fields travel.
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  SnapshotContext context;
  ca->linked = true;
  ca->WriteNetState(context, w);
  CarJointSkill* copy = Coupler(nullptr, "Coupler", Vec3(), false);
  BitStreamDelta r(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(copy->ReadNetState(context, r));
  EXPECT_TRUE(copy->wantsLink);
  EXPECT_TRUE(copy->linked);
  // A peer's link naming two couplers of one car: logged, no joint, no trap.
  LogLines log;
  CarJointSkill* second = Coupler(a, "Coupler", Vec3(0, 1, 2.5f), true);
  FixedCarJointEntity* link = AsFixedCarJointEntity(Make("FixedCarJointEntity", At(Vec3()), nullptr));
  ASSERT_NE(link, nullptr);
  link->m_stateFlags |= ENTITY_REPLICA;
  link->couplerA = Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(ca->Handle())};
  link->couplerB = Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(second->Handle())};
  link->Think();
  EXPECT_EQ(link->GetJoint(), nullptr);
  EXPECT_TRUE(log.Has("FixedCarJointEntity: both couplers on one body; no joint made", LOG_ERROR));
  BitStream empty;
  BitStreamDelta re(nullptr, nullptr, nullptr, &empty);
  EXPECT_FALSE(link->ReadNetState(context, re));
  link->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

// Ten simulated minutes of a coupled pair pulled about, with a rope from the rear car to a third car:
// nothing turns NaN and the link and the rope both hold.
TEST_F(CouplerTest, TenMinuteRopeAndCouplerSoakStaysFinite) {
  Car *a, *b;
  CarJointSkill *ca, *cb;
  Pair(0.3f, &a, &b, &ca, &cb, "ConeCoupler");
  ca->LinkTo(*cb);
  FixedCarJointEntity* link = AsFixedCarJointEntity(EntityIdTable::Get(ca->link));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->GetJoint(), nullptr);
  Car* third = MakeCar(Vec3(0, 1, 12));
  Rope* rope = AsRope(Make("SoakRope", At(Vec3()), &m_ropeModel));
  ASSERT_NE(rope, nullptr);
  RopeHit hit;
  hit.entity = third;
  hit.point = Vec3(0, 1.5f, 12);
  hit.normal = Vec3(0, 0, -1);
  rope->Attach(*a, hit, Vec3(0, 0, 1), -1, 0.0f);
  ASSERT_NE(rope->PhysicsRope(), nullptr);
  rope->hardnessEnd = 1e30;
  btRigidBody* bodies[3] = {a->Vehicle()->body->body, b->Vehicle()->body->body, third->Vehicle()->body->body};
  const u32 steps = 10 * 60 * 60;
  for (u32 i = 0; i < steps; ++i) {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    if (i % 300 == 0) {
      const f32 side = (i / 300) % 2 ? 4000.0f : -4000.0f;
      bodies[1]->applyCentralImpulse(btVector3(side, 1500.0f, -3000.0f));
      bodies[0]->applyTorqueImpulse(btVector3(0, side * 0.5f, 0));
    }
    GameLogic::LevelPhysics()->Step(1.0f / 60.0f);
    if (i % 6 == 0) {
      rope->Think();
      link->Think();
    }
    ASSERT_FALSE(rope->IsRemoved() || link->IsRemoved()) << "step " << i;
    if (i % 60 != 0) continue;
    for (btRigidBody* body : bodies) {
      const btVector3 o = body->getWorldTransform().getOrigin();
      const btVector3 v = body->getLinearVelocity();
      ASSERT_TRUE(std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z())) << "step " << i;
      ASSERT_TRUE(std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z())) << "step " << i;
    }
    Physics::Rope* p = rope->PhysicsRope();
    ASSERT_NE(p, nullptr) << "step " << i;
    for (u32 n = 0; n < p->NodeCount(); ++n) {
      const Vec3 v = p->NodePosition(n);
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << "node " << n << " step " << i;
    }
    ASSERT_NE(link->GetJoint(), nullptr) << "step " << i;
  }
  EXPECT_GE(g_FrameTimer.gameTime - 10.0, 600.0 - 1e-6);
  // Still coupled: the couplers' fire points stay together.
  EXPECT_LT((ca->FireFrame().Translation() - cb->FireFrame().Translation()).Length(), 1.0f);
}

}  // namespace
}  // namespace Game_Skills_CarJointSkill_test
