// A part's cover: the spin's rise, fall, limit and wrap; which covers fit which parts; the maximum spin
// from the cover's definition; setting the same cover again; a part without a "decor" bone; the
// headlight at "fx"; the snapshot's cover slots and the design's names.
#include <cmath>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/App/CarDeathPresentation.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_Car_CarPartCover_test {
namespace carpartcover_test {

using car_test::CarFixture;

TEST(CarPartCover, TheSpinRisesAndFallsAtItsRatesWithinItsLimitAndWraps) {
  CarPartCoverComponent c;
  const f32 dt = 1.0f / 60.0f;
  // From rest a wheel at 10 rad/s (573 degrees/s) is caught up with after about 3.2 s.
  for (int i = 0; i < 180; ++i) c.UpdateRotation(10.0f, false, dt);
  EXPECT_NEAR(c.spinSpeed, 540.0f, 0.1f);
  for (int i = 0; i < 30; ++i) c.UpdateRotation(10.0f, false, dt);
  EXPECT_NEAR(c.spinSpeed, 572.95776f, 0.01f);
  EXPECT_GT(c.spinAngle, -180.0f);
  EXPECT_LE(c.spinAngle, 180.0f);
  // Stopping takes 60 degrees/s off each second.
  c.UpdateRotation(0.0f, false, 1.0f);
  EXPECT_NEAR(c.spinSpeed, 512.95776f, 0.01f);
  // The limit holds the speed.
  c.maxSpinSpeed = 100.0f;
  c.UpdateRotation(10.0f, false, dt);
  EXPECT_FLOAT_EQ(c.spinSpeed, 100.0f);
  // A flipped wheel turns the other way, unless the cover inherits the mirroring; the angle wraps
  // into (-180, 180].
  CarPartCoverComponent f;
  f.spinSpeed = 90.0f;
  f.spinAngle = -170.0f;
  f.UpdateRotation(90.0f * 0.017453292f, true, 1.0f / 3.0f);
  EXPECT_NEAR(f.spinAngle, 160.0f, 1e-3f);
  f.inheritMirroring = 1;
  f.UpdateRotation(90.0f * 0.017453292f, true, 1.0f / 3.0f);
  EXPECT_NEAR(f.spinAngle, -170.0f, 1e-3f);
}

const char* const kCoverDefs =
    "  AnimatedEntity = { class = \"AnimatedEntity\" },\n"
    "  BaseEntity = { class = \"BaseEntity\" },\n"
    "  EffectEntity = { class = \"EffectEntity\" },\n"
    "  DecorWheel = { class = \"CarPart\", type = \"Regular\", radius = 0.5 },\n"
    "  DecorHover = { class = \"CarPart\", type = \"Hover\", radius = 0.5 },\n"
    "  DecorNone = { class = \"CarPart\" },\n"
    "  RimSlow = { class = \"CarPart\", wheel_type = { \"Steering\", \"Regular\" }, cover_max_rotation_speed = 50,\n"
    "             headlights_effect = \"lamp\" },\n"
    "  RimFast = { class = \"CarPart\", wheel_type = { \"Regular\" }, cover_max_rotation_speed = 9000 },\n"
    "  RimHover = { class = \"CarPart\", wheel_type = { \"Hover\" } },\n"
    "  RimBare = { class = \"CarPart\" },\n"
    "  RimPaint = { class = \"CarPart\", dye = \"red\" },\n";

class Covers : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), kCoverDefs);
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    AddBone(m_decor, "root", Vec3());
    AddBone(m_decor, "decor", Vec3(0.2f, 0, 0));
  }
  CarPart* Part(const char* def, RenderModel* model) {
    return AsCarPart(Make(def, At(Vec3(0, 2, 0)), model));
  }
  static const EntityDef* Def(const char* name) { return EntityDefTable::Get()->Find(NameTable::Intern(name)); }
  RenderModel m_decor;
};

TEST_F(Covers, ACoverFitsTheMovementTypesItNamesWithItsSpinLimitHeld) {
  CarPart* wheel = Part("DecorWheel", &m_decor);
  CarPart* hover = Part("DecorHover", &m_decor);
  ASSERT_TRUE(wheel && hover);
  CarPartCoverComponent* w = CarPartCoverComponentType::Get(wheel);
  CarPartCoverComponent* h = CarPartCoverComponentType::Get(hover);
  ASSERT_TRUE(w && h) << "every part has its cover record";
  EXPECT_FALSE(w->CanCoverFitPart(Def("RimBare")));
  EXPECT_FALSE(w->CanCoverFitPart(Def("RimHover")));
  EXPECT_TRUE(h->CanCoverFitPart(Def("RimHover")));
  EXPECT_FALSE(h->CanCoverFitPart(Def("RimSlow")));
  // One that does not fit leaves no cover.
  w->SetCoverItem(Def("RimHover"), false);
  EXPECT_EQ(w->coverItem, -1);
  EXPECT_EQ(w->GetCoverEntity(), nullptr);
  // A fitting cover hangs at the part's "decor" bone with its spin limit held to 100..5000.
  struct Case {
    const char* rim;
    f32 maxSpin;
  } cases[] = {{"RimSlow", 100.0f}, {"RimFast", 5000.0f}};
  for (const Case& c : cases) {
    w->SetCoverItem(Def(c.rim), false);
    EXPECT_EQ(w->coverItem, static_cast<i32>(Def(c.rim)->index)) << c.rim;
    EngineEntity* cover = w->GetCoverEntity();
    ASSERT_NE(cover, nullptr) << c.rim;
    EXPECT_EQ(cover->Parent(), wheel);
    EXPECT_FLOAT_EQ(w->maxSpinSpeed, c.maxSpin) << c.rim;
  }
  // The cover without numbered light bones carries its one headlight; a cover without lights none.
  EXPECT_TRUE(w->effects.Empty());
  w->SetCoverItem(Def("RimSlow"), false);
  ASSERT_EQ(w->effects.Size(), 1u);
  EffectEntity* lamp = EffectEntity::FromHandle(w->effects[0]);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->Parent(), w->GetCoverEntity());
}

// Models by name for the wreck copies (no files behind them).
struct NamedModels final : ModelManager {
  std::vector<RenderModel*> models;
  RenderModel* GetModel(u32 nameId, bool) override {
    for (RenderModel* m : models)
      if (m->name == nameId) return m;
    return nullptr;
  }
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel*) override {}
  void Release(RenderModel*) override {}
  RenderModel* Fallback() override { return nullptr; }
};

// A detached wheel's wreck copy shows the model's "_detach" skin of the wheel's skin and carries the
// wheel's cover (model, skin, pose) at the same bone.
TEST_F(Covers, AWreckCopyTakesTheDetachSkinAndThePartsCover) {
  RenderModel wheelModel, rimModel;
  wheelModel.name = NameTable::Intern("models/test_rimmed_wheel");
  AddBone(wheelModel, "root", Vec3());
  AddBone(wheelModel, "decor", Vec3(0.2f, 0, 0));
  for (const char* skin : {"default", "default_detach"}) wheelModel.skinNames.PushBack(NameTable::Intern(skin));
  rimModel.name = NameTable::Intern("models/test_rim");
  for (const char* skin : {"default", "chrome"}) rimModel.skinNames.PushBack(NameTable::Intern(skin));
  NamedModels models;
  models.models = {&wheelModel, &rimModel};
  ModelManager* const saved = ModelManager::Get();
  ModelManager::Set(&models);

  // Without a "_detach" skin the copy keeps the part's own; with it, that skin.
  RenderModel plain;
  plain.skinNames.PushBack(NameTable::Intern("default"));
  CarPart* bare = Part("DecorWheel", &plain);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(GameCarDeathPresentation::DebrisSkin(*bare).mode, 0u);
  CarPart* wheel = Part("DecorWheel", &wheelModel);
  ASSERT_NE(wheel, nullptr);
  const SkinRequest skin = GameCarDeathPresentation::DebrisSkin(*wheel);
  EXPECT_EQ(skin.mode, 1u);
  EXPECT_EQ(skin.skin, NameTable::Intern("default_detach"));

  CarPartCoverComponent* c = CarPartCoverComponentType::Get(wheel);
  ASSERT_NE(c, nullptr);
  c->SetCoverItem(Def("RimFast"), false);
  EngineEntity* cover = c->GetCoverEntity();
  ASSERT_NE(cover, nullptr);
  cover->SetModelNow(rimModel.name, SkinRequest{1, NameTable::Intern("chrome")});
  ASSERT_EQ(cover->GetSkinIndex(), 1);
  c->UpdateRotation(5.0f, false, 0.5f);  // the cover has turned away from its rest pose

  GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
  ASSERT_NE(services, nullptr);
  const u32 before = services->fades.Count();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  struct Presentation final : GameCarDeathPresentation {} presentation;
  presentation.SpawnDebris(*car, *wheel, nullptr, false, -1);
  ASSERT_EQ(services->fades.Count(), before + 1);
  EngineEntity* debris = EntityIdTable::Get(services->fades.At(before).entity);
  ASSERT_NE(debris, nullptr);
  EXPECT_EQ(debris->m_renderModel, &wheelModel);
  EXPECT_EQ(debris->GetSkinIndex(), 1) << "the wreck skin";
  EngineEntity* copy = debris->FirstChild();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, cover);
  EXPECT_EQ(copy->m_renderModel, &rimModel);
  EXPECT_EQ(copy->GetSkinIndex(), 1) << "the cover's own skin";
  EXPECT_EQ(copy->ParentBone(), c->coverBone);
  const Quat a = copy->GetLocalTransform().rotation, b = cover->GetLocalTransform().rotation;
  EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f);
  EXPECT_GT(std::fabs(b.y) + std::fabs(b.x) + std::fabs(b.z), 1e-3f) << "the pose was not at rest";

  // A part without a cover leaves a copy with no child.
  cover->SetRenderModel(nullptr, 0, true);
  c->SetCover(-1, false);
  presentation.SpawnDebris(*car, *wheel, nullptr, false, -1);
  ASSERT_EQ(services->fades.Count(), before + 2);
  EngineEntity* second = EntityIdTable::Get(services->fades.At(before + 1).entity);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FirstChild(), nullptr);

  // The code-built models go before the entities that show them.
  for (EngineEntity* e : {copy, debris, second}) e->SetRenderModel(nullptr, 0, true);
  ModelManager::Set(saved);
}

TEST_F(Covers, TheSameCoverAgainKeepsItsEntityButRestsTheSpinAndDropsTheDye) {
  CarPart* wheel = Part("DecorWheel", &m_decor);
  ASSERT_NE(wheel, nullptr);
  CarPartCoverComponent* c = CarPartCoverComponentType::Get(wheel);
  ASSERT_NE(c, nullptr);
  c->SetCoverItem(Def("RimFast"), false);
  const EntityHandle cover = c->coverEntity;
  c->SetCoverDye(Def("RimPaint"));
  EXPECT_STREQ(c->GetCoverDyeName(), "RimPaint");
  c->UpdateRotation(5.0f, false, 0.5f);
  ASSERT_NE(c->spinSpeed, 0.0f);
  c->SetCoverItem(Def("RimFast"), false);
  EXPECT_EQ(c->coverEntity, cover);
  EXPECT_EQ(c->spinSpeed, 0.0f);
  EXPECT_EQ(c->spinAngle, 0.0f);
  EXPECT_EQ(c->coverDye, -1);
  EXPECT_STREQ(c->GetCoverDyeName(), "");
  // Clearing it removes the cover entity.
  c->SetCover(-1, false);
  EXPECT_EQ(c->GetCoverEntity(), nullptr);
  EXPECT_EQ(EntityIdTable::Get(cover) == nullptr || EntityIdTable::Get(cover)->IsRemoved(), true);
}

TEST_F(Covers, TheCoversHeadlightRunsOnlyWhileThePartsLightsAreOn) {
  // The effect stays loading, so its play requests wait in its load record, where they show.
  particletest::FakeParticles particles;
  particles.Add("lamp", false);
  CarPart* wheel = Part("DecorWheel", &m_decor);
  ASSERT_NE(wheel, nullptr);
  CarPartCoverComponent* c = CarPartCoverComponentType::Get(wheel);
  ASSERT_NE(c, nullptr);
  CarPartsTally::Reset();
  c->SetCoverItem(Def("RimSlow"), false);
  ASSERT_EQ(c->effects.Size(), 1u);
  // The battle's tally: one cover shown, one headlight made for it.
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::PartCover).carried, 1u);
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::PartCover).acted, 1u);
  CarPartsTally::Reset();
  EffectEntity* lamp = EffectEntity::FromHandle(c->effects[0]);
  ASSERT_NE(lamp, nullptr);
  EXPECT_FALSE(lamp->IsPlaying()) << "made stopped";
  PartsEffectsLogicComponent* fx = PartsEffectsLogicComponentType::Get(wheel);
  ASSERT_NE(fx, nullptr) << "a cover's headlight brings the part's effects update";
  fx->Update(0.0f);
  EXPECT_FALSE(lamp->IsPlaying()) << "a part off any car has its lights off";
  fx->lightsForcedOn = true;
  fx->Update(0.0f);
  EXPECT_TRUE(lamp->IsPlaying());
  fx->lightsForcedOn = false;
  fx->Update(0.0f);
  EXPECT_FALSE(lamp->IsPlaying());
}

TEST_F(Covers, APartWithoutADecorBoneShowsNoCover) {
  CarPart* plain = Part("DecorWheel", nullptr);
  ASSERT_NE(plain, nullptr);
  CarPartCoverComponent* c = CarPartCoverComponentType::Get(plain);
  ASSERT_NE(c, nullptr);
  c->SetCoverItem(Def("RimFast"), false);
  EXPECT_EQ(c->coverItem, -1);
  EXPECT_EQ(c->GetCoverEntity(), nullptr);
  c->SetCoverDyeIndex(3);
  EXPECT_EQ(c->coverDye, -1);
}

TEST_F(Covers, TheSnapshotsSlotsSetTheCoverAndARefusedIndexIsNone) {
  CarPart* wheel = Part("DecorWheel", &m_decor);
  ASSERT_NE(wheel, nullptr);
  const CarPartNetBlockHooks& net = CarPartNetBlocks();
  ASSERT_TRUE(net.coverSlots && net.setCoverSlot) << "installed with the car's hooks";
  const i32 rim = static_cast<i32>(Def("RimFast")->index);
  const i32 paint = static_cast<i32>(Def("RimPaint")->index);
  net.setCoverSlot(*wheel, 0, rim);
  net.setCoverSlot(*wheel, 1, paint);
  i32 slots[2] = {};
  net.coverSlots(*wheel, slots);
  EXPECT_EQ(slots[0], rim);
  EXPECT_EQ(slots[1], paint);
  ASSERT_TRUE(CarSnapshot().coverName);
  EXPECT_STREQ(CarSnapshot().coverName(*wheel, 0), "RimFast");
  EXPECT_STREQ(CarSnapshot().coverName(*wheel, 1), "RimPaint");
  // An index past the definitions, as only a broken or hostile stream sends it, is no cover.
  net.setCoverSlot(*wheel, 0, 1 << 20);
  net.coverSlots(*wheel, slots);
  EXPECT_EQ(slots[0], -1);
  EXPECT_EQ(CarPartCoverComponentType::Get(wheel)->GetCoverEntity(), nullptr);
}

}  // namespace carpartcover_test
}  // namespace Game_Car_CarPartCover_test
