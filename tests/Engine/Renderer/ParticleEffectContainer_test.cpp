/*
 * Checks the container that plays particle effects: its clocks, the set of items still playing,
 * bounds, parameters, and what reaches the emitters. The fixture's fake particle system records
 * calls and lets a test set an emitter's live count, centre and radius by hand. Tests add items,
 * call Update with a set of seen items and a step, and compare the item's state with the emitter's
 * records. Playing and being in the playing set are separate states: an effect that has stopped
 * emitting stays in the set while particles live.
 */
#include "Engine/Renderer/ParticleEffectContainer.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Core/Console/CVar.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/RendererVariables.h"
#include "FakeParticles.h"

namespace Engine_Renderer_ParticleEffectContainer_test {
namespace {
using particletest::FakeEmitter;
using particletest::FakeParticles;

class ParticleContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    CVarRegistry::Init();
    // Two emitters and two seconds, looped, against one emitter and one second, played once. The
    // durations matter to the expected times below.
    fire = &particles.Add("effects/fire", true, 2, 2.0f, PARTICLE_EFFECT_LOOPED);
    spark = &particles.Add("effects/spark", true, 1, 1.0f);
  }
  // Bit 0 of the flags marks static behaviour, which makes the clock depend on being seen. The
  // translation is in row 3 of the transform, so an item stands at x = 10 unless a test moves it.
  SceneItemHandle Add(ParticleEffect* e, bool staticBehaviour = false) {
    const SceneItemHandle h = effects.AllocateOrGrow();
    ParticleEffectItemDesc d;
    d.flags = staticBehaviour ? 1u : 0u;
    d.transform[3] = Vec4(10, 0, 0, 1);
    effects.AddItem(h, d, e);
    return h;
  }
  // Nothing seen by any view.
  HierBitSet Unseen() { return HierBitSet(effects.Capacity(), false); }
  // Like the container's per-item arrays, the set is indexed by dense index, so the handle must be
  // resolved first.
  HierBitSet Seen(SceneItemHandle h) {
    HierBitSet s(effects.Capacity(), false);
    s.Set(effects.Resolve(h));
    return s;
  }
  FakeEmitter& Emitter(size_t i) { return *particles.emitters.at(i); }

  FakeParticles particles;
  ParticleEffectContainer effects;
  ParticleEffect* fire = nullptr;
  ParticleEffect* spark = nullptr;
};

TEST_F(ParticleContainerTest, AddBuildsOneInstancePerEmitterAndTheBounds) {
  const SceneItemHandle h = Add(fire);
  EXPECT_EQ(effects.Item(h).emitterInstances.Size(), 2u);
  EXPECT_EQ(particles.refs[fire], 1);
  EXPECT_TRUE(effects.IsPlaying(h));
  EXPECT_TRUE(effects.IsAlwaysUpdated(h));
  const u32 dense = effects.Resolve(h);
  // The effect's box reaches 1 to each side of the item at x = 10, so the minimum is 9. Scaling by
  // 2 widens the box about the item and leaves its position alone: the maximum becomes 10 + 2 =
  // 12.
  EXPECT_EQ(effects.BoundsMin(dense), Vec3(9, -1, -1));
  effects.SetScale(h, 2.0f);
  EXPECT_EQ(effects.BoundsMax(dense), Vec3(12, 2, 2));
  EXPECT_EQ(effects.GetEffectId(h), fire->name);
  effects.RemoveItem(h);
  effects.RunRemovals();
  EXPECT_EQ(particles.refs[fire], 0);
  EXPECT_EQ(particles.taken, 0);
}

TEST_F(ParticleContainerTest, ClockAndSelection) {
  // Each effect has two emitters, so the first item owns emitters 0 and 1 and the second 2 and 3;
  // that is why index 2 stands for the static one below.
  const SceneItemHandle roaming = Add(fire), still = Add(fire, true);
  // dt 0 changes nothing.
  effects.Update(Unseen(), 0.0f);
  EXPECT_EQ(effects.Item(roaming).totalTime, 0.0f);
  EXPECT_EQ(Emitter(0).emits, 0);
  // Unseen, a static effect stays frozen and the other keeps going.
  effects.Update(Unseen(), 0.5f);
  EXPECT_EQ(effects.Item(roaming).totalTime, 0.5f);
  EXPECT_EQ(effects.Item(still).totalTime, 0.0f);
  EXPECT_EQ(Emitter(0).emits, 1);
  EXPECT_EQ(Emitter(0).simulations, 1);
  EXPECT_EQ(Emitter(2).emits, 0);
  effects.Update(Seen(still), 0.5f);
  EXPECT_EQ(effects.Item(still).totalTime, 0.5f);
  // The clock is at 0.5 of 2 seconds, so the normalized time is 0.25. The same half-second step
  // reaches the emitter as 15 frame steps.
  EXPECT_FLOAT_EQ(Emitter(2).last.normalizedTime, 0.25f);
  EXPECT_FLOAT_EQ(Emitter(2).last.frameSteps, 15.0f);
  // A looped effect wraps and goes on.
  effects.Update(Unseen(), 1.5f);
  // The steps 0.5, 0.5 and 1.5 sum to 2.5. The cycle time wraps by the duration of 2 to 0.5, while
  // the total time keeps 2.5, as the check after the next update shows.
  EXPECT_FLOAT_EQ(effects.Item(roaming).cycleTime, 0.5f);
  EXPECT_TRUE(effects.IsPlaying(roaming));

  Engine_DisableParticlesSimulation.SetInt(1);
  effects.Update(Unseen(), 0.5f);
  EXPECT_FLOAT_EQ(effects.Item(roaming).totalTime, 2.5f);
  // Put back because the variable is global and would freeze the effects of later tests.
  Engine_DisableParticlesSimulation.SetInt(0);
}

TEST_F(ParticleContainerTest, ANonLoopedEffectEndsWhenItsLastParticleDies) {
  const SceneItemHandle h = Add(spark);
  // Particles must be alive when the effect ends, or it would leave the playing set at once and
  // the stages below could not be told apart.
  Emitter(0).emitPerCall = 3;
  effects.Update(Unseen(), 0.5f);
  effects.Update(Unseen(), 0.75f);  // past the end: wraps, stops emitting
  EXPECT_FALSE(effects.IsPlaying(h));
  // The clock went from 0.5 to 1.25, past the one-second duration. The wrap resets the emitter's
  // bursts once even though the effect does not start another cycle.
  EXPECT_EQ(Emitter(0).burstResets, 1);
  EXPECT_TRUE(effects.IsInPlayingSet(h));  // the particles still play out
  const int emits = Emitter(0).emits;
  effects.Update(Unseen(), 0.1f);
  EXPECT_EQ(Emitter(0).emits, emits);
  EXPECT_TRUE(effects.IsInPlayingSet(h));
  // The fake does not age particles by itself, so their death is set by hand. The next Update
  // finds none left, takes the item out of the playing set and makes it inactive.
  Emitter(0).live = 0;
  effects.Update(Unseen(), 0.1f);
  EXPECT_FALSE(effects.IsInPlayingSet(h));
  EXPECT_FALSE(effects.IsActive(effects.Resolve(h)));
}

TEST_F(ParticleContainerTest, StopKindsAndParameters) {
  const SceneItemHandle h = Add(fire);
  // Gives the kill below something to clear.
  Emitter(0).live = 5;
  effects.Update(Unseen(), 0.25f);
  // A pause keeps the item in the playing set with its clock held at 0.25. A kill takes it out,
  // drops its particles and sets the clock to 0, and Play can then start it again.
  effects.Stop(h, PARTICLE_STOP_PAUSE);
  effects.Update(Unseen(), 0.25f);
  EXPECT_EQ(effects.Item(h).totalTime, 0.25f);  // the clock stands still
  EXPECT_TRUE(effects.IsInPlayingSet(h));
  effects.Stop(h, PARTICLE_STOP_KILL);
  EXPECT_FALSE(effects.IsInPlayingSet(h));
  EXPECT_EQ(Emitter(0).live, 0u);
  EXPECT_EQ(effects.Item(h).totalTime, 0.0f);
  effects.Play(h);
  EXPECT_TRUE(effects.IsPlaying(h));
  EXPECT_TRUE(effects.IsInPlayingSet(h));
  EXPECT_TRUE(effects.IsActive(effects.Resolve(h)));

  // Values are clamped to 0 to 1 on the way in.
  effects.SetParam(h, 0, 1.7f);
  effects.SetParam(h, 1, -3.0f);
  EXPECT_EQ(effects.Item(h).params[0], 1.0f);
  EXPECT_EQ(effects.Item(h).params[1], 0.0f);
  const Vec4 moved[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 5, 0, 1)};
  effects.SetTransform(h, moved);
  effects.Teleport(h, moved);
  // Both calls pass the same matrix; the flag recorded by the emitter tells them apart, true for
  // an ordinary move and false for a teleport. The box follows to y = 5, hence a minimum of 4.
  EXPECT_EQ(Emitter(0).carries, (std::vector<bool>{true, false}));
  EXPECT_EQ(effects.BoundsMin(effects.Resolve(h)), Vec3(-1, 4, -1));
  EXPECT_EXIT(effects.SetCamera(h, nullptr), testing::KilledBySignal(SIGILL), "");
  // One past a valid handle was never given out, so it must trap instead of reaching a
  // neighbouring item.
  EXPECT_EXIT(effects.Play(h + 1), testing::KilledBySignal(SIGILL), "");
}

TEST_F(ParticleContainerTest, AnEffectOfNoDurationDrawsNothing) {
  TestLog log;
  ParticleEffect& broken = particles.Add("effects/broken", true, 2, 0.0f, PARTICLE_EFFECT_LOOPED);
  const SceneItemHandle h = Add(&broken);
  EXPECT_TRUE(log.Has(LOG_ERROR, "effect 'effects/broken' lasts 0 seconds"));
  EXPECT_TRUE(effects.Item(h).emitterInstances.Empty());
  EXPECT_FALSE(effects.IsPlaying(h));
  // Even an explicit Play and being seen must not bring the item to life: it has no emitter
  // instances, and wrapping its clock would need the zero duration.
  effects.Play(h);
  effects.Update(Seen(h), 0.5f);  // no division by the zero duration
  EXPECT_FALSE(effects.IsActive(effects.Resolve(h)));
  EXPECT_EQ(effects.Item(h).cycleTime, 0.0f);
}

TEST_F(ParticleContainerTest, DynamicBoundsFollowTheParticles) {
  ParticleEffect& smoke =
      particles.Add("effects/smoke", true, 1, 5.0f, PARTICLE_EFFECT_LOOPED | PARTICLE_EFFECT_DYNAMIC_BOUNDS);
  const SceneItemHandle h = Add(&smoke);
  Emitter(0).live = 1;
  // The particle is 6 above the item, so its top is at 6 + 1 = 7. The box grows to take it in but
  // keeps its own lower side at -1, and the world bounds follow the local ones.
  Emitter(0).centre = Vec3(10, 6, 0);
  Emitter(0).radius = 1.0f;
  effects.Update(Unseen(), 0.1f);
  Vec4 lo, hi;
  effects.GetLocalBounds(h, lo, hi);
  EXPECT_EQ(hi.y, 7.0f);
  EXPECT_EQ(lo.y, -1.0f);
  EXPECT_EQ(effects.BoundsMax(effects.Resolve(h)).y, 7.0f);
}

TEST_F(ParticleContainerTest, ReloadRestartsItemsPastTheNewDuration) {
  const SceneItemHandle h = Add(fire);
  effects.Update(Unseen(), 1.5f);
  ParticleEffect& shorter = particles.Add("effects/fire2", true, 3, 1.0f, PARTICLE_EFFECT_LOOPED);
  // The item was at 1.5 seconds and the new effect lasts 1, so it starts over. Its instances are
  // rebuilt for three emitters and the reference moves from the old effect to the new.
  effects.OnEffectReloaded(fire, &shorter);
  EXPECT_EQ(effects.Item(h).effect, &shorter);
  EXPECT_EQ(effects.Item(h).emitterInstances.Size(), 3u);
  EXPECT_EQ(effects.Item(h).totalTime, 0.0f);
  EXPECT_EQ(particles.refs[fire], 0);
  EXPECT_EQ(particles.refs[&shorter], 1);
}

TEST_F(ParticleContainerTest, TheRatePresetReachesTheEmitters) {
  const SceneItemHandle h = Add(fire);
  // The preset is changed while the effect plays: the factor is looked up again during Update, not
  // fixed when the item was added.
  Particles_RateFactorPreset.SetInt(1);
  effects.Update(Unseen(), 0.1f);
  EXPECT_EQ(Emitter(0).last.rateFactor, 0.75f);
  Particles_RateFactorPreset.SetInt(2);
  effects.Update(Unseen(), 0.1f);
  EXPECT_EQ(Emitter(0).last.rateFactor, 1.0f);
  EXPECT_TRUE(effects.IsPlaying(h));
}

}  // namespace
}  // namespace Engine_Renderer_ParticleEffectContainer_test
