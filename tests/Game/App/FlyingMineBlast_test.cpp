// A flying mine's explosion in the running game: the start installs the mines' blast, visuals, burning
// area and scales (the end takes them away), a script's explosion hurts what stands in its radius and
// leaves what stands beyond it, and outside a PvE battle the mines keep their definition's values.
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/FlyingMine.h"
#include "LevelTestSupport.h"

namespace Game_App_FlyingMineBlast_test {
namespace {

// The mine's radius of 6 is what separates the two targets of the level below. The targets are
// solid and static, so they have bodies but do not move before the blast.
constexpr const char* kDefs =
    "Def = { Floor = { class = \"Clip\" },\n"
    "  Mine = { class = \"FlyingMine\", blast_damage = 120, blast_radius = 6 },\n"
    "  Target = { class = \"BaseEntity\", physics = { solid_type = 2, static = true } } }";
// Both targets share one definition and differ only in name, id and place: measured from the spot
// where the test spawns the mine, near lies within its radius and far beyond it.
constexpr const char* kField =
    "<EntityContainer>"
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c01\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"43c80000 3f800000 43c80000\"/>"
    "<Entity Def=\"Target\" Name=\"near\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c02\" PosHex=\"40000000 3f800000 0\"/>"
    "<Entity Def=\"Target\" Name=\"far\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c03\" PosHex=\"41f00000 3f800000 0\"/>"
    "</EntityContainer>";

class FlyingMineBlastTest : public GameLogicLevelTest {
 protected:
  // Needs a running main world and loaded definitions, so it can be called only after the game
  // logic's start. An unknown definition is reported and gives null, which the caller has to check
  // before use.
  EngineEntity* Spawn(const char* def, const Vec3& at) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(def));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    return GameLogic::MainWorld()->Container().CreateEntity(d, *d->classRecord, Guid{}, 0, 3, nullptr, t, 0, nullptr,
                                                            false);
  }
  // A level target made damageable with 500 health.
  static BaseEntity* Target(const char* name) {
    // The cast relies on the level giving this name to an entity of the Target definition, whose
    // class is BaseEntity.
    auto* e = static_cast<BaseEntity*>(Named(name));
    if (!e) return nullptr;
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    // Current and maximum health are equal, so any damage shows as a value below 500.
    h->resists.health = h->resists.maxHealth = 500.0f;
    return e;
  }
};

TEST_F(FlyingMineBlastTest, TheStartInstallsTheMinesBlastAndTheEndRemovesIt) {
  Put("gamedata/def/main.lua", kDefs);
  // Services left over from an earlier test would make the check after the start meaningless.
  ASSERT_EQ(FlyingMineServices::Get(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_NE(FlyingMineServices::Get(), nullptr);
  // Both start at 0, so the 1.0 expected below proves that the call writes neutral scales even
  // when it returns false.
  f32 damage = 0.0f, health = 0.0f;
  EXPECT_FALSE(GetFlyingMineScales(2, damage, health)) << "no PvE battle runs";
  EXPECT_EQ(damage, 1.0f);
  EXPECT_EQ(health, 1.0f);
  GameLogic::Shutdown();
  EXPECT_EQ(FlyingMineServices::Get(), nullptr);
}

TEST_F(FlyingMineBlastTest, AnExplosionHurtsWhatStandsInItsRadius) {
  Put("gamedata/def/main.lua", kDefs);
  Put("levels/maps/field/scene.mxml", kField);
  ASSERT_TRUE(GameLogic::Init());
  Start("levels/maps/field");
  BaseEntity* near = Target("near");
  BaseEntity* far = Target("far");
  auto* mine = static_cast<FlyingMine*>(Spawn("Mine", Vec3(0, 1, 0)));
  ASSERT_TRUE(near && far && mine);
  ASSERT_NE(near->GetRigidObject()->mainBody, nullptr) << "the blast finds bodies";
  Frames(2, true);
  mine->Explode(Vec3(), false);
  // Near only has to lose something, as the exact loss is not fixed here; far must keep exactly
  // 500.
  EXPECT_LT(HealthComponentType::Get(near)->Health(), 500.0f);
  EXPECT_EQ(HealthComponentType::Get(far)->Health(), 500.0f);
  // A removed mine can still be asked for its state here, because no frame has run since the
  // explosion.
  EXPECT_TRUE(mine->IsRemoved());
}

}  // namespace
}  // namespace Game_App_FlyingMineBlast_test
