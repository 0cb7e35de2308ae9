/*
 * Tests a beam entity whose effect item lives in the scene's particle beam container: spawning,
 * ending, following other entities, late loading, hiding and removal. The fixture registers the
 * entity class and fake effects, then fixes the game time. Tests set fields on the entity, call
 * UpdateEndpoints or Think to act on them, and check the entity or the container's item. Two
 * clocks stay apart: Step advances the effects, while end times are measured against
 * g_FrameTimer.gameTime.
 */
#include "Engine/Entity/BeamEffectEntity.h"

#include "../Renderer/FakeParticles.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_BeamEffectEntity_test {
namespace {
using particletest::FakeParticles;

class BeamEffectTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Rtti::RegisterClass(&BeamEffectEntity::s_class);
    EntityDefEntry entry;
    entry.nameId = Name("BeamEffectEntity");
    entry.classRecord = &BeamEffectEntity::s_class;
    defs.AddDefinitions(&entry, 1);
    EntityDefTable::Install(&defs);
    // The three effects cover the cases the tests need: loaded and looped, loaded and one-shot,
    // and looped but not loaded yet.
    laser = &particles.Add("effects/laser", true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    zap = &particles.Add("effects/zap", true, 1, 1.0f);
    slow = &particles.Add("effects/slow", false, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    // End times in the tests are relative to this: 9.0 is already past, 100.0 is far ahead.
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    // The world goes first, while the definitions are still installed; the item removals this
    // leaves behind are run next. The table and the game time are global, so both are reset for
    // the next test.
    world.Shutdown();
    Beams().RunRemovals();
    EntityDefTable::Install(nullptr);
    g_FrameTimer.gameTime = 0.0;
    SceneFixture::TearDown();
  }
  ParticleBeamContainer& Beams() { return scene.ParticleBeams(); }
  // A beam of `effect` whose ends hang on nothing yet, living until game time 100.
  BeamEffectEntity* Make(ParticleEffect* effect) {
    BeamEffectEntity* b = BeamEffectEntity::Create(world, 3);
    b->SetEffect(effect->name);
    // Without an end time the beam would be removed at its first UpdateEndpoints.
    b->m_endTime = 100.0;
    return b;
  }
  Vec4 Start(BeamEffectEntity* b) {
    Vec4 s, e;
    b->GetEndpoints(s, e);
    return s;
  }
  Vec4 End(BeamEffectEntity* b) {
    Vec4 s, e;
    b->GetEndpoints(s, e);
    return e;
  }
  static Transform At(const Vec3& p) {
    Transform t;
    t.SetPosition(p);
    return t;
  }
  // Moves only the effect clocks; gameTime stays at 10.0, so no beam reaches its end time through
  // a step.
  void Step(f32 dt) {
    HierBitSet none(Beams().Capacity(), false);
    Beams().Update(none, dt);
  }

  EntityDefTable defs;
  FakeParticles particles;
  ParticleEffect* laser = nullptr;
  ParticleEffect* zap = nullptr;
  ParticleEffect* slow = nullptr;
};

TEST_F(BeamEffectTest, SpawnMakesASelfEndingBeamBetweenTwoPoints) {
  const u32 before = world.Container().LiveCount();
  // A null effect name creates no entity at all.
  BeamEffectEntity::Spawn(0, world, 3, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 1), 0);
  EXPECT_EQ(world.Container().LiveCount(), before);

  BeamEffectEntity::Spawn(zap->name, world, 3, Vec4(1, 2, 3, 1), Vec4(4, 5, 6, 1), 2);
  ASSERT_EQ(world.Container().LiveCount(), before + 1);
  ASSERT_EQ(Beams().Count(), 1u);
  // Spawn hands nothing back, so the item is reached by its index; 0 is valid because the count
  // was just checked to be 1.
  const SceneItemHandle h = Beams().HandleAt(0);
  Vec4 s, e;
  Beams().GetEndpoints(h, s, e);
  EXPECT_EQ(s, Vec4(1, 2, 3, 1));
  EXPECT_EQ(e, Vec4(4, 5, 6, 1));
  EXPECT_EQ(Beams().FadeGroupAt(0), 2u);
}

TEST_F(BeamEffectTest, AFinishedEffectEndsTheBeamThroughThinkOrTheOwnersUpdate) {
  BeamEffectEntity* byThink = Make(zap);
  byThink->KillWhenFinished();
  EXPECT_TRUE(byThink->IsThinkEnabled());
  BeamEffectEntity* byUpdate = Make(zap);
  byUpdate->KillWhenFinished();
  byThink->Think();
  byUpdate->UpdateEndpoints();
  EXPECT_FALSE(byThink->IsRemoved());
  EXPECT_FALSE(byUpdate->IsRemoved());
  // The two steps add up to 1.25, and neither beam is asked again until both have run.
  Step(0.75f);
  Step(0.5f);  // the one-shot clock passes its duration
  byUpdate->UpdateEndpoints();
  EXPECT_TRUE(byUpdate->IsRemoved()) << "the owner's update came first";
  byThink->Think();
  EXPECT_TRUE(byThink->IsRemoved());

  // A looped beam plays on; without the kill request Think leaves it.
  BeamEffectEntity* looped = Make(laser);
  EXPECT_FALSE(looped->IsThinkEnabled());
  Step(5.0f);
  looped->UpdateEndpoints();
  looped->Think();
  EXPECT_FALSE(looped->IsRemoved());
}

TEST_F(BeamEffectTest, AnEndTimeInThePastEndsTheBeamBeforeAnythingMoves) {
  BeamEffectEntity* b = Make(laser);
  ModelEntity* target = CreateModelEntity();
  target->SetTransform(At(Vec3(5, 0, 0)));
  b->m_endEntity = target->Handle();
  b->m_endTime = 9.0;
  b->UpdateEndpoints();
  EXPECT_TRUE(b->IsRemoved());
  // The target stands at x = 5, yet the item's end is still the default: the end time is checked
  // before the endpoints are written.
  EXPECT_EQ(Beams().Item(b->m_sceneItem).end, Vec4());

  // Made through the registry and never given an end time: gone at its first update.
  BeamEffectEntity* fresh = BeamEffectEntity::Create(world, 3);
  fresh->UpdateEndpoints();
  EXPECT_TRUE(fresh->IsRemoved());
}

TEST_F(BeamEffectTest, EndsFollowTheirEntitiesAndKeepTheirLastPointWhenTheyGo) {
  BeamEffectEntity* b = Make(laser);
  ModelEntity* muzzle = CreateModelEntity();
  ModelEntity* target = CreateModelEntity();
  muzzle->SetTransform(At(Vec3(0, 10, 0)));
  target->SetTransform(At(Vec3(20, 0, 0)));
  b->m_startEntity = muzzle->Handle();
  b->m_startOffset = Vec4(1, 0, 0, 1);  // in the muzzle's space; bone -1 is its root
  b->m_endEntity = target->Handle();
  b->m_endOffset = Vec4(0, 0, 2, 1);
  b->UpdateEndpoints();
  // Muzzle (0, 10, 0) plus offset (1, 0, 0) gives (1, 10, 0). An end that follows an entity comes
  // out with w = 0, although the stored offset has w = 1.
  EXPECT_EQ(Start(b), Vec4(1, 10, 0, 0));
  EXPECT_EQ(End(b), Vec4(20, 0, 2, 0));

  // No UpdateEndpoints runs between this move and the removal, so the beam never sees y = 12 and
  // its start must stay at y = 10.
  muzzle->SetTransform(At(Vec3(0, 12, 0)));
  muzzle->Remove();
  // The sweep deletes the removed muzzle, leaving m_startEntity with a handle to an entity that is
  // gone. That differs from kNoEntityHandle below, which makes the stored offset count as a world
  // point.
  world.Container().SweepPendingDeletes();
  target->SetTransform(At(Vec3(30, 0, 0)));
  b->UpdateEndpoints();
  EXPECT_EQ(Start(b), Vec4(1, 10, 0, 0)) << "a vanished entity leaves its end where it was drawn";
  EXPECT_EQ(End(b), Vec4(30, 0, 2, 0));

  b->m_startEntity = kNoEntityHandle;
  b->m_startOffset = Vec4(-3, -3, -3, 1);
  b->UpdateEndpoints();
  EXPECT_EQ(Start(b), Vec4(-3, -3, -3, 1)) << "a detached end goes back to its stored point";
  // The other end is at (30, 0, 2), so the start supplies the minimum on all three axes; the
  // bounds must follow the moved endpoints.
  EXPECT_EQ(Beams().BoundsMin(Beams().Resolve(b->m_sceneItem)), Vec3(-3, -3, -3));
}

TEST_F(BeamEffectTest, TheFarthestViewDistanceOfTheEndEntitiesReachesTheItem) {
  BeamEffectEntity* b = Make(laser);
  // The item's own distance is the baseline: an update with no entities attached must leave it
  // alone.
  const f32 unattached = Beams().GetMaxViewDistance(b->m_sceneItem);
  b->UpdateEndpoints();
  EXPECT_EQ(Beams().GetMaxViewDistance(b->m_sceneItem), unattached);
  // Two other beams stand in for entities with their own view distances.
  BeamEffectEntity* near = Make(laser);
  BeamEffectEntity* far = Make(laser);
  near->SetViewDistance(300.0f);
  far->SetViewDistance(800.0f);
  b->m_startEntity = near->Handle();
  b->m_endEntity = far->Handle();
  b->UpdateEndpoints();
  EXPECT_EQ(Beams().GetMaxViewDistance(b->m_sceneItem), 800.0f);
}

TEST_F(BeamEffectTest, RequestsWaitForTheLoad) {
  BeamEffectEntity* b = Make(slow);
  EXPECT_FALSE(Beams().IsValidHandle(b->m_sceneItem));
  // With no item to write to, the entity has to hold the parameter and the kill request until the
  // load is done. Neither may remove the beam or start its thinking early.
  b->SetParam(1, 0.5f);
  b->KillWhenFinished();
  EXPECT_FALSE(b->IsRemoved());
  EXPECT_FALSE(b->IsThinkEnabled());
  b->UpdateEndpoints();  // still loading: nothing to move
  EXPECT_FALSE(b->IsRemoved());
  slow->loaded = true;
  // This call notices the finished load and gives the beam its item, to which the held requests
  // are applied. Parameter 0 was never set and reads 1.0.
  UpdateParticleEffectLoads(world);
  ASSERT_TRUE(Beams().IsValidHandle(b->m_sceneItem));
  EXPECT_EQ(Beams().Item(b->m_sceneItem).params[1], 0.5f);
  EXPECT_EQ(Beams().Item(b->m_sceneItem).params[0], 1.0f);
  EXPECT_TRUE(b->m_killWhenFinished);
  EXPECT_TRUE(b->IsThinkEnabled());

  // Neither an item nor a load: the kill request removes at once.
  BeamEffectEntity* none = BeamEffectEntity::Create(world, 3);
  none->KillWhenFinished();
  EXPECT_TRUE(none->IsRemoved());
}

TEST_F(BeamEffectTest, HidingReachesTheItemAndTheItemGoesWithTheEntity) {
  BeamEffectEntity* b = Make(laser);
  EXPECT_FALSE(b->m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION);
  const u32 dense = Beams().Resolve(b->m_sceneItem);
  b->SetHidden(true);
  EXPECT_TRUE(Beams().IsHidden(dense));
  b->Remove();
  world.Container().SweepPendingDeletes();
  // The item and its effect reference may outlive the entity for a while, so the counts are
  // checked only after a few frames.
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(Beams().Count(), 0u);
  EXPECT_EQ(particles.refs[laser], 0);
}

}  // namespace
}  // namespace Engine_Entity_BeamEffectEntity_test

}  // namespace entitytest
