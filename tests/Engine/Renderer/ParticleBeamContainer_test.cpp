/*
 * Checks how a container of beam items turns two end points and an effect into a row of particles,
 * and how it keeps clocks, bounds, references and emitters. A fixture owns a fake particle system
 * that records what the container asks of it, with one looped and one one-shot effect. A typical
 * test adds a beam, passes Update a bit set of the seen items and a time step, then reads the fake
 * emitter back. Emitters are found by creation order, so the order of Add calls in a test matters.
 */
#include "Engine/Renderer/ParticleBeamContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include "Core/Console/CVar.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/RendererVariables.h"
#include "FakeParticles.h"

namespace Engine_Renderer_ParticleBeamContainer_test {
namespace {
using particletest::FakeBeamEmitter;
using particletest::FakeParticles;

// Fractional part by floor, so a negative input also lands in 0 to 1: -0.25 gives 0.75, where a
// truncating version would give -0.25.
f32 Frac(f32 x) { return x - std::floor(x); }

class ParticleBeamTest : public testing::Test {
 protected:
  void SetUp() override {
    CVarRegistry::Init();
    // The two effects differ in looping alone: both have one emitter and last one second, so
    // differences between their beams come from the loop flag.
    laser = &particles.Add("effects/laser", true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    zap = &particles.Add("effects/zap", true, 1, 1.0f);
  }
  // The handle has to come from AllocateOrGrow first; AddItem then fills the slot behind it. The
  // flags 3 and the class 2 are arbitrary non-zero values that a test can recognise when it reads
  // them back.
  SceneItemHandle Add(ParticleEffect* e, const Vec4& start, const Vec4& end) {
    const SceneItemHandle h = beams.AllocateOrGrow();
    ParticleBeamItemDesc d;
    d.userFlags = 3;
    d.lodClass = 2;
    d.start = start;
    d.end = end;
    beams.AddItem(h, d, e);
    return h;
  }
  // The set is indexed by the dense index that Resolve gives, not by the handle, and is sized by
  // the capacity at the time of the call. Build it after the last Add, since adding may grow the
  // container.
  HierBitSet Seen(SceneItemHandle h) {
    HierBitSet s(beams.Capacity(), false);
    s.Set(beams.Resolve(h));
    return s;
  }
  HierBitSet Unseen() { return HierBitSet(beams.Capacity(), false); }
  FakeBeamEmitter& Emitter(size_t i) { return *particles.beams.at(i); }

  // Declared before the container, so it is built first and destroyed last; the container can
  // still reach the fake while it is being torn down.
  FakeParticles particles;
  ParticleBeamContainer beams;
  ParticleEffect* laser = nullptr;
  ParticleEffect* zap = nullptr;
};

TEST_F(ParticleBeamTest, AddTakesTheEffectTheEndsAndZeroParameters) {
  const SceneItemHandle h = Add(laser, Vec4(4, 0, -1, 1), Vec4(1, 2, 3, 1));
  const u32 dense = beams.Resolve(h);
  EXPECT_EQ(particles.refs[laser], 1);
  EXPECT_EQ(beams.Item(h).beamEmitters.Size(), 1u);
  EXPECT_TRUE(beams.IsPlaying(h));
  EXPECT_FALSE(beams.IsOneShot(h));
  EXPECT_TRUE(beams.IsActive(dense));
  EXPECT_EQ(beams.UserFlags(dense), 3u);
  EXPECT_EQ(beams.LodClass(dense), 2u);
  // The bounds are the minimum and maximum of each component over both ends, not start and end as
  // given: x runs from 4 down to 1 here, so the box has 1 as its minimum and 4 as its maximum.
  EXPECT_EQ(beams.BoundsMin(dense), Vec3(1, 0, -1));
  EXPECT_EQ(beams.BoundsMax(dense), Vec3(4, 2, 3));
  for (f32 p : beams.Item(h).params) EXPECT_EQ(p, 0.0f);  // a fresh record holds 1.0
  EXPECT_GE(beams.Item(h).phase, 0.0f);
  EXPECT_LT(beams.Item(h).phase, 1.0f);

  // Parameters are clamped to 0 to 1: 2.0 is stored as 1, -1.0 as 0, and 0.25 passes unchanged.
  beams.SetParam(h, 1, 2.0f);
  beams.SetParam(h, 2, -1.0f);
  beams.SetParam(h, 3, 0.25f);
  EXPECT_EQ(beams.Item(h).params[1], 1.0f);
  EXPECT_EQ(beams.Item(h).params[2], 0.0f);
  EXPECT_EQ(beams.Item(h).params[3], 0.25f);

  beams.SetEndpoints(h, Vec4(-5, 1, 1, 1), Vec4(5, 1, 1, 1));
  Vec4 s, e;
  beams.GetEndpoints(h, s, e);
  EXPECT_EQ(s, Vec4(-5, 1, 1, 1));
  EXPECT_EQ(e, Vec4(5, 1, 1, 1));
  EXPECT_EQ(beams.BoundsMin(dense), Vec3(-5, 1, 1));  // no thickness added
  EXPECT_EQ(beams.BoundsMax(dense), Vec3(5, 1, 1));

  // The counts are read after RunRemovals, once the removal has been carried through: the effect's
  // reference is given back and no emitter is still taken.
  beams.RemoveItem(h);
  beams.RunRemovals();
  EXPECT_EQ(particles.refs[laser], 0);
  EXPECT_EQ(particles.beamsTaken, 0);
}

TEST_F(ParticleBeamTest, ParticlesAreLaidOutEvenlyFromStartWithOneAtTheEnd) {
  struct Case {
    f32 length;
    f32 rate;
    std::vector<f32> fromStart;  // particles 1 ... count, nearest the end first
  };
  // With spacing s, particles sit at the multiples of s from the start that fit in the length, and
  // one more is added at the end itself. Length 9 at rate 50 has s = 100 / 50 = 2, so 0, 2, 4, 6
  // and 8 plus the end make six. The remainder, here 1, falls between the end and its neighbour.
  const Case cases[] = {
      {1.0f, 50.0f, {0.0f}},                          // shorter than the spacing
      {9.0f, 50.0f, {8.0f, 6.0f, 4.0f, 2.0f, 0.0f}},  // spacing 2
      {250.0f, 0.0f, {200.0f, 100.0f, 0.0f}},         // no rate: spacing 100
  };
  for (const Case& c : cases) {
    particles.beamRate = c.rate;
    const SceneItemHandle h = Add(laser, Vec4(1, 0, 0, 1), Vec4(1 + c.length, 0, 0, 1));
    beams.Update(Seen(h), 0.1f);
    // The beam just added owns the newest emitter. Beams of earlier cases stay in the container
    // but are not in the seen set, so they are not rebuilt.
    FakeBeamEmitter& em = *particles.beams.back();
    ASSERT_EQ(em.particles.size(), c.fromStart.size() + 1) << c.length;
    EXPECT_EQ(em.particles[0].position, Vec4(1 + c.length, 0, 0, 1));
    EXPECT_EQ(em.particles[0].ageFraction, 1.0f);
    const f32 spacing = c.rate > 0 ? 100.0f / c.rate : 100.0f;
    // The divisor of the age fraction: for length 9 and spacing 2 it is 5.5, so the particle at 8
    // has age 4 / 5.5, about 0.727, and the one at the start 0. The end particle is set to exactly
    // 1 instead of following this formula.
    const f32 k = c.length / spacing + 1.0f;
    const f32 phase = beams.Item(h).phase;
    // The texture repeats over 4 units and is shifted by the item's own phase, which must be read
    // back because it can be anything from 0 up to 1. With a phase of 0.5, length 9 gives 2.75,
    // hence a coordinate of -0.75.
    EXPECT_NEAR(em.particles[0].texCoord, -Frac(c.length / 4.0f + phase), 1e-5f) << c.length;
    for (size_t i = 1; i < em.particles.size(); ++i) {
      const BeamParticle& p = em.particles[i];
      const f32 along = c.fromStart[i - 1];
      EXPECT_NEAR(p.position.x, 1 + along, 1e-4f) << c.length << " particle " << i;
      EXPECT_NEAR(p.ageFraction, (along / spacing) / k, 1e-5f);
      EXPECT_NEAR(p.texCoord, -Frac(along / 4.0f + phase), 1e-5f);
      EXPECT_EQ(p.direction, Vec4(1, 0, 0, 0));
    }
    EXPECT_EQ(em.lastFirst, 0u);
    EXPECT_EQ(em.lastCount, em.particles.size());
    EXPECT_NEAR(em.last.length, c.length, 1e-4f);
  }
}

TEST_F(ParticleBeamTest, ALongBeamIsCutTo1024ParticlesAndAFullStorageShortensIt) {
  const SceneItemHandle h = Add(laser, Vec4(0, 0, 0, 1), Vec4(0, 0, 5000, 1));
  beams.Update(Seen(h), 0.1f);
  // The beam would need over two thousand particles at its spacing. The cut keeps both ends: slot
  // 0 is still at the end and the last slot at the start.
  ASSERT_EQ(Emitter(0).particles.size(), 1024u);
  EXPECT_EQ(Emitter(0).particles[0].position, Vec4(0, 0, 5000, 1));
  EXPECT_EQ(Emitter(0).particles[1023].position, Vec4(0, 0, 0, 1));

  // Room for three: the layout keeps what fitted.
  particles.beamCapacity = 3;
  // Nine units ask for six particles; with room for three, the count handed on for drawing must
  // shrink too, or it would cover particles that were not stored.
  const SceneItemHandle small = Add(laser, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  beams.Update(Seen(small), 0.1f);
  EXPECT_EQ(particles.beams.back()->particles.size(), 3u);
  EXPECT_EQ(particles.beams.back()->lastCount, 3u);

  // Room for one: this emitter and the rest of the beam are skipped this frame.
  particles.beamCapacity = 1;
  // Two emitters, so that the test can see the second one being skipped after the first found too
  // little room. They are the last two the fake created.
  ParticleEffect& twin = particles.Add("effects/twin", true, 2, 1.0f, PARTICLE_EFFECT_LOOPED);
  const SceneItemHandle none = Add(&twin, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  beams.Update(Seen(none), 0.1f);
  FakeBeamEmitter& first = *particles.beams[particles.beams.size() - 2];
  FakeBeamEmitter& second = *particles.beams.back();
  EXPECT_EQ(first.initialised, 0);
  EXPECT_EQ(second.initialised, 0);
  EXPECT_TRUE(second.particles.empty());
}

TEST_F(ParticleBeamTest, TheBeamFrameHasASideForEveryDirection) {
  const SceneItemHandle flat = Add(laser, Vec4(0, 0, 0, 1), Vec4(3, 0, 0, 1));
  beams.Update(Seen(flat), 0.1f);
  // The side is the cross product of the beam's direction and the up axis: (1,0,0) x (0,1,0) =
  // (0,0,1). Row 2 holds the direction.
  EXPECT_EQ(Emitter(0).last.frame[0], Vec4(0, 0, 1, 0));
  EXPECT_EQ(Emitter(0).last.frame[2], Vec4(1, 0, 0, 0));
  EXPECT_EQ(Emitter(0).last.frame[3], Vec4(0, 0, 0, 1));
  // Straight up, the up axis would be parallel: the x axis takes its place.
  const SceneItemHandle up = Add(laser, Vec4(0, 0, 0, 1), Vec4(0, 7, 0, 1));
  beams.Update(Seen(up), 0.1f);
  // With x as the reference, (0,1,0) x (1,0,0) = (0,0,-1). Crossing with the up axis would give a
  // zero vector and no usable side.
  EXPECT_EQ(Emitter(1).last.frame[0], Vec4(0, 0, -1, 0));
  EXPECT_NEAR(Emitter(1).last.normalizedTime, 0.1f, 1e-6f);
}

TEST_F(ParticleBeamTest, OnlyPlayingSeenActiveBeamsAreRebuilt) {
  const SceneItemHandle h = Add(laser, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  beams.Update(Unseen(), 0.1f);
  EXPECT_EQ(Emitter(0).initialised, 0);
  beams.SetHidden(h, true);
  beams.Update(Seen(h), 0.1f);
  EXPECT_EQ(Emitter(0).initialised, 0);
  beams.SetHidden(h, false);
  beams.Update(Seen(h), 0.1f);
  EXPECT_EQ(Emitter(0).initialised, 1);
  beams.Update(Seen(h), 0.0f);  // a step below 2^-23 does nothing
  EXPECT_EQ(Emitter(0).initialised, 1);
  // Three steps of 0.1 count, including the unseen and the hidden one: visibility holds back the
  // rebuild, not the clock.
  EXPECT_NEAR(beams.Time(h), 0.3f, 1e-6f);
}

TEST_F(ParticleBeamTest, AOneShotBeamStopsWhenItsClockPassesTheDuration) {
  const SceneItemHandle once = Add(zap, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  const SceneItemHandle loop = Add(laser, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  EXPECT_TRUE(beams.IsOneShot(once));
  // The steps are binary fractions, so the sums are exact and the clock can be compared with
  // equality. 0.5 + 0.5 reaches the duration of 1; the next 0.25 makes 1.25, which wraps to 0.25
  // and stops the one-shot beam while the looped one runs on.
  beams.Update(Unseen(), 0.5f);
  beams.Update(Unseen(), 0.5f);
  EXPECT_EQ(beams.Time(once), 1.0f);  // reaching the duration is no wrap
  EXPECT_TRUE(beams.IsPlaying(once));
  beams.Update(Unseen(), 0.25f);
  EXPECT_FALSE(beams.IsPlaying(once));
  EXPECT_EQ(beams.Time(once), 0.25f);
  EXPECT_TRUE(beams.IsPlaying(loop));
  EXPECT_EQ(beams.Time(loop), 0.25f);
  beams.Update(Unseen(), 0.25f);
  EXPECT_EQ(beams.Time(once), 0.25f);  // a stopped clock stands
}

TEST_F(ParticleBeamTest, EndsThatCoincideDrawNothingUntilTheyPart) {
  const SceneItemHandle h = Add(laser, Vec4(2, 2, 2, 1), Vec4(9, 2, 2, 1));
  beams.Update(Seen(h), 0.1f);
  ASSERT_FALSE(Emitter(0).particles.empty());
  beams.SetEndpoints(h, Vec4(2, 2, 2, 1), Vec4(2, 2, 2, 1));
  beams.Update(Seen(h), 0.1f);
  // The old particles are cleared, so the beam does not stay on screen at its former place. The
  // count of 1 below shows that the emitter was not initialised again for the empty beam.
  EXPECT_TRUE(Emitter(0).particles.empty());
  EXPECT_EQ(Emitter(0).initialised, 1);
  beams.SetEndpoints(h, Vec4(2, 2, 2, 1), Vec4(2, 2, 3, 1));
  beams.Update(Seen(h), 0.1f);
  ASSERT_EQ(Emitter(0).particles.size(), 2u);
  for (const BeamParticle& p : Emitter(0).particles) {
    // A zero-length direction cannot be normalised; a NaN left over from the coinciding ends would
    // show up here once they have parted.
    EXPECT_FALSE(std::isnan(p.position.z));
    EXPECT_FALSE(std::isnan(p.texCoord));
  }
}

TEST_F(ParticleBeamTest, AnEffectOfNoDurationNeverPlays) {
  // The log is set up before Add because the error is raised while the item is being added.
  TestLog log;
  ParticleEffect& broken = particles.Add("effects/broken", true, 1, 0.0f, PARTICLE_EFFECT_LOOPED);
  const SceneItemHandle h = Add(&broken, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  EXPECT_TRUE(log.Has(LOG_ERROR, "effect 'effects/broken' lasts 0 seconds"));
  EXPECT_FALSE(beams.IsPlaying(h));
  beams.Update(Seen(h), 0.5f);
  EXPECT_EQ(beams.Time(h), 0.0f);
  EXPECT_TRUE(beams.Item(h).beamEmitters.Empty());
}

TEST_F(ParticleBeamTest, AReloadedEffectRebuildsTheBeamAtOnce) {
  const SceneItemHandle h = Add(laser, Vec4(0, 0, 0, 1), Vec4(9, 0, 0, 1));
  beams.Update(Unseen(), 0.75f);
  ParticleEffect& shorter = particles.Add("effects/laser2", true, 1, 0.5f, PARTICLE_EFFECT_LOOPED);
  // The clock stands at 0.75, past the new duration of 0.5, so it restarts at 0. The particles are
  // laid out within this call, with a step of 0 and no Update: nine units again give six.
  beams.OnEffectReloaded(laser, &shorter);
  EXPECT_EQ(particles.refs[laser], 0);
  EXPECT_EQ(particles.refs[&shorter], 1);
  EXPECT_EQ(beams.Time(h), 0.0f);  // past the new duration
  EXPECT_EQ(particles.beamsTaken, 1);
  FakeBeamEmitter& em = *particles.beams.back();
  EXPECT_EQ(em.particles.size(), 6u);
  EXPECT_EQ(em.last.dt, 0.0f);
}

TEST_F(ParticleBeamTest, TheDescribeLineAndInvalidHandles) {
  // Set before Clear, which here meets an item that was never removed: the item is described in
  // the log and its effect reference released.
  beams.SetDropLeftovers(true);
  const SceneItemHandle h = Add(zap, Vec4(1, 2, 3, 1), Vec4(4, 5, 6, 1));
  {
    TestLog log;
    beams.Clear();
    EXPECT_TRUE(log.Has(LOG_INFO,
                        "BeamEffect: effects/zap. Start = { 1.000000, 2.000000, 3.000000}. End = { 4.000000, "
                        "5.000000, 6.000000}. Looped = false"));
  }
  EXPECT_EQ(particles.refs[zap], 0);
  // The handle went stale with Clear. The call runs in a child process, so the trap ends that
  // process and not the test run.
  EXPECT_EXIT(beams.SetParam(h, 0, 1.0f), testing::KilledBySignal(SIGILL), "");
}

}  // namespace
}  // namespace Engine_Renderer_ParticleBeamContainer_test
