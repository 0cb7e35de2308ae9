// Impact decals drawn by a real scene: the decal container's items, the decal presets, the world's
// viewers and the poses of hit entities.
#include "Game/WorldEntities/ImpactDecalScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/WorldEntities/DecalFixture.h"
#include "Game/WorldEntities/ImpactDecals.h"

namespace Game_WorldEntities_ImpactDecalScene_test {
namespace {

// The Lua tables in the tests write these ids out as 7 and 8, so a change here has to be made
// there too.
constexpr i32 kPlain = 7;
constexpr i32 kGlowing = 8;

class ImpactDecalSceneTest : public DecalWorldFixture {
 protected:
  void SetUp() override {
    DecalWorldFixture::SetUp();
    world.SetScene(&scene);
    Rtti::RegisterClass(&BaseEntity::s_class);
    DecalPresetSettings plain;
    plain.normalPath = NameTable::Intern(StringView("decals/scorch_n"));
    DecalPresets::Set(kPlain, plain);
    // Copied from the plain preset, so that glow is the one difference between the two.
    DecalPresetSettings glowing = plain;
    glowing.useGlow = true;
    glowing.glowLuminance = 3.0f;
    DecalPresets::Set(kGlowing, glowing);
    viewers.nearestViewDistanceSq = [](const Vec3& p) { return p.LengthSq(); };  // one viewer at the origin
    AttachGameEntityServices(&world, &viewers);
    decals = std::make_unique<ImpactDecalManager>(world.Container(), services);
    SharedRandom::Seed(99);
    g_FrameTimer.gameTime = 100.0;
  }
  // The order matters. The decals are cleared and the manager destroyed while the container it
  // refers to still exists, and the sweep then deletes the removed entities. The scene outlives
  // the world's shutdown, so its pending item removals are run last. The clock and the presets are
  // global and are put back for the next test.
  void TearDown() override {
    decals->Clear();
    decals.reset();
    world.Container().SweepPendingDeletes();
    AttachGameEntityServices(&world, nullptr);
    DecalPresets::Clear();
    g_FrameTimer.gameTime = 0.0;
    world.Shutdown();
    scene.Decals().RunRemovals();
    DecalWorldFixture::TearDown();
  }
  DecalContainer& Decals() { return scene.Decals(); }

  Scene scene{StringView("decals"), {}};
  GameEntityServices viewers{nullptr};
  SceneDecalServices services{world};
  std::unique_ptr<ImpactDecalManager> decals;  // made once the world has its container
  entitytest::FakeModelManager models;
};

TEST_F(ImpactDecalSceneTest, ADecalIsAnItemOfTheDecalContainerPlacedByItsEntity) {
  DecalPresetInfo info;
  EXPECT_FALSE(services.FindPreset(-1, info));
  EXPECT_FALSE(services.FindPreset(9, info));
  ASSERT_TRUE(services.FindPreset(kGlowing, info));
  // The glowing preset has a luminance of 3 but reports an intensity of 1: the intensity is a
  // factor on the preset's own light, and a preset without glow reports 0.
  EXPECT_EQ(info.glowIntensity, 1.0f);
  EXPECT_EQ(info.textures[0], NameTable::Intern(StringView("decals/scorch_n")));
  ASSERT_TRUE(services.FindPreset(kPlain, info));
  EXPECT_EQ(info.glowIntensity, 0.0f);

  DecalEntity* d = decals->CreateDecal(1, Vec3(3, 0, 4), Vec3(0, 1, 0), Table("{ preset = 7, scale = 2 }"), nullptr,
                                       nullptr, Vec3(1, 0.5f, 3));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(SceneItemKind(d->m_sceneItem), u32(SCENE_KIND_DECALS));
  ASSERT_TRUE(Decals().IsValidHandle(d->m_sceneItem));
  const DecalDesc& desc = Decals().Desc(d->m_sceneItem);
  EXPECT_EQ(desc.presetId, u32(kPlain));
  EXPECT_EQ(desc.position[0], 3.0f);
  EXPECT_EQ(desc.position[2], 4.0f);
  // Size times scale, halved: (1, 0.5, 3) at scale 2 is a box of (2, 1, 6), so the half extents
  // equal the size passed in.
  EXPECT_FLOAT_EQ(desc.halfExtents[0], 1.0f);
  EXPECT_FLOAT_EQ(desc.halfExtents[1], 0.5f);
  EXPECT_FLOAT_EQ(desc.halfExtents[2], 3.0f);
  EXPECT_EQ(desc.layer, DecalDrawOrder(11, 0)) << "layer 11, no sublayer: the sort key 36099";
  EXPECT_EQ(desc.layer, 36099);

  // The removed entity takes its item with it.
  const SceneItemHandle item = d->m_sceneItem;
  d->Remove();
  world.Container().SweepPendingDeletes();
  Decals().RunRemovals();
  EXPECT_FALSE(Decals().IsValidHandle(item));

  // Far from the viewer: none spawned; without viewers at all every decal is culled.
  EXPECT_EQ(decals->SpawnNearViewers(1, Vec3(500, 0, 0), Vec3(0, 1, 0), Table("{ preset = 7 }")), nullptr);
  DecalEntity* nearby = decals->SpawnNearViewers(1, Vec3(5, 0, 0), Vec3(0, 1, 0), Table("{ preset = 7 }"));
  ASSERT_NE(nearby, nullptr);
  decals->Update();
  EXPECT_FALSE(nearby->IsRemoved());
  AttachGameEntityServices(&world, nullptr);
  // Without viewers the distance is infinite, which is beyond any culling distance, so the next
  // Update removes even this decal 5 m from the origin.
  EXPECT_TRUE(std::isinf(services.NearestViewerDistanceSq(Vec3())));
  decals->Update();
  EXPECT_TRUE(nearby->IsRemoved());
  AttachGameEntityServices(&world, &viewers);
}

// Decals are placed with every hit all battle: once the ring has gone round, placing more (each
// pushing the oldest out) takes no heap block: neither the description's presets nor the entities.
TEST_F(ImpactDecalSceneTest, PlacingPastAFullRingTakesNoHeapBlock) {
  const ScriptTable desc = Table("{ preset = { 7, 8 }, ttl = 30 }");
  // An ASSERT inside the lambda leaves that round and not the whole test. The sweep after every 32
  // decals keeps the lists of pending removals short, and it is part of what is measured in the
  // last round.
  const auto placeRound = [&] {
    for (u32 i = 0; i < ImpactDecalManager::kRingSize; ++i) {
      const f32 x = f32(i % 16) * 3.0f, z = f32(i / 16) * 3.0f;  // apart, so none fades another
      ASSERT_NE(decals->CreateDecal(1, Vec3(x, 0, z), Vec3(0, 1, 0), desc, nullptr, nullptr, Vec3(1, 1, 1)), nullptr);
      if (i % 32 == 31) {
        world.Container().SweepPendingDeletes();
        Decals().RunRemovals();
      }
    }
  };
  placeRound();
  placeRound();  // the removals' own lists reach their size
  // Read after two rounds: the first fills the ring, the second is the first to push old decals
  // out. The clock stands still, so the lifetime of 30 s never removes one.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  placeRound();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount - before, 0u);
  EXPECT_EQ(decals->Count(), ImpactDecalManager::kRingSize);
}

TEST_F(ImpactDecalSceneTest, FadeAndGlowReachTheSceneDecal) {
  DecalEntity* d = decals->CreateDecal(1, Vec3(1, 0, 1), Vec3(0, 1, 0),
                                       Table("{ preset = 8, ttl = 2, glow_fade_time = 1, random_rot = false }"),
                                       nullptr, nullptr, Vec3(1, 1, 1));
  ASSERT_NE(d, nullptr);
  const SceneItemHandle item = d->m_sceneItem;
  ASSERT_TRUE(Decals().IsValidHandle(item));
  // The override is the preset's 3.0 plus log2 of the glow left. The glow fades over 1 s, so at
  // 0.25 s it is 3 + log2(0.75), about 2.58, and at 0.5 s it is 2. No update runs between 0.5 and
  // 1.75, and an ended glow is not written again, so the last value stays 2. Opacity at 1.75 is (2
  // - 1.75) / 0.5 = 0.5.
  const struct {
    f64 at;  // seconds after the stamp
    f32 opacity;
    bool glowOverride;  // the ev100 override is on
    f32 ev100;
  } steps[] = {
      {0.25, 1.0f, true, 3.0f + std::log2(0.75f)},  // glow at three quarters
      {0.5, 1.0f, true, 2.0f},                      // at half: one stop less
      {1.75, 0.5f, true, 2.0f},                     // the glow has ended; fading out over the last 0.5 s
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    g_FrameTimer.gameTime = 100.0 + s.at;
    decals->Update();
    const DecalState& state = Decals().State(item);
    EXPECT_NEAR(state.opacity, s.opacity, 1e-4f);
    EXPECT_EQ(state.glowEv100OverrideOn != 0, s.glowOverride);
    EXPECT_NEAR(state.glowEv100, s.ev100, 1e-4f);
    EXPECT_EQ(state.glowColourOverrideOn, 0);
  }
  // A glow of nothing switches the light off through a colour without luminance; full glow is the preset's own.
  services.SetGlow(*d, 0.0f);
  EXPECT_NE(Decals().State(item).glowColourOverrideOn, 0);
  EXPECT_EQ(Decals().State(item).glowOverride, 0u);
  services.SetGlow(*d, 1.0f);
  EXPECT_EQ(Decals().State(item).glowColourOverrideOn, 0);
  EXPECT_EQ(Decals().State(item).glowEv100OverrideOn, 0);
  // Stamped at 100 with a lifetime of 2, the decal goes in the update at exactly 102, not in the
  // one after it.
  g_FrameTimer.gameTime = 102.0;
  decals->Update();
  EXPECT_TRUE(d->IsRemoved()) << "expired";
}

TEST_F(ImpactDecalSceneTest, ADecalOnAHitEntityRidesTheNearestBoneWhereItWasStamped) {
  RenderModel& m = models.Add("models/tank", 0, 0);
  for (const char* bone : {"root", "turret"}) m.boneNames.PushBack(NameTable::Intern(StringView(bone)));
  def.classRecord = &BaseEntity::s_class;
  Transform at = Transform::Identity();
  at.position = Vec3(10, 0, 0);
  EngineEntity* tank = Make("tank", BaseEntity::s_class, at);
  ASSERT_NE(tank, nullptr);
  tank->SetModelNow(m.name, SkinRequest{});
  ASSERT_EQ(tank->PoseBoneCount(), 2);

  // The tank stands at x = 10, so a hit at 10.2 must become a local x of 0.2. Had the world
  // position been taken over as the local one, the decal would land near x = 20.2.
  const Vec3 hitPoint(10.2f, 0.1f, 0.0f);
  DecalEntity* d = decals->CreateDecal(1, hitPoint, Vec3(0, 1, 0), Table("{ preset = 7, random_rot = false }"), tank,
                                       nullptr, Vec3(1, 1, 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Parent(), tank);
  const Vec3 placed = d->GetTransform().position;
  EXPECT_NEAR(placed.x, hitPoint.x, 1e-4f) << "attaching keeps the decal where it was stamped";
  EXPECT_NEAR(placed.y, hitPoint.y, 1e-4f);
  EXPECT_NEAR(d->GetLocalTransform().position.x, 0.2f, 1e-4f) << "relative to the bone";

  Transform moved = tank->GetTransform();
  moved.position = Vec3(10, 0, 5);
  // No manager update follows the move: the parent link alone has to carry the decal to z = 5.
  ASSERT_TRUE(tank->SetTransform(moved));
  EXPECT_NEAR(d->GetTransform().position.z, 5.0f, 1e-4f) << "it rides along";
}

}  // namespace
}  // namespace Game_WorldEntities_ImpactDecalScene_test
