// The bomb site on a real physics world: planting once per site for an allowed user, the defenders'
// permission and heat, the explosion with its blast and notification, the placement on the ground,
// and what a client learns of the site.
#include "Game/WorldEntities/BombSite.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/WorldEntities/Cargo.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_BombSite_test {
namespace {

// Keeps the parameters of each blast and applies none of them. Pushes and damages are stored apart
// because the server's explosion makes both while a client's replay makes a push alone.
struct RecordedBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams& p) override { pushes.push_back(p); }
  void DoBlastDamage(const BlastDamageParams& p) override { damages.push_back(p); }
  std::vector<BlastImpulseParams> pushes;
  std::vector<BlastDamageParams> damages;
};

// The mesh's nearest point: straight below the asked one, at the mesh height.
struct FlatMesh final : NavMesh {
  bool FindOffMeshConnection(const Vec4&, const Vec4&, f32, Vec4&, Vec4&) override { return false; }
  // It answers for any position, even where no ground body lies, so a placement refused while this
  // mesh is set was refused by a later step than the mesh lookup.
  bool FindNearestPoint(const Vec4& p, const Vec3&, Vec4& found) override {
    found = Vec4(p.x, height, p.z, 1.0f);
    return true;
  }
  f32 height = 0.0f;
};

// The hook lambdas in SetUp capture nothing and can't reach the fixture, so what they read and
// record lives here and is cleared before each test.
std::vector<i32> g_planted, g_defused;
i32 g_groups[32];
EngineEntity* g_playerEntity[32];

class BombSiteScene : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &DvBaseEntity::s_class, &BombSite::s_class});
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    g_planted.clear();
    g_defused.clear();
    for (i32& g : g_groups) g = 0;
    for (EngineEntity*& e : g_playerEntity) e = nullptr;
    // The bomb of "installItemDef": a usable entity with the explosion's effect and sound.
    EntityDefEntry entries[1];
    // This name has to equal the site definition's installItemDef, which is how planting finds the
    // bomb's definition.
    entries[0].nameId = entitytest::Name("bomb_item");
    entries[0].classRecord = &DvBaseEntity::s_class;
    entries[0].table = gameentitytest::DefinitionTable(
        R"({ use_type = 1, use_radius = 4, explode_effect = "fx_boom", explode_sound = "boom" })");
    defTable = std::make_unique<EntityDefTable>();
    defTable->AddDefinitions(entries, 1);
    EntityDefTable::Install(defTable.get());
    BombSiteRulesHooks().bombPlanted = [](i32 slot) { g_planted.push_back(slot); };
    BombSiteRulesHooks().bombDefused = [](i32 slot) { g_defused.push_back(slot); };
    GameplayHooks& hooks = Gameplay();
    // The gameplay hooks are global to the process. The copy lets TearDown put back the whole set,
    // including the ones this fixture leaves alone.
    savedHooks = hooks;
    // A slot outside 0 to 31 gets group -1, or a null entity from the next hook, so no index
    // leaves the arrays.
    hooks.playerGroup = [](i32 slot) { return slot >= 0 && slot < 32 ? g_groups[slot] : -1; };
    hooks.playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? g_playerEntity[slot] : nullptr; };
    // Each non-null entity counts as a car, so a plain BaseEntity can act as a player's vehicle.
    hooks.isCar = [](const EngineEntity* e) { return e != nullptr; };
    BlastServices::Set(&blasts);
  }
  void TearDown() override {
    BlastServices::Set(nullptr);
    SetGroundNavMesh(nullptr);
    Gameplay() = savedHooks;
    BombSiteRulesHooks() = BombSiteRules();
    // The world goes first because its entities were created from definitions: the bomb's are in
    // defTable, released below, and the sites' are in the fixture's vectors, destroyed after
    // TearDown.
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    defTable.reset();
    PhysicsSceneFixture::TearDown();
  }

  BombSite* MakeSite(const char* text, bool replica = false) {
    // A site's definition points at its script table and the site is created from that definition,
    // so both are kept for the whole test. Holding them by unique_ptr keeps their addresses fixed
    // as the vectors grow.
    tables.push_back(std::make_unique<ScriptTable>(gameentitytest::DefinitionTable(text)));
    defs.push_back(std::make_unique<EntityDef>());
    EntityDef& def = *defs.back();
    def.classRecord = &BombSite::s_class;
    def.nameId = entitytest::Name("bomb_site");
    def.scriptTable = tables.back().get();
    EngineEntity* e = world.Container().CreateEntity(&def, BombSite::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name("site"), 3, nullptr, Place(Vec3(5, 0, 5)), 0,
                                                     nullptr, false);
    EXPECT_TRUE(e && e->IsA(BombSite::s_class));
    // The replica flag is set after creation, so the site is built like a server's and then
    // behaves as a client's copy.
    if (e && replica) e->m_stateFlags |= ENTITY_REPLICA;
    return static_cast<BombSite*>(e);
  }
  // A player's car: slot, relationship group.
  BaseEntity* MakeCar(u32 slot, i32 group) {
    plainDef.classRecord = &BaseEntity::s_class;
    plainDef.nameId = entitytest::Name("car");
    EngineEntity* e = world.Container().CreateEntity(&plainDef, BaseEntity::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name("car"), 3, nullptr, Place(Vec3(0, 0, 0)), 0,
                                                     nullptr, false);
    auto* car = static_cast<BaseEntity*>(e);
    // The slot is recorded on the car and, just below, in the arrays behind the hooks. Both must
    // agree, because the rules may look up a player from either side. A second car for a slot
    // replaces the first in the arrays.
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    car->SetRelationshipGroup(group);
    g_groups[slot] = group;
    g_playerEntity[slot] = car;
    return car;
  }

  RecordedBlasts blasts;
  GameplayHooks savedHooks;
  std::unique_ptr<EntityDefTable> defTable;
  EntityDef plainDef;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<std::unique_ptr<EntityDef>> defs;
};

// The numbers differ from one another, so a check on a blast or a radius also shows which field it
// was read from. The zero cooldown lets each think add heat.
constexpr const char* kSiteDef =
    R"({ installItemDef = "bomb_item", use_radius = 8, blast_radius = 20, blast_damage = 500, blast_impulse = 3,
         calcination_cooldown = 0, calcination_inc = 4 })";

TEST_F(BombSiteScene, TheAllowedUsersUsePlantsOneBombAndHandsItsDefusingToTheDefenders) {
  BombSite* site = MakeSite(kSiteDef);
  UsableComponent* usable = UsableComponentType::Get(site);
  ASSERT_NE(usable, nullptr);
  EXPECT_EQ(usable->enabledMask, 0u);  // nobody before the rules let the carrier
  EXPECT_EQ(usable->useRadius, 8.0f);
  BaseEntity* attacker = MakeCar(2, 2);
  MakeCar(5, 1);
  MakeCar(6, 1);
  // The group is set before planting because the bomb's list of permitted defusers is made from
  // it.
  BombSite::SetDefenderGroup(1);
  // The setter is static and reaches a site that already exists: the next check reads the new mask
  // from its component.
  BombSite::SetAllUsersMask(1u << 2);
  EXPECT_EQ(usable->enabledMask, 1u << 2);
  site->OnUsed(attacker->Handle());
  // A use is followed by a think before the bomb is looked for. Plant, called directly in later
  // tests, has its bomb in place on return.
  site->Think();
  EngineEntity* bomb = site->PlantedBomb();
  ASSERT_NE(bomb, nullptr);
  // No ground mesh: the bomb stands at the site.
  EXPECT_EQ(bomb->GetTransform().position.x, 5.0f);
  // The bomb takes the planter's group 2, not the defenders' group 1.
  EXPECT_EQ(static_cast<BaseEntity*>(bomb)->RelationshipGroup(), 2);
  EXPECT_EQ(usable->enabledMask, 0u);  // no site may be used now
  ASSERT_NE(UsableComponentType::Get(bomb), nullptr);
  // Group 1 holds slots 5 and 6, so the mask is 32 + 64 = 96; the attacker's slot 2 has no bit in
  // it.
  EXPECT_EQ(UsableComponentType::Get(bomb)->enabledMask, (1u << 5) | (1u << 6));
  EXPECT_EQ(g_planted, std::vector<i32>{2});
  // A second use plants nothing more.
  site->OnUsed(attacker->Handle());
  site->Think();
  // The same pointer shows that the second use neither replaced the bomb nor planted another
  // beside it.
  EXPECT_EQ(site->PlantedBomb(), bomb);
  EXPECT_EQ(g_planted.size(), 1u);
  // The defuse callback tells the rules who defused.
  UsableComponent* defuse = UsableComponentType::Get(bomb);
  ASSERT_NE(defuse->onUsed, nullptr);
  // The callback is called as a player's use would call it: its stored context, the bomb as the
  // used object, and the handle of slot 5's car, which the rules get back as slot 5.
  defuse->onUsed(defuse->onUsedContext, *bomb, g_playerEntity[5]->Handle());
  EXPECT_EQ(g_defused, std::vector<i32>{5});
  ASSERT_TRUE(bomb->IsA(DvBaseEntity::s_class));
  EXPECT_TRUE(static_cast<DvBaseEntity*>(bomb)->m_workSoundDisabled);  // it stops ticking
}

TEST_F(BombSiteScene, WithoutADefenderGroupOrAKnownItemNothingIsHandedOn) {
  BombSite* site = MakeSite(kSiteDef);
  BaseEntity* attacker = MakeCar(2, 2);
  MakeCar(5, 1);
  site->Plant(attacker->Handle());  // defender group -1
  ASSERT_NE(site->PlantedBomb(), nullptr);
  // With no group to restrict it to, the bomb stays open to every player.
  EXPECT_EQ(UsableComponentType::Get(site->PlantedBomb())->enabledMask, UsableComponent::kAllPlayers);
  BombSite* unknown = MakeSite(R"({ installItemDef = "no_such_item" })");
  unknown->Plant(attacker->Handle());
  // An item name without a definition makes no bomb, and the rules are not told of a plant either.
  EXPECT_EQ(unknown->PlantedBomb(), nullptr);
  EXPECT_EQ(g_planted.size(), 1u);  // only the first
}

TEST_F(BombSiteScene, DefusersCarsHeatAtTheirCooldownAndAZeroIncreaseOnlyAdvancesTheTime) {
  // The clock stands at 100 for both thinks. Cooldown 0 makes the next time 100, so the second
  // think heats again: 2 increases. Cooldown 10 makes it 110, so the second think comes too early:
  // 1. An increase of 0 still moves the time to 102 but adds no heat.
  struct Case {
    const char* def;
    u32 heats;      // the increases two thinks in a row give
    f64 nextAfter;  // the next time after the first think, relative to now
  } cases[] = {
      {R"({ installItemDef = "bomb_item", calcination_cooldown = 0, calcination_inc = 4 })", 2, 0.0},
      {R"({ installItemDef = "bomb_item", calcination_cooldown = 10, calcination_inc = 4 })", 1, 10.0},
      {R"({ installItemDef = "bomb_item", calcination_cooldown = 2, calcination_inc = 0 })", 0, 2.0},
  };
  const f64 savedClock = g_FrameTimer.gameTime;
  g_FrameTimer.gameTime = 100.0;
  for (const Case& k : cases) {
    BombSite* site = MakeSite(k.def);
    BaseEntity* attacker = MakeCar(2, 2);
    BaseEntity* defender = MakeCar(5, 1);
    // The component is made before any heating, so the case without an increase also has a level
    // to read.
    CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(defender);
    ASSERT_NE(heat, nullptr);
    site->Plant(attacker->Handle());
    ASSERT_NE(site->PlantedBomb(), nullptr);
    // Setting bit 5 stands for the defender in slot 5 holding the use of the bomb.
    UsableComponentType::Get(site->PlantedBomb())->inUseMask = 1u << 5;
    const f64 now = g_FrameTimer.gameTime;
    site->Think();
    EXPECT_DOUBLE_EQ(site->nextCalcinationTime[5], now + k.nextAfter) << k.def;
    // The defuse time is noted in all three cases, the one without heat included, and is kept as a
    // 32-bit float, which holds 100 exactly.
    EXPECT_EQ(site->lastDefuseTime[5], static_cast<f32>(now));
    site->Think();
    CalcinationComponent expected;
    // The expected level comes from the same Add calls on a fresh component, so the check follows
    // the component's own arithmetic and tests just the number, size and time of the increases.
    for (u32 i = 0; i < k.heats; ++i) expected.Add(4.0f, BombSite::kCalcinationHoldSeconds, now);
    EXPECT_FLOAT_EQ(heat->Level(now), expected.Level(now)) << k.def;
    if (k.heats > 0) {
      EXPECT_GT(heat->Level(now), 0.0f);
    }
    f64 last = -1.0;
    EXPECT_TRUE(BombSite::LastDefuseTime(5, &last));
    // Slot 6 has defused nothing, so the query reports failure instead of a time.
    EXPECT_FALSE(BombSite::LastDefuseTime(6, &last));
    site->ResetSite();
    EXPECT_EQ(site->PlantedBomb(), nullptr);
    // A reset also clears the cooldown times. A time left at 110 would otherwise hold back the
    // heat of the next round's first defuse.
    EXPECT_EQ(site->nextCalcinationTime[5], 0.0);
    site->Remove();
    // Remove only marks the site, so the sweep is needed before the next case starts with a site
    // of its own.
    world.Container().SweepPendingDeletes();
  }
  // The frame timer is global, so later tests need their old time back.
  g_FrameTimer.gameTime = savedClock;
}

TEST_F(BombSiteScene, TheExplosionBlastsOnceAndAClientPlaysItFromTheNotification) {
  BombSite* site = MakeSite(kSiteDef);
  site->Explode();  // nothing planted: nothing happens
  EXPECT_TRUE(blasts.damages.empty());
  site->Plant(MakeCar(2, 2)->Handle());
  EngineEntity* bomb = site->PlantedBomb();
  ASSERT_NE(bomb, nullptr);
  site->Explode();
  // The bomb is marked as removed and not yet swept, so this pointer can still be read.
  EXPECT_TRUE(bomb->IsRemoved());
  EXPECT_EQ(site->PlantedBomb(), nullptr);
  ASSERT_EQ(blasts.damages.size(), 1u);
  // The damage is credited to the site, which outlives its bomb.
  EXPECT_EQ(blasts.damages[0].source, site);
  EXPECT_EQ(blasts.damages[0].radius, 20.0f);
  EXPECT_EQ(blasts.damages[0].damage, 500.0f);
  ASSERT_EQ(blasts.pushes.size(), 1u);
  EXPECT_EQ(blasts.pushes[0].strength, 3.0f);
  site->Explode();  // the bomb is gone: a no-op
  EXPECT_EQ(blasts.damages.size(), 1u);

  // The client's copy: the notification's name, position and rotation play the push; a broken
  // placement is dropped without a trap.
  BombSite* client = MakeSite(kSiteDef, true);
  // The fields must be written in the order the client reads them: name, packed position in 64
  // bits, packed rotation in 32 bits.
  const auto notify = [&](u64 position, u32 rotation) {
    BitStream s;
    s.WriteCString("bomb_item", 9);
    s.Write64(position);
    s.WriteUInt32(rotation);
    client->OnEntityNotification(BombSite::kExplodeNotification, s);
  };
  notify(ShortVec3::Pack(Vec3(1, 2, 3)), PackQuaternion32(Quat::Identity()));
  ASSERT_EQ(blasts.pushes.size(), 2u);
  // Packing the position rounds it, so the check allows a hundredth of a unit.
  EXPECT_NEAR(blasts.pushes[1].point.y, 2.0f, 0.01f);
  EXPECT_EQ(blasts.damages.size(), 1u);  // damage is the server's
  notify(~0ull, 0xFFFFFFFFu);
  EXPECT_EQ(blasts.pushes.size(), 2u);
  BitStream cut;
  cut.WriteCString("bomb_item", 9);
  client->OnEntityNotification(BombSite::kExplodeNotification, cut);
  // This message ends after the name, so its placement can't be read and no push is played. The
  // count stays at 2: one from the server's explosion and one from the complete notification.
  EXPECT_EQ(blasts.pushes.size(), 2u);
}

TEST_F(BombSiteScene, TheBombGoesOnFlatGroundOfTheLevelAndNotOnASteepSlopeOrAnotherBody) {
  FlatMesh mesh;
  SetGroundNavMesh(&mesh);
  BaseEntity* level = static_cast<BaseEntity*>(MakeCar(31, 0));
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  // This entity plays the level, the owner of the scene's collision; the bodies below are tied to
  // it by kSecondarySceneOwner.
  queries.sceneCollisionEntity = level;
  physics->SetUserPointer(&queries);
  // The centre at -1 plus the half height of 1 puts the top at y = 0, and the half width of 50
  // ends the ground at x = 50.
  RigidObject* ground = Box(physics, physics_test::At(0, -1, 0), Vec3(50, 1, 50), 0.0f, 2);
  ground->secondaryFlags |= kSecondarySceneOwner;
  Transform at;
  ASSERT_TRUE(BombSite::FindBombPlacement(world, Vec3(3, 5, 4), at));
  EXPECT_NEAR(at.position.y, 0.0f, 1e-3f);
  EXPECT_NEAR(at.position.x, 3.0f, 1e-3f);
  // The placement turns the bomb to the ground it stands on, so on a flat surface its up axis
  // stays at y = 1.
  const Vec3 up = at.rotation.Rotate(Vec3(0, 1, 0));
  EXPECT_NEAR(up.y, 1.0f, 1e-3f);
  // Off the ground's edge nothing is hit.
  EXPECT_FALSE(BombSite::FindBombPlacement(world, Vec3(80, 5, 0), at));
  // A slope of 40 degrees is refused.
  RigidObject* slope = Box(physics, Pose{Vec3(200, -1, 0), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.698f)},
                           Vec3(20, 1, 20), 0.0f, 2);
  // The slope carries the same flag as the ground, so the tilt is what sets them apart. Its top
  // lies at about -1 + 1 / cos 40° = 0.31 above x = 200, close to the mesh height, so there is a
  // surface there to be judged.
  slope->secondaryFlags |= kSecondarySceneOwner;
  mesh.height = 0.0f;
  EXPECT_FALSE(BombSite::FindBombPlacement(world, Vec3(200, 5, 0), at));
  // The mesh gives nothing: no placement.
  SetGroundNavMesh(nullptr);
  // This point was accepted with the mesh in place. Planting itself doesn't fail for lack of a
  // mesh: as the first test shows, the bomb then stands at the site.
  EXPECT_FALSE(BombSite::FindBombPlacement(world, Vec3(3, 5, 4), at));
  // The physics world holds a pointer to the local `queries`, which ends with this test.
  physics->SetUserPointer(nullptr);
}

TEST_F(BombSiteScene, AClientLearnsTheBombAndTheUsableStateOnlyWhenItsSlotMayUseTheSite) {
  BombSite* site = MakeSite(kSiteDef);
  BombSite::SetAllUsersMask(1u << 2);
  // Writes the server site's state for one client slot and reads it into another site. A
  // BitStreamDelta writes to its third argument and reads from its fourth, so the two directions
  // need separate objects.
  const auto replicate = [&](i32 slot, BombSite& into) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext writer;
    writer.clientSlot = slot;
    site->WriteNetState(writer, w);
    BitStream in(out.data, out.BytesUsed());
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    SnapshotContext reader;
    reader.serverTime = g_FrameTimer.gameTime;
    return into.ReadNetState(reader, r);
  };
  struct Case {
    i32 slot;
    // Slot 40 has no bit in the 32-bit mask and must count as not allowed, with no wrap to a lower
    // slot's bit.
    bool usable;
  } cases[] = {{2, true}, {3, false}, {40, false}};
  for (const Case& k : cases) {
    BombSite* client = MakeSite(kSiteDef, true);
    ASSERT_TRUE(replicate(k.slot, *client)) << k.slot;
    // A new client site already has the component, so for slots 3 and 40 a null result means that
    // the record took it away.
    EXPECT_EQ(UsableComponentType::Get(client) != nullptr, k.usable) << k.slot;
    EXPECT_EQ(client->PlantedBomb(), nullptr);
  }
}


TEST_F(BombSiteScene, ARecordCutInItsUsableStateIsRefusedAndTheSiteKeepsWhatItHeld) {
  BombSite* site = MakeSite(kSiteDef);
  BombSite::SetAllUsersMask(1u << 2);
  // A server record by hand: the base state, bomb network id 5 (sent as 6), the usable state for slot 2.
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext writer;
  writer.clientSlot = 2;
  // The qualified call writes the base part alone, so the site's own fields can follow by hand.
  // They must keep the order in which ReadNetState takes them.
  site->BaseEntity::WriteNetState(writer, w);
  // The id is sent one higher, 5 as 6, which leaves 0 to mean no bomb, as in the second record
  // below.
  w.WriteVarUInt32(6);
  WriteCargoUsableState(w, UsableComponentType::Get(site), 2);
  const u32 whole = out.BytesUsed();
  // The same for slot 3, who may not use the site: no usable state, so the client drops its component.
  BitStream none, noneCopy;
  BitStreamDelta wn(nullptr, &noneCopy, &none, nullptr);
  site->BaseEntity::WriteNetState(writer, wn);
  wn.WriteVarUInt32(0);
  WriteCargoUsableState(wn, UsableComponentType::Get(site), 3);
  const auto readFrom = [](BombSite& into, const BitStream& record, u32 bytes) {
    // The length passed here is what cuts the record: the reader sees the first `bytes` bytes of
    // an otherwise complete one.
    BitStream in(record.data, bytes);
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    SnapshotContext reader;
    reader.serverTime = g_FrameTimer.gameTime;
    return into.ReadNetState(reader, r);
  };
  const auto read = [&](BombSite& into, u32 bytes) { return readFrom(into, out, bytes); };
  // Cut at the last byte and half way, into a client that holds a component and one that dropped it:
  // nothing of the record is taken, and the site's component is neither made nor dropped by it.
  struct Case {
    u32 bytes;
    bool startWithout;
  } cases[] = {{whole - 1, false}, {whole / 2 + 1, false}, {whole - 1, true}, {whole / 2 + 1, true}};
  for (const Case& k : cases) {
    BombSite* client = MakeSite(kSiteDef, true);
    if (k.startWithout) {
      ASSERT_TRUE(readFrom(*client, none, none.BytesUsed()));
    }
    const bool hadComponent = UsableComponentType::Get(client) != nullptr;
    // The component is there exactly when the case did not begin with the record that drops it, so
    // both starting states are really tested.
    EXPECT_NE(hadComponent, k.startWithout);
    TestLog log;
    EXPECT_FALSE(read(*client, k.bytes)) << k.bytes;
    EXPECT_TRUE(log.Has(LOG_ERROR, "usable state refused")) << k.bytes;
    // The bomb's id comes before the usable state in the record, so a read can get past it and
    // fail later. The reference must stay at -1, which means the site may store the id only once
    // the rest has been read.
    EXPECT_EQ(client->PlantedBombReference().index, -1) << k.bytes;
    EXPECT_EQ(UsableComponentType::Get(client) != nullptr, hadComponent) << k.bytes;
    // The whole record then lands in full.
    ASSERT_TRUE(read(*client, whole)) << k.bytes;
    EXPECT_EQ(client->PlantedBombReference().index, 5);
    EXPECT_NE(UsableComponentType::Get(client), nullptr);
    // A later cut record leaves both the bomb and the component in place.
    EXPECT_FALSE(read(*client, k.bytes));
    EXPECT_EQ(client->PlantedBombReference().index, 5);
    EXPECT_NE(UsableComponentType::Get(client), nullptr);
  }
}


TEST_F(BombSiteScene, TheBattleCountsTheSitesAndWhatHappensAtThem) {
  using WorldEntityTally::Kind;
  // The tally is global, so it is cleared before the first site is made and again at the end.
  WorldEntityTally::ResetCounts();
  BombSite* site = MakeSite(kSiteDef);
  // Creating a site is enough to count it as placed; acted rises with what happens at it.
  EXPECT_EQ(WorldEntityTally::Of(Kind::BombSite).placed, 1u);
  EXPECT_EQ(WorldEntityTally::Of(Kind::BombSite).acted, 0u);
  BaseEntity* attacker = MakeCar(2, 2);
  MakeCar(5, 1);
  BombSite::SetDefenderGroup(1);
  site->Plant(attacker->Handle());
  EngineEntity* bomb = site->PlantedBomb();
  ASSERT_NE(bomb, nullptr);
  site->Plant(attacker->Handle());  // one bomb a site: not counted again
  EXPECT_EQ(WorldEntityTally::Of(Kind::BombSite).acted, 1u);
  UsableComponent* defuse = UsableComponentType::Get(bomb);
  ASSERT_NE(defuse, nullptr);
  defuse->onUsed(defuse->onUsedContext, *bomb, g_playerEntity[5]->Handle());
  // The count goes 1 for the plant, 2 for the defusal and 3 for the explosion. The defuse callback
  // leaves the bomb with the site, which is why Explode below still has something to set off.
  EXPECT_EQ(WorldEntityTally::Of(Kind::BombSite).acted, 2u);
  site->Explode();
  site->Explode();  // nothing left to go off
  EXPECT_EQ(WorldEntityTally::Of(Kind::BombSite).acted, 3u);
  WorldEntityTally::ResetCounts();
}

}  // namespace
}  // namespace Game_WorldEntities_BombSite_test
