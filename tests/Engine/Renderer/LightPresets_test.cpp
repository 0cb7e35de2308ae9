/*
 * Reads light presets from XML text and from files, and checks what ends up in the preset list.
 * ReadText puts a single element through ReadPreset, which leaves the list out of it, while
 * LoadText and LoadList fill the static list that Find, At and Count look into. That list outlives
 * a test, so tests that load into it use the fixture, which clears it afterwards.
 */
#include "Engine/Renderer/LightPresets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/EnvironmentPresets.h"

namespace Engine_Renderer_LightPresets_test {
namespace {

bool ReadText(const char* text, LightPreset& out) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
  return LightPresets::ReadPreset(doc.DocumentElement(), out);
}

// The path names no real file: the document is already parsed, and the path serves the log
// messages that the tests look for.
void LoadText(const std::string& text) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(text.c_str(), text.size()));
  LightPresets::LoadDocument(doc, StringView("assets/lights.mxml"));
}

class LightPresetListTest : public testing::Test {
 protected:
  void TearDown() override { LightPresets::Clear(); }
};

TEST(LightPresetRead, ATypeAloneGivesThatTypesDefaults) {
  LightPreset p;
  ASSERT_TRUE(ReadText("<Preset><Type value='Projector'/></Preset>", p));
  const LightPresetSettings& s = p.settings;
  EXPECT_EQ(s.type, LIGHT_TYPE_PROJECTOR);
  EXPECT_EQ(s.fovX, 30.0f);
  EXPECT_EQ(s.fovY, 30.0f);
  EXPECT_EQ(s.nearClipPlane, 0.1f);
  EXPECT_EQ(s.farClipPlane, 10.0f);
  EXPECT_EQ(s.power, 1.0f);
  EXPECT_EQ(s.color, 0xFFFFFFFFu);
  EXPECT_TRUE(s.specularEnabled);
  EXPECT_TRUE(s.enableSSCS);
  EXPECT_FALSE(s.shadowsEnabled);
  EXPECT_FALSE(s.castDynamicShadows);
  EXPECT_FALSE(s.linearFalloff);
  EXPECT_FALSE(s.angleAffectsBrightness);
}

TEST(LightPresetRead, ValuesOfTheTypeAreReadAndOthersIgnored) {
  LightPreset p;
  ASSERT_TRUE(ReadText(
      "<Preset><MaskXY value='masks/round'/><Type value='Point'/><Color value='255 128 0 128'/>"
      "<Radius value='2.5'/><BoxCenter value='1 2.5 0'/><ShadowsEnabled value='yes'/>"
      "<SpecularEnabled value='no'/><LinearFalloff value='True'/><EnableSSCS value=''/>"
      "<FovX value='90'/><Illuminance value='7'/></Preset>",
      p));
  const LightPresetSettings& s = p.settings;
  EXPECT_EQ(s.type, LIGHT_TYPE_POINT);
  // The text lists red, green, blue and alpha, and the packed value puts alpha on top: 128 is 80,
  // then 255, 128 and 0 give FF, 80 and 00.
  EXPECT_EQ(s.color, 0x80FF8000u);
  EXPECT_EQ(s.radius, 2.5f);
  EXPECT_EQ(s.boxCenter.y, 2.5f);
  EXPECT_EQ(s.power, 1.0f);
  EXPECT_TRUE(s.shadowsEnabled);
  EXPECT_FALSE(s.specularEnabled);
  EXPECT_TRUE(s.linearFalloff);
  EXPECT_FALSE(s.enableSSCS) << "an empty flag reads as clear";
  EXPECT_EQ(s.fovX, 30.0f) << "a point light reads no projector values";
  EXPECT_EQ(s.illuminance, 1.0f);
  EXPECT_EQ(p.maskXY, NameTable::Intern(StringView("masks/round")));
}

TEST(LightPresetRead, AnUnknownOrMissingTypeIsRefused) {
  // Type names match by exact case, so 'point' is refused where 'Point' is accepted.
  for (const char* text : {"<Preset><Type value='Spot'/><Radius value='3'/></Preset>",
                           "<Preset><Type value='point'/></Preset>", "<Preset><Radius value='3'/></Preset>"}) {
    LightPreset p;
    // A type that none of the texts asks for, so the checks below can tell an untouched preset
    // from a partly filled one; the radius likewise has to stay 1 and not become 3.
    p.settings.type = LIGHT_TYPE_DIRECTIONAL;
    EXPECT_FALSE(ReadText(text, p)) << text;
    EXPECT_EQ(p.settings.type, LIGHT_TYPE_DIRECTIONAL) << text;
    EXPECT_EQ(p.settings.radius, 1.0f) << text;
  }
}

TEST_F(LightPresetListTest, TheFirstPresetOfAnIdWinsAndBadEntriesAreSkipped) {
  TestLog log;
  const std::string longName(100, 'n');
  // Three of the seven presets get in: 120000, the one asking for 0xFFFFFFFF, and 65536. The
  // others fall to the version attribute, a repeated id, a missing id and an unknown type.
  LoadText(
      "<List version='2'><Preset id='90000'><Type value='Point'/></Preset></List>"
      "<List>"
      "<Preset id='120000' name='fx\\blast'><Type value='Point'/><Radius value='6'/></Preset>"
      "<Preset id='120000'><Type value='Directional'/></Preset>"
      "<Preset name='no id'><Type value='Point'/></Preset>"
      "<Preset id='130000'><Type value='Lamp'/></Preset>"
      "<Preset id='0xFFFFFFFF' name='generated'><Type value='Directional'/></Preset>"
      "<Preset id='65536' name='" +
      longName + "'><Type value='Projector'/></Preset></List>");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Loading 'assets/lights.mxml': Skip duplicate with id '120000'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "unknown type 'Lamp'"));
  ASSERT_EQ(LightPresets::Count(), 3u);
  EXPECT_EQ(LightPresets::Find(90000), -1) << "a list with a version is another reader's";
  EXPECT_EQ(LightPresets::Find(130000), -1);
  const LightPreset& blast = LightPresets::At(LightPresets::Find(120000));
  EXPECT_EQ(blast.name.View(), StringView("fx/blast"));
  EXPECT_EQ(blast.settings.radius, 6.0f);
  EXPECT_EQ(LightPresets::FindIdByName(StringView("fx/blast")), 120000);
  // Skipped entries take no place in the list, so this preset directly follows 120000 at index 1.
  // Its id 0xFFFFFFFF is swapped for a six-digit one that the test can't predict, hence the range.
  const LightPreset& generated = LightPresets::At(1);
  EXPECT_EQ(generated.name.View(), StringView("generated"));
  EXPECT_GE(generated.id, 100000);
  EXPECT_LE(generated.id, 999999);
  EXPECT_EQ(generated.settings.type, LIGHT_TYPE_DIRECTIONAL);
  // A name of 100 characters is cut to the limit and does not cost the preset its place.
  EXPECT_EQ(LightPresets::At(2).name.Length(), kPresetNameMax);
}

TEST_F(LightPresetListTest, ListFilesByPathAndExtension) {
  TempDir dir;
  dir.Put("a.xml", "<List><Preset id='70000'><Type value='Point'/></Preset></List>");
  dir.Put("b.mxml", "<List><Preset id=");
  dir.Put("b.xml", "<List><Preset id='80000'><Type value='Point'/></Preset></List>");
  dir.Put("d.txt", "<List><Preset id='90000'><Type value='Point'/></Preset></List>");

  FilePath a((dir / "a.xml").c_str());
  ASSERT_TRUE(LightPresets::LoadList(a));
  EXPECT_EQ(LightPresets::Count(), 1u);
  // Refused lists leave the presets as they were.
  FilePath missing((dir / "a.mxml").c_str());
  // The second try as ".xml" is for files that fail to parse, not for missing ones: a.xml exists
  // and is valid, yet this load fails.
  EXPECT_FALSE(LightPresets::LoadList(missing));
  FilePath other((dir / "d.txt").c_str());
  EXPECT_FALSE(LightPresets::LoadList(other));
  EXPECT_GE(LightPresets::Find(70000), 0);
  // An ".mxml" that does not parse is tried once more as ".xml", whose presets replace the others.
  FilePath retried((dir / "b.mxml").c_str());
  // LoadList writes the path it ended up using back into its argument, so callers must expect
  // their path to change.
  ASSERT_TRUE(LightPresets::LoadList(retried));
  EXPECT_EQ(retried.View(), StringView((dir / "b.xml").c_str()));
  EXPECT_EQ(LightPresets::Find(70000), -1);
  EXPECT_GE(LightPresets::Find(80000), 0);
}

}  // namespace
}  // namespace Engine_Renderer_LightPresets_test
