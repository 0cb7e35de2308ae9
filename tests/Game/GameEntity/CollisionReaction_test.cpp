// The collision reaction of game entities on real bodies: the impact speed from the two bodies'
// velocities, the sound of the entity's own surface reported to its world's pool (strength by speed,
// at most one reaction per 0.1 s), the hit effect of the surface it hit, and the flags that keep a
// contact silent.
#include "Game/GameEntity/CollisionReaction.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_GameEntity_CollisionReaction_test {
namespace {

std::vector<std::string> s_cues;

class CollisionReactionTest : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    char dir[] = "/tmp/durn_reaction_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    m_path = m_dir + "/main.lua";
    std::ofstream(m_path) << R"(Materials = { Default = {},
      rock = { collision_sound = "hit_rock", crate_hit = { sound = "crate_on_rock" } },
      metal = { collision_sound = "hit_metal", crate_hit = { sound = "crate_on_metal" } } })";
    materials.Load(StringView(m_path.c_str()));
    rockSurface.surfaceType = 1;
    metalSurface.surfaceType = 2;
    materials.At(static_cast<u32>(materials.FindByName(StringView("rock")))).physicsMaterial = &rockSurface;
    materials.At(static_cast<u32>(materials.FindByName(StringView("metal")))).physicsMaterial = &metalSurface;
    services.impactSounds.RebuildKnownSounds(materials);
    services.impactSounds.SetListener(Vec3(0, 0, 0), 1.0f);
    services.impactSounds.SetMaxDistance(1000.0f);
    services.materials = &materials;
    AttachGameEntityServices(&world, &services);
    InstallGameEntityHooks();
    s_cues.clear();
    MaterialEffects::SetSoundPlayer([](const MaterialSound& s) { s_cues.emplace_back(NameTable::GetText(s.cue)); });
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    MaterialEffects::SetSoundPlayer(nullptr);
    for (RigidObject* o : bodies) o->owner = nullptr;
    AttachGameEntityServices(&world, nullptr);
    BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
    BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
    for (u32 i = 0; i < materials.Count(); ++i) materials.At(i).physicsMaterial = nullptr;
    defTable = ScriptTable();
    PhysicsWorldFixture::TearDown();
    ScriptSystem::Shutdown();
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
    g_FrameTimer.gameTime = 0.0;
  }
  // A game entity with a dynamic box body moving at `velocity`.
  BaseEntity* Moving(const char* name, const Vec3& at, const Vec3& velocity) {
    auto* e = static_cast<BaseEntity*>(Entity(name, at));
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    RigidObject* o = Body(e, at, &d, 1, 10.0f);
    e->GetRigidObject()->mainBody = o;
    o->body->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    return e;
  }
  static ContactEvent Contact(const BaseEntity* a, u32 surfaceA, const BaseEntity* b, u32 surfaceB) {
    ContactEvent c{};
    c.state = ContactRecord::BEGIN;
    c.first = a->Handle();
    c.second = b->Handle();
    c.data.sides[0] = {nullptr, nullptr, Vec3(0.5f, 0, 0), Vec3(1, 0, 0), surfaceA};
    c.data.sides[1] = {nullptr, nullptr, Vec3(0.5f, 0, 0), Vec3(-1, 0, 0), surfaceB};
    return c;
  }
  const ImpactSoundPool::Pending* Pending(const char* sound) {
    const u32 name = NameTable::Intern(StringView(sound));
    for (u32 i = 0; i < services.impactSounds.PendingCount(); ++i) {
      const ImpactSoundPool::Pending& p = services.impactSounds.PendingAt(i);
      if (services.impactSounds.Known(p.sound).name == name) return &p;
    }
    return nullptr;
  }

  std::string m_dir, m_path;
  GameMaterialManager materials;
  Material rockSurface, metalSurface;
  GameEntityServices services{nullptr};
  ScriptTable defTable;
};

TEST_F(CollisionReactionTest, TheSoundsStrengthFollowsTheRelativeSpeed) {
  const struct {
    f32 speed;  // m/s of the first body against a resting second one
    f32 strength;
  } cases[] = {{0.5f, 0.0f}, {0.8f, 0.0f}, {1.0f, 0.03f}, {10.0f, 0.3f}, {40.0f, 0.99f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    services.impactSounds.ClearPending();
    BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), Vec3(c.speed, 0, 0));
    BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
    crate->OnCollision(Contact(crate, 1, wall, 2), 0, 1);
    const ImpactSoundPool::Pending* rock = Pending("hit_rock");
    if (c.strength == 0.0f) {
      EXPECT_EQ(rock, nullptr);
    } else {
      ASSERT_NE(rock, nullptr);
      EXPECT_NEAR(rock->strength, c.strength, 1e-5f);
      EXPECT_EQ(rock->position, crate->GetTransform().position);
      EXPECT_EQ(rock->layerMask, crate->m_layerMask);
    }
    EXPECT_EQ(Pending("hit_metal"), nullptr) << "the entity sounds its own surface";
  }
  // Both moving: the difference counts, not either speed.
  services.impactSounds.ClearPending();
  BaseEntity* a = Moving("a", Vec3(0, 0, 0), Vec3(20, 0, 0));
  BaseEntity* b = Moving("b", Vec3(1, 0, 0), Vec3(10, 0, 0));
  b->OnCollision(Contact(a, 1, b, 2), 1, 0);
  ASSERT_NE(Pending("hit_metal"), nullptr);
  EXPECT_NEAR(Pending("hit_metal")->strength, 0.3f, 1e-5f);
}

// Contacts arrive after the step that stopped what hit: the approach the solver took out of the pair
// (the contact's closing speed, along each side's normal) counts with what is left of their motion.
TEST_F(CollisionReactionTest, TheApproachTheSolverStoppedCountsWithWhatIsLeft) {
  const struct {
    const char* what;
    Vec3 left;  // the crate's velocity after the step
    f32 closing;
    f32 strength;
  } cases[] = {
      {"stopped dead from 10 m/s", Vec3(0, 0, 0), 10.0f, 0.3f},
      {"bounced back at 2 m/s from 10", Vec3(-2, 0, 0), 12.0f, 0.3f},
      {"slowed from 10 to 4", Vec3(4, 0, 0), 6.0f, 0.3f},
      {"sliding along at 3 m/s after stopping 4", Vec3(0, 3, 0), 4.0f, 0.15f},
      {"a resting contact's small impulse", Vec3(0, 0, 0), 0.3f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services.impactSounds.ClearPending();
    g_FrameTimer.gameTime += 1.0;  // past each entity's quiet tenth of a second
    BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), c.left);
    BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
    ContactEvent contact = Contact(crate, 1, wall, 2);
    contact.data.closingSpeed = c.closing;
    crate->OnCollision(contact, 0, 1);
    wall->OnCollision(contact, 1, 0);
    const ImpactSoundPool::Pending* rock = Pending("hit_rock");
    const ImpactSoundPool::Pending* metal = Pending("hit_metal");
    if (c.strength == 0.0f) {
      EXPECT_EQ(rock, nullptr);
      EXPECT_EQ(metal, nullptr);
      continue;
    }
    ASSERT_TRUE(rock && metal);
    EXPECT_NEAR(rock->strength, c.strength, 1e-5f);
    EXPECT_NEAR(metal->strength, c.strength, 1e-5f) << "the same speed from the other side";
  }
}

// The local player's entity, and what hangs below it, sounds the player's variant.
EngineEntity* s_player = nullptr;

TEST_F(CollisionReactionTest, ThePlayersTreeSoundsThePlayerVariant) {
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_player; };
  BaseEntity* car = Moving("car", Vec3(0, 0, 0), Vec3(0, 0, 0));
  BaseEntity* wheel = Moving("wheel", Vec3(0, 0, 0), Vec3(10, 0, 0));
  BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
  car->AttachChild(wheel);
  s_player = car;
  wheel->OnCollision(Contact(wheel, 1, wall, 2), 0, 1);
  wall->OnCollision(Contact(wheel, 1, wall, 2), 1, 0);
  EXPECT_NE(Pending("hit_rock_p"), nullptr);
  EXPECT_EQ(Pending("hit_rock"), nullptr);
  EXPECT_NE(Pending("hit_metal"), nullptr) << "the wall is no part of the player";
  s_player = nullptr;
  Gameplay() = GameplayHooks{};
}

TEST_F(CollisionReactionTest, OneReactionPerEntityInATenthOfASecond) {
  BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), Vec3(10, 0, 0));
  BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
  crate->OnCollision(Contact(crate, 1, wall, 2), 0, 1);
  g_FrameTimer.gameTime += 0.05;
  crate->OnCollision(Contact(crate, 1, wall, 2), 0, 1);
  ASSERT_NE(Pending("hit_rock"), nullptr);
  EXPECT_NEAR(Pending("hit_rock")->strength, 0.3f, 1e-5f) << "the second contact made no report";
  // The other entity of the pair keeps its own time.
  wall->OnCollision(Contact(crate, 1, wall, 2), 1, 0);
  EXPECT_NE(Pending("hit_metal"), nullptr);
  g_FrameTimer.gameTime += 0.06;
  crate->OnCollision(Contact(crate, 1, wall, 2), 0, 1);
  EXPECT_NEAR(Pending("hit_rock")->strength, 0.6f, 1e-5f) << "after 0.1 s the entity reacts again";
  // An end carries no contact.
  g_FrameTimer.gameTime += 1.0;
  ContactEvent end = Contact(crate, 1, wall, 2);
  end.state = ContactRecord::END;
  crate->OnCollision(end, 0, 1);
  EXPECT_NEAR(Pending("hit_rock")->strength, 0.6f, 1e-5f);
}

// Only a contact's begin event is new: the stays of a pair that keeps touching, and its end, are marked
// handled and make no sound, however fast the bodies slide.
TEST_F(CollisionReactionTest, OnlyANewContactReacts) {
  BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), Vec3(10, 0, 0));
  BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
  ContactEvent contact = Contact(crate, 1, wall, 2);
  for (i32 state : {ContactRecord::STAY, ContactRecord::END, ContactRecord::REMOVED}) {
    contact.state = state;
    EXPECT_TRUE(contact.Handled());
    g_FrameTimer.gameTime += 1.0;
    crate->OnCollision(contact, 0, 1);
    EXPECT_EQ(services.impactSounds.PendingCount(), 0u) << state;
  }
  contact.state = ContactRecord::BEGIN;
  EXPECT_FALSE(contact.Handled());
  crate->OnCollision(contact, 0, 1);
  EXPECT_NE(Pending("hit_rock"), nullptr);
}

TEST_F(CollisionReactionTest, FlagsThatKeepAContactSilent) {
  const struct {
    u32 a, b;
    bool ignored;
  } cases[] = {
      {0, 0, false},
      {kContactNoReaction, 0, true},
      {0, kContactNoReaction, true},
      {kContactOneSided, 0, true},
      {kContactOneSided, kContactAcceptsOneSided, false},
      {kContactAcceptsOneSided, kContactOneSided, false},
      {0, kContactOneSided, true},
      {kContactOneSided, kContactOneSided, true},
      {kContactOneSided | kContactAcceptsOneSided, kContactOneSided | kContactAcceptsOneSided, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldIgnoreContact(c.a, c.b), c.ignored) << c.a << " " << c.b;

  BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), Vec3(10, 0, 0));
  BaseEntity* ghost = Moving("ghost", Vec3(1, 0, 0), Vec3(0, 0, 0));
  ghost->GetRigidObject()->mainBody->flags |= kContactNoReaction;
  crate->OnCollision(Contact(crate, 1, ghost, 2), 0, 1);
  EXPECT_EQ(services.impactSounds.PendingCount(), 0u);
  ghost->GetRigidObject()->mainBody->flags &= ~kContactNoReaction;
  crate->OnCollision(Contact(crate, 1, ghost, 2), 0, 1);
  EXPECT_EQ(services.impactSounds.PendingCount(), 1u) << "an ignored contact does not take the entity's turn";
}

TEST_F(CollisionReactionTest, TheImpactTypePlaysTheHitOfTheSurfaceHit) {
  defTable = gameentitytest::DefinitionTable(R"({ impact_type = "crate_hit" })");
  def.scriptTable = &defTable;
  BaseEntity* crate = Moving("crate", Vec3(0, 0, 0), Vec3(0.1f, 0, 0));
  BaseEntity* wall = Moving("wall", Vec3(1, 0, 0), Vec3(0, 0, 0));
  crate->OnCollision(Contact(crate, 1, wall, 2), 0, 1);
  EXPECT_EQ(services.impactSounds.PendingCount(), 0u) << "too slow for a sound";
  ASSERT_EQ(s_cues.size(), 1u);
  EXPECT_EQ(s_cues[0], "crate_on_metal");

  // A surface no material carries shows nothing.
  g_FrameTimer.gameTime += 1.0;
  crate->OnCollision(Contact(crate, 1, wall, 7), 0, 1);
  EXPECT_EQ(s_cues.size(), 1u);
  def.scriptTable = nullptr;
}
}  // namespace
}  // namespace Game_GameEntity_CollisionReaction_test
