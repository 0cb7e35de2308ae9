// The stealth detector on a car: the nearest hostile stealthed target by its effective distance, the
// proximity and indicator band, friends and hidden ones never detected, the hint circle's jitter held
// to the target's distance, and the radius modifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/LevelComponents.h"

namespace Game_Skills_StealthDetection_test {
namespace {

// These tests mount a stealth detector on a car in a started world, place quadrocopters as targets
// and check what the detector stores after an update. Car and targets get relationship groups,
// where group 1 is hostile to 2 and friendly to itself, and a service hook supplies the detection
// factor. The detector sits at height 2 on the z axis and so do the targets, so a target's
// distance can be read straight from its z coordinate. A part has to be attached to its car and
// given its parameters before its component is updated.
const char* const kDetectorDefs = R"(
Def.Detector = { class = "CarPart", stealth_detector = true, detection_radius = 100, physics = { mass = 10 } }
Def.Hider = { class = "Quadrocopter", health = 50, behavior = "static" }
Def.LitDetector = { class = "CarPart", stealth_detector = true, detection_radius = 100, work_effect = "fx_detector",
                    physics = { mass = 10 } }
Def.EffectEntity = { class = "EffectEntity" }
Def.FarDetectorItem = { class = "CarPart", detection_radius = 60 }
)";

// The factor the service hook returns for whichever entity it is asked about. The effective
// distance is the real one divided by it, so at 1 the two agree.
f32 g_factor = 1.0f;

class StealthDetectionTest : public car_test::CarFixture {
 protected:
  // The definitions are written before StartYard, so the world starts with them, and the
  // relationship table is fetched only once the yard is running.
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDetectorDefs);
    StartYard();
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    GetStealthDetectionServices().detectionFactor = [](const EngineEntity&) { return g_factor; };
  }
  // The services are shared by the whole process, so the hook and the factor it reads are both put
  // back before the car fixture goes down.
  void TearDown() override {
    GetStealthDetectionServices() = StealthDetectionServices{};
    g_factor = 1.0f;
    CarFixture::TearDown();
  }
  // Puts the part on a fresh car of group 1 and applies its parameters before fetching the
  // component. Returns null if the car or the part could not be made, so callers assert on the
  // result.
  StealthDetectionComponent* Detector(const char* def = "Detector") {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    EngineEntity* part = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(car && part);
    if (!car || !part) return nullptr;
    EXPECT_TRUE(car->AddPart(part));
    EXPECT_TRUE(car->SetRelationshipGroup(1));
    StealthDetection::OnPartParams(*static_cast<CarPart*>(part));
    return StealthDetectionComponent::Get(part);
  }
  // A target needs its group, its stealth state and the target component; the first two are varied
  // by the tests. The result is null only if the entity was not created.
  Quadrocopter* Hider(const Vec3& at, i32 group, bool stealthed = true) {
    Quadrocopter* d = AsQuadrocopter(Make("Hider", At(at), nullptr));
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    EXPECT_TRUE(d->SetRelationshipGroup(group));
    d->SetStealthed(stealthed);
    EXPECT_NE(StealthDetectionTargetComponentType::GetOrAdd(d), nullptr);
    return d;
  }
};

TEST_F(StealthDetectionTest, TheNearestHostileStealthedTargetByEffectiveDistance) {
  StealthDetectionComponent* c = Detector();
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->detectionRadius, 100.0f);
  // The factor decides only whether a target is in range; proximity uses the real distance. At 60
  // m and factor 2 the effective 30 m is within 100, yet proximity is 1 - 60/100 = 0.4. At 90 m
  // and factor 0.5 the effective 180 m is out of range. Bands run from 0 (far) to 2 (close), and
  // -1 with proximity 0 means no target.
  struct Case {
    f32 distance, factor;
    i32 group;
    bool stealthed, detected;
    f32 proximity;
    i32 band;
    const char* what;
  } cases[] = {
      {60, 2, 2, true, true, 0.4f, 1, "60 m at factor 2: 30 m effective"},
      {90, 0.5f, 2, true, false, 0, -1, "90 m at factor 0.5: 180 m effective"},
      {10, 1, 2, true, true, 0.9f, 2, "close"},
      {85, 1, 2, true, true, 0.15f, 0, "far inside"},
      {10, 1, 1, true, false, 0, -1, "a friend"},
      {10, 1, 2, false, false, 0, -1, "not stealthed"},
  };
  for (const Case& k : cases) {
    g_factor = k.factor;
    Quadrocopter* t = Hider(Vec3(0, 2, -k.distance), k.group, k.stealthed);
    ASSERT_NE(t, nullptr);
    g_FrameTimer.gameTime += 0.1;
    // The counter is cleared before the first update, so the check after the second one shows that
    // holding the same target adds nothing.
    ModuleEffects::Reset();
    c->Update(0.1f, true);
    EXPECT_EQ(Game::ResolveEntityReference(c->target) == t, k.detected) << k.what;
    EXPECT_NEAR(c->proximity, k.proximity, 1e-4f) << k.what;
    EXPECT_EQ(c->indicatorBand, k.band) << k.what;
    // A target found counts once, however long the detector holds it.
    c->Update(0.1f, true);
    EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::StealthDetected), k.detected ? 1u : 0u) << k.what;
    // The target has to go before the next case, or the detector could still find it there.
    t->Remove();
  }
  // A car held by a forced parking brake detects nothing, however near.
  Quadrocopter* near = Hider(Vec3(0, 2, -10), 2);
  ASSERT_NE(near, nullptr);
  // The flag belongs to the car, the detector's parent, and takes effect at the next update: the
  // target is dropped and the detector disabled. Clearing the flag brings the same target back
  // without any further setup.
  AsCar(c->entity->Parent())->m_parkingBrakeForced = true;
  c->Update(0.1f, true);
  EXPECT_EQ(Game::ResolveEntityReference(c->target), nullptr);
  EXPECT_FALSE(c->enabled);
  AsCar(c->entity->Parent())->m_parkingBrakeForced = false;
  c->Update(0.1f, true);
  EXPECT_EQ(Game::ResolveEntityReference(c->target), near);
}

// The indicator effect waits stopped; a detected target plays it with the band as its three parameters
// (near 1 0 0, middle 0 1 0, close 0 0 1), and losing the target stops it again.
TEST_F(StealthDetectionTest, TheIndicatorPlaysTheBandOfTheTarget) {
  // The effect stays loading, so its requests wait in its load record, where they show.
  particletest::FakeParticles particles;
  // The effect is registered before the detector is made, because applying the part's parameters
  // already requests it, as the checks below expect.
  particles.Add("fx_detector", false);
  StealthDetectionComponent* c = Detector("LitDetector");
  ASSERT_NE(c, nullptr);
  EffectEntity* fx = EffectEntity::FromHandle(c->indicatorEffect);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->RequestedEffect(), NameTable::Intern("fx_detector"));
  EXPECT_FALSE(fx->IsPlaying());
  // Looks the load record up again on each call, so it reports the parameters of the latest
  // request; without a record it falls back to a default state.
  const auto params = [fx] {
    const ParticleEffectLoadComponent* r = FindEngineComponent<ParticleEffectLoadComponent>(fx);
    const EffectLoadState st = r ? EffectLoadState::FromParams(r->params) : EffectLoadState{};
    return Vec3(st.params[0], st.params[1], st.params[2]);
  };
  // With a radius of 100 these distances give proximities 0.1, 0.4 and 0.8, one for each band.
  struct Case {
    f32 distance;
    Vec3 expected;
  } cases[] = {{90, Vec3(1, 0, 0)}, {60, Vec3(0, 1, 0)}, {20, Vec3(0, 0, 1)}};
  for (const Case& k : cases) {
    Quadrocopter* t = Hider(Vec3(0, 2, -k.distance), 2);
    ASSERT_NE(t, nullptr);
    c->Update(0.1f, true);
    EXPECT_TRUE(fx->IsPlaying()) << k.distance;
    EXPECT_EQ(params(), k.expected) << k.distance;
    t->Remove();
    // Removing the target does not stop the effect by itself; the detector has to update once more
    // to notice the loss.
    c->Update(0.1f, true);
    EXPECT_FALSE(fx->IsPlaying()) << k.distance;
  }
}

TEST_F(StealthDetectionTest, TheHintCircleStaysWithinTheTargetsDistance) {
  StealthDetectionComponent* c = Detector();
  ASSERT_NE(c, nullptr);
  // A modifier of -1 halves and does not zero: the hint circle goes from 45 to 22.5 here, and the
  // detection radius from 100 to 50 in the next call.
  c->SetRadius(100.0f, 0.0f, -1.0f);
  EXPECT_FLOAT_EQ(c->hintRadius, 22.5f);
  c->SetRadius(100.0f, -1.0f, 0.0f);
  EXPECT_FLOAT_EQ(c->detectionRadius, 50.0f);
  // At 5 m the target is much nearer than the hint circle's 45 m radius, so the distance is what
  // has to limit the jitter.
  Quadrocopter* t = Hider(Vec3(0, 2, -5), 2);
  ASSERT_NE(t, nullptr);
  // The centre moves only every 2 s, so steps of 2.1 s force a new one in each round; twenty
  // rounds try many offsets. The target stands at x 0 and z -5, and each axis may stray from that
  // by at most 5.
  for (int i = 0; i < 20; ++i) {
    g_FrameTimer.gameTime += 2.1;
    c->Update(0.1f, true);
    ASSERT_EQ(Game::ResolveEntityReference(c->target), t);
    EXPECT_LE(std::fabs(c->hintCenter.x - 0.0f), 5.0f);
    EXPECT_LE(std::fabs(c->hintCenter.z + 5.0f), 5.0f);
  }
  const Vec3 kept = c->hintCenter;
  g_FrameTimer.gameTime += 0.5;
  c->Update(0.1f, true);
  EXPECT_EQ(c->hintCenter.x, kept.x) << "moves every 2 s only";
  c->Update(0.1f, false);
  EXPECT_EQ(c->hintCenter.z, kept.z) << "a client copy never moves it";
}

// The detector's item's qualifier perk scales the radius by "detection_radius_mul" and the hint circle
// by "hint_circle_radius_mod"; an item without a qualifier keeps the definition's radius and 45 m.
TEST_F(StealthDetectionTest, TheItemsQualifierPerkScalesTheRadiusAndTheHintCircle) {
  CarSkillServices& perks = GetCarSkillServices();
  const CarSkillServices saved = perks;
  // Only the two test perks are known; for another one the hook returns false and leaves the
  // output untouched. WidePerk answers 1 for the radius and -1 for the hint circle, NarrowPerk the
  // reverse, so a swapped key would show.
  perks.perkFloat = [](u32 perk, const char* key, f32* out) {
    const bool wide = perk == NameTable::Intern("WidePerk");
    if (!wide && perk != NameTable::Intern("NarrowPerk")) return false;
    *out = std::string(key) == "detection_radius_mul" ? (wide ? 1.0f : -1.0f)
           : std::string(key) == "hint_circle_radius_mod" ? (wide ? -1.0f : 1.0f)
                                                          : 0.0f;
    return true;
  };
  // An item whose own definition sets a radius detects within it.
  struct Case {
    const char* perk;
    f32 radius, hint;
    // FarDetectorItem sets its own radius of 60, which replaces the part's 100 before the perk
    // applies: WidePerk then gives 60 * 2 = 120.
    const char* item = "DetectorItem";
  } cases[] = {{nullptr, 100.0f, 45.0f},
               {"WidePerk", 200.0f, 22.5f},
               {"NarrowPerk", 50.0f, 90.0f},
               {nullptr, 60.0f, 45.0f, "FarDetectorItem"},
               {"WidePerk", 120.0f, 22.5f, "FarDetectorItem"}};
  for (const Case& c : cases) {
    StealthDetectionComponent* d = Detector();
    ASSERT_NE(d, nullptr);
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(c.item);
    item.qualifier = c.perk ? NameTable::Intern(c.perk) : 0;
    SetEntityKepItem(d->entity, item);
    // Detector() has already applied the parameters, but without the item, so they are applied
    // again now that the item is set.
    StealthDetection::OnPartParams(*static_cast<CarPart*>(d->entity));
    EXPECT_FLOAT_EQ(d->detectionRadius, c.radius) << (c.perk ? c.perk : "none") << " " << c.item;
    EXPECT_FLOAT_EQ(d->hintRadius, c.hint) << (c.perk ? c.perk : "none") << " " << c.item;
  }
  perks = saved;
}

TEST_F(StealthDetectionTest, TheCarsDetectorSoundHearsItsStrongestDetector) {
  const CarPresentationHooks& hooks = CarPresentation();
  ASSERT_NE(hooks.stealthDetection, nullptr) << "installed with the modules";
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(hooks.stealthDetection(*car), 0.0f) << "no detector";
  // The detectors stand 50 m apart on one car, so a target at z -60 is 60 m from the first and 10
  // m from the second, which gives proximities 0.4 and 0.9.
  EngineEntity* near = Make("Detector", At(Vec3(0, 2, 0)), nullptr);
  EngineEntity* far = Make("Detector", At(Vec3(0, 2, -50)), nullptr);
  ASSERT_TRUE(near && far);
  ASSERT_TRUE(car->AddPart(near));
  ASSERT_TRUE(car->AddPart(far));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  StealthDetection::OnPartParams(*static_cast<CarPart*>(near));
  StealthDetection::OnPartParams(*static_cast<CarPart*>(far));
  StealthDetectionComponent* a = StealthDetectionComponent::Get(near);
  StealthDetectionComponent* b = StealthDetectionComponent::Get(far);
  ASSERT_TRUE(a && b);
  Quadrocopter* t = Hider(Vec3(0, 2, -60), 2);
  ASSERT_NE(t, nullptr);
  a->Update(0.1f, true);
  b->Update(0.1f, true);
  EXPECT_NEAR(a->proximity, 0.4f, 1e-4f);
  EXPECT_NEAR(b->proximity, 0.9f, 1e-4f);
  EXPECT_NEAR(hooks.stealthDetection(*car), 0.9f, 1e-4f) << "the highest of the car's detectors";
  t->Remove();
  // Both detectors update again, so that each one drops the removed target before the hook is
  // asked for the highest value.
  a->Update(0.1f, true);
  b->Update(0.1f, true);
  EXPECT_EQ(hooks.stealthDetection(*car), 0.0f) << "nothing seen: silent";
}

}  // namespace
}  // namespace Game_Skills_StealthDetection_test
