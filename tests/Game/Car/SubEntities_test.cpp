// A part's sub-entities: the model keys (one name for four slots, an empty slot ending the list), the
// perk lights spawned hidden, the preparation settings with their limits, and showing and hiding with
// and without the preparation fade; the dye on the part and perk entities; the models a part's
// precache adds.
#include <algorithm>
#include <string>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Car_SubEntities_test {
namespace subentities_test {

using car_test::CarFixture;

const char* const kSubDefs = R"(
Def.AnimatedEntity = { class = "AnimatedEntity" }
Def.OneModel = { class = "CarPart", part_animated_model = "models/gear" }
Def.GapModels = { class = "CarPart", part_animated_model = { "models/a", "", "models/c" },
                  perk_animated_model = { "models/p1", "models/p2" } }
Def.LightsOnly = { class = "CarPart", perk_light_model = "models/light" }
Def.Prepared = { class = "CarPart", perk_light_model = { "models/light" }, perk_light_glow_in_preview = 3,
                 hide_perk_light_in_preview = false,
                 preparationEffect = { duration = 0.5, border_width = 1.5, intensity = 70000, color = "0x00FF00" } }
Def.DefaultPrep = { class = "CarPart", perk_light_model = "models/light", preparationEffect = { } }
Def.Dyed = { class = "CarPart", part_animated_model = "models/gear", perk_animated_model = { "models/p1" },
             perk_light_model = "models/light" }
Def.Dye_Red = { class = "BaseEntity", dye = "red" }
Def.Dye_Blue = { class = "BaseEntity", dye = "blue" }
Def.NegativePrep = { class = "CarPart", perk_light_model = "models/light", preparationEffect = { duration = -1 } }
)";

class SubEntities : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSubDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
  }
  const SubEntitiesComponent* Of(const char* def) {
    EngineEntity* part = Make(def, At(Vec3()), nullptr);
    return part ? SubEntitiesComponentType::Get(part) : nullptr;
  }
  static bool Hidden(EntityHandle h) {
    const EngineEntity* e = EntityIdTable::Get(h);
    return e && (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  }
};

TEST_F(SubEntities, ModelKeysFillTheSlotsAndAnEmptySlotEndsTheList) {
  EXPECT_EQ(Of("TestWheel"), nullptr);  // none of the three keys
  const SubEntitiesComponent* one = Of("OneModel");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->partEntityCount, 4u);
  for (u32 i = 0; i < 4; ++i) {
    const EngineEntity* e = EntityIdTable::Get(one->partEntities[i]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Parent(), one->entity);
  }
  const SubEntitiesComponent* gap = Of("GapModels");
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->partEntityCount, 1u);
  EXPECT_EQ(gap->perkEntityCount, 2u);
  EXPECT_EQ(gap->perkLightCount, 0u);
}

TEST_F(SubEntities, PreparationSettingsAreReadWithTheirLimits) {
  const SubEntitiesComponent* p = Of("Prepared");
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->preparationDuration, 0.5f);
  EXPECT_FLOAT_EQ(p->preparationBorderWidth, 0.99999f);
  EXPECT_EQ(p->preparationIntensity, 65535);
  EXPECT_FLOAT_EQ(p->preparationColour.y, 1.0f);
  EXPECT_FLOAT_EQ(p->preparationColour.x, 0.0f);
  EXPECT_FLOAT_EQ(p->perkLightGlowInPreview, 1.0f);
  EXPECT_FALSE(p->hidePerkLightsInPreview);
  const SubEntitiesComponent* d = Of("DefaultPrep");
  EXPECT_FLOAT_EQ(d->preparationDuration, 0.1f);
  EXPECT_FLOAT_EQ(d->preparationBorderWidth, 0.01f);
  EXPECT_EQ(d->preparationIntensity, 1);
  // "0xFF0000FF" as the engine's colour reader takes a packed word (alpha first).
  EXPECT_FLOAT_EQ(d->preparationColour.x, 0.0f);
  EXPECT_FLOAT_EQ(d->preparationColour.z, 1.0f);
  EXPECT_FLOAT_EQ(Of("NegativePrep")->preparationDuration, 0.0f);
  const SubEntitiesComponent* none = Of("LightsOnly");
  EXPECT_FLOAT_EQ(none->preparationDuration, 0.0f);
  EXPECT_TRUE(none->hidePerkLightsInPreview);
}

TEST_F(SubEntities, PerkLightsStartHiddenAndHideAfterThePreparationFade) {
  EngineEntity* part = Make("Prepared", At(Vec3()), nullptr);
  SubEntitiesComponent* c = SubEntitiesComponentType::Get(part);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->perkLightCount, 1u);
  const EntityHandle light = c->perkLights[0].entity;
  EXPECT_TRUE(Hidden(light));
  // Showing with preparation: the fade starts and the light shows at once.
  c->SetPerkLightHidden(0, false, true);
  EXPECT_FALSE(Hidden(light));
  // Hiding with preparation: the first call starts the fade, calls before its end change nothing.
  g_FrameTimer.gameTime = 11.0;
  c->SetPerkLightHidden(0, true, true);
  EXPECT_DOUBLE_EQ(c->perkLights[0].preparationEnd, 11.5);
  EXPECT_FALSE(Hidden(light));
  g_FrameTimer.gameTime = 11.4;
  c->SetPerkLightHidden(0, true, true);
  EXPECT_FALSE(Hidden(light));
  g_FrameTimer.gameTime = 11.5;
  c->SetPerkLightHidden(0, true, true);
  EXPECT_TRUE(Hidden(light));
  EXPECT_DOUBLE_EQ(c->perkLights[0].preparationEnd, 0.0);
  // The preview shows the lights (this definition keeps them visible there).
  c->ApplyPreview();
  EXPECT_FALSE(Hidden(light));
  // Without a duration the light follows at once even when preparation is asked for.
  SubEntitiesComponent* plain = SubEntitiesComponentType::Get(Make("LightsOnly", At(Vec3()), nullptr));
  ASSERT_EQ(plain->perkLightCount, 4u);
  plain->SetPerkLightHidden(2, false, true);
  EXPECT_FALSE(Hidden(plain->perkLights[2].entity));
  plain->SetPerkLightHidden(2, true, true);
  EXPECT_TRUE(Hidden(plain->perkLights[2].entity));
  plain->SetPerkLightHidden(7, false, false);  // past the list: nothing
}

TEST_F(SubEntities, ADyeColoursThePartAndPerkEntitiesButNotThePerkLights) {
  SubEntitiesComponent* c = SubEntitiesComponentType::Get(Make("Dyed", At(Vec3()), nullptr));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->partEntityCount, 4u);
  ASSERT_EQ(c->perkEntityCount, 1u);
  ASSERT_EQ(c->perkLightCount, 4u);
  const EntityHandle picked[3] = {c->partEntities[2], c->perkEntities[0], c->perkLights[0].entity};
  for (EntityHandle h : picked) ASSERT_NE(DyeingComponentType::GetOrAdd(EntityIdTable::Get(h)), nullptr);
  c->ApplyDye("");  // no name: nothing
  EXPECT_TRUE(GetDyeingComponent(EntityIdTable::Get(picked[0]))->GetDyeName().len == 0);
  c->ApplyDye("Dye_Red");
  EXPECT_EQ(std::string(GetDyeingComponent(EntityIdTable::Get(picked[0]))->dye.c_str()), "red");
  EXPECT_EQ(std::string(GetDyeingComponent(EntityIdTable::Get(picked[1]))->dye.c_str()), "red");
  EXPECT_TRUE(GetDyeingComponent(EntityIdTable::Get(picked[2]))->GetDyeName().len == 0);
  // Removed part entities and ones without a dyeing component are passed over; the rest still dye.
  EntityIdTable::Get(c->partEntities[0])->Remove();
  c->ApplyDye("Dye_Blue");
  EXPECT_EQ(std::string(GetDyeingComponent(EntityIdTable::Get(picked[1]))->dye.c_str()), "blue");
}

TEST_F(SubEntities, APartsPrecacheAddsEveryModelOfTheThreeKeysOnce) {
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("GapModels"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
  auto has = [&](const char* m) {
    return std::count(set.models.begin(), set.models.end(), NameTable::Intern(m)) == 1;
  };
  // The spawn stops at the empty slot; the precache still loads what comes after it.
  for (const char* m : {"models/a", "models/c", "models/p1", "models/p2"}) EXPECT_TRUE(has(m)) << m;
  PreservedAssetSet lights;
  PrecacheSubEntityModels(lights, *EntityDefTable::Get()->Find(NameTable::Intern("LightsOnly"))->scriptTable);
  EXPECT_EQ(lights.models, std::vector<u32>{NameTable::Intern("models/light")});
}

}  // namespace subentities_test
}  // namespace Game_Car_SubEntities_test
