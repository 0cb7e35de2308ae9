// The three frame-distributed model checks over the files of a mounted folder and the models of a
// fake model manager: what each one lists, loads, holds and reports, step by step.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/App/DataChecksModels.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/EntityAnimation.h"
#include "LevelTestSupport.h"

namespace Game_App_DataChecksModelRuns_test {
namespace {

// Keeps what a check writes as (level, text) pairs in write order, so a test can look up one exact
// line or compare the whole output.
struct Lines final : DataCheckStream {
  std::vector<std::pair<i32, std::string>> lines;
  void Write(i32 level, const char* text) override { lines.emplace_back(level, text); }
  bool Has(i32 level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
};

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class Models final : public ModelManager {
 public:
  // Installs the fake as the manager the checks reach and the destructor clears it again, so a
  // test needs its Models object alive for as long as a check steps.
  Models() {
    fallback.name = Name("models/misc/no_model");
    ModelManager::Set(this);
  }
  ~Models() override { ModelManager::Set(nullptr); }
  // The returned reference stays valid while more models are added, because std::map does not move
  // its elements; a test uses gun long after later calls.
  RenderModel& Add(const std::string& name, RenderModelState state = RENDER_MODEL_LOADED) {
    RenderModel& m = models[Name(name.c_str())];
    m.name = Name(name.c_str());
    m.state = state;
    return m;
  }
  // An unknown name gives null and counts nothing. A hit is counted in loads[0] or loads[1] by the
  // block flag and takes one reference for the caller, which Release has to give back.
  RenderModel* GetModel(u32 nameId, bool block) override {
    auto it = models.find(nameId);
    if (it == models.end()) return nullptr;
    ++loads[block];
    AddRef(&it->second);
    return &it->second;
  }
  void LoadSkin(RenderModel* m, u32, bool, u32) override { ++skinLoads[m]; }
  void AddRef(RenderModel* m) override { ++refs[m]; }
  void Release(RenderModel* m) override { --refs[m]; }
  RenderModel* Fallback() override { return &fallback; }
  void UnloadUnreferenced() override { ++unloads; }
  // Sums the references over all models, so 0 means that as many were released as were taken.
  int Held() const {
    int n = 0;
    for (const auto& r : refs) n += r.second;
    return n;
  }
  std::map<u32, RenderModel> models;
  std::map<const RenderModel*, int> refs, skinLoads;
  RenderModel fallback;
  int loads[2] = {0, 0};
  int unloads = 0;
};

Guid GuidOf(const char* text) { return Guid::FromString(StringView(text)); }

class ModelChecks : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
  }
  // The mount's file index is made when it mounts: the files a test put are listed after this.
  void Remount() {
    FileSystem::UnmountAll();
    ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  }
  DataCheckDistribution m_all;
};

// Every model file of the archives is checked by its material and tree rules; no more than 32 are
// held, and each goes once its loading has ended.
TEST_F(ModelChecks, AllModelsHoldsAtMostThirtyTwoAndAppliesTheRules) {
  Models models;
  // Forty models exceed the limit of 32, and their loading state keeps them held. Numbers starting
  // at 100 have equal width, so text order is also number order.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "models/many/m" + std::to_string(100 + i);
    Put(name + ".mdl", "");
    models.Add(name, RENDER_MODEL_LOADING);
  }
  Put("models/constructor/gun.mdl", "");
  Put("assets/props/crate.model", "");
  Put("models/trees/oak.mdl", "");
  Put("particles/smoke.mdl", "");
  const char* part = "fbb75fb5-e347-4f7f-8c42-55f588a09f88";
  const char* plain = "00000000-0000-0000-0000-000000000001";
  RenderModel& gun = models.Add("models/constructor/gun");
  // The gun carries both kinds: the part material is accepted under models/constructor, and the
  // plain one is what gets reported. The crate below is the reverse, a part material outside that
  // folder.
  gun.firstMeshMaterials.PushBack(GuidOf(part));
  gun.firstMeshMaterials.PushBack(GuidOf(plain));
  gun.skinNames.PushBack(Name("gun_a"));
  gun.skinNames.PushBack(Name("gun_b"));
  models.Add("assets/props/crate").firstMeshMaterials.PushBack(GuidOf(part));
  RenderModel& oak = models.Add("models/trees/oak");
  oak.hasTreeData = true;
  // Bone 0 is one unit long. Bone 1 ends 0.0005 from its start and is still reported as equal, so
  // the comparison works with a tolerance.
  oak.treeBones.PushBack({Vec3(0, 0, 0), Vec3(0, 1, 0)});
  oak.treeBones.PushBack({Vec3(1, 2, 3), Vec3(1.0005f, 2, 3)});

  Remount();
  CheckAllModels check;
  // Init already cuts the list to the agent's slice, so the distribution has to be set before it.
  check.distribution = &m_all;
  ASSERT_TRUE(check.Init(StringView()));
  ASSERT_EQ(check.Names().size(), 43u) << "particles/ are left out";
  EXPECT_STREQ(NameTable::GetText(check.Names()[0]), "assets/props/crate") << "sorted by text";
  Lines out;
  // The first step fills up in sorted order: crate, gun and m100 to m129, 32 in all. The two that
  // are already loaded are checked at once but stay held until the next step.
  ASSERT_TRUE(check.Step(out));
  EXPECT_EQ(check.HeldCount(), CheckAllModels::kMaxHeld);
  EXPECT_EQ(models.Held(), 32);
  EXPECT_TRUE(out.Has(0, "DataCheck.AllModels: assets/props/crate"));
  EXPECT_TRUE(out.Has(2, "DataCheck.Models: 'assets/props/crate' has wrong parts-specific materials."));
  EXPECT_TRUE(out.Has(2, "DataCheck.Models: 'models/constructor/gun' has wrong non parts-specific materials."));
  EXPECT_EQ(models.skinLoads[&gun], 2) << "every skin is asked for";
  // The loaded ones (crate, gun) are let go; the rest still load.
  ASSERT_TRUE(check.Step(out));
  EXPECT_EQ(check.HeldCount(), CheckAllModels::kMaxHeld);
  EXPECT_EQ(models.refs[&gun], 0);
  // The second step refilled two places with m130 and m131, so 34 models have been requested.
  // Ending every load lets the third step release all 32 held and request the last nine, m132 to
  // m139 and the oak.
  for (auto& m : models.models) m.second.state = RENDER_MODEL_LOADED;
  ASSERT_TRUE(check.Step(out));
  EXPECT_EQ(check.HeldCount(), 43u - 34u);
  EXPECT_TRUE(out.Has(2,
                      "DataCheck.CheckSpeedTreeModel: model `models/trees/oak` bone 1 has equal start and end "
                      "(1.000000 2.000000 3.000000)"));
  EXPECT_FALSE(check.Step(out)) << "nothing left to load and nothing held";
  EXPECT_EQ(models.Held(), 0);
  EXPECT_GE(models.unloads, 4);
}

// Two agents split the sorted model list; the first takes n / 2, the last the rest.
TEST_F(ModelChecks, AllModelsTakesThisAgentsSlice) {
  Models models;
  // No models are added to the fake, as Init builds the list from file names alone. With five
  // files, 5 / 2 = 2 go to agent 0 and the other three to agent 1.
  for (int i = 0; i < 5; ++i) Put("models/m" + std::to_string(i) + ".mdl", "");
  Remount();
  for (u32 agent : {0u, 1u}) {
    DataCheckDistribution d{2, agent};
    CheckAllModels check;
    check.distribution = &d;
    ASSERT_TRUE(check.Init(StringView()));
    EXPECT_EQ(check.Names().size(), agent == 0 ? 2u : 3u);
  }
}

// The bones check loads each model synchronously and reports the bones that no animation, jiggle
// chain or gameplay name uses; with a parameter it checks exactly that model.
TEST_F(ModelChecks, ModelBonesReportsUnusedBonesOfTheNamedModel) {
  Models models;
  Put("models/car.mdl", "");
  Put("models/other.mdl", "");
  RenderModel& car = models.Add("models/car");
  // The animation touches bones 0 and 1, yet only spine counts as animated, since the root is left
  // out. With tail_1 and tail_2 jiggled, fire_01 a gameplay name and stray unused, 1 + 2 + 1 + 1
  // gives the five bones besides root.
  for (const char* bone : {"root", "spine", "tail_1", "tail_2", "fire_01", "stray"}) car.boneNames.PushBack(Name(bone));
  AnimSequence walk;
  walk.touches.PushBack(0);
  walk.touches.PushBack(1);  // spine
  AnimSkeleton skeleton;
  AnimModel animation(skeleton);
  animation.AddSequence(&walk);
  car.animation = &animation;
  RenderModel::JiggleChain chain;
  // The chain's root bone counts as jiggled together with its links, so bones 2 and 3 make the 2
  // in the report.
  chain.rootBone = 2;
  chain.linkBones.PushBack(3);
  car.jiggleChains.PushBack(chain);
  models.Add("models/other").boneNames.PushBack(Name("root"));

  Remount();
  CheckModelBones only;
  ASSERT_TRUE(only.Init(StringView("models/car")));
  ASSERT_EQ(only.Names().size(), 1u);
  Lines out;
  EXPECT_FALSE(only.Step(out)) << "one model: done in one step";
  EXPECT_EQ(out.lines,
            (std::vector<std::pair<i32, std::string>>{
                {0,
                 "GameDataCheck.ModelBones: Process Model 'models/car', total bones 6, animated 1, "
                 "jiggled 2, gameplay 1"},
                {1, "GameDataCheck.ModelBones: Model 'models/car' has potentially unused bones: 1: stray, "}}));
  EXPECT_EQ(models.loads[1], 1) << "a synchronous load";
  EXPECT_EQ(models.Held(), 0) << "released after its check";
  EXPECT_EQ(CVar::Find("Client.SuppressBlameAssetSyncLoading")->Int(), 0) << "raised for the step only";

  CheckModelBones every;
  ASSERT_TRUE(every.Init(StringView()));
  EXPECT_EQ(every.Names().size(), 2u) << "every .mdl of the archives";
}

// The physics check reads each physics description's bodies: an unknown material and a broken
// transform are errors.
TEST_F(ModelChecks, ModelPhysicsReportsBadBodies) {
  Models models;
  Put("models/crate.mdp", "");
  test::CollisionChunkWriter w;
  test::ChunkShape body;
  body.m_type = kCollisionSphere;
  body.m_params[0] = 1.0f;
  body.m_material = "cheese";
  // The quaternion has length 1.02, far enough from 1 to be reported as a broken transform.
  body.m_rotation = Quat(0, 0, 0, 1.02f);
  w.AddShape(body);
  test::ModelPtr physics = test::LoadModel(w.Build(21, 0), "models/crate.mdp");
  ASSERT_TRUE(physics);
  models.Add("models/crate").collision = physics.get();

  Remount();
  CheckModelPhysics check;
  ASSERT_TRUE(check.Init(StringView()));
  ASSERT_EQ(check.Names().size(), 1u);
  Lines out;
  EXPECT_FALSE(check.Step(out));
  EXPECT_TRUE(out.Has(2, "GameDataCheck.ModelPhysics: Model 'models/crate' bodyIndex=0 has invalid material 'cheese'"));
  EXPECT_TRUE(out.Has(2, "GameDataCheck.ModelPhysics: Error in transformation model 'models/crate'"));
  // The physics object is declared after models and so is destroyed first; emptying the map here
  // drops the crate entry that points at it while it still exists.
  models.models.clear();
}

// A data check run finds the three by their names.
TEST_F(ModelChecks, TheChecksAreInTheClassRegistry) {
  // Registration has to come before the lookup. The factory is checked as well, because a run
  // needs it to create the check from its descriptor.
  RegisterModelDataChecks();
  for (const char* name : {"CheckAllModels", "CheckModelPhysics", "CheckModelBones"}) {
    const ClassDescriptor* cd = ClassRegistry::FindByName(StringView(name));
    ASSERT_NE(cd, nullptr) << name;
    EXPECT_TRUE(cd->IsA(FrameDistributedDataCheck::s_class)) << name;
    EXPECT_NE(cd->factory, nullptr) << name;
  }
}

}  // namespace
}  // namespace Game_App_DataChecksModelRuns_test
