// The physic mine: its definition keys and their limits, the stages each explosion spawns (the fuse
// radius growing by its multiplier), the refusals of a bad "physic_mine_def", and how a replica
// follows a received body state (blend within the snap distance and rotation limit, else snap).
#include "Game/Projectile/PhysicMine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ShotTally.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_PhysicMine_test {
namespace {

// Counts the damage calls and ignores impulses, so a count of zero after an explosion means that
// no blast damage was asked for.
struct RecordingBlasts final : BlastServices {
  u32 count = 0;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams&) override { ++count; }
};

class PhysicMineTest : public ProjectileEntityFixture {
 protected:
  // The base SetUp comes first because the script run and the definitions below use the state it
  // prepares. The game time is set to 20 rather than 0, and the stage test measures a mine's
  // expiry relative to it.
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&PhysicMine::s_class);
    // Several grenade values lie outside what a mine accepts, and the limits test reads them back
    // changed: fuse radius 0.01 as 0.1, effect timeout 0 as 0.01, damping 3 as 1, angular
    // acceleration -500 as -100. The grenade names itself as its next mine, which lets one
    // definition feed a whole chain of stages.
    ASSERT_EQ(Run("Def = {"
                  " grenade = { physic_mine_def = 'grenade', next_explode_detonation_radius_mul = 0.5,"
                  "   next_explode_projectile_ttl = 4, contact_damage_min_speed = 36, blast_delay = 100,"
                  "   time_to_live = 5, detonation_radius = 0.01, contact_effect_timeout = 0,"
                  "   collision_damping = 3, angular_acceleration = -500 },"
                  " blank = { physic_mine_def = 'blank', blank_explode = true },"
                  " shell = { physic_mine_def = 'shell' }, nomine = { },"
                  " lure = { aggro_radius = 20, aggro_max_target_count = 2, blast_delay = 100, time_to_live = 30 }, }"),
              "ok");
    AddScriptDefs(L, defs, {"grenade", "blank", "lure"}, &PhysicMine::s_class);
    // These two are plain projectiles. "shell" names a definition of the wrong class (itself) and
    // "nomine" has no key at all, one for each refusal message.
    AddScriptDefs(L, defs, {"shell", "nomine"}, &Projectile::s_class);
    BlastServices::Set(&blasts);
    g_FrameTimer.gameTime = 20.0;
  }
  // The blast service, the projectile list and the frame timer outlive a test, so each is put back
  // here. The service pointer must go because it refers to a member of this fixture.
  void TearDown() override {
    BlastServices::Set(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  // Creates the entity but does not launch it, so until a test calls Launch a mine has only its
  // definition's values.
  EngineEntity* Make(const char* def, const Vec3& at = Vec3(0, 5, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    return world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  }
  // Filters on IsRemoved, so a mine that has exploded is not counted even if the container still
  // visits it.
  std::vector<PhysicMine*> LiveMines() {
    std::vector<PhysicMine*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (PhysicMine* m = AsPhysicMine(e); m && !m->IsRemoved()) out.push_back(m);
    });
    return out;
  }
  RecordingBlasts blasts;
};

TEST_F(PhysicMineTest, TheDefinitionKeysAndTheirLimits) {
  PhysicMine* m = AsPhysicMine(Make("grenade"));
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->contactDamageMinSpeed, 10.0f, 1e-4f);  // 36 km/h
  EXPECT_EQ(m->proximityFuse.radius, 0.1f);
  EXPECT_EQ(m->contactEffectTimeout, 0.01f);
  EXPECT_EQ(m->collisionDamping, 1.0f);
  EXPECT_EQ(m->angularAcceleration, -100.0f);
  EXPECT_EQ(m->blastDelay, m->params.projectile_ttl) << "a delay past the life arms at its end";
  // The grenade definition sets none of the next four values, so these are the defaults.
  EXPECT_TRUE(m->explodeOnDetonation);
  EXPECT_TRUE(m->explodeOnEnemyContact);
  EXPECT_FALSE(m->explodeOnCarContact);
  EXPECT_EQ(m->clientCorrectionSnapRotation, 3.0f);
}

// The bots a mine draws: enemies in its layers within its radius whose brain is free, nearest first,
// as many as its limit leaves; once the limit is spent it draws no more.
TEST_F(PhysicMineTest, AMineDrawsTheNearestFreeEnemyBotsUpToItsLimit) {
  RelationshipTable table;
  // The mine is put in group 1, so bots of group 2 are enemies and a bot of group 1 is a friend.
  // The table is a local, so it has to be uninstalled before the test returns.
  table.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  table.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Install(&table);
  // The service hooks below are lambdas without captures and can reach these lists only through
  // static storage. Statics keep their contents between runs, hence the clearing.
  static std::vector<EngineEntity*> s_bots;
  static std::vector<EngineEntity*> s_busy, s_drawn;
  s_bots.clear();
  s_busy.clear();
  s_drawn.clear();
  // Measured from the mine at (0, 5, 0) with radius 20, the bots stand at 5, 15, 10, 3, 25, 2 and
  // 8 m. The one at 3 m is a friend, 25 m is out of reach, the one at 2 m is busy, and the one at
  // 8 m has layer mask 4, which shares no bit with 3. That leaves 5, 10 and 15 m, and a limit of 2
  // takes the first two: s_bots[0] and s_bots[2].
  struct Bot {
    Vec3 at;
    i32 group;
    u32 layers;
    bool busy;
  } bots[] = {
      {Vec3(5, 5, 0), 2, 3, false}, {Vec3(15, 5, 0), 2, 3, false}, {Vec3(10, 5, 0), 2, 3, false},
      {Vec3(3, 5, 0), 1, 3, false}, {Vec3(25, 5, 0), 2, 3, false}, {Vec3(2, 5, 0), 2, 3, true},
      {Vec3(8, 5, 0), 2, 4, false},
  };
  for (const Bot& b : bots) {
    auto* e = static_cast<BaseEntity*>(Make("nomine", b.at));
    ASSERT_NE(e, nullptr);
    e->SetRelationshipGroup(b.group);
    e->m_layerMask = b.layers;
    s_bots.push_back(e);
    if (b.busy) s_busy.push_back(e);
  }
  PhysicMineServices& s = GetPhysicMineServices();
  // The services are global, so the whole set is copied here and put back at the end of the test.
  const PhysicMineServices saved = s;
  s.forEachAiCar = [](EngineEntity&, bool (*visit)(EngineEntity&, void*), void* context) {
    // Visits in creation order, not by distance, so the nearest-first result has to come from the
    // mine. The walk ends when the visitor returns false.
    for (EngineEntity* b : s_bots)
      if (!visit(*b, context)) return;
  };
  s.aiKeepsTarget = [](EngineEntity& car, EngineEntity&) {
    return std::find(s_busy.begin(), s_busy.end(), &car) != s_busy.end();
  };
  s.aiSetTarget = [](EngineEntity& car, EngineEntity&) { s_drawn.push_back(&car); };
  ResetShotActionTally();
  PhysicMine* m = AsPhysicMine(Make("lure", Vec3(0, 5, 0)));
  ASSERT_NE(m, nullptr);
  m->SetRelationshipGroup(1);
  g_FrameTimer.gameDelta = 0.02f;
  m->Think();
  EXPECT_EQ(s_drawn, (std::vector<EngineEntity*>{s_bots[0], s_bots[2]}));
  EXPECT_EQ(m->aggroCount, 2);
  // The bot at 15 m is still free, and the fake aiSetTarget marks no bot as busy, so only the
  // spent limit keeps this second Think from drawing again.
  m->Think();
  EXPECT_EQ(s_drawn.size(), 2u) << "the limit is spent";
  EXPECT_EQ(ShotActionTally().mineLures, 2u) << "the summary counts the bots drawn, once each";
  g_FrameTimer.gameDelta = 0.0f;
  s = saved;
  RelationshipTable::Install(nullptr);
}

TEST_F(PhysicMineTest, EachStageSpawnsTheNextWithAWiderFuse) {
  ResetShotActionTally();
  PhysicMine* first = AsPhysicMine(Make("grenade"));
  ASSERT_NE(first, nullptr);
  ProjectileParams launcher;
  // The blast count becomes the stage count and includes the thrown mine itself: 3 means two
  // further stages. The launcher's fuse radius of 2 also replaces the 0.1 from the definition.
  launcher.blast_count = 3;
  launcher.projectile_detonation_radius = 2.0f;
  launcher.projectile_ttl = 5.0f;
  first->Launch(launcher, ShotModifiers{}, false, 1);
  EXPECT_EQ(first->stageCount, 3u);
  EXPECT_EQ(first->proximityFuse.radius, 2.0f);
  first->Detonate(Vec3(0, 5, 0), Vec3(0, -1, 0), true, true);
  std::vector<PhysicMine*> live = LiveMines();
  ASSERT_EQ(live.size(), 1u);
  PhysicMine* second = live[0];
  EXPECT_EQ(second->stageIndex, 1u);
  // The multiplier is the growth, not the factor: with 0.5 the radius goes from 2 to 2 x 1.5 = 3,
  // and then to 3 x 1.5 = 4.5.
  EXPECT_FLOAT_EQ(second->proximityFuse.radius, 3.0f);
  EXPECT_EQ(second->stageCount, 3u);
  // A later stage lives for next_explode_projectile_ttl (4 s), not for the launcher's 5 s.
  EXPECT_FLOAT_EQ(static_cast<f32>(second->expiryTime - g_FrameTimer.gameTime), 4.0f);
  second->Detonate(Vec3(0, 5, 0), Vec3(0, -1, 0), true, true);
  live = LiveMines();
  ASSERT_EQ(live.size(), 1u);
  PhysicMine* third = live[0];
  EXPECT_EQ(third->stageIndex, 2u);
  EXPECT_FLOAT_EQ(third->proximityFuse.radius, 4.5f);
  // Stage indices start at 0, so index 2 is the last of three.
  third->Detonate(Vec3(0, 5, 0), Vec3(0, -1, 0), true, true);
  EXPECT_TRUE(LiveMines().empty()) << "the last stage spawns none";
  // The summary: the thrown mine and the two stages it led to go off in stages; two stages were let out.
  EXPECT_EQ(ShotActionTally().stagedMines, 3u);
  EXPECT_EQ(ShotActionTally().mineStages, 2u);
}

TEST_F(PhysicMineTest, ABlankMineDealsNoBlastButIsRemoved) {
  PhysicMine* m = AsPhysicMine(Make("blank"));
  ASSERT_NE(m, nullptr);
  ProjectileParams launcher;
  launcher.blast_radius = 5.0f;
  launcher.blast_damage = 100.0f;
  m->Launch(launcher, ShotModifiers{}, false, 1);
  // The launcher gave a real radius and damage, so the count of zero below comes from
  // blank_explode and not from an empty blast.
  m->Detonate(Vec3(0, 5, 0), Vec3(), false, false);
  EXPECT_EQ(blasts.count, 0u);
  EXPECT_TRUE(m->IsRemoved());
}

TEST_F(PhysicMineTest, ABadMineDefinitionIsRefusedWithItsMessage) {
  LogCapture log;
  Projectile* noKey = AsProjectile(Make("nomine"));
  Projectile* wrong = AsProjectile(Make("shell"));
  ASSERT_NE(noKey, nullptr);
  ASSERT_NE(wrong, nullptr);
  // The projectile passed in supplies the definition whose key is looked up, and its name appears
  // in the message. Both refusals return null.
  EXPECT_EQ(SpawnPhysicMine(*noKey, Vec3(0, 0, 0), Vec3(), ProjectileParams{}, ShotModifiers{}, kNoNetworkId), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Projectile::SpawnPhysicMine: nomine: 'physic_mine_def' is invalid or was not specified."));
  EXPECT_EQ(SpawnPhysicMine(*wrong, Vec3(0, 0, 0), Vec3(), ProjectileParams{}, ShotModifiers{}, kNoNetworkId), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Projectile::SpawnPhysicMine: shell: 'physic_mine_def' must be of type 'PhysicMine'."));
  // A zero direction drops the mine straight down.
  PhysicMine* source = AsPhysicMine(Make("grenade"));
  PhysicMine* dropped = SpawnPhysicMine(*source, Vec3(0, 3, 0), Vec3(), ProjectileParams{}, ShotModifiers{}, kNoNetworkId);
  ASSERT_NE(dropped, nullptr);
  EXPECT_NEAR(dropped->Forward().y, -1.0f, 1e-4f);
}

TEST_F(PhysicMineTest, AClientSpawnsTheNextStageOnceAndNeverOverATakenId) {
  PhysicMine* server = AsPhysicMine(Make("grenade"));
  ASSERT_NE(server, nullptr);
  // The authority spawns its own stages: the call changes nothing there.
  server->OnNextExplode(Vec3(0, 5, 0), Vec3(0, -1, 0), 77);
  EXPECT_EQ(LiveMines().size(), 1u);
  Transform t = Transform::Identity();
  const EntityDef* d = defs.Find(NameTable::Intern(StringView("grenade")));
  PhysicMine* replica = AsPhysicMine(
      world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
  ASSERT_NE(replica, nullptr);
  // The flag is set after creation, which turns an otherwise ordinary mine into a replica for the
  // calls below.
  replica->m_stateFlags |= ENTITY_REPLICA;
  // The check for a taken id needs an entity that really holds one, so the server mine is given an
  // id if it has none yet.
  if (server->NetworkId() == kNoNetworkId) EntityList::AddForceId(server, EntityList::kNone, 0);
  const u32 taken = server->NetworkId();
  ASSERT_NE(taken, kNoNetworkId);
  ASSERT_EQ(EntityList::GetByNetworkId(taken), server);
  {
    LogCapture log;
    replica->OnNextExplode(Vec3(0, 5, 0), Vec3(0, -1, 0), static_cast<i32>(taken));
    EXPECT_TRUE(log.Has(LOG_WARNING, "is taken; dropped"));
  }
  // The two mines are the server's and the replica, so a spawned stage would make it three.
  EXPECT_EQ(LiveMines().size(), 2u) << "no stage over a taken id";
  replica->OnNextExplode(Vec3(0, 5, 0), Vec3(0, -1, 0), -1);
  EXPECT_EQ(LiveMines().size(), 2u) << "no stage without an id";
}

TEST(PhysicMineCorrection, BlendsWithinTheSnapDistanceAndRotationLimit) {
  const Quat none = Quat::Identity();
  const Quat half = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);  // 180 degrees about y
  struct Case {
    Vec3 received;
    Quat rotation;
    bool allDirections;
    bool blend;
    const char* why;
  };
  // With all directions, the whole angle between the rotations is held against the limit: 180
  // degrees is 3.1416 radians, past 3. Without it the x axes are compared: opposed axes have a dot
  // product of -1, below cos(3) = -0.98999, so that case snaps as well.
  const Case cases[] = {
      {Vec3(6, 0, 0), none, false, true, "6 m: blended"},
      {Vec3(7, 0, 0), none, false, false, "7 m: snapped (snap distance 6)"},
      {Vec3(1, 0, 0), half, true, false, "all directions: 180 degrees is past 3 radians"},
      {Vec3(1, 0, 0), Quat::FromAxisAngle(Vec3(0, 1, 0), 1.0f), true, true, "all directions: 1 radian blends"},
      {Vec3(1, 0, 0), half, false, false, "x axes opposed: past cos(3)"},
  };
  for (const Case& c : cases) {
    // The current state is the origin without rotation, so each received position is also the
    // distance to correct. The last argument is the rotation limit in radians, equal to the
    // default a mine starts with.
    const PhysicMineCorrection r = DecidePhysicMineCorrection(Vec3(0, 0, 0), none, c.received, c.rotation,
                                                              c.allDirections, true, 3.0f);
    EXPECT_EQ(r.blend, c.blend) << c.why;
    if (c.blend) {
      EXPECT_FLOAT_EQ(r.time, 0.3f) << c.why;
    }
  }
}

}  // namespace
}  // namespace Game_Projectile_PhysicMine_test
