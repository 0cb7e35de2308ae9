// The ballistic sight: the settings from the weapon's definition (none on an entity that is no
// weapon), the arc's segments (at most 47, then the closing one to the impact), the impact marker's
// rules for both sight modes, the colour's alpha bytes and the pitch slow-down of the launch speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Car/CarTestSupport.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "GameShared/HudAimColors.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_ArtilleryComponent_test {
namespace {

// Appended to the car fixture's own definitions. Mortar carries negative values on purpose: an
// opacity of -0.5 is read as 0.5 and a radius of -3 as 0. AirMortar asks for a 5 m drop, and
// LeaningMortar sets a 45 degree limit that a level barrel already exceeds.
const char* const kSightDefs = R"(
Def.Mortar = { class = "Weapon", need_artillery_aim = true, trajectory_opacity = -0.5, aim_opacity = 0.5,
               aim_radius = -3 }
Def.AirMortar = { class = "Weapon", need_artillery_aim = true, air_sight = true, min_sight_height = 5 }
Def.Plain = { class = "CarPart" }
Def.LeaningMortar = { class = "ArtilleryWeapon", air_sight = false, max_good_pitch = 45 }
)";

// Red is left out, so a red marker in the last test must come from the fallback and not from this
// table.
const char kColours[] = R"(<?xml version="1.0"?>
<Colors>
  <Color name="White" value="255 255 255"/>
  <Color name="Green" value="0 255 0"/>
</Colors>)";

// Records what DrawArc and Draw ask for instead of drawing it. The near width of 1 and the far
// width of 3 differ, so a test can tell which end of the arc a width came from and whether the
// scale was applied.
struct RecordingOverlay final : ArtilleryOverlay {
  bool ArcWidths(f32* a, f32* b) const override {
    *a = 1.0f;
    *b = 3.0f;
    return true;
  }
  void DrawSegment(const Vec3&, const Vec3& to, f32 fromWidth, f32 toWidth, u32 colour) override {
    ends.push_back(to);
    widths.push_back({fromWidth, toWidth});
    colours.push_back(colour);
  }
  void DrawImpactMarker(const Vec3&, f32 radius, u32 colour) override { markers.push_back({radius, colour}); }
  u32 ResolutionShift() const override { return 0; }
  f32 RenderScale() const override { return 1.0f; }
  std::vector<Vec3> ends;
  std::vector<std::pair<f32, f32>> widths;
  std::vector<u32> colours;
  std::vector<std::pair<f32, u32>> markers;
};

class ArtillerySight : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSightDefs);
    StartYard();
  }
  // Creates the weapon and returns the component that came with it, without adding one. The result
  // is null when the definition makes no weapon or the weapon has no sight.
  ArtilleryComponent* Sight(const char* def) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr);
    return w ? ArtilleryComponentType::Get(w) : nullptr;
  }
  // A launch from the origin at 20 m/s up and forward under gravity 9.81, landing at `flight` s.
  static void Flight(ArtilleryComponent& c, f32 flight) {
    // The impact follows from p + v*t + g*t*t/2, so it always agrees with the flight time. For 4 s
    // that is z = 20 * 4 = 80 and y = 80 - 9.81 * 8 = 1.52, which is far from the launch point and
    // has an upward normal, so the marker rules accept it.
    c.enabled = true;
    c.launchPoint = Vec3(0, 0, 0);
    c.launchVelocity = Vec3(0, 20, 20);
    c.gravity = Vec3(0, -9.81f, 0);
    c.flightTime = flight;
    c.impactPoint = c.launchPoint + c.launchVelocity * flight + c.gravity * (flight * flight * 0.5f);
    c.impactNormal = Vec3(0, 1, 0);
  }
};

TEST_F(ArtillerySight, SettingsFromTheDefinition) {
  const ArtilleryComponent* c = Sight("Mortar");
  ASSERT_NE(c, nullptr) << "need_artillery_aim makes one";
  EXPECT_EQ(c->sightMode, 0);
  EXPECT_FLOAT_EQ(c->arcOpacity, 0.5f) << "its absolute value";
  EXPECT_FLOAT_EQ(c->markerOpacity, 0.5f);
  EXPECT_FLOAT_EQ(c->markerRadius, 0.0f);
  EXPECT_EQ(Sight("AirMortar")->sightMode, 1);
  EngineEntity* plain = Make("Plain", At(Vec3(0, 2, 0)), nullptr);
  // GetOrAdd refuses an entity that is no weapon, and the next check shows that no half-made
  // component is left on it.
  EXPECT_EQ(ArtilleryComponent::GetOrAdd(plain), nullptr);
  EXPECT_EQ(ArtilleryComponentType::Get(plain), nullptr) << "removed again at once";
}

TEST_F(ArtillerySight, ArcSegments) {
  ArtilleryComponent& c = *Sight("Mortar");
  RecordingOverlay overlay;
  Flight(c, 4.0f);
  // A scale of 2 turns the widths 1 and 3 into 2 and 6. The alpha 0xFF times the opacity 0.5 is
  // 127.5, cut to 0x7F, while the colour bytes stay as they were.
  const u32 n = c.DrawArc(overlay, 0xFF112233u, 2.0f);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(n, overlay.ends.size());
  EXPECT_LE(n, ArtilleryComponent::kMaxArcSegments + 1);
  EXPECT_FLOAT_EQ(overlay.widths.front().first, 2.0f) << "the near width times the scale";
  EXPECT_FLOAT_EQ(overlay.widths.back().second, 6.0f) << "the far width at the impact";
  EXPECT_EQ(overlay.colours.front(), 0x7F112233u) << "the arc's alpha is its opacity";
  // A very long flight: 47 segments, then the closing one.
  RecordingOverlay longer;
  // One hundred times the flight above, so the segment count hits its cap instead of growing with
  // the time.
  Flight(c, 400.0f);
  EXPECT_EQ(c.DrawArc(longer, 0xFFFFFFFFu, 1.0f), ArtilleryComponent::kMaxArcSegments + 1);
  c.sightMode = 1;
  RecordingOverlay air;
  EXPECT_EQ(c.DrawArc(air, 0xFFFFFFFFu, 1.0f), 0u) << "no arc in air-sight mode";
}

TEST_F(ArtillerySight, ImpactMarker) {
  ArtilleryComponent& c = *Sight("Mortar");
  Flight(c, 4.0f);
  EXPECT_TRUE(c.HasImpactMarker());
  // Only the distance changes here: 3 m from the launch, under the 4 m limit. The next Flight call
  // restores a good impact, so the ceiling case fails for its normal alone.
  c.impactPoint = c.launchPoint + Vec3(0, 0, 3);
  EXPECT_FALSE(c.HasImpactMarker()) << "closer than 4 m";
  Flight(c, 4.0f);
  c.impactNormal = Vec3(0, -1, 0);
  EXPECT_FALSE(c.HasImpactMarker()) << "a ceiling";
  ArtilleryComponent& air = *Sight("AirMortar");
  air.enabled = true;
  // The drop is measured from the launch height: 10 - 6 = 4 is short of the 5 m asked, and 10 - 5
  // = 5 is enough, so the limit itself counts as passed.
  air.launchPoint = Vec3(0, 10, 0);
  air.impactPoint = Vec3(0, 6, 30);
  EXPECT_FALSE(air.HasImpactMarker()) << "4 m below the launch, 5 asked";
  air.impactPoint = Vec3(0, 5, 30);
  EXPECT_TRUE(air.HasImpactMarker());
  air.enabled = false;
  EXPECT_FALSE(air.HasImpactMarker());
}

TEST_F(ArtillerySight, PitchSlowdownAndPrediction) {
  EXPECT_FLOAT_EQ(WeaponPitchSlowdownFactor(45.0f, 20.0f, 0.5f), 1.0f);
  // The values fit a slope that starts at 45 degrees: 55 is 10 of the 20 degrees along, so half of
  // the way from 1 to 0.5 gives 0.75. At 80 degrees the slope has ended and the factor stays at
  // 0.5.
  EXPECT_FLOAT_EQ(WeaponPitchSlowdownFactor(55.0f, 20.0f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(WeaponPitchSlowdownFactor(80.0f, 20.0f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(WeaponPitchSlowdownFactor(80.0f, 0.05f, 0.5f), 1.0f) << "0.1 or less: no slow-down";
  ArtilleryComponent& c = *Sight("Mortar");
  EXPECT_FALSE(c.Predict()) << "without the shot road nothing is predicted";
  c.enabled = false;
  c.flightTime = 3.0f;
  c.Predict();
  EXPECT_EQ(c.flightTime, 0.0f) << "a disabled sight forgets its prediction";
  // Predict needs both hooks: this one supplies the launch, the next one the impact and the flight
  // time. They are plain functions without captures, so their results are fixed numbers that the
  // checks below can compare.
  GetWeaponServices().artilleryLaunch = [](Weapon&, Vec3* p, Vec3* v, f32* pitch, Vec3* g) {
    *p = Vec3(0, 1, 0);
    *v = Vec3(0, 10, 10);
    *pitch = 45.0f;
    *g = Vec3(0, -9.81f, 0);
    return true;
  };
  GetWeaponServices().predictTrajectory = [](Weapon&, const Vec3&, const Vec3&, const Vec3&, Vec3* impact, Vec3* normal,
                                             f32* t, f32* extra) {
    *impact = Vec3(0, 0, 20);
    *normal = Vec3(0, 1, 0);
    *t = 2.0f;
    *extra = 0.0f;
    return true;
  };
  c.enabled = true;
  EXPECT_TRUE(c.Predict());
  EXPECT_FLOAT_EQ(c.flightTime, 2.0f);
  EXPECT_FLOAT_EQ(c.launchVelocity.z, 10.0f);
  // The services are shared by the whole program, so the hooks are cleared for the tests that
  // follow.
  GetWeaponServices() = WeaponServices{};
}

// A weak shot's sight takes the override the HUD's aim-colour table gives the picked colour; a
// colour the table lacks turns red.
TEST_F(ArtillerySight, AWeakShotDrawsTheOverrideColour) {
  ASSERT_TRUE(NamedColorTable::LoadFromText(kColours, sizeof kColours - 1, "ui/colors.xml"));
  // Static because the hook below is a lambda without captures, which may use a static local but
  // not an ordinary one.
  static EngineEntity* s_player = nullptr;
  Weapon* gun = AsWeapon(Make("LeaningMortar", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(gun, nullptr);
  s_player = gun;
  // The hooks are global, so the old ones are kept and put back at the end.
  const auto slot = Gameplay().localPlayerSlot;
  const auto player = Gameplay().playerEntity;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_player; };
  // Think sets the family flag from the barrel's lean, so it has to run before the flag is checked
  // and the sight is drawn.
  gun->Think();
  ASSERT_TRUE(gun->IsFamilyFlagSet()) << "a level barrel leans past 45 degrees";
  ArtilleryComponent* c = ArtilleryComponentType::Get(gun);
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* table;
    u32 rgb;
  };
  // The first table maps White to Green, so the marker turns 0x00FF00. The second has no entry for
  // the picked colour, so it turns 0xFF0000.
  const Case cases[] = {{"UiHudAimColors = { { normal = \"White\", override = \"Green\" } }", 0x0000FF00u},
                        {"UiHudAimColors = {}", 0x00FF0000u}};
  for (const Case& k : cases) {
    ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), k.table), 0);
    // Run in each pass after the script has set its table, so that the mapping of the pass before
    // is not what Draw uses.
    HudAimColors(ScriptSystem::Get()->Globals());
    Flight(*c, 4.0f);
    RecordingOverlay overlay;
    c->Draw(overlay);
    ASSERT_EQ(overlay.markers.size(), 1u) << k.table;
    // The alpha byte is masked off because it depends on the marker's opacity, not on the
    // override.
    EXPECT_EQ(overlay.markers[0].second & 0x00FFFFFFu, k.rgb) << k.table;
  }
  Gameplay().localPlayerSlot = slot;
  Gameplay().playerEntity = player;
}

}  // namespace
}  // namespace Game_Weapons_ArtilleryComponent_test
