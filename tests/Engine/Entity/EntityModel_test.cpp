// Render models of entities: items made from models, background loads with their fallback, skins,
// and bones checked against the pose (a bad index or name binds to bone 0 with an ERROR).
#include <algorithm>
#include <utility>
#include <vector>

#include "EntitySceneSupport.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);

namespace Engine_Entity_EntityModel_test {
namespace {

using EntityModelTest = SceneFixture;

TEST_F(EntityModelTest, AModelGivesAMeshItemWithTheModelsBoxAndSkin) {
  models.Add("models/car", 3, 2);
  ModelEntity* e = CreateModelEntity("car");
  e->SetModel(Name("models/car"), Skin("skin1"), false);
  ASSERT_TRUE(e->HasMeshItem());
  EXPECT_EQ(SceneItemKind(e->m_sceneItem), SCENE_KIND_MESHES_STATIC);
  EXPECT_EQ(e->GetSkinIndex(), 1);
  EXPECT_EQ(e->GetSkinName(), Name("skin1"));
  EXPECT_EQ(e->m_localBoundsMax, Vec3(1, 2, 3));
  EXPECT_EQ(e->PoseBoneCount(), 3);
  EXPECT_EQ(e->modelChanges, 1);
  const RenderModel* m = models.models[Name("models/car")].get();
  EXPECT_EQ(models.refs[m], 1) << "the entity keeps one reference";
  MeshContainer& meshes = scene.Meshes(SCENE_KIND_MESHES_STATIC);
  const u32 dense = meshes.Resolve(e->m_sceneItem);
  EXPECT_EQ(meshes.BoundsMin(dense), Vec3(-1, -2, -3));
  EXPECT_EQ(meshes.UserFlags(dense), 3u);

  // Moving the entity moves the box; a negative scale product mirrors the item.
  Transform t = Transform::Identity();
  t.position = Vec3(10, 0, 0);
  // The product of the scale is -1, so the item is mirrored. The box is symmetric, so flipping x
  // leaves it from -1 to 1 and the move puts its minimum at 10 - 1 = 9.
  t.scale = Vec3(-1, 1, 1);
  ASSERT_TRUE(e->SetTransform(t));
  EXPECT_EQ(meshes.BoundsMin(meshes.Resolve(e->m_sceneItem)), Vec3(9, -2, -3));
  EXPECT_TRUE(meshes.Record(e->m_sceneItem).mirrored);

  // No model: the item goes and a one-bone pose stays.
  const SceneItemHandle old = e->m_sceneItem;
  e->SetRenderModel(nullptr, 0, false);
  EXPECT_EQ(e->m_sceneItem, kNoSceneItem);
  EXPECT_EQ(e->PoseBoneCount(), 1);
  Frame();
  EXPECT_FALSE(scene.IsItemHandleValid(old));
  EXPECT_EQ(models.refs[m], 0);
}

TEST_F(EntityModelTest, SkinsTheModelLacksAreReported) {
  models.Add("models/car", 1, 2);
  models.Add("models/tree", 1, 1).hasTreeData = true;
  ModelEntity* e = CreateModelEntity("car");
  {
    LogCapture log;
    e->SetModel(Name("models/car"), Skin("chrome"), false);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid skin 'chrome' for render model 'models/car'"));
    EXPECT_EQ(e->GetSkinIndex(), 0);
  }
  {
    LogCapture log;
    e->SetModel(Name("models/car"), Skin("chrome", 2), false);
    EXPECT_EQ(log.Count(), 0u) << "mode 2 does not report";
  }
  // The two calls treat an unknown skin differently: SetModel falls back to skin 0, while SetSkin
  // keeps the one in use. Index 1 is chosen first so that staying and falling back give different
  // results.
  e->SetSkin(Name("skin1"));
  EXPECT_EQ(e->GetSkinIndex(), 1);
  {
    LogCapture log;
    e->SetSkin(Name("chrome"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid skin 'chrome'"));
    EXPECT_EQ(e->GetSkinIndex(), 1) << "the old skin stays";
  }
  ModelEntity* tree = CreateModelEntity("tree");
  tree->SetModel(Name("models/tree"), SkinRequest{}, false);
  ASSERT_TRUE(tree->HasTreeItem());
  LogCapture log;
  tree->SetSkin(Name("chrome"));
  EXPECT_EQ(log.Count(), 0u) << "tree items keep their skin silently";
  EXPECT_EQ(tree->GetSkinIndex(), 0);
  EXPECT_EQ(tree->GetSkinName(), Name("skin0"));
  EXPECT_STREQ(tree->GetBoneName(0), "__World__");
}

TEST_F(EntityModelTest, BackgroundLoadsFinishOrFallBack) {
  RenderModel& car = models.Add("models/car", 4, 1);
  // The test moves the load along by hand. While the state is LOADING a Frame leaves the request
  // pending; the first Frame after LOADED puts the model on the entity.
  car.state = RENDER_MODEL_LOADING;
  ModelEntity* e = CreateModelEntity("car");
  e->SetModel(Name("models/car"), Skin("skin0"), true);
  EXPECT_TRUE(e->IsModelLoading());
  EXPECT_EQ(models.gets[0], 1) << "asked without blocking";
  EXPECT_EQ(models.lastSkin, Name("skin0"));
  EXPECT_FALSE(e->HasMeshItem());
  // Marks physics set-up as deferred until the load ends. Both outcomes must honour it, a finished
  // load and a failed one, since the failed entity still gets a model, the fallback.
  FindEngineComponent<EntityModelLoadComponent>(e)->state |= ENTITY_MODEL_LOAD_INIT_PHYSICS;
  const int physicsBefore = e->initPhysics;
  Frame();
  EXPECT_TRUE(e->IsModelLoading()) << "still loading";
  car.state = RENDER_MODEL_LOADED;
  Frame();
  EXPECT_FALSE(e->IsModelLoading());
  EXPECT_TRUE(e->HasMeshItem());
  EXPECT_EQ(e->m_renderModel, &car);
  EXPECT_EQ(e->initPhysics, physicsBefore + 1);
  // While waiting, the load record holds a reference of its own. A count above 1 here would mean
  // it was not given back, and the model would stay referenced after the entity let go of it.
  EXPECT_EQ(models.refs[&car], 1) << "the record's reference went with it";

  // A failed load shows the fallback and still runs the deferred physics.
  RenderModel& bad = models.Add("models/bad", 1, 0);
  bad.state = RENDER_MODEL_LOADING;
  ModelEntity* f = CreateModelEntity("broken");
  f->SetModel(Name("models/bad"), SkinRequest{}, true);
  FindEngineComponent<EntityModelLoadComponent>(f)->state |= ENTITY_MODEL_LOAD_INIT_PHYSICS;
  bad.state = RENDER_MODEL_FAILED;
  const int failedBefore = f->initPhysics;
  LogCapture log;
  Frame();
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load model 'models/bad' for entity"));
  EXPECT_EQ(f->m_renderModel, models.fallback);
  EXPECT_EQ(f->initPhysics, failedBefore + 1);
  EXPECT_EQ(models.refs[&bad], 0);

  // A removed entity ignores its result.
  RenderModel& late = models.Add("models/late", 1, 0);
  late.state = RENDER_MODEL_LOADING;
  ModelEntity* r = CreateModelEntity("gone");
  r->SetModel(Name("models/late"), SkinRequest{}, true);
  r->Remove();
  late.state = RENDER_MODEL_LOADED;
  Frame();
  EXPECT_EQ(r->m_renderModel, nullptr);
}

// What the load callbacks saw: the entity, its model at the time and the callback's own value.
struct CallbackLog {
  std::vector<std::pair<u64, const RenderModel*>> calls;
  RenderModel* reload = nullptr;  // a model the callback of value 1 starts loading again
};

// The context carries the test's log, and the model is recorded before anything else so that the
// entry shows the state the callback was called in. With value 1 and a reload set, it starts a
// second load from inside the first one's callbacks.
void Record(EngineEntity* e, ModelLoadCallback& self) {
  auto* log = static_cast<CallbackLog*>(self.context);
  log->calls.emplace_back(self.value, e->m_renderModel);
  if (self.value == 1 && log->reload) {
    // SetModel must come first: AddModelLoadCallback returns false when no load is pending. The
    // third callback uses the same log, so its call lands behind the others.
    e->SetModel(log->reload->name, SkinRequest{}, true);
    AddModelLoadCallback(e, ModelLoadCallback{&Record, log, 3});
  }
}

TEST_F(EntityModelTest, CallbacksRunInOrderAfterTheLoadAndANewLoadWaitsForTheNextStep) {
  RenderModel& car = models.Add("models/car", 2, 0);
  RenderModel& wreck = models.Add("models/wreck", 2, 0);
  car.state = RENDER_MODEL_LOADING;
  ModelEntity* e = CreateModelEntity("car");
  CallbackLog log;
  // Refused, not queued: value 9 appears in none of the later calls.
  EXPECT_FALSE(AddModelLoadCallback(e, ModelLoadCallback{&Record, &log, 9})) << "no load pending";
  e->SetModel(car.name, SkinRequest{}, true);
  ASSERT_TRUE(AddModelLoadCallback(e, ModelLoadCallback{&Record, &log, 1}));
  ASSERT_TRUE(AddModelLoadCallback(e, ModelLoadCallback{&Record, &log, 2}));
  log.reload = &wreck;  // already loaded: a sweep that saw the new record would finish it at once
  Frame();
  EXPECT_TRUE(log.calls.empty()) << "still loading";
  car.state = RENDER_MODEL_LOADED;
  // Both callbacks run in the order they were added. The second still sees the car although the
  // first has already asked for the wreck, so a background request leaves the old model on until
  // the new one is ready. The wreck's callback must wait for the next Frame.
  Frame();
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0], std::make_pair(u64(1), static_cast<const RenderModel*>(&car)));
  EXPECT_EQ(log.calls[1], std::make_pair(u64(2), static_cast<const RenderModel*>(&car)));
  EXPECT_TRUE(e->IsModelLoading()) << "the load the callback started";
  log.reload = nullptr;
  Frame();
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls[2], std::make_pair(u64(3), static_cast<const RenderModel*>(&wreck)));
  EXPECT_FALSE(e->IsModelLoading());
  EXPECT_EQ(models.refs[&car], 0);
  EXPECT_EQ(models.refs[&wreck], 1) << "only the entity's own";
}

TEST_F(EntityModelTest, AnEntityRemovedWhileWaitingIsToldNothing) {
  RenderModel& late = models.Add("models/late", 1, 0);
  late.state = RENDER_MODEL_LOADING;
  ModelEntity* e = CreateModelEntity("gone");
  e->SetModel(late.name, SkinRequest{}, true);
  CallbackLog log;
  // Removal drops the wait with its callback and gives the reference back. The model is marked
  // loaded only afterwards, so the Frame would report it if the record were still there.
  ASSERT_TRUE(AddModelLoadCallback(e, ModelLoadCallback{&Record, &log, 1}));
  const int changes = e->modelChanges;
  e->Remove();
  late.state = RENDER_MODEL_LOADED;
  Frame();
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(e->modelChanges, changes);
  EXPECT_EQ(models.refs[&late], 0) << "the record's reference was released";
}

TEST_F(EntityModelTest, PendingModelsAreHeldUntilTheirLoadsAreDone) {
  struct Holder : ModelHolder {
    std::vector<RenderModel*> held;
    std::vector<RenderTexture*> textures;
    void HoldModel(RenderModel* m) override { held.push_back(m); }
    void HoldTexture(RenderTexture* t) override { textures.push_back(t); }
  };
  // Texture handles are opaque to the entity tables: distinct addresses are enough.
  alignas(8) char texels[4] = {};
  RenderTexture* const albedo = reinterpret_cast<RenderTexture*>(&texels[0]);
  RenderTexture* const normal = reinterpret_cast<RenderTexture*>(&texels[1]);
  RenderTexture* const camo = reinterpret_cast<RenderTexture*>(&texels[2]);
  RenderModel& a = models.Add("models/a", 1, 0);
  RenderModel& b = models.Add("models/b", 1, 0);
  a.state = b.state = RENDER_MODEL_LOADING;
  // Two skins of a; a texture shared by two materials and an empty slot.
  a.skinMaterials.Resize(2);
  a.skinMaterials[0].Resize(2);
  a.skinMaterials[0][0].textures = {albedo, normal};
  a.skinMaterials[0][1].textures = {nullptr, normal};
  a.skinMaterials[1].Resize(1);
  // Six slots in all, one of them null; albedo occurs in both skins and normal twice in the first,
  // which leaves three distinct textures.
  a.skinMaterials[1][0].textures = {camo, albedo};
  ModelEntity* x = CreateModelEntity("x");
  ModelEntity* y = CreateModelEntity("y");
  ModelEntity* z = CreateModelEntity("z");
  CreateModelEntity("idle");
  x->SetModel(a.name, SkinRequest{}, true);
  y->SetModel(b.name, SkinRequest{}, true);
  z->SetModel(a.name, SkinRequest{}, true);
  Holder holder;
  CollectPendingModels(world, holder);
  // The order of collection is not part of the test, so both sides are sorted by address. The
  // expected textures need no sort: they point at texels 0, 1 and 2, which is already ascending.
  std::sort(holder.held.begin(), holder.held.end());
  std::vector<RenderModel*> want{&a, &b};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(holder.held, want) << "each waited-for model once";
  std::sort(holder.textures.begin(), holder.textures.end());
  EXPECT_EQ(holder.textures, (std::vector<RenderTexture*>{albedo, normal, camo}))
      << "every skin's material textures once, no empty slot";
  // The Frame finishes the loads of x and z, which both waited for a. Only y still waits, and b
  // was given no materials, so the texture list is empty.
  a.state = RENDER_MODEL_LOADED;
  Frame();
  holder = Holder{};
  CollectPendingModels(world, holder);
  EXPECT_EQ(holder.held, std::vector<RenderModel*>{&b});
  EXPECT_TRUE(holder.textures.empty()) << "a loaded model's textures are no longer held here";
}

TEST_F(EntityModelTest, BadBoneIndicesAndNamesBindToBoneZero) {
  models.Add("models/tank", 3, 0);
  ModelEntity* tank = CreateModelEntity("tank");
  tank->SetModel(Name("models/tank"), SkinRequest{}, false);
  ASSERT_EQ(tank->PoseBoneCount(), 3);
  // With three bones the valid indices are 0 to 2. A bad one does not make the attach fail:
  // AttachChild still returns true and the child goes to bone 0. The ERROR tells this apart from
  // asking for bone 0, which is silent.
  const struct {
    i32 index;
    i32 bone;
    bool error;
  } indices[] = {{2, 2, false}, {0, 0, false}, {-1, 0, true}, {3, 0, true}, {255, 0, true}, {-200, 0, true}};
  for (const auto& c : indices) {
    ModelEntity* part = CreateModelEntity("part");
    LogCapture log;
    ASSERT_TRUE(tank->AttachChild(part, c.index));
    EXPECT_EQ(part->ParentBone(), c.bone) << c.index;
    EXPECT_EQ(log.Has(LOG_ERROR, "trying to attach child 'part' to invalid bone"), c.error) << c.index;
  }
  const struct {
    const char* name;
    i32 bone;
    bool error;
  } names[] = {{"bone1", 1, false}, {"bone2", 2, false}, {"turret", 0, true}};
  for (const auto& c : names) {
    ModelEntity* part = CreateModelEntity("part");
    LogCapture log;
    ASSERT_TRUE(tank->AttachChildToBone(part, Name(c.name)));
    EXPECT_EQ(part->ParentBone(), c.bone) << c.name;
    EXPECT_EQ(log.Has(LOG_ERROR, "invalid bone"), c.error) << c.name;
  }
  EXPECT_STREQ(tank->GetBoneName(1), "bone1");
  EXPECT_EQ(tank->GetBoneIndex(Name("nothing")), -1);

  // A child on a bone follows that bone's world matrix.
  ModelEntity* gun = CreateModelEntity("gun");
  // The bone sits 5 up in the tank's space. Moving the tank to x = 10 afterwards must carry the
  // gun along through the bone, giving (10, 5, 0) and not the tank's own (10, 0, 0).
  tank->m_pose->bones[2] = Matrix4::Compose(Vec3(1, 1, 1), Quat(), Vec3(0, 5, 0));
  ASSERT_TRUE(tank->AttachChild(gun, 2));
  Transform t = Transform::Identity();
  t.position = Vec3(10, 0, 0);
  ASSERT_TRUE(tank->SetTransform(t));
  EXPECT_EQ(gun->GetTransform().position, Vec3(10, 5, 0));
}

TEST_F(EntityModelTest, BindingsWaitForALoadingModel) {
  RenderModel& tank = models.Add("models/tank", 3, 0);
  tank.state = RENDER_MODEL_LOADING;
  ModelEntity* e = CreateModelEntity("tank");
  e->SetModel(Name("models/tank"), SkinRequest{}, true);
  ModelEntity* byName = CreateModelEntity("byName");
  ModelEntity* missing = CreateModelEntity("missing");
  ModelEntity* byIndex = CreateModelEntity("byIndex");
  ModelEntity* badIndex = CreateModelEntity("badIndex");
  // Until the model is loaded a request cannot be checked against its bones, so even bad ones
  // succeed, sit on bone 0 and are remembered as a name or an index. The Frame that finishes the
  // load resolves all four.
  ASSERT_TRUE(e->AttachChildToBone(byName, Name("bone2")));
  ASSERT_TRUE(e->AttachChildToBone(missing, Name("turret")));
  ASSERT_TRUE(e->AttachChild(byIndex, 1));
  ASSERT_TRUE(e->AttachChild(badIndex, 7));
  for (ModelEntity* c : {byName, missing, byIndex, badIndex}) EXPECT_EQ(c->ParentBone(), 0) << "bone 0 meanwhile";
  tank.state = RENDER_MODEL_LOADED;
  LogCapture log;
  Frame();
  EXPECT_EQ(byName->ParentBone(), 2);
  EXPECT_EQ(missing->ParentBone(), 0);
  EXPECT_EQ(byIndex->ParentBone(), 1);
  EXPECT_EQ(badIndex->ParentBone(), 0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "trying to attach child 'missing' to invalid bone `turret`"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "trying to attach child 'badIndex' to invalid bone 7"));
  for (ModelEntity* c : {byName, missing, byIndex, badIndex}) {
    // A name of 0 and an index of -1 mean nothing is pending. They are reset for the failed
    // bindings as well, so a bad request is not kept for a later try.
    EXPECT_EQ(c->m_pendingBoneName, 0u);
    EXPECT_EQ(c->m_pendingBoneIndex, -1);
  }
}

TEST_F(EntityModelTest, WithoutAModelEveryBoneIsTheWorld) {
  ModelEntity* light = CreateModelEntity("light");
  ModelEntity* child = CreateModelEntity("child");
  EXPECT_STREQ(light->GetBoneName(0), "__World__");
  EXPECT_EQ(light->GetBoneIndex(Name("bone0")), -1);
  LogCapture log;
  // Bone 0 goes by __World__ here, so the name bone0 is not found, yet the attach succeeds and
  // uses bone 0. The message differs from the one for a model that lacks the bone.
  ASSERT_TRUE(light->AttachChildToBone(child, Name("bone0")));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Try to attach entity 'child' to bone 'bone0' of entity 'light' without RenderModel"));
  EXPECT_EQ(child->ParentBone(), 0);
}

}  // namespace
}  // namespace Engine_Entity_EntityModel_test

}  // namespace entitytest

#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/SceneEntities.h"

namespace entitytest {
namespace Engine_Entity_EntityModel_test {
namespace {

// Flattens each reported model into model/skin/mode and a space, so one string shows which were
// reported, in what order and how often. A skin id of 0 is written as a dash to keep it visible.
struct Collected : ResourceCollector {
  void AddModel(u32 model, const SkinRequest& skin) override {
    text += std::string(NameTable::GetText(model)) + "/" + (skin.skin ? NameTable::GetText(skin.skin) : "-") + "/" +
            std::to_string(skin.mode) + " ";
  }
  std::string text;
};

TEST_F(EntityModelTest, CollectModelsReportsWhatSpawningWillLoad) {
  EntityDef def = MakeDef(ModelEntity::s_class, "collect_def");
  def.model = Name("models/def");
  def.skin = Name("red");
  // The definition's pair comes first and the element adds a second only if its own differs: Skin
  // red repeats it and adds nothing, blue adds models/def/blue. A model named without a skin gets
  // a dash, so the definition's skin is not carried over to another model.
  const struct {
    const char* element;
    const char* expected;
  } cases[] = {
      {nullptr, "models/def/red/2 "},
      {"<Entity/>", "models/def/red/2 "},
      {"<Entity Model=\"@\" Skin=\"@\"/>", "models/def/red/2 "},
      {"<Entity Model=\"models/own\" Skin=\"blue\"/>", "models/def/red/2 models/own/blue/2 "},
      {"<Entity Model=\"models/own\"/>", "models/def/red/2 models/own/-/2 "},
      {"<Entity Skin=\"blue\"/>", "models/def/red/2 models/def/blue/2 "},
      {"<Entity Skin=\"red\"/>", "models/def/red/2 "},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    if (c.element) {
      ASSERT_TRUE(doc.LoadBuffer(c.element, std::strlen(c.element)));
    }
    // With no element the document stays empty and this node goes unused, as CollectModels then
    // gets a null pointer.
    const XmlNode element = doc.DocumentElement();
    Collected got;
    CollectModels(got, def, c.element ? &element : nullptr);
    EXPECT_EQ(got.text, c.expected) << (c.element ? c.element : "no element");
  }
}

}  // namespace
}  // namespace Engine_Entity_EntityModel_test

}  // namespace entitytest
