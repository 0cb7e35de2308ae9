// The character's frame update: stamina and sprint, warming decay, queued impulses, regeneration after
// damage, the suicide countdown and the uncontrolled flight.
#include <cmath>
#include <cstring>

#include "../../../Engine/Renderer/FakeTextures.h"
#include "../../Network/FakeNetworkSystem.h"
#include "../CharacterFixture.h"
#include "Core/Stats/Stats.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/ContactCollector.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Durnvale_Character_DvCharacterUpdate_test {
namespace {

// Drives one character at a time through its frame update and checks the state left behind:
// stamina, warming, queued impulses, health, death and the material effect written into its mesh
// item. A test spawns a character from one of the small definitions, sets control flags or fields
// directly, then steps it by hand. Most timers are compared with the global game time, so that
// clock has to move together with the updates. Later tests add a scene for the visible look, or
// run the whole character system to count its updates.
class CharacterUpdate : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // Each definition holds just the keys its tests need. The masses of 50 make the impulse
    // results easy to work out: speed is impulse / 50.
    Define(
        "{ mob = { health = 100, damageable = true, physics = { mass = 50 } },"
        "  tired = { stamina_recovery_per_sec = 0.5, stamina_recovery_on_moving_per_sec = 0.25 },"
        "  warm = { warming_decay = 1, cooling_decay = 2 },"
        "  heavy = { impulse_resistence_level = 2, physics = { mass = 50 } },"
        "  light = { impulse_resistence_level = 1, physics = { mass = 50 } },"
        "  healer = { health = 100, damageable = true, health_regen = 10, health_regen_timeout = 1,"
        "             flame_damage_to_warming_coef = 0.05 } }",
        {"mob", "tired", "warm", "heavy", "light", "healer"});
  }
  // One frame update of `dt` at the current game time, which then moves on.
  void Frame(DvCharacter* c, f32 dt) {
    // The update sees the time before this frame is added, so the n-th frame after a moment T runs
    // at T + (n - 1) x dt. The frame counts in the timer tests depend on this.
    c->Update(dt, g_FrameTimer.gameTime);
    g_FrameTimer.gameTime += dt;
  }
};

// Sprinting costs 1 stamina per second from a full 5, so 30 frames leave 4. Every sprinting frame
// puts recovery off again, which is why the two seconds count from the last one.
TEST_F(CharacterUpdate, SprintingCostsStaminaAndHoldsRecoveryForTwoSeconds) {
  DvCharacter* c = Spawn("mob");
  c->m_control.forward = 1.0f;
  c->m_control.sprint = true;
  for (int i = 0; i < 30; ++i) Frame(c, kDt);  // 1 s
  EXPECT_TRUE(c->m_sprinting);
  EXPECT_NEAR(c->m_stamina, 4.0f, 1e-4f);
  c->m_control.sprint = false;
  for (int i = 0; i < 55; ++i) Frame(c, kDt);  // 1.83 s after the last sprinting frame
  EXPECT_FALSE(c->m_sprinting);
  EXPECT_NEAR(c->m_stamina, 4.0f, 1e-4f);
  for (int i = 0; i < 15; ++i) Frame(c, kDt);  // past 2 s: recovering again
  EXPECT_GT(c->m_stamina, 4.0f);
  // With no stamina left sprinting stops.
  c->m_stamina = 0.0f;
  // Recovery is put 10 s away. Otherwise the frame could add stamina back and the exact 0 below
  // would not hold.
  c->m_staminaRecoveryTime = g_FrameTimer.gameTime + 10.0;
  c->m_control.sprint = true;
  Frame(c, kDt);
  EXPECT_FALSE(c->m_sprinting);
  EXPECT_EQ(c->m_stamina, 0.0f);
  // Nor while crouching or aiming.
  c->m_stamina = 3.0f;
  // The sprint control is still set and stamina is 3 again, so crouching alone has to stop the
  // sprint.
  c->m_control.crouch = true;
  Frame(c, kDt);
  EXPECT_FALSE(c->m_sprinting);
}

// One second at rest adds 0.5 (1 to 1.5) and one second of moving adds 0.25 (1.5 to 1.75). The
// wanted velocity decides which rate applies, not the distance covered.
TEST_F(CharacterUpdate, StandingAndMovingRecoverAtTheirOwnRates) {
  DvCharacter* c = Spawn("tired");
  c->m_stamina = 1.0f;
  for (int i = 0; i < 30; ++i) Frame(c, kDt);
  EXPECT_NEAR(c->m_stamina, 1.5f, 1e-4f);
  c->m_wantedVelocity = Vec3(1, 0, 0);  // moving
  for (int i = 0; i < 30; ++i) Frame(c, kDt);
  EXPECT_NEAR(c->m_stamina, 1.75f, 1e-4f);
  // A second at rest would bring 4.99 to 5.49, so the exact 5 shows the cap.
  c->m_stamina = 4.99f;
  c->m_wantedVelocity = Vec3();
  for (int i = 0; i < 30; ++i) Frame(c, kDt);
  EXPECT_EQ(c->m_stamina, 5.0f);  // never above the capacity
}

// The decay multiplies by 1 - rate x dt, so it is proportional and depends on the frame length.
// For the cooling side, -0.5 x (1 - 2 x 0.1) = -0.4.
TEST_F(CharacterUpdate, WarmingDecaysByItsRateEachFrameAndVanishes) {
  DvCharacter* c = Spawn("warm");
  c->m_warming = 1.0f;
  for (int i = 0; i < 60; ++i) Frame(c, 1.0f / 60.0f);
  EXPECT_NEAR(c->m_warming, std::pow(1.0f - 1.0f / 60.0f, 60.0f), 1e-4f);  // about 0.36
  c->m_warming = -0.5f;                                                    // the cooling rate
  Frame(c, 0.1f);
  EXPECT_NEAR(c->m_warming, -0.4f, 1e-6f);
  // With a dt of 0 the decay itself changes nothing, so only the snap to zero can clear this
  // value.
  c->m_warming = 2e-7f;
  Frame(c, 0.0f);
  EXPECT_EQ(c->m_warming, 0.0f);  // below 2^-22
}

// An impulse passes when its level is at least the character's resistance, so an equal level is
// enough. Level -1 passes whatever the resistance is. Dropped impulses leave the queue too, so
// they are not tried again next frame.
TEST_F(CharacterUpdate, ImpulsesBelowTheResistanceLevelAreDropped) {
  struct Case {
    const char* def;
    i32 level;
    bool applied;
  };
  const Case cases[] = {{"heavy", 1, false}, {"light", 1, true}, {"heavy", -1, true}, {"heavy", 2, true}};
  f32 x = 0.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.def << " " << k.level);
    DvCharacter* c = Spawn(k.def, Vec3(x, 0, 0));
    // Earlier characters stay spawned, so each new one gets its own place.
    x += 5.0f;
    ImpulseRecord push;
    push.direction = Vec3(1, 0, 0);
    push.scale = 100.0f;
    push.level = k.level;
    c->QueueImpulse(push);
    Frame(c, kDt);
    EXPECT_NEAR(c->Controller()->GetLinearVelocity().x(), k.applied ? 2.0f : 0.0f, 1e-5f);  // 100 / 50
    EXPECT_TRUE(c->m_impulses.Empty());
  }
}

// The damage sets the resume time to now + 1 s. The first 30 of the 60 frames run at 0 to 29/30 s
// and heal nothing. The other 30 heal 10 / 30 each, which makes 60 + 10 = 70.
TEST_F(CharacterUpdate, RegenerationResumesAfterTheTimeoutSinceTheLastDamage) {
  DvCharacter* c = Spawn("healer");
  HealthComponent* health = HealthComponentType::Get(c);
  ASSERT_NE(health, nullptr);
  ASSERT_EQ(health->MaxHealth(), 100.0f);
  EngineEntity* attacker = c;
  HealthComponent::ApplyDamageToEntity(c, DamageInfo(attacker, attacker, 40.0f, DMG_FLAME));
  ASSERT_NEAR(health->Health(), 60.0f, 1e-4f);
  EXPECT_NEAR(c->m_warming, 1.0f, 1e-6f);  // 40 x 0.05 capped at 1
  EXPECT_NEAR(c->m_regenResumeTime, g_FrameTimer.gameTime + 1.0, 1e-9);
  for (int i = 0; i < 29; ++i) Frame(c, kDt);
  EXPECT_NEAR(health->Health(), 60.0f, 1e-4f);  // still within the timeout
  for (int i = 0; i < 31; ++i) Frame(c, kDt);
  EXPECT_NEAR(health->Health(), 70.0f, 1e-3f);  // 30 frames of 10 per second
}

// The 14th frame runs at 13/30 = 0.43 s, before the end at 0.5 s. The 16th runs at 15/30 s and
// kills.
TEST_F(CharacterUpdate, TheSuicideCountdownKillsOnceItsEndHasPassed) {
  DvCharacter* c = Spawn("mob");
  c->m_suicideCountdownEnd = g_FrameTimer.gameTime + 0.5;
  for (int i = 0; i < 14; ++i) Frame(c, kDt);
  EXPECT_FALSE(c->IsDead());
  for (int i = 0; i < 2; ++i) Frame(c, kDt);
  EXPECT_TRUE(c->IsDead());
}

// While the flight is pending, an update pushes the character and sends the push to the clients.
// The first update at or past the deadline kills it and clears the pending flag.
TEST_F(CharacterUpdate, AnUncontrolledFlightPushesAndEndsInDeathAfterItsDeadline) {
  DvCharacter* c = Spawn("mob");
  EntityList::AddForceId(c, EntityList::kNone, 0);  // as the server's network system gives it
  FakeNetworkSystem net;
  c->m_pushOutPending = true;
  c->m_pushOutDeadline = g_FrameTimer.gameTime + 4.0;
  Frame(c, kDt);
  // Every client's copy is pushed through the replicated call.
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].bytes[0], 164u);
  // The push (3000 / 50 = 60 m/s) mostly forward and never unbounded.
  const btVector3 v = c->Controller()->GetLinearVelocity();
  EXPECT_NEAR(v.length(), 60.0f, 1e-3f);
  EXPECT_LT(v.z(), 0.0f);
  EXPECT_FALSE(c->IsDead());
  // The clock jumps straight to the deadline, so reaching it exactly is already enough.
  g_FrameTimer.gameTime = c->m_pushOutDeadline;
  Frame(c, kDt);
  EXPECT_TRUE(c->IsDead());
  EXPECT_FALSE(c->m_pushOutPending);
}

}  // namespace

namespace {

TEST_F(CharacterUpdate, AContactEndsTheFlightOnlyInItsLastTwoSeconds) {
  DvCharacter* c = Spawn("mob");
  c->m_pushOutPending = true;
  c->m_pushOutDeadline = g_FrameTimer.gameTime + 2.5;  // 1.5 s after its start
  ContactEvent touch{};
  touch.state = ContactRecord::BEGIN;
  touch.first = c->Handle();
  // The other side is no entity, and such a contact still counts as a touch.
  touch.second = kNoEntityHandle;
  c->OnCollision(touch, 0, 1);
  EXPECT_FALSE(c->IsDead());
  EXPECT_TRUE(c->m_pushOutPending);
  c->m_pushOutDeadline = g_FrameTimer.gameTime + 1.5;  // 2.5 s after its start
  touch.state = ContactRecord::END;                    // an ending contact is no touch
  c->OnCollision(touch, 0, 1);
  EXPECT_FALSE(c->IsDead());
  touch.state = ContactRecord::STAY;
  c->OnCollision(touch, 0, 1);
  EXPECT_TRUE(c->IsDead());
  EXPECT_FALSE(c->m_pushOutPending);
}

}  // namespace

namespace {

// The character's model as a mesh item of a scene of the world, with a texture manager for the
// noise texture the warming look binds.
class CharacterLook : public CharacterUpdate {
 protected:
  void SetUp() override {
    CharacterUpdate::SetUp();
    world.SetScene(&scene);
    model.name = NameTable::Intern(StringView("models/mob"));
  }
  // The base teardown runs while the scene is still attached to the world. The scene is detached
  // before this fixture's members, the scene among them, are destroyed.
  void TearDown() override {
    CharacterUpdate::TearDown();
    world.SetScene(nullptr);
  }
  // Looks the record up afresh on each call, through the kind encoded in the item handle. The
  // character must have a mesh item.
  MeshItem& Item(const DvCharacter* c) { return scene.Meshes(SceneItemKind(c->m_sceneItem)).Record(c->m_sceneItem); }
  texturetest::FakeTextures textures;
  Scene scene{StringView("test"), {}};
  RenderModel model;
};

TEST_F(CharacterLook, TheWarmingLookFollowsTheSignOfTheWarmingAndStaysAtZero) {
  DvCharacter* c = Spawn("mob");
  c->SetRenderModel(&model, 0, false);
  ASSERT_TRUE(c->HasMeshItem());
  Frame(c, kDt);
  EXPECT_EQ(Item(c).itemFlags[kSceneItemMaterialEffectFlag], 0u);
  EXPECT_EQ(Item(c).texture, nullptr);

  // Compares the four words of effect data with a look computed from the same record: colour,
  // intensity, then two of shading. The intensity is a float stored in a u32 slot, so its bits are
  // copied out rather than converted.
  const auto expectLook = [&](const WarmingLookRecord& record, f32 intensity) {
    const WarmingLookData look = ComputeWarmingLook(record, intensity);
    const MeshItem& item = Item(c);
    const u32* data = item.customData + kSceneItemMaterialEffectData.row * 4 + kSceneItemMaterialEffectData.column;
    f32 written;
    std::memcpy(&written, &data[1], 4);
    EXPECT_EQ(item.itemFlags[kSceneItemMaterialEffectFlag], 4u);
    EXPECT_EQ(data[0], look.colour);
    EXPECT_EQ(written, look.intensity);
    EXPECT_EQ(data[2], look.shading[0]);
    EXPECT_EQ(data[3], look.shading[1]);
    EXPECT_EQ(item.textureDescriptor, kSceneItemMaterialEffectTexture);
    ASSERT_NE(item.texture, nullptr);
    EXPECT_EQ(item.texture->name, NameTable::Intern(StringView("textures/material_fx/matfx_basicnoise")));
  };
  // The update decays the warming before it shows it: the frame's decay is set aside.
  c->m_params.warmingDecay = 0.0f;
  c->m_params.coolingDecay = 0.0f;
  c->m_warming = 0.6f;
  Frame(c, kDt);
  expectLook(HeatLook(), 0.6f);
  // Negative warming selects the frost look, and its intensity is the size of the value without
  // the sign.
  c->m_warming = -0.25f;
  Frame(c, kDt);
  expectLook(FrostLook(), 0.25f);
  c->m_warming = 0.0f;
  Frame(c, kDt);
  expectLook(FrostLook(), 0.25f);  // the last look stays
}

// The character is built without being spawned, so the reference is tied to its construction and
// destruction alone, not to a model or a world.
TEST_F(CharacterLook, TheNoiseTextureIsHeldForTheCharactersLife) {
  const u32 noise = NameTable::Intern(StringView("textures/material_fx/matfx_basicnoise"));
  {
    DvCharacter standalone;
    EXPECT_EQ(textures[noise].refs, 1);
  }
  EXPECT_EQ(textures[noise].refs, 0);
}

// The decay runs whether or not there is a mesh item: 0.6 x (1 - 1/30) = 0.58 after one frame.
TEST_F(CharacterLook, AMeshlessCharacterShowsNoWarming) {
  DvCharacter* c = Spawn("mob");
  ASSERT_FALSE(c->HasMeshItem());
  c->m_params.warmingDecay = 1.0f;
  c->m_warming = 0.6f;
  Frame(c, kDt);  // nothing to write into: no trap, the warming goes on decaying
  EXPECT_LT(c->m_warming, 0.6f);
}

TEST_F(CharacterUpdate, TheCharacterStatisticsCountTheFramesUpdates) {
  DvCharacter* a = Spawn("mob");
  DvCharacter* b = Spawn("mob");
  ASSERT_TRUE(a && b);
  StatGroup& stats = DvCharacterStats();
  WorldSystemContext context{};
  context.dt = kDt;
  system->Update(context);  // registers the counter; what earlier updates counted is published
  // The item count serves as "not found", which the assertion after the loop checks. The search
  // has to follow the first system update, as that registers the counter.
  u32 item = stats.ItemCount();
  for (u32 i = 0; i < stats.ItemCount(); ++i)
    if (StringView(stats.Item(i).name) == StringView("updates")) item = i;
  ASSERT_LT(item, stats.ItemCount());
  system->Update(context);
  EXPECT_EQ(stats.CounterValue(item), 2);
  system->Update(context);
  EXPECT_EQ(stats.CounterValue(item), 2);  // per frame, not growing
  b->Remove();
  system->Update(context);
  EXPECT_EQ(stats.CounterValue(item), 1);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterUpdate_test
