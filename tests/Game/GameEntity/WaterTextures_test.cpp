/*
 * Checks which texture paths a water material asks for and which ones are listed ahead of loading.
 * The first list comes from finished parameters and holds either the legacy set or the layered
 * set. The precache list comes from a level node and, without layered water, names both sets. Each
 * call replaces the contents of the output list, so the tests reuse one.
 */
#include "Game/GameEntity/WaterTextures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/WaterMaterial.h"

namespace Game_GameEntity_WaterTextures_test {
namespace {

std::vector<std::string> Strings(const Vector<String>& v) {
  std::vector<std::string> out;
  for (const String& s : v) out.emplace_back(s.Data());
  return out;
}

TEST(WaterTextures, LegacyMaterialRequestsFramesOrDetailMaps) {
  WaterParams p;
  BuildDefaultWaterParams(false, p);
  Vector<String> paths;
  WaterMaterialTexturePaths(p, false, paths);
  std::vector<std::string> s = Strings(paths);
  // One colour map and 64 animation frames. Frame names end in two digits and count from 01, so
  // entry i of the list is frame i.
  ASSERT_EQ(s.size(), 65u);
  EXPECT_EQ(s[0], "textures/water/noise");
  EXPECT_EQ(s[1], "textures/water/medium_waves/01");
  EXPECT_EQ(s[64], "textures/water/medium_waves/64");
  // Animation type 1 replaces the frames with two detail maps. Both are listed even when they
  // share a path, so positions stay fixed.
  p.legacy.animationType = 1;
  WaterMaterialTexturePaths(p, false, paths);
  EXPECT_EQ(Strings(paths),
            (std::vector<std::string>{"textures/water/noise", "textures/water_nm", "textures/water_nm"}));
  WaterParams layered;
  BuildDefaultWaterParams(true, layered);
  WaterMaterialTexturePaths(layered, true, paths);
  ASSERT_EQ(paths.Size(), 10u);
  EXPECT_STREQ(paths[6].Data(), "textures/water/layered/caustics_e");
}

TEST(WaterTextures, PrecacheListTable) {
  XmlDocument doc;
  const char text[] =
      "<Scene><a user3='yes' ColorMapPath='maps\\pond_colour'/><b user3='no' "
      "BigWaveDisplacementSamplerPath='x\\big'/></Scene>";
  // The length leaves out the terminating zero of the array.
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  const XmlNode yes = doc.DocumentElement().Child("a");
  const XmlNode no = doc.DocumentElement().Child("b");
  Vector<String> paths;
  // In the node, user3 chooses between detail maps and frames. Backslashes in its paths become
  // forward slashes.
  WaterPrecachePaths(&yes, false, paths);
  std::vector<std::string> s = Strings(paths);
  ASSERT_EQ(s.size(), 13u);  // three legacy maps, no frames, ten samplers
  EXPECT_EQ(s[0], "maps/pond_colour");
  EXPECT_EQ(s[3], "textures/water/layered/flowmap_none");
  WaterPrecachePaths(&no, false, paths);
  s = Strings(paths);
  ASSERT_EQ(s.size(), 3u + 64u + 10u);
  EXPECT_EQ(s[3], "textures/water/medium_waves/01");
  // The samplers follow the 3 maps and 64 frames, so this is sampler 1, whose path the node sets.
  EXPECT_EQ(s[3 + 64 + 1], "x/big");
  // With layered water the legacy maps drop out. Without a node, the samplers take their default
  // paths.
  WaterPrecachePaths(nullptr, true, paths);
  s = Strings(paths);
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[1], "textures/water/layered/water_default_v");
}

}  // namespace
}  // namespace Game_GameEntity_WaterTextures_test
