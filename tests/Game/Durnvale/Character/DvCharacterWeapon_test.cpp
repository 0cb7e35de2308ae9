// The on-foot weapon's shooting: the shot clock under its fire rate, the pellets of a shot, the spread
// limits and their growth and recovery, heat, the client copy that spawns only what the server
// announces, the announcement's wire form and the replicated state.
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "../CharacterFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Weapons/WeaponHeat.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Durnvale_Character_DvCharacterWeapon_test {
namespace {

class CharacterWeaponShots : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    InstallCharacterWeaponHeat();
    Rtti::RegisterClass(&Projectile::s_class);
    ASSERT_EQ(Run("Def = { "
                  "armed = { weapons = { 'rifle' } }, "
                  "rifle = { bullet = 'slug', fire_rate = 600 }, "
                  "fast = { bullet = 'slug', fire_rate = 900 }, "
                  "slowest = { bullet = 'slug', fire_rate = 0 }, "
                  "shotgun = { bullet = 'slug', fire_rate = 60, pellet_count = 12, spread_angle = 5 }, "
                  "single = { bullet = 'slug', fire_rate = 60, pellet_count = 0 }, "
                  "hot = { bullet = 'slug', fire_rate = 600, heat_inc = 40, heat_max = 100, heat_dec = 100 }, "
                  "warm = { bullet = 'slug', heat_inc = 10 }, "
                  "spready = { bullet = 'slug', spread_angle = 2, spread_max = 10, spread_inc = 3, spread_dec = 6, "
                  "            spread_move_angle = 6, spread_move_max = 20, spread_moving_max_speed = 4, "
                  "            spread_aiming_mul = -0.5, spread_aiming_max_mul = 1, spread_crouching_mul = 0.5 }, "
                  "nobullet = {}, "
                  "badbullet = { bullet = 'nothing' }, "
                  "beamer = { bullet = 'slug', fire_rate = 600, max_range = 30, aim_beam_effect = 'dot' }, "
                  "BeamEffectEntity = {}, "
                  "slug = { speed = 100, time_to_live = 5 } }"),
              "ok");
    AddDefs({"rifle", "fast", "slowest", "shotgun", "single", "hot", "warm", "spready", "nobullet", "badbullet",
             "beamer"},
            &DvCharacterWeapon::s_class);
    AddDefs({"slug"}, &Projectile::s_class);
    AddDefs({"armed"}, &DvCharacter::s_class);
    Rtti::RegisterClass(&BeamEffectEntity::s_class);
    AddDefs({"BeamEffectEntity"}, &BeamEffectEntity::s_class);
  }
  void TearDown() override {
    for (DvCharacterWeapon* w : loose)
      if (!w->IsRemoved()) w->Remove();
    ProjectileList::Clear();
    DvCharacterWeapon::SetAimBeamTrace(nullptr);
    RemoveCharacterWeaponHeat();
    CharacterFixture::TearDown();
  }
  // A weapon carried by a fresh character, out and aimed ahead.
  DvCharacterWeapon* Carried(const char* def) {
    DvCharacter* c = Spawn("armed");
    EXPECT_TRUE(c->EquipWeapon(def));
    DvCharacterWeapon* w = c->WeaponAt(c->m_activeWeapon);
    if (w) w->m_ownerState.aimPoint = Vec3(0, 1, -50);
    return w;
  }
  DvCharacterWeapon* Loose(const char* def) {
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))),
                                                     DvCharacterWeapon::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    DvCharacterWeapon* w = AsCharacterWeapon(e);
    EXPECT_NE(w, nullptr);
    if (w) {
      w->Activate();
      loose.push_back(w);
    }
    return w;
  }
  u32 Projectiles() {
    u32 n = 0;
    if (const Vector<EngineEntity*>* all = world.Container().GetEntitiesOfClass(Projectile::s_class))
      for (EngineEntity* e : *all) n += e->IsRemoved() ? 0 : 1;
    return n;
  }
  // Frames of `dt` with the trigger held (or not); the game clock runs on.
  void Hold(DvCharacterWeapon* w, bool trigger, int frames, f32 dt = kDt) {
    for (int i = 0; i < frames; ++i) {
      w->m_ownerState.firing = trigger;
      g_FrameTimer.gameTime += dt;
      w->Update(dt, g_FrameTimer.gameTime);
    }
  }
  std::vector<DvCharacterWeapon*> loose;
};

TEST_F(CharacterWeaponShots, FireRateIsHeldToItsRangeAndOneShotLeavesPerInterval) {
  struct Case {
    const char* def;
    f32 seconds;
    u32 shots;
  } cases[] = {
      {"rifle", 1.0f, 10},   // 600 a minute, the first at once
      {"fast", 1.0f, 10},    // 900 runs at 600
      {"slowest", 70.0f, 2},  // 0 runs at 1: one at once, the next a minute later
  };
  for (const Case& k : cases) {
    DvCharacterWeapon* w = Carried(k.def);
    ASSERT_NE(w, nullptr);
    const u32 before = Projectiles();
    // Frames of 0.01 s: the shot clock is not rounded up to the frame.
    Hold(w, true, static_cast<int>(std::lround(k.seconds / 0.01f)) - 1, 0.01f);
    EXPECT_EQ(Projectiles() - before, k.shots) << k.def;
    EXPECT_TRUE(w->IsFiring()) << k.def;
  }
}

TEST_F(CharacterWeaponShots, PelletsPerShotFromOneToEight) {
  struct Case {
    const char* def;
    u32 pellets;
  } cases[] = {{"single", 1}, {"shotgun", 8}, {"rifle", 1}};
  for (const Case& k : cases) {
    DvCharacterWeapon* w = Carried(k.def);
    const u32 before = Projectiles();
    Hold(w, true, 1);
    EXPECT_EQ(Projectiles() - before, k.pellets) << k.def;
    EXPECT_EQ(w->LastShots().Size(), k.pellets) << k.def;
    // The fire is one registered shot, whose id every pellet carries.
    const u32 shotId = WeaponShotTracker::LastShotId();
    ASSERT_NE(WeaponShotTracker::Find(shotId), nullptr) << k.def;
    u32 carrying = 0;
    if (const Vector<EngineEntity*>* all = world.Container().GetEntitiesOfClass(Projectile::s_class))
      for (EngineEntity* e : *all) carrying += static_cast<Projectile*>(e)->shotTag == static_cast<i32>(shotId);
    EXPECT_EQ(carrying, k.pellets) << k.def;
  }
}

TEST_F(CharacterWeaponShots, TheShotsDamageIsTheWeaponItemsOfItsOwnName) {
  DvCharacterWeapon* w = Carried("rifle");
  ASSERT_NE(w, nullptr);
  const DamageSource own = DamageSourceComponent::GetDamageSource(w);
  EXPECT_EQ(own.item.name, NameTable::Intern(StringView("rifle")));
  EXPECT_EQ(own.sourceName, NameTable::Intern(StringView("rifle")));
  Hold(w, true, 1);
  ASSERT_EQ(w->LastShots().Size(), 1u);
  u32 carrying = 0;
  if (const Vector<EngineEntity*>* all = world.Container().GetEntitiesOfClass(Projectile::s_class))
    for (EngineEntity* e : *all) carrying += DamageSourceComponent::GetDamageSource(e).item == own.item;
  EXPECT_EQ(carrying, 1u) << "the projectile deals the weapon's item";
}

TEST_F(CharacterWeaponShots, ReleasingTheTriggerLetsTheNextPressFireAtOnce) {
  DvCharacterWeapon* w = Carried("slowest");
  Hold(w, true, 1);
  EXPECT_GT(w->ShotTimer(), 50.0f);  // a minute to the next shot while held
  Hold(w, false, 1);
  // Released, the timer still runs down; it is only held at 0 from below.
  EXPECT_FALSE(w->IsFiring());
  w->Heat();  // no heat on this weapon
  const u32 before = Projectiles();
  Hold(w, false, 1, 100.0f);
  EXPECT_EQ(w->ShotTimer(), 0.0f);
  Hold(w, true, 1);
  EXPECT_EQ(Projectiles() - before, 1u);
}

TEST_F(CharacterWeaponShots, AnInactiveWeaponOrACopyNeverShootsByItself) {
  DvCharacterWeapon* w = Carried("rifle");
  w->Deactivate();
  const u32 before = Projectiles();
  Hold(w, true, 10);
  EXPECT_EQ(Projectiles(), before);
  w->Activate();
  w->m_stateFlags = static_cast<u8>(w->m_stateFlags | ENTITY_REPLICA);
  Hold(w, true, 10);
  w->Fire(g_FrameTimer.gameTime);
  EXPECT_EQ(Projectiles(), before);
  w->m_stateFlags = static_cast<u8>(w->m_stateFlags & ~ENTITY_REPLICA);
}

// The heat is set up as the weapon's item has it: the definition's keys with the car weapons' defaults
// for those left out, and the item's perk multipliers on top.
TEST_F(CharacterWeaponShots, TheHeatFollowsTheWeaponsItemAndItsPerk) {
  auto* const saved = CarItems().perkNumber;
  CarItems().perkNumber = [](const DamageItems::ItemRef& item, const char* key, f32* out) {
    if (item.Empty() || std::string(key) != "heat_inc_mul") return false;
    *out = 1.0f;
    return true;
  };
  DvCharacterWeapon* warm = Carried("warm");
  CarItems().perkNumber = saved;
  const HeatState& heat = warm->Heat();
  EXPECT_TRUE(heat.enabled);
  EXPECT_FLOAT_EQ(heat.maxHeat, 100.0f);
  EXPECT_FLOAT_EQ(heat.heatIncStill, 20.0f) << "10 doubled by the item's perk";
  EXPECT_FLOAT_EQ(heat.coolStill, 1.0f) << "the default decrease";
  EXPECT_EQ(heat.owner, warm);
  EXPECT_FALSE(Carried("rifle")->Heat().enabled) << "no heat key: no heat";
}

TEST_F(CharacterWeaponShots, AnOverheatedWeaponWaitsUntilItsHeatIsGone) {
  DvCharacterWeapon* w = Carried("hot");
  ASSERT_TRUE(w->Heat().enabled);
  const u32 before = Projectiles();
  Hold(w, true, 30);  // 40 a shot: the third passes 100
  EXPECT_EQ(Projectiles() - before, 3u);
  EXPECT_TRUE(w->Heat().overheated);
  EXPECT_FALSE(w->IsFiring());
  // Cooling at 100 a second once the hold after the last shot has passed: 120 takes 1.2 s, then
  // shots again.
  Hold(w, true, 10);
  EXPECT_EQ(Projectiles() - before, 3u);
  int frames = 0;
  while (w->Heat().overheated && frames < 60) {
    Hold(w, true, 1);
    ++frames;
  }
  EXPECT_NEAR(frames * kDt, 101.6 - 100.0 - 40 * kDt, 2 * kDt);
  // The frame that finds the heat gone fires again at once.
  EXPECT_EQ(Projectiles() - before, 4u);
}

TEST_F(CharacterWeaponShots, SpreadLimitsFollowMotionAimAndCrouch) {
  DvCharacterWeapon* w = Carried("spready");
  w->GetOwnerCharacter()->m_onGroundLastStep = true;
  struct Case {
    bool moving, aiming, crouching;
    f32 speed;
    f32 lo, hi;
  } cases[] = {
      {false, false, false, 0, 2, 10},
      {true, false, false, 2, 4, 15},        // half-way to the moving pair
      {true, false, false, 8, 6, 20},        // at or past the moving top speed
      {true, false, false, 0, 2, 10},        // moving without speed
      {false, true, false, 0, 2 / 1.5f, 20},  // -0.5 divides by 1.5, +1 doubles
      {false, false, true, 0, 3, 10},        // +0.5 on the minimum
      {false, true, true, 0, 2, 20},         // -0.5 + 0.5 cancel
  };
  for (const Case& k : cases) {
    w->m_ownerState.moving = k.moving;
    w->m_ownerState.aiming = k.aiming;
    w->m_ownerState.crouching = k.crouching;
    w->m_ownerState.speed = k.speed;
    f32 lo, hi;
    w->GetSpreadLimits(&lo, &hi);
    EXPECT_NEAR(lo, k.lo, 1e-5f) << k.moving << k.aiming << k.crouching << k.speed;
    EXPECT_NEAR(hi, k.hi, 1e-5f) << k.moving << k.aiming << k.crouching << k.speed;
  }
}

TEST_F(CharacterWeaponShots, SpreadGrowsPerShotAndRecoversOnceTheNextShotIsDue) {
  DvCharacterWeapon* w = Carried("spready");
  w->GetOwnerCharacter()->m_onGroundLastStep = true;
  EXPECT_EQ(w->CurrentSpread(), 2.0f);
  const f64 now = g_FrameTimer.gameTime;
  w->OnShotFired(now);
  w->OnShotFired(now);
  EXPECT_EQ(w->CurrentSpread(), 8.0f);
  w->OnShotFired(now);
  EXPECT_EQ(w->CurrentSpread(), 10.0f);  // held at the maximum
  EXPECT_NEAR(w->NextShotTime(), now + 0.15, 1e-6);
  // Before the next shot is due nothing recovers; after, 6 degrees a second of the frame.
  w->Update(0.1f, now + 0.1);
  EXPECT_EQ(w->CurrentSpread(), 10.0f);
  w->Update(0.1f, now + 0.2);  // due 0.05 s ago: that much recovers
  EXPECT_NEAR(w->CurrentSpread(), 10.0f - 0.3f, 1e-4f);
  w->Update(0.5f, now + 5.0);
  EXPECT_NEAR(w->CurrentSpread(), 10.0f - 0.3f - 3.0f, 1e-4f);
  w->Update(10.0f, now + 20.0);
  EXPECT_EQ(w->CurrentSpread(), 2.0f);  // not below the minimum
}

TEST_F(CharacterWeaponShots, AMissingOrUnknownBulletIsLoggedAndShootsNothing) {
  errors.clear();
  DvCharacterWeapon* none = Carried("nobullet");
  DvCharacterWeapon* bad = Carried("badbullet");
  EXPECT_EQ(ErrorsWith("No or empty 'bullet' field in def nobullet"), 1u);
  EXPECT_EQ(ErrorsWith("invalid 'bullet' field in def badbullet"), 1u);
  const u32 before = Projectiles();
  Hold(none, true, 3);
  Hold(bad, true, 3);
  EXPECT_EQ(Projectiles(), before);
}

TEST_F(CharacterWeaponShots, TheAnnouncementTravelsAndTheCopySpawnsWhatItNames) {
  DvCharacterWeapon* copy = Loose("shotgun");
  // This process is a battle client: the weapon holds the id the server gave it (this world hands
  // out none itself).
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(copy, 5000, 0);
  ASSERT_EQ(EntityList::GetByNetworkId(5000), copy);
  copy->m_stateFlags = static_cast<u8>(copy->m_stateFlags | ENTITY_REPLICA);
  DvCharacterShot shots[3];
  const i32 ids[3] = {6001, 5000, 6002};  // 5000 is taken (by the weapon itself): a repeated record
  for (u32 i = 0; i < 3; ++i) {
    shots[i].networkId = ids[i];
    shots[i].transform = Transform::Identity();
    shots[i].transform.position = Vec3(static_cast<f32>(i), 2, -3);
  }
  BitStream message;
  DvCharacterWeapon::WriteLaunchProjectiles(message, 5000, shots, 3);
  GameRpcManager::BuildIndexes();
  ASSERT_EQ(message.ReadU8Value(), 164u);
  const u32 before = Projectiles();
  EXPECT_TRUE(GameRpcManager::ClientReceive(message));
  EXPECT_EQ(Projectiles() - before, 2u);
  ASSERT_EQ(copy->LastShots().Size(), 2u);
  const f32 xs[2] = {0.0f, 2.0f};
  for (u32 i = 0; i < 2; ++i) {
    const Vec3 at = copy->LastShots()[i].transform.position;
    EXPECT_NEAR(at.x, xs[i], 0.01f) << i;  // the positions' short form is exact to well below a centimetre
    EXPECT_NEAR(at.z, -3.0f, 0.01f) << i;
  }
  EXPECT_GT(copy->NextShotTime(), g_FrameTimer.gameTime);  // the shot's bookkeeping ran as for an own one
  // A call naming no weapon of this class is dropped.
  BitStream stray;
  DvCharacterWeapon::WriteLaunchProjectiles(stray, 5001, shots, 1);
  ASSERT_EQ(stray.ReadU8Value(), 164u);
  EXPECT_FALSE(GameRpcManager::ClientReceive(stray));
  EXPECT_EQ(Projectiles() - before, 2u);
  EntityList::Remove(copy);
  copy->m_networkId = kNoNetworkId;
  copy->m_stateFlags = static_cast<u8>(copy->m_stateFlags & ~ENTITY_REPLICA);
  EngineFlags::SetBattleClient(wasClient);
}

TEST_F(CharacterWeaponShots, TheStateReplicatesWithTheSpreadAsAByteAndTheClockMoved) {
  DvCharacterWeapon* server = Carried("spready");
  server->GetOwnerCharacter()->m_onGroundLastStep = true;
  server->OnShotFired(g_FrameTimer.gameTime);  // spread 5, next shot 0.15 s on
  DvCharacterWeapon* client = Loose("spready");
  client->Deactivate();
  BitStream wire, copy, readCopy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server->WriteNetState(SnapshotContext{}, w);
  BitStreamDelta rd(nullptr, &readCopy, nullptr, &wire);
  SnapshotContext context;
  context.serverTime = g_FrameTimer.gameTime - 10.0;  // the server's clock runs 10 s behind ours
  const f32 sentNext = static_cast<f32>(server->NextShotTime());
  ASSERT_TRUE(client->ReadNetState(context, rd));
  EXPECT_NEAR(client->CurrentSpread(), std::lround(5.0f / 45.0f * 255.0f) * 45.0f / 255.0f, 1e-5f);
  EXPECT_NEAR(client->NextShotTime(), static_cast<f64>(sentNext) + 10.0, 1e-3);
  EXPECT_TRUE(client->IsActive());
}

// The bullet's own class precache runs for it; the shot effect is named.
void PrecacheSlug(PreservedAssetSet& set, const EntityDef&, const XmlNode*) {
  set.AddEffect(NameTable::Intern(StringView("slug_trail")));
}

TEST_F(CharacterWeaponShots, APrecacheTakesTheBulletAndTheShotEffect) {
  ASSERT_EQ(Run("Def.fx_rifle = { bullet = 'slug', shot_effect = 'muzzle_smoke' }"), "ok");
  AddDefs({"fx_rifle"}, &DvCharacterWeapon::s_class);
  PrecacheHandlerTable::Register(Projectile::s_class, &PrecacheSlug);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(NameTable::Intern(StringView("fx_rifle"))), nullptr));
  auto has = [&](const char* name) {
    return std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(StringView(name))) != set.effects.end();
  };
  EXPECT_TRUE(has("slug_trail"));
  EXPECT_TRUE(has("muzzle_smoke"));
  PrecacheHandlerTable::Register(Projectile::s_class, nullptr);
}

// What the aim beam's trace was asked, and where it stops the beam (nowhere while `stop` is false).
struct BeamTrace {
  Vec3 from, to;
  u32 calls = 0;
  bool stop = false;
  f32 stopAt = 0.0f;  // metres along the segment
};
BeamTrace g_trace;

TEST_F(CharacterWeaponShots, TheAimBeamRunsToWhatStopsItWhileTheWeaponFires) {
  g_trace = BeamTrace{};
  DvCharacterWeapon::SetAimBeamTrace([](DvCharacterWeapon&, const Vec3& from, const Vec3& to, Vec3* hit) {
    g_trace.from = from;
    g_trace.to = to;
    ++g_trace.calls;
    if (g_trace.stop) *hit = from + (to - from).Normalized() * g_trace.stopAt;
    return g_trace.stop;
  });
  DvCharacterWeapon* w = Carried("beamer");
  ASSERT_NE(w, nullptr);
  Hold(w, false, 1);
  EXPECT_EQ(EntityIdTable::Get(w->AimBeam()), nullptr) << "no beam before the trigger";
  EXPECT_EQ(g_trace.calls, 0u);

  auto beam = [&]() { return static_cast<BeamEffectEntity*>(EntityIdTable::Get(w->AimBeam())); };
  auto point = [](const Vec4& p) { return Vec3(p.x, p.y, p.z); };
  // Nothing in the way: the full "max_range" toward the aim point.
  Hold(w, true, 1);
  ASSERT_NE(beam(), nullptr);
  const Vec3 muzzle = w->GetMuzzleTransform().Translation();
  const Vec3 toAim = (w->m_ownerState.aimPoint - muzzle).Normalized();
  EXPECT_NEAR((g_trace.to - g_trace.from).Length(), 30.0f, 1e-3f);
  EXPECT_NEAR(Dot((g_trace.to - g_trace.from).Normalized(), toAim), 1.0f, 1e-4f);
  EXPECT_NEAR((point(beam()->m_endOffset) - g_trace.to).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((point(beam()->m_startOffset) - muzzle).Length(), 0.0f, 1e-4f);

  // Something 12 m ahead: the same beam now ends there.
  const EntityHandle first = w->AimBeam();
  g_trace.stop = true;
  g_trace.stopAt = 12.0f;
  Hold(w, true, 1);
  EXPECT_EQ(w->AimBeam(), first);
  EXPECT_NEAR((point(beam()->m_endOffset) - point(beam()->m_startOffset)).Length(), 12.0f, 1e-3f);

  // Released: the beam goes; held again, a new one; the weapon's removal takes it too.
  Hold(w, false, 1);
  EXPECT_EQ(w->AimBeam(), kNoEntityHandle);
  const EngineEntity* gone = EntityIdTable::Get(first);
  EXPECT_TRUE(!gone || gone->IsRemoved());
  Hold(w, true, 1);
  const EntityHandle second = w->AimBeam();
  ASSERT_NE(EntityIdTable::Get(second), nullptr);
  w->Remove();
  const EngineEntity* after = EntityIdTable::Get(second);
  EXPECT_TRUE(!after || after->IsRemoved());
}

TEST_F(CharacterWeaponShots, AWeaponWithoutABeamEffectDrawsNone) {
  g_trace = BeamTrace{};
  DvCharacterWeapon::SetAimBeamTrace([](DvCharacterWeapon&, const Vec3&, const Vec3&, Vec3*) {
    ++g_trace.calls;
    return false;
  });
  DvCharacterWeapon* w = Carried("rifle");
  ASSERT_NE(w, nullptr);
  Hold(w, true, 3);
  EXPECT_TRUE(w->IsFiring());
  EXPECT_EQ(w->AimBeam(), kNoEntityHandle);
  EXPECT_EQ(g_trace.calls, 0u);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterWeapon_test
