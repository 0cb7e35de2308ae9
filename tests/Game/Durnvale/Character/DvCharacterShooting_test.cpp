// The AI character's aim: the error box from sight, motion and distance, the error's fresh draw and
// drift, the crossing factor of the sideways error, and the pick of a target car's part.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../CharacterFixture.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"

namespace Game_Durnvale_Character_DvCharacterShooting_test {
namespace {

constexpr f32 kK = 0.7071068f;

class Shooting : public CharacterFixture {
 protected:
  void SetUp() override {
    RegisterProjectileComponentTypes();
    CharacterFixture::SetUp();
    ASSERT_EQ(Run("Def = { bot = { health = 100 },"
                  "  armed = { health = 100, weapons = { 'rifle' } },"
                  "  rifle = { slot_type = 'Primary' } }"),
              "ok");
    AddDefs({"rifle"}, &DvCharacterWeapon::s_class);
    AddDefs({"bot", "armed"}, &DvCharacter::s_class);
    shooter = Spawn("armed", Vec3(0, 0, 0), false);
    ASSERT_NE(shooter, nullptr);
    weapon = shooter->WeaponAt(shooter->m_activeWeapon);
    ASSERT_NE(weapon, nullptr);
    aim = DvCharacterShootingComponentType::Get(shooter);
    ASSERT_NE(aim, nullptr);
    saved = GetHomingMissileServices();
    CVar::Find(StringView("DvCharacter.AccuracyRandomDeviation"))->SetFloat(0.04f);
  }
  void TearDown() override {
    GetHomingMissileServices() = saved;
    CharacterFixture::TearDown();
  }
  // Every weight 0 but the given ones.
  DvCharacterWeaponAiSettings& Quiet() {
    DvCharacterWeaponAiSettings& s = weapon->m_aiSettings;
    s.visibleDeaccuracy = s.linearVelocityDeaccuracy = s.targetVelocityDeaccuracy = 0.0f;
    s.targetVelocityChangeDeaccuracy = s.distanceDeaccuracy = 0.0f;
    return s;
  }
  DvCharacter* shooter = nullptr;
  DvCharacterWeapon* weapon = nullptr;
  DvCharacterShootingComponent* aim = nullptr;
  HomingMissileServices saved;
};

TEST_F(Shooting, NewTargetStartsBlindAndGathersSight) {
  DvCharacterWeaponAiSettings& s = Quiet();
  s.visibleDeaccuracy = 0.4f;
  s.visibleTime = 0.5f;
  DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -20), false);
  aim->SetTarget(enemy->Handle(), 2.0f);
  const Vec3 p(0, 0, -20);
  aim->ComputeAimPoint(p, 0.1f, 100.0);
  EXPECT_EQ(aim->trackedTarget, enemy->Handle());
  EXPECT_EQ(aim->seenTime, 0.0f);
  EXPECT_DOUBLE_EQ(aim->readyTime, 102.0);
  EXPECT_NEAR(aim->lastAim.totalX, kK * 0.4f, 1e-6f);  // the full visibility weight
  EXPECT_NEAR(aim->lastAim.totalY, kK * 0.4f, 1e-6f);
  struct Row {
    f32 dt, seen, visibility;
  };
  for (const Row& r : {Row{0.2f, 0.2f, 0.6f * kK * 0.4f}, Row{0.2f, 0.4f, 0.2f * kK * 0.4f}, Row{0.2f, 0.5f, 0.0f},
                       Row{0.0f, 0.5f, 0.0f}}) {
    aim->ComputeAimPoint(p, r.dt, 100.0);
    EXPECT_NEAR(aim->seenTime, r.seen, 1e-6f);
    EXPECT_NEAR(aim->lastAim.visibility, r.visibility, 1e-6f);
  }
  EXPECT_DOUBLE_EQ(aim->readyTime, 102.0);  // the same target keeps its ready time
  // Another target starts over.
  DvCharacter* other = Spawn("bot", Vec3(5, 0, -20), false);
  aim->SetTarget(other->Handle(), 0.5f);
  aim->ComputeAimPoint(p, 0.1f, 110.0);
  EXPECT_EQ(aim->seenTime, 0.0f);
  EXPECT_DOUBLE_EQ(aim->readyTime, 110.5);
}

TEST_F(Shooting, WithoutWeightsTheAimIsThePoint) {
  Quiet();
  DvCharacter* enemy = Spawn("bot", Vec3(3, 0, -30), false);
  enemy->m_measuredVelocity = Vec3(4, 0, 0);
  aim->SetTarget(enemy->Handle(), 0.0f);
  aim->errorX = 0.3f;
  aim->errorY = -0.2f;
  CVar::Find(StringView("DvCharacter.AccuracyRandomDeviation"))->SetFloat(0.0f);
  const Vec3 p(3, 1, -30);
  Vec3 r;
  // Each step moves the error by its own length times the step: slowly near the centre, until an error
  // shorter than 0.02 is drawn afresh within the empty box.
  for (int i = 0; i < 200; ++i) r = aim->ComputeAimPoint(p, 0.1f, 100.0 + i * 0.1);
  EXPECT_EQ(aim->lastAim.totalX, 0.0f);
  EXPECT_NEAR(aim->errorX, 0.0f, 1e-6f);
  EXPECT_NEAR(aim->errorY, 0.0f, 1e-6f);
  EXPECT_NEAR((r - p).Length(), 0.0f, 1e-5f);
  // A vanished target leaves the point as it is.
  enemy->Remove();
  EXPECT_EQ(aim->ComputeAimPoint(Vec3(7, 7, 7), 0.1f, 200.0).x, 7.0f);
}

TEST_F(Shooting, ShortErrorIsDrawnAfreshLongOneDrifts) {
  DvCharacterWeaponAiSettings& s = Quiet();
  s.visibleDeaccuracy = 0.5f;
  s.visibleTime = 1.0f;
  DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -20), false);
  aim->SetTarget(enemy->Handle(), 0.0f);
  const Vec3 p(0, 0, -20);
  const f32 box = kK * 0.5f;  // the first frame: no sight gathered yet
  auto u = [](u32 raw) { return static_cast<f32>(-1.0 + static_cast<f64>(raw) * 2.0 / 4294967296.0); };

  aim->errorX = 0.01f;
  aim->errorY = 0.0f;
  SharedRandom::Seed(12345);
  const u32 first = SharedRandom::NextRaw(), second = SharedRandom::NextRaw();
  SharedRandom::Seed(12345);
  aim->ComputeAimPoint(p, 0.1f, 100.0);
  EXPECT_NEAR(aim->errorY, u(first) * box, 1e-6f);  // the first draw is error y's
  EXPECT_NEAR(aim->errorX, u(second) * box, 1e-6f);

  // A long error moves towards the corner of its quadrant by AccuracyMaxStep x dt (jitter off).
  CVar::Find(StringView("DvCharacter.AccuracyRandomDeviation"))->SetFloat(0.0f);
  aim->trackedTarget = kNoEntityHandle;  // the first frame again: seen time 0, box = k x 0.5
  aim->errorX = -0.1f;
  aim->errorY = 0.1f;
  aim->ComputeAimPoint(p, 0.01f, 100.0);
  const f32 dx = -box + 0.1f, dy = box - 0.1f, len = std::sqrt(dx * dx + dy * dy);
  const f32 step = std::min(10.0f * 0.01f / len, len);
  EXPECT_NEAR(aim->errorX, -0.1f + dx * step, 1e-6f);
  EXPECT_NEAR(aim->errorY, 0.1f + dy * step, 1e-6f);
  // A paused game leaves the error alone.
  const f32 x = aim->errorX;
  aim->ComputeAimPoint(p, 0.0f, 100.0);
  EXPECT_EQ(aim->errorX, x);
}

TEST_F(Shooting, SidewaysErrorOnlyForACrossingTarget) {
  DvCharacterWeaponAiSettings& s = Quiet();
  s.xDeviation = s.yDeviation = 0.2f;
  s.minDistance = 0.0f;
  s.maxDistance = 100.0f;
  DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -20), false);
  aim->SetTarget(enemy->Handle(), 0.0f);
  const Vec3 p(0, 0, -20);
  struct Row {
    Vec3 velocity;
    f32 crossing;  // n . e for a line of sight along -z
  };
  for (const Row& r : {Row{Vec3(0, 0, 0), 0.0f}, Row{Vec3(0, 0, 3), 0.0f}, Row{Vec3(0, 0, -3), 0.0f},
                       Row{Vec3(3, 0, 0), 1.0f}, Row{Vec3(-3, 0, 0), -1.0f}}) {
    enemy->m_measuredVelocity = r.velocity;
    aim->trackedTarget = enemy->Handle();
    aim->errorX = 0.5f;
    aim->errorY = -0.4f;
    // Without terms the box is empty; one frame of dt 0 keeps the error as set.
    const Vec3 out = aim->ComputeAimPoint(p, 0.0f, 100.0);
    // The side axis of a view along -z is (-1, 0, 0); the vertical error acts along world up.
    EXPECT_NEAR(out.x, -std::atan(0.2f * 0.5f) * 20.0f * r.crossing, 1e-4f) << r.velocity.x << " " << r.velocity.z;
    EXPECT_NEAR(out.y, std::atan(0.2f * -0.4f) * 20.0f, 1e-4f);
    EXPECT_NEAR(out.z, -20.0f, 1e-4f);
  }
}

// The aim state replicates with its character: dropping it from a networked authoritative character
// asks for the character's sync; from one without a network id nothing is asked.
TEST_F(Shooting, RemovingTheAimStateSyncsANetworkedCharacter) {
  static int requests;
  EngineEntity::s_networkHooks.requestSync = [](EngineEntity*, u32) { ++requests; };
  struct Case {
    u32 networkId;
    bool asks;
  };
  for (const Case& c : {Case{1024, true}, Case{kNoNetworkId, false}}) {
    DvCharacter* other = Spawn("armed", Vec3(4, 0, 0), false);
    ASSERT_NE(DvCharacterShootingComponentType::Get(other), nullptr);
    other->m_networkId = c.networkId;
    requests = 0;
    DvCharacterShootingComponentType::Remove(other);
    EXPECT_EQ(requests > 0, c.asks) << c.networkId;
    EXPECT_EQ(DvCharacterShootingComponentType::Get(other), nullptr);
    other->m_networkId = kNoNetworkId;
  }
  EngineEntity::s_networkHooks.requestSync = nullptr;
}

// The target car and its parts, named through the car services.
std::vector<EngineEntity*> g_parts;
EngineEntity* g_car = nullptr;

TEST_F(Shooting, TargetPartPicksAmongTaggedParts) {
  DvCharacter* car = Spawn("bot", Vec3(0, 0, -20), false);
  DvCharacter* a = Spawn("bot", Vec3(1, 0, -20), false);
  DvCharacter* b = Spawn("bot", Vec3(2, 0, -20), false);
  g_car = car;
  g_parts = {a, b};
  HomingMissileServices& cars = GetHomingMissileServices();
  cars.isCar = [](EngineEntity& e) { return &e == g_car; };
  cars.partCount = [](EngineEntity&) { return static_cast<u32>(g_parts.size()); };
  cars.partAt = [](EngineEntity&, u32 i) { return i < g_parts.size() ? g_parts[i] : nullptr; };
  weapon->m_aiSettings.targetTags = 0x4;
  ItemTagComponent::Add(car)->mask = 0x1;
  ItemTagComponent::Add(a)->mask = 0x6;
  ItemTagComponent::Add(b)->mask = 0x4;
  aim->SetTarget(car->Handle(), 0.0f);
  // (draw - 1) mod 2 walks the tagged candidates in order: a, then b.
  for (u64 seed : {1u, 2u, 3u, 4u, 5u}) {
    SharedRandom::Seed(seed);
    const u32 pick = SharedRandom::NextRaw() % 2;
    SharedRandom::Seed(seed);
    EngineEntity* chosen = aim->SelectTargetPart();
    EXPECT_EQ(chosen, pick == 0 ? static_cast<EngineEntity*>(a) : b) << seed;
    EXPECT_EQ(aim->targetPart, chosen->Handle());
  }
  // No part matches: the car as a whole, the stored part left as it was.
  const EntityHandle before = aim->targetPart;
  weapon->m_aiSettings.targetTags = 0x8;
  EXPECT_EQ(aim->SelectTargetPart(), car);
  EXPECT_EQ(aim->targetPart, before);
  // A target that is no car is aimed at itself.
  aim->SetTarget(a->Handle(), 0.0f);
  EXPECT_EQ(aim->SelectTargetPart(), a);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterShooting_test
