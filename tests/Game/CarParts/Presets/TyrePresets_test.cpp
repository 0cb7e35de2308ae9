// Tyre behaviours and wheel friction presets from their files: the file defaults over the record's,
// which of two equal names wins, the first root only, refused non-finite values, and the check's
// messages against the surface types and behaviours.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Physics/SurfaceTypes.h"
#include "Game/CarParts/Presets/TyrePresets.h"

namespace Game_CarParts_Presets_TyrePresets_test {
namespace tyrepresets_test {

// Interning equal text gives the same id, so an id made here matches the one the loader stored for
// that name.
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// Both loaders fill the one table set behind TyreBehaviourTables::Global(), which outlives a test.
// TearDown clears it so that one test's records don't reach the next.
struct TyrePresets : ::testing::Test {
  TempDir dir;
  void TearDown() override { TyreBehaviourTables::Global().Clear(); }
  void LoadTires(const std::string& text) {
    dir.Put("tires.xml", text);
    TiresBehavior::LoadFrom(SV(dir / "tires.xml"));
  }
  void LoadPresets(const std::string& text) {
    dir.Put("presets.xml", text);
    WheelFrictionPresetDef::LoadFrom(SV(dir / "presets.xml"));
  }
};

TEST_F(TyrePresets, BehavioursTakeTheFileDefaultsAndTheLaterNameWins) {
  // The capture has to stand before the load, since the warning about the "nan" value is logged
  // while the file is read.
  LogCapture log;
  LoadTires(
      "<TiresBehavior>"
      "  <Preset name=\"bare\"/>"
      "  <Preset name=\"dup\" forwardGripFriction=\"1\" sideSkidFriction=\"2.5\" skidToGripSideDelta=\"9\"/>"
      "  <Other name=\"ignored\"/>"
      "  <Preset name=\"dup\" forwardGripFriction=\"11\" gripToSkidSideDelta=\"nan\"/>"
      "</TiresBehavior>"
      "<TiresBehavior><Preset name=\"second_root\"/></TiresBehavior>");
  EXPECT_TRUE(TiresBehavior::IsLoaded());
  // "bare" and both records called "dup" are stored; a repeated name is neither merged nor
  // dropped, and the choice between them falls to Find. The Other element and the second root add
  // nothing.
  ASSERT_EQ(TyreBehaviourTables::Global().behaviours.Size(), 3u);
  const TyreBehaviourTables::Behaviour* bare = TiresBehavior::Find(Id("bare"));
  ASSERT_NE(bare, nullptr);
  // Frictions 300 and deltas 5, not the record's own 150/100/8/20/7.
  const TyreGripPreset& v = bare->values;
  for (f32 f : {v.forwardGripFriction, v.sideGripFriction, v.forwardSkidFriction, v.sideSkidFriction})
    EXPECT_EQ(f, 300.0f);
  for (f32 d : {v.gripToSkidForwardDelta, v.gripToSkidSideDelta, v.skidToGripForwardDelta, v.skidToGripSideDelta})
    EXPECT_EQ(d, 5.0f);
  const TyreBehaviourTables::Behaviour* dup = TiresBehavior::Find(Id("dup"));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->values.forwardGripFriction, 11.0f);  // the later record
  // The earlier "dup" gave 2.5 here. The later record starts from the file defaults and inherits
  // nothing from its namesake, so the value is 300.
  EXPECT_EQ(dup->values.sideSkidFriction, 300.0f);
  // A value that is not a number is refused and the default stays.
  EXPECT_EQ(dup->values.gripToSkidSideDelta, 5.0f);
  EXPECT_TRUE(log.Has(LOG_WARNING, "TiresBehavior: gripToSkidSideDelta of 'dup' is not a finite number"));
  EXPECT_EQ(TiresBehavior::Find(Id("second_root")), nullptr);
  EXPECT_EQ(TiresBehavior::Find(Id("missing")), nullptr);

  // A reload replaces the table; a missing file leaves it empty and says so.
  TiresBehavior::LoadFrom(SV(dir / "no_such.xml"));
  // The three behaviours loaded above are gone even though the new load failed, so a failed reload
  // does not keep the old table.
  EXPECT_TRUE(TyreBehaviourTables::Global().behaviours.Empty());
  EXPECT_TRUE(log.Has(LOG_WARNING, "TiresBehavior: Failed to read file"));
}

TEST_F(TyrePresets, PresetsKeepTheirSurfacesAndTheEarlierNameWins) {
  LoadPresets(
      "<WheelFrictionPresets>"
      "  <Preset name=\"road\"><Surface name=\"asphalt\" behaviour=\"grip\"/><Surface name=\"sand\" behaviour=\"loose\"/>"
      "  </Preset>"
      "  <Preset name=\"road\"><Surface name=\"ice\" behaviour=\"slick\"/></Preset>"
      "  <Preset><Surface/></Preset>"
      "</WheelFrictionPresets>");
  // Both "road" presets and the nameless one are stored, in file order, which is why index 2 below
  // is the nameless one.
  ASSERT_EQ(TyreBehaviourTables::Global().presets.Size(), 3u);
  const TyreBehaviourTables::FrictionPreset* road = WheelFrictionPresetDef::Find(StringView("road"));
  ASSERT_NE(road, nullptr);
  // Two pairs identify the first "road", as the second holds just "ice". This is the opposite of
  // the behaviours, where the later of two equal names is found.
  ASSERT_EQ(road->pairs.Size(), 2u);
  EXPECT_EQ(road->pairs[1].surface, Id("sand"));
  EXPECT_EQ(road->pairs[1].behaviour, Id("loose"));
  const TyreBehaviourTables::FrictionPreset& unnamed = TyreBehaviourTables::Global().presets[2];
  // A missing name, surface or behaviour attribute does not drop the record: the absent name is
  // stored as id 0.
  EXPECT_EQ(unnamed.name, 0u);
  EXPECT_EQ(unnamed.pairs[0].surface, 0u);
  EXPECT_EQ(WheelFrictionPresetDef::Find(StringView("rail")), nullptr);
}

TEST_F(TyrePresets, CheckReportsNamesCountsSurfacesAndBehaviours) {
  // Loading from a file that does not exist serves as a reset, so that the three names added below
  // are the whole list the check counts against.
  SurfaceTypes::LoadFrom(SV(dir / "none.xml"));
  for (const char* s : {"asphalt", "sand", "ice"}) SurfaceTypes::AddName(s);
  LoadTires("<TiresBehavior><Preset name=\"grip\"/><Preset name=\"loose\"/></TiresBehavior>");
  LoadPresets(
      "<WheelFrictionPresets>"
      "  <Preset name=\"good\"><Surface name=\"asphalt\" behaviour=\"grip\"/><Surface name=\"sand\" behaviour=\"loose\"/>"
      "    <Surface name=\"ice\" behaviour=\"grip\"/></Preset>"
      "  <Preset name=\"short\"><Surface name=\"asphalt\" behaviour=\"grip\"/><Surface name=\"lava\" behaviour=\"loose\"/>"
      "    <Surface name=\"ice\" behaviour=\"wet\"/><Surface name=\"sand\" behaviour=\"grip\"/></Preset>"
      "  <Preset name=\"9bad\"><Surface name=\"asphalt\" behaviour=\"grip\"/><Surface name=\"sand\" behaviour=\"grip\"/>"
      "    <Surface name=\"ice\" behaviour=\"grip\"/></Preset>"
      "</WheelFrictionPresets>");
  // The capture begins after the loads, so what it holds comes from CheckData alone.
  LogCapture log(LOG_ERROR);
  WheelFrictionPresetDef::CheckData();
  EXPECT_FALSE(log.Has(LOG_ERROR, "'good'"));
  // "short" in fact has one pair too many: four against three surface types. It also draws the
  // next two messages, so the check goes on after its first finding in a preset.
  EXPECT_TRUE(log.Has(LOG_ERROR, "WheelFrictionPresetDef: invalid number of surface types for def 'short'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "WheelFrictionPresetDef: invalid surface type 'lava' for def 'short'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "WheelFrictionPresetDef: invalid behaviour def 'wet' for def 'short'."));
  // This preset has the right count and known surfaces and behaviours, so its name is the one
  // thing left to report.
  EXPECT_TRUE(log.Has(LOG_ERROR, "WheelFrictionPresetDef: Invalid name '9bad'."));
  // Only reports: every preset stays usable.
  EXPECT_NE(WheelFrictionPresetDef::Find(StringView("short")), nullptr);
  // The fixture's TearDown clears the tyre tables but not the surface types, so they are emptied
  // here for the tests that follow.
  SurfaceTypes::LoadFrom(SV(dir / "none.xml"));
}

}  // namespace tyrepresets_test
}  // namespace Game_CarParts_Presets_TyrePresets_test
