// Health effects: the definition's bands and limits, effects that follow the health band, events
// fired once per downward crossing, the loop sound's damage parameter, suppression, hiding and the
// watched entity, and the random effect directions of the shared generator.
#include "Game/Entity/HealthEffectComponent.h"

#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "ScriptDefs.h"

namespace Game_Entity_HealthEffectComponent_test {
namespace {

// One play request as the tests see it. The name is held as a copy, so it can be compared long
// after the play call has returned.
struct Played {
  EngineEntity* entity;
  std::string name;
  Vec3 velocity;
};
std::vector<Played> g_played;

// Takes the place of the real blow player once SetUp has installed it, and appends one record per
// play. A play without a table is still recorded, under an empty name, so the size of g_played
// counts every call.
void RecordBlow(const BlowEffectPlay& play) {
  const char* name = "";
  if (play.table) play.table->GetString("name", name);
  g_played.push_back({play.entity, name, play.params.velocity});
}

// Answer given by the view range test that one of the tests installs. It lives outside the test
// because the lambda reading it has no captures, and SetUp puts it back to true for the next test.
bool g_inRange = true;

// Fixture for the component tests: Owner builds an entity with health and a loaded component,
// SetHealth drives it one update at a time, and Running tells whether an entry currently has a
// live effect.
class HealthFx : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the script state and the definitions used below belong
    // to it.
    ScriptEntityFixture::SetUp();
    AddScriptDefs(L, defs, {}, nullptr);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("health_fx_owner"));
    model.name = NameTable::Intern(StringView("models/tank"));
    particles.Add("smoke", false);  // still loading: the requests wait in the load state
    BlowEffects::SetPlayer(&RecordBlow);
    // The record is a global that outlives each test, so plays left from an earlier one would
    // spoil the counts.
    g_played.clear();
    g_inRange = true;
  }
  void TearDown() override {
    // Entities keep a plain pointer to the fixture's model. It is cleared while they still exist,
    // before the base fixture tears down.
    for (EngineEntity* e : owners) e->m_renderModel = nullptr;
    HealthEffectComponent::SetViewRangeTest(nullptr);
    BlowEffects::SetPlayer(nullptr);
    ScriptEntityFixture::TearDown();
  }
  // An owner with a model, 1000 health and the component loaded from `source`.
  HealthEffectComponent* Owner(const char* source, f32 health = 1000.0f) {
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    e->m_renderModel = &model;
    // Several tests rest on these bounds: the extents are 4, 3 and 40, and the centre lies at (0,
    // 1.5, 0).
    e->m_localBoundsMin = Vec3(-2, 0, -20);
    e->m_localBoundsMax = Vec3(2, 3, 20);
    owners.push_back(e);
    // Health is set before the component is loaded, and no update runs here. The caller's first
    // Update is therefore the one that sees the starting health.
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.maxHealth = 1000.0f;
    h->resists.health = health;
    HealthEffectComponent* c = HealthEffectComponentType::GetOrAdd(e);
    c->Load(Table(source));
    return c;
  }
  // Writes the health straight into the owner's own record, without any damage being dealt, then
  // updates once with zero elapsed time. Anything that changes is due to the health alone.
  static void SetHealth(HealthEffectComponent* c, f32 health) {
    HealthComponentType::Get(c->entity)->resists.health = health;
    c->Update(0.0f);
  }
  // Looks the effect up by its id instead of keeping a pointer, so an effect that is gone gives
  // null. One that is still in the table but already marked removed also counts as not running.
  static EffectEntity* Running(const HealthFxEntry& e) {
    EngineEntity* fx = EntityIdTable::Get(e.effect);
    return fx && !fx->IsRemoved() ? static_cast<EffectEntity*>(fx) : nullptr;
  }

  particletest::FakeParticles particles;
  EntityDef def;
  RenderModel model;
  std::vector<EngineEntity*> owners;
};

// Percentages are stored as fractions, so 50 becomes 0.5, while the `_abs` keys keep their health
// points and set a flag. The flag has to be read along with each bound, since 0.5 and 300 are on
// different scales.
TEST_F(HealthFx, LoadingReadsBandsAndKeepsTheLimits) {
  HealthEffectComponent* c = Owner(R"({
    health_fx = {
      { fx = "smoke", hp_max = 50, hp_min = 20, bone = "engine", min_decay_time = 3, max_decay_time = 1 },
      { fx = "fire", hp_max_abs = 300 },
      { bone = "nothing_to_show" },
      { skin = "burnt", hp_max = 10, hp_min = 70 },
      { fx = "spark", hp_max = 250, hp_min = -5, min_decay_time = -1, max_decay_time = 4 },
    },
    health_event_fx = { { hp = 50, name = "half" }, { hp_abs = 100 }, {}, { hp = 5 }, { hp = 1 } },
    health_sound = { loop_sound = "engine_damaged", hp_max = 80, hp_min_abs = 50 },
  })");
  ASSERT_EQ(c->effects.Size(), 4u) << "an element with neither effect nor skin is skipped";
  // The third element of the list is dropped, so later indices shift: effects[2] is the fourth
  // element and effects[3] the fifth.
  const HealthFxEntry& smoke = c->effects[0];
  EXPECT_EQ(smoke.fx, NameTable::Intern(StringView("smoke")));
  EXPECT_EQ(smoke.bone, NameTable::Intern(StringView("engine")));
  EXPECT_FLOAT_EQ(smoke.hpMax, 0.5f);
  EXPECT_FLOAT_EQ(smoke.hpMin, 0.2f);
  EXPECT_FLOAT_EQ(smoke.minDecayTime, 3.0f);
  EXPECT_FLOAT_EQ(smoke.maxDecayTime, 3.0f) << "the maximum is at least the minimum";
  // Mixed kinds are not clamped against each other.
  const HealthFxEntry& fire = c->effects[1];
  EXPECT_TRUE(fire.hpMaxAbs);
  EXPECT_FLOAT_EQ(fire.hpMax, 300.0f);
  EXPECT_FALSE(fire.hpMinAbs);
  // No minimum was given, so the default of 0.99 stays. It is a fraction and the maximum is in
  // points, hence neither limits the other.
  EXPECT_FLOAT_EQ(fire.hpMin, 0.99f);
  // Percent bounds of one kind: max clamped to [0, 1], min to [0, max].
  EXPECT_EQ(c->effects[2].skin, NameTable::Intern(StringView("burnt")));
  // The minimum of 70 would be 0.7, but the maximum of 10 gives 0.1 and the minimum is cut to
  // that.
  EXPECT_FLOAT_EQ(c->effects[2].hpMin, 0.1f);
  // 250 would be 2.5 and is cut to 1; the minimum of -5 and the decay time of -1 are both raised
  // to 0.
  EXPECT_FLOAT_EQ(c->effects[3].hpMax, 1.0f);
  EXPECT_FLOAT_EQ(c->effects[3].hpMin, 0.0f);
  EXPECT_FLOAT_EQ(c->effects[3].minDecayTime, 0.0f);
  // One entry with a skin is enough to set this; the list of plain effects further down leaves it
  // false.
  EXPECT_TRUE(c->hasSkins);
  ASSERT_EQ(c->events.Size(), 4u) << "a fifth event is ignored";
  EXPECT_FLOAT_EQ(c->events[0].threshold, 0.5f);
  EXPECT_TRUE(c->events[1].thresholdAbs);
  EXPECT_FLOAT_EQ(c->events[1].threshold, 100.0f);
  // The empty element is kept, unlike an empty effect, and takes the default threshold of 0.99. It
  // therefore uses up one of the four places.
  EXPECT_FLOAT_EQ(c->events[2].threshold, 0.99f);
  EXPECT_EQ(c->soundName, NameTable::Intern(StringView("engine_damaged")));
  EXPECT_FLOAT_EQ(c->soundMax, 0.8f);
  EXPECT_TRUE(c->soundMinAbs);
  EXPECT_FLOAT_EQ(c->soundMin, 50.0f);

  // Seventeen entries named fx0 to fx16. The first sixteen are kept in order, so the last one
  // stored is fx15.
  std::string many = "{ health_fx = {";
  for (int i = 0; i < 17; ++i) many += "{ fx = \"fx" + std::to_string(i) + "\" },";
  many += "} }";
  HealthEffectComponent* full = Owner(many.c_str());
  ASSERT_EQ(full->effects.Size(), 16u) << "a 17th element is ignored";
  EXPECT_EQ(full->effects[15].fx, NameTable::Intern(StringView("fx15")));
  EXPECT_FALSE(full->hasSkins);
}

TEST_F(HealthFx, AnEffectRunsWhileHealthIsInItsBand) {
  struct Case {
    f32 health;
    bool smoke;  // [0.2, 0.5) of 1000
    bool fire;   // below 300 absolute, at or above 0.99 of the fraction: never both
  };
  HealthEffectComponent* c = Owner(R"({ health_fx = {
    { fx = "smoke", hp_max = 50, hp_min = 20 }, { fx = "fire", hp_max_abs = 300 }, { fx = "glow", hp_max_abs = 300, hp_min_abs = 0 } } })");
  // The steps build on each other, since each starts from the effects the previous one left. The
  // lower bound belongs to the band and the upper one does not: 200 of 1000 is exactly 0.2 and
  // still smokes, 500 is exactly 0.5 and does not.
  const Case cases[] = {{600, false, false}, {499, true, false}, {200, true, false},
                        {199, false, false}, {450, true, false}, {500, false, false}};
  EffectEntity* first = nullptr;
  // The counter is static and other tests may have raised it, so only the difference is compared.
  const u64 spawnedBefore = HealthEffectComponent::SpawnedTotal();
  for (const Case& k : cases) {
    SetHealth(c, k.health);
    EXPECT_EQ(Running(c->effects[0]) != nullptr, k.smoke) << k.health;
    // This would need health below 300 and also at least 990 of 1000, which no value meets.
    EXPECT_EQ(Running(c->effects[1]) != nullptr, k.fire) << k.health;
    // Both bounds are in points here, so the band is [0, 300): it starts at 200, goes on at 199
    // and ends at 450.
    EXPECT_EQ(Running(c->effects[2]) != nullptr, k.health < 300) << k.health;
    if (EffectEntity* fx = Running(c->effects[0])) {
      if (!first) first = fx;
      EXPECT_EQ(fx->Parent(), c->entity);
      EXPECT_EQ(fx->GetEffectId(), NameTable::Intern(StringView("smoke")));
      // Without a bone the effect sits at the centre of the owner's bounds.
      EXPECT_FLOAT_EQ(fx->GetLocalTransform().position.y, 1.5f);
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsRemoved()) << "leaving the band released the first effect";
  // The smoke started twice (at 499 and again at 450), the glow once (at 200): a running one is not
  // counted again.
  EXPECT_EQ(HealthEffectComponent::SpawnedTotal() - spawnedBefore, 3u);
}

// The owner stands at half health inside a band of 0 to 100 percent, so the effect runs from the
// first update and its parameters can be read.
TEST_F(HealthFx, TheSizeParametersFollowTheBounds) {
  HealthEffectComponent* c = Owner(R"({ health_fx = { { fx = "smoke", hp_max = 100, hp_min = 0 } } })", 500);
  c->Update(0.0f);
  EffectEntity* fx = Running(c->effects[0]);
  ASSERT_NE(fx, nullptr);
  // Extents 4, 3 and 40: a tenth of each, at most 1.
  EXPECT_EQ(fx->GetFirstUserParam(), 0.4f);
}

TEST_F(HealthFx, AnEventFiresOnceForEachDownwardCrossing) {
  HealthEffectComponent* c =
      Owner(R"({ health_event_fx = { { hp = 50, name = "half" }, { hp_abs = 100, name = "low" } } })", 600);
  // This update sets the value that later ones compare with. At 600 both thresholds lie below the
  // health, so nothing has been crossed yet.
  c->Update(0.0f);
  // `played` is the running total, not the plays of one step. Falling to 400 crosses 0.5, and 300
  // is already below it. Rising to 700 plays nothing but arms the event again for 450. The fall
  // from 500 to 50 crosses both thresholds at once, and 0 crosses none.
  const struct {
    f32 health;
    u32 played;
  } steps[] = {{400, 1}, {300, 1}, {700, 1}, {450, 2}, {500, 2}, {50, 4}, {0, 4}};
  for (const auto& s : steps) {
    SetHealth(c, s.health);
    EXPECT_EQ(g_played.size(), s.played) << s.health;
  }
  // From exactly 0.5 down to 0.05: a threshold at the previous value counts as crossed.
  ASSERT_EQ(g_played.size(), 4u);
  EXPECT_EQ(g_played[0].name, "half");
  EXPECT_EQ(g_played[0].entity, c->entity);
  // When one step crosses several thresholds, the events play in the order of the definition.
  EXPECT_EQ(g_played[2].name, "half");
  EXPECT_EQ(g_played[3].name, "low");
  EXPECT_EQ(g_played[3].velocity.LengthSq(), 0.0f);
}

// The parameter runs from 0 at the top of the band to 1 at the bottom. For 500 of 1000 that is
// (0.8 - 0.5) / (0.8 - 0.2) = 0.5.
TEST_F(HealthFx, TheLoopSoundFollowsHealthAcrossItsBand) {
  FakeSoundSystem sound;
  HealthEffectComponent* c =
      Owner(R"({ health_sound = { loop_sound = "engine_damaged", hp_max = 80, hp_min = 20 } })", 900);
  c->Update(0.0f);
  EXPECT_FALSE(c->soundPlaying);
  const u32 damage = NameTable::Intern(StringView("damage"));
  // The first step stays just below 800, because the sound must already play while its damage is
  // still 0 within the tolerance.
  const struct {
    f32 health;
    f32 damage;
  } steps[] = {{799.99f, 0.0f}, {500, 0.5f}, {200, 1.0f}};
  i32 cue = -1;
  for (const auto& s : steps) {
    SetHealth(c, s.health);
    ASSERT_TRUE(c->soundPlaying) << s.health;
    const SoundEmitter* emitter = c->entity->GetSoundEmitter();
    ASSERT_NE(emitter, nullptr);
    // The same emitter entry serves all steps: the parameter is changed on the running cue and no
    // second one is started.
    ASSERT_EQ(emitter->entries.Size(), 1u) << "started once";
    cue = emitter->entries[0].handle;
    EXPECT_NEAR(sound.Live(cue)->params[damage], s.damage, 1e-4f) << s.health;
  }
  SetHealth(c, 100);
  EXPECT_FALSE(c->soundPlaying);
  EXPECT_EQ(sound.State(cue), CUE_INSTANCE_STOPPED);
  // Back in the band, then the record goes: its removal stops the sound.
  SetHealth(c, 300);
  ASSERT_TRUE(c->soundPlaying);
  // The handle is read before the removal, so that the fake can be asked about this cue
  // afterwards.
  cue = c->entity->GetSoundEmitter()->entries[0].handle;
  HealthEffectComponentType::Remove(c->entity);
  EXPECT_EQ(sound.State(cue), CUE_INSTANCE_STOPPED);
}

TEST_F(HealthFx, SuppressionHidingAndRangeShowNothing) {
  FakeSoundSystem sound;
  HealthEffectComponent* c = Owner(
      R"({ health_fx = { { fx = "smoke", hp_max = 100, hp_min = 0 } }, health_sound = { loop_sound = "engine_damaged", hp_max = 99, hp_min = 0 } })",
      500);
  c->Update(0.0f);
  EffectEntity* fx = Running(c->effects[0]);
  ASSERT_NE(fx, nullptr);
  ASSERT_TRUE(c->soundPlaying);
  // Taken while the sound plays, because the cue's state is checked after it has been stopped.
  const i32 cue = c->entity->GetSoundEmitter()->entries[0].handle;
  // Suppressing releases the running effect at once, without waiting for an update. The sound is
  // checked after the next one.
  c->Suppress();
  EXPECT_TRUE(fx->IsRemoved());
  EXPECT_EQ(fx->Parent(), nullptr) << "detached from its owner";
  c->Update(0.0f);
  EXPECT_EQ(Running(c->effects[0]), nullptr) << "nothing new while suppressed";
  EXPECT_FALSE(c->soundPlaying);
  EXPECT_EQ(sound.State(cue), CUE_INSTANCE_STOPPED);

  // A second owner is needed, since the first one stays suppressed.
  HealthEffectComponent* hidden = Owner(R"({ health_fx = { { fx = "smoke", hp_max = 100, hp_min = 0 } } })", 500);
  hidden->entity->SetHidden(true);
  hidden->Update(0.0f);
  EXPECT_EQ(Running(hidden->effects[0]), nullptr);
  hidden->entity->SetHidden(false);
  hidden->Update(0.0f);
  EXPECT_NE(Running(hidden->effects[0]), nullptr);
  // The effect is running when the range test starts to fail, so this covers the release of a live
  // effect and not just a start that is held back.
  HealthEffectComponent::SetViewRangeTest([](const EngineEntity&) { return g_inRange; });
  g_inRange = false;
  hidden->Update(0.0f);
  EXPECT_EQ(Running(hidden->effects[0]), nullptr) << "out of every view's range: released";
  g_inRange = true;
  // The range is open again and nothing is running, so the missing model alone keeps the effect
  // from starting.
  hidden->entity->m_renderModel = nullptr;
  hidden->Update(0.0f);
  EXPECT_EQ(Running(hidden->effects[0]), nullptr) << "an owner without a model shows none";
}

TEST_F(HealthFx, TheWatchedEntitysHealthIsShownAndADeadOneReadsZero) {
  // The component's own entity is at 900, far above the band's 30 percent. Only the other entity's
  // 100 of 1000 can start the smoke.
  HealthEffectComponent* c = Owner(R"({ health_fx = { { fx = "smoke", hp_max = 30, hp_min = 0 } } })", 900);
  HealthEffectComponent* other = Owner(R"({ })", 100);
  c->watched = other->entity->Handle();
  c->Update(0.0f);
  EXPECT_NE(Running(c->effects[0]), nullptr) << "the watched entity is at 10 %";
  EXPECT_FLOAT_EQ(c->lastFraction, 0.1f);
  EXPECT_FLOAT_EQ(c->lastHealth, 100.0f);
  // Without a watched entity the component goes back to its own health of 0.9, which ends the
  // effect.
  c->watched = kNoEntityHandle;
  c->Update(0.0f);
  EXPECT_EQ(Running(c->effects[0]), nullptr);
  // The stored health is still 900; the flag alone makes it read as 0. The band includes its
  // minimum of 0, so the smoke starts.
  c->entity->m_stateFlags |= ENTITY_DEAD;
  c->Update(0.0f);
  EXPECT_FLOAT_EQ(c->lastHealth, 0.0f);
  EXPECT_FLOAT_EQ(c->lastFraction, 0.0f);
  EXPECT_NE(Running(c->effects[0]), nullptr);
}

TEST(HealthFxDirections, RandomDirectionsComeFromTheSharedGenerator) {
  // A fixed seed makes the direction repeatable. The state afterwards matters as much as the
  // vector, because a different number of draws would shift the values of everything else that
  // uses the shared generator.
  SharedRandom::Seed(1);
  const Vec3 d = RandomEffectDirection();
  EXPECT_NEAR(d.x, -0.8788387f, 1e-5f);
  EXPECT_NEAR(d.y, -0.4475429f, 1e-5f);
  EXPECT_NEAR(d.z, -0.1653719f, 1e-5f);
  EXPECT_EQ(SharedRandom::State(), 1795977874u) << "three draws";
  // Each rotation must carry the up axis onto the given direction. Up itself and its opposite are
  // the hard cases, since their cross product with up is zero and names no rotation axis.
  for (const Vec3& dir : {d, WorldAxes::Up, Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0.6f, 0, 0.8f)}) {
    const Vec3 up = RotationUpTo(dir).Rotate(WorldAxes::Up);
    EXPECT_NEAR(up.x, dir.x, 1e-5f);
    EXPECT_NEAR(up.y, dir.y, 1e-5f);
    EXPECT_NEAR(up.z, dir.z, 1e-5f);
  }
  // A zero vector has no direction to turn to, and the up axis stays where it was.
  const Vec3 zero = RotationUpTo(Vec3(0, 0, 0)).Rotate(WorldAxes::Up);
  EXPECT_EQ(zero.y, 1.0f);
}

}  // namespace
}  // namespace Game_Entity_HealthEffectComponent_test
