// How entities show in their scene: hiding and layer masks over the hierarchy, opacity, fade groups,
// highlight, view distances and their inheritance, visibility without views.
#include <cfloat>

#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityPresentation_test {
namespace {

// Each test looks at both sides of an entity: its own flags and fields, and the mesh item that
// draws it in the scene. The helpers go from the entity's item handle to the container's data.
class EntityPresentationTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
  }
  // The item must exist as soon as SetModel returns, because the tests read it at once without
  // running a frame.
  ModelEntity* WithModel(const char* name) {
    ModelEntity* e = CreateModelEntity(name);
    e->SetModel(Name("models/box"), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
  MeshContainer& Meshes() { return scene.Meshes(SCENE_KIND_MESHES_STATIC); }
  // The index is resolved from the handle on each use, so no test holds on to an index while the
  // container changes.
  u32 Dense(const EngineEntity* e) { return Meshes().Resolve(e->m_sceneItem); }
  MeshItem& Item(const EngineEntity* e) { return Meshes().Record(e->m_sceneItem); }
};

TEST_F(EntityPresentationTest, HidingAParentHidesAndShowsTheWholeTree) {
  ModelEntity* car = WithModel("car");
  ModelEntity* wheel = WithModel("wheel");
  ModelEntity* bolt = WithModel("bolt");
  ASSERT_TRUE(car->AttachChild(wheel));
  ASSERT_TRUE(wheel->AttachChild(bolt));
  // The wheel is hidden on its own first, so that showing the car later proves the tree keeps no
  // memory of a separate hide.
  wheel->SetHidden(true);
  EXPECT_TRUE(Meshes().IsHidden(Dense(wheel)));
  car->SetHidden(true);
  for (EngineEntity* e :
       {static_cast<EngineEntity*>(car), static_cast<EngineEntity*>(wheel), static_cast<EngineEntity*>(bolt)}) {
    EXPECT_TRUE(e->m_sceneFlags & ENTITY_SCENE_HIDDEN);
    EXPECT_TRUE(Meshes().IsHidden(Dense(e)));
    EXPECT_FALSE(Meshes().IsActive(Dense(e)));
  }
  car->SetHidden(false);
  for (EngineEntity* e :
       {static_cast<EngineEntity*>(car), static_cast<EngineEntity*>(wheel), static_cast<EngineEntity*>(bolt)})
    EXPECT_TRUE(Meshes().IsActive(Dense(e))) << "the child hidden on its own is shown too";

  // A model set on a hidden entity gives a hidden item.
  ModelEntity* late = CreateModelEntity("late");
  // There is no item yet, so only the entity's flag can hold the state until SetModel creates one.
  late->SetHidden(true);
  late->SetModel(Name("models/box"), SkinRequest{}, false);
  EXPECT_TRUE(Meshes().IsHidden(Dense(late)));
}

// The camera-inside flag reaches the entity, every attached child and their items, and a model set
// later gives an item that carries it.
TEST_F(EntityPresentationTest, TheCameraInsideFlagReachesChildrenAndLaterItems) {
  ModelEntity* scope = WithModel("scope");
  ModelEntity* lens = WithModel("lens");
  ModelEntity* bare = CreateModelEntity("bare");
  ModelEntity* other = WithModel("other");
  ASSERT_TRUE(scope->AttachChild(lens));
  // The bare entity sits two levels down and has no item, so the flag has to pass through the lens
  // and stay on the entity itself.
  ASSERT_TRUE(lens->AttachChild(bare));
  scope->SetCameraInside(true);
  for (EngineEntity* e : {static_cast<EngineEntity*>(scope), static_cast<EngineEntity*>(lens),
                          static_cast<EngineEntity*>(bare)})
    EXPECT_TRUE(e->CameraInsideFlag());
  EXPECT_TRUE(Item(scope).cameraInside);
  EXPECT_TRUE(Item(lens).cameraInside);
  EXPECT_FALSE(other->CameraInsideFlag());
  EXPECT_FALSE(Item(other).cameraInside) << "an entity not attached keeps its own";
  // SetCameraInside is not called again; the new item takes the flag from the entity.
  bare->SetModel(Name("models/box"), SkinRequest{}, false);
  ASSERT_TRUE(bare->HasMeshItem());
  EXPECT_TRUE(Item(bare).cameraInside) << "the item of a later model";
  scope->SetCameraInside(false);
  EXPECT_FALSE(Item(scope).cameraInside);
  EXPECT_FALSE(Item(lens).cameraInside);
  EXPECT_FALSE(Item(bare).cameraInside);
}

TEST_F(EntityPresentationTest, LayerMasksSpreadToChildrenAndItems) {
  ModelEntity* car = WithModel("car");
  ModelEntity* part = WithModel("part");
  ASSERT_TRUE(car->AttachChild(part));
  // The extra bits are joined to the mask for the item only: 1 | 4 = 5 in the scene, while
  // m_layerMask stays 1. The car has no extra bits and shows plain 1.
  part->m_extraLayerMask = 4;
  car->SetLayerMask(1);
  EXPECT_EQ(part->m_layerMask, 1u);
  EXPECT_EQ(Meshes().UserFlags(Dense(car)), 1u);
  EXPECT_EQ(Meshes().UserFlags(Dense(part)), 5u);
}

TEST_F(EntityPresentationTest, OpacityFadeGroupAndHighlight) {
  ModelEntity* e = WithModel("e");
  e->SetOpacity(0.5f);
  // Translucency follows from the opacity: 0.5 turns it on, and going back to 1 turns it off.
  EXPECT_TRUE(Item(e).translucent);
  EXPECT_FLOAT_EQ(e->GetOpacity(), 0.5f);
  e->SetOpacity(1.0f);
  EXPECT_FALSE(Item(e).translucent);
  ModelEntity* bare = CreateModelEntity("bare");
  EXPECT_EQ(bare->GetOpacity(), 0.0f) << "no item";

  e->m_defaultFadeGroup = FADE_GROUP_IMPORTANT;
  e->SetFadeGroup(FADE_GROUP_DEBRIS);
  EXPECT_EQ(Meshes().FadeGroupAt(Dense(e)), u32(FADE_GROUP_DEBRIS));
  e->SetFadeGroup(0);
  EXPECT_EQ(Meshes().FadeGroupAt(Dense(e)), u32(FADE_GROUP_IMPORTANT)) << "0 is the definition's group";
  LogCapture log;
  e->SetFadeGroup(7);
  EXPECT_TRUE(log.Has(LOG_ERROR, "fade group 7 is not 0-4"));
  // The group was 0 before the call, and the rejected 7 leaves it there.
  EXPECT_EQ(e->m_fadeGroup, 0);

  e->SetHighlight(true, 2);
  EXPECT_TRUE(Item(e).highlight);
  EXPECT_EQ(Item(e).highlightWord, 0xA0000000u);
  e->SetHighlight(false, 0);
  EXPECT_FALSE(Item(e).highlight);
  // Index 4 ends the process. The death test runs the call in a child process, so the entity here
  // is unchanged for the checks that follow.
  EXPECT_DEATH(e->SetHighlight(true, 4), "");

  e->SetCustomParams(1.0f, -2.0f, 0.0f, 0.5f);
  // The parameters are stored as 16-bit floats with an exponent bias of 15. 1.0 is 15 << 10 =
  // 0x3C00, -2.0 is the sign bit plus 16 << 10 = 0xC000, and 0.5 is 14 << 10 = 0x3800.
  EXPECT_EQ(Item(e).customHalves[0], 0x3C00);
  EXPECT_EQ(Item(e).customHalves[1], 0xC000);
  EXPECT_EQ(Item(e).customHalves[2], 0x0000);
  EXPECT_EQ(Item(e).customHalves[3], 0x3800);
  EXPECT_EQ(Item(e).customWords[1], 1u);
}

TEST_F(EntityPresentationTest, ViewDistancesAndVisibility) {
  ModelEntity* bare = CreateModelEntity("bare");
  EXPECT_EQ(bare->GetViewDistance(), 1000.0f) << "Entity.MaxViewDist";
  EXPECT_FALSE(bare->IsVisible());
  ModelEntity* e = WithModel("e");
  e->SetViewDistance(250.0f);
  EXPECT_EQ(e->GetViewDistance(), 250.0f);
  EXPECT_FALSE(e->IsVisible()) << "no view rendered this frame";
  SceneView* v = scene.CreateView({});
  // Two things make the entity visible: a view that marks its item visible, and that view being
  // marked as rendered in the current frame.
  v->SetVisible(SCENE_KIND_MESHES_STATIC, Dense(e), true);
  v->MarkRendered(scene.FrameNumber());
  EXPECT_TRUE(e->IsVisible());
  v->ReleaseNow();
}

TEST_F(EntityPresentationTest, ChildrenInheritViewDistancesInOnePass) {
  ModelEntity* parent = WithModel("parent");
  ModelEntity* child = WithModel("child");
  ModelEntity* other = WithModel("other");
  ModelEntity* grandchild = WithModel("grandchild");
  // The flag goes on the child and grandchild but not on other, which serves as the control in the
  // same hierarchy.
  for (ModelEntity* e : {child, grandchild}) e->m_sceneFlags |= ENTITY_SCENE_INHERIT_VIEW_DISTANCE;
  ASSERT_TRUE(parent->AttachChild(child));
  ASSERT_TRUE(parent->AttachChild(other));
  ASSERT_TRUE(child->AttachChild(grandchild));
  const f32 otherBefore = other->GetViewDistance();
  parent->SetViewDistance(420.0f);
  parent->SetViewDistance(420.0f);  // listed twice, handled once
  // The two entries are the two SetViewDistance calls; attaching the children has listed nothing.
  EXPECT_EQ(EngineEntity::PendingInheritCount(), 2u);
  EngineEntity::InheritViewDistances();
  EXPECT_EQ(EngineEntity::PendingInheritCount(), 0u);
  EXPECT_EQ(child->GetViewDistance(), 420.0f);
  EXPECT_EQ(grandchild->GetViewDistance(), 420.0f) << "a later turn of the same pass";
  EXPECT_EQ(other->GetViewDistance(), otherBefore) << "without the flag";
  // The point that distances are measured from must match as well as the distance, down to the
  // grandchild.
  const Vec3 origin = Meshes().GetDistanceOrigin(parent->m_sceneItem);
  EXPECT_EQ(Meshes().GetDistanceOrigin(grandchild->m_sceneItem), origin);

  // A parent that is gone by the pass is dropped.
  parent->SetViewDistance(100.0f);
  // The parent is listed by the call above and then swept before the pass runs, so its entry no
  // longer leads to an entity. The pass must still empty the list, which is static and would carry
  // over into later tests.
  parent->Remove();
  SweepPendingDeletes();
  EngineEntity::InheritViewDistances();
  EXPECT_EQ(EngineEntity::PendingInheritCount(), 0u);
}

}  // namespace
}  // namespace Engine_Entity_EntityPresentation_test

}  // namespace entitytest
