/*
 * Fires named actions at game entities and checks what each one leaves behind. An action goes
 * through the event queue's immediate path to the entity's action table, so its effect can be read
 * right after the call. The first fixture covers flags, the attachment hierarchy and the tally of
 * runs; the second adds a scene for actions that need a model item or play an effect. Hooks,
 * effect callbacks and the tally are global, so the fixtures restore the hooks and callbacks, and
 * the tally is reset before it is counted.
 */
#include "Game/Entity/EntityActions.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_GameEntity_EntityActions_test {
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
    // The hooks are static members of the class, so they would outlive this fixture;
    // default-constructed ones take their place before the base fixture shuts down.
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
  // Reset just before the first event, so the totals at the end cover only the events fired in
  // this test.
  ResetEntityActionCounts();

  // Hiding goes down the whole attachment chain, to the grandchild as well, and showing undoes it
  // at the same depth.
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
  // The grandchild's flag was cleared by hand before the switch was used, so it would be set here
  // if enabling went deeper than the direct children.
  EXPECT_EQ(grandchild->m_stateFlags & kEntityStateAiThink, 0);

  Fire(e, "SetDamageable");
  EXPECT_NE(e->m_setupFlags & kEntityDamageable, 0);
  Fire(e, "SetUndamageable");
  EXPECT_EQ(e->m_setupFlags & kEntityDamageable, 0);
  Fire(e, "ClearTargetEvents");
  EXPECT_FALSE(e->IsRemoved());
  // Removal does not travel up: the parent of a removed child stays.
  Fire(child, "Remove");
  EXPECT_TRUE(child->IsRemoved());
  EXPECT_FALSE(e->IsRemoved());
  // The tally: every action that ran, and each kind once however often it ran.
  Fire(e, "EnableDrawing");
  // Eight different actions ran once and EnableDrawing ran a second time, giving 9 runs of 8
  // kinds. Reaching children does not add runs; an action counts once per event.
  EXPECT_EQ(EntityActionCounts().runs, 9u);
  EXPECT_EQ(EntityActionCounts().kinds, 8u);
}

// The actions that reach the entity's look: its model item's render pin and its death effect.
std::vector<BlowEffectPlay> s_played;
// Kept at namespace scope because the recording callbacks capture nothing; SetUp empties both
// lists for each test.
std::vector<u32> s_broadcastIds;

class EntityLookActions : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    models.Add("models/lamp", 1, 1);
    def = MakeDef(BaseEntity::s_class, "lamp_def");
    s_played.clear();
    s_broadcastIds.clear();
    BlowEffects::SetPlayer([](const BlowEffectPlay& play) { s_played.push_back(play); });
    // Reads the message back from its bytes and keeps just the leading byte, the message id, which
    // is enough to tell what was sent and how often.
    BlowEffects::SetBroadcaster([](const BitStream& message) {
      BitStream in(message.data, message.BytesUsed());
      s_broadcastIds.push_back(in.ReadU8Value());
      return true;
    });
  }
  void TearDown() override {
    BlowEffects::SetPlayer(nullptr);
    BlowEffects::SetBroadcaster(nullptr);
    SceneFixture::TearDown();
  }
  BaseEntity* Make(const char* model) {
    auto* e = static_cast<BaseEntity*>(world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                                      Transform::Identity(), 0, nullptr, false));
    if (model) e->SetModel(Name(model), SkinRequest{}, false);
    return e;
  }
  // The item's kind selects the mesh container that holds its flags, so the entity must have a
  // scene item before this is called.
  u32 Pin(const BaseEntity* e) {
    const u32 kind = SceneItemKind(e->m_sceneItem);
    return scene.Meshes(kind).ItemFlag(e->m_sceneItem, kRenderPin0ItemFlag);
  }
  static void Fire(EngineEntity* e, const char* action, const char* parameter = "") {
    ActionEventQueue::FireNow(e, StringView(action), StringView(parameter));
  }
  EntityDef def;
};

// 4000000000 is above the signed 32-bit limit of 2147483647 but fits in a u32, so parsing the
// parameter as a signed number would fail that case. The same lamp is used throughout, so each
// value must replace the one before.
TEST_F(EntityLookActions, RenderPinZeroTakesTheParameterAsAnUnsignedNumber) {
  BaseEntity* lamp = Make("models/lamp");
  ASSERT_NE(lamp->m_sceneItem, kNoSceneItem);
  const struct {
    const char* parameter;
    u32 pin;
  } cases[] = {{"3", 3}, {"0", 0}, {"4000000000", 4000000000u}, {"", 0}, {"7", 7}};
  for (const auto& c : cases) {
    Fire(lamp, "SetRenderPin0", c.parameter);
    EXPECT_EQ(Pin(lamp), c.pin) << c.parameter;
  }
  const u32 kind = SceneItemKind(lamp->m_sceneItem);
  // The other flag slots must still read 0, which shows that the pin is written to its own slot
  // only.
  for (u32 flag = 0; flag < kSceneItemFlagCount; ++flag) {
    if (flag != kRenderPin0ItemFlag) {
      EXPECT_EQ(scene.Meshes(kind).ItemFlag(lamp->m_sceneItem, flag), 0u) << flag;
    }
  }

  // Without a model item there is nothing to pin.
  BaseEntity* bare = Make(nullptr);
  EXPECT_FALSE(SetRenderPin0(*bare, 5));
}

// Compares an entity without a network id, a networked one with authority and a replica. The
// recorded lists grow across all three, so the expected sizes are running totals.
TEST_F(EntityLookActions, TheDeathEffectPlaysWhereTheEntityHasAuthority) {
  BaseEntity* local = Make("models/lamp");
  Fire(local, "EmitDeathEffect");
  ASSERT_EQ(s_played.size(), 1u);
  EXPECT_EQ(s_played[0].entity, local);
  EXPECT_TRUE(s_broadcastIds.empty()) << "no network id: played here only";
  EXPECT_FALSE(local->IsRemoved());

  BaseEntity* synced = Make("models/lamp");
  // Gives the entity a network id, the one thing that makes its effect go out as a message besides
  // playing here.
  EntityList::AddForceId(synced, EntityList::kNone, 0);
  ASSERT_NE(synced->NetworkId(), kNoNetworkId);
  Fire(synced, "EmitDeathEffectAndRemove");
  ASSERT_EQ(s_played.size(), 2u);
  ASSERT_EQ(s_broadcastIds.size(), 1u);
  EXPECT_EQ(s_broadcastIds[0], BlowEffects::kMessageId);
  EXPECT_TRUE(synced->IsRemoved());

  // A client copy of a networked entity waits for the server's message.
  BaseEntity* copy = Make("models/lamp");
  EntityList::AddForceId(copy, EntityList::kNone, 0);
  copy->m_stateFlags |= ENTITY_REPLICA;
  Fire(copy, "EmitDeathEffectAndRemove");
  // Both totals are unchanged, so the replica neither played nor sent anything, yet the removal
  // half of the action still took place.
  EXPECT_EQ(s_played.size(), 2u);
  EXPECT_EQ(s_broadcastIds.size(), 1u);
  EXPECT_TRUE(copy->IsRemoved());
  copy->m_stateFlags &= ~ENTITY_REPLICA;
}
}  // namespace
}  // namespace Game_GameEntity_EntityActions_test
