/*
 * Checks how one preset element becomes a settings record and how a list file becomes the table
 * that is searched by id. The read tests parse a snippet through one helper and compare the record
 * it returns, so they need no table. The list test writes files to a temporary folder, loads them
 * and looks the presets up in the static table, which has to be cleared again afterwards.
 */
#include "Engine/Renderer/DecalPresets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Engine_Renderer_DecalPresets_test {
namespace {

// ReadPreset changes the record it is given, so the defaults go in first and the element is laid
// over them. The name passed here is the one quoted by the error text in the blend test.
DecalPresetSettings ReadText(const char* text) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
  DecalPresetSettings s = DecalPresets::FileDefaults();
  DecalPresets::ReadPreset(doc.DocumentElement(), StringView("decals/test"), s);
  return s;
}

// The table is static and would carry its presets into the next test, so it is emptied even when a
// test fails.
class DecalPresetListTest : public testing::Test {
 protected:
  void TearDown() override { DecalPresets::Clear(); }
};

TEST(DecalPresetRead, AnEmptyPresetKeepsTheFileDefaultsButDrawsOnNothing) {
  const DecalPresetSettings s = ReadText("<Preset/>");
  EXPECT_EQ(s.normalPath, NameTable::Intern(StringView("textures/decals/default_n")));
  EXPECT_EQ(s.albedoPath, 0u);
  EXPECT_EQ(s.uniformAlbedo, 0xFFFFFFFFu);
  EXPECT_EQ(s.uniformGlow, 0xFF000000u);
  EXPECT_EQ(s.defaultHeight, 1.0f);
  EXPECT_EQ(s.defaultSharpness, 0.0f);
  EXPECT_EQ(s.defaultSize, 1.0f);
  EXPECT_EQ(s.defaultThickness, 0.2f);
  EXPECT_TRUE(s.useFadeByNormal);
  EXPECT_EQ(s.normalBlend, 0u);
  // A new record draws on static geometry and the landscape; a preset without the element on nothing.
  EXPECT_EQ(DecalPresets::FileDefaults().drawMask, 5u);
  EXPECT_EQ(s.drawMask, 0u);
  EXPECT_EQ(s.materialTraitDrawMask, 3u);
}

TEST(DecalPresetRead, ValuesMasksAndColours) {
  const DecalPresetSettings s = ReadText(
      "<Preset><NormalPath value='textures/decals/skid_n'/><NormalRect value='0 0 128 512'/>"
      "<AlbedoRect value='3 4'/><UniformAlbedo value='255 0 0'/><UniformGlow value='0 0 0 0'/>"
      "<DefaultSize value='2.5'/><GlowLuminance value='6'/><UseGlow value='true'/><UseFadeByNormal value='false'/>"
      "<DrawMask onStatic='true' onDynamic='false' onGrass='true' onSky='true'/>"
      "<MaterialTraitDrawMask onOpaque='false'/><NormalBlend value='Override'/></Preset>");
  EXPECT_EQ(s.normalPath, NameTable::Intern(StringView("textures/decals/skid_n")));
  EXPECT_EQ(s.rects[0], Vec4(0, 0, 128, 512));
  // Only the numbers given change.
  EXPECT_EQ(s.rects[1], Vec4(3, 4, 1, 1));
  // Three numbers give red, green and blue, and alpha is filled in as 255. The packed order is
  // alpha, red, green, blue.
  EXPECT_EQ(s.uniformAlbedo, 0xFFFF0000u);
  EXPECT_EQ(s.uniformGlow, 0xFF000000u) << "a glow of no colour at all is opaque black";
  EXPECT_EQ(s.defaultSize, 2.5f);
  EXPECT_EQ(s.glowLuminance, 6.0f);
  EXPECT_TRUE(s.useGlow);
  EXPECT_FALSE(s.useFadeByNormal);
  // Static is 1 and grass is 8. The false onDynamic adds nothing and onSky has no bit here, so the
  // mask is 9.
  EXPECT_EQ(s.drawMask, 1u | 8u);
  EXPECT_EQ(s.materialTraitDrawMask, 1u) << "only a trait written as false is left out";
  EXPECT_EQ(s.normalBlend, 2u);
}

TEST(DecalPresetRead, ColourTextsAndEmptyTraits) {
  // The text runs red, green, blue, alpha, while the packed word has alpha on top: 00 FF 00 80
  // becomes 80 00 FF 00.
  EXPECT_EQ(ReadText("<Preset><UniformAlbedo value='#00FF0080'/></Preset>").uniformAlbedo, 0x8000FF00u);
  EXPECT_EQ(ReadText("<Preset><UniformAlbedo value='notacolour'/></Preset>").uniformAlbedo, 0xFFFFFFFFu);
  EXPECT_EQ(ReadText("<Preset><MaterialTraitDrawMask/></Preset>").materialTraitDrawMask, 3u);
}

TEST(DecalPresetRead, AnUnknownNormalBlendIsReportedAndStoredAsThree) {
  TestLog log;
  EXPECT_EQ(ReadText("<Preset><NormalBlend value='overlay'/></Preset>").normalBlend, 3u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Incorrect normal blend value for decal 'decals/test'."));
}

TEST_F(DecalPresetListTest, AListReplacesTheTableAndARefusedFileLeavesIt) {
  TestLog log;
  TempDir dir;
  dir.Put("decals.xml",
          "<List><Preset id='310001' name='skid'><NormalRect value='0 0 128 512'/></Preset>"
          "<Preset id='310001' name='again'/><Preset id='310010' name='hole'><DefaultSize value='0.3'/></Preset></List>");
  dir.Put("other.txt", "<List><Preset id='320000'/></List>");
  // An entry from before the load, which must be gone afterwards: loading replaces the table
  // instead of adding to it.
  DecalPresets::Set(77777, DecalPresetSettings{});
  FilePath list((dir / "decals.xml").c_str());
  ASSERT_TRUE(DecalPresets::LoadList(list));
  EXPECT_EQ(DecalPresets::Count(), 2u);
  EXPECT_EQ(DecalPresets::Find(77777), nullptr);
  const DecalPresetSettings* skid = DecalPresets::Find(310001);
  ASSERT_NE(skid, nullptr);
  EXPECT_EQ(skid->rects[0].w, 512.0f) << "the first preset of an id wins";
  EXPECT_TRUE(log.Has(LOG_ERROR, "Skip duplicate with id '310001'"));
  ASSERT_NE(DecalPresets::Find(310010), nullptr);
  EXPECT_EQ(DecalPresets::Find(310010)->defaultSize, 0.3f);
  FilePath missing((dir / "none.xml").c_str());
  EXPECT_FALSE(DecalPresets::LoadList(missing));
  FilePath other((dir / "other.txt").c_str());
  EXPECT_FALSE(DecalPresets::LoadList(other));
  // Both refused loads came after a good one, so a count of 2 shows that a failure does not empty
  // the table.
  EXPECT_EQ(DecalPresets::Count(), 2u);
}

}  // namespace
}  // namespace Engine_Renderer_DecalPresets_test
