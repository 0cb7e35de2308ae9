/*
 * Checks how environment presets and toggle presets are read from XML, written back, and kept in
 * their two global tables. The first tests work on single preset objects: a missing value key
 * keeps the current value, while a missing switch key clears its bit. The list tests go through
 * LoadDocument or LoadList, which fill a table and report refused entries in the log, and then
 * look presets up by id or position. The last test covers generated ids, which depend on the
 * generator's seed and on the ids already in the table asked for.
 */
#include "Engine/Renderer/EnvironmentPresets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/FileSystem/TempDir.h"
#include "Core/Text/Random.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Engine_Renderer_EnvironmentPresets_test {
namespace {

// Counts direct child elements only. A written preset has one for each key, so this is its number
// of keys.
u32 ChildCount(XmlNode n) {
  u32 count = 0;
  for (XmlNode c = n.FirstChildElement(); !c.IsNull(); c = c.NextSiblingElement()) ++count;
  return count;
}

// The returned node belongs to doc, which the caller must keep alive while using it. The check is
// an EXPECT because an ASSERT can only be used in a function that returns void.
XmlNode Parse(XmlDocument& doc, const char* text) {
  EXPECT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
  return doc.DocumentElement();
}

// Loads into the global preset table under a fixed file name, which the expected log messages
// quote. A failed ASSERT leaves this function only; the calling test goes on.
void LoadText(const char* text) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
  EnvironmentPresets::LoadDocument(doc, StringView("presets/env.xml"));
}

// The tables are global and outlive a test, so both are emptied after each one. Tests that load a
// list belong to this fixture, or their presets would be counted by the next.
class PresetListTest : public testing::Test {
 protected:
  void TearDown() override {
    EnvironmentPresets::Clear();
    EnvironmentTogglePresets::Clear();
  }
};

TEST(EnvironmentPreset, MissingKeysKeepTheirDefaults) {
  XmlDocument doc;
  EnvironmentPreset p(kEnvironmentPresetType);
  p.Read(Parse(doc, "<Preset><FogDensity value='0.25'/></Preset>"));
  EnvironmentPreset fresh(kEnvironmentPresetType);
  EXPECT_EQ(p.values.switched.fogDensity, 0.25f);
  // The one field that was read is put back to its default of 0, so the rest of the block can be
  // compared with a fresh preset in one go. The comparison is by bytes.
  p.values.switched.fogDensity = 0.0f;
  EXPECT_EQ(std::memcmp(&p.values.switched, &fresh.values.switched, sizeof p.values.switched), 0);
  EXPECT_EQ(p.values.dustMax, 10.0f);
  EXPECT_EQ(p.values.lightShaftExponent, 20.0f);
  EXPECT_TRUE(p.values.dustByNormals);
  EXPECT_EQ(p.values.switched.sunColor, 0xFFC0C0C0u);
}

TEST(EnvironmentPreset, ANumberBeyondTheFloatRangeKeepsTheValue) {
  TestLog log;
  XmlDocument doc;
  EnvironmentPreset p(kEnvironmentPresetType);
  // The largest float is about 3.4e38, so both numbers are out of range, one on each side,
  // although a double could hold them. They must be refused rather than stored as infinities.
  EXPECT_FALSE(p.Read(Parse(doc,
                            "<Preset name='bright'><SunIlluminance value='1e39'/>"
                            "<LightShaftExponent value='-1e40'/></Preset>")));
  EXPECT_EQ(p.values.switched.sunIlluminance, 1000.0f);
  EXPECT_EQ(p.values.lightShaftExponent, 20.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "XML value 'SunIlluminance': \"1e39\" is not a finite number; the value stays"));
}

TEST(EnvironmentPreset, WriteGivesEveryKeyAndReadsBack) {
  XmlDocument out;
  XmlNode root = out.CreateRoot("Preset");
  EnvironmentPreset p(kEnvironmentPresetType);
  p.Write(root);
  // The preset still has all its defaults, so the count shows that the writer leaves out no key
  // for being unchanged.
  EXPECT_EQ(ChildCount(root), 58u);

  p.values.switched.fogNear = 12.5f;
  // Above 0x7FFFFFFF, so the colour survives only if it is written and read as an unsigned number.
  p.values.switched.sunColor = 0x80102030u;
  p.values.dustEnabledOnLand = true;
  p.values.dustMaskPath = "textures/mask.dds";
  p.values.atmosphereSunIllum = Vec3(1, 2, 3);
  p.values.windForce = 0.75f;
  XmlDocument again;
  XmlNode second = again.CreateRoot("Preset");
  p.Write(second);
  EnvironmentPreset back(kEnvironmentPresetType);
  // Moved off its default before the read. Getting 6500 back shows that a default value is really
  // written and that reading it overwrites what was there.
  back.values.switched.whiteTemperature = 1.0f;
  EXPECT_TRUE(back.Read(second));
  EXPECT_EQ(back.values.switched.whiteTemperature, 6500.0f);
  EXPECT_EQ(back.values.switched.fogNear, 12.5f);
  EXPECT_EQ(back.values.switched.sunColor, 0x80102030u);
  EXPECT_TRUE(back.values.dustEnabledOnLand);
  EXPECT_EQ(back.values.dustMaskPath.View(), StringView("textures/mask.dds"));
  EXPECT_EQ(back.values.atmosphereSunIllum, Vec3(1, 2, 3));
  EXPECT_EQ(back.values.windForce, 0.75f);
}

TEST(EnvironmentTogglePreset, SwitchesAreReadFromTheirKeysOnly) {
  XmlDocument out;
  XmlNode root = out.CreateRoot("Preset");
  EnvironmentTogglePreset fresh(kEnvironmentTogglePresetType);
  fresh.Write(root);
  EXPECT_EQ(ChildCount(root), 32u);

  XmlDocument doc;
  EnvironmentTogglePreset t(kEnvironmentTogglePresetType);
  // Sets bits 0 to 14, so that a switch found off after the read was cleared by it and was not
  // merely off from the start.
  t.switches = 0x7FFF;
  const bool last = t.Read(Parse(doc,
                                 "<Preset><SunColorOn value='1'/><FogDensityOn value='true'/>"
                                 "<FogHeightOn value='0'/><OnDuration value='2.5'/></Preset>"));
  EXPECT_FALSE(last);  // the last switch key is missing
  EXPECT_TRUE(t.IsOn(0));
  EXPECT_TRUE(t.IsOn(6));
  EXPECT_FALSE(t.IsOn(7)) << "no FogNearOn: the bit clears though it was set";
  EXPECT_FALSE(t.IsOn(9));
  // Bits 0 and 6 give 1 + 64 = 0x41; the other thirteen are cleared, whether their key said 0 or
  // was absent.
  EXPECT_EQ(t.switches, 0x41);
  EXPECT_EQ(t.onDuration, 2.5f);
  // A missing duration keeps its value, unlike a missing switch.
  EXPECT_EQ(t.offDuration, 1.0f);
}

TEST_F(PresetListTest, TheFirstPresetOfAnIdWinsAndBadEntriesAreSkipped) {
  TestLog log;
  const std::string longName(100, 'n');
  // Each entry takes a different path: a first and a repeated id, a missing, negative, too large
  // or reserved one, an element of another name, and a name longer than a preset keeps.
  const std::string text =
      "<List>"
      "<Preset id='120000' name='levels\\dusk'><FogDensity value='1'/></Preset>"
      "<Preset id='120000'><FogDensity value='2'/></Preset>"
      "<Preset name='no id'/>"
      "<Preset id='-1' name='written as -1'/>"
      "<Preset id='4294967296' name='beyond 32 bits: generated'/>"
      "<Preset id='4294901761'/>"
      "<Item id='130000'/>"
      "<Preset id='65536' name='" +
      longName + "'/></List>";
  LoadText(text.c_str());
  EXPECT_TRUE(log.Has(LOG_ERROR, "Loading 'presets/env.xml': Skip duplicate with id '120000'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Loading 'presets/env.xml': skipped the preset with the invalid id 0"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "invalid id 4294901761"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "skipped the element 'Item' (not a Preset)"));
  // What remains is 120000, the entry whose id of 2^32 was replaced by a generated one, and 65536.
  ASSERT_EQ(EnvironmentPresets::Count(), 3u);
  const EnvironmentPreset* dusk = EnvironmentPresets::Get(120000);
  ASSERT_NE(dusk, nullptr);
  EXPECT_STREQ(dusk->Name(), "levels/dusk");
  EXPECT_EQ(dusk->values.switched.fogDensity, 1.0f);
  EXPECT_EQ(dusk->Type(), kEnvironmentPresetType);
  // The table keeps the order of the file, so the generated preset sits between the two others. No
  // seed is set here, hence the check of its range instead of an exact id.
  const EnvironmentPreset& generated = EnvironmentPresets::At(1);
  EXPECT_STREQ(generated.Name(), "beyond 32 bits: generated");
  EXPECT_GE(generated.Id(), 100000u);
  EXPECT_LE(generated.Id(), 999999u);
  EXPECT_EQ(EnvironmentPresets::Find(generated.Id()), 1);
  // A name that is too long is cut and does not cost the preset its place.
  EXPECT_EQ(std::strlen(EnvironmentPresets::Get(65536)->Name()), 79u);
  // 0xFFFFFFFF is -1 as an unsigned number, so this shows that the entry with that id was not
  // stored under its wrapped value.
  EXPECT_EQ(EnvironmentPresets::Find(0xFFFFFFFFu), -1);
  EXPECT_EQ(EnvironmentPresets::Find(130000), -1);
}

TEST_F(PresetListTest, OnlyTheFirstListWithoutAVersionIsRead) {
  LoadText(
      "<Other><Preset id='70000'/></Other>"
      "<List version='2'><Preset id='80000'/></List>"
      "<List><Preset id='90000'/></List>"
      "<List><Preset id='100000'/></List>");
  EXPECT_EQ(EnvironmentPresets::Count(), 1u);
  // Find gives a position, or -1 when the id is absent, so 0 already counts as found.
  EXPECT_GE(EnvironmentPresets::Find(90000), 0);
}

TEST_F(PresetListTest, ListFilesByPathAndExtension) {
  TempDir dir;
  dir.Put("a.xml", "<List><Preset id='70000'/></List>");
  // Cut off inside a tag so that the file exists but cannot be parsed.
  dir.Put("b.mxml", "<List><Preset id=");
  dir.Put("b.xml", "<List><Preset id='80000'/><Preset id='80001'/></List>");
  dir.Put("c.xml", "<List><Preset id=");
  dir.Put("d.txt", "<List><Preset id='90000'/></List>");

  FilePath a((dir / "a.xml").c_str());
  ASSERT_TRUE(EnvironmentTogglePresets::LoadList(a));
  EXPECT_EQ(EnvironmentTogglePresets::Count(), 1u);
  EXPECT_EQ(EnvironmentTogglePresets::LastFile().View(), a.View());
  EXPECT_EQ(EnvironmentTogglePresets::At(0).Type(), kEnvironmentTogglePresetType);

  // Refused lists leave the table as it was.
  FilePath missing((dir / "a.mxml").c_str());  // only the ".xml" exists
  // The retry under the other extension follows a failed parse, not a missing file, so a.xml is
  // not picked up here.
  EXPECT_FALSE(EnvironmentTogglePresets::LoadList(missing));
  FilePath broken((dir / "c.xml").c_str());
  EXPECT_FALSE(EnvironmentTogglePresets::LoadList(broken));
  // The content is a good list; the extension alone makes it refused.
  FilePath other((dir / "d.txt").c_str());
  EXPECT_FALSE(EnvironmentTogglePresets::LoadList(other));
  EXPECT_EQ(EnvironmentTogglePresets::Count(), 1u);
  EXPECT_GE(EnvironmentTogglePresets::Find(70000), 0);

  // An ".mxml" that does not parse is tried once more as ".xml".
  FilePath retried((dir / "b.mxml").c_str());
  ASSERT_TRUE(EnvironmentTogglePresets::LoadList(retried));
  // LoadList changes the path it was given to the file it really read, so the argument has to be a
  // variable the caller can look at afterwards.
  EXPECT_EQ(retried.View(), StringView((dir / "b.xml").c_str()));
  EXPECT_EQ(EnvironmentTogglePresets::Count(), 2u);
  // A successful load replaces the table and does not add to it.
  EXPECT_EQ(EnvironmentTogglePresets::Find(70000), -1);
  EXPECT_EQ(EnvironmentPresets::Count(), 0u);
}

TEST_F(PresetListTest, GeneratedIdsHaveTheirOwnGenerator) {
  const u32 gameState = LehmerRandom::Global().State();
  PresetIds::Seed(7);
  const i64 first = PresetIds::Generate(kEnvironmentPresetType);
  // The step of a Lehmer state 7 and the id it maps to.
  const u32 state = static_cast<u32>(7ull * 279470273ull % 4294967291ull);
  // Worked through: 7 * 279470273 = 1956291911 is below the modulus and so is the new state. Less
  // 1 and plus 65536 it is 1956357446, which leaves 657446 after division by 900000, and the id is
  // 757446.
  EXPECT_EQ(first, static_cast<i64>(((state - 1u) % 0xFFFE0000u + 65536u) % 900000u + 100000u));
  EXPECT_EQ(LehmerRandom::Global().State(), gameState) << "the game's randomness is not shifted";

  // A taken id is passed over.
  PresetIds::Seed(7);
  const std::string text = "<List><Preset id='" + std::to_string(first) + "'/></List>";
  LoadText(text.c_str());
  // Generating moves the state on, so the seed is set again to make the generator come to the same
  // id first, which is now taken.
  PresetIds::Seed(7);
  const i64 next = PresetIds::Generate(kEnvironmentPresetType);
  EXPECT_NE(next, first);
  EXPECT_EQ(EnvironmentPresets::Find(static_cast<u32>(next)), -1);
  // The toggle table does not hold it, so the same seed gives it there.
  PresetIds::Seed(7);
  EXPECT_EQ(PresetIds::Generate(kEnvironmentTogglePresetType), first);
}

}  // namespace
}  // namespace Engine_Renderer_EnvironmentPresets_test
