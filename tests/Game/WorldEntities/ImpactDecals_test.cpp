/*
 * Tests the decal manager against a fake scene that answers for presets, viewers and time, and
 * records what the manager asks of it. A test stamps decals from small Lua descriptions, moves the
 * fake clock or the viewers, runs Update and then looks at the ring's slots, the entities behind
 * the handles and the recorded calls. The manager's rules, the decal placer and the debug variable
 * are global and are put back by the tests that change them. The last tests cover the rotation of
 * a decal, texture preloading and the path from a material hit to a decal.
 */
#include "Game/WorldEntities/ImpactDecals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SceneEntities.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/WorldEntities/DecalFixture.h"
#include "Game/WorldEntities/Services/DecalSceneServices.h"

namespace Game_WorldEntities_ImpactDecals_test {
namespace {

// Presets 1 (plain) and 2 (glows 2.0); viewers at given points; a clock the test sets.
struct FakeScene final : DecalSceneServices {
  std::vector<Vec3> viewers{Vec3(0, 0, 0)};
  f64 now = 0.0;
  // Keyed by handle, with the last write kept. A missing key means that the manager never made the
  // call, which the tests check with count() before they read a value, as operator[] would add a
  // zero.
  std::map<EntityHandle, f32> fades, glows;
  std::map<EntityHandle, u16> sortKeys;
  std::vector<EntityHandle> attached;
  std::vector<i32> bones;
  std::vector<std::pair<Transform, Vec3>> boxes;

  // The two sublayers probe the sort key: 5 gives 5 + 36099 = 36104, while -40000 falls below 0
  // and has to be clamped. Texture slot 1 is left unset, so preloading must step over a gap:
  // preset 2 has textures 200 and 202.
  bool FindPreset(i32 id, DecalPresetInfo& out) override {
    if (id != 1 && id != 2) return false;
    out = DecalPresetInfo{};
    out.glowIntensity = id == 2 ? 2.0f : 0.0f;
    out.sublayer = id == 2 ? -40000 : 5;
    out.textures[0] = u32(100 * id);
    out.textures[2] = u32(100 * id + 2);
    return true;
  }
  bool ApplyPreset(DecalEntity& d, u32 layer) override {
    EXPECT_EQ(layer, 11u);
    return true;
  }
  void SetSceneDecalSortKey(DecalEntity& d, u16 key) override { sortKeys[d.Handle()] = key; }
  void SetFade(DecalEntity& d, f32 fade) override { fades[d.Handle()] = fade; }
  void SetGlow(DecalEntity& d, f32 glow) override { glows[d.Handle()] = glow; }
  f32 NearestViewerDistanceSq(const Vec3& p) override {
    // Starts at infinity, so an empty list of viewers means infinitely far. The result is a
    // squared distance, like the real service's.
    f32 best = std::numeric_limits<f32>::infinity();
    for (const Vec3& v : viewers) best = std::fmin(best, (v - p).LengthSq());
    return best;
  }
  void AttachToBone(DecalEntity& d, EngineEntity&, i32 bone) override {
    attached.push_back(d.Handle());
    bones.push_back(bone);
  }
  f64 NowSeconds() override { return now; }
  void DrawBox(const Transform& t, const Vec3& size, u32 argb) override {
    EXPECT_EQ(argb, 0xFF0000FFu);
    boxes.push_back({t, size});
  }
};

// The manager keeps working on the world's container and the fake scene, so it is made after the
// base set-up and deleted before the base tear-down.
class ImpactDecalTest : public DecalWorldFixture {
 protected:
  void SetUp() override {
    DecalWorldFixture::SetUp();
    manager = new ImpactDecalManager(world.Container(), scene);
    // A fixed seed makes the random turns and the extra lifetimes the same in each run.
    SharedRandom::Seed(12345);
  }
  void TearDown() override {
    delete manager;
    DecalWorldFixture::TearDown();
  }
  // Places a decal of size 1 on level ground, attached to nothing. Viewers are not asked at this
  // point: distance matters in SpawnNearViewers and in Update. Tests that chain Handle() onto the
  // result rely on the description being a valid one.
  DecalEntity* Stamp(const ScriptTable& t, const Vec3& at) {
    return manager->CreateDecal(1, at, Vec3(0, 1, 0), t, nullptr, nullptr, Vec3(1, 1, 1));
  }
  // A removed entity can still be found by its handle until it is swept, so both the lookup and
  // the removed flag have to be checked.
  bool Alive(EntityHandle h) {
    DecalEntity* d = EntityIdTable::GetAs<DecalEntity>(h);
    return d && !d->IsRemoved();
  }

  FakeScene scene;
  ImpactDecalManager* manager = nullptr;
};

TEST_F(ImpactDecalTest, DescriptionsAndTheirDefaults) {
  struct Case {
    const char* lua;
    bool ok;
    f32 scale, ttl;
    bool randomRotation;
    std::vector<i32> presets;
    // The level of the message follows the outcome: a warning when the description is still
    // usable, as with scale 0 replaced by 1, and an error when it is refused for lack of a preset.
    const char* message;  // logged, or null
  } cases[] = {
      {"{ preset = 3 }", true, 1, 0, true, {3}, nullptr},
      {"{ preset = { -1, 4, -1, 5 }, scale = 2.5, ttl = -3, random_rot = false }",
       true,
       2.5f,
       0,
       false,
       {4, 5},
       nullptr},
      {"{ preset = 1, scale = 0 }", true, 1, 0, true, {1}, "Invalid `scale` field."},
      {"{ preset = { -1, -1 } }", false, 0, 0, true, {}, "Invalid `preset` field."},
      {"{ preset = -1 }", false, 0, 0, true, {}, "Invalid `preset` field."},
      {"{ scale = 2 }", false, 0, 0, true, {}, "Invalid `preset` field."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    TestLog log;
    ImpactDecalDesc desc;
    ASSERT_EQ(ImpactDecalManager::ParseDesc(Table(c.lua), desc), c.ok);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.ok ? LOG_WARNING : LOG_ERROR, c.message));
    }
    // A refused description's fields are not compared, as the caller has no use for them.
    if (!c.ok) continue;
    EXPECT_EQ(desc.scale, c.scale);
    EXPECT_EQ(desc.ttl, c.ttl);
    EXPECT_EQ(desc.randomRotation, c.randomRotation);
    EXPECT_EQ(std::vector<i32>(desc.presets.begin(), desc.presets.end()), c.presets);
  }
}

TEST_F(ImpactDecalTest, RefusedDecalsLeaveTheRingAlone) {
  struct Case {
    const char* lua;
    Vec3 position, normal, size;
    const char* message;
  } cases[] = {
      {"{ preset = { -1, -1 } }", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 1), "Invalid `preset` field."},
      {"{ preset = 9 }", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 1), "Invalid preset id: `9`"},
      {"{ preset = 1 }", Vec3(0, 0, 0), Vec3(0, 2, 0), Vec3(1, 1, 1), "not of unit length"},
      {"{ preset = 1 }", Vec3(0, NAN, 0), Vec3(0, 1, 0), Vec3(1, 1, 1), "out of range"},
      {"{ preset = 1 }", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 1), "out of range"},
      {"{ preset = 1, scale = 1e7 }", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 1), "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    TestLog log;
    EXPECT_EQ(manager->CreateDecal(1, c.position, c.normal, Table(c.lua), nullptr, nullptr, c.size), nullptr);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
    // Checked after each refusal: a decal must pass all its checks before a slot is taken, or a
    // bad call could push a good decal out of a full ring.
    EXPECT_EQ(manager->Count(), 0u);
  }
  // Without the definition there is nothing to make.
  ASSERT_TRUE(defs.Clear());
  TestLog log;
  EXPECT_EQ(Stamp(Table("{ preset = 1 }"), Vec3(0, 0, 0)), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't create DecalEntity `NewDecal`."));
  EXPECT_EQ(manager->Count(), 0u);
}

TEST_F(ImpactDecalTest, ZeroScaleIsMadeAtScaleOne) {
  TestLog log;
  DecalEntity* d = manager->CreateDecal(1, Vec3(0, 0, 0), Vec3(0, 1, 0), Table("{ preset = 1, scale = 0 }"), nullptr,
                                        nullptr, Vec3(2, 3, 4));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Invalid `scale` field."));
  // The transform's scale is size times the description's scale, and the invalid 0 counts as 1.
  // Were the 0 used, the box would have no extent.
  EXPECT_EQ(d->GetTransform().scale.x, 2.0f);
  EXPECT_EQ(d->GetTransform().scale.z, 4.0f);
  EXPECT_EQ(d->m_presetIndex, 1);
  EXPECT_EQ(d->m_layerMask, 1u);
  // Sublayer 5 plus the base key 36099 gives 36104, which fits the 16-bit key.
  EXPECT_EQ(scene.sortKeys[d->Handle()], 5 + 36099);
}

TEST_F(ImpactDecalTest, SortKeyIsClampedAndHitEntitiesCarryTheDecal) {
  // Another decal serves as the hit entity, since any entity will do. It was itself stamped on
  // nothing, so it must not show up in the attached list below.
  DecalEntity* carrier = Stamp(Table("{ preset = 1 }"), Vec3(50, 0, 0));
  ASSERT_NE(carrier, nullptr);
  DecalEntity* d =
      manager->CreateDecal(1, Vec3(0, 0, 0), Vec3(0, 1, 0), Table("{ preset = 2 }"), carrier, nullptr, Vec3(1, 1, 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(scene.sortKeys[d->Handle()], 0);  // -40000 + 36099 is below 0
  EXPECT_EQ(scene.attached, std::vector<EntityHandle>{d->Handle()});
}

TEST_F(ImpactDecalTest, TheGamesRulesRefuseHitEntitiesAndPickTheBone) {
  DecalEntity* carrier = Stamp(Table("{ preset = 1 }"), Vec3(50, 0, 0));
  ASSERT_NE(carrier, nullptr);
  EXPECT_NE(manager->CreateDecal(1, Vec3(0, 0, 0), Vec3(0, 1, 0), Table("{ preset = 1 }"), carrier, nullptr,
                                 Vec3(1, 1, 1)),
            nullptr);
  EXPECT_EQ(scene.bones, std::vector<i32>{0}) << "without the rule: bone 0";
  // The first rule accepts a normal by its x and the second turns the hit's z into a bone number.
  // The upward normal is therefore refused on the carrier, and the hit at z = 3 with a normal
  // along x is put on bone 3.
  ImpactDecalManager::Rules rules;
  rules.canPlace = [](const EngineEntity*, const Vec3& n) { return n.x > 0.5f; };
  rules.findBone = [](EngineEntity&, const Vec3& p) { return static_cast<i32>(p.z); };
  ImpactDecalManager::SetRules(rules);
  EXPECT_EQ(manager->CreateDecal(1, Vec3(0, 0, 0), Vec3(0, 1, 0), Table("{ preset = 1 }"), carrier, nullptr,
                                 Vec3(1, 1, 1)),
            nullptr)
      << "refused by the rule";
  EXPECT_NE(manager->CreateDecal(1, Vec3(0, 0, 3), Vec3(0, 1, 0), Table("{ preset = 1 }"), nullptr, nullptr,
                                 Vec3(1, 1, 1)),
            nullptr)
      << "a decal on no entity is not asked about";
  EXPECT_NE(manager->CreateDecal(1, Vec3(0, 0, 3), Vec3(1, 0, 0), Table("{ preset = 1 }"), carrier, nullptr,
                                 Vec3(1, 1, 1)),
            nullptr);
  // One entry from before the rules and one from the accepted hit: neither the refused decal nor
  // the one on no entity reached AttachToBone.
  EXPECT_EQ(scene.bones, (std::vector<i32>{0, 3}));
  // The rules are static and would otherwise stay in force for the tests that follow.
  ImpactDecalManager::SetRules({});
}

TEST_F(ImpactDecalTest, The257thDecalRemovesTheOldest) {
  const ScriptTable t = Table("{ preset = 1 }");
  std::vector<EntityHandle> made;
  for (u32 i = 0; i < 257; ++i) {
    // Apart from each other, so none makes another fade.
    DecalEntity* d = Stamp(t, Vec3(f32(i % 16) * 3.0f, 0, f32(i / 16) * 3.0f));
    ASSERT_NE(d, nullptr) << i;
    made.push_back(d->Handle());
  }
  EXPECT_EQ(manager->Count(), 256u);
  // The start of the ring moves on by one instead of the slots being shifted. SlotAt counts from
  // that start, so index 0 is now the second decal made and index 255 the newest.
  EXPECT_EQ(manager->First(), 1u);
  EXPECT_FALSE(Alive(made[0]));
  EXPECT_TRUE(Alive(made[1]));
  EXPECT_EQ(manager->SlotAt(0).decal, made[1]);
  EXPECT_EQ(manager->SlotAt(255).decal, made[256]);
}

TEST_F(ImpactDecalTest, LifetimeFadesOutOverTheLastHalfSecond) {
  const EntityHandle h = Stamp(Table("{ preset = 1, ttl = 2 }"), Vec3(0, 0, 0))->Handle();
  EXPECT_EQ(manager->SlotAt(0).expiry, 2.0);
  // With 0.6 s left the fade has not begun, and the manager must not touch the scene decal at all.
  // At 1.75 the opacity is (2 - 1.75) / 0.5 = 0.5.
  scene.now = 1.4;
  manager->Update();
  EXPECT_EQ(scene.fades.count(h), 0u);
  scene.now = 1.75;
  manager->Update();
  EXPECT_FLOAT_EQ(scene.fades[h], 0.5f);
  EXPECT_TRUE(Alive(h));
  scene.now = 2.0;
  manager->Update();
  EXPECT_FALSE(Alive(h));
  // Expiry empties the slot but leaves it in the ring.
  EXPECT_EQ(manager->SlotAt(0).decal, kNoEntityHandle);
}

TEST_F(ImpactDecalTest, ExtraLifetimeAndGlowFade) {
  const EntityHandle h =
      Stamp(Table("{ preset = 2, ttl = 10, ttl_delta = 4, glow_fade_time = 4 }"), Vec3(0, 0, 0))->Handle();
  const ImpactDecalManager::Slot& s = manager->SlotAt(0);
  // The extra lifetime is drawn from 0 up to but not including 4, so the expiry lies in [10, 14).
  EXPECT_GE(s.expiry, 10.0);
  EXPECT_LT(s.expiry, 14.0);
  EXPECT_EQ(s.glowIntensity, 2.0f);
  EXPECT_EQ(s.glowEnd, 4.0);
  scene.now = 1.0;
  manager->Update();
  // The preset's intensity times the part of the fade left: 2 * (4 - 1) / 4 = 1.5.
  EXPECT_FLOAT_EQ(scene.glows[h], 1.5f);  // three quarters of the fade left
  // Emptied so that the check at 4.0 tells a new write from the one made at 1.0.
  scene.glows.clear();
  scene.now = 4.0;
  manager->Update();
  EXPECT_EQ(scene.glows.count(h), 0u);
  // A preset without glow gets none, whatever the description says.
  Stamp(Table("{ preset = 1, glow_fade_time = 4 }"), Vec3(20, 0, 0));
  EXPECT_EQ(manager->SlotAt(1).glowIntensity, 0.0f);
}

TEST_F(ImpactDecalTest, DecalsFarFromEveryViewerGo) {
  const ScriptTable t = Table("{ preset = 1 }");
  // The limit lies between 99 and 100.5 m from the nearest viewer. Beyond it nothing is created,
  // so the ring stays empty.
  EXPECT_EQ(manager->SpawnNearViewers(1, Vec3(100.5f, 0, 0), Vec3(0, 1, 0), t), nullptr);
  EXPECT_EQ(manager->Count(), 0u);
  DecalEntity* nearby = manager->SpawnNearViewers(1, Vec3(99, 0, 0), Vec3(0, 1, 0), t);
  ASSERT_NE(nearby, nullptr);
  const EntityHandle h = nearby->Handle();
  manager->Update();
  EXPECT_TRUE(Alive(h));
  // The decal at x = 99 is now 201 m from the viewer, and Update removes it although it has no
  // lifetime.
  scene.viewers = {Vec3(300, 0, 0)};
  manager->Update();
  EXPECT_FALSE(Alive(h));
}

TEST_F(ImpactDecalTest, StampingOneSpotFadesTheEarlierDecals) {
  // Without random turns the boxes stay aligned, so how much they overlap depends on position
  // alone.
  const ScriptTable t = Table("{ preset = 1, random_rot = false }");
  std::vector<EntityHandle> made;
  for (int i = 0; i < 10; ++i) made.push_back(Stamp(t, Vec3(0.1f * f32(i % 2), 0, 0))->Handle());
  // The clock is at 0, so 0.5 means that the half-second fade-out starts now. The newest decal
  // keeps 0, which stands for no expiry.
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(manager->SlotAt(i).expiry, 0.5) << i;
  EXPECT_EQ(manager->SlotAt(9).expiry, 0.0);
  // Another preset at the same spot, and the same preset beside it, are left alone.
  Stamp(Table("{ preset = 2 }"), Vec3(0, 0, 0));
  Stamp(t, Vec3(0.5f, 0, 0));  // half of the last one's box
  EXPECT_EQ(manager->SlotAt(9).expiry, 0.0);
  scene.now = 0.5;
  manager->Update();
  for (u32 i = 0; i < 9; ++i) EXPECT_FALSE(Alive(made[i])) << i;
  EXPECT_TRUE(Alive(made[9]));
}

TEST_F(ImpactDecalTest, DeadSlotsAreCompactedInOrder) {
  const ScriptTable first = Table("{ preset = 1, ttl = 1 }");
  const ScriptTable last = Table("{ preset = 1, ttl = 1.5 }");
  const ScriptTable lasting = Table("{ preset = 1 }");
  std::vector<EntityHandle> kept;
  // Indices 0, 3, up to 39 make 14 lasting decals. Of the 26 others, 25 expire at 1.0 and the one
  // at index 1 expires at 1.5, so the number of dead slots can be held at 25 and then raised by
  // one.
  for (u32 i = 0; i < 40; ++i) {
    // Every third lasts; of the 26 others, one outlives the rest.
    const ScriptTable& t = i % 3 == 0 ? lasting : i == 1 ? last : first;
    DecalEntity* d = Stamp(t, Vec3(f32(i) * 3.0f, 0, 0));
    if (i % 3 == 0) kept.push_back(d->Handle());
  }
  // The row runs from x = 0 to 117. Seen from the origin its far end would be culled for distance
  // and spoil the count of dead slots; from x = 60 no decal is more than 60 m away.
  scene.viewers = {Vec3(60, 0, 0)};
  // 25 dead slots stay where they are.
  scene.now = 1.0;
  manager->Update();
  EXPECT_EQ(manager->Count(), 40u);
  EXPECT_EQ(manager->SlotAt(2).decal, kNoEntityHandle);
  // The 26th compacts the ring: the live decals move to the front in their order.
  scene.now = 1.5;
  manager->Update();
  ASSERT_EQ(manager->Count(), kept.size());
  for (u32 i = 0; i < kept.size(); ++i) EXPECT_EQ(manager->SlotAt(i).decal, kept[i]) << i;
  // The slot just past the live ones must be empty, with no stale handle left over from before the
  // move.
  EXPECT_EQ(manager->SlotAt(u32(kept.size())).decal, kNoEntityHandle);
  // New decals follow the compacted ones.
  const EntityHandle next = Stamp(lasting, Vec3(0, 0, 30))->Handle();
  EXPECT_EQ(manager->SlotAt(u32(kept.size())).decal, next);
}

TEST_F(ImpactDecalTest, DebugDrawShowsEveryLiveDecal) {
  Stamp(Table("{ preset = 1 }"), Vec3(0, 0, 0));
  manager->Update();
  EXPECT_TRUE(scene.boxes.empty());
  CVarRegistry::Init();
  Game_ImpactDecals_DebugDraw.SetInt(1);
  manager->Update();
  // Switched off before the ASSERT, which may leave the test: the variable is global and would
  // stay on for later tests.
  Game_ImpactDecals_DebugDraw.SetInt(0);
  ASSERT_EQ(scene.boxes.size(), 1u);
  EXPECT_EQ(scene.boxes[0].second.x, 1.0f);
}

TEST_F(ImpactDecalTest, ClearRemovesEveryDecal) {
  const EntityHandle a = Stamp(Table("{ preset = 1 }"), Vec3(0, 0, 0))->Handle();
  const EntityHandle b = Stamp(Table("{ preset = 2 }"), Vec3(9, 0, 0))->Handle();
  manager->Clear();
  EXPECT_EQ(manager->Count(), 0u);
  EXPECT_FALSE(Alive(a));
  EXPECT_FALSE(Alive(b));
}

TEST(ImpactDecalRotation, TheDecalsUpAxisIsTheNormal) {
  // Makes (k, k, k) a unit vector, since the normals have to be of length 1.
  const f32 k = 1.0f / std::sqrt(3.0f);
  const Vec3 normals[] = {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(k, k, k), Vec3(0.6f, 0.8f, 0)};
  for (const Vec3& n : normals) {
    // A draw of 0 stands for the case without a random turn. Whatever the turn, the decal's y axis
    // must end up on the normal, for a normal straight up as well as for sideways and slanted
    // ones.
    for (u32 draw : {0u, 123456789u, 4000000000u}) {
      const Quat q = ImpactDecalManager::SurfaceRotation(n, nullptr, draw != 0, draw);
      const Vec3 up = q.Rotate(Vec3(0, 1, 0));
      EXPECT_NEAR(up.x, n.x, 1e-5f);
      EXPECT_NEAR(up.y, n.y, 1e-5f);
      EXPECT_NEAR(up.z, n.z, 1e-5f);
    }
  }
  // Different draws turn the decal differently about the normal.
  const Vec3 a = ImpactDecalManager::SurfaceRotation(Vec3(0, 1, 0), nullptr, true, 1u << 30).Rotate(Vec3(1, 0, 0));
  const Vec3 b = ImpactDecalManager::SurfaceRotation(Vec3(0, 1, 0), nullptr, true, 1u << 31).Rotate(Vec3(1, 0, 0));
  EXPECT_LT(Dot(a, b), 0.5f);
}

// f is the cross product of axis and normal, and the decal's z axis must point along -f. For the
// first case (1, 0, 0) x (0, 1, 0) = (0, 0, 1), so z turns to (0, 0, -1). Random rotation is on
// with draw 77, yet the direction is exact: a usable basis overrules the random turn.
TEST(ImpactDecalRotation, WithABasisTheDecalFacesAlongTheSurface) {
  struct Case {
    Vec3 axis, normal;
  } cases[] = {
      {Vec3(1, 0, 0), Vec3(0, 1, 0)},
      {Vec3(0, 0, 1), Vec3(1, 0, 0)},
      {Vec3(1, 0, 0), Vec3(0, 0, 1)},  // f along the world up: the x axis is the reference
  };
  for (const Case& c : cases) {
    const Vec3 f = Cross(c.axis, c.normal).Normalized();
    const Quat q = ImpactDecalManager::SurfaceRotation(c.normal, &c.axis, true, 77);
    const Vec3 back = q.Rotate(Vec3(0, 0, 1));
    EXPECT_NEAR(back.x, -f.x, 1e-5f);
    EXPECT_NEAR(back.y, -f.y, 1e-5f);
    EXPECT_NEAR(back.z, -f.z, 1e-5f);
  }
  // An axis along the normal gives no direction: the decal lies on the surface as without a basis.
  const Vec3 along(0, 1, 0);
  const Vec3 up = ImpactDecalManager::SurfaceRotation(Vec3(0, 1, 0), &along, true, 77).Rotate(Vec3(0, 1, 0));
  EXPECT_NEAR(up.y, 1.0f, 1e-5f);
}

struct RecordingLoader final : DecalTextureLoader {
  std::vector<u32> textures;
  void PreloadTexture(u32 t) override { textures.push_back(t); }
};

TEST_F(ImpactDecalTest, PrecacheLoadsThePresetsOfNamedEntries) {
  // Clears the fixture's definitions, so that the four entries below are the whole set searched.
  ASSERT_TRUE(defs.Clear());
  const char* tables[] = {
      "{ leg_step = { decal = { preset = { 2, -1, 7 } } } }",  // 7 does not exist
      "{ leg_step = { other = 1 } }",
      "{ hit = { decal = { preset = 1 } } }",
      "{ leg_step = { decal = { preset = 1 } } }",
  };
  std::vector<ScriptTable> held;
  EntityDefEntry entries[4];
  for (u32 i = 0; i < 4; ++i) {
    entries[i].nameId = NameTable::Intern(StringView(("precache_def_" + std::to_string(i)).c_str()));
    entries[i].table = Table(tables[i]);
  }
  defs.AddDefinitions(entries, 4);
  RecordingLoader loader;
  manager->PrecacheDecals(loader, "leg_step");
  // In the order of the entries: the first gives preset 2's textures 200 and 202, with -1 and the
  // unknown 7 skipped, and the last gives preset 1's 100 and 102. The second entry has no decal
  // and the third is under another name, so they add nothing.
  EXPECT_EQ(loader.textures, (std::vector<u32>{200, 202, 100, 102}));
}

// A material hit's decal reaches the manager through the materials' decal placer: a world decal or one
// on the hit entity, only near a viewer, the perk decal for a perk hit, and never on an entity the
// game's rule refuses or one being removed.
ImpactDecalManager* s_placing = nullptr;
TEST_F(ImpactDecalTest, MaterialHitsPutTheirDecalsNearAViewer) {
  DecalEntity* carrier = Stamp(Table("{ preset = 1 }"), Vec3(5, 0, 0));
  ASSERT_NE(carrier, nullptr);
  // The placer below captures nothing, so it finds the manager through this static, which has to
  // be set before the first hit is played.
  s_placing = manager;
  MaterialEffects::SetDecalPlacer([](const MaterialDecal& d) { return s_placing->PlaceMaterialDecal(d); });
  ImpactDecalManager::Rules rules;
  rules.canPlace = [](const EngineEntity*, const Vec3& n) { return n.y > 0.5f; };
  ImpactDecalManager::SetRules(rules);
  const ScriptTable impact = Table("{ decal = { preset = 1 }, perk_decal = { preset = 2 } }");
  const struct {
    const char* what;
    bool onCarrier;
    Vec3 at, normal;
    bool perk;
    bool made;
    i32 preset;  // the sort key tells the presets apart: preset 2's sublayer holds it at 0
  } cases[] = {
      {"world decal near the viewer", false, Vec3(1, 0, 0), Vec3(0, 1, 0), false, true, 1},
      {"world decal 200 m away", false, Vec3(200, 0, 0), Vec3(0, 1, 0), false, false, 0},
      {"on the hit entity", true, Vec3(5, 0, 0), Vec3(0, 1, 0), false, true, 1},
      {"on the hit entity, far from every viewer", true, Vec3(150, 0, 0), Vec3(0, 1, 0), false, false, 0},
      {"refused by the rule", true, Vec3(5, 0, 0), Vec3(1, 0, 0), false, false, 0},
      {"a perk hit takes the perk decal", false, Vec3(2, 0, 0), Vec3(0, 1, 0), true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 before = manager->Count();
    MaterialHit hit;
    hit.world = &world;
    hit.layer = 1;
    hit.position = c.at;
    hit.normal = c.normal;
    hit.perk = c.perk;
    hit.entity = c.onCarrier ? carrier : nullptr;
    MaterialEffects::PlayDecal(hit, impact);
    // Stops the test on a wrong count, because the next check takes the last slot as the decal
    // just made.
    ASSERT_EQ(manager->Count(), before + (c.made ? 1u : 0u));
    if (c.made) {
      // Preset 1 has the key 36104 and preset 2 is clamped to 0, so a key of 0 identifies the perk
      // decal.
      EXPECT_EQ(scene.sortKeys[manager->SlotAt(manager->Count() - 1).decal] == 0, c.preset == 2);
    }
  }
  // Remove marks the entity but no sweep follows, so the pointer in the hit still refers to a
  // living object with its removed flag set.
  carrier->Remove();
  MaterialHit gone;
  gone.world = &world;
  gone.position = Vec3(5, 0, 0);
  gone.entity = carrier;
  const u32 before = manager->Count();
  MaterialEffects::PlayDecal(gone, impact);
  EXPECT_EQ(manager->Count(), before) << "a removed entity takes no decal";
  // The rules and the placer are static. They go before the tear-down deletes the manager, which a
  // later hit would otherwise still reach through the placer.
  ImpactDecalManager::SetRules({});
  MaterialEffects::SetDecalPlacer(nullptr);
  s_placing = nullptr;
}

}  // namespace
}  // namespace Game_WorldEntities_ImpactDecals_test
