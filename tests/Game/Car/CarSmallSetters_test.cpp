// The car's small setters and the queries beside them: the AI's target, the tree mark, the group
// target, freezing the body, the editor byte, the text fields, the scene box the think keeps, the
// second forced hide, the module share, the owner and the owned entities' group, the delayed suicide's
// acceptance without the parking brake, and the health scale.
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "CarTestSupport.h"
#include "Core/Math/Box.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarSmallSetters_test {
namespace carsetters_test {

using car_test::CarFixture;

class CarSmallSetters : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    CarWeapons().setTarget = m_savedSetTarget;
    CarPartDetachHooks().hasModuleTag = nullptr;
    if (m_item != kNoSceneItem) {
      if (Scene* scene = m_car->GetScene()) scene->Container(SceneItemKind(m_item)).RemoveItem(m_item);
      m_car->m_sceneItem = kNoSceneItem;
    }
    CarFixture::TearDown();
  }
  std::vector<CarPart*> Parts() const {
    std::vector<CarPart*> parts;
    for (u32 i = 0; i < m_car->PartCount(); ++i)
      if (CarPart* p = m_car->PartAt(i)) parts.push_back(p);
    return parts;
  }
  Car* m_car = nullptr;
  void (*m_savedSetTarget)(CarPart&, EngineEntity*) = CarWeapons().setTarget;
  SceneItemHandle m_item = kNoSceneItem;
};

// The AI's target keeps only a live entity, tells the AI it changed and goes stale with its entity.
TEST_F(CarSmallSetters, AiTargetKeepsOnlyLiveEntities) {
  Car* enemy = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(enemy, nullptr);
  m_car->SetAiTarget(enemy);
  EXPECT_EQ(m_car->GetAiTarget(), enemy);
  EXPECT_TRUE(m_car->m_ai.targetChanged);
  EXPECT_EQ(m_car->m_script.ai.forcedEnemy, static_cast<i32>(enemy->Handle()));
  m_car->m_ai.targetChanged = false;
  m_car->SetAiTarget(nullptr);
  EXPECT_EQ(m_car->GetAiTarget(), nullptr);
  EXPECT_TRUE(m_car->m_ai.targetChanged) << "dropping the target is a change too";
  EXPECT_EQ(m_car->m_script.ai.forcedEnemy, -1);
  enemy->m_stateFlags |= ENTITY_DEAD;
  m_car->SetAiTarget(enemy);
  EXPECT_EQ(m_car->GetAiTarget(), nullptr) << "a dead entity is no target";
  enemy->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  m_car->SetAiTarget(enemy);
  ASSERT_EQ(m_car->GetAiTarget(), enemy);
  enemy->Remove();
  EXPECT_EQ(m_car->GetAiTarget(), nullptr) << "stale once the entity went";
}

// The mark reaches the car and every entity below it; the value stays with the AI.
TEST_F(CarSmallSetters, AiTreeMarkCoversTheWholeTree) {
  // Entities start with the bit set: clear it over the tree first.
  m_car->m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
  for (EngineEntity* c = m_car->FirstChild(); c; c = c->NextSibling())
    c->m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
  const u8 value[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  m_car->MarkAiEntityTree(value);
  EXPECT_NE(m_car->m_stateFlags & kEntityStateAiThink, 0);
  u32 children = 0;
  for (EngineEntity* c = m_car->FirstChild(); c; c = c->NextSibling(), ++children)
    EXPECT_NE(c->m_stateFlags & kEntityStateAiThink, 0);
  EXPECT_GT(children, 0u);
  EXPECT_TRUE(m_car->m_ai.entityTreeMarked);
  EXPECT_EQ(m_car->m_ai.entityTreeMark[15], 16);
}

// Only the weapons of the named group take the target; -1 names every group.
TEST_F(CarSmallSetters, GroupTargetGoesToTheGroupsWeapons) {
  static std::vector<std::pair<const CarPart*, EngineEntity*>> s_given;
  s_given.clear();
  CarWeapons().setTarget = [](CarPart& part, EngineEntity* target) { s_given.emplace_back(&part, target); };
  const std::vector<CarPart*> parts = Parts();
  ASSERT_GE(parts.size(), 3u);
  for (u32 i = 0; i < parts.size(); ++i) WeaponGroupComponentType::GetOrAdd(parts[i])->SetGroup(i % 2 + 1);
  Car* target = MakeCar(Vec3(10, 0.3f, 0));
  struct Row {
    i32 group;
    size_t expected;
  } rows[] = {{2, parts.size() / 2}, {1, parts.size() - parts.size() / 2}, {-1, parts.size()}, {5, 0}};
  for (const Row& r : rows) {
    s_given.clear();
    m_car->SetGroupTarget(target, r.group);
    EXPECT_EQ(s_given.size(), r.expected) << r.group;
    for (const auto& [part, to] : s_given) {
      EXPECT_EQ(to, target);
      if (r.group >= 0) {
        EXPECT_EQ(WeaponGroupComponent::GetGroup(part), static_cast<u32>(r.group));
      }
    }
  }
}

// Frozen, the body leaves the simulation and stops; released, it takes back its activation state.
TEST_F(CarSmallSetters, FreezingTakesTheBodyOutOfTheSimulation) {
  ASSERT_NE(m_car->Vehicle(), nullptr);
  RigidObject* body = m_car->Vehicle()->body;
  ASSERT_TRUE(body && body->body);
  const int before = body->body->getActivationState();
  body->body->setLinearVelocity(btVector3(3, 0, 0));
  m_car->SetFrozen(true);
  EXPECT_TRUE(m_car->m_frozen);
  EXPECT_TRUE(body->IsFrozen());
  EXPECT_EQ(body->body->getActivationState(), DISABLE_SIMULATION);
  EXPECT_EQ(body->body->getLinearVelocity().length(), 0.0f);
  body->WakeUp();
  EXPECT_EQ(body->body->getActivationState(), DISABLE_SIMULATION) << "a wake-up does not thaw it";
  m_car->SetFrozen(false);
  EXPECT_FALSE(m_car->m_frozen);
  EXPECT_FALSE(body->IsFrozen());
  EXPECT_EQ(body->body->getActivationState(), before == DISABLE_DEACTIVATION ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  Car* loose = MakeCar(Vec3(10, 0.3f, 0), false, false);
  loose->SetFrozen(true);
  EXPECT_TRUE(loose->m_frozen) << "without a vehicle only the flag";
}

TEST_F(CarSmallSetters, EditorByteReachesEveryPart) {
  m_car->SetEditorFlag(7);
  EXPECT_EQ(m_car->m_editorFlag, 7);
  u32 attached = 0;
  for (EngineEntity* c = m_car->FirstChild(); c; c = c->NextSibling())
    if (const CarPart* p = AsCarPart(c)) {
      EXPECT_EQ(p->m_editorFlag, 7);
      ++attached;
    }
  EXPECT_GT(attached, 0u);
}

TEST_F(CarSmallSetters, TextFieldsAreTheTwoNames) {
  EXPECT_TRUE(m_car->SetTextField(0, "Shown"));
  EXPECT_TRUE(m_car->SetTextField(1, "Second"));
  EXPECT_STREQ(m_car->m_script.uiName.c_str(), "Shown");
  EXPECT_STREQ(m_car->m_script.designName.c_str(), "Second");
  EXPECT_FALSE(m_car->SetTextField(2, "None"));
  EXPECT_TRUE(m_car->SetTextField(0, nullptr));
  EXPECT_STREQ(m_car->m_script.uiName.c_str(), "");
  EXPECT_STREQ(m_car->m_script.designName.c_str(), "Second");
}

// The think writes the car's world box and layer bits into its scene item, also when only its local
// bounds or its layers changed (no move places the item then).
TEST_F(CarSmallSetters, TheThinkKeepsTheSceneBox) {
  Scene* scene = m_car->GetScene();
  ASSERT_NE(scene, nullptr);
  ModelItemDesc desc;
  desc.layerMask = 1;
  m_item = scene->Meshes(SCENE_KIND_MESHES_DYNAMIC).MakeItem(desc, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  m_car->m_sceneItem = m_item;
  m_car->m_localBoundsMin = Vec3(-2, 0, -3);
  m_car->m_localBoundsMax = Vec3(2, 1.5f, 3);
  m_car->m_layerMask = 3;
  m_car->Think();
  const Aabb want =
      PlaceBox(m_car->GetTransform().ToMatrixWithScale(), m_car->m_localBoundsMin, m_car->m_localBoundsMax);
  SceneContainer& items = scene->Container(SceneItemKind(m_item));
  const u32 dense = items.Resolve(m_item);
  const Vec3 lo = items.BoundsMin(dense), hi = items.BoundsMax(dense);
  EXPECT_NEAR(lo.x, want.min.x, 1e-4f);
  EXPECT_NEAR(lo.z, want.min.z, 1e-4f);
  EXPECT_NEAR(hi.y, want.max.y, 1e-4f);
  EXPECT_NEAR(hi.z, want.max.z, 1e-4f);
  EXPECT_EQ(items.UserFlags(dense) & 3u, 3u);
}

// The second forced hide hides the car at once and shows it again when cleared.
TEST_F(CarSmallSetters, DisplayFlagHidesAtOnce) {
  m_car->SetDisplayFlag(1);
  EXPECT_TRUE(m_car->m_forcedHide[1]);
  EXPECT_NE(m_car->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  m_car->SetDisplayFlag(0);
  EXPECT_FALSE(m_car->m_forcedHide[1]);
  EXPECT_EQ(m_car->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
}

// The module share: 1 - the item-health weighted health share of the module parts; 0 without weight.
TEST_F(CarSmallSetters, ModuleShareWeighsTheModules) {
  const std::vector<CarPart*> parts = Parts();
  ASSERT_GE(parts.size(), 3u);
  static const CarPart* s_modules[2];
  s_modules[0] = parts[1];
  s_modules[1] = parts[2];
  EXPECT_FLOAT_EQ(m_car->GetModuleDamageShare(), 0.0f) << "nothing tells modules apart";
  CarPartDetachHooks().hasModuleTag = [](const CarPart& p) { return &p == s_modules[0] || &p == s_modules[1]; };
  for (CarPart* p : parts) p->m_itemHealth = 0.0f;
  EXPECT_FLOAT_EQ(m_car->GetModuleDamageShare(), 0.0f) << "no weight";
  parts[1]->m_itemHealth = 300.0f;
  parts[2]->m_itemHealth = 100.0f;
  HealthComponent* a = HealthComponentType::GetOrAdd(parts[1]);
  HealthComponent* b = HealthComponentType::GetOrAdd(parts[2]);
  a->resists.maxHealth = b->resists.maxHealth = 50.0f;
  struct Row {
    f32 a, b, share;
  } rows[] = {{50, 50, 0.0f}, {25, 50, 0.375f}, {0, 0, 1.0f}, {50, 0, 0.25f}};
  for (const Row& r : rows) {
    a->resists.health = r.a;
    b->resists.health = r.b;
    EXPECT_NEAR(m_car->GetModuleDamageShare(), r.share, 1e-6f) << r.a << " " << r.b;
  }
}

// The owner is kept as a handle and read back even when it went; a group change reaches what the car
// owns and nothing else.
TEST_F(CarSmallSetters, OwnerAndTheOwnedGroup) {
  Car* pet = MakeCar(Vec3(10, 0.3f, 0));
  Car* stranger = MakeCar(Vec3(-10, 0.3f, 0));
  ASSERT_TRUE(pet && stranger);
  pet->SetOwner(m_car->Handle());
  EXPECT_EQ(pet->GetOwnerId(), m_car->Handle());
  EXPECT_TRUE(m_car->Owns(*pet));
  EXPECT_FALSE(m_car->Owns(*stranger));
  stranger->SetRelationshipGroup(1);
  pet->SetRelationshipGroup(1);
  EXPECT_TRUE(m_car->SetRelationshipGroup(3));
  EXPECT_EQ(pet->RelationshipGroup(), 3);
  EXPECT_EQ(stranger->RelationshipGroup(), 1);
  EXPECT_FALSE(m_car->SetRelationshipGroup(-1));
  EXPECT_EQ(m_car->RelationshipGroup(), 3);
  const EntityHandle owner = m_car->Handle();
  m_car->Remove();
  m_car = stranger;
  EXPECT_EQ(pet->GetOwnerId(), owner) << "the raw handle once the owner went";
}

// The acceptance without the parking brake: a forced brake does not refuse, the car's own control
// and its earliest time do.
TEST_F(CarSmallSetters, DelayedSuicideAcceptance) {
  m_car->m_damage.suicideAllowedAfter = 0.0;
  m_car->m_parkingBrakeForced = true;
  EXPECT_TRUE(m_car->IsDelayedSuicideAllowed());
  EXPECT_FALSE(m_car->AcceptsSuicide());
  m_car->m_parkingBrakeForced = false;
  m_car->m_damage.suicideAllowedAfter = g_FrameTimer.gameTime + 1.0;
  EXPECT_FALSE(m_car->IsDelayedSuicideAllowed());
  m_car->m_damage.suicideAllowedAfter = 0.0;
  m_car->m_damage.suicideControlDisabled = true;
  EXPECT_FALSE(m_car->IsDelayedSuicideAllowed());
}

// The health scale takes the car's maximum health with it at once; the health share stays.
TEST_F(CarSmallSetters, HealthScaleScalesTheMaximum) {
  m_car->RefreshParts(true);  // as the spawn does
  HealthComponent* health = HealthComponentType::Get(m_car);
  ASSERT_NE(health, nullptr);
  const f32 base = health->MaxHealth();
  ASSERT_GT(base, 0.0f);
  health->resists.health = base * 0.5f;
  m_car->SetHealthScale(2.0f);
  EXPECT_NEAR(health->MaxHealth(), 2.0f * base, 1e-3f * base);
  EXPECT_NEAR(health->Health(), base, 1e-3f * base);
  m_car->SetHealthScale(0.0f);
  EXPECT_FLOAT_EQ(m_car->m_healthScale, 0.0001f);
}

}  // namespace carsetters_test
}  // namespace Game_Car_CarSmallSetters_test
