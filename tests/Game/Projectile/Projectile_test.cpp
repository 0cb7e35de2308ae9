// The projectile entity: its spawn keys and their limits, the damageable list, the launch of a shot,
// the straight flight that ends at its age and range, and the net state a replica follows.
#include "Game/Projectile/Projectile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Entity/SharedEmitterSounds.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "ProjectileFixture.h"
#include "../GameEntity/AnimatedFixture.h"

namespace Game_Projectile_Projectile_test {
namespace {

const char* const kDefs = R"(Def = {
  plain = { },
  slow = { speed = 10, time_to_live = 0, sweep_radius = 8, whiz_sound_radius = 3 },
  fast = { speed = 1000, time_to_live = 60, sweep_radius = -1, whiz_sound = "whiz", projectile_radius_max = -2 },
  nan = { speed = 0/0, time_to_live = 0/0, sweep_radius = 0/0 },
  shell = { speed = 200, time_to_live = 1 },
  whizzer = { speed = 100, time_to_live = 10, whiz_sound = "whiz" },
  quick = { speed = 200, time_to_live = 10, whiz_sound = "whiz" },
  hook = { speed = 50, time_to_live = 10, need_midpoint_work_sound = true, work_sound = "reel" },
  mute = { speed = 50, time_to_live = 10, need_midpoint_work_sound = true },
  beamed = { speed = 50, time_to_live = 10, projectile_beam = "fx/trace", harpoon_beam = "fx/rope" },
  trailing = { speed = 50, time_to_live = 10, effect = "fx/trail", perk_effect = "fx/trail_perk" },
})";

// The client's light setting, which the shells' lights read (the view's settings are not in this binary).
CVar s_lightsQuality("Client.LightsQuality", CVAR_INT, "1");

struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

class ProjectileTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    // The console variables take their defaults (the tracer depth) with the console.
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"plain", "slow", "fast", "nan", "shell", "whizzer", "quick", "hook", "mute", "beamed", "trailing"},
                  &Projectile::s_class);
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
    BlastServices::Set(&blasts);
  }
  void TearDown() override {
    BlastServices::Set(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  Projectile* Make(const char* def, const Vec3& at = Vec3(0, 10, 0), bool damageable = false) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EngineEntity* e = world.Container().CreateEntity(d, Projectile::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr) << def;
    Projectile* p = AsProjectile(e);
    if (p && damageable) {
      // The list takes damageable projectiles at spawn; this one became damageable afterwards.
      p->m_setupFlags |= kEntityDamageable;
      ProjectileList::Add(p);
    }
    return p;
  }
  static void Frame(Projectile* p, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    p->Think();
  }
  RecordingBlasts blasts;
};

TEST_F(ProjectileTest, SpawnKeysTakeTheirDefaultsAndLimits) {
  struct Case {
    const char* def;
    f32 speed, ttl, sweep, whiz, radiusMax;
  };
  for (const Case& c : {Case{"plain", 100.0f, 5.0f, 0.0f, 0.0f, 0.0f}, Case{"slow", 50.0f, 0.1f, 5.0f, 0.0f, 0.0f},
                        Case{"fast", 300.0f, 10.0f, 0.0f, 7.0f, 0.0f}, Case{"nan", 100.0f, 5.0f, 0.0f, 0.0f, 0.0f}}) {
    Projectile* p = Make(c.def);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->params.projectile_speed, c.speed) << c.def;
    EXPECT_FLOAT_EQ(p->params.projectile_ttl, c.ttl) << c.def;
    EXPECT_EQ(p->sweepRadius, c.sweep) << c.def;
    EXPECT_EQ(p->whizSoundRadius, c.whiz) << c.def << ": a radius without a whiz sound is no whiz";
    EXPECT_EQ(p->projectileRadiusMax, c.radiusMax) << c.def;
    EXPECT_DOUBLE_EQ(p->expiryTime, 100.0 + f64(p->params.projectile_ttl)) << c.def;
    EXPECT_EQ(p->params.max_range, 5000.0f);
    EXPECT_EQ(p->params.tracer_penetration_depth, 3.0f);
    EXPECT_EQ(p->peakHeight, 10.0f);
    EXPECT_TRUE(p->ownerContactIgnore.active);
    EXPECT_DOUBLE_EQ(p->ownerContactIgnore.endTime, 101.0);
    EXPECT_NE(ItemTagComponent::Get(p), nullptr);
  }
  EXPECT_EQ(ProjectileList::Count(), 0u) << "projectiles that are not damageable are not listed";
}

// A kind's first shell reads no key its precache did not read already: a key's first read makes its
// string, which the first shell of a kind after the warm-up (a replica's, on a client) would make.
// The precache's shell is never spawned and leaves no trace: the shell made after reads as before.
// The lights are on, as on a client: a shell's light reads its own keys.
TEST_F(ProjectileTest, AFirstShellReadsNoKeyThePrecacheDidNotRead) {
  CVar* lights = CVar::Find(StringView("Client.LightsQuality"));
  ASSERT_NE(lights, nullptr);
  ASSERT_GT(lights->Int(), 0);
  ASSERT_EQ(Run("Def.anim = { }"), "ok");
  AddScriptDefs(L, defs, {"anim"}, &AnimatedEntity::s_class);
  // Another animated entity with health and a work sound spawns first, as cars and drones do in a
  // battle before any shell, so that only the shell's own reads are counted.
  EngineEntity* other = world.Container().CreateEntity(defs.Find(NameTable::Intern("anim")), AnimatedEntity::s_class,
                                                       Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(HealthComponentType::StorageOf(other), nullptr);
  HealthComponentType::GetOrAdd(other)->InitFromDef();
  other->PlayDefSound(0, "work_sound");
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  Projectile::Precache(set, *defs.Find(NameTable::Intern("fast")), nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent keys too";
  EXPECT_EQ(ProjectileList::Count(), 0u);
  Projectile* p = Make("fast");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
  EXPECT_EQ(p->params.projectile_speed, 300.0f);
  EXPECT_EQ(p->whizSoundRadius, 7.0f);
}

TEST_F(ProjectileTest, TheListMovesItsLastEntryIntoARemovedPlace) {
  Projectile* a = Make("plain", Vec3(0, 10, 0), true);
  Projectile* b = Make("plain", Vec3(0, 10, 0), true);
  Projectile* c = Make("plain", Vec3(0, 10, 0), true);
  ASSERT_EQ(ProjectileList::Count(), 3u);
  b->Remove();
  ASSERT_EQ(ProjectileList::Count(), 2u);
  EXPECT_EQ(ProjectileList::At(0), a);
  EXPECT_EQ(ProjectileList::At(1), c);
  a->Remove();
  c->Remove();
  EXPECT_EQ(ProjectileList::Count(), 0u);
}

TEST_F(ProjectileTest, AShellFliesStraightAndDetonatesOnceAtItsAge) {
  Projectile* p = Make("shell");
  ASSERT_NE(p, nullptr);
  ProjectileParams launcher;
  launcher.projectile_speed = 200.0f;
  launcher.projectile_ttl = 1.0f;
  launcher.blast_radius = 7.0f;
  launcher.blast_damage = 50.0f;
  ShotModifiers shot;
  shot.speedFactor = 0.5f;
  shot.flags = 0x40;
  p->SetOwner(p->Handle());
  p->Launch(launcher, shot, false, 1);
  EXPECT_EQ(p->params.projectile_speed, 100.0f);
  EXPECT_EQ(p->params.damage_flags, 0x40u);
  EXPECT_DOUBLE_EQ(p->expiryTime, 101.0);
  EXPECT_EQ(p->GetVelocity(), Vec3(0, 0, -100));
  Frame(p, 0.5f);
  EXPECT_NEAR(p->GetTransform().position.z, -50.0f, 1e-3f);
  EXPECT_NEAR(p->distanceTravelled, 50.0f, 1e-3f);
  EXPECT_TRUE(blasts.blasts.empty());
  Frame(p, 0.5f);
  EXPECT_TRUE(p->IsDetonated());
  EXPECT_TRUE(p->IsRemoved());
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_EQ(blasts.blasts[0].radius, 7.0f);
  EXPECT_EQ(blasts.blasts[0].damage, 50.0f);
  EXPECT_EQ(blasts.blasts[0].owner, p->Handle());
  EXPECT_NEAR(blasts.blasts[0].position.z, -100.0f, 1e-3f);
  EXPECT_EQ(blasts.blasts[0].shrapnelCount, 10u);
  p->Detonate(Vec3(0, 0, 0), Vec3(0, 0, -1), false, false);
  EXPECT_EQ(blasts.blasts.size(), 1u) << "a projectile blasts once";
}

TEST_F(ProjectileTest, RangeEndsTheFlightAndAFrameOfZeroDoesNothing) {
  Projectile* p = Make("plain");
  p->params.max_range = 30.0f;
  Frame(p, 0.0f);
  EXPECT_EQ(p->GetTransform().position, Vec3(0, 10, 0));
  p->skipThink = true;
  Frame(p, 0.1f);
  EXPECT_EQ(p->GetTransform().position, Vec3(0, 10, 0)) << "a skipped think only clears the flag";
  EXPECT_FALSE(p->skipThink);
  Frame(p, 0.2f);
  EXPECT_FALSE(p->IsRemoved());
  Frame(p, 0.2f);
  EXPECT_TRUE(p->IsRemoved()) << "40 m flown past a 30 m range";
}

// A model with an IDLE loops it from the first frame, or once an opening (OPEN, as spawn starts it)
// has played out; a model without one is left still.
TEST_F(ProjectileTest, AModelsIdleLoopsOnceNothingElsePlays) {
  animtest::Rig rig;  // IDLE 2 s, OPEN 10 s
  Projectile* idle = Make("whizzer");
  Projectile* opening = Make("whizzer");
  Projectile* bare = Make("whizzer");
  ASSERT_TRUE(idle && opening && bare);
  idle->SetAnimationModel(&rig.model);
  opening->SetAnimationModel(&rig.model);
  bare->SetAnimationModel(&rig.bare);
  opening->StartActivity(kActivityOpen, false);
  for (Projectile* p : {idle, opening, bare}) {
    p->expiryTime = 1e9;
    Frame(p, 0.05f);
  }
  EXPECT_EQ(idle->CurrentActivity(), kActivityIdle);
  EXPECT_EQ(opening->CurrentActivity(), kActivityOpen) << "the opening plays out first";
  EXPECT_EQ(bare->CurrentActivity(), kActivityNone);
  for (Projectile* p : {idle, opening}) {
    Frame(p, 10.5f);
    Frame(p, 0.05f);
    EXPECT_EQ(p->CurrentActivity(), kActivityIdle);
    EXPECT_FALSE(p->IsActivityFinished()) << "IDLE loops";
  }
}

TEST_F(ProjectileTest, NetStateRoundTripsAndRefusesABrokenRotation) {
  Projectile* server = Make("plain", Vec3(12.5f, 3, -40));
  Projectile* replica = Make("plain", Vec3(0, 0, 0));
  replica->m_stateFlags |= ENTITY_REPLICA;
  server->params.projectile_speed = 150.0f;
  SnapshotContext ctx;
  DeltaChannel ch;
  ch.Send([&](BitStreamDelta& w) { server->WriteNetState(ctx, w); });
  ASSERT_TRUE(ch.Receive([&](BitStreamDelta& r) { return replica->ReadNetState(ctx, r); }));
  EXPECT_TRUE(replica->placed);
  EXPECT_EQ(replica->params.projectile_speed, 150.0f);
  EXPECT_NEAR(replica->GetTransform().position.x, 12.5f, 0.01f);
  EXPECT_NEAR(replica->GetTransform().position.z, -40.0f, 0.01f);

  // A rotation word whose three stored components are all at their largest decodes far from unit
  // length: the record is refused and the replica stays where it was.
  DeltaChannel bad;
  bad.Send([&](BitStreamDelta& w) {
    w.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
    w.WriteUInt32(0xFFFFFFFCu);
    w.WriteFloat(10.0f);
  });
  const Vec3 before = replica->GetTransform().position;
  EXPECT_FALSE(bad.Receive([&](BitStreamDelta& r) { return replica->ReadNetState(ctx, r); }));
  EXPECT_EQ(replica->GetTransform().position, before);
  EXPECT_EQ(replica->params.projectile_speed, 150.0f);

  DeltaChannel nan;
  nan.Send([&](BitStreamDelta& w) {
    w.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
    w.WriteUInt32(PackQuaternion32(Quat::Identity()));
    w.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
  });
  EXPECT_FALSE(nan.Receive([&](BitStreamDelta& r) { return replica->ReadNetState(ctx, r); }));
}

TEST_F(ProjectileTest, AReplicaOnlyExtrapolatesAndNeverBlasts) {
  Projectile* p = Make("shell");
  p->m_stateFlags |= ENTITY_REPLICA;
  p->params.projectile_speed = 100.0f;
  Frame(p, 2.0f);  // past its age
  EXPECT_FALSE(p->IsRemoved());
  EXPECT_NEAR(p->GetTransform().position.z, -200.0f, 1e-3f);
  EXPECT_TRUE(blasts.blasts.empty());
}

TEST_F(ProjectileTest, TheOwnersMotionCarriesIntoTheShot) {
  Projectile* owner = Make("plain");
  Projectile* p = Make("shell");
  p->SetOwner(owner->Handle());
  ProjectileParams launcher;
  launcher.projectile_speed = 100.0f;
  launcher.projectile_apply_launch_speed = false;
  p->Launch(launcher, ShotModifiers(), false, 1);
  EXPECT_EQ(p->params.projectile_speed, 100.0f) << "without launch speed the owner's motion is ignored";
  // A body-less owner standing still adds nothing either way.
  launcher.projectile_apply_launch_speed = true;
  p->Launch(launcher, ShotModifiers(), false, 1);
  EXPECT_FLOAT_EQ(p->params.projectile_speed, 100.0f);
  EXPECT_NEAR(p->Forward().z, -1.0f, 1e-5f);
}

// The attached trail outlives its projectile: detached and faded over the definition's delay.
TEST_F(ProjectileTest, ATrailIsLeftToFadeWhenItsProjectileGoes) {
  Projectile* p = Make("plain");
  EngineEntity* fx = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("EffectEntity"))),
                                                    EffectEntity::s_class, Guid(), 0, 3, nullptr,
                                                    Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(fx, nullptr);
  ASSERT_TRUE(p->AttachChild(fx));
  p->trailEffect = fx->Handle();
  p->delayedStopEffectTime = 1.5f;
  p->Remove();
  EXPECT_EQ(p->trailEffect, kNoEntityHandle);
  EXPECT_EQ(fx->Parent(), nullptr);
  EXPECT_FALSE(fx->IsRemoved());
  const DelayedStopAndKillComponent* fade = DelayedStopAndKillComponentType::Get(fx);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration, 1.5f);
  EXPECT_EQ(fade->remaining, 1.5f);
}

// A trail that follows the velocity streams back along the launch direction, whatever way the shell
// faces, and keeps the plain effect also for a perk shot; any other trail keeps the bone's frame.
TEST_F(ProjectileTest, ATrailThatFollowsTheVelocityTurnsAlongTheLaunchDirection) {
  Projectile* p = Make("trailing");
  ASSERT_NE(p, nullptr);
  p->trailFollowsVelocity = true;
  p->launchDirection = Vec3(1, 0, 0);
  p->CreateTrailEffect(1, 1, 0, -1.0f);
  EffectEntity* fx = EffectEntity::FromHandle(p->trailEffect);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Parent(), p);
  const Vec3 streams = fx->GetLocalTransform().rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR(streams.x, 1.0f, 1e-4f);
  EXPECT_NEAR(streams.y, 0.0f, 1e-4f);
  EXPECT_NEAR(streams.z, 0.0f, 1e-4f);
  p->trailFollowsVelocity = false;
  p->CreateTrailEffect(0, 2, 0, -1.0f);
  fx = EffectEntity::FromHandle(p->trailEffect);
  ASSERT_NE(fx, nullptr);
  const Vec3 kept = fx->GetLocalTransform().rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR(kept.z, -1.0f, 1e-4f);
}

// Each blast sets off the next projectile of the chain, as a blast destroying a damageable shot does.
struct ChainBlasts final : BlastServices {
  std::vector<Projectile*> chain;
  u32 blasts = 0;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams&) override {
    const u32 next = ++blasts;
    if (next < chain.size()) chain[next]->Detonate(Vec3(0, 0, 0), Vec3(0, 1, 0), false, false);
  }
};

TEST_F(ProjectileTest, AChainOfDetonationsEndsAtTheEighthNestedOne) {
  ChainBlasts chain;
  for (u32 i = 0; i < 9; ++i) {
    Projectile* p = Make("plain");
    ASSERT_NE(p, nullptr);
    p->SetOwner(p->Handle());
    p->params.blast_radius = 5.0f;
    p->params.blast_damage = 10.0f;
    chain.chain.push_back(p);
  }
  BlastServices::Set(&chain);
  chain.chain[0]->Detonate(Vec3(0, 0, 0), Vec3(0, 1, 0), false, false);
  BlastServices::Set(&blasts);
  EXPECT_EQ(chain.blasts, 7u);
  for (u32 i = 0; i < 7; ++i) EXPECT_TRUE(chain.chain[i]->IsRemoved()) << i;
  EXPECT_FALSE(chain.chain[7]->IsDetonated()) << "dropped: no blast";
  EXPECT_FALSE(chain.chain[7]->IsRemoved()) << "and no removal";
  EXPECT_EQ(DetonationDepth::Current(), 0u);
}

TEST_F(ProjectileTest, BlastValuesGrowWithDistanceAndTheRecordCarriesTheShot) {
  Projectile* p = Make("plain");
  ASSERT_NE(p, nullptr);
  Projectile* owner = Make("plain");
  p->SetOwner(owner->Handle());
  p->params.blast_radius = 4.0f;
  p->params.blast_damage = 100.0f;
  p->params.blast_impulse = 10.0f;
  p->params.blast_radius_inc_distance = 50.0f;
  p->params.blast_radius_inc = 1.0f;
  p->params.param_change_fly_dist = 200.0f;
  p->params.blast_radius_max_mul = 1.0f;
  p->params.blast_damage_max_mul = 0.5f;
  p->params.blast_optimal_range = 100.0f;
  p->params.blast_max_range = 300.0f;
  p->distanceTravelled = 120.0f;
  // 4 + 2 increments = 6, then the ramp at 120 / 200 = 0.6.
  Projectile::BlastValues v = p->ComputeBlastValues(120.0f, false, false, false);
  EXPECT_FLOAT_EQ(v.radius, 6.0f * 1.6f);
  EXPECT_FLOAT_EQ(v.damage, 100.0f * 1.3f);
  EXPECT_FLOAT_EQ(v.impulse, 10.0f);
  v = p->ComputeBlastValues(200.0f, true, false, false);  // a terminal hit 80 m on: falloff 0.65, ramp 1
  EXPECT_FLOAT_EQ(v.radius, 12.0f) << "the increments count the distance without the hit";
  EXPECT_NEAR(v.damage, 100.0f * 0.65f * 1.5f, 1e-3f);
  p->params.blast_type = 2;
  p->params.cumulative_blast_radius = 0.0f;
  EXPECT_FLOAT_EQ(p->ComputeBlastValues(0.0f, false, false, false).radius, 0.0f) << "a cumulative blast takes its own radius";

  p->params.damage_type_blast = 4;
  p->params.damage_flags = 0x40;
  p->params.blast_owner_vulnerability = 0.25f;
  p->params.no_damage_owner = true;
  const BlastDamageParams b = p->MakeBlastParams(Vec3(1, 2, 3), Vec3(0, 1, 0), v, 200.0f);
  EXPECT_EQ(b.source, p);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.damageType, 0x44u);
  EXPECT_EQ(b.owner, kNoEntityHandle) << "no_damage_owner";
  EXPECT_EQ(b.creditedSource, owner->Handle());
  EXPECT_FLOAT_EQ(b.ownerVulnerability, 0.25f);
  EXPECT_FLOAT_EQ(b.shotDistance, 200.0f);
  EXPECT_EQ(b.direction, Vec3(0, 1, 0));
}

// The listener's side of a flying shot: at 200 m/s one free cue at the nearest point of the step, at
// 100 m/s the whiz rides on the shell; never for the shooter's own shots or within the first 22 m.
struct Listening final : HitPresentationServices {
  Vec3 listener;
  EngineEntity* me = nullptr;
  std::vector<Vec3> cues;
  bool SoundEnabled() const override { return true; }
  bool ListenerPosition(Vec3* out) const override {
    *out = listener;
    return true;
  }
  EngineEntity* LocalPlayerEntity() const override { return me; }
  i32 StartCue(u32, u32, const Vec3& at) override {
    cues.push_back(at);
    return 1;
  }
};

TEST_F(ProjectileTest, AShellWhizzesOncePastTheListenerFreeWhenFastAttachedWhenSlow) {
  FakeSoundSystem sound;
  Listening ears;
  ears.listener = Vec3(5.0f, 10.0f, -50.0f);  // 5 m beside the line of flight, within the radius 7
  HitPresentationServices::Install(&ears);
  Projectile* fast = Make("quick");
  ASSERT_NE(fast, nullptr);
  fast->distanceTravelled = 30.0f;
  Frame(fast, 0.5f);  // 100 m in one step
  ASSERT_EQ(ears.cues.size(), 1u);
  EXPECT_LT((ears.cues[0] - Vec3(0.0f, 10.0f, -50.0f)).Length(), 1e-3f);
  EXPECT_EQ(fast->whizSoundRadius, 0.0f);
  Frame(fast, 0.5f);
  EXPECT_EQ(ears.cues.size(), 1u) << "once";

  Projectile* slow = Make("whizzer");
  slow->distanceTravelled = 30.0f;
  const size_t before = sound.Started().size();
  Frame(slow, 1.0f);
  EXPECT_EQ(ears.cues.size(), 1u) << "no free cue at 100 m/s";
  EXPECT_EQ(sound.Started().size(), before + 1) << "the whiz on the shell's own channel";
  EXPECT_EQ(slow->whizSoundRadius, 0.0f);

  Projectile* young = Make("quick");
  young->distanceTravelled = 10.0f;
  Frame(young, 0.5f);
  EXPECT_GT(young->whizSoundRadius, 0.0f) << "within its first 22 m";
  Projectile* mine = Make("quick");
  mine->distanceTravelled = 30.0f;
  Projectile* owner = Make("plain", Vec3(0, -50, 0));
  mine->SetOwner(owner->Handle());
  ears.me = owner;
  Frame(mine, 0.5f);
  EXPECT_GT(mine->whizSoundRadius, 0.0f) << "the shooter's own shell";
  EXPECT_EQ(ears.cues.size(), 1u);
  HitPresentationServices::Install(nullptr);
}

// A harpoon shot's projectiles share one work sound: the first starts the cue and its record, the
// others of its shot and anchor join it, another shot gets its own; without an anchor the sound plays
// on the projectile, and a definition without "work_sound" starts nothing.
TEST_F(ProjectileTest, TheProjectilesOfOneHarpoonShotShareOneWorkSound) {
  FakeSoundSystem sound;
  Listening ears;
  HitPresentationServices::Install(&ears);
  SharedEmitterSoundList shared;
  SetSharedEmitterSounds(&shared);
  Projectile* anchor = Make("plain", Vec3(0, -50, 0));
  auto hooked = [&](const char* def, i32 shot) {
    Projectile* p = Make(def);
    p->harpoonAnchor = anchor->Handle();
    p->shotTag = shot;
    return p;
  };
  Projectile* first = hooked("hook", 7);
  Projectile* second = hooked("hook", 7);
  Projectile* other = hooked("hook", 8);
  for (Projectile* p : {first, second, other}) Frame(p, 0.1f);
  ASSERT_EQ(ears.cues.size(), 2u) << "one cue per shot";
  ASSERT_EQ(shared.Size(), 2u);
  const SharedEmitterSound* seven = shared.Find(Projectile::SharedWorkSoundKey(7, anchor->Handle()));
  ASSERT_NE(seven, nullptr);
  ASSERT_EQ(seven->emitters.Size(), 2u);
  EXPECT_EQ(seven->emitters[0], first->Handle());
  EXPECT_EQ(seven->emitters[1], second->Handle());
  EXPECT_FALSE(first->needMidpointWorkSound);
  Frame(first, 0.1f);
  EXPECT_EQ(ears.cues.size(), 2u) << "once per projectile";

  const size_t attached = sound.Started().size();
  Projectile* loose = Make("hook");
  Frame(loose, 0.1f);
  EXPECT_EQ(sound.Started().size(), attached + 1) << "without an anchor: on the projectile's channel";
  Projectile* silent = hooked("mute", 9);
  Frame(silent, 0.1f);
  EXPECT_EQ(shared.Size(), 2u);
  EXPECT_EQ(ears.cues.size(), 2u);
  SetSharedEmitterSounds(nullptr);
  HitPresentationServices::Install(nullptr);
}

// The beams are made on the first frame of flight: the shot's own beam from where it stood, the
// harpoon's from its anchor (only while the anchor shows). Then the far ends follow the shot, the
// harpoon's beam goes once its anchor does, and the shot's end removes what is left.
TEST_F(ProjectileTest, BeamsFollowTheShotAndTheHarpoonBeamEndsWithItsAnchor) {
  ASSERT_EQ(Run("Def.BeamEffectEntity = {}"), "ok");
  Rtti::RegisterClass(&BeamEffectEntity::s_class);
  AddScriptDefs(L, defs, {"BeamEffectEntity"}, &BeamEffectEntity::s_class);
  Projectile* anchor = Make("plain", Vec3(0, -50, 0));
  Projectile* p = Make("beamed", Vec3(0, 10, 0));
  p->harpoonAnchor = anchor->Handle();
  Frame(p, 0.1f);
  ASSERT_TRUE(p->beamsCreated);
  auto beam = [](EntityHandle h) {
    EngineEntity* e = EntityIdTable::Get(h);
    return e && !e->IsRemoved() ? static_cast<BeamEffectEntity*>(e) : nullptr;
  };
  BeamEffectEntity* own = beam(p->projectileBeam);
  BeamEffectEntity* line = beam(p->harpoonBeam);
  ASSERT_TRUE(own && line);
  const Vec3 first = p->GetTransform().position;
  EXPECT_EQ(own->m_startOffset, Vec4(first.x, first.y, first.z, 1.0f));
  EXPECT_EQ(line->m_startOffset, Vec4(0, -50, 0, 1.0f)) << "from the anchor";

  Frame(p, 0.1f);
  const Vec3 now = p->GetTransform().position;
  ASSERT_FALSE(now == first);
  EXPECT_EQ(own->m_startOffset, Vec4(first.x, first.y, first.z, 1.0f)) << "the start stays";
  EXPECT_EQ(own->m_endOffset, Vec4(now.x, now.y, now.z, 1.0f));
  EXPECT_EQ(line->m_endOffset, Vec4(now.x, now.y, now.z, 1.0f));

  // A hidden anchor ends the harpoon beam; the shot's own beam goes on.
  anchor->SetHidden(true);
  Frame(p, 0.1f);
  EXPECT_TRUE(line->IsRemoved());
  EXPECT_EQ(p->harpoonBeam, kNoEntityHandle);
  EXPECT_EQ(beam(p->projectileBeam), own);
  p->Remove();
  EXPECT_EQ(p->projectileBeam, kNoEntityHandle);
  EXPECT_TRUE(own->IsRemoved() || own->m_killWhenFinished) << "left to fade out";

  // A hidden anchor at the first frame makes no harpoon beam; a def without beams makes none.
  Projectile* late = Make("beamed");
  late->harpoonAnchor = anchor->Handle();
  Frame(late, 0.1f);
  EXPECT_NE(beam(late->projectileBeam), nullptr);
  EXPECT_EQ(late->harpoonBeam, kNoEntityHandle);
  Projectile* bare = Make("plain");
  Frame(bare, 0.1f);
  EXPECT_TRUE(bare->beamsCreated);
  EXPECT_EQ(bare->projectileBeam, kNoEntityHandle);
}

}  // namespace
}  // namespace Game_Projectile_Projectile_test
