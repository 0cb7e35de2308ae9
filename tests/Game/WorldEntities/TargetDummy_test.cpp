// Target dummy spawners on a real physics world: the model's bounds, one dummy at a time with the
// respawn delay after its death, the shared 0.2 s spacing, the blocked spot's retries, the switches
// that stop spawning, and the precache chain that stops at a cycle of definitions.
#include "Game/WorldEntities/TargetDummy.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/WorldEntities/Services/AttractionBodies.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/WorldEntities/Services/CarDesignServices.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_TargetDummy_test {
namespace {
// A dummy with 10 health of its own.
class Dummy : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override {
    // The base runs first, so nothing it sets up from the definition can overwrite the flag and
    // the health set after it.
    BaseEntity::Spawn(transform, defTable, xmlNode);
    m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(this);
    h->resists.health = h->resists.maxHealth = 10.0f;
  }
};
}  // namespace
DURN_RTTI_CLASS_NAMED(Dummy, BaseEntity, "TargetDummyTestDummy");
namespace {

// Precache handlers are plain functions without state of their own, so the record lives here; a
// test clears it before the walk it wants to check.
std::vector<u32> s_precached;
void RecordPrecache(PreservedAssetSet&, const EntityDef& def, const XmlNode*) { s_precached.push_back(def.nameId); }

// The placement boxes the car parts are asked for.
struct RecordingAttractions final : AttractionPhysics {
  // Refuses, so a body can come only from the box call below.
  bool SetupAttractionPhysics(EngineEntity&, const EntityDef&, const Vector<String>&, const Vector<String>&) override {
    return false;
  }
  // Reports success without making a body; the recorded box is what the tests compare.
  bool SetupBoxPhysics(EngineEntity& entity, const EntityDef& def, const Vec3& min, const Vec3& max) override {
    boxes.push_back({&entity, def.nameId, min, max});
    return true;
  }
  struct Box {
    EngineEntity* entity;
    u32 def;
    Vec3 min, max;
  };
  std::vector<Box> boxes;
};

// Designs by name: "designs/tall" has the box (-1, -1, -2) .. (3, 5, 2); every spawn makes a Dummy.
class RecordingDesigns final : public CarDesignServices {
 public:
  // A reference is counted only when a design is handed out. An unknown name gives null and leaves
  // the count alone, so the count returns to 0 exactly when each success has had its Release.
  CarDesignAsset* Acquire(StringView name) override {
    if (name.sv() != "designs/tall") return nullptr;
    ++references;
    return tall;
  }
  void Release(CarDesignAsset* design) override {
    EXPECT_EQ(design, tall);
    --references;
  }
  // The box is off centre on purpose of the checks: its middle is at x = 1 and y = 2, so a car
  // placed by the origin instead of by the box lands in a visibly different spot.
  bool DesignBounds(CarDesignAsset*, Vec3& min, Vec3& max) override {
    min = Vec3(-1, -1, -2);
    max = Vec3(3, 5, 2);
    return true;
  }
  // The car is a Dummy, so it has health and can be killed like one, and it appears in the
  // spawner's own world. The transform is recorded before the entity is made, which lets the tests
  // count spawn calls by the size of spawnedAt.
  EngineEntity* SpawnCarDesign(CarDesignAsset* design, EngineEntity& near, u32 layerMask,
                               const Transform& transform) override {
    EXPECT_EQ(design, tall);
    spawnedAt.push_back(transform);
    if (failSpawns) return nullptr;
    return near.World()->Container().CreateEntity(dummyDef, Dummy::s_class, Guid(), 0, layerMask, nullptr, transform,
                                                  0, nullptr, false);
  }
  void StartFadeIn(EngineEntity& car, f32 seconds) override { fades.push_back({&car, seconds}); }
  // Made at the owner's transform and not attached here; hanging it below the spawner and lifting
  // it is left to the caller.
  EngineEntity* CreatePlaceholder(CarDesignAsset*, EngineEntity& owner) override {
    return owner.World()->Container().CreateEntity(dummyDef, BaseEntity::s_class, Guid(), 0, owner.m_layerMask,
                                                   nullptr, owner.GetTransform(), 0, nullptr, false);
  }
  void PrecacheDesign(CarDesignAsset*, PreservedAssetSet&) override { ++designPrecaches; }
  void PrecachePlaceholder(CarDesignAsset*, PreservedAssetSet&) override { ++placeholderPrecaches; }
  u32 RankedEventSkin(const EngineEntity&) override { return rankedSkin; }
  void SetRankedEventSkin(EngineEntity& entity, u32 skin) override { skinned.push_back({&entity, skin}); }

  // The pointer is compared and handed back but never read through. Taking the address of a member
  // declared further down is fine, since its value is not used.
  CarDesignAsset* const tall = reinterpret_cast<CarDesignAsset*>(&references);  // any address stands for it
  const EntityDef* dummyDef = nullptr;
  int references = 0;
  bool failSpawns = false;
  std::vector<Transform> spawnedAt;
  std::vector<std::pair<EngineEntity*, f32>> fades;
  int designPrecaches = 0, placeholderPrecaches = 0;
  u32 rankedSkin = 0;
  std::vector<std::pair<EngineEntity*, u32>> skinned;
};

// The hook is a plain function pointer, so its answer has to come from a file-level flag; SetUp
// turns it back on for each test.
bool s_active = true;
bool EntitiesActive() { return s_active; }

// Builds the physics scene, then a definition table that the spawners look their dummies up in by
// name. The relationship table, the hooks, the definition table, the clock and ai_think are
// global, so TearDown has to put each of them back for the next test.
class TargetDummyTest : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &Dummy::s_class, &TargetDummy::s_class});
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    RelationshipTable::Install(&relations);
    // Starts from empty hooks, so the active check is the only one the spawners find.
    Gameplay() = GameplayHooks{};
    Gameplay().gameEntitiesActive = &EntitiesActive;
    s_active = true;
    models.Add("models/dummy", 1, 0);  // bounds (-1, -2, -3) .. (1, 2, 3)
    Entry("dummy_def", &Dummy::s_class, "{ model = 'models/dummy' }");
    Entry("spawner", &TargetDummy::s_class, "{ def = 'dummy_def', respawn_time = 3 }");
    Entry("quick", &TargetDummy::s_class, "{ def = 'dummy_def' }");
    // No definition is called 'nothing', so this spawner has no model to take bounds from.
    Entry("shapeless", &TargetDummy::s_class, "{ def = 'nothing' }");
    // These two name each other, the cycle the precache test walks.
    Entry("loop_a", &TargetDummy::s_class, "{ def = 'loop_b', model = 'models/dummy' }");
    Entry("loop_b", &TargetDummy::s_class, "{ def = 'loop_a' }");
    Entry("BaseEntity", &BaseEntity::s_class, "{ }");
    // A chain of three: the part names the spawner, the spawner names the dummy, and the dummy's
    // model gives the box.
    Entry("stand_in_part", &BaseEntity::s_class, "{ replaceable_spawn_def = 'spawner' }");
    Entry("shapeless_part", &BaseEntity::s_class, "{ replaceable_spawn_def = 'shapeless' }");
    Entry("car_spawner", &TargetDummy::s_class, "{ design = 'designs/tall', def = 'dummy_def', respawn_time = 1 }");
    Entry("lost_design", &TargetDummy::s_class, "{ design = 'designs/none', def = 'dummy_def' }");
    Entry("car_part", &BaseEntity::s_class, "{ replaceable_spawn_def = 'car_spawner' }");
    // Must follow the last Entry call: the table gets a raw pointer and a count, while a later
    // emplace_back could move the rows and would not be counted.
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
    // The spacing is shared by the spawners and outlives a test, while the clock goes back to 10
    // here. A spawn time left at, say, 13 could otherwise hold back the first spawn of this test.
    TargetDummy::ResetSpawnSpacing();
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    // The world goes first, while the tables and hooks its entities may use are still installed.
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    RelationshipTable::Install(nullptr);
    Gameplay() = GameplayHooks{};
    CVar::Find(StringView("ai_think"))->ResetToDefault();
    g_FrameTimer.gameTime = 0.0;
    PhysicsSceneFixture::TearDown();
  }
  // The reference e holds only until the next emplace_back, so the row is filled in before
  // returning.
  void Entry(const char* name, const ClassDescriptor* cls, const char* text) {
    EntityDefEntry& e = entries.emplace_back();
    e.nameId = entitytest::Name(name);
    e.classRecord = cls;
    e.table = gameentitytest::DefinitionTable(text);
  }
  // CreateEntity spawns the entity before it returns, so bounds, held design and think state can
  // be checked at once. The running seed gives each entity a GUID of its own.
  TargetDummy* Spawner(const char* def, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return static_cast<TargetDummy*>(world.Container().CreateEntity(defs.Find(entitytest::Name(def)),
                                                                    TargetDummy::s_class, entitytest::MakeGuid(++seed),
                                                                    0, 3, nullptr, t, 0, nullptr, false));
  }
  // The clock moves once and then the spawners think at that same time, so only the shared spacing
  // can keep two of them from spawning together.
  void Tick(const std::vector<TargetDummy*>& spawners, f64 dt = 0.05) {
    g_FrameTimer.gameTime += dt;
    for (TargetDummy* s : spawners) s->Think();
  }
  // Goes through the handle, so it gives null once the spawner holds no dummy or the handle no
  // longer resolves.
  static EngineEntity* DummyOf(const TargetDummy* s) { return EntityIdTable::Get(s->Dummy()); }

  RelationshipTable relations;
  entitytest::FakeModelManager models;
  std::vector<EntityDefEntry> entries;
  EntityDefTable defs;
};

TEST_F(TargetDummyTest, KeepsOneDummyAndReplacesItTheRespawnTimeAfterItDied) {
  TargetDummy* s = Spawner("spawner", Vec3(0, 0, 0));
  ASSERT_TRUE(s->IsThinkEnabled());
  EXPECT_EQ(s->SpawnBoundsMax(), Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(s->LocalBoundsMin(), Vec3(-1.0f, -2.0f, -3.0f));
  s->SetRelationshipGroup(4);
  Tick({s});
  EngineEntity* first = DummyOf(s);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsA(Dummy::s_class));
  EXPECT_EQ(static_cast<BaseEntity*>(first)->RelationshipGroup(), 4);
  Tick({s});
  EXPECT_EQ(DummyOf(s), first) << "one dummy at a time";

  // Counts start from zero here, so the later total of 2 is this death plus the quick spawner's.
  WorldEntityTally::ResetCounts();
  HealthComponent::Kill(first);
  first->Remove();
  EXPECT_EQ(s->Dummy(), kNoEntityHandle);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::TargetDummy).acted, 1u) << "the battle's tally: a death";
  EXPECT_NEAR(s->RespawnAt(), g_FrameTimer.gameTime + 3.0, 1e-9);
  // The 10 second limit ends the loop if no replacement ever comes; the check after it then fails.
  const f64 died = g_FrameTimer.gameTime;
  while (!DummyOf(s) && g_FrameTimer.gameTime < died + 10.0) Tick({s});
  // The clock is seen only every 0.05 s, so the new dummy may show up one step late, at up to 3.05
  // s; the last 0.001 is for rounding.
  EXPECT_NEAR(g_FrameTimer.gameTime - died, 3.0, 0.051);

  // With no respawn time the next think replaces it.
  TargetDummy* quick = Spawner("quick", Vec3(50, 0, 0));
  // A step of 0.25 is longer than the shared 0.2 s spacing, so the dummy spawned just before
  // cannot delay this one. It stands at x = 50, clear of the first spawner.
  Tick({quick}, 0.25);
  EngineEntity* dummy = DummyOf(quick);
  ASSERT_NE(dummy, nullptr);
  HealthComponent::Kill(dummy);
  dummy->Remove();
  Tick({quick}, 0.25);
  EXPECT_NE(DummyOf(quick), nullptr);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::TargetDummy).acted, 2u);
  WorldEntityTally::ResetCounts();

  // The spawner takes its dummy with it.
  EngineEntity* last = DummyOf(quick);
  quick->Remove();
  EXPECT_TRUE(last->IsRemoved());
}

TEST_F(TargetDummyTest, SpawnersDueAtOnceFillTheirSpotsAtLeastAFifthOfASecondApart) {
  std::vector<TargetDummy*> spawners;
  // The dummies reach 1 to either side on x, so at 20 apart no spawner's spot is blocked by a
  // neighbour and only the spacing delays them.
  for (int i = 0; i < 10; ++i) spawners.push_back(Spawner("quick", Vec3(20.0f * static_cast<f32>(i), 0, 0)));
  std::vector<f64> times;
  // Ten spawns have nine gaps of 0.2 s, or 1.8 s; 60 steps of 0.05 s give 3 s, enough even when a
  // gap is rounded up to the next step.
  for (int step = 0; step < 60 && times.size() < 10; ++step) {
    const size_t before = times.size();
    Tick(spawners);
    size_t alive = 0;
    for (TargetDummy* s : spawners) alive += DummyOf(s) != nullptr;
    // Dummies are not killed here, so the number alive is the number spawned so far and may grow
    // by one per step.
    ASSERT_LE(alive, before + 1) << "one spawn per think at most";
    if (alive > before) times.push_back(g_FrameTimer.gameTime);
  }
  ASSERT_EQ(times.size(), 10u);
  // The small slack covers the rounding from adding 0.05 over and over.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.2 - 1e-9) << i;
}

TEST_F(TargetDummyTest, ABlockedSpotRetriesEveryHalfSecond) {
  TargetDummy* s = Spawner("quick", Vec3(0, 0, 0));
  // A body centred on the spawner's spot overlaps the bounds the dummy would take.
  RigidObject* parked = Physics::CreateBoxObject(physics, Vec3(1, 1, 1), Pose{Vec3(0, 0, 0), Quat::Identity()},
                                                 Vec3::One(), true, nullptr, 1, 3, Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(parked, nullptr);
  Tick({s});
  EXPECT_EQ(DummyOf(s), nullptr);
  // Blocked at 10.05, so the next try is due at 10.55. The ticks below land at 10.35, 10.45 and
  // 10.60: the body goes after the first, the second is still too early, and the third spawns.
  EXPECT_NEAR(s->RespawnAt(), g_FrameTimer.gameTime + 0.5, 1e-9);
  Tick({s}, 0.3);
  EXPECT_EQ(DummyOf(s), nullptr);
  parked->Destroy();
  Tick({s}, 0.1);
  EXPECT_EQ(DummyOf(s), nullptr) << "the retry waits its half second";
  Tick({s}, 0.15);
  EXPECT_NE(DummyOf(s), nullptr);
}

TEST_F(TargetDummyTest, NothingSpawnsWhileAiThinkIsOffOrTheEntitiesAreInactive) {
  TargetDummy* s = Spawner("quick", Vec3(0, 0, 0));
  CVar* aiThink = CVar::Find(StringView("ai_think"));
  ASSERT_NE(aiThink, nullptr);
  // Each switch is turned off while the other stays on, so either one alone must stop the spawn.
  // The steps of a whole second rule out a delay as the cause.
  aiThink->SetInt(0);
  Tick({s}, 1.0);
  EXPECT_EQ(DummyOf(s), nullptr);
  aiThink->SetInt(1);
  s_active = false;
  Tick({s}, 1.0);
  EXPECT_EQ(DummyOf(s), nullptr);
  s_active = true;
  // A step of 0.01 is enough, so the thinks while switched off did not push the spawn time back.
  Tick({s}, 0.01);
  EXPECT_NE(DummyOf(s), nullptr) << "back on: at once";
}

// Outside a battle the spawner is dressed by its class hooks: the preview hangs a plain entity with the
// dummy's model and takes its bounds; the precache names that model and the dummy's definitions; a car
// part standing for the spawner gets a placement box of the dummy's bounds. In the level editor the
// spawner shows its preview as it spawns.
// The class preview row as start-up registers it (the world entity classes' registration is checked
// with it); each test process registers it for itself.
const DefPreviewHookRow* TargetDummyPreviewRow() {
  // Looks first, so several tests in one process can ask for the row without registering it twice.
  if (!DefPreviewHooks::Find(TargetDummy::s_class))
    DefPreviewHooks::Register(TargetDummy::s_class, {&TargetDummy::CreatePreview, &TargetDummy::PrecachePreview,
                                                     &TargetDummy::CreateReplaceablePhysics});
  return DefPreviewHooks::Find(TargetDummy::s_class);
}

TEST_F(TargetDummyTest, PreviewsShowTheDummyAndAPartStandingForTheSpawnerGetsItsBox) {
  const DefPreviewHookRow* hooks = TargetDummyPreviewRow();
  ASSERT_TRUE(hooks && hooks->spawnPreview && hooks->precache && hooks->editorBounds);

  const EntityDef* spawnerDef = defs.Find(entitytest::Name("spawner"));
  TargetDummy* s = Spawner("spawner", Vec3(5, 0, 0));
  // Spawning already gave the spawner its bounds; they are emptied so that the check below can
  // pass only if the preview sets them again.
  s->m_localBoundsMin = s->m_localBoundsMax = Vec3();
  hooks->spawnPreview(*s, *spawnerDef->scriptTable, 0);
  EngineEntity* shown = s->FirstChild();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->NextSibling(), nullptr);
  EXPECT_FALSE(shown->IsA(Dummy::s_class)) << "a plain entity, not a dummy";
  ASSERT_NE(shown->m_renderModel, nullptr);
  EXPECT_EQ(shown->m_renderModel->name, entitytest::Name("models/dummy"));
  EXPECT_EQ(s->LocalBoundsMin(), Vec3(-1.0f, -2.0f, -3.0f)) << "the spawner takes the preview's bounds";
  TargetDummy* blank = Spawner("quick", Vec3(9, 0, 0));
  // The table passed in decides, not the spawner's own definition: this one was made from "quick",
  // which has a dummy with a model, yet shows nothing.
  hooks->spawnPreview(*blank, *defs.Find(entitytest::Name("shapeless"))->scriptTable, 0);
  EXPECT_EQ(blank->FirstChild(), nullptr) << "no model, no preview";

  PreservedAssetSet set;
  // dummy_def's class is Dummy, which has no handler of its own, so its record arrives through the
  // handler of the base class.
  PrecacheHandlerTable::Register(BaseEntity::s_class, &RecordPrecache);
  s_precached.clear();
  hooks->precache(set, *spawnerDef);
  EXPECT_NE(std::find(set.models.begin(), set.models.end(), entitytest::Name("models/dummy")), set.models.end());
  // Exactly one entry: the preview's precache follows the spawner to its dummy without recording
  // the spawner itself.
  EXPECT_EQ(s_precached, (std::vector<u32>{entitytest::Name("dummy_def")}));
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);

  RecordingAttractions attractions;
  // The installed pointer is to a local, so it is taken out again as soon as both parts have been
  // set up.
  AttractionPhysics::Install(&attractions);
  Transform t = Transform::Identity();
  EngineEntity* part = world.Container().CreateEntity(defs.Find(entitytest::Name("stand_in_part")), BaseEntity::s_class,
                                                      entitytest::MakeGuid(++seed), 0, 3, nullptr, t, 0, nullptr, false);
  EngineEntity* bad = world.Container().CreateEntity(defs.Find(entitytest::Name("shapeless_part")),
                                                     BaseEntity::s_class, entitytest::MakeGuid(++seed), 0, 3, nullptr,
                                                     t, 0, nullptr, false);
  ASSERT_TRUE(part && bad);
  EXPECT_TRUE(SetupReplaceableSpawnPhysics(*part));
  EXPECT_FALSE(SetupReplaceableSpawnPhysics(*bad)) << "a spawner with no valid bounds gives no body";
  AttractionPhysics::Install(nullptr);
  // The shapeless part never got as far as asking for a box.
  ASSERT_EQ(attractions.boxes.size(), 1u);
  EXPECT_EQ(attractions.boxes[0].entity, part);
  EXPECT_EQ(attractions.boxes[0].min, Vec3(-1.0f, -2.0f, -3.0f));
  EXPECT_EQ(attractions.boxes[0].max, Vec3(1.0f, 2.0f, 3.0f));

  // The flag is global and matters only while the spawner spawns, so it is on for just that one
  // call.
  EngineFlags::SetEditorMode(true);
  TargetDummy* edited = Spawner("spawner", Vec3(20, 0, 0));
  EngineFlags::SetEditorMode(false);
  ASSERT_NE(edited->FirstChild(), nullptr) << "the editor shows what will spawn there";
  EXPECT_EQ(edited->FirstChild()->m_renderModel->name, entitytest::Name("models/dummy"));
}

// A spawner of a design that loads keeps a car of it: its bounds are the design's box widened by 0.25
// on x and z and stood on 0, the car stands on the bottom centre of those bounds with the spawner's
// rotation and scale and fades in over a second; the design is the only thing precached. A design
// that does not load leaves the `def` dummies. The part standing for it gets a box widened by 0.75.
TEST_F(TargetDummyTest, ASpawnerOfADesignKeepsACarOfItOnTheBottomCentreOfItsBounds) {
  // Registers the hooks when this test runs alone; the placement box and the preview below depend
  // on them.
  ASSERT_NE(TargetDummyPreviewRow(), nullptr);
  RecordingDesigns designs;
  designs.dummyDef = defs.Find(entitytest::Name("dummy_def"));
  // Has to be in place before the first spawner, which takes its design while it spawns.
  CarDesignServices::Install(&designs);
  {
    TargetDummy* s = Spawner("car_spawner", Vec3(10, 0, 0));
    s->SetRelationshipGroup(2);
    EXPECT_EQ(designs.references, 1) << "the spawner holds its design";
    // On x, -1 - 0.25 = -1.25 and 3 + 0.25 = 3.25; on z, 2 + 0.25 = 2.25 to either side. On y the
    // height from -1 to 5 is kept but moved up to 0 .. 6.
    EXPECT_EQ(s->SpawnBoundsMin(), Vec3(-1.25f, 0.0f, -2.25f));
    EXPECT_EQ(s->SpawnBoundsMax(), Vec3(3.25f, 6.0f, 2.25f));
    Tick({s});
    ASSERT_EQ(designs.spawnedAt.size(), 1u);
    // The middle of -1.25 .. 3.25 is 1, which added to the spawner's x of 10 gives 11.
    EXPECT_EQ(designs.spawnedAt[0].position, Vec3(11.0f, 0.0f, 0.0f)) << "the bottom centre of the bounds";
    EngineEntity* car = DummyOf(s);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(designs.fades.size(), 1u);
    EXPECT_EQ(designs.fades[0], std::make_pair(car, 1.0f));
    EXPECT_EQ(static_cast<BaseEntity*>(car)->RelationshipGroup(), 2);
    HealthComponent::Kill(car);
    // The death alone is enough: the spawner gives up a killed car without waiting for it to be
    // removed.
    EXPECT_EQ(DummyOf(s), nullptr);
    // 1.1 s passes both the respawn time of 1 and the shared spacing.
    Tick({s}, 1.1);
    EXPECT_EQ(designs.spawnedAt.size(), 2u) << "the next car a respawn time after the death";

    PreservedAssetSet set;
    PrecacheHandlerTable::Register(BaseEntity::s_class, &RecordPrecache);
    s_precached.clear();
    TargetDummy::Precache(set, *defs.Find(entitytest::Name("car_spawner")), nullptr);
    PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
    EXPECT_EQ(designs.designPrecaches, 1);
    // The definition also names dummy_def, which is left out because the design loads; only the
    // spawner's own record remains.
    EXPECT_EQ(s_precached, (std::vector<u32>{entitytest::Name("car_spawner")})) << "no dummy definition";

    RecordingAttractions attractions;
    AttractionPhysics::Install(&attractions);
    Transform t = Transform::Identity();
    EngineEntity* part = world.Container().CreateEntity(defs.Find(entitytest::Name("car_part")), BaseEntity::s_class,
                                                        entitytest::MakeGuid(++seed), 0, 3, nullptr, t, 0, nullptr,
                                                        false);
    EXPECT_TRUE(SetupReplaceableSpawnPhysics(*part));
    AttractionPhysics::Install(nullptr);
    ASSERT_EQ(attractions.boxes.size(), 1u);
    // 0.75 beyond the design on x and z, so -1 becomes -1.75 and 3 becomes 3.75. The y range is
    // the same 0 .. 6 as the spawn bounds.
    EXPECT_EQ(attractions.boxes[0].min, Vec3(-1.75f, 0.0f, -2.75f));
    EXPECT_EQ(attractions.boxes[0].max, Vec3(3.75f, 6.0f, 2.75f));

    // The editor's preview: the placeholder hangs with its bottom on the spawner's origin.
    EngineFlags::SetEditorMode(true);
    TargetDummy* edited = Spawner("car_spawner", Vec3(30, 0, 0));
    EngineFlags::SetEditorMode(false);
    ASSERT_NE(edited->FirstChild(), nullptr);
    // The design's lowest point is y = -1, so it is lifted by 1. Unlike the spawned car's
    // position, x stays at 0.
    EXPECT_EQ(edited->FirstChild()->GetLocalTransform().position, Vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(edited->LocalBoundsMax(), Vec3(3.25f, 6.0f, 2.25f));
    PreservedAssetSet previewSet;
    TargetDummy::PrecachePreview(previewSet, *defs.Find(entitytest::Name("car_spawner")));
    EXPECT_EQ(designs.placeholderPrecaches, 1) << "a design's preview loads the placeholder's assets";

    // A design that does not load: dummies of `def`, not cars.
    TargetDummy* plain = Spawner("lost_design", Vec3(50, 0, 0));
    // Set only now, so the count of 1 below also shows that the two cars spawned while the skin
    // was 0 were given none.
    designs.rankedSkin = entitytest::Name("gold");
    Tick({plain}, 0.5);
    EngineEntity* dummy = DummyOf(plain);
    ASSERT_NE(dummy, nullptr);
    EXPECT_TRUE(dummy->IsA(Dummy::s_class));
    // Still the two cars from before: the fallback dummy did not go through the design service.
    EXPECT_EQ(designs.spawnedAt.size(), 2u);
    ASSERT_EQ(designs.skinned.size(), 1u) << "the spawner's ranked-event skin goes to its dummy";
    EXPECT_EQ(designs.skinned[0], std::make_pair(dummy, entitytest::Name("gold")));

    s->Remove();
    edited->Remove();
  }
  // Runs while the services are still installed, so any release that waits for the entities'
  // deletion reaches them and is counted.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(designs.references, 0) << "a spawner lets its design go with it; lookups hold none";
  CarDesignServices::Install(nullptr);
}

TEST_F(TargetDummyTest, ADefinitionWithoutModelIsRefusedAndCyclesStopThePrecacheChain) {
  // Created before the spawner, because the error is logged while it spawns.
  TestLog log;
  TargetDummy* s = Spawner("shapeless", Vec3(0, 0, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "shapeless: Invalid def or design!"));
  // With thinking off it never gets to try a spawn.
  EXPECT_FALSE(s->IsThinkEnabled());

  // Two spawner definitions naming each other: each is precached once, then the walk stops.
  PrecacheHandlerTable::Register(BaseEntity::s_class, &RecordPrecache);
  // With this handler the walk from loop_a enters loop_b's Precache, which leads back to loop_a.
  // Nothing but the check for definitions already visited ends that; without it the calls would go
  // round without end.
  PrecacheHandlerTable::Register(TargetDummy::s_class, &TargetDummy::Precache);
  PreservedAssetSet set;
  s_precached.clear();
  TargetDummy::Precache(set, *defs.Find(entitytest::Name("loop_a")), nullptr);
  EXPECT_EQ(s_precached, (std::vector<u32>{entitytest::Name("loop_a"), entitytest::Name("loop_b")}));
  s_precached.clear();
  // A chain that starts at a definition that is not a spawner is just that one definition.
  TargetDummy::PrecacheDefinitionChain(set, *defs.Find(entitytest::Name("dummy_def")));
  EXPECT_EQ(s_precached, (std::vector<u32>{entitytest::Name("dummy_def")}));
  // The handler table is global, so both entries are cleared for the tests that follow.
  PrecacheHandlerTable::Register(TargetDummy::s_class, nullptr);
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
}

}  // namespace
}  // namespace Game_WorldEntities_TargetDummy_test
