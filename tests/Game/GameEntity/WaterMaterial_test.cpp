/*
 * Checks how a water material's parameters are built from defaults, read, changed by key and
 * saved. A read takes an optional script definition, an optional level node and a flag for layered
 * water, and fills one state object that the tests inspect, edit or write back to XML. The same
 * node ends as a version 2 layered material or stays at version 1, depending on that flag.
 * Definitions are script tables, so the fixture creates the script system before each test and
 * shuts it down once the test's local tables are gone.
 */
#include "Game/GameEntity/WaterMaterial.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_GameEntity_WaterMaterial_test {
namespace {

using gameentitytest::FixtureElement;

// The document is a member so that it outlives the nodes a test body takes from it. A failed
// assertion in SetUp skips the test body, but TearDown still runs.
class WaterMaterialTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "water.xml"));
  }
  void TearDown() override { ScriptSystem::Shutdown(); }
  static ScriptTable Table(const char* text) { return gameentitytest::DefinitionTable(text); }
  // Id 0 means that no texture is set. It maps to empty text here, so the name table is not asked
  // for it.
  static std::string Text(u32 id) { return id ? NameTable::GetText(id) : ""; }
  XmlDocument doc;
};

// Each form fills its own fields and leaves those checked from the other form at zero. A zero can
// therefore mean that the other form was built, not that a value was read as zero.
TEST_F(WaterMaterialTest, DefaultsOfBothForms) {
  WaterParams layered, legacy;
  BuildDefaultWaterParams(true, layered);
  BuildDefaultWaterParams(false, legacy);
  EXPECT_EQ(layered.Colour(kWaterFogColor), 0x001F190Cu);
  EXPECT_FLOAT_EQ(layered.Float(kMedWaveNormalStrength), 0.25f);
  EXPECT_FLOAT_EQ(layered.Float(kCoastlineWetnessOpacity), 0.25f);
  EXPECT_EQ(Text(layered.samplers[kDirtNormalSampler]), "textures/water/layered/dirt/ground_n");
  EXPECT_EQ(layered.legacyTextures[kColorMap], 0u);
  EXPECT_EQ(layered.legacy.density, 0.0f);
  EXPECT_EQ(Text(legacy.legacyTextures[kBumpAnimationFrames]), "textures/water/medium_waves");
  EXPECT_EQ(legacy.legacy.waterColor, 0x000C0C19u);
  EXPECT_EQ(legacy.samplers[kFlowMapSampler], 0u);
  EXPECT_EQ(legacy.Float(kWaterMaxDepth), 0.0f);
}

TEST_F(WaterMaterialTest, OldFileIsUpgradedWhenLayeredWaterIsAvailable) {
  const XmlNode node = FixtureElement(doc, "old_pond");
  // The two definition values fare differently: type_num reaches the result as type 1, while the
  // density of 9 does not survive and the upgraded material ends with 4.
  const ScriptTable def = Table("{ type_num = 1, waterFogDensity = 9 }");
  WaterMaterialState layered;
  ReadWaterMaterial(&def, &node, true, layered);
  const WaterParams& p = layered.params;
  EXPECT_EQ(layered.version, 2u);
  EXPECT_FALSE(layered.legacyWater);
  EXPECT_EQ(p.type, 1);
  // The layered form has no stored legacy colour: the upgrade copies its zero.
  EXPECT_EQ(p.Colour(kWaterFogColor), 0u);
  EXPECT_EQ(p.Float(kWaterFogDensity), 4.0f);
  EXPECT_EQ(p.Colour(kWaterAbsorptionColor), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(p.Float(kRefractionBlurDensity), 1.0f);
  EXPECT_EQ(p.Float(kBigWaveNormalStrength), 0.5f);
  EXPECT_EQ(p.Float(kMedWaveNormalStrength), 3.0f);
  EXPECT_FLOAT_EQ(p.Float(kWaterGlossF90), 0.9f);
  EXPECT_EQ(p.Float(kWaterSubsurfaceStrength), 0.0f);
  EXPECT_EQ(p.legacy.uvTiling[0], 1.0f);
  EXPECT_EQ(p.legacy.uvTiling[1], 2.0f);
  EXPECT_EQ(p.legacy.uvSpeed[0], 0.0f);
  EXPECT_EQ(layered.depth, 1.5f);
  EXPECT_EQ(p.bump0Direction, 1.0f);
  EXPECT_EQ(layered.exportToHeightmap, 1);
  EXPECT_EQ(Text(p.legacyTextures[kBumpAnimationFrames]), "textures/water/slow_waves");

  // The same node and definition are read again with the flag off, so the differences below come
  // from the flag alone.
  WaterMaterialState legacy;
  ReadWaterMaterial(&def, &node, false, legacy);
  EXPECT_EQ(legacy.version, 1u);
  // No upgrade: the layered fields stay as the legacy builder leaves them.
  EXPECT_EQ(legacy.params.Colour(kWaterAbsorptionColor), 0u);
  // An empty texture attribute keeps the default.
  EXPECT_EQ(Text(legacy.params.legacyTextures[kColorMap]), "textures/water/noise");
}

TEST_F(WaterMaterialTest, DefinitionValuesAndTheirKeys) {
  const XmlNode node = FixtureElement(doc, "new_lake");
  const ScriptTable def = Table(R"({ medwaveNormalStrength = 7, bigwaveTiling = 0.5, waterFoamColor = "10 20 30 40",
                                     waterFogColor = "no such colour" })");
  // One state object serves all three reads of this test, which lets the last one show what a read
  // does with values left from before.
  WaterMaterialState s;
  TestLog log;
  ReadWaterMaterial(&def, &node, true, s);
  // Only "medwaveStrength" sets the medium-wave normal strength.
  EXPECT_EQ(s.params.Float(kMedWaveNormalStrength), 0.25f);
  EXPECT_EQ(s.params.Float(kBigWaveTiling), 0.5f);
  // This pins no packed value; it shows that the four-number text replaced the default foam
  // colour.
  EXPECT_NE(s.params.Colour(kWaterFoamColor), 0x00E5E5E5u);
  // An unknown colour name gives all bits set instead of the default fog colour. A bad depth
  // behaves differently: it is refused and keeps its default.
  EXPECT_EQ(s.params.Colour(kWaterFogColor), 0xFFFFFFFFu);
  EXPECT_EQ(Text(s.params.samplers[kFlowMapSampler]), "textures/water/layered/flowmap_river");
  // A depth that is not a number is refused and the default kept.
  EXPECT_EQ(s.depth, 1.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'depth_hex' is not a finite number"));
  const ScriptTable strength = Table("{ medwaveStrength = 7 }");
  ReadWaterMaterial(&strength, &node, true, s);
  EXPECT_EQ(s.params.Float(kMedWaveNormalStrength), 7.0f);
  // Without a level node the definition is not read.
  ReadWaterMaterial(&strength, nullptr, true, s);
  // The state held 7 after the read before. Getting 0.25 back shows that a read starts from the
  // defaults and does not build on what the state already held.
  EXPECT_EQ(s.params.Float(kMedWaveNormalStrength), 0.25f);
}

// Floats are saved as the hexadecimal digits of their IEEE 754 bits, so a reload restores them
// exactly. For example 1.5 has the bits 3fc00000, and it comes back as a depth of 1.5 at the end.
TEST_F(WaterMaterialTest, SaveWritesTheBitsAndTheVersion) {
  const XmlNode node = FixtureElement(doc, "old_pond");
  WaterMaterialState s;
  ReadWaterMaterial(nullptr, &node, true, s);
  XmlDocument out;
  XmlNode saved = out.CreateRoot("Entity");
  SaveWaterMaterial(s, saved);
  EXPECT_STREQ(saved.GetAttribute("depth_hex"), "3fc00000");
  // The first two words are 1.0 and 2.0, the two tilings that the upgrade of this node produces.
  // Zero is written as a single digit, without padding to eight.
  EXPECT_STREQ(saved.GetAttribute("user_param0_hex"), "3f800000 40000000 0 0");
  EXPECT_STREQ(saved.GetAttribute("water_material_version"), "2");
  EXPECT_STREQ(saved.GetAttribute("exportToHeightmap"), "1");
  EXPECT_STREQ(saved.GetAttribute("FlowMapSamplerPath"), "textures/water/layered/flowmap_none");
  WaterMaterialState again;
  ReadWaterMaterial(nullptr, &saved, true, again);
  EXPECT_EQ(again.params.Colour(kWaterAbsorptionColor), 0x00CCB299u);  // version 2: no second upgrade
  EXPECT_EQ(again.depth, 1.5f);
}

TEST_F(WaterMaterialTest, PropertiesTable) {
  // With neither definition nor node the state holds the layered defaults, the starting point for
  // the rows below.
  WaterMaterialState s;
  ReadWaterMaterial(nullptr, nullptr, true, s);
  struct Case {
    const char* key;
    const char* text;
    // The kind of change a property edit reports, so that a caller can tell a new depth from new
    // textures, a refused value or a key that is not a water property.
    WaterPropertyChange change;
  };
  // The rows run in order on one state, and the checks after the loop read what is left at the
  // end. The first two rows give the same number, since 0x1f190c is 2038028, and the repeated
  // value still counts as a parameter change; a repeated texture path reports Unchanged. Keys are
  // case sensitive, and the definition key medwaveStrength is not a property key.
  const Case cases[] = {
      {"waterFogColor", "2038028", WaterPropertyChange::Parameters},
      {"waterFogColor", "0x1f190c", WaterPropertyChange::Parameters},
      {"medwaveNormalStrength", "1.5", WaterPropertyChange::Parameters},
      {"uv1Speed", "2", WaterPropertyChange::Parameters},
      {"user3", "1", WaterPropertyChange::Parameters},
      {"depth", "3", WaterPropertyChange::Depth},
      {"waterType", "2", WaterPropertyChange::WaterType},
      {"exportToHeightmap", "1", WaterPropertyChange::ExportFlag},
      {"FlowMapSamplerPath", "textures/water/layered/flowmap_none", WaterPropertyChange::Unchanged},
      {"FlowMapSamplerPath", "textures\\water\\other", WaterPropertyChange::Textures},
      {"colorMap", "", WaterPropertyChange::Refused},
      {"WaterFogColor", "1", WaterPropertyChange::NotMine},
      {"medwaveStrength", "1", WaterPropertyChange::NotMine},
  };
  for (const Case& c : cases) EXPECT_EQ(SetWaterProperty(s, c.key, c.text), c.change) << c.key << "=" << c.text;
  EXPECT_EQ(s.params.Colour(kWaterFogColor), 0x001F190Cu);
  EXPECT_EQ(s.params.Float(kMedWaveNormalStrength), 1.5f);
  EXPECT_EQ(s.params.legacy.uvSpeed[1], 2.0f);
  // The key user3 sets the animation type of the legacy parameters.
  EXPECT_EQ(s.params.legacy.animationType, 1);
  EXPECT_EQ(s.depth, 3.0f);
  EXPECT_EQ(s.params.type, 2);
  // The path was given with backslashes and is stored with forward slashes.
  EXPECT_EQ(Text(s.params.samplers[kFlowMapSampler]), "textures/water/other");
  // The refused empty path leaves the field as it was: zero, as the layered defaults have it.
  EXPECT_EQ(s.params.legacyTextures[kColorMap], 0u);
}

}  // namespace
}  // namespace Game_GameEntity_WaterMaterial_test
