// The weapon and projectile query filters over the entities of a running game logic: the shot
// filter's rules in their order (shooter and children, breakables on aim traces, shields by side,
// friendly small objects, drones of one controller, collectables per player), the owner filter, the
// single-car filter with and without an empty part reference, and what a sticky bomb attaches to.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/Car.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Modules/ShotTraceFilters.h"

namespace Game_Modules_ShotTraceFilters_test {
namespace shottracefilters_test {

class FilterWorld : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, ShotCar = { class = \"Car\" }, ShotPart = { class = \"CarPart\" },"
        " Dome = { class = \"ProjectileShield\", radius = 2 }, Crate = { class = \"Breakable\" },"
        " Coin = { class = \"CollectableEntity\" }, Bomb = { class = \"StickyBomb\" },"
        " Drone = { class = \"Quadrocopter\" }, Slug = { class = \"Projectile\" },"
        " Pistol = { class = \"DvCharacterWeapon\", bullet = \"Slug\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    RelationshipTable* relations = RelationshipTable::Get();
    ASSERT_NE(relations, nullptr);
    relations->SetRelationship(1, 2, 2);  // 1 and 2 are enemies
    relations->SetRelationship(1, 3, 0);  // 1 and 3 are friends
  }
  EngineEntity* Make(const char* def, i32 group) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(def));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, Transform::Identity(),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr) << def;
    if (e) static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    return e;
  }
  struct Rig {
    Car* car;
    EngineEntity* hull;
    EngineEntity* gun;
  };
  Rig MakeRig(i32 group) {
    Rig r{static_cast<Car*>(Make("ShotCar", group)), Make("ShotPart", group), Make("ShotPart", group)};
    EXPECT_TRUE(r.car->AddPart(r.hull));
    EXPECT_TRUE(r.car->AddPart(r.gun));
    return r;
  }
};

TEST_F(FilterWorld, ShotFilterRulesInOrder) {
  Rig mine = MakeRig(1), enemy = MakeRig(2);
  ShotTraceFilter shot;
  shot.owner = mine.car;
  shot.reference = mine.car;
  shot.relationshipGroup = 1;

  // The shooter and its children, unless a child is detached from its owner; the level has no entity.
  EXPECT_FALSE(shot.ShouldIgnore(nullptr, nullptr));
  EXPECT_TRUE(shot.ShouldIgnore(mine.car, mine.gun));
  mine.gun->m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
  EXPECT_FALSE(shot.ShouldIgnore(mine.car, mine.gun));
  EXPECT_FALSE(shot.ShouldIgnore(enemy.car, enemy.hull));
  enemy.hull->m_stateFlags |= 0x10;  // being removed
  EXPECT_TRUE(shot.ShouldIgnore(enemy.car, enemy.hull));
  enemy.hull->m_stateFlags &= static_cast<u8>(~0x10);
  // The reference entity itself, seen through its body alone.
  EXPECT_TRUE(shot.ShouldIgnore(mine.car, nullptr));

  // Breakables: passed by aim traces while Weapon.AimIgnoreBreakable is on, else they stop them.
  EngineEntity* crate = Make("Crate", 0);
  ASSERT_NE(crate, nullptr);
  EXPECT_FALSE(shot.ShouldIgnore(crate, nullptr));
  shot.aim = true;
  EXPECT_TRUE(shot.ShouldIgnore(crate, nullptr));
  Weapon_AimIgnoreBreakable.SetInt(0);
  EXPECT_FALSE(shot.ShouldIgnore(crate, nullptr));
  Weapon_AimIgnoreBreakable.SetInt(1);

  // Aim traces pass enemies that exclude themselves from targeting; plain shots hit them.
  enemy.car->m_stateFlags |= kEntityStateNotTargetable;
  EXPECT_TRUE(shot.ShouldIgnore(enemy.car, nullptr));
  shot.aim = false;
  EXPECT_FALSE(shot.ShouldIgnore(enemy.car, nullptr));
  enemy.car->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);

  // Shields stop enemy shots only: by the reference's relations, or by the group without one.
  struct ShieldCase {
    i32 shieldGroup;
    bool withReference;
    bool ignored;
  };
  const ShieldCase shields[] = {{2, true, false}, {3, true, true}, {0, true, true},
                                {2, false, false}, {3, false, true}};
  for (const ShieldCase& c : shields) {
    EngineEntity* dome = Make("Dome", c.shieldGroup);
    ASSERT_NE(dome, nullptr);
    ShotTraceFilter f = shot;
    if (!c.withReference) f.reference = nullptr;
    EXPECT_EQ(f.ShouldIgnore(dome, nullptr), c.ignored) << "group " << c.shieldGroup << " ref " << c.withReference;
  }

  // Friendly small objects pass the shot unless they take friendly hits; enemy ones stop it.
  EngineEntity* friendlyBomb = Make("Bomb", 3);
  EngineEntity* enemyBomb = Make("Bomb", 2);
  ASSERT_TRUE(friendlyBomb && enemyBomb);
  EXPECT_TRUE(shot.ShouldIgnore(friendlyBomb, nullptr));
  EXPECT_FALSE(shot.ShouldIgnore(enemyBomb, nullptr));
  friendlyBomb->m_setupFlags |= kEntityFriendlyFireResist;
  EXPECT_FALSE(shot.ShouldIgnore(friendlyBomb, nullptr));
  // A friendly drone counts only while it blocks shots.
  auto* drone = static_cast<Quadrocopter*>(Make("Drone", 3));
  ASSERT_NE(drone, nullptr);
  EXPECT_FALSE(shot.ShouldIgnore(drone, nullptr));
  drone->m_blocksShots = true;
  EXPECT_TRUE(shot.ShouldIgnore(drone, nullptr));

  // Drones of one controller never shoot each other.
  auto* a = static_cast<Quadrocopter*>(Make("Drone", 2));
  auto* b = static_cast<Quadrocopter*>(Make("Drone", 1));
  ASSERT_TRUE(a && b);
  a->m_controllerIndex = 5;
  b->m_controllerIndex = 6;
  ShotTraceFilter fromDrone;
  fromDrone.owner = a;
  fromDrone.relationshipGroup = 2;
  EXPECT_FALSE(fromDrone.ShouldIgnore(b, nullptr));
  b->m_controllerIndex = 5;
  EXPECT_TRUE(fromDrone.ShouldIgnore(b, nullptr));

  // An owner-bound entity below the player context is passed.
  enemy.gun->m_cinematicFlags |= kEntityOwnerBound;
  shot.player = enemy.car;
  EXPECT_TRUE(shot.ShouldIgnore(enemy.car, enemy.gun));
  shot.player = mine.car;
  EXPECT_FALSE(shot.ShouldIgnore(enemy.car, enemy.gun));

  // Collectables: passed without a player, hit until the shooting player has collected it.
  auto* coin = static_cast<CollectableEntity*>(Make("Coin", 0));
  ASSERT_NE(coin, nullptr);
  for (u32 s = 0; s < 32; ++s) coin->SetCollectedBy(static_cast<i32>(s), false);
  shot.player = nullptr;
  EXPECT_TRUE(shot.ShouldIgnore(coin, nullptr));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(mine.car, 4));
  shot.player = mine.car;
  EXPECT_FALSE(shot.ShouldIgnore(coin, nullptr));
  coin->SetCollectedBy(4, true);
  EXPECT_TRUE(shot.ShouldIgnore(coin, nullptr));
}

// A projectile's flight queries go through the shot filter once the game logic has started: the shot
// itself and its owner's tree pass, friendly shields and friendly shots pass, enemy ones stop it, and
// the entity whose contacts are ignored for now passes.
TEST_F(FilterWorld, ProjectileFlightQueriesUseTheShotFilter) {
  EXPECT_EQ(ProjectileTraceFilter::InstalledShotRule(), &ProjectileShotIgnores);
  Rig mine = MakeRig(1), enemy = MakeRig(2);
  EngineEntity* slug = Make("Slug", 1);
  ASSERT_NE(slug, nullptr);
  EngineEntity* friendlyDome = Make("Dome", 3);
  EngineEntity* enemyDome = Make("Dome", 2);
  EngineEntity* friendlyShot = Make("Slug", 3);
  EngineEntity* enemyShot = Make("Slug", 2);
  ASSERT_TRUE(friendlyDome && enemyDome && friendlyShot && enemyShot);
  struct Case {
    const char* what;
    EngineEntity* candidate;
    EngineEntity* contactIgnored;
    bool ignored;
  } cases[] = {
      {"the owner", mine.car, nullptr, true},
      {"the owner's part", mine.gun, nullptr, true},
      {"an enemy car", enemy.car, nullptr, false},
      {"an enemy part", enemy.hull, nullptr, false},
      {"a friendly shield", friendlyDome, nullptr, true},
      {"an enemy shield", enemyDome, nullptr, false},
      {"a friendly shot", friendlyShot, nullptr, true},
      {"an enemy shot", enemyShot, nullptr, false},
      {"the contact-ignored entity", enemy.car, enemy.car, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProjectileShotIgnores(*slug, mine.car, c.contactIgnored, *c.candidate), c.ignored) << c.what;
}

// The on-foot weapon's aim beam traces the level through the shot filter with the weapon as owner: a
// friendly shield and the weapon's own body let it through, an enemy crate stops it.
TEST_F(FilterWorld, TheAimBeamTraceStopsAtTheFirstThingTheShotFilterKeeps) {
  std::vector<RigidObject*> bodies;
  auto box = [&](EngineEntity* owner, f32 z) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(1, 1, 1);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* o = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{Vec3(0, 1, z), Quat::Identity()},
                                                         Vec3::One(), &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(o, nullptr);
    if (o) {
      o->owner = owner;
      bodies.push_back(o);
    }
  };
  auto* gun = static_cast<DvCharacterWeapon*>(Make("Pistol", 1));
  EngineEntity* friendlyDome = Make("Dome", 3);
  EngineEntity* enemyCrate = Make("Crate", 2);
  ASSERT_TRUE(gun && friendlyDome && enemyCrate);
  Vec3 hit;
  EXPECT_FALSE(TraceCharacterAimBeam(*gun, Vec3(0, 1, 0), Vec3(0, 1, -50), &hit)) << "nothing in the way";
  box(gun, -5.0f);
  box(friendlyDome, -10.0f);
  box(enemyCrate, -20.0f);
  ASSERT_TRUE(TraceCharacterAimBeam(*gun, Vec3(0, 1, 0), Vec3(0, 1, -50), &hit));
  EXPECT_NEAR(hit.z, -19.0f, 0.01f) << "on the crate's near face";
  for (RigidObject* o : bodies) o->Destroy();
}

// A shot's flight meets the level's floors: the ground (group 2), the static clips (group 1) and the
// vehicle clips (group 10) the maps' floors, walls and cover are; a clip that only stops cars of one
// kind (group 11) lets it through, and so does a floor of another layer.
TEST_F(FilterWorld, AShotsFlightMeetsTheMapsFloors) {
  struct Case {
    u32 group;
    u32 layer;
    bool met;
  } cases[] = {{2, 1, true}, {1, 1, true}, {10, 1, true}, {11, 1, false}, {10, 2, false}};
  for (const Case& c : cases) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(50, 0.5f, 50);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* floor = Physics::CreateRigidObjectFromDescs(
        GameLogic::LevelPhysics(), Pose{Vec3(0, -0.5f, 0), Quat::Identity()}, Vec3::One(), &d, 1, c.group, c.layer,
        0.0f, 0.0f, 0.0f);
    ASSERT_NE(floor, nullptr);
    SweepHitList hits;
    CollectSweepHits(ShotPhysicsWorld(), 0.1f, Vec3(3, 10, 4), Vec3(0, -20, 0), kFlightMask, 1, nullptr, hits);
    EXPECT_EQ(hits.count != 0, c.met) << "group " << c.group << " layer " << c.layer;
    if (hits.count != 0) {
      EXPECT_NEAR(hits.hits[0].position.y, 0.0f, 0.01f) << "on the floor's top";
    }
    floor->Destroy();
    Physics::EndFrame();
  }
}

TEST_F(FilterWorld, OwnerAndSingleCarFilters) {
  Rig mine = MakeRig(1), other = MakeRig(2);
  // The owner filter examines the hit entity alone.
  OwnerTraceFilter owner(mine.car);
  EXPECT_FALSE(owner.ShouldIgnore(mine.car, nullptr));
  EXPECT_TRUE(owner.ShouldIgnore(nullptr, mine.car));
  EXPECT_TRUE(owner.ShouldIgnore(nullptr, mine.gun));
  EXPECT_FALSE(owner.ShouldIgnore(mine.car, other.gun));
  OwnerTraceFilter none(nullptr);
  EXPECT_FALSE(none.ShouldIgnore(nullptr, mine.gun));

  // The single-car filter: the car and its listed parts are hit, everything else passes...
  CarOnlyTraceFilter only(mine.gun, other.car);
  EXPECT_TRUE(only.ShouldIgnore(nullptr, mine.gun));  // the owner
  EXPECT_FALSE(only.ShouldIgnore(other.car, nullptr));
  EXPECT_FALSE(only.ShouldIgnore(other.car, other.hull));
  EXPECT_TRUE(only.ShouldIgnore(mine.car, mine.hull));
  EngineEntity* crate = Make("Crate", 0);
  ASSERT_NE(crate, nullptr);
  EXPECT_TRUE(only.ShouldIgnore(crate, nullptr));
  // ...except that a part list holding an empty reference lets non-parts through.
  other.car->m_parts.PushBack(0x7FFFFFF0u);
  EXPECT_FALSE(only.ShouldIgnore(crate, nullptr));
  EXPECT_TRUE(only.ShouldIgnore(mine.car, mine.hull));
}

TEST_F(FilterWorld, StickyBombAttachesToTargetsAndTheirCarsParts) {
  Rig mine = MakeRig(1), enemy = MakeRig(2), ally = MakeRig(3);
  StickyBombAttachFilter attach(mine.car);
  EXPECT_TRUE(attach.ShouldIgnore(nullptr, nullptr));
  EXPECT_TRUE(attach.ShouldIgnore(mine.car, nullptr));
  // A part attaches when its car is an attach target (or it is one itself).
  EXPECT_TRUE(attach.ShouldIgnore(enemy.car, enemy.hull));
  enemy.car->m_setupFlags |= kEntityDamageable;
  EXPECT_FALSE(attach.ShouldIgnore(enemy.car, enemy.hull));
  EXPECT_FALSE(attach.ShouldIgnore(enemy.car, nullptr));
  EngineEntity* crate = Make("Crate", 0);
  ASSERT_NE(crate, nullptr);
  crate->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  EXPECT_TRUE(attach.ShouldIgnore(crate, nullptr));
  crate->m_setupFlags |= kEntityDamageable;
  EXPECT_FALSE(attach.ShouldIgnore(crate, nullptr));
  // Friends only when they take friendly hits; shields and leaving entities never.
  ally.car->m_setupFlags |= kEntityDamageable;
  EXPECT_TRUE(attach.ShouldIgnore(ally.car, nullptr));
  ally.car->m_setupFlags |= kEntityFriendlyFireResist;
  EXPECT_FALSE(attach.ShouldIgnore(ally.car, nullptr));
  EngineEntity* dome = Make("Dome", 2);
  ASSERT_NE(dome, nullptr);
  dome->m_setupFlags |= kEntityDamageable;
  EXPECT_TRUE(attach.ShouldIgnore(dome, nullptr));
  crate->m_stateFlags |= 0x10;
  EXPECT_TRUE(attach.ShouldIgnore(crate, nullptr));
  crate->m_stateFlags &= static_cast<u8>(~0x10);
}

}  // namespace shottracefilters_test
}  // namespace Game_Modules_ShotTraceFilters_test
