// Particle effects an entity waits for: told once the effect has loaded (then the record goes), never
// when the entity is being removed, and a load started from the call waits for the next step.
#include "../Renderer/FakeParticles.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityParticleEffects_test {
namespace {

using particletest::FakeParticles;

// Loads start through BeginParticleEffectLoad and move on only when a test calls Step. The
// particles member counts the references held on each effect, so a test can tell whether the load
// still holds its effect.
class ParticleLoads : public SceneFixture {
 protected:
  void Step() { UpdateParticleEffectLoads(world); }
  // ModelEntity keeps only the w of the fourth vector, so last is the value a test reads back. The
  // array is static and shared, so each call overwrites what an earlier pointer shows.
  static const Vec4* Params(f32 last) {
    static Vec4 p[4];
    p[3] = Vec4(0, 0, 0, last);
    return p;
  }
  FakeParticles particles;
  // The flag is the loaded state: fire starts unloaded, smoke is ready from the start.
  ParticleEffect fire{Name("effects/fire"), false};
  ParticleEffect smoke{Name("effects/smoke"), true};
};

TEST_F(ParticleLoads, TheEntityIsToldOnceWithItsParametersAndLosesTheRecord) {
  ModelEntity* e = CreateModelEntity("torch");
  ASSERT_NE(BeginParticleEffectLoad(e, &fire, Params(7.0f)), nullptr);
  EXPECT_TRUE(e->HasComponent(ParticleEffectLoadComponent::s_typeId));
  EXPECT_EQ(particles.refs[&fire], 1);
  Step();
  EXPECT_TRUE(e->effectsLoaded.empty()) << "still loading";
  fire.loaded = true;
  Step();
  ASSERT_EQ(e->effectsLoaded.size(), 1u);
  EXPECT_EQ(e->effectsLoaded[0].first, &fire);
  EXPECT_EQ(e->effectsLoaded[0].second, 7.0f);
  EXPECT_FALSE(e->HasComponent(ParticleEffectLoadComponent::s_typeId));
  EXPECT_EQ(particles.refs[&fire], 0);
  // With the record gone, another step finds nothing to report, so the count stays at 1.
  Step();
  EXPECT_EQ(e->effectsLoaded.size(), 1u);
}

TEST_F(ParticleLoads, ALoadStartedFromTheCallWaitsForTheNextStep) {
  ModelEntity* e = CreateModelEntity("torch");
  fire.loaded = true;
  BeginParticleEffectLoad(e, &fire, Params(1.0f));
  e->onEffectLoaded = [&](ModelEntity* self) {
    self->onEffectLoaded = nullptr;
    BeginParticleEffectLoad(self, &smoke, Params(2.0f));  // loaded already
  };
  Step();
  ASSERT_EQ(e->effectsLoaded.size(), 1u);
  // Although smoke is loaded already, the step that reported fire leaves the new record and its
  // reference alone. Only the second Step delivers it.
  EXPECT_TRUE(e->HasComponent(ParticleEffectLoadComponent::s_typeId)) << "the new load kept its record";
  EXPECT_EQ(particles.refs[&fire], 0);
  EXPECT_EQ(particles.refs[&smoke], 1);
  Step();
  ASSERT_EQ(e->effectsLoaded.size(), 2u);
  EXPECT_EQ(e->effectsLoaded[1].first, &smoke);
  EXPECT_EQ(e->effectsLoaded[1].second, 2.0f);
  EXPECT_FALSE(e->HasComponent(ParticleEffectLoadComponent::s_typeId));
  EXPECT_EQ(particles.refs[&smoke], 0);
}

TEST_F(ParticleLoads, AnEntityBeingRemovedIsToldNothing) {
  ModelEntity* e = CreateModelEntity("torch");
  BeginParticleEffectLoad(e, &fire, Params(1.0f));
  e->Remove();
  fire.loaded = true;
  Step();
  EXPECT_TRUE(e->effectsLoaded.empty());
  // The reference is given back although the entity was never told.
  EXPECT_EQ(particles.refs[&fire], 0);
}

}  // namespace
}  // namespace Engine_Entity_EntityParticleEffects_test

}  // namespace entitytest
