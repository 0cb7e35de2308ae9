#include "Game/GameEntity/DebrisContacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/ImpactSoundPool.h"

namespace Game_GameEntity_DebrisContacts_test {
namespace {

TEST(DebrisContacts, QualityChoosesTheVehicles) {
  struct Case {
    i32 shells, debris;
    DebrisVehicles vehicles;
  };
  const Case cases[] = {
      {0, 0, DebrisVehicles::None},        {-1, 0, DebrisVehicles::None}, {1, 0, DebrisVehicles::LocalPlayer},
      {0, 1, DebrisVehicles::LocalPlayer}, {2, 1, DebrisVehicles::All},   {0, 3, DebrisVehicles::All},
  };
  for (const Case& c : cases) EXPECT_EQ(DebrisVehiclesFor(c.shells, c.debris), c.vehicles) << c.shells << c.debris;
}

// A car far heavier than the piece closes in at 10 m/s along the normal: the piece's velocity changes by
// 10 m/s away from the car, whatever lower restitution the materials give.
TEST(DebrisContacts, AHeavyCarPushesThePieceAway) {
  DebrisContact c;
  c.normal = Vec3(1, 0, 0);
  c.distance = -0.05f;
  c.carPointVelocity = Vec3(-10, 0, 0);
  c.restitution = 0.3f;
  c.materialFactor = 0.5f;
  c.carInverseMass = 1.0f / 20000.0f;
  c.debrisInverseMass = 1.0f / 2.0f;
  const DebrisResponse r = ResolveDebrisContact(c, 1.0f);
  ASSERT_TRUE(r.approaching);
  const Vec3 dv = r.impulse * c.debrisInverseMass;
  EXPECT_NEAR(dv.x, -10.0f, 0.01f);
  EXPECT_EQ(r.correction, Vec3(-0.05f, 0, 0));
  EXPECT_FLOAT_EQ(r.soundStrength, 0.3f);
  // A static piece takes no impulse but is still moved out.
  c.debrisInverseMass = 0.0f;
  const DebrisResponse still = ResolveDebrisContact(c, 1.0f);
  EXPECT_EQ(still.impulse, Vec3());
  EXPECT_EQ(still.correction, Vec3(-0.05f, 0, 0));
}

TEST(DebrisContacts, SeparatingPairsAreLeftAlone) {
  DebrisContact c;
  c.normal = Vec3(0, 0, 1);
  c.carPointVelocity = Vec3(0, 0, 5);  // moving away from the piece
  c.debrisInverseMass = 1.0f;
  EXPECT_FALSE(ResolveDebrisContact(c, 1.0f).approaching);
  c.carPointVelocity = Vec3(0, 0, 0);
  EXPECT_FALSE(ResolveDebrisContact(c, 1.0f).approaching);
  c.carPointVelocity = Vec3(0, 0, -100);  // loud contacts stay below 1
  EXPECT_FLOAT_EQ(ResolveDebrisContact(c, 1.0f).soundStrength, 0.99f);
}

// A piece that keeps touching sounds once, then again only after a 0.2 s quiet spell.
TEST(DebrisContacts, ContinuousContactStaysSilent) {
  f64 next = 0.0;
  EXPECT_TRUE(TakeDebrisSoundTurn(next, 1.0));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.1));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.25));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.4));
  EXPECT_TRUE(TakeDebrisSoundTurn(next, 1.7));
}

}  // namespace

// ---- the pass over the fade list, on real bodies ----

// The game's car list and player records as the gameplay hooks give them to the pass.
struct FakeCars {
  std::vector<EngineEntity*> cars;      // the world's car list
  std::vector<EngineEntity*> excluded;  // listed but not taking part (or being removed)
  EngineEntity* player = nullptr;       // the local player's entity
  bool playerVariant = false;
};
FakeCars* s_cars = nullptr;

bool Contains(const std::vector<EngineEntity*>& list, const EngineEntity* e) {
  return std::find(list.begin(), list.end(), e) != list.end();
}

class DebrisPass : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    char dir[] = "/tmp/durn_debris_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    m_path = m_dir + "/main.lua";
    std::ofstream(m_path) << R"(Materials = { Default = {}, shell = { shell_car_collision_sound = "shell_on_car" } })";
    materials.Load(StringView(m_path.c_str()));
    shellMaterial.gameMaterialIndex = materials.FindByName(StringView("shell"));
    shellMaterial.restitution = 0.2f;  // below the minimum of 1: the minimum counts
    sounds.RebuildKnownSounds(materials);
    sounds.SetListener(Vec3(0, 0, 0), 1.0f);
    sounds.SetMaxDistance(1000.0f);

    s_cars = &cars;
    GameplayHooks& hooks = Gameplay();
    hooks.forEachCar = [](const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
      for (EngineEntity* car : s_cars->cars)
        if (!visit(car, context)) return;
    };
    hooks.carPushesDebris = [](const EngineEntity* car) { return !Contains(s_cars->excluded, car); };
    hooks.isCar = [](const EngineEntity* e) { return Contains(s_cars->cars, e) || e == s_cars->player; };
    hooks.localPlayerSlot = [] { return 0; };
    hooks.playerEntity = [](i32 slot) { return slot == 0 ? s_cars->player : nullptr; };
    AutoRemoveHooks fades;
    fades.usesPlayerVariant = [](const EngineEntity&) { return s_cars->playerVariant; };
    list.SetHooks(fades);
    cl_shellsQuality.SetInt(1);
    cl_debrisQuality.SetInt(2);
    g_FrameTimer.gameTime = 50.0;
  }
  void TearDown() override {
    Gameplay() = GameplayHooks{};
    s_cars = nullptr;
    cl_shellsQuality.ResetToDefault();
    cl_debrisQuality.ResetToDefault();
    for (RigidObject* o : bodies) o->owner = nullptr;
    PhysicsWorldFixture::TearDown();
    ScriptSystem::Shutdown();
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
    g_FrameTimer.gameTime = 0.0;
  }
  // A dynamic box entity: half size `half`, `mass` kg, its body the entity's main one.
  EngineEntity* Boxed(const char* name, const Vec3& at, f32 half, f32 mass, const Material* material = nullptr) {
    EngineEntity* e = Entity(name, at);
    ShapeDesc d = Box(Vec3(half, half, half));
    if (material) d.m_material = material;
    e->GetRigidObject()->mainBody = Body(e, at, &d, 1, mass);
    return e;
  }
  // A 2 kg shell of group 6 at the origin, listed for fading.
  EngineEntity* Shell(u32 group = 6) {
    EngineEntity* e = Boxed("shell", Vec3(0, 0, 0), 0.25f, 2.0f, &shellMaterial);
    e->GetRigidObject()->mainBody->SetCollisionGroup(group);
    list.Add(e, AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);
    return e;
  }
  // A 20-tonne car whose box overlaps the shell by 0.15 m on +x, closing in at `speed`.
  EngineEntity* Car(const char* name, f32 speed, f32 x = 0.6f) {
    EngineEntity* e = Boxed(name, Vec3(x, 0, 0), 0.5f, 20000.0f);
    e->GetRigidObject()->mainBody->body->setLinearVelocity(btVector3(-speed, 0, 0));
    return e;
  }
  static Vec3 VelocityOf(EngineEntity* e) { return V(e->GetRigidObject()->mainBody->body->getLinearVelocity()); }
  static Vec3 PositionOf(EngineEntity* e) {
    return V(e->GetRigidObject()->mainBody->body->getWorldTransform().getOrigin());
  }
  static Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
  void Resolve() { list.ResolveDebrisContacts(&world, sounds, &materials); }
  u32 Reports(const char* sound) {
    const u32 name = NameTable::Intern(StringView(sound));
    u32 n = 0;
    for (u32 i = 0; i < sounds.PendingCount(); ++i)
      if (sounds.Known(sounds.PendingAt(i).sound).name == name) ++n;
    return n;
  }

  std::string m_dir, m_path;
  GameMaterialManager materials;
  Material shellMaterial;
  ImpactSoundPool sounds;
  AutoRemoveList list;
  FakeCars cars;
};

// Which cars push a shell: the quality settings, the car list's own flag, the local player's car,
// the shared layers, the shell's group and its passive mark.
TEST_F(DebrisPass, WhatPushesAShell) {
  enum Who : u8 { kListed, kListedExcluded, kPlayerOnly, kListedAndPlayer };
  const struct Case {
    const char* what;
    i32 shells, debris;
    Who who;
    u32 group;
    bool passive;
    u32 carLayers;
    f32 speed;  // the car's closing speed; negative: moving away
    bool pushed;
  } cases[] = {
      {"both qualities 0", 0, 0, kListed, 6, false, 1, 10.0f, false},
      {"both qualities 0, the player's car", 0, 0, kPlayerOnly, 6, false, 1, 10.0f, false},
      {"quality 2, a listed car", 0, 2, kListed, 6, false, 1, 10.0f, true},
      {"quality 2 from the shells setting", 2, 0, kListed, 6, false, 1, 10.0f, true},
      {"quality 1, a listed car that is not the player's", 1, 0, kListed, 6, false, 1, 10.0f, false},
      {"quality 1, the player's car", 1, 0, kPlayerOnly, 6, false, 1, 10.0f, true},
      {"quality 2, no listed car takes part: the player's car", 0, 2, kPlayerOnly, 6, false, 1, 10.0f, true},
      {"quality 2, the listed car does not take part", 0, 2, kListedExcluded, 6, false, 1, 10.0f, false},
      {"quality 2, listed and the player's", 0, 2, kListedAndPlayer, 6, false, 1, 10.0f, true},
      {"group 5", 0, 2, kListed, 5, false, 1, 10.0f, true},
      {"group 0 is no debris", 0, 2, kListed, 0, false, 1, 10.0f, false},
      {"group 7 is no debris", 0, 2, kListed, 7, false, 1, 10.0f, false},
      {"passive debris", 0, 2, kListed, 5, true, 1, 10.0f, false},
      {"no shared layer", 0, 2, kListed, 6, false, 4, 10.0f, false},
      {"moving away", 0, 2, kListed, 6, false, 1, -10.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cl_shellsQuality.SetInt(c.shells);
    cl_debrisQuality.SetInt(c.debris);
    list.Clear();
    cars = FakeCars{};
    EngineEntity* shell = Shell(c.group);
    if (c.passive) shell->GetRigidObject()->mainBody->secondaryFlags |= kSecondaryPassiveDebris;
    EngineEntity* car = Car("car", c.speed);
    car->GetRigidObject()->mainBody->layerMask = c.carLayers;
    if (c.who != kPlayerOnly) cars.cars.push_back(car);
    if (c.who == kListedExcluded) cars.excluded.push_back(car);
    if (c.who == kPlayerOnly || c.who == kListedAndPlayer) cars.player = car;
    const Vec3 carVelocity = VelocityOf(car);
    Resolve();
    if (c.pushed) {
      EXPECT_LT(VelocityOf(shell).x, -9.0f);
      EXPECT_NEAR(PositionOf(shell).x, -0.15f, 0.02f) << "moved out of the car";
    } else {
      EXPECT_EQ(VelocityOf(shell), Vec3(0, 0, 0));
      EXPECT_EQ(PositionOf(shell), Vec3(0, 0, 0));
    }
    EXPECT_EQ(VelocityOf(car), carVelocity) << "the car is never pushed back";
    shell->Remove();
    car->Remove();
  }
}

// A 20-tonne car closing in at 10 m/s along the normal sends the shell off at 10 m/s whatever its
// material's restitution, wakes it and moves it out of the overlap; a far-away car does nothing.
TEST_F(DebrisPass, AHeavyCarSendsAShellOffAtItsOwnSpeed) {
  EngineEntity* shell = Shell();
  RigidObject* body = shell->GetRigidObject()->mainBody;
  body->body->setActivationState(ISLAND_SLEEPING);
  body->body->setDeactivationTime(3.0f);
  EngineEntity* far = Car("far", 10.0f, 5.0f);
  EngineEntity* near = Car("near", 10.0f);
  cars.cars = {far, near};
  Resolve();
  EXPECT_NEAR(VelocityOf(shell).x, -10.0f, 0.01f);
  EXPECT_NEAR(VelocityOf(shell).y, 0.0f, 1e-4f);
  EXPECT_EQ(body->body->getActivationState(), ACTIVE_TAG);
  EXPECT_EQ(body->body->getDeactivationTime(), 0.0f);
  EXPECT_NEAR(PositionOf(shell).x, -0.15f, 0.02f);
  // A body that never sleeps stays so.
  body->body->forceActivationState(DISABLE_DEACTIVATION);
  body->body->setLinearVelocity(btVector3(0, 0, 0));
  body->body->setAngularVelocity(btVector3(0, 0, 0));
  body->body->setWorldTransform(btTransform::getIdentity());
  g_FrameTimer.gameTime += 1.0;
  Resolve();
  EXPECT_EQ(body->body->getActivationState(), DISABLE_DEACTIVATION);
  EXPECT_NEAR(VelocityOf(shell).x, -10.0f, 0.01f);
}

// A shell that keeps touching a car sounds once, then again only after a 0.2 s quiet spell; the local
// player's shells sound the "_p" variant, at the contact with a strength of 0.03 per m/s.
TEST_F(DebrisPass, AShellInTouchSoundsOncePerQuietSpell) {
  EngineEntity* shell = Shell();
  cars.cars = {Car("car", 10.0f)};
  Resolve();
  ASSERT_EQ(Reports("shell_on_car"), 1u);
  const ImpactSoundPool::Pending& p = sounds.PendingAt(0);
  EXPECT_NEAR(p.strength, 0.3f, 1e-3f);
  EXPECT_NEAR(p.position.x, 0.25f, 0.02f) << "on the shell's face towards the car";
  sounds.ClearPending();
  // The shell back in the car, at rest, for the next contact.
  const auto overlapAgain = [&] {
    btRigidBody* b = shell->GetRigidObject()->mainBody->body;
    b->setWorldTransform(btTransform::getIdentity());
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
  };
  for (f64 t : {0.1, 0.15, 0.15}) {  // each approaching contact re-arms the quiet spell
    g_FrameTimer.gameTime += t;
    overlapAgain();
    Resolve();
    EXPECT_LT(VelocityOf(shell).x, -9.0f) << "pushed, silently";
    EXPECT_EQ(sounds.PendingCount(), 0u) << t;
  }
  g_FrameTimer.gameTime += 0.25;
  cars.playerVariant = true;
  overlapAgain();
  Resolve();
  EXPECT_EQ(Reports("shell_on_car"), 0u);
  EXPECT_EQ(Reports("shell_on_car_p"), 1u);
}
}  // namespace Game_GameEntity_DebrisContacts_test
