// Characters with a model rig: the world has a scene, the model manager hands out the render model
// "models/characters/rig" (bones below, skins "default" and "desert", and a second model "rig_b" of
// the same bones), and the animated model of the same skeleton has IDLE and WALK. The IK and jiggle
// records are the game's.
//
//   root ─ spine ─ arm ─ hand        (an IK chain from spine to hand)
//        └ mast ─ antenna1 ─ antenna2 (a jiggle group on mast)
//
// The rig's models carry collision data (`CharacterRig::Collision`); the world keeps hit objects in a
// hit world of its own.
#pragma once
#include "../../Engine/Entity/EntitySceneSupport.h"
#include "../../Engine/Physics/CollisionChunkWriter.h"
#include "../../Engine/Physics/CollisionTestModel.h"
#include "../GameEntity/AnimatedFixture.h"
#include "CharacterFixture.h"
#include "Engine/Entity/HitObjects.h"
#include "Game/Entity/EngineKindRecords.h"
#include "Game/GameEntity/GameEntityServices.h"

struct CharacterRig {
  static constexpr const char* kBones[] = {"root", "spine", "arm", "hand", "mast", "antenna1", "antenna2"};
  static constexpr i32 kParents[] = {-1, 0, 1, 2, 0, 4, 5};
  enum Bone : u32 { kRoot, kSpine, kArm, kHand, kMast, kAntenna1, kAntenna2, kBoneCount };

  AnimSkeleton skeleton;
  AnimSequence idle = Sequence(1, 2.0f), walk = Sequence(9, 1.0f);
  AnimModel model{skeleton};
  Vector<JiggleGroupDesc> jiggles;

  CharacterRig() {
    const Vec3 offsets[] = {Vec3(),           Vec3(0, 1, 0),       Vec3(0.3f, 0.3f, 0),
                            Vec3(0.5f, 0, 0), Vec3(0, 1.5f, 0.3f), Vec3(0, 0.5f, 0),
                            Vec3(0, 0.5f, 0)};
    for (u32 b = 0; b < kBoneCount; ++b)
      skeleton.AddBone(StringView(kBones[b]), kParents[b], BoneTransform{offsets[b], Quat::Identity()});
    model.AddSequence(&idle);
    model.AddSequence(&walk);
    JiggleGroupDesc& g = jiggles.EmplaceBack();
    g.rootBone = kMast;
    for (u32 bone : {kAntenna1, kAntenna2}) {
      JiggleBoneDesc& b = g.bones.EmplaceBack();
      b.bone = static_cast<i32>(bone);
      b.offset = Vec3(0, 0.25f, 0);
      b.mass = 0.5f;
      for (u32 a = 0; a < 3; ++a) {
        b.axes[a] = {1, 30.0f, 1.0f, -0.6f, 0.6f, 1.0f, 0.0f};
        b.axes[a + 3] = {0, 0, 1.0f, 0, 0, 1.0f, 0.0f};
      }
    }
  }
  // A still sequence over every bone.
  static AnimSequence Sequence(i32 activity, f32 duration) {
    AnimSequence s;
    s.activity = activity;
    s.duration = duration;
    s.boneCount = kBoneCount;
    s.keyCount = 2;
    s.keys.Resize(2 * kBoneCount);
    s.touches.Resize(kBoneCount, 0);
    return s;
  }
  // The rig's collision data: hit boxes on the root (the body) and the hand, a hit sphere on the mast,
  // and a box on the spine that is a physics shape, not a hit shape.
  static test::ModelPtr Collision(const char* name) {
    test::CollisionChunkWriter w;
    auto shape = [&](u32 type, const char* bone, const Vec3& at, f32 size, u32 usage) {
      test::ChunkShape s;
      s.m_type = type;
      s.m_bone = bone;
      s.m_position = at;
      s.m_usage = usage;
      s.m_params[0] = s.m_params[1] = s.m_params[2] = size;
      w.AddShape(s);
    };
    shape(kCollisionBox, "root", Vec3(0, 0.8f, 0), 0.3f, kCollisionUsageHitCollision);
    shape(kCollisionBox, "hand", Vec3(0.8f, 1.3f, 0), 0.1f, kCollisionUsageHitCollision);
    shape(kCollisionSphere, "mast", Vec3(0, 1.5f, 0.3f), 0.1f, kCollisionUsageHitCollision);
    shape(kCollisionBox, "spine", Vec3(0, 1.0f, 0), 0.2f, kCollisionUsageShape);
    return test::LoadModel(w.Build(21), name);
  }
  // The render model of the rig's bones in the manager.
  static RenderModel& AddRenderModel(entitytest::FakeModelManager& models, const char* name) {
    RenderModel& m = models.Add(name, 0, 0);
    for (const char* bone : kBones) m.boneNames.PushBack(NameTable::Intern(StringView(bone)));
    for (const char* skin : {"default", "desert"}) m.skinNames.PushBack(NameTable::Intern(StringView(skin)));
    return m;
  }
};

class CharacterRigFixture : public CharacterFixture {
 protected:
  void SetUp() override {
    InstallEngineKindRecords();  // before the world: its storages are made once
    CharacterFixture::SetUp();
    world.SetScene(&scene);
    collision = CharacterRig::Collision("models/characters/rig");
    CharacterRig::AddRenderModel(models, "models/characters/rig").collision = collision.get();
    CharacterRig::AddRenderModel(models, "models/characters/rig_b").collision = collision.get();
    hitWorld = HitObjects::CreateWorld();
    services.hitWorld = hitWorld;
    AttachGameEntityServices(&world, &services);
  }
  void TearDown() override {
    AnimatedEntity::SetJiggleViewers(nullptr, 0);
    CharacterFixture::TearDown();  // the entities go before the scene, the models and the hit world
    AttachGameEntityServices(&world, nullptr);
    HitObjects::DestroyWorld(hitWorld);
  }
  // The mesh item of an entity's model, null without one.
  MeshItem* Item(EngineEntity* e) {
    return e->HasMeshItem() ? &scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem) : nullptr;
  }

  Scene scene{StringView("rig"), {}};
  entitytest::FakeModelManager models;
  CharacterRig rig;
  test::ModelPtr collision;
  HitCollisionWorld* hitWorld = nullptr;
  GameEntityServices services{nullptr};
};
