// Ranked-event skins: the skin of the standing onto the part and its component (one per part), the
// child effects of the standing with empty entries skipped, both steps independent, index -1 nothing,
// and the precache of every skin.
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/CarParts/Garage/RankedEventSkins.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_CarParts_Garage_RankedEventSkins_test {
namespace rankedeventskins_test {

class RankedSkins : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, EffectEntity = { class = \"EffectEntity\" },\n"
        "  RankedPart = { class = \"CarPart\", model = \"models/hull\",\n"
        "    ranked_event_skins = { \"gold\", \"silver\" },\n"
        "    ranked_event_child_effects = { { { effect = \"fx_gold\" } }, {},\n"
        "      { { effect = \"fx_a\" }, { effect = \"\" }, 7, { effect = \"fx_b\", offset = { 0, 1, 0 } } } } } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    def = EntityDefTable::Get()->Find(NameTable::Intern("RankedPart"));
    ASSERT_NE(def, nullptr);
  }
  EngineEntity* Make() {
    return GameLogic::MainWorld()->Container().CreateEntity(
        def, *def->classRecord, Guid{}, 0, 3, nullptr, Transform::Identity(),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  }
  static u32 Children(const EngineEntity* e) {
    u32 n = 0;
    for (const EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) n += c->IsA(EffectEntity::s_class);
    return n;
  }
  const EntityDef* def = nullptr;
};

TEST_F(RankedSkins, AppliesTheStandingsSkinAndEffects) {
  EngineEntity* first = Make();
  ASSERT_NE(first, nullptr);
  const u32 childrenBefore = Children(first);
  ApplyRankedEventSkin(*first, *def->scriptTable, 0);
  const RankedEventSkinComponent* c = RankedEventSkinComponentType::Get(first);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->skin, NameTable::Intern("gold"));
  EXPECT_EQ(Children(first), childrenBefore + 1);
  // A second standing replaces the skin of the one component.
  ApplyRankedEventSkin(*first, *def->scriptTable, 1);
  EXPECT_EQ(RankedEventSkinComponentType::Get(first)->skin, NameTable::Intern("silver"));

  // Index 2: past the skins (no skin, no component) but its effects spawn, skipping the empty entry and
  // the entry that is no table.
  EngineEntity* third = Make();
  ApplyRankedEventSkin(*third, *def->scriptTable, 2);
  EXPECT_EQ(RankedEventSkinComponentType::Get(third), nullptr);
  EXPECT_EQ(Children(third), 2u);
  // No standing, or past both arrays: nothing.
  EngineEntity* none = Make();
  ApplyRankedEventSkin(*none, *def->scriptTable, -1);
  ApplyRankedEventSkin(*none, *def->scriptTable, 5);
  EXPECT_EQ(RankedEventSkinComponentType::Get(none), nullptr);
  EXPECT_EQ(Children(none), 0u);

  PreservedAssetSet set;
  PrecacheRankedEventSkins(set, *def);
  ASSERT_EQ(set.skinnedModels.size(), 2u);
  EXPECT_EQ(set.skinnedModels[0].model, def->model);
  EXPECT_EQ(set.skinnedModels[0].skin, NameTable::Intern("gold"));
  EXPECT_EQ(set.skinnedModels[1].skin, NameTable::Intern("silver"));
}

}  // namespace rankedeventskins_test
}  // namespace Game_CarParts_Garage_RankedEventSkins_test
