// The shield entity in a running world: its shape scale and refusals, the replicated record, the
// invulnerable window with its single buff, absorbed damage as battle progress and score, and the
// rules it gives the projectiles' damage pool and the character push.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/ProjectileShield.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_ProjectileShield_test {
namespace {

const char* const kShieldDefs = R"(
Def.Dome = { class = "ProjectileShield", health = 1000, damageable = 1, shield_type = "sphere", radius = 5,
             shield_invulnerability_duration = 2, gives_scores = true, is_deals_damage = true }
Def.Plate = { class = "ProjectileShield", health = 500, shield_type = "plate" }
Def.Offset = { class = "ProjectileShield", health = 500, work_sound = "shield_hum" }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.Beamed = { class = "ProjectileShield", health = 500, shield_type = "sphere", radius = 3,
               link_beam_effect = "fx_shield_link", hits_beam_effect = "fx_shield_hit" }
)";

class ProjectileShieldTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kShieldDefs);
    StartYard();
  }
  ProjectileShield* Shield(const char* def) {
    ProjectileShield* s = AsProjectileShield(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr);
    return s;
  }
};

TEST_F(ProjectileShieldTest, ShapeScaleAndItsRefusals) {
  ProjectileShield* s = Shield("Dome");
  ASSERT_NE(s, nullptr);
  s->SetShapeScale(0.5f);
  EXPECT_EQ(s->ShapeType(), ShieldShapeType::SPHERE);
  EXPECT_FLOAT_EQ(s->EffectiveRadius(), 2.5f);
  for (f32 bad : {NAN, INFINITY, 0.0f, -1.0f, 1000.5f}) {
    LogCapture log;
    s->SetShapeScale(bad);
    EXPECT_EQ(s->ShapeScale(), 0.5f) << bad;
    EXPECT_TRUE(log.Has(LOG_ERROR, "")) << bad;
  }
  ProjectileShield* plate = Shield("Plate");
  ASSERT_NE(plate, nullptr);
  LogCapture log;
  plate->SetShapeScale(2.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Plate: unknown ProjectileShield type!"));
  EXPECT_EQ(plate->ShapeType(), ShieldShapeType::SPHERE);  // an unknown type is a sphere of the default 4
  EXPECT_FLOAT_EQ(plate->EffectiveRadius(), 8.0f);
}

TEST_F(ProjectileShieldTest, RecordCarriesScalePlayerAndHealth) {
  ProjectileShield* server = Shield("Dome");
  ProjectileShield* client = Shield("Dome");
  ASSERT_TRUE(server && client);
  server->SetShapeScale(1.5f);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, 7));
  HealthComponent* h = HealthComponentType::GetOrAdd(server);
  h->resists.maxHealth = 1750.0f;
  h->resists.health = 875.0f;
  SnapshotContext write;
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  server->WriteNetState(write, out);
  SnapshotContext read;
  BitStreamDelta in;
  in.inStream = &bytes;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_EQ(client->ShapeScale(), 1.5f);
  EXPECT_FLOAT_EQ(client->EffectiveRadius(), 7.5f);
  EXPECT_EQ(GetEntityPlayerIndex(client), 7);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(client), 1750.0f);
  EXPECT_NEAR(HealthComponent::GetHealth(client), 875.0f, 0.1f);
}

// The 6-bit player field holds up to 63; above slot 31 the stream fails and the scale stays.
TEST_F(ProjectileShieldTest, PlayerAboveTheSlotsFailsTheStream) {
  ProjectileShield* server = Shield("Dome");
  ProjectileShield* client = Shield("Dome");
  ASSERT_TRUE(server && client);
  client->SetShapeScale(1.0f);
  SnapshotContext context;
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  server->BaseEntity::WriteNetState(context, out);
  out.WriteFloat(3.0f);
  out.WriteBits(40, 6);
  BitStreamDelta in;
  in.inStream = &bytes;
  LogCapture log;
  EXPECT_FALSE(client->ReadNetState(context, in));
  EXPECT_TRUE(log.Has(LOG_ERROR, ""));
  EXPECT_EQ(client->ShapeScale(), 1.0f);
}

// An unknown notification is logged and ignored; the death notification plays; removal takes the
// beams.
TEST_F(ProjectileShieldTest, NotificationsAndRemoval) {
  ProjectileShield* s = Shield("Offset");
  ASSERT_NE(s, nullptr);
  BitStream empty;
  {
    LogCapture log;
    s->OnEntityNotification(7, empty);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Unknown entity notification 7 for 'Offset'."));
  }
  s->OnEntityNotification(0, empty);  // the death effect (none named) plays without trouble
  EXPECT_FALSE(s->IsRemoved());
  s->Remove();
  EXPECT_TRUE(s->IsRemoved());
  for (EntityHandle h : s->hitBeams) EXPECT_EQ(h, kNoEntityHandle);
}

TEST_F(ProjectileShieldTest, InvulnerableWindowGrantsOneBuff) {
  ModuleEffects::Reset();
  ProjectileShield* s = Shield("Dome");
  ASSERT_NE(s, nullptr);
  const f64 start = g_FrameTimer.gameTime;
  EXPECT_DOUBLE_EQ(s->InvulnerableUntil(), start + 2.0);
  s->Think();
  EXPECT_EQ(s->m_setupFlags & kEntityDamageable, 0);
  EXPECT_EQ(s->OnProjectileHit(Vec3(0, 2, 5)), 0);  // the first beam slot
  EXPECT_EQ(s->OnProjectileHit(Vec3(0, 2, 5)), 0);
  EXPECT_EQ(s->buffGrants, 1u);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::ShieldBuffs), 1u);  // the battle's tally: once a dome
  EXPECT_TRUE(s->BuffSent());
  g_FrameTimer.gameTime = start + 2.0;
  s->Think();
  EXPECT_NE(s->m_setupFlags & kEntityDamageable, 0);
  ProjectileShield* late = Shield("Dome");
  ASSERT_NE(late, nullptr);
  g_FrameTimer.gameTime += 2.5;
  EXPECT_FALSE(late->TryGrantDamageBuff());  // after the window nothing is granted
  EXPECT_EQ(late->buffGrants, 0u);
}

// The world's own think pass, not a direct call, runs the shield: its invulnerable window takes away
// its damage and gives it back once over.
TEST_F(ProjectileShieldTest, TheWorldThinksTheSpawnedShield) {
  ProjectileShield* s = Shield("Dome");
  ASSERT_NE(s, nullptr);
  s->m_setupFlags |= kEntityDamageable;
  // A frame thinks each entity once: each step is a frame of its own.
  const auto step = [](u32 frames) {
    for (u32 i = 0; i < frames; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, false);
    }
  };
  step(2);
  EXPECT_EQ(s->m_setupFlags & kEntityDamageable, 0) << "invulnerable for its first 2 s";
  step(150);
  EXPECT_NE(s->m_setupFlags & kEntityDamageable, 0);
}

struct RulesLog {
  f32 absorbed = 0.0f;
  i32 points = 0;
  i32 kind = -1;
  u32 progress = 0;
};
RulesLog g_rules;

TEST_F(ProjectileShieldTest, AbsorbedDamageGivesProgressAndScore) {
  const ProjectileShieldRules saved = GetProjectileShieldRules();
  g_rules = RulesLog();
  ResetShieldStripes();
  ProjectileShieldRules& r = GetProjectileShieldRules();
  r.reward = [] { return 5; };
  r.absorptionValue = [] { return 100.0f; };
  r.absorbedOf = [](i32) { return &g_rules.absorbed; };
  r.addScore = [](i32, i32 points, i32 kind) {
    g_rules.points += points;
    g_rules.kind = kind;
  };
  r.reportProgress = [](i32, u32 event, u32 count) {
    if (event == kShieldProgressEvent) g_rules.progress += count;
  };
  ProjectileShield* s = Shield("Dome");
  Car* enemy = MakeCar(Vec3(10, 1, 0), false, false);
  ASSERT_TRUE(s && enemy);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(s, 2));
  RelationshipTable* table = RelationshipTable::Get();
  ASSERT_NE(table, nullptr);
  table->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  table->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  s->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(2);
  const DamageInfo hit(enemy, enemy, 150.0f, DMG_GENERIC);
  s->OnDamaged(hit, 150.0f);  // r 0: trunc(150 / 100) = 1 step
  EXPECT_EQ(g_rules.points, 5);
  EXPECT_EQ(g_rules.kind, kShieldScoreKind);
  s->OnDamaged(hit, 60.0f);  // r 50: trunc(110 / 100) = 1 more
  EXPECT_EQ(g_rules.points, 10);
  EXPECT_FLOAT_EQ(g_rules.absorbed, 210.0f);
  s->OnDamaged(hit, 3000.0f);  // 3210 absorbed: one progress step, 210 kept
  EXPECT_EQ(g_rules.progress, 1u);
  ASSERT_NE(ShieldStripesOf(2), nullptr);
  EXPECT_NEAR(*ShieldStripesOf(2), 210.0f, 1e-3f);
  // The player's second shield goes on from the player's 210: 2800 more is one more step.
  ProjectileShield* second = Shield("Dome");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(second, 2));
  second->SetRelationshipGroup(1);
  second->OnDamaged(hit, 2800.0f);
  EXPECT_EQ(g_rules.progress, 2u);
  EXPECT_NEAR(*ShieldStripesOf(2), 10.0f, 1e-2f);
  EXPECT_EQ(ShieldStripesOf(32), nullptr);
  // A friendly source gives no score (its stripes still count).
  enemy->SetRelationshipGroup(1);
  const i32 before = g_rules.points;
  s->OnDamaged(hit, 500.0f);
  EXPECT_EQ(g_rules.points, before);
  GetProjectileShieldRules() = saved;
  ResetShieldStripes();
  EXPECT_EQ(*ShieldStripesOf(2), 0.0f);
}

TEST_F(ProjectileShieldTest, WithItsBodyTheShieldIsOnThePhysicsStepList) {
  ProjectileShield* s = Shield("Dome");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(s)) << "made without physics";
  s->InitPhysics();
  EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(s));
  s->ReleasePhysics();
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(s));
}

// With the game's body maker the scale builds the shield's collision object: a sphere of radius x
// scale marked as a shield, replaced on a new scale; a model shield builds none yet.
TEST_F(ProjectileShieldTest, ScaleBuildsTheCollisionObject) {
  ASSERT_NE(BaseEntity::BodyMaker(), nullptr);
  InstallProjectileShieldBodies();
  ProjectileShield* s = Shield("Dome");
  ASSERT_NE(s, nullptr);
  s->SetShapeScale(1.5f);
  RigidObject* first = s->GetRigidObject()->mainBody;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->owner, s);
  EXPECT_NE(first->secondaryFlags & kShieldCollisionFlag, 0u);
  // A dome round its own car: the car inside must not be thrown out of it (the body answers traces only).
  EXPECT_NE(first->flags & kObjectSensor, 0u);
  s->SetShapeScale(2.0f);
  EXPECT_NE(s->GetRigidObject()->mainBody->flags & kObjectSensor, 0u);
  EXPECT_NE(s->GetRigidObject()->mainBody, nullptr);
  EXPECT_EQ(s->GetRigidObject()->mainBody->owner, s);
}

TEST(ProjectileShieldRulesTest, AccountingTables) {
  f32 acc = 2999.0f;
  EXPECT_EQ(AccumulateShieldStripes(acc, 1.0f), 0u);  // exactly 3000 is not above it
  EXPECT_EQ(AccumulateShieldStripes(acc, 6500.0f), 3u);
  EXPECT_NEAR(acc, 500.0f, 1e-2f);
  EXPECT_EQ(AccumulateShieldStripes(acc, NAN), 0u);
  EXPECT_NEAR(acc, 500.0f, 1e-2f);
  f32 absorbed = 0.0f;
  EXPECT_EQ(ShieldAbsorptionPoints(absorbed, 1.0f, 0.0f, 2), 200);  // value floored at 0.01
  f32 out = 0.0f;
  EXPECT_TRUE(AcceptShieldScale(1.0f, 1000.0f, &out));
  EXPECT_EQ(out, 1000.0f);
}

TEST(ProjectileShieldRulesTest, PushOutOfTheSphere) {
  struct Row {
    Vec3 at;
    f32 radius;
    bool push;
    f32 strength;
  };
  const Row rows[] = {
      {Vec3(4, 0, 0), 4.0f, true, 1.0f},       // at the rim
      {Vec3(0.4f, 0, 0), 4.0f, true, 10.0f},   // a tenth of the radius
      {Vec3(0.01f, 0, 0), 4.0f, true, 40.0f},  // closer than 0.1 counts as 0.1
      {Vec3(0, 0, 0), 4.0f, true, 0.0f},       // no direction at the centre
      {Vec3(4.1f, 0, 0), 4.0f, false, 0.0f},   // outside
      {Vec3(1, 0, 0), 0.0f, false, 0.0f},      // no sphere
  };
  for (const Row& row : rows) {
    Vec3 push(0, 0, 0);
    EXPECT_EQ(ShieldPushVector(Vec3(0, 0, 0), row.at, row.radius, &push), row.push) << row.at.x;
    EXPECT_NEAR(std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z), row.strength, 1e-3f) << row.at.x;
  }
}

TEST(ProjectileShieldRulesTest, DamagePoolReachOfShields) {
  const ShieldPoolQuery query{Vec3(0, 0, 0), Vec3(1, 0, 0), 1.0f};
  struct Row {
    ShieldPoolCandidate shield;
    bool taken;
  };
  const Row rows[] = {
      {{Vec3(3, 0, 0), 4.0f, true, true}, false},    // its own shield, even a damaging one
      {{Vec3(-3, 0, 0), 4.0f, true, false}, true},   // a damaging shield
      {{Vec3(-3, 0, 0), 4.0f, false, false}, false}, // moving away from it
      {{Vec3(3, 0, 0), 4.0f, false, false}, true},   // ahead, 3 >= 4 - 1
      {{Vec3(2, 0, 0), 4.0f, false, false}, false},  // ahead, 2 < 4 - 1: inside it
  };
  for (const Row& row : rows) EXPECT_EQ(ShieldPoolTakes(query, row.shield), row.taken) << row.shield.centre.x;
}

// A camera looking along the shield's +Z sees it from behind (1); across it, the floor: 0 at the
// default back offset outside the zoom view, the zoom target in it, and the blend between.
TEST(ProjectileShieldRulesTest, OwnViewFactor) {
  const Vec3 back(0.0f, 0.0f, -1.0f);
  ShieldCameraView along;
  along.direction = Vec3(0.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(ShieldOwnViewFactor(2.5f, along, back), 1.0f);
  ShieldCameraView across;
  across.direction = Vec3(1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(ShieldOwnViewFactor(2.5f, across, back), 0.0f);
  EXPECT_NEAR(ShieldOwnViewFactor(-4.0f, across, back), 0.5f, 1e-6f);
  across.hasZoom = true;
  across.zoom = 1.0f;
  across.inZoom = true;
  EXPECT_FLOAT_EQ(ShieldOwnViewFactor(2.5f, across, back), 0.5f);
  across.inZoom = false;
  across.blending = true;
  across.zoomBlend = 0.5f;
  EXPECT_FLOAT_EQ(ShieldOwnViewFactor(2.5f, across, back), 0.25f);
  ShieldCameraView none;
  none.direction = Vec3();
  EXPECT_FLOAT_EQ(ShieldOwnViewFactor(2.5f, none, back), 0.0f);  // no direction: the floor
}

TEST(ProjectileShieldRulesTest, ViewFactorParts) {
  EXPECT_EQ(ShieldZoomViewTarget(0.5f), 0.5f);
  EXPECT_EQ(ShieldZoomViewTarget(1.0f), 0.5f);
  EXPECT_NEAR(ShieldZoomViewTarget(1.9f), 0.75f, 1e-4f);
  EXPECT_EQ(ShieldZoomViewTarget(2.8f), 1.0f);
  EXPECT_EQ(ShieldBackOffsetFactor(2.5f), 0.0f);
  EXPECT_NEAR(ShieldBackOffsetFactor(-4.0f), 0.5f, 1e-6f);
  bool known = true;
  EXPECT_EQ(ParseShieldShapeType("box", &known), ShieldShapeType::BOX);
  EXPECT_TRUE(known);
  EXPECT_EQ(ParseShieldShapeType("", &known), ShieldShapeType::SPHERE);
  EXPECT_FALSE(known);
}

// A dome on its car draws its link beam once and a beam to each hit; a dome with no emitter above it
// draws none, and the battle's tally holds only the beams drawn.
TEST_F(ProjectileShieldTest, BeamsFromTheEmitterAreCounted) {
  ModuleEffects::Reset();
  ProjectileShield* alone = Shield("Beamed");
  ASSERT_NE(alone, nullptr);
  alone->Think();
  EXPECT_EQ(alone->linkBeam, kNoEntityHandle);
  EXPECT_EQ(alone->OnProjectileHit(Vec3(0, 2, 3)), 0);
  EXPECT_EQ(alone->hitBeams[0], kNoEntityHandle);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::ShieldBeams), 0u);

  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ProjectileShield* s = Shield("Beamed");
  ASSERT_NE(s, nullptr);
  car->AttachChild(s, 0);
  s->Think();
  EXPECT_NE(s->linkBeam, kNoEntityHandle);
  s->Think();  // tried once only
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::ShieldBeams), 1u);
  EXPECT_EQ(s->OnProjectileHit(Vec3(0, 2, 3)), 0);
  EXPECT_NE(s->hitBeams[0], kNoEntityHandle);
  EXPECT_EQ(s->OnProjectileHit(Vec3(0, 2, -3)), 1);  // the next free slot
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::ShieldBeams), 3u);
}

}  // namespace
}  // namespace Game_Skills_ProjectileShield_test
