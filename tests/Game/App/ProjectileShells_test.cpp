// Ejected cases in the running game: the main world's fade list parks a pooled case when its time is up
// instead of removing it, and the next case of its kind takes the parked one back; the shell quality
// sizes the pools, and at the limit the oldest case is reused.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/App/GameLogic.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/ProjectileShell.h"
#include "LevelTestSupport.h"

namespace Game_App_ProjectileShells_test {
namespace {
const char* const kDefs = R"(Def = {
  Floor = { class = "Clip" },
  Shell_Small = { class = "ProjectileShell", physics = { solid_type = 2, dynamic = true, mass = 1 } },
  Shell_Heavy = { class = "ProjectileShell", physics = { solid_type = 2, dynamic = true, mass = 2 } },
  Shell_Shotgun = { class = "ProjectileShell" },
  Casing = { class = "ProjectileShell", physics = { solid_type = 2, dynamic = true, mass = 1 } },
})";

class ProjectileShells : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml",
        "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"3b7d2e10-0001-4c8a-9f21-6d4e8a1b0001\" "
        "PosHex=\"0 bf000000 0\" ScaleHex=\"42200000 3f800000 42200000\"/></EntityContainer>");
    cl_shellsQuality.SetInt(1);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    cl_shellsQuality.ResetToDefault();
    GameLogicLevelTest::TearDown();
  }
  static AutoRemoveList& Fades() { return GameLogic::GameEntities()->fades; }
  static u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }
  static ProjectileShell* Eject(const char* def, const Vec3& at = Vec3(0, 3, 0), bool local = false) {
    Transform t = Transform::Identity();
    t.position = at;
    return SpawnProjectileShell(*GameLogic::Shells(), Fades(), EntityDefTable::Get()->Find(Name(def)),
                                *GameLogic::MainWorld(), 1, t, Vec3(2, 0, 0), local);
  }
  static RigidObject* Body(EngineEntity* e) {
    return e->HasComponent(RigidObjectComponent::s_typeId) ? e->GetRigidObject()->mainBody : nullptr;
  }
  static Vec3 Origin(RigidObject* body) {
    const btVector3 o = body->body->getWorldTransform().getOrigin();
    return Vec3(o.x(), o.y(), o.z());
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
};

TEST_F(ProjectileShells, AFadedPooledCaseIsParkedAndTheNextOfItsKindTakesItBack) {
  // The spin: three draws of the shared generator, z first, each (state - 1) x 2^-31 - 1.
  const u32 before = SharedRandom::State();
  SharedRandom::Seed(7);
  f32 draws[3];
  for (f32& d : draws) d = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) / 2147483648.0 - 1.0);
  SharedRandom::Seed(7);
  const ShellFigures start = ShellTally();
  ProjectileShell* small = Eject("Shell_Small");
  ASSERT_NE(small, nullptr);
  const btVector3 spin = Body(small)->body->getAngularVelocity();
  EXPECT_EQ(Vec3(spin.x(), spin.y(), spin.z()), Vec3(draws[2], draws[1], draws[0]));
  SharedRandom::Seed(before);
  ProjectileShell* loose = Eject("Casing");
  ASSERT_TRUE(small && loose);
  EXPECT_EQ(small->m_shellPool, GameLogic::Shells()->Find(Name("Shell_Small")));
  EXPECT_EQ(loose->m_shellPool, nullptr) << "not a pooled kind";
  for (ProjectileShell* s : {small, loose}) {
    const AutoRemoveList::Entry* entry = Fades().Find(s);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fadeType, static_cast<u32>(AutoRemoveList::FadeDissolveShell));
    EXPECT_EQ(Body(s)->world, GameLogic::LevelPhysics());
    EXPECT_FLOAT_EQ(Body(s)->body->getLinearVelocity().x(), 2.0f);
  }

  // Unseen for more than the shell row's second: the fade list's time for both is up.
  const EntityHandle looseHandle = loose->Handle();
  Frames(70, true);
  EXPECT_EQ(EntityIdTable::Get(looseHandle), nullptr) << "removed (and swept by the frame)";
  ASSERT_FALSE(small->IsRemoved()) << "a pooled case is parked, not removed";
  EXPECT_TRUE(small->IsParked());
  EXPECT_TRUE(Hidden(small));
  RigidObject* body = Body(small);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->world, nullptr) << "out of the physics world";
  EXPECT_EQ(body->body->getActivationState(), DISABLE_SIMULATION);
  EXPECT_EQ(Fades().Find(small), nullptr);
  const Vec3 parkedAt = Origin(body);
  Frames(30, true);
  EXPECT_EQ(Origin(body), parkedAt) << "a parked case does not fall";

  // The next small case is the parked one, shown and simulated again where it is ejected.
  ProjectileShell* again = Eject("Shell_Small", Vec3(5, 3, 0), true);
  EXPECT_EQ(again, small);
  EXPECT_FALSE(small->IsParked());
  EXPECT_FALSE(Hidden(small));
  EXPECT_EQ(body->world, GameLogic::LevelPhysics());
  EXPECT_NE(body->body->getActivationState(), DISABLE_SIMULATION);
  EXPECT_EQ(Origin(body), Vec3(5, 3, 0));
  EXPECT_FLOAT_EQ(body->body->getLinearVelocity().x(), 2.0f);
  EXPECT_EQ(small->m_spawnTime, g_FrameTimer.gameTime);
  const AutoRemoveList::Entry* entry = Fades().Find(small);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fadeType, static_cast<u32>(AutoRemoveList::FadeDissolveShell));
  // The local player's case stays while unseen for the row's whole remove time.
  EXPECT_TRUE(small->UsesPlayerVariant());
  EXPECT_EQ(entry->invisibleTime, Fades().Setting(AutoRemoveList::FadeDissolveShell).removeTime);
  EXPECT_EQ(GameLogic::Shells()->Find(Name("Shell_Small"))->Count(), 1u);
  // The summary's figures: three ejected, two made, the pooled one parked once and taken back once.
  const ShellFigures& now = ShellTally();
  EXPECT_EQ(now.ejected - start.ejected, 3u);
  EXPECT_EQ(now.made - start.made, 2u);
  EXPECT_EQ(now.parked - start.parked, 1u);
  EXPECT_EQ(now.returned - start.returned, 1u);
  EXPECT_EQ(now.reusedLive - start.reusedLive, 0u);
}

// The pools' sizes at each shell quality; at the limit the oldest live case is reused and re-armed, and
// a pool the quality leaves no room in gives no new case.
TEST_F(ProjectileShells, TheQualitySizesThePoolsAndTheOldestCaseIsReusedAtTheLimit) {
  const struct {
    i32 quality;
    u32 small, heavy;
  } sizes[] = {{0, 0, 0}, {1, 28, 4}, {2, 56, 8}};
  ShellPool* small = GameLogic::Shells()->Find(Name("Shell_Small"));
  ShellPool* heavy = GameLogic::Shells()->Find(Name("Shell_Heavy"));
  ASSERT_TRUE(small && heavy);
  EXPECT_EQ(GameLogic::Shells()->Find(Name("Casing")), nullptr);
  for (const auto& s : sizes) {
    cl_shellsQuality.SetInt(s.quality);
    EXPECT_EQ(small->Capacity(), s.small) << s.quality;
    EXPECT_EQ(heavy->Capacity(), s.heavy) << s.quality;
  }

  cl_shellsQuality.SetInt(1);
  std::vector<ProjectileShell*> cases;
  for (int i = 0; i < 4; ++i) {
    g_FrameTimer.gameTime += 0.1;
    cases.push_back(Eject("Shell_Heavy"));
    ASSERT_NE(cases.back(), nullptr);
  }
  Frames(30, true);  // half a second: everything still fading in the list
  g_FrameTimer.gameTime += 0.1;
  const u32 reusedBefore = ShellTally().reusedLive;
  ProjectileShell* fifth = Eject("Shell_Heavy", Vec3(-4, 3, 0));
  EXPECT_EQ(fifth, cases[0]) << "the oldest";
  EXPECT_EQ(ShellTally().reusedLive - reusedBefore, 1u);
  EXPECT_EQ(heavy->Count(), 4u);
  const AutoRemoveList::Entry* entry = Fades().Find(fifth);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->startTime, g_FrameTimer.gameTime) << "its entry re-armed";
  EXPECT_EQ(entry->removeRemaining, Fades().Setting(AutoRemoveList::FadeDissolveShell).removeTime);

  cl_shellsQuality.SetInt(0);
  EXPECT_EQ(Eject("Shell_Small"), nullptr) << "no room and no case to reuse";
  EXPECT_EQ(small->Count(), 0u);
  EXPECT_NE(Eject("Casing"), nullptr) << "kinds without a pool are not limited";
}

// A case whose definition gives it no body is refused and removed; the caller gets the removed case.
TEST_F(ProjectileShells, ACaseWithoutABodyIsRefused) {
  LogLines log;
  ProjectileShell* bare = Eject("Shell_Shotgun");
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->IsRemoved());
  EXPECT_TRUE(log.Has("ProjectileShell 'Shell_Shotgun' has no physics!", LOG_ERROR));
  EXPECT_EQ(Fades().Count(), 0u);
  EXPECT_EQ(GameLogic::Shells()->Find(Name("Shell_Shotgun"))->Count(), 0u);
}
}  // namespace
}  // namespace Game_App_ProjectileShells_test
