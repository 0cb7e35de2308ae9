// A world with a scene and a fake model manager whose models, load states and reference counts the
// tests set and read.
#pragma once
#include <map>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "EntityTestSupport.h"

namespace entitytest {

class FakeModelManager : public ModelManager {
 public:
  FakeModelManager() {
    fallback = &Add("models/misc/no_model", 1, 0);
    ModelManager::Set(this);
  }
  ~FakeModelManager() override { ModelManager::Set(nullptr); }

  // A model of that name with `bones` bones named "bone0".. and `skins` skins named "skin0"...
  RenderModel& Add(const char* name, u32 bones, u32 skins) {
    auto m = std::make_unique<RenderModel>();
    m->name = Name(name);
    for (u32 i = 0; i < bones; ++i) m->boneNames.PushBack(Name(("bone" + std::to_string(i)).c_str()));
    for (u32 i = 0; i < skins; ++i) m->skinNames.PushBack(Name(("skin" + std::to_string(i)).c_str()));
    m->boundsMin = Vec3(-1, -2, -3);
    m->boundsMax = Vec3(1, 2, 3);
    RenderModel& r = *m;
    models[m->name] = std::move(m);
    return r;
  }

  RenderModel* GetModel(u32 nameId, bool block) override {
    auto it = models.find(nameId);
    if (it == models.end()) return nullptr;
    ++gets[block];
    AddRef(it->second.get());
    return it->second.get();
  }
  void LoadSkin(RenderModel*, u32 skin, bool byName, u32) override {
    lastSkin = skin;
    lastSkinByName = byName;
  }
  void AddRef(RenderModel* m) override { ++refs[m]; }
  void Release(RenderModel* m) override { --refs[m]; }
  RenderModel* Fallback() override { return fallback; }

  std::map<u32, std::unique_ptr<RenderModel>> models;
  std::map<const RenderModel*, int> refs;
  int gets[2] = {0, 0};
  u32 lastSkin = 0;
  bool lastSkinByName = false;
  RenderModel* fallback = nullptr;
};

// An entity that counts its physics hooks.
class ModelEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  void InitPhysics() override { ++initPhysics; }
  void ReleasePhysics() override { ++releasePhysics; }
  void OnRenderModelChanged() override { ++modelChanges; }
  void OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) override {
    effectsLoaded.emplace_back(effect, params[3].w);
    if (onEffectLoaded) onEffectLoaded(this);
  }
  void OnTransformChanged(bool moved, const Transform&) override {
    lastMoved = moved;
    ++transformChanges;
  }
  bool lastMoved = false;
  int transformChanges = 0;
  int initPhysics = 0;
  int releasePhysics = 0;
  int modelChanges = 0;
  std::vector<std::pair<ParticleEffect*, f32>> effectsLoaded;  // the effect and its last parameter word
  std::function<void(ModelEntity*)> onEffectLoaded;
};

class SceneFixture : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    CVarRegistry::Init();  // the variables take their defaults
    Rtti::RegisterClass(&ModelEntity::s_class);
    modelDef = MakeDef(ModelEntity::s_class, "model_def");
    world.SetScene(&scene);
  }
  void TearDown() override {
    world.Shutdown();  // entities go before the scene
    EntityFixture::TearDown();
  }
  ModelEntity* CreateModelEntity(const char* name = nullptr, u32 flags = 0) {
    return static_cast<ModelEntity*>(world.Container().CreateEntity(&modelDef, ModelEntity::s_class, MakeGuid(9),
                                                                    name ? Name(name) : 0, 3, nullptr,
                                                                    Transform::Identity(), flags, nullptr, false));
  }
  // The frame step of the model loads and the scene's removal pass.
  void Frame() {
    UpdateEntityModelLoads(world);
    scene.Update(0.0f, ++frame);
  }
  static SkinRequest Skin(const char* name, u32 mode = 1) { return SkinRequest{mode, Name(name)}; }

  Scene scene{StringView("test"), {}};
  FakeModelManager models;
  EntityDef modelDef;
  u64 frame = 0;
};

}  // namespace entitytest
