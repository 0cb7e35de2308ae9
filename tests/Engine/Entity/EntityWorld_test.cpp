/*
 * Exercises entity worlds from start to shutdown, together with the engine classes and console
 * variables they use. The stage tests build a world from a setup of three tagged systems, which
 * write their init, update and shutdown calls into one shared log that is then compared in order.
 * The component tests work on the fixture's bare world: an entity is removed first and its records
 * go only when the pending deletes are swept, so both moments are checked. The later tests create
 * entities from definitions and look at their class, action rows and starting values.
 */
#include "Engine/Entity/EntityWorld.h"

#include <string>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Entity/EngineComponents.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityWorld_test {
namespace {

// Shared by all NamedSystem objects, so tests clear it between steps to see just the calls of the
// next one.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

class NamedSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  void Initialize(EntityWorld&) override { Calls().push_back("init " + tag); }
  void Shutdown(EntityWorld&) override { Calls().push_back("shutdown " + tag); }
  void Update(const WorldSystemContext& c) override { Calls().push_back(tag + "/" + std::to_string(c.phase)); }
  std::string tag;
};
}  // namespace
DURN_RTTI_CLASS(NamedSystem, EntityWorldSystem);
namespace {

// The stage records keep the order given here, which matters when a system names the same stage
// twice.
NamedSystem* MakeSystem(const char* tag, std::initializer_list<WorldSystemStage> stages) {
  NamedSystem* s = static_cast<NamedSystem*>(Rtti::Factory<NamedSystem>());
  s->tag = tag;
  for (const WorldSystemStage& st : stages) s->m_stages.PushBack(st);
  return s;
}

struct StagedSetup : WorldSetup {
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    // Each record reads stage, phase, priority. The systems are created in an order that differs
    // from their priorities, so creation order and stage order can be told apart.
    systems.PushBack(MakeSystem("late", {{1, 0, 3}, {0, 1, 0}}));
    systems.PushBack(MakeSystem("early", {{1, 0, -5}, {2, 0, 9}, {2, 0, -9}}));
    systems.PushBack(MakeSystem("first", {{0, 0, 0}}));
  }
};

class EntityWorldTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    // Has to follow the base SetUp, which resets the class registry and would drop this class
    // again.
    Rtti::RegisterClass(&NamedSystem::s_class);
    Calls().clear();
  }
  // The unchecked cast holds only for lists filled by StagedSetup, whose systems are all
  // NamedSystem objects.
  static std::vector<std::string> Tags(const Vector<EntityWorldSystem*>& list) {
    std::vector<std::string> out;
    for (EntityWorldSystem* s : list) out.push_back(static_cast<NamedSystem*>(s)->tag);
    return out;
  }
};

TEST_F(EntityWorldTest, StageListsOrderBySignedPriorityAndTakeTheFirstRecord) {
  EntityWorld w;
  StagedSetup setup;
  w.Init(nullptr, &setup);
  using S = std::vector<std::string>;
  // Priority -5 comes before 3 although "late" was created first. An unsigned comparison would
  // turn -5 into a huge number and swap the two.
  EXPECT_EQ(Tags(w.StageList(EntityWorld::STAGE1)), (S{"early", "late"}));
  // The system has two records for stage 2, with priorities 9 and -9, but it is listed once, so it
  // would run once per stage.
  EXPECT_EQ(Tags(w.StageList(EntityWorld::STAGE2)), (S{"early"}));
  EXPECT_EQ(Tags(w.StageList(EntityWorld::STAGE0_PHASE0)), (S{"first"}));
  EXPECT_EQ(Tags(w.StageList(EntityWorld::STAGE0_PHASE1)), (S{"late"}));
  EXPECT_TRUE(w.StageList(EntityWorld::STAGE3).Empty());
  // Initialization follows the order of creation, not the priorities.
  EXPECT_EQ(Calls(), (S{"init late", "init early", "init first"}));
  Calls().clear();
  // Runs the systems of this one list; the "1" in the log is the phase handed over in the context.
  w.RunStage(EntityWorld::STAGE0_PHASE1, 0.1f);
  EXPECT_EQ(Calls(), (S{"late/1"}));
  Calls().clear();
  w.Shutdown();
  // Shutdown goes in creation order as well, not in reverse, so a system cannot count on those
  // created before it still being up.
  EXPECT_EQ(Calls(), (S{"shutdown late", "shutdown early", "shutdown first"}));
}

TEST_F(EntityWorldTest, BareWorldHasNoSystemsButRunsEntities) {
  EXPECT_TRUE(world.Systems().Empty());
  for (u32 l = 0; l < EntityWorld::kStageLists; ++l) EXPECT_TRUE(world.StageList(l).Empty());
  TestEntity* e = Create("e");
  e->SetThinkEnabled(true);
  NextFrame();
  EntityContainer::UpdateThinks(0.1f);
  EXPECT_EQ(e->thinks, 1);
  e->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(world.Container().LiveCount(), 0u);
}

// Each world gets one storage per engine component kind, the sound emitter's in the per-frame list;
// the sweep asks the storages of an entity's components to drop them.
TEST_F(EntityWorldTest, EveryWorldGetsTheEngineStorages) {
  RegisterEngineModule();  // a second call changes nothing
  EXPECT_EQ(ComponentKinds::Count(), 11u);
  EXPECT_EQ(world.Storages().all.Size(), 11u);
  ASSERT_EQ(world.Storages().perFrame.Size(), 1u);
  EXPECT_EQ(world.Storages().perFrame[0].kind, &SoundEmitter::s_kind);
  EXPECT_TRUE(world.Storages().second.Empty());
  // The ids checked here and below are the two ends of the range: 11 kinds take the ids 0 to 10.
  EXPECT_EQ(EntityModelLoadComponent::s_typeId, 0u);
  EXPECT_EQ(AnimatedEntityProxyComponent::s_typeId, 10u);
  EXPECT_STREQ(NameTable::GetText(RigidObjectComponent::s_kind.nameId), "RigidObjectComponent");
  TestEntity* e = Create("e");
  // Storage hands back a general storage, so the type id and the component named in the cast must
  // agree; nothing checks it at run time.
  auto* rigid =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world.Storage(RigidObjectComponent::s_typeId));
  rigid->Create(e);
  EXPECT_TRUE(e->HasComponent(RigidObjectComponent::s_typeId));
  e->Remove();
  EXPECT_EQ(rigid->Size(), 1u) << "components stay until the sweep";
  SweepPendingDeletes();
  EXPECT_EQ(rigid->Size(), 0u);
}

// Physics records come and go with every shot's projectile: they are pooled, and the place of a
// record whose entity went serves the next one without another block.
TEST_F(EntityWorldTest, APhysicsRecordTakesThePlaceOfOneWhoseEntityWent) {
  auto* rigid =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world.Storage(RigidObjectComponent::s_typeId));
  ASSERT_NE(rigid->Pool(), nullptr);
  EXPECT_STREQ(rigid->Pool()->Name(), "EntityComponent/RigidObjectComponent");
  TestEntity* first = Create("first");
  TestEntity* kept = Create("kept");
  RigidObjectComponent* gone = rigid->Create(first);
  RigidObjectComponent* stays = rigid->Create(kept);
  // Gives the record some content, so that a reused place which was not constructed again would
  // show up below.
  gone->touching.PushBack(kept->Handle());
  // Counted once both records exist, so any later growth means the freed place was not used.
  const u64 blocks = rigid->Pool()->BlockCount();
  first->Remove();
  SweepPendingDeletes();
  TestEntity* next = Create("next");
  RigidObjectComponent* fresh = rigid->Create(next);
  // The same address proves the reuse; the checks after it prove that the content did not survive.
  EXPECT_EQ(fresh, gone);
  EXPECT_TRUE(fresh->touching.Empty()) << "the record is made anew in its place";
  EXPECT_EQ(fresh->mainBody, nullptr);
  EXPECT_EQ(rigid->Find(kept), stays);
  EXPECT_EQ(rigid->Pool()->BlockCount(), blocks);
  // GetRigidObject returns the record the entity already has and does not add a second one.
  EXPECT_EQ(kept->GetRigidObject(), stays);
}

// The room kept for the shots alive at once: as many entities take their physics records without
// growing the storage's slots or index, and each finds its own record after.
TEST_F(EntityWorldTest, PhysicsRecordsWithinTheKeptRoomTakeNoHeapBlock) {
  auto* rigid =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world.Storage(RigidObjectComponent::s_typeId));
  constexpr u32 kShots = 100;
  std::vector<TestEntity*> shots;
  // The entities and their names are made before the allocation count is read, because making them
  // may allocate too.
  for (u32 i = 0; i < kShots; ++i) shots.push_back(Create(("shot" + std::to_string(i)).c_str()));
  // Getting the record creates it on first use, so this one call takes the block outside the
  // measured part.
  shots[0]->GetRigidObject();  // the pool's first block
  rigid->KeepRoom(kShots);
  rigid->KeepRoom(kShots / 2);  // a smaller count keeps the room
  EXPECT_GE(rigid->Room(), kShots);
  // The counter belongs to this thread, so allocations made by other threads do not disturb the
  // comparison.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (TestEntity* e : shots) e->GetRigidObject();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // The first shot asked for its record twice, before and inside the counted loop, and still owns
  // just one: 100 shots, 100 records.
  EXPECT_EQ(rigid->Size(), kShots);
  for (TestEntity* e : shots) EXPECT_EQ(rigid->Find(e), e->GetRigidObject());
}

TEST_F(EntityWorldTest, ShuttingDownAViewWorldLeavesTheMainWorld) {
  EntityWorld view;
  view.Init(nullptr, nullptr);
  ASSERT_EQ(EntityWorld::All().Size(), 2u);
  TestEntity* mine = Create("main");
  TestEntity* theirs = Create("view", Guid(), nullptr, &view);
  // Copied while the entity is alive, since the shutdown destroys it and the pointer must not be
  // used after that.
  const EntityHandle h = theirs->Handle();
  view.Shutdown();
  // No sweep is called here: shutting the world down is enough to take its entities out of the
  // shared id table.
  EXPECT_EQ(EntityIdTable::Get(h), nullptr);
  EXPECT_EQ(EntityIdTable::Get(mine->Handle()), mine);
  ASSERT_EQ(EntityWorld::All().Size(), 1u);
  EXPECT_EQ(EntityWorld::All()[0], &world);
}

}  // namespace
}  // namespace Engine_Entity_EntityWorld_test

}  // namespace entitytest

#include "Engine/Entity/EngineVariables.h"
#include "Engine/Entity/SceneEntities.h"
#include "Core/Console/CVar.h"

namespace entitytest {
namespace Engine_Entity_EntityWorld_test {
namespace {

// Records each reported model with its skin data, in the order of the calls.
struct Models : ResourceCollector {
  void AddModel(u32 model, const SkinRequest& skin) override { seen.push_back({model, skin.skin, skin.mode}); }
  struct Seen {
    u32 model, skin, mode;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
};

TEST_F(EntityWorldTest, EngineClassesRegisterInTheirTreeWithTheirHooks) {
  // Read before the call below. The fixture's setup has the engine classes registered already, so
  // the count must not move.
  const u16 before = static_cast<u16>(ClassRegistry::Count());
  RegisterEngineModule();
  EXPECT_EQ(ClassRegistry::Count(), before) << "a second call registers nothing";
  EXPECT_TRUE(PointLight::s_class.IsA(LightEntity::s_class));
  EXPECT_TRUE(BoxLocalReflectionProbeEntity::s_class.IsA(EnvironmentEntity::s_class));
  EXPECT_FALSE(DecalEntity::s_class.IsA(LightEntity::s_class));
  EXPECT_EQ(ClassRegistry::FindByName("SphericalLocalReflectionProbeEntity"),
            &SphericalLocalReflectionProbeEntity::s_class);
  EXPECT_EQ(DecalEntity::s_class.alignment, 16u);
  // Without a factory the base class cannot be created by itself, only classes derived from it.
  EXPECT_EQ(EntityWorldSystem::s_class.factory, nullptr);
  EXPECT_EQ(PreloadHooks::Get(DecalEntity::s_class.Id()), &CollectModels);
  EXPECT_EQ(PreloadHooks::Get(WeatherConditionsEntity::s_class.Id()), &WeatherConditionsEntity::Preload);
  // A class without a hook yields null, so a caller has to test the result before calling it.
  EXPECT_EQ(PreloadHooks::Get(EnvironmentEntity::s_class.Id()), nullptr);
  EXPECT_EQ(PreloadHooks::Get(EntityWorldSystem::s_class.Id()), nullptr);
  EntityDef def = MakeDef(DecalEntity::s_class, "decal_def");
  def.model = Name("models/crate");
  Models models;
  // Called without a level element, so the model can come only from the definition.
  PreloadHooks::Get(DecalEntity::s_class.Id())(models, def, nullptr);
  ASSERT_EQ(models.seen.size(), 1u);
  EXPECT_EQ(models.seen[0].model, def.model);
  // Effect entities come from their own pool; a level can make one.
  EngineEntity* effect = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                        Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(effect, nullptr);
  const EntityDef effectDef = MakeDef(EffectEntity::s_class, "effect_def");
  // The class passed in is just the expected base; the definition's class record decides what is
  // made, as the IsA check below shows.
  EngineEntity* e = world.Container().CreateEntity(&effectDef, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsA(EffectEntity::s_class));
  EXPECT_NE(EffectEntity::s_class.allocator, DefaultAllocator::Get());
}

// A level's action events show and hide a flare through its rows; its field row is no action.
TEST_F(EntityWorldTest, FlareRowsShowAndHideIt) {
  RegisterEngineModule();
  const EntityDef def = MakeDef(FlareEntity::s_class, "flare_def");
  EngineEntity* e = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), Name("flare"), 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->IsA(FlareEntity::s_class));
  FlareEntity* flare = static_cast<FlareEntity*>(e);
  struct Step {
    const char* action;
    // "Disable" comes twice in a row to show that the action sets the hidden flag and does not
    // toggle it.
    bool hidden;
  } const steps[] = {{"Disable", true}, {"Disable", true}, {"Enable", false}, {"Disable", true}, {"Enable", false}};
  for (const Step& s : steps) {
    // FireNow takes effect before it returns, so the flag can be read at once.
    ActionEventQueue::FireNow(flare, s.action, "");
    EXPECT_EQ((flare->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0, s.hidden) << s.action;
  }
  LogCapture log;
  ActionEventQueue::FireNow(flare, "start_disabled", "1");
  EXPECT_TRUE(log.Has(LOG_ERROR, "AcceptEvent: bad action name"));
  EXPECT_FALSE(flare->m_startDisabled) << "a field row is not written by an action";

  const PropertyTable* table = flare->GetPropertyTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 3u);
  const PropertyRow& field = table->rows[0];
  EXPECT_STREQ(field.name, "start_disabled");
  EXPECT_STREQ(field.member, "m_startDisabled");
  EXPECT_EQ(field.kind, PropertyKind::Bool);
  ASSERT_NE(field.field, nullptr);
  // The row holds a function that turns an object into the address of its member, so one static
  // table serves all flares.
  EXPECT_EQ(field.field(flare), &flare->m_startDisabled);
  EXPECT_STREQ(table->rows[1].member, "ActionEnable");
  EXPECT_STREQ(table->rows[2].member, "ActionDisable");
}

TEST(EngineVariables, RangesAndCallbacks) {
  EXPECT_FLOAT_EQ(EngineVariables::NearFadeTransparency(), 0.2f);
  // Above the range, so the value is held at the upper end, 2, where the rate factor is 1.0. The
  // lower end, 0, gives 0.5.
  Particles_RateFactorPreset.SetInt(5);
  EXPECT_EQ(Particles_RateFactorPreset.Int(), 2);
  EXPECT_FLOAT_EQ(EngineVariables::ParticleRateFactor(), 1.0f);
  Particles_RateFactorPreset.SetInt(0);
  EXPECT_FLOAT_EQ(EngineVariables::ParticleRateFactor(), 0.5f);
  // Console variables are global and this test has no fixture, so the values it changes are set
  // again before it ends.
  Particles_RateFactorPreset.SetInt(2);
  EXPECT_TRUE(Particles_RateFactorPreset.HasFlag(0x80));
  // Zero lies below the range and is raised to the smallest allowed time, 0.1.
  Engine_LodTransitionTime.SetFloat(0.0f);
  EXPECT_FLOAT_EQ(Engine_LodTransitionTime.Float(), 0.1f);
  Engine_LodTransitionTime.ResetToDefault();
  Engine_NearFadeTransparency.SetFloat(0.5f);
  EXPECT_FLOAT_EQ(EngineVariables::NearFadeTransparency(), 0.5f);
  // 0.5 as a half float: 2 to the power -1 with the bias of 15 gives exponent 14, and 14 shifted
  // left by 10 bits is 0x3800 with an empty mantissa.
  EXPECT_EQ(EngineVariables::NearFadeTransparencyHalf(), 0x3800);
  Engine_NearFadeTransparency.SetFloat(0.2f);
  EXPECT_STREQ(Engine_ShadowVisibilitySizeThreshold.DefaultText(), "0.005");
}

}  // namespace
}  // namespace Engine_Entity_EntityWorld_test

}  // namespace entitytest

namespace entitytest {
namespace Engine_Entity_EntityWorld_test {
namespace {

TEST_F(EntityFixture, AnimSequencersSpawnWithTheirAnimationAndDecalsWithTheUnitBox) {
  // The plain fixture registers only its own test classes by name, so the class this definition
  // points to is registered here.
  Rtti::RegisterClass(&AnimSequencer::s_class);
  const EntityDef def = MakeDef(AnimSequencer::s_class, "sequencer_def");
  EngineEntity* e = world.Container().CreateEntity(&def, AnimSequencer::s_class, Guid(), Name("seq"), 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  // The test never adds this component; creating the entity has to bring it along.
  const EntityAnimationComponent* anim = FindEngineComponent<EntityAnimationComponent>(e);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->blend, 1.0f);
  for (const EntityAnimationComponent::Slot& slot : anim->slots) {
    EXPECT_EQ(slot.weight, 1.0f);
    EXPECT_EQ(slot.time, 0.0f);
  }
  EXPECT_TRUE(static_cast<AnimSequencer*>(e)->m_sequenceEnabled);
  e->Remove();
  world.Container().SweepPendingDeletes();

  // Built directly, without a container or a definition, so the values below come from
  // construction alone.
  const DecalEntity decal;
  EXPECT_EQ(decal.m_localBoundsMin.x, -0.5f);
  EXPECT_EQ(decal.m_localBoundsMax.z, 0.5f);
  EXPECT_EQ(decal.m_presetIndex, -1);
  EXPECT_EQ(decal.m_secondIndex, -1);
}

}  // namespace
}  // namespace Engine_Entity_EntityWorld_test

}  // namespace entitytest
