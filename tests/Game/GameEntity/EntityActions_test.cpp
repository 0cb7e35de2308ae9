#include "Game/GameEntity/EntityActions.h"

#include <gtest/gtest.h>

#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
using namespace entitytest;

class EntityActions : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    baseDef = MakeDef(BaseEntity::s_class, "base_def");
    InstallGameEntityHooks();
  }
  void TearDown() override {
    BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
    BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
    EntityFixture::TearDown();
  }
  BaseEntity* Make() {
    return static_cast<BaseEntity*>(world.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                                   Transform::Identity(), 0, nullptr, false));
  }
  static void Fire(EngineEntity* e, const char* action) {
    ActionEventQueue::FireNow(e, StringView(action), StringView(""));
  }
  EntityDef baseDef;
};

TEST_F(EntityActions, EventsReachTheGameEntitysActions) {
  BaseEntity* e = Make();
  BaseEntity* child = Make();
  BaseEntity* grandchild = Make();
  e->AttachChild(child);
  child->AttachChild(grandchild);
  ASSERT_EQ(e->GetPropertyTable(), &kBaseEntityActions);

  Fire(e, "DisableDrawing");
  for (EngineEntity* x :
       {static_cast<EngineEntity*>(e), static_cast<EngineEntity*>(child), static_cast<EngineEntity*>(grandchild)})
    EXPECT_NE(x->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  Fire(e, "EnableDrawing");
  EXPECT_EQ(grandchild->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);

  // The AI switch reaches the direct children only.
  grandchild->m_stateFlags &= ~kEntityStateAiThink;
  Fire(e, "DisableAi");
  EXPECT_EQ(e->m_stateFlags & kEntityStateAiThink, 0);
  EXPECT_EQ(child->m_stateFlags & kEntityStateAiThink, 0);
  Fire(e, "EnableAi");
  EXPECT_NE(child->m_stateFlags & kEntityStateAiThink, 0);
  EXPECT_EQ(grandchild->m_stateFlags & kEntityStateAiThink, 0);

  Fire(e, "SetDamageable");
  EXPECT_NE(e->m_setupFlags & kEntityDamageable, 0);
  Fire(e, "SetUndamageable");
  EXPECT_EQ(e->m_setupFlags & kEntityDamageable, 0);
  Fire(e, "ClearTargetEvents");
  EXPECT_FALSE(e->IsRemoved());
  Fire(child, "Remove");
  EXPECT_TRUE(child->IsRemoved());
  EXPECT_FALSE(e->IsRemoved());

  // Without the layer's hooks a game entity has no actions.
  BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
  Fire(e, "Remove");
  EXPECT_FALSE(e->IsRemoved());
}
}  // namespace
