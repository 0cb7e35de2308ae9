// The model and particle-effect load records live in dense slots: growth and removals move them, and
// every move must carry the record's counted reference, its callbacks and its parameters to the right
// entity, release nothing twice and lose nothing.
#include <map>
#include <string>
#include <vector>

#include "../Renderer/FakeParticles.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_LoadComponentStorage_test {
namespace {

using particletest::FakeParticles;

// Fills the storages with many records at once and then punches holes in them, so that both ways
// of moving a record are used.
class LoadStorages : public SceneFixture {
 protected:
  // Entities past the first capacity chunk, so that the records are moved by growth too.
  std::vector<ModelEntity*> Spawn(u32 count) {
    // The index i also appears in the name, "e0", "e1" and so on, and the tests use it to tell
    // which data belongs to which entity.
    std::vector<ModelEntity*> out;
    for (u32 i = 0; i < count; ++i) out.push_back(CreateModelEntity(("e" + std::to_string(i)).c_str()));
    return out;
  }
  // Every third entity goes, through the removal sweep that drops its components.
  void RemoveEveryThird(const std::vector<ModelEntity*>& all) {
    // Takes indices 0, 3, 6 and so on: 234 of 700, or 100 of 300. The list keeps their pointers,
    // so callers must skip i % 3 == 0 afterwards.
    for (u32 i = 0; i < all.size(); i += 3) all[i]->Remove();
    world.Container().SweepPendingDeletes();
  }
};

// The callback is a plain function and cannot capture the test's map, so it reaches it through
// this pointer. It is set only around the frame that completes the loads; a callback run earlier,
// such as during the removal sweep, would dereference null.
std::map<EngineEntity*, u64>* s_calls = nullptr;
void NoteCall(EngineEntity* e, ModelLoadCallback& self) { (*s_calls)[e] = self.value; }

TEST_F(LoadStorages, ModelRecordsKeepTheirReferenceAndCallbacksAcrossGrowthAndRemoval) {
  RenderModel& car = models.Add("models/car", 1, 0);
  // While the model is still loading, SetModel leaves a load record behind for each entity.
  car.state = RENDER_MODEL_LOADING;
  const std::vector<ModelEntity*> all = Spawn(700);
  for (u32 i = 0; i < all.size(); ++i) {
    all[i]->SetModel(car.name, SkinRequest{}, true);
    // The value 1000 + i ties each callback to its entity, so a record moved without it, or with
    // another's, shows up below.
    ASSERT_TRUE(AddModelLoadCallback(all[i], ModelLoadCallback{&NoteCall, nullptr, 1000 + i}));
  }
  auto* store = EngineStorageOf<EntityModelLoadComponent>(world);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Count(), 700u);
  EXPECT_EQ(models.refs[&car], 700) << "one reference per record, none lost or doubled by growth";
  RemoveEveryThird(all);
  EXPECT_EQ(store->Count(), 466u);
  EXPECT_EQ(models.refs[&car], 466);
  for (const EntityModelLoadComponent& r : store->Records()) {
    ASSERT_TRUE(r.entity);
    // Looking up by entity must end at this very record; an index not updated after a move would
    // give another address.
    EXPECT_EQ(FindEngineComponent<EntityModelLoadComponent>(r.entity), &r) << "the map follows the moved records";
  }

  std::map<EngineEntity*, u64> calls;
  s_calls = &calls;
  car.state = RENDER_MODEL_LOADED;
  Frame();
  s_calls = nullptr;
  EXPECT_EQ(store->Count(), 0u);
  ASSERT_EQ(calls.size(), 466u);
  for (u32 i = 0; i < all.size(); ++i) {
    if (i % 3 == 0) continue;
    EXPECT_EQ(calls[all[i]], 1000 + i) << "entity " << i << " ran its own callback";
    EXPECT_FALSE(all[i]->IsModelLoading());
    EXPECT_EQ(all[i]->m_renderModel, &car);
  }
  // The count does not drop when the records go: each record's reference has become its entity's
  // own.
  EXPECT_EQ(models.refs[&car], 466) << "only the entities' own references stay";
}

TEST_F(LoadStorages, EffectRecordsKeepTheirEffectAndParametersAcrossGrowthAndRemoval) {
  FakeParticles particles;
  ParticleEffect fire{Name("effects/fire"), false};
  const std::vector<ModelEntity*> all = Spawn(300);
  for (u32 i = 0; i < all.size(); ++i) {
    Vec4 params[4];
    // The last component carries the index. The array ends with each pass, so the value can come
    // back later only from the record's own copy.
    params[3] = Vec4(0, 0, 0, static_cast<f32>(i));
    ASSERT_TRUE(BeginParticleEffectLoad(all[i], &fire, params));
  }
  auto* store = EngineStorageOf<ParticleEffectLoadComponent>(world);
  ASSERT_TRUE(store);
  EXPECT_EQ(particles.refs[&fire], 300);
  RemoveEveryThird(all);
  EXPECT_EQ(store->Count(), 200u);
  EXPECT_EQ(particles.refs[&fire], 200);

  fire.loaded = true;
  UpdateParticleEffectLoads(world);
  EXPECT_EQ(store->Count(), 0u);
  // Unlike the models above, a finished effect load leaves no reference behind.
  EXPECT_EQ(particles.refs[&fire], 0);
  for (u32 i = 0; i < all.size(); ++i) {
    if (i % 3 == 0) continue;
    ASSERT_EQ(all[i]->effectsLoaded.size(), 1u) << i;
    EXPECT_EQ(all[i]->effectsLoaded[0].second, static_cast<f32>(i)) << "entity " << i << " got its own parameters";
    EXPECT_FALSE(all[i]->HasComponent(ParticleEffectLoadComponent::s_typeId));
  }
}

// The dump shows the dense form: slot and entity, and pages of the first capacity (512 model records,
// 256 effect records).
TEST_F(LoadStorages, DumpsGiveSlotsAndPagesOfTheFirstCapacity) {
  RenderModel& car = models.Add("models/car", 1, 0);
  car.state = RENDER_MODEL_LOADING;
  FakeParticles particles;
  ParticleEffect fire{Name("effects/fire"), false};
  // One more than the 512 model records of a page, so the model dump must report two pages.
  const std::vector<ModelEntity*> all = Spawn(513);
  for (ModelEntity* e : all) e->SetModel(car.name, SkinRequest{}, true);
  for (u32 i = 0; i < 2; ++i) BeginParticleEffectLoad(all[i], &fire, nullptr);
  auto* modelStore = EngineStorageOf<EntityModelLoadComponent>(world);
  auto* effects = EngineStorageOf<ParticleEffectLoadComponent>(world);
  EXPECT_GE(effects->MapCapacity(), 256u);
  struct Case {
    ComponentStorage* storage;
    const char* name;
    int count, pages;
  };
  for (const Case& c :
       {Case{modelStore, "EntityModelLoadComponent", 513, 2}, Case{effects, "ParticleEffectLoadComponent", 2, 1}}) {
    LogCapture log;
    c.storage->Dump();
    const auto lines = log.Lines();
    // A heading, one line per record and the closing line: count + 2.
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.count + 2)) << c.name;
    EXPECT_EQ(lines[1].second.rfind("Slot 0; entity ", 0), 0u) << lines[1].second;
    EXPECT_NE(lines[1].second.find("'e0'"), std::string::npos) << lines[1].second;
    EXPECT_EQ(lines.back().second, std::string("********** End dumping ") + c.name + ". total components " +
                                       std::to_string(c.count) + ". pageCount " + std::to_string(c.pages) +
                                       ". ***********");
  }
  // Both loads are still pending here, so removing the entities must itself release the references
  // of the records.
  for (ModelEntity* e : all) e->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(particles.refs[&fire], 0);
  EXPECT_EQ(models.refs[&car], 0);
}

}  // namespace
}  // namespace Engine_Entity_LoadComponentStorage_test

}  // namespace entitytest
