// Graphics presets applied to their forty variables, the console command, the anti-aliasing modes,
// the per-frame settings dump to the graphics log and the texture-quality lowering for named levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Logging/LogSink.h"
#include "Core/Logging/Logger.h"
#include "Game/App/GraphicsPresets.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "GameShared/ClientPlatform.h"
#include "GameShared/TextureQualityLoweringSettings.h"
#include "LevelTestSupport.h"

namespace Game_App_GraphicsPresets_test {
namespace {

// The graphics log's messages while alive.
struct GfxLines : LogSinkBase {
  std::vector<std::string> lines;
  // The sink that was in place before. The destructor puts it back, so the capture ends with the
  // scope and the logger is not left pointing at a dead object.
  LogSinkBase* previous;
  GfxLines() : previous(GfxLogger.Sink()) { GfxLogger.SetSink(this); }
  ~GfxLines() override { GfxLogger.SetSink(previous); }
  void Write(const LogRecord& record, const Logger&) override {
    // Only the first field's value is kept, and a record without fields adds no line. The text is
    // copied by pointer and length, so it outlives the record.
    KeyValueBuffer::Entry e;
    if (record.fields.First(e)) lines.emplace_back(e.value.ptr, e.value.len);
  }
};

// The name must be registered, because the result is a reference. A failed lookup is reported with
// the name.
CVar& Var(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  EXPECT_NE(v, nullptr) << name;
  return *v;
}

// The adapter vendor that the presets are told. It lies at namespace scope so that the query
// lambda can read it without a capture, and a test can change it between two loads.
u32 g_vendor = 0;

// Gives each test freshly registered presets and a vendor it controls, and afterwards returns the
// variables to their texts. Applying a preset writes to process-wide variables, so without this
// one test's preset would be the next one's starting point.
class GraphicsPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // Presets left by an earlier test are dropped before registering again, so the list starts out
    // new for each test.
    ResetGraphicsPresetsForTest();
    // An application run earlier in this process fitted the shadow-map range to its device; the
    // presets are compared against the variable's own (open) range.
    if (CVar* shadowMap = CVar::Find("MainView.ShadowMapResolution")) shadowMap->SetIntRange(INT32_MIN, INT32_MAX);
    RegisterGraphicsPresets();
    g_vendor = 0;
    SetGraphicsPresetVendorQuery([] { return g_vendor; });
    // The values are saved before the test body touches them, and as std::string copies, since a
    // variable may reuse its own text buffer when it is set.
    for (u32 i = 0; i < CVarRegistry::Count(); ++i) {
      CVar* v = CVarRegistry::At(i);
      m_saved.emplace_back(v, v->GetString());
    }
  }
  void TearDown() override {
    // The query goes back to none here, so later tests in the process do not get their vendor from
    // this fixture's variable.
    SetGraphicsPresetVendorQuery(nullptr);
    ResetGraphicsPresetsForTest();
    for (auto& [v, text] : m_saved) v->SetString(StringView(text.c_str()));
  }
  std::vector<std::pair<CVar*, std::string>> m_saved;
};

TEST_F(GraphicsPresetsTest, ElevenPresetsOfFortyBindingsInOrder) {
  const auto& list = GraphicsPresetList();
  // This size and the bindings' size below are asserted, because the indexing that follows would
  // run past the end of a shorter list.
  ASSERT_EQ(list.size(), kGraphicsPresetCount);
  const char* names[] = {"DesktopLow", "DesktopFair", "DesktopGood", "DesktopHigh",          "UltraLowQuality",
                         "PS4",        "PS5",         "XboxOne",     "XboxScarlettLockhart", "XboxScarlettAnaconda",
                         "SteamDeck"};
  for (u32 i = 0; i < kGraphicsPresetCount; ++i) {
    EXPECT_STREQ(list[i]->Name(), names[i]);
    ASSERT_EQ(list[i]->Bindings().size(), kGraphicsBoundVariableCount);
  }
  const auto& b = list[0]->Bindings();
  EXPECT_STREQ(b.front().variable->Name(), "r_vsync");
  // Together with the first and last bindings, these two positions in the middle catch a binding
  // that was inserted or moved even when the total stays right.
  EXPECT_STREQ(b[13].variable->Name(), "Client.PostEffectAntiAliasing");
  EXPECT_STREQ(b[27].variable->Name(), "MainView.TAA");
  EXPECT_STREQ(b.back().variable->Name(), "MainView.DLSS.RegularSharpness");
  // Registration takes the variables' defaults.
  EXPECT_EQ(list[3]->settings.anisotropy, 8);
  EXPECT_FLOAT_EQ(list[3]->settings.fsrSharpness, 0.2f);
  EXPECT_TRUE(list[3]->settings.vignetting);
  EXPECT_STREQ(list[3]->settings.postEffectAntiAliasing.c_str(), "Disable");
}

// Whatever the preset, the variables afterwards read back as that preset's values.
TEST_F(GraphicsPresetsTest, CaptureAfterApplyEqualsThePreset) {
  for (u32 i = 0; i < kGraphicsPresetCount; ++i) {
    // Presets are loaded one after another without a reset between them, so a variable that a
    // preset failed to write would still hold the previous preset's value.
    LoadGraphicsSettings(i);
    const GraphicsPreset& preset = *GraphicsPresetList()[i];
    const GraphicsPreset& current = CaptureGraphicsSettings();
    for (u32 k = 0; k < kGraphicsBoundVariableCount; ++k) {
      const CVarBinding& want = preset.Bindings()[k];
      const CVarBinding& got = current.Bindings()[k];
      // Both fields are untyped pointers and are cast below by the kind of the wanted binding. The
      // cast fits the captured field only if both bindings belong to the same variable, so a
      // mismatch has to stop the test here.
      ASSERT_EQ(want.variable, got.variable);
      switch (want.kind) {
        case GRAPHICS_FIELD_INT:
          EXPECT_EQ(*static_cast<i32*>(got.field), *static_cast<i32*>(want.field))
              << preset.Name() << " " << want.variable->Name();
          break;
        case GRAPHICS_FIELD_BOOL:
          EXPECT_EQ(*static_cast<bool*>(got.field), *static_cast<bool*>(want.field))
              << preset.Name() << " " << want.variable->Name();
          break;
        case GRAPHICS_FIELD_FLOAT:
          // Floats may lose their last bits on the way through the variable, so they are compared
          // with a small tolerance, unlike the integers and bools.
          EXPECT_FLOAT_EQ(*static_cast<f32*>(got.field), *static_cast<f32*>(want.field))
              << preset.Name() << " " << want.variable->Name();
          break;
        case GRAPHICS_FIELD_TEXT:
          // The contents are compared, since each settings object has its own String.
          EXPECT_STREQ(static_cast<String*>(got.field)->c_str(), static_cast<String*>(want.field)->c_str());
          break;
      }
    }
  }
}

TEST_F(GraphicsPresetsTest, SelectedValuesOfTheTable) {
  struct Case {
    u32 preset;
    const char* variable;
    const char* text;
  };
  // The number is the position in the preset list: 0 is DesktopLow, 3 DesktopHigh, 4
  // UltraLowQuality, 10 SteamDeck. The order of the rows matters in one place: preset 5 comes
  // right after preset 4 has set Client.UltraLowQuality to 1, so its "0" shows that the flag is
  // cleared again.
  const Case cases[] = {
      {0, "MainView.RenderScale", "0.75"},
      {0, "r_anisoLevel", "2"},
      {0, "Client.PostEffectAntiAliasing", "FxaaLow"},
      {3, "MainView.MaxDistanceFactor", "150"},
      {3, "MainView.ShadowMapResolution", "2048"},
      {3, "r_vsync", "3"},
      {4, "Client.UltraLowQuality", "1"},
      {4, "Game.ImpactDecals", "0"},
      {5, "Client.UltraLowQuality", "0"},
      {8, "MainView.RenderScale", "0.82"},
      {9, "MainView.FSR3", "1"},
      {10, "r_textureQuality", "1"},
  };
  for (const Case& c : cases) {
    LoadGraphicsSettings(c.preset);
    // The value is compared as text, so the way the variable prints its number is checked along
    // with it.
    EXPECT_STREQ(Var(c.variable).GetString(), c.text) << GraphicsPresetList()[c.preset]->Name();
  }
  // Every preset carries the default vignetting, also over the user's own choice.
  for (u32 i = 0; i < kGraphicsPresetCount; ++i) {
    // Writing 0 before each load means that the 1 read afterwards can only have come from the
    // preset.
    Var("MainView.PostProcessing.Vignetting").SetInt(0);
    LoadGraphicsSettings(i);
    EXPECT_EQ(Var("MainView.PostProcessing.Vignetting").Int(), 1);
    // Only preset 4 turns this on, and the presets after it must turn it off again.
    EXPECT_EQ(Var("Client.UltraLowQuality").Int(), i == 4 ? 1 : 0);
  }
}

TEST_F(GraphicsPresetsTest, FairAntiAliasingDependsOnTheAdapter) {
  struct Case {
    u32 vendor;
    const char* text;
    i32 fxaa, smaa;
  };
  // Vendor 2 gets the lower SMAA level. Vendor 1 and the value 0, which the fixture starts with,
  // both get the medium one.
  const Case cases[] = {{2, "SmaaLow", 0, 1}, {1, "SmaaMedium", 0, 2}, {0, "SmaaMedium", 0, 2}};
  for (const Case& c : cases) {
    // The vendor changes between loads of the same preset, so this passes only if the query is
    // asked anew each time and not once at registration.
    g_vendor = c.vendor;
    CmdSystem::ExecuteLine("Client.LoadGraphicsSettings DesktopFair");
    EXPECT_STREQ(Var("Client.PostEffectAntiAliasing").GetString(), c.text);
    // The preset writes only the mode's text as such; both of these follow from it, so the pair
    // shows that the text took effect.
    EXPECT_EQ(Var("MainView.FXAA").Int(), c.fxaa);
    EXPECT_EQ(Var("MainView.SMAA").Int(), c.smaa);
  }
}

TEST_F(GraphicsPresetsTest, AntiAliasingModes) {
  struct Case {
    const char* text;
    bool accepted;
    i32 fxaa, smaa;
  };
  // The rows build on each other. SmaaLow after FxaaMedium must bring FXAA from 2 back to 0, so
  // each accepted mode sets both variables. The last two rows are refused, one for its letter case
  // and one for its missing level, and must leave the 1 and 0 that FxaaLow set.
  const Case cases[] = {{"FxaaMedium", true, 2, 0}, {"SmaaLow", true, 0, 1},     {"Disable", true, 0, 0},
                        {"FxaaLow", true, 1, 0},    {"fxaamedium", false, 1, 0}, {"Smaa", false, 1, 0}};
  CVar& aa = Var("Client.PostEffectAntiAliasing");
  for (const Case& c : cases) {
    // SetString returns whether the text was accepted, which is how a caller learns that a mode
    // name was wrong.
    EXPECT_EQ(aa.SetString(StringView(c.text)), c.accepted) << c.text;
    EXPECT_EQ(Var("MainView.FXAA").Int(), c.fxaa) << c.text;
    EXPECT_EQ(Var("MainView.SMAA").Int(), c.smaa) << c.text;
  }
  EXPECT_STREQ(aa.GetString(), "FxaaLow");  // the refused texts left the last accepted one
}

TEST_F(GraphicsPresetsTest, ConsoleCommand) {
  // Two logs are watched. A successful load reports to the graphics log, while the error and the
  // usage text go to the other one.
  LogLines log;
  GfxLines gfx;
  CmdSystem::ExecuteLine("Client.LoadGraphicsSettings DesktopHigh extra words");
  ASSERT_EQ(gfx.lines.size(), 1u);
  // Words after the preset name are ignored. The message gives the preset as "High", not by the
  // name used in the command.
  EXPECT_EQ(gfx.lines[0], "LoadGraphicsSettings: High");
  EXPECT_EQ(Var("MainView.MaxDistanceFactor").Int(), 150);

  // Names are matched with their case, so this one is unknown. The graphics log gains no line, and
  // the distance factor of 150 from the load before shows that nothing was applied.
  CmdSystem::ExecuteLine("Client.LoadGraphicsSettings desktoplow");
  EXPECT_TRUE(log.Has("Unknown preset name: desktoplow", LOG_ERROR));
  EXPECT_EQ(gfx.lines.size(), 1u);
  EXPECT_EQ(Var("MainView.MaxDistanceFactor").Int(), 150);

  CmdSystem::ExecuteLine("Client.LoadGraphicsSettings");
  EXPECT_TRUE(
      log.Has("Usage: Client.LoadGraphicsSettings <DesktopLow|DesktopFair|DesktopGood|DesktopHigh|"
              "UltraLowQuality|PS4|PS5|XboxOne|XboxScarlettLockhart|XboxScarlettAnaconda|SteamDeck>",
              LOG_INFO));

  // Completion offers the names in order until the receiver stops it.
  const CmdRecord* cmd = CmdSystem::FindCommand("Client.LoadGraphicsSettings");
  // Both the record and its completion callback must exist before the callback is called below.
  ASSERT_TRUE(cmd && cmd->completion);
  std::vector<std::string> offered;
  CmdCompletionRequest request;
  request.user = &offered;
  request.report = [](const char* text, void* user) {
    auto* list = static_cast<std::vector<std::string>*>(user);
    list->push_back(text);
    // The return value asks for more. After the third name the size is 3, so 3 < 3 is false and
    // the offers end, although the list has eleven names.
    return list->size() < 3;
  };
  cmd->completion(request);
  EXPECT_EQ(offered, (std::vector<std::string>{"DesktopLow", "DesktopFair", "DesktopGood"}));
}

TEST_F(GraphicsPresetsTest, CapturedTextIsOwned) {
  CVar& aa = Var("Client.PostEffectAntiAliasing");
  aa.SetString("SmaaMedium");
  // A reference to the captured preset, read again after the variable has changed. If the capture
  // held only a pointer to the variable's text, the later write would show through here.
  const GraphicsPreset& captured = CaptureGraphicsSettings();
  const String copy = captured.settings.postEffectAntiAliasing;
  aa.SetString("FxaaLow");  // the variable's own text buffer changes
  EXPECT_STREQ(captured.settings.postEffectAntiAliasing.c_str(), "SmaaMedium");
  EXPECT_STREQ(copy.c_str(), "SmaaMedium");
}

TEST_F(GraphicsPresetsTest, SettingsDump) {
  // Must be in place before the first dump, which is the one under the "Initial settings:"
  // heading.
  GfxLines gfx;
  GraphicsSettingsDump dump;
  dump.DumpChangedGraphicsSettings();
  ASSERT_EQ(gfx.lines.size(), 1u);
  const std::string& first = gfx.lines[0];
  // rfind with position 0 tries only the start of the text, so this is a test for the prefix.
  EXPECT_EQ(first.rfind("Initial settings:\r\n    r_vsync = ", 0), 0u) << first;
  EXPECT_NE(first.find("\r\n    Client.PostEffectAntiAliasing = "), std::string::npos);
  // On the first dump there is nothing to compare with, so no variable is marked as changed.
  EXPECT_EQ(first.find('*'), std::string::npos);
  size_t lines = 0;
  // Stepping 2 past each match keeps the search from finding the same line break again. One break
  // ends the heading and one ends each variable's line, which for forty variables makes 41.
  for (size_t at = 0; (at = first.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 1 + kGraphicsBoundVariableCount);

  dump.DumpChangedGraphicsSettings();  // nothing changed
  EXPECT_EQ(gfx.lines.size(), 1u);

  CVar& scale = Var("MainView.RenderScale");
  // A difference this small does not cause a dump by itself. It stays pending and shows up in the
  // next dump, below.
  scale.SetFloat(scale.Float() + 0.00005f);  // within the tolerance
  dump.DumpChangedGraphicsSettings();
  EXPECT_EQ(gfx.lines.size(), 1u);

  // Picks a value that is certain to differ: 2 becomes 1, and anything else becomes 2.
  Var("MainView.SSAO").SetInt(Var("MainView.SSAO").Int() == 2 ? 1 : 2);
  dump.DumpChangedGraphicsSettings();
  ASSERT_EQ(gfx.lines.size(), 2u);
  const std::string& next = gfx.lines[1];
  EXPECT_EQ(next.rfind("New settings:\r\n", 0), 0u);
  EXPECT_NE(next.find("  * MainView.SSAO = "), std::string::npos);
  // The scale is compared with the last dumped value, so the earlier tiny step is marked now that
  // another variable has caused the dump.
  EXPECT_NE(next.find("  * MainView.RenderScale = "), std::string::npos);  // any float difference marks
  // Unchanged variables are listed as well, with spaces in place of the star.
  EXPECT_NE(next.find("    r_vsync = "), std::string::npos);
}

// Last quality handed to the callback. The tests set it to -1 beforehand, so -1 means that the
// callback was not called.
i32 g_quality = -1;
u32 g_qualityCalls = 0;
// Takes the place of the texture manager. It is a plain function, so what it records has to lie in
// globals.
void SetQuality(i32 q) {
  g_quality = q;
  ++g_qualityCalls;
}

TEST_F(GraphicsPresetsTest, TextureQualityForTheNextLevel) {
  struct Step {
    const char* map;
    const char* gameplay;
    i32 user;
    u32 calls;    // texture-manager calls so far
    i32 quality;  // last quality set
  };
  // A condition applies on its platform, and may be narrowed to a map, a gameplay or neither.
  struct Condition {
    i32 platform;
    const char* map;
    const char* gameplay;
  };
  struct Case {
    const char* what;
    std::vector<Condition> conditions;
    std::vector<Step> steps;
  };
  // The first case follows one lowering from start to end with a user quality of 2. Town does not
  // match and causes no call, canyon lowers to 1, a second canyon level is already lowered and
  // causes no further call, and the return to town restores 2 with the second call. The later
  // cases show that 1 and 3 both lower to 0.
  const Case cases[] = {
      {"map only, any gameplay",
       {{1, "canyon", ""}},
       {{"levels/maps/town", "Race", 2, 0, -1},
        {"levels/maps/canyon", "Race", 2, 1, 1},
        {"levels/maps/canyon", "Skirmish", 2, 1, 1},
        {"levels/maps/town", "Race", 2, 2, 2}}},
      {"gameplay only, any map", {{1, "", "Race"}}, {{"levels/maps/town", "Race", 1, 1, 0}}},
      {"above 2 lowers to 0", {{1, "", ""}}, {{"levels/maps/town", "Race", 3, 1, 0}}},
      {"other platform", {{2, "", ""}}, {{"levels/maps/town", "Race", 2, 0, -1}}},
      {"no conditions", {}, {{"levels/maps/town", "Race", 2, 0, -1}}},
  };
  for (const Case& c : cases) {
    // One object serves all the steps of a case, because it has to remember between levels that it
    // lowered the quality. A new one for each case keeps that state from leaking into the next.
    TextureQualityLowering lowering;
    TextureQualityLoweringSettings settings;
    for (const Condition& k : c.conditions)
      settings.conditions.PushBack({k.platform, SharedString(k.map), SharedString(k.gameplay)});
    g_quality = -1;
    g_qualityCalls = 0;
    for (const Step& s : c.steps) {
      Var("r_textureQuality").value.i = s.user;  // as stored, also outside the range the owner gives
      LevelLoadRequest r;
      r.mapPath = s.map;
      r.gameplay = s.gameplay;
      // The 1 is the platform played on. Conditions for platform 1 can match and the one for
      // platform 2 cannot.
      lowering.ChangeTextureQualityForNextLevel(r, &settings, 1, SetQuality);
      EXPECT_EQ(g_qualityCalls, s.calls) << c.what << " " << s.map;
      EXPECT_EQ(g_quality, s.quality) << c.what << " " << s.map;
    }
  }
}

// The client's reported platform picks the conditions: a "ps5" fake lowers the map named for Ps5, the
// PC it really runs on does not, and no settings at all lower nothing.
TEST_F(GraphicsPresetsTest, FakePlatformPicksItsConditions) {
  TextureQualityLoweringSettings settings;
  settings.conditions.PushBack({i32(EClientPlatform::Ps5), SharedString("canyon"), SharedString()});
  struct Case {
    const char* fake;
    const TextureQualityLoweringSettings* settings;
    bool lowered;
  };
  // "ps5" and "PS" both select the Ps5 condition. The last row repeats the first with null
  // settings, which must be accepted and lower nothing.
  const Case cases[] = {{"ps5", &settings, true}, {"PS", &settings, true}, {"", &settings, false},
                        {"xbox", &settings, false}, {"ps5", nullptr, false}};
  for (const Case& c : cases) {
    Var("Game.FakeClientPlatform").SetString(c.fake);
    // A new object for each row, so a quality lowered by the row before does not count as this
    // one's.
    TextureQualityLowering lowering;
    LevelLoadRequest r;
    r.mapPath = "levels/maps/canyon";
    r.gameplay = "Race";
    Var("r_textureQuality").value.i = 2;
    g_quality = -1;
    // The platform is asked for after the fake name has been set in this pass, so each row gets
    // its own answer.
    lowering.ChangeTextureQualityForNextLevel(r, c.settings, i32(GetClientPlatform()), SetQuality);
    EXPECT_EQ(lowering.Lowered(), c.lowered) << c.fake;
    // From a user quality of 2 a lowering gives 1; otherwise the callback is not called and -1
    // stays.
    EXPECT_EQ(g_quality, c.lowered ? 1 : -1) << c.fake;
  }
  Var("Game.FakeClientPlatform").SetString("");
}

}  // namespace
}  // namespace Game_App_GraphicsPresets_test
