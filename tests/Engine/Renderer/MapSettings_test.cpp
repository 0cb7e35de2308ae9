/*
 * Checks how level settings are read, first from XML text through ReadMapSettings and then through
 * a Scene that finds settings.mxml in its level folder. Missing attributes leave the defaults, and
 * an unset far plane sends Scene::GetFarPlane to the cam_farPlane variable defined here. The
 * folder test mounts a temporary directory, loads two levels one after the other in the same scene
 * and unmounts at the end.
 */
#include "Engine/Renderer/MapSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/Scene.h"

// The camera's variable, as the game defines it.
namespace Engine_Renderer_MapSettings_test {
CVar cam_farPlane("cam_farPlane", CVAR_FLOAT, "5000");

namespace {

MapSettings Read(const std::string& text) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size())) << text;
  MapSettings s;
  ReadMapSettings(doc, s);
  return s;
}

TEST(MapSettings, ValuesOfTheSettingsElement) {
  const MapSettings s = Read(
      "<Settings><Trees BillboardDistanceScale='1.5'/><Camera FarClipPlane='1500'/><Camera FarClipPlane='9'/>"
      "<GlobalIllumination ClampFloorMap='no'/><GlobalProbesBakingParameters NearClipPlane='50' DisableFog='T'/>"
      "<Vegetation EnableGrassNewRender='yes'/><Fog EnableVolumetricFog='1'/></Settings>");
  EXPECT_EQ(s.billboardDistanceScale, 1.5f);
  EXPECT_EQ(s.farClipPlane, 1500.0f);  // the first Camera only
  EXPECT_FALSE(s.clampFloorMap);
  EXPECT_EQ(s.probeBakingNearClipPlane, 50.0f);
  EXPECT_TRUE(s.probeBakingDisableFog);
  EXPECT_TRUE(s.enableGrassNewRender);
  EXPECT_TRUE(s.enableVolumetricFog);

  // An empty flag reads as false even though the default is true, so an attribute that is present
  // replaces the default whatever its text.
  struct Case {
    const char* text;
    bool clamp;
  } const bools[] = {{"no", false}, {"Yes", true}, {"", false}, {"true", true}, {"0", false}};
  for (const Case& c : bools)
    EXPECT_EQ(
        Read(std::string("<Settings><GlobalIllumination ClampFloorMap='") + c.text + "'/></Settings>").clampFloorMap,
        c.clamp)
        << c.text;
  // An empty attribute is still read, as 0; kNotSet remains when the attribute is absent.
  EXPECT_EQ(Read("<Settings><Camera FarClipPlane=''/></Settings>").farClipPlane, 0.0f);
  // Another root leaves every default.
  const MapSettings other = Read("<MapSettings><Camera FarClipPlane='10'/></MapSettings>");
  EXPECT_EQ(other.farClipPlane, MapSettings::kNotSet);
  EXPECT_TRUE(other.clampFloorMap);
  EXPECT_EQ(other.probeBakingNearClipPlane, 2000.0f);
}

TEST(MapSettings, FromTheLevelFolder) {
  CVarRegistry::Init();
  TempDir dir;
  dir.Put("data/levels/a/settings.mxml", "<Settings><Camera FarClipPlane='1500'/></Settings>");
  dir.Put("data/levels/b/settings.mxml", "<Settings><Trees BillboardDistanceScale=''/></Settings>");
  dir.Put("data/levels/c/settings.mxml", "<Settings><Camera");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  {
    TestLog log;
    // The scene lives in an inner block so that it is destroyed before the file system is
    // unmounted.
    Scene scene(StringView("main"), {});
    scene.Load(StringView("levels/a/"), -1, nullptr);
    EXPECT_EQ(scene.GetMapSettings().farClipPlane, 1500.0f);
    EXPECT_EQ(scene.GetFarPlane(), 1500.0f);
    scene.Unload();
    // Without the attribute the camera's variable answers.
    scene.Load(StringView("levels/b/"), -1, nullptr);
    // The same scene held 1500 from level a, so this also shows that settings do not carry over
    // from one level to the next.
    EXPECT_EQ(scene.GetFarPlane(), 5000.0f);
    // An empty billboard scale reads as 0, which would divide tree distances by zero.
    EXPECT_EQ(scene.GetMapSettings().billboardDistanceScale, 1.0f);
    EXPECT_TRUE(log.Has(LOG_ERROR, "BillboardDistanceScale 0 is not above 0; the default stays [Folder=levels/b/]"));
    scene.Unload();

    MapSettings s;
    // 3 is a marker: a missing file counts as success, but the settings passed in are still reset
    // to their defaults. A file that is there and does not parse is the case that returns false.
    s.farClipPlane = 3.0f;
    EXPECT_TRUE(scene.LoadMapSettings(StringView("levels/none/settings.mxml"), s));
    EXPECT_EQ(s.farClipPlane, MapSettings::kNotSet);
    EXPECT_FALSE(scene.LoadMapSettings(StringView("levels/c/settings.mxml"), s));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Scene:::LoadMapSettings: Error read levels/c/settings.mxml"));
    EXPECT_TRUE(scene.LoadMapSettings(StringView("levels/a/settings.mxml"), s));
    EXPECT_EQ(s.farClipPlane, 1500.0f);
  }
  FileSystem::UnmountAll();
}

}  // namespace
}  // namespace Engine_Renderer_MapSettings_test
