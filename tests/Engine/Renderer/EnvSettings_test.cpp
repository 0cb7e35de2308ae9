/*
 * Tests the path from a level folder to the lighting that a view uses. The level's settings file
 * lists variants, each tied to an environment preset; selecting one takes over its state and reads
 * the probe file named after the preset id, which in turn requests textures. Fake textures let a
 * test decide when a map counts as loaded and check that its references are given back. The later
 * tests go through Scene, where loading, waiting for the maps, finishing and unloading have to
 * happen in that order.
 */
#include "Engine/Renderer/EnvSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/RenderGraph.h"
#include "Engine/Renderer/Scene.h"
#include "FakeTextures.h"

namespace Engine_Renderer_EnvSettings_test {
namespace {
using texturetest::FakeTextures;

constexpr const char* kGlobal = "11111111-2222-3333-4444-555555555555";
constexpr const char* kOther = "aaaaaaaa-2222-3333-4444-555555555555";

// Compares floats by their bits, because a word such as FFFFFFFF is a NaN and would not equal
// itself.
u32 Bits(f32 f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

class EnvSettingsTest : public testing::Test {
 protected:
  // Variants are matched against the preset table while they are read, so it must be filled before
  // a test loads any settings.
  void SetUp() override {
    const char* list = "<List><Preset id='120000' name='dusk'/><Preset id='130000' name='night'/></List>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(list, std::strlen(list)));
    EnvironmentPresets::LoadDocument(doc, StringView("presets.xml"));
  }
  // The preset table and the mounts are static state, so both are cleared here, also for tests
  // that mounted nothing.
  void TearDown() override {
    EnvironmentPresets::Clear();
    FileSystem::UnmountAll();
  }
  void FromText(EnvSettings& env, const std::string& text) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    env.LoadFromXml(doc.DocumentElement());
  }
  // A level folder "levels/a/" with variants of both presets and the probe file of the first.
  void PutLevel(const TempDir& dir) {
    dir.Put("data/levels/a/envsettings.mxml",
            std::string("<EnvSettings GlobalLightProbeID='") + kGlobal +
                "'><Item Id='120000'/><Item Id='130000' PosHex='41200000'/></EnvSettings>");
    // The file has several top-level elements and no common root. It holds cases on purpose: a
    // second SkyProbe that must not replace the first, map paths with a .png ending or none, which
    // are to become .dds, and two probes that share the global id.
    dir.Put("data/levels/a/light_probes/120000.xml",
            std::string("<SkyProbe Irradiance='probes/sky_irr.dds' Reflection='probes/sky_refl.dds' "
                        "GiEnvironment='probes/gi.bin'/><SkyProbe Irradiance='second.dds'/>"
                        "<FogLightingProbe Inscattering='probes/fog.dds'/>"
                        "<LightProbe ProbeID='") +
                kGlobal +
                "' Center='3f800000 40000000 40400000 0' Diffuse='probes/d0.png' Specular='probes/s0'/>"
                "<LightProbe ProbeID='" +
                kOther +
                "' Diffuse='probes/d1.dds' Specular='probes/s1.dds'/>"
                "<LightProbe ProbeID='" +
                kGlobal + "' HalfExtendsMax='3f000000\t3f000000 3f000000' Diffuse='probes/d2' Specular='probes/s2'/>");
    // Seven bytes are far from the 5120 the map takes, so the file is found but its content is
    // refused.
    dir.Put("data/levels/a/probes/gi.bin", "7 bytes");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  }
};

// Words are split at any run of white space and read as hex bit patterns in either case. A word
// that is not hex ends the reading, and whatever was not read becomes zero.
TEST(HexFloats, WordsAreFloatBitPatterns) {
  struct Case {
    const char* text;
    u32 bits[4];
  };
  const Case cases[] = {
      {"3f800000 40000000", {0x3f800000u, 0x40000000u, 0, 0}},
      {"  \t3F800000\n\n  bf800000 0 41200000 ffff", {0x3f800000u, 0xbf800000u, 0, 0x41200000u}},
      {"", {0, 0, 0, 0}},
      {"123456789", {0xFFFFFFFFu, 0, 0, 0}},  // beyond 32 bits saturates
      {"3f800000 x 40000000", {0x3f800000u, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting from 9 shows that entries without a word are really written as zero and not just
    // left alone.
    f32 out[4] = {9, 9, 9, 9};
    ReadHexFloats(c.text, out, 4);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Bits(out[i]), c.bits[i]) << c.text << " word " << i;
  }
  // The text has one word more than the array. Only the count passed in limits the writing.
  f32 three[3];
  ReadHexFloats("3f800000 3f800000 3f800000 3f800000", three, 3);
  EXPECT_EQ(three[2], 1.0f);
}

TEST_F(EnvSettingsTest, ItemsFindTheirPresetByIdOrByName) {
  TestLog log;
  EnvSettings env;
  // Five items and one foreign element give two variants. The empty item and the one with unknown
  // id and name are reported and skipped, and the element that is no Item is passed over.
  FromText(env, std::string("<EnvSettings GlobalLightProbeID='") + kGlobal +
                    "'>"
                    "<Item Id='130000' Name='dusk' Gameplays='ctf;dom' Flags='Rain' PosHex='3f800000 0 0 0'"
                    " RotHex='42b40000 0 0'/>"
                    "<Item Name='dusk' Festivals='-'/>"
                    "<Item/>"
                    "<Item Id='999999' Name='gone'/>"
                    "<Other Id='120000'/></EnvSettings>");
  EXPECT_EQ(env.GlobalLightProbeId(), Guid::FromString(StringView(kGlobal)));
  ASSERT_EQ(env.Variants().Size(), 2u);
  const EnvSettingsVariant& first = env.Variants()[0];
  EXPECT_EQ(first.id, 130000);  // the id wins over the name
  EXPECT_EQ(StringView(first.gameplays.c_str()), StringView("ctf;dom"));
  // A missing attribute reads as NONE, while a dash that was written is kept, as the second
  // variant shows.
  EXPECT_EQ(StringView(first.festivals.c_str()), StringView("NONE"));
  EXPECT_EQ(StringView(first.flags.c_str()), StringView("Rain"));
  EXPECT_EQ(first.position, Vec4(1, 0, 0, 0));
  // 42b40000 is the bit pattern of 90.
  EXPECT_EQ(first.rotation.x, 90.0f);
  EXPECT_EQ(env.Variants()[1].id, 120000);
  EXPECT_EQ(StringView(env.Variants()[1].festivals.c_str()), StringView("-"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Preset not found or invalid, File = \"envsettings.mxml\", Id = \"\", Name = \"\"."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Id = \"999999\", Name = \"gone\""));
}

TEST_F(EnvSettingsTest, ReadingStopsAtSixtyFourVariants) {
  TestLog log;
  std::string text = "<EnvSettings>";
  // Two items more than the limit, so that a message for each surplus item would show up as two.
  // One message means that reading ends at the first.
  for (int i = 0; i < 66; ++i) text += "<Item Id='120000'/>";
  text += "</EnvSettings>";
  EnvSettings env;
  FromText(env, text);
  EXPECT_EQ(env.Variants().Size(), 64u);
  size_t messages = 0;
  for (auto& l : log.lines)
    if (l.second.find("maximum allowed number of EnvSettings") != std::string::npos) ++messages;
  EXPECT_EQ(messages, 1u);
}

TEST_F(EnvSettingsTest, SelectingAVariantReadsItsProbes) {
  TempDir dir;
  PutLevel(dir);
  FakeTextures textures;
  TestLog log;
  EnvSettings env;
  ASSERT_TRUE(env.Load(StringView("levels/a/")));
  ASSERT_EQ(env.Variants().Size(), 2u);
  // Only indices 0 and 1 exist. A bad index is reported and selects nothing, so the preset id
  // stays at -1.
  env.Select(3, true);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Scene::SelectEnvSettings: Invalid EnvSettingsVariant index '3'."));
  EXPECT_EQ(env.EnvironmentState().presetId, -1);

  env.Select(0, true);
  EXPECT_EQ(env.EnvironmentState().presetId, 120000);
  EXPECT_EQ(env.EnvironmentState().presetName.View(), StringView("dusk"));
  ASSERT_EQ(env.LightProbes().Size(), 3u);
  EXPECT_GE(env.LightProbes().Capacity(), 64u);
  EXPECT_EQ(env.GlobalLightProbeIndex(), 2) << "the later matching probe is the global one";
  // Each probe with the global id carries the flag, but the index names only the last of them,
  // which is probe 2.
  EXPECT_TRUE(env.LightProbes()[0].isGlobal);
  EXPECT_FALSE(env.LightProbes()[1].isGlobal);
  EXPECT_EQ(env.LightProbes()[0].center, Vec4(1, 2, 3, 0));
  // The attribute has three words, separated by a tab and a space, so the fourth component is
  // zero.
  EXPECT_EQ(env.LightProbes()[2].halfExtentsMax, Vec4(0.5f, 0.5f, 0.5f, 0));
  EXPECT_EQ(env.LightProbes()[0].diffuseMap.path.View(), StringView("levels/a/probes/d0.dds"));
  EXPECT_EQ(env.LightProbes()[0].specularMap.path.View(), StringView("levels/a/probes/s0.dds"));
  EXPECT_EQ(env.SkyProbe().irradiance.path.View(), StringView("levels/a/probes/sky_irr.dds"));
  EXPECT_EQ(env.SkyProbe().giEnvironment.View(), StringView("levels/a/probes/gi.bin"));
  EXPECT_FALSE(env.SkyProbe().hasGiEnvironmentMap);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'levels/a/probes/gi.bin' holds 7 bytes, the map takes 5120"));
  EXPECT_EQ(env.FogInscattering().path.View(), StringView("levels/a/probes/fog.dds"));

  // Ready once every map has loaded; a map that is no cube map falls back to the default texture.
  EXPECT_FALSE(env.AreLightProbeAssetsReady());
  // The test plays the loader here: until the flags are set, the probes are not ready.
  for (auto& t : textures.textures) t.second->loaded = true;
  EXPECT_TRUE(env.AreLightProbeAssetsReady());
  RenderTexture* flat = env.LightProbes()[1].diffuseMap.texture;
  // The kind of map is checked only once it has loaded, so the flag is changed before the probes
  // are initialised.
  flat->cube = false;
  for (LightProbe& p : env.LightProbes()) env.CheckAndInitLightProbeAssets(p);
  EXPECT_TRUE(log.Has(LOG_ERROR, "DiffuseEnvMap 'levels/a/probes/d1.dds' is not a cubemap."));
  EXPECT_EQ(env.LightProbes()[1].effectiveDiffuse, nullptr);
  // The refused map is let go at once, and the specular map of the same probe stays in use.
  EXPECT_EQ(flat->refs, 0);
  EXPECT_EQ(env.LightProbes()[1].effectiveSpecular, env.LightProbes()[1].specularMap.texture);

  // The second variant has no probe file; a preset gone from the table selects as "default".
  EnvironmentPresets::Clear();
  // The table is now empty, so the id falls back to -1 and the name to default. The position still
  // comes from the variant: 41200000 is 10.
  env.Select(1, true);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Error read 'light_probes/130000.xml' file, run light probes build."));
  EXPECT_EQ(env.EnvironmentState().presetId, -1);
  EXPECT_EQ(env.EnvironmentState().presetName.View(), StringView("default"));
  EXPECT_EQ(env.EnvironmentState().position, Vec4(10, 0, 0, 0));
  EXPECT_TRUE(env.LightProbes().Empty());
  // Selecting another variant must release every texture of the previous one; a count above zero
  // here would be a leak.
  for (auto& t : textures.textures) EXPECT_EQ(t.second->refs, 0) << NameTable::GetText(t.first);
}

TEST_F(EnvSettingsTest, TheGiMapTakesExactlyItsBytes) {
  TestLog log;
  EnvSettings env;
  EXPECT_FALSE(env.LoadGiEnvironmentMap(nullptr, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load GI environment map!"));
  // One byte longer than the map, so that the call with the oversized length still reads inside
  // the buffer.
  const std::vector<u8> bytes(kGiEnvironmentMapBytes + 1, 0x5A);
  EXPECT_FALSE(env.LoadGiEnvironmentMap(bytes.data(), kGiEnvironmentMapBytes + 1));
  EXPECT_FALSE(env.LoadGiEnvironmentMap(bytes.data(), kGiEnvironmentMapBytes - 1));
  EXPECT_FALSE(env.SkyProbe().hasGiEnvironmentMap);
  ASSERT_TRUE(env.LoadGiEnvironmentMap(bytes.data(), kGiEnvironmentMapBytes));
  EXPECT_EQ(env.SkyProbe().giEnvironmentData.Size(), kGiEnvironmentMapBytes);
  EXPECT_EQ(env.SkyProbe().giEnvironmentData[kGiEnvironmentMapBytes - 1], 0x5A);
  EXPECT_DEATH(env.LoadGiEnvironmentMap(bytes.data(), kGiEnvironmentMapBytes), "");  // one map per selection
}

TEST_F(EnvSettingsTest, MissingFilesAndAMissingGlobalProbe) {
  TempDir dir;
  // This level names no global probe. That is reported, but the load succeeds and the variant can
  // be selected.
  dir.Put("data/levels/b/envsettings.mxml", "<EnvSettings><Item Id='120000'/></EnvSettings>");
  dir.Put("data/levels/b/light_probes/120000.xml", "<LightProbe ProbeID='" + std::string(kOther) + "'/>");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  TestLog log;
  EnvSettings env;
  EXPECT_FALSE(env.Load(StringView("levels/none/")));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Scene:::LoadEnvSetting: Error read 'envsettings.mxml' file. [Folder=levels/none/]"));
  ASSERT_TRUE(env.Load(StringView("levels/b/")));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Scene::LoadEnvSetting: Global LightProbe not set. [Level=levels/b/]"));
  env.Select(0, false);
  // The probe is read all the same; it just matches no global id, so the index stays at -1.
  EXPECT_EQ(env.LightProbes().Size(), 1u);
  EXPECT_EQ(env.GlobalLightProbeIndex(), -1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Global light probe not found, select one.[Folder=levels/b/, PresetId=120000]"));
}

TEST_F(EnvSettingsTest, TheSceneLoadsTheRequestedVariantAndWaitsForItsProbes) {
  CVarRegistry::Init();
  TempDir dir;
  PutLevel(dir);
  // Declared before the scene and so destroyed after it, which keeps the fake textures alive while
  // the scene may still hold them.
  FakeTextures textures;
  Scene scene(StringView("main"), {});
  // Preset 130000 has no probe file in this level, so there are no maps to load and the scene is
  // ready at once.
  scene.Load(StringView("levels/a/"), 130000, nullptr);
  EXPECT_EQ(scene.Environment().EnvironmentState().presetId, 130000);
  EXPECT_TRUE(scene.IsLoaded()) << "no probes to wait for";
  scene.Unload();
  EXPECT_TRUE(scene.Environment().Variants().Empty());

  // With -1 no preset is asked for and the first variant is taken. It has probes, so the scene is
  // not loaded until their maps are.
  scene.Load(StringView("levels/a/"), -1, nullptr);
  EXPECT_EQ(scene.Environment().EnvironmentState().presetId, 120000);
  EXPECT_FALSE(scene.IsLoaded());
  for (auto& t : textures.textures) t.second->loaded = true;
  ASSERT_TRUE(scene.IsLoaded());
  // The effective maps that the next check looks at are set up by this step, after the maps have
  // loaded.
  scene.FinishLoading();
  EXPECT_NE(scene.Environment().LightProbes()[0].effectiveDiffuse, nullptr);
  scene.Unload();
}

using EnvSettingsDeathTest = EnvSettingsTest;

TEST_F(EnvSettingsDeathTest, ViewsTakeTheGlobalProbesMapsIntoTheirFrame) {
  TempDir dir;
  PutLevel(dir);
  FakeTextures textures;
  Scene scene(StringView("main"), {});
  SceneView* view = scene.CreateView({});
  RenderGraph graph;
  const GlobalLightProbeViewData* none = scene.GetGlobalLightProbeViewData(*view, graph);
  for (const SceneGraphTextureRef& t : none->textures) {
    EXPECT_EQ(t.handle, 0u) << "no level: no probe";
    EXPECT_EQ(t.index, -1);
  }
  EXPECT_EQ(graph.ResourceCount(), 0u);
  // A view holds one such record per frame, so it has to be released before the data is asked for
  // again.
  view->ReleaseFrameRecords();

  scene.Load(StringView("levels/a/"), -1, nullptr);
  for (auto& t : textures.textures) t.second->loaded = true;
  ASSERT_TRUE(scene.IsLoaded());
  scene.FinishLoading();
  const i32 global = scene.Environment().GlobalLightProbeIndex();
  ASSERT_EQ(global, 2) << "the last probe with the global id";
  const LightProbe& probe = scene.Environment().LightProbes()[2];
  const GlobalLightProbeViewData* data = scene.GetGlobalLightProbeViewData(*view, graph);
  const RgHandle specular = graph.Find(StringView("GlobalLightProbe/Specular"));
  const RgHandle diffuse = graph.Find(StringView("GlobalLightProbe/Diffuse"));
  ASSERT_NE(specular, kRgNoResource);
  EXPECT_EQ(graph.Resource(specular).external, probe.effectiveSpecular);
  EXPECT_EQ(graph.Resource(diffuse).external, probe.effectiveDiffuse);
  // The four slots repeat the two maps in the order specular, diffuse, and both pairs share the
  // same graph resources.
  const RgHandle order[4] = {specular, diffuse, specular, diffuse};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(data->textures[i].handle, order[i]) << i;
  EXPECT_EQ(data->envColor.x, probe.envColor.x);
  EXPECT_DEATH(scene.GetGlobalLightProbeViewData(*view, graph), "") << "one record per frame";
  view->ReleaseFrameRecords();
  // The graph was not reset in between, so the new record finds the maps already imported and gets
  // the same handles.
  EXPECT_NE(scene.GetGlobalLightProbeViewData(*view, graph), nullptr) << "the next frame has its own";
  EXPECT_EQ(graph.Find(StringView("GlobalLightProbe/Specular")), specular) << "imported once per graph";
  // The view's records refer to the probe's maps, so they are released before the scene unloads.
  view->ReleaseNow();
  scene.Unload();
}

TEST_F(EnvSettingsTest, SelectingAVariantGivesBakedProbesTheirTexturesAgain) {
  TempDir dir;
  PutLevel(dir);
  FakeTextures textures;
  Scene scene(StringView("main"), {});
  scene.Load(StringView("levels/a/"), -1, nullptr);
  LocalReflectionProbeContainer& probes = scene.ReflectionProbes();
  const u32 stale = NameTable::Intern(StringView("stale"));
  const u32 custom = NameTable::Intern(StringView("textures/custom"));
  // One probe set up before the selection and the texture name expected after it. When wantBaked
  // is set the name is worked out from the GUID and want is ignored.
  struct Probe {
    const char* guid;
    bool custom;
    u32 texture;
    bool enabled;
    bool hidden;
    bool wantBaked;  // the baked texture name of its GUID
    u32 want;        // otherwise
  };
  // Only the first row meets all the conditions: enabled, not hidden, no custom texture, and a
  // texture name other than 0. Each other row breaks one of them and must keep its name.
  const Probe cases[] = {
      {kOther, false, stale, true, false, true, 0},         // baked: resolved again
      {kGlobal, true, custom, true, false, false, custom},  // a custom texture stays
      {kOther, false, 0, true, false, false, 0},            // not baked: nothing to resolve
      {kGlobal, false, stale, true, true, false, stale},    // hidden: not active
      {kGlobal, false, stale, false, false, false, stale},  // disabled: not active
  };
  std::vector<SceneItemHandle> handles;
  for (const Probe& c : cases) {
    const SceneItemHandle h = probes.AllocateOrGrow();
    LocalReflectionProbeItem item;
    item.guid = Guid::FromString(StringView(c.guid));
    item.settings.use_custom_environment_texture = c.custom;
    item.settings.environmentTexture = c.texture;
    // The record is written first; the enabled and hidden states are set separately and are not
    // part of the item.
    probes.ProbeChanged(h, item);
    probes.SetEnabled(probes.Resolve(h), c.enabled);
    probes.SetHidden(h, c.hidden);
    handles.push_back(h);
  }
  // Taken after the setup, which may count changes of its own, so that the difference covers the
  // selection alone.
  const u32 changesBefore = probes.ChangeCount();
  scene.SelectEnvSettings(1, true);
  EXPECT_EQ(scene.Environment().EnvironmentState().presetId, 130000);
  EXPECT_EQ(probes.ChangeCount(), changesBefore + 1) << "only the active baked probe is updated";
  for (size_t i = 0; i < handles.size(); ++i) {
    const Probe& c = cases[i];
    const u32 want = c.wantBaked ? probes.BakedProbeTextureName(Guid::FromString(StringView(c.guid))) : c.want;
    EXPECT_EQ(probes.Record(handles[i]).settings.environmentTexture, want) << "probe " << i;
  }
  // Without this the first row would also pass if the baked name happened to equal the stale one.
  EXPECT_NE(probes.Record(handles[0]).settings.environmentTexture, stale);
  scene.Unload();
}

}  // namespace
}  // namespace Engine_Renderer_EnvSettings_test
