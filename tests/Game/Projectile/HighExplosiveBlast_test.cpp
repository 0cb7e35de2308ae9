// The high-explosive blast over a real physics world: the distance coefficient, a wall that stops
// the ray to the part behind it, two parts in one line served by one ray that carries what the first
// lets through, the owner's vulnerability and the refusal of a blast without an authoritative source.
#include "Game/Projectile/HighExplosiveBlast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/AuraHolder.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

namespace Game_Projectile_HighExplosiveBlast_test {
namespace {

TEST(HighExplosiveBlast, DistanceCoefficientIsFlatThenFallsToItsValueAtNineTenthsOfTheRadius) {
  BlastDamageParams p;
  p.radius = 10.0f;
  p.falloffDistance = 2.0f;
  p.coefAtMaxDist = 0.1f;
  struct Case {
    f32 x, expected;
  };
  for (const Case& c : {Case{0.0f, 1.0f}, Case{1.9f, 1.0f}, Case{2.0f, 1.0f}, Case{5.5f, 0.55f}, Case{9.0f, 0.1f},
                        Case{12.0f, 0.1f}})
    EXPECT_NEAR(BlastDistanceCoefficient(p, c.x), c.expected, 1e-5f) << c.x;
  p.falloffDistance = 9.5f;  // at or above 0.9 x radius: a step
  EXPECT_FLOAT_EQ(BlastDistanceCoefficient(p, 8.99f), 1.0f);
  EXPECT_FLOAT_EQ(BlastDistanceCoefficient(p, 9.0f), 0.1f);
}

class BlastScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the blast's group 1 is an enemy of the parts' group 2
    table.SetRelationship(1, 1, 0);
    source = Entity("shell");
    static_cast<BaseEntity*>(source)->SetRelationshipGroup(1);
    params = BlastDamageParams(source, Vec3(0, 0, 0), 7.0f, 100.0f, 0.0f);
    params.ignoreDistanceCoef = true;
  }
  void TearDown() override {
    GetDamagingAreaServices() = DamagingAreaServices{};
    RelationshipTable::Install(nullptr);
    PhysicsWorldFixture::TearDown();
  }
  // A box that takes damage (health > 0) or a wall (health 0).
  EngineEntity* Part(const char* name, const Vec3& at, const Vec3& half, f32 health, i32 group = 2) {
    EngineEntity* e = Entity(name, at);
    const ShapeDesc d = Box(half);
    Body(e, at, &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  static f32 Lost(EngineEntity* e) { return HealthComponent::GetMaxHealth(e) - HealthComponent::GetHealth(e); }
  RelationshipTable table;
  EngineEntity* source = nullptr;
  BlastDamageParams params;
};

TEST_F(BlastScene, AWallStopsTheRayToThePartBehindIt) {
  EngineEntity* open = Part("open", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  Part("wall", Vec3(0, 0, 1.5f), Vec3(2, 2, 0.1f), 0.0f);
  EngineEntity* hidden = Part("hidden", Vec3(0, 0, 3), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 1u);
  EXPECT_FLOAT_EQ(Lost(open), 100.0f);
  EXPECT_FLOAT_EQ(Lost(hidden), 0.0f);
}

// The damage names the weapon's shot the blast came of (the tracker counts that shot's hit once, however
// many parts it reached); a level's blast, of no shot, names none and the tracker is not asked.
TEST_F(BlastScene, ABlastNamesTheShotItCameOfAndALevelsBlastNone) {
  WeaponShotTracker::Clear();
  WeaponShotTracker::Add(77);
  EngineEntity* first = Part("first", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* second = Part("second", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  LogCapture log;
  params.shotTag = 77;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 2u);
  ASSERT_NE(WeaponShotTracker::Find(77), nullptr);
  EXPECT_TRUE(WeaponShotTracker::Find(77)->hit);
  params.shotTag = 0;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 2u);
  params.type = 1;
  params.direction = Vec3(1, 0, 0);
  params.originOffset = 1e-6f;
  params.shrapnelCount = 2;
  EXPECT_EQ(DoShrapnelBlastDamage(physics, params), 2u);
  EXPECT_FLOAT_EQ(Lost(first), 200.0f + 100.0f * (1.0f - 2.5f / 7.0f));
  EXPECT_FLOAT_EQ(Lost(second), Lost(first));
  EXPECT_FALSE(log.Has(LOG_ERROR, "WeaponShotTracker")) << "no shot to find for the level's blasts";
  WeaponShotTracker::Clear();
}

// A car part is met through its hit box: the blast's damage record names the box, by which a
// character's body part is found, in the high-explosive and in the shrapnel blast.
std::vector<const CollisionObject*> g_blastBoxes;
TEST_F(BlastScene, ABlastsDamageNamesTheHitBoxItReached) {
  HitCollisionWorld* boxes = HitObjects::CreateWorld();
  ASSERT_NE(boxes, nullptr);
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  queries.hitWorld = boxes;
  physics->SetUserPointer(&queries);
  EngineEntity* part = Entity("boxed", Vec3(0, 0, -3));
  static_cast<BaseEntity*>(part)->SetRelationshipGroup(2);
  part->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(part);
  h->resists.maxHealth = h->resists.health = 1000.0f;
  CollisionObject* box = Physics::CreateHitBox(boxes, Vec3(0.5f, 0.5f, 0.5f), Pose{Vec3(0, 0, -3), Quat::Identity()},
                                               Vec3::One(), Pose{}, 3, nullptr);
  ASSERT_NE(box, nullptr);
  HitObjects::SetOwner(box, part);
  GameplayHooks& hooks = Gameplay();
  const auto savedClassStep = hooks.damageTargetClass;
  hooks.damageTargetClass = [](EngineEntity*, const DamageInfo& request, DamageInfo&, DamageTargetState&) {
    g_blastBoxes.push_back(request.hitObject);
  };
  for (i32 type = 0; type <= 1; ++type) {
    g_blastBoxes.clear();
    HealthComponent::SetHealth(part, 1000.0f);
    BlastDamageParams p = params;
    p.type = type;
    p.direction = Vec3(0, 0, -1, 0);
    p.shrapnelCount = 64;
    if (type == 0)
      DoHighExplosiveBlastDamage(physics, p);
    else
      DoShrapnelBlastDamage(physics, p);
    EXPECT_GT(Lost(part), 0.0f) << "type " << type;
    // The high-explosive blast's probe of what a part lets through names no collider; its damage does.
    EXPECT_NE(std::find(g_blastBoxes.begin(), g_blastBoxes.end(), box), g_blastBoxes.end()) << "type " << type;
  }
  hooks.damageTargetClass = savedClassStep;
  physics->SetUserPointer(nullptr);
  HitObjects::Destroy(box);
  HitObjects::DestroyWorld(boxes);
}

// Every kind of blast books its damage on the shot it belongs to (its shot tag), so the shot counts its
// hit, and numbers each blast apart beside it: the serial is no shot id.
std::vector<std::pair<u32, u32>> g_blastRecords;  // shot id, blast serial
TEST_F(BlastScene, EveryBlastKindBooksItsDamageOnItsShotAndNumbersItselfApart) {
  EngineEntity* part = Part("target", Vec3(0, 0, -3), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  // What the part takes (a blast's probe of what a part lets through is no damage taken).
  HealthComponentType::Get(part)->damagedListeners.Add([](EngineEntity*, const DamageInfo& request, f32) {
    g_blastRecords.push_back({request.shotId, request.blastSerial});
  });
  WeaponShotTracker::Clear();
  u32 lastSerial = 0;
  for (i32 type = 0; type <= 2; ++type) {
    g_blastRecords.clear();
    const u32 shot = 500u + u32(type);
    WeaponShotTracker::Add(shot);
    HealthComponent::SetHealth(part, 1000.0f);
    BlastDamageParams p = params;
    p.type = type;
    p.direction = Vec3(0, 0, -1, 0);
    p.cumulativeRadius = 1.0f;
    p.cumulativeDepth = 6.0f;
    p.shotTag = i32(shot);
    if (type == 0)
      DoHighExplosiveBlastDamage(physics, p);
    else if (type == 1)
      DoShrapnelBlastDamage(physics, p);
    else
      DoCumulativeBlastDamage(physics, p);
    ASSERT_FALSE(g_blastRecords.empty()) << "type " << type;
    for (const auto& [id, serial] : g_blastRecords) {
      EXPECT_EQ(id, shot) << "type " << type;
      EXPECT_GT(serial, lastSerial) << "type " << type;
      EXPECT_EQ(serial, g_blastRecords.front().second) << "one serial for the whole blast, type " << type;
    }
    lastSerial = g_blastRecords.front().second;
    ASSERT_NE(WeaponShotTracker::Find(shot), nullptr);
    EXPECT_TRUE(WeaponShotTracker::Find(shot)->hit) << "type " << type;
  }
  WeaponShotTracker::Clear();
}

// The weapon hears of every blast that cast a ray, also of one whose only ray ended at a wall.
TEST_F(BlastScene, TheWeaponHearsABlastWhoseRaysAllMetWalls) {
  static std::vector<bool> heard;
  heard.clear();
  GetProjectileFeedback().weaponBlast = [](EngineEntity&, bool hostile, f32, bool, bool) { heard.push_back(hostile); };
  params.weaponHandle = Entity("gun", Vec3(0, 50, 0))->Handle();
  Part("wall", Vec3(0, 0, 1.5f), Vec3(2, 2, 0.1f), 0.0f);
  Part("hidden", Vec3(0, 0, 3), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 0u);
  GetProjectileFeedback() = ProjectileFeedback{};
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_FALSE(heard[0]);
}

// A part that takes damage is spared by blasts only while it holds a live invulnerability aura (kind 7);
// another aura, or an invulnerability aura that has ended, spares nothing.
TEST_F(BlastScene, AnInvulnerabilityAuraSparesAPartFromTheBlast) {
  Rtti::RegisterClass(&AuraEntity::s_class);
  EntityDef auraRecord;
  auraRecord.classRecord = &AuraEntity::s_class;
  AuraDef invulnerable, other;
  invulnerable.kind = 7;
  other.kind = 5;
  struct Case {
    const char* what;
    const AuraDef* aura;
    bool ended;
    f32 lost;
  } cases[] = {
      {"no aura", nullptr, false, 100.0f},
      {"an invulnerability aura", &invulnerable, false, 0.0f},
      {"an invulnerability aura that ended", &invulnerable, true, 100.0f},
      {"another aura", &other, false, 100.0f},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x += 100.0f;
    params.position = Vec3(x, 0, 0);
    EngineEntity* part = Part("part", Vec3(x + 3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    if (c.aura) {
      auto* a = static_cast<AuraEntity*>(world.Container().CreateEntity(
          &auraRecord, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
      ASSERT_NE(a, nullptr);
      a->m_auraDef = c.aura;
      AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(part);
      ASSERT_NE(holder, nullptr);
      holder->auras.PushBack(a->Handle());
      if (c.ended) a->Remove();
    }
    DoHighExplosiveBlastDamage(physics, params);
    EXPECT_FLOAT_EQ(Lost(part), c.lost);
  }
}

// The weapon's parts-hit perk counts each part a blast hurts that is hostile to the weapon itself (not
// to the shell): a gun that sides with the part counts nothing, whichever blast it is.
TEST_F(BlastScene, APartsHitPerkCountsOnlyPartsHostileToTheWeapon) {
  static u32 counted;
  GetProjectileFeedback().weaponBlastPartHit = [](EngineEntity&) { ++counted; };
  table.SetRelationship(2, 2, 0);
  struct Case {
    const char* what;
    i32 type;
    i32 gunGroup;
    u32 counted;
  } cases[] = {
      {"high explosive, the gun on the shell's side", 0, 1, 2},
      {"high explosive, the gun on the parts' side", 0, 2, 0},
      {"shrapnel, the gun on the shell's side", 1, 1, 1},
      {"shrapnel, the gun on the parts' side", 1, 2, 0},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    counted = 0;
    x += 100.0f;
    EngineEntity* gun = Entity("gun", Vec3(x, 50, 0));
    static_cast<BaseEntity*>(gun)->SetRelationshipGroup(c.gunGroup);
    params.weaponHandle = gun->Handle();
    params.position = Vec3(x, 0, 0);
    params.type = c.type;
    params.direction = Vec3(1, 0, 0);
    params.originOffset = 0.0f;
    params.shrapnelCount = 2;        // shrapnel: one ray along the direction
    params.shrapnelDistance = 7.0f;  // flat up to the radius
    EngineEntity* ahead = Part("ahead", Vec3(x + 3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    Part("above", Vec3(x, 3, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    if (c.type == 0)
      EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 2u);
    else
      DoShrapnelBlastDamage(physics, params);
    EXPECT_GT(Lost(ahead), 0.0f) << "the part is hurt either way";
    EXPECT_EQ(counted, c.counted);
  }
  GetProjectileFeedback() = ProjectileFeedback{};
}

// A ray that meets a high-resist shape (flag 0x40) carries the high-resist damage flag: a highly
// resistant part's resist counts only then; a weak point (0x1000) marks the damage as a weak-point hit.
TEST_F(BlastScene, AHighResistShapeLetsAHighlyResistantPartsResistCount) {
  struct Case {
    const char* what;
    u32 shapeFlags;
    f32 lost;
    i32 type;
  } cases[] = {
      {"plain shape: the resist is bypassed", 0u, 100.0f, 0},
      {"high-resist shape: the resist counts", 0x40u, 50.0f, 0},
      {"shrapnel, plain shape", 0u, 100.0f, 1},
      {"shrapnel, high-resist shape", 0x40u, 50.0f, 1},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    params.type = c.type;
    params.direction = Vec3(1, 0, 0);
    params.originOffset = 0.0f;
    params.shrapnelCount = 2;  // shrapnel: one ray along the direction
    params.shrapnelDistance = 7.0f;  // and a flat coefficient of 1 up to the radius
    x += 100.0f;  // each case's blast and part apart from the others
    EngineEntity* part = Entity(c.what, Vec3(x + 3, 0, 0));
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    RigidObject* body = Body(part, Vec3(x + 3, 0, 0), &d, 1);
    ASSERT_NE(body, nullptr);
    body->flags |= c.shapeFlags;
    static_cast<BaseEntity*>(part)->SetRelationshipGroup(2);
    part->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(part);
    h->resists.maxHealth = h->resists.health = 1000.0f;
    h->resists.highResistant = true;
    h->resists.blastResist = 0.5f;
    params.position = Vec3(x, 0, 0);
    EXPECT_EQ(c.type == 0 ? DoHighExplosiveBlastDamage(physics, params) : DoShrapnelBlastDamage(physics, params), 1u)
        << c.what;
    EXPECT_FLOAT_EQ(Lost(part), c.lost) << c.what;
  }
}

TEST_F(BlastScene, OneRayServesPartsInALineAndCarriesWhatTheFirstLetsThrough) {
  EngineEntity* front = Part("front", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 30.0f);
  EngineEntity* back = Part("back", Vec3(-4.2f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 2u);
  EXPECT_FLOAT_EQ(Lost(front), 30.0f);
  EXPECT_FLOAT_EQ(Lost(back), 70.0f) << "the front part absorbed 30 of 100";
}

TEST_F(BlastScene, BodiesWithinFiveDegreesShareARayAndTheIgnoredAreSpared) {
  // Seen from the centre 3 degrees apart: the near box's ray passes beside the far one.
  EngineEntity* nearBox = Part("near", Vec3(3, 0, 0), Vec3(0.3f, 0.3f, 0.3f), 1000.0f);
  EngineEntity* shadowed = Part("shadowed", Vec3(5, 0.25f, 0), Vec3(0.1f, 0.1f, 0.1f), 1000.0f);
  // 11 degrees off the other way: a ray of its own.
  EngineEntity* apart = Part("apart", Vec3(5, -1.0f, 0), Vec3(0.1f, 0.1f, 0.1f), 1000.0f);
  EngineEntity* ignored = Part("ignored", Vec3(-3, 0, 0), Vec3(0.3f, 0.3f, 0.3f), 1000.0f);
  EngineEntity* const list[] = {ignored};
  params.ignoreList = list;
  params.ignoreCount = 1;
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_FLOAT_EQ(Lost(nearBox), 100.0f);
  EXPECT_FLOAT_EQ(Lost(shadowed), 0.0f);
  EXPECT_FLOAT_EQ(Lost(apart), 100.0f);
  EXPECT_FLOAT_EQ(Lost(ignored), 0.0f);
}

// Two cars' worth of boxes around the centre give the overlap more than its first 64 records; each
// of them is heated once all the same, hidden or not.
TEST_F(BlastScene, TwoCarsOfPartsAroundTheBlastAreHeatedWhole) {
  std::vector<EngineEntity*> parts;
  for (u32 i = 0; i < 96; ++i) {
    const Vec3 at(-2.8f + 0.7f * static_cast<f32>(i % 8), -1.0f + 0.7f * static_cast<f32>(i / 32),
                  1.0f + 0.7f * static_cast<f32>((i / 8) % 4));
    EngineEntity* e = Part("part", at, Vec3(0.3f, 0.3f, 0.3f), 1000.0f);
    CalcinationComponentType::GetOrAdd(e);
    parts.push_back(e);
  }
  params.calcinationIncrement = 10.0f;
  EXPECT_GT(DoHighExplosiveBlastDamage(physics, params), 0u);
  const f64 now = g_FrameTimer.gameTime;
  for (EngineEntity* e : parts) EXPECT_GT(CalcinationComponentType::Get(e)->Level(now), 0.0f);
}

TEST_F(BlastScene, TheDistanceCoefficientScalesWhatAFarPartTakes) {
  params.ignoreDistanceCoef = false;
  params.falloffDistance = 1.0f;
  params.coefAtMaxDist = 0.1f;
  EngineEntity* far = Part("far", Vec3(6.8f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);  // face at 6.3 = 0.9 R
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_NEAR(Lost(far), 10.0f, 0.01f);
}

TEST_F(BlastScene, ARecordStartsWithTheConsoleShapeAndADefinitionsZeroStaysZero) {
  const BlastDamageParams fresh(source, Vec3(0, 0, 0), 7.0f, 100.0f, 0.0f);
  EXPECT_FLOAT_EQ(fresh.originOffset, 0.2f);
  EXPECT_FLOAT_EQ(fresh.falloffDistance, 0.2f);
  EXPECT_FLOAT_EQ(fresh.coefAtMaxDist, 0.1f);
  // "blast_coef_at_max_dist" 0: nothing at 0.9 R or beyond, where the console's 0.1 once slipped in.
  params.ignoreDistanceCoef = false;
  params.falloffDistance = 1.0f;
  params.coefAtMaxDist = 0.0f;
  EXPECT_FLOAT_EQ(BlastDistanceCoefficient(params, 6.5f), 0.0f);
  EngineEntity* far = Part("far", Vec3(6.8f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);  // face at 6.3 = 0.9 R
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_FLOAT_EQ(Lost(far), 0.0f);
  // "blast_origin_offset" 0: the centre stays at the position, so the face 1.75 m away is inside the
  // flat zone (1.9 m); 0.2 m further back it would lie beyond 0.9 R and take half.
  params.originOffset = 0.0f;
  params.direction = Vec3(1, 0, 0);
  params.position = Vec3(0, 0, 10);
  params.radius = 2.0f;
  params.falloffDistance = 1.9f;
  params.coefAtMaxDist = 0.5f;
  EngineEntity* near = Part("near", Vec3(2.25f, 0, 10), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_NEAR(Lost(near), 100.0f, 0.01f);
}

TEST_F(BlastScene, AWrecksBlastSparesTheSideItHadBeforeItsGroupWasReset) {
  table.SetRelationship(2, 2, 0);
  table.SetRelationship(2, 3, 2);
  table.SetRelationship(0, 2, 2);  // the wreck's reset group would make its own side a target
  static_cast<BaseEntity*>(source)->SetRelationshipGroup(0);
  params.wreckGroup = 2;
  EngineEntity* mate = Part("mate", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 2);
  EngineEntity* foe = Part("foe", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 3);
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_FLOAT_EQ(Lost(mate), 0.0f);
  EXPECT_FLOAT_EQ(Lost(foe), 100.0f);
}

// A friend that friends do not spare (the friendly-fire flag) is hit, by a live shell's blast and by a
// wreck's blast alike; without the flag a friend is spared, and a blast that ignores relationships
// spares nobody.
TEST_F(BlastScene, AFriendThatFriendsDoNotSpareIsHitByTheBlast) {
  table.SetRelationship(2, 2, 0);
  EngineEntity* mate = Part("mate", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 1);
  EngineEntity* wreckMate = Part("wreck_mate", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 2);
  const struct {
    const char* what;
    EngineEntity* target;
    i32 wreckGroup;
    bool ignoreRelation, flagged, rejected;
  } cases[] = {
      {"a friend of the shell", mate, -1, false, false, true},
      {"a flagged friend of the shell", mate, -1, false, true, false},
      {"a friend, relationships ignored", mate, -1, true, false, false},
      {"a friend of the wreck's side", wreckMate, 2, false, false, true},
      {"a flagged friend of the wreck's side", wreckMate, 2, false, true, false},
  };
  for (const auto& c : cases) {
    c.target->m_setupFlags = static_cast<u8>(c.flagged ? c.target->m_setupFlags | kEntityFriendlyFireResist
                                                       : c.target->m_setupFlags & ~kEntityFriendlyFireResist);
    params.wreckGroup = c.wreckGroup;
    params.ignoreRelation = c.ignoreRelation;
    EXPECT_EQ(BlastTargetFilter(params).Rejects(c.target, nullptr), c.rejected) << c.what;
  }
  // Through the whole blast: the flagged friend takes what its friendly-fire resistance lets through.
  params.wreckGroup = -1;
  params.ignoreRelation = false;
  mate->m_setupFlags |= kEntityFriendlyFireResist;
  wreckMate->m_setupFlags &= static_cast<u8>(~kEntityFriendlyFireResist);
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_NEAR(Lost(mate), 100.0f * (1.0f - HealthVariables::friendlyFireResist.Float()), 0.01f);
  EXPECT_GT(Lost(mate), 0.0f);
}

TEST_F(BlastScene, ACollectableIsTouchedOnlyByAPlayersBlastThatHasNotCollectedIt) {
  Rtti::RegisterClass(&CollectableEntity::s_class);
  EntityDef crateDef;
  crateDef.classRecord = &CollectableEntity::s_class;
  crateDef.nameId = NameTable::Intern(StringView("crate"));
  Transform t = Transform::Identity();
  EngineEntity* box = world.Container().CreateEntity(&crateDef, CollectableEntity::s_class, Guid(),
                                                     NameTable::Intern(StringView("crate")), 3, nullptr, t, 0, nullptr,
                                                     false);
  ASSERT_NE(box, nullptr);
  auto* crate = static_cast<CollectableEntity*>(box);
  crate->SetCollectedBy(3, false);
  const BlastTargetFilter filter(params);
  EXPECT_TRUE(filter.Rejects(crate, nullptr)) << "a source without a player";
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(source, 3));
  EXPECT_FALSE(filter.Rejects(crate, nullptr));
  crate->SetCollectedBy(3, true);
  EXPECT_TRUE(filter.Rejects(crate, nullptr));
}

TEST_F(BlastScene, TheOwnersTreeTakesItsVulnerabilityOrNothing) {
  EngineEntity* owner = Part("owner", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 1);
  params.owner = owner->Handle();
  params.ownerVulnerability = 0.5f;
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_FLOAT_EQ(Lost(owner), 50.0f) << "a friend, but its own blast is not spared by the relationship";
  params.ignoreOwner = true;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 0u);
  EXPECT_FLOAT_EQ(Lost(owner), 50.0f);
  Part("friend", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 1);
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 0u) << "friends of the source are left out";
}

TEST_F(BlastScene, ABlastWithoutAnAuthoritativeSourceOrSizeDealsNothing) {
  EngineEntity* part = Part("part", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  BlastDamageParams none = params;
  none.source = nullptr;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, none), 0u);
  source->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, params), 0u);
  source->m_stateFlags &= ~ENTITY_REPLICA;
  BlastDamageParams flat = params;
  flat.radius = 0.0f;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, flat), 0u);
  flat = params;
  flat.shrapnelCount = 0;
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, flat), 0u);
  EXPECT_FLOAT_EQ(Lost(part), 0.0f);
}

// Leviathans take the blast's leviathan factor in all three kinds of blast, and only they: the part
// beside the blast and the part behind the leviathan (what reaches it is decided before the factor)
// take the same with and without it.
EngineEntity* g_leviathanPart = nullptr;
TEST_F(BlastScene, OnlyALeviathanTakesTheLeviathanFactor) {
  GetDamagingAreaServices().isLeviathan = [](EngineEntity& e) { return &e == g_leviathanPart; };
  g_leviathanPart = Part("leviathan", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* behind = Part("behind", Vec3(-4.2f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* beside = Part("beside", Vec3(0, 0, 3), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* const parts[] = {g_leviathanPart, behind, beside};
  for (i32 type = 0; type <= 2; ++type) {
    f32 lost[2][3] = {};
    const f32 coefs[2] = {1.0f, 0.5f};
    for (u32 run = 0; run < 2; ++run) {
      for (EngineEntity* e : parts) HealthComponent::SetHealth(e, 1000.0f);
      BlastDamageParams p = params;
      p.type = type;
      p.leviathanCoef = coefs[run];
      p.shrapnelCount = 64;
      p.direction = Vec3(-1, 0, 0, 0);
      p.cumulativeRadius = 3.0f;
      p.cumulativeDepth = 6.0f;
      if (type == 0) DoHighExplosiveBlastDamage(physics, p);
      else if (type == 1) DoShrapnelBlastDamage(physics, p);
      else DoCumulativeBlastDamage(physics, p);
      for (u32 i = 0; i < 3; ++i) lost[run][i] = Lost(parts[i]);
    }
    EXPECT_GT(lost[0][0], 0.0f) << "type " << type;
    EXPECT_NEAR(lost[1][0], 0.5f * lost[0][0], 1e-3f) << "type " << type;
    EXPECT_FLOAT_EQ(lost[1][1], lost[0][1]) << "type " << type;
    EXPECT_FLOAT_EQ(lost[1][2], lost[0][2]) << "type " << type;
  }
  g_leviathanPart = nullptr;
}

TEST(ShrapnelBlast, RaysSpiralFromTheDirectionToItsOppositeAndTheCoefficientHasTwoZones) {
  const Vec3 dir(1, 0, 0);
  const Vec3 first = ShrapnelRayDirection(dir, 0, 10);
  const Vec3 last = ShrapnelRayDirection(dir, 9, 10);
  EXPECT_NEAR(first.x, 1.0f, 1e-5f);
  EXPECT_NEAR(last.x, -1.0f, 1e-5f);
  const Vec3 middle = ShrapnelRayDirection(dir, 5, 11);  // s = 0: at right angles to the direction
  EXPECT_NEAR(middle.x, 0.0f, 1e-5f);
  EXPECT_NEAR(middle.Length(), 1.0f, 1e-5f);
  EXPECT_NEAR(ShrapnelRayDirection(Vec3(0, 0, 0), 0, 4).y, 1.0f, 1e-5f) << "no direction: up";

  BlastDamageParams p;
  p.radius = 10.0f;
  p.shrapnelDistance = 4.0f;
  p.shrapnelDistanceCoef = 0.5f;
  struct Case {
    f32 d, expected;
  };
  for (const Case& c : {Case{0.0f, 1.0f}, Case{2.0f, 0.75f}, Case{4.0f, 0.5f}, Case{7.0f, 0.25f}, Case{10.0f, 0.0f}})
    EXPECT_NEAR(ShrapnelDistanceCoefficient(p, c.d), c.expected, 1e-5f) << c.d;
  p.shrapnelDistance = 12.0f;  // the inner zone reaches past the radius
  EXPECT_NEAR(ShrapnelDistanceCoefficient(p, 9.0f), 1.0f - 0.5f * 9.0f / 12.0f, 1e-5f);
  p.shrapnelDistance = 0.0f;
  EXPECT_NEAR(ShrapnelDistanceCoefficient(p, 5.0f), 0.25f, 1e-5f);
}

TEST_F(BlastScene, ShrapnelRaysDamageWhatTheyMeetAndNeedTwoRays) {
  EngineEntity* ahead = Part("ahead", Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* behind = Part("behind", Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  params.type = 1;
  params.direction = Vec3(1, 0, 0);
  params.originOffset = 1e-6f;  // the centre stays at the position
  params.shrapnelCount = 1;
  EXPECT_EQ(DoShrapnelBlastDamage(physics, params), 0u) << "one ray is no shrapnel blast";
  params.shrapnelCount = 2;  // one ray along the direction, one against it
  EXPECT_EQ(DoShrapnelBlastDamage(physics, params), 2u);
  EXPECT_NEAR(Lost(ahead), 100.0f * (1.0f - 2.5f / 7.0f), 0.01f);
  EXPECT_NEAR(Lost(behind), 100.0f * (1.0f - 2.5f / 7.0f), 0.01f);
  params.shrapnelCount = 0xFFFFFFFFu;  // held to 256 rays: ends at once rather than hanging
  EXPECT_EQ(DoShrapnelBlastDamage(physics, params), 2u);
}

// A blast keeps the spiral of the last ray count it cast and turns it by each blast's own direction: in
// a closed box of six slabs every ray meets one slab, and the damage of ray i goes along
// ShrapnelRayDirection's ray i, bit for bit, whatever counts and directions came before.
std::vector<Vec3> g_shrapnelDirections;
TEST_F(BlastScene, AShrapnelBlastCastsTheRaysOfItsDirectionAndCountAfterOtherBlasts) {
  for (int axis = 0; axis < 3; ++axis)
    for (f32 side : {-3.0f, 3.0f}) {
      Vec3 at(0, 0, 0), half(3.2f, 3.2f, 3.2f);
      (axis == 0 ? at.x : axis == 1 ? at.y : at.z) = side;
      (axis == 0 ? half.x : axis == 1 ? half.y : half.z) = 0.1f;
      Part("slab", at, half, 1e9f);
    }
  GameplayHooks& hooks = Gameplay();
  const auto saved = hooks.damageTargetClass;
  // (The preview of what a slab lets through meets the hook too: a ray's records come in a row.)
  hooks.damageTargetClass = [](EngineEntity*, const DamageInfo& request, DamageInfo&, DamageTargetState&) {
    const Vec3& d = request.direction;
    if (g_shrapnelDirections.empty() || g_shrapnelDirections.back().x != d.x || g_shrapnelDirections.back().y != d.y ||
        g_shrapnelDirections.back().z != d.z)
      g_shrapnelDirections.push_back(d);
  };
  struct Case {
    u32 rays;
    Vec3 direction;
  };
  params.type = 1;
  for (const Case& c : {Case{64, Vec3(0, 0, -1, 0)}, Case{10, Vec3(0, 0, -1, 0)}, Case{64, Vec3(0.6f, 0, 0.8f, 0)},
                        Case{64, Vec3(0, 0, 0, 0)}, Case{7, Vec3(1, 0, 0, 0)}, Case{64, Vec3(0, 0, -1, 0)}}) {
    g_shrapnelDirections.clear();
    params.shrapnelCount = c.rays;
    params.direction = c.direction;
    DoShrapnelBlastDamage(physics, params);
    ASSERT_EQ(g_shrapnelDirections.size(), c.rays) << c.rays << " rays";
    for (u32 i = 0; i < c.rays; ++i) {
      const Vec3 expected = ShrapnelRayDirection(c.direction, i, c.rays);
      EXPECT_TRUE(g_shrapnelDirections[i].x == expected.x && g_shrapnelDirections[i].y == expected.y &&
                  g_shrapnelDirections[i].z == expected.z)
          << "ray " << i << " of " << c.rays;
    }
  }
  hooks.damageTargetClass = saved;
}

TEST_F(BlastScene, ACumulativeJetServesTheNearestFirstAndStopsOnceSpent) {
  // A cone 10 m deep along -z, 2 m wide at its base; one part beside it and one behind the apex.
  EngineEntity* first = Part("first", Vec3(0, 0, -3), Vec3(0.5f, 0.5f, 0.5f), 30.0f);
  EngineEntity* second = Part("second", Vec3(0, 0, -6), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* aside = Part("aside", Vec3(5, 0, -5), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* behind = Part("behind", Vec3(0, 0, 3), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  params.type = 2;
  params.direction = Vec3(0, 0, -1);
  params.originOffset = 1e-6f;
  params.cumulativeRadius = 2.0f;
  params.cumulativeDepth = 10.0f;
  params.cumulativeInitialReduceCoef = 1.0f;
  params.cumulativeReduceAddModifier = 1.0f;  // the share falls by the part of the damage absorbed
  EXPECT_EQ(DoCumulativeBlastDamage(physics, params), 2u);
  EXPECT_FLOAT_EQ(Lost(first), 30.0f);
  EXPECT_NEAR(Lost(second), 70.0f, 0.01f) << "the share left after the first absorbed 30 of 100";
  EXPECT_FLOAT_EQ(Lost(aside), 0.0f);
  EXPECT_FLOAT_EQ(Lost(behind), 0.0f);
  params.cumulativeDepth = 0.0f;
  EXPECT_EQ(DoCumulativeBlastDamage(physics, params), 0u) << "a cone without depth is no blast";
}

// What the jet reaches but cannot hurt (a part already at 0 health) is no hostile hit for the weapon.
TEST_F(BlastScene, ACumulativeJetCountsAHostileHitOnlyWhereItDealtDamage) {
  static std::vector<bool> heard;
  heard.clear();
  GetProjectileFeedback().weaponBlast = [](EngineEntity&, bool hostile, f32, bool, bool) { heard.push_back(hostile); };
  params.weaponHandle = Entity("gun", Vec3(0, 50, 0))->Handle();
  params.type = 2;
  params.direction = Vec3(0, 0, -1);
  params.originOffset = 0.0f;
  params.cumulativeRadius = 2.0f;
  params.cumulativeDepth = 10.0f;
  EngineEntity* spent = Part("spent", Vec3(0, 0, -3), Vec3(0.5f, 0.5f, 0.5f), 100.0f);
  HealthComponentType::Get(spent)->resists.health = 0.0f;
  DoCumulativeBlastDamage(physics, params);
  Part("live", Vec3(0, 0, -6), Vec3(0.5f, 0.5f, 0.5f), 100.0f);
  DoCumulativeBlastDamage(physics, params);
  GetProjectileFeedback() = ProjectileFeedback{};
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[0]);
  EXPECT_TRUE(heard[1]);
}

}  // namespace
}  // namespace Game_Projectile_HighExplosiveBlast_test
