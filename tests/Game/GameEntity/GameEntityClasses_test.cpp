// The level content classes: each is found and created by name after its base, with its alignment and
// allocator; the controllers have no factory; the reflected fields load from scene attributes, own
// fields first and the nearest ancestor's table after them.
#include "Game/GameEntity/GameEntityClasses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <string>

#include "AnimatedFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/EntityActions.h"

extern "C" {
#include <lua.h>
}

namespace {

class GameEntityClassesTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
  }
  EngineEntity* CreateByName(const char* name, const XmlNode* node = nullptr) {
    ClassDescriptor* cd = ClassRegistry::FindByName(name);
    if (!cd) return nullptr;
    defs.emplace_back();
    EntityDef& def = defs.back();
    def.classRecord = cd;
    def.nameId = NameTable::Intern(StringView(name));
    return world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), def.nameId, 3, node,
                                          Transform::Identity(), 0, nullptr, false);
  }
  std::deque<EntityDef> defs;
};

TEST_F(GameEntityClassesTest, EveryEntityClassIsCreatedByNameAfterItsBase) {
  u32 count = 0;
  const ClassDescriptor* const* list = GameEntityClassList(count);
  const ClassDescriptor* pooled[] = {&SplineSound::s_class, &SoundZone::s_class};
  for (u32 i = 0; i < count; ++i) {
    const ClassDescriptor* cd = list[i];
    const std::string name = cd->Name();
    SCOPED_TRACE(name);
    ASSERT_TRUE(cd->IsRegistered());
    EXPECT_EQ(ClassRegistry::FindByName(name.c_str()), cd);
    EXPECT_LT(cd->parent->Id(), cd->Id());  // a parent is registered first, whatever the list's order
    EXPECT_EQ(cd->classPointerOffset, 8u);
    const bool controller = cd->IsA(BehaviorControllerBase::s_class);
    EXPECT_EQ(cd->alignment, cd == &BehaviorControllerBase::s_class ? 8u : 16u);
    if (controller) {
      EXPECT_EQ(cd->factory, nullptr);
      EXPECT_EQ(cd->allocator, nullptr);
      EXPECT_EQ(ClassRegistry::CreateByName(StringView(name.c_str())), nullptr);
      continue;
    }
    const bool isPooled = cd == pooled[0] || cd == pooled[1];
    EXPECT_EQ(cd->allocator == DefaultAllocator::Get(), !isPooled);
    EngineEntity* e = CreateByName(name.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetClass(), cd);
    EXPECT_TRUE(e->IsA(BaseEntity::s_class));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
    // The game entity's actions reach every class through its table's bases.
    ActionEventQueue::FireNow(e, StringView("Remove"), StringView(""));
    EXPECT_TRUE(e->IsRemoved());
  }
  world.Container().SweepPendingDeletes();
  EXPECT_TRUE(SplineSound::s_class.IsA(SplineEntity::s_class));
  EXPECT_TRUE(Shredder::s_class.IsA(AnimatedEntity::s_class));
  EXPECT_TRUE(FilterName::s_class.IsA(BaseFilter::s_class));
}

TEST_F(GameEntityClassesTest, FieldsLoadFromTheSceneOwnFirstThenTheAncestors) {
  XmlDocument doc;
  const char text[] =
      "<l><e priority='3' shape='-2' isSoundSpaceEnabled='yes' soundSpaceHorizontal='1.5' "
      "listenerSpaceVertical='0.25'/>"
      "<e layer='4' sublayer='1' opacity='0.5' fadeIn='1' fadeOut='0' snapEnabled='t'/>"
      "<e filter_class='Breakable' exact_test='1' negate='1'/>"
      "<e lootTable='chest_gold' cracking='rock' health='250'/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  auto* zone = static_cast<SoundZone*>(CreateByName("SoundZone", &node));
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->m_priority, 3);
  EXPECT_EQ(zone->m_shape, -2);
  EXPECT_TRUE(zone->m_isSoundSpaceEnabled);
  EXPECT_EQ(zone->m_soundSpaceHorizontal, 1.5f);
  EXPECT_EQ(zone->m_listenerSpaceVertical, 0.25f);
  EXPECT_FALSE(zone->m_isListenerSpaceOverrideEnabled);  // absent: the constructor's value

  node = node.NextSibling();
  auto* decal = static_cast<DecalSpline*>(CreateByName("DecalSpline", &node));
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(decal->m_layer, 4);
  EXPECT_EQ(decal->m_opacity, 0.5f);
  EXPECT_TRUE(decal->m_fadeIn && !decal->m_fadeOut && decal->m_snapEnabled);
  // The spline entity adds no table of its own: the game entity's actions follow.
  EXPECT_EQ(decal->GetPropertyTable()->base, &kBaseEntityActions);

  node = node.NextSibling();
  auto* filter = static_cast<FilterClass*>(CreateByName("FilterClass", &node));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(filter->m_className.c_str(), "Breakable");
  EXPECT_EQ(filter->m_testExact, 1);
  EXPECT_TRUE(filter->m_negate);  // the base filter's field, after the own ones

  node = node.NextSibling();
  auto* chest = static_cast<LootChestEntity*>(CreateByName("LootChestEntity", &node));
  auto* rock = static_cast<CrackingEntity*>(CreateByName("CrackingEntity", &node));
  ASSERT_TRUE(chest && rock);
  EXPECT_STREQ(chest->m_lootTableName.c_str(), "chest_gold");
  EXPECT_EQ(rock->m_crackingPresetName, NameTable::Intern(StringView("rock")));
  EXPECT_EQ(rock->m_maxHealth, 250.0f);
  PropertyValue v;
  EXPECT_TRUE(rock->GetAttribute(StringView("health"), v));
}

// A cable path: a path object whose weight a scene sets, whose burn a server script starts.
TEST_F(GameEntityClassesTest, ACablePathLoadsItsWeightAndAServerScriptStartsItsBurn) {
  XmlDocument doc;
  const char text[] = "<l><e cable_weight='12.5' name='wire'/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  auto* cable = static_cast<CablePath*>(CreateByName("CablePath", &node));
  ASSERT_NE(cable, nullptr);
  EXPECT_TRUE(cable->IsA(PathObject::s_class));
  EXPECT_EQ(cable->m_weight, 12.5f);
  EXPECT_EQ(cable->GetPropertyTable()->base, &kBaseEntityActions);
  EXPECT_EQ(cable->ReplicationChannel(0), 1u);
  EXPECT_FALSE(cable->IsThinkEnabled());
  auto* plain = static_cast<CablePath*>(CreateByName("CablePath"));
  EXPECT_EQ(plain->m_weight, 30.0f);

  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* scripts = ScriptSystem::Get();
  g_FrameTimer.gameTime = 42.0;
  scripts->PushObject(cable);
  lua_setglobal(scripts->State(), "cable");
  EXPECT_TRUE(scripts->RunScriptChunk("cable:SV_BurnCables()", StringView("test"), true));
  EXPECT_EQ(cable->m_burnStartTime, 42.0);
  EXPECT_TRUE(cable->IsThinkEnabled());
  EXPECT_EQ(plain->m_burnStartTime, 0.0);
  ScriptSystem::Shutdown();
  g_FrameTimer.gameTime = 0.0;

  plain->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_EXIT(plain->BurnCables(), testing::KilledBySignal(SIGILL), "") << "a client copy follows the server";
  plain->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(GameEntityClassesTest, AnimatedClassesInheritTheActivityActions) {
  auto* shredder = static_cast<Shredder*>(CreateByName("Shredder"));
  ASSERT_NE(shredder, nullptr);
  shredder->SetAnimationModel(&rig.model);
  const PropertyRow* found = nullptr;
  for (const PropertyTable* t = shredder->GetPropertyTable(); t && !found; t = t->base)
    for (u32 i = 0; i < t->count; ++i)
      if ((t->rows[i].flags & PropertyRow::kActionRow) && std::strcmp(t->rows[i].name, "SetActivityLooped") == 0)
        found = &t->rows[i];
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->member, "ActionSetActivityLooped");
  PropertyValue text(StringView("OPEN"));
  found->handler(shredder, ActionCallContext{nullptr, nullptr, &text});
  EXPECT_EQ(shredder->CurrentActivity(), kActivityOpen);
}

}  // namespace
