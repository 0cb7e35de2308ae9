// The car camera's settings file: what a save writes, what a load keeps or resets, the locale-free
// numbers, the round trip, and the path of a typed name.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraSettings.h"

namespace Game_Control_CarCameraSettings_test {
namespace {
// Gives each test its own temporary data folder, mounted and set as the primary one, so saves land
// there. Read looks at the written bytes directly, while Apply parses text from memory and needs
// no file.
class CarCameraSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Put("data/datasources.txt", "* .\n");
    // Placing a file here creates the folder that the saves write into.
    dir.Put("data/gamedata/car_camera/.keep", "");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    FileSystem::SetPrimaryFolder(StringView((dir / "data").c_str()));
  }
  // The mounts are shared by the whole process, so they are dropped before the next test mounts
  // its own folder.
  void TearDown() override { FileSystem::UnmountAll(); }
  // A missing file gives an empty string, which is how the tests tell whether a save took place.
  // Binary mode keeps the line ends as written.
  std::string Read(const std::string& rel) {
    std::ifstream in(dir / ("data/" + rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The caller passes in the settings already filled, so it can tell values that were kept from
  // values that were reset.
  void Apply(const std::string& text, CarCameraSettings& s, FreeObserverSettings& o) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    CarCameraSettingsFile::Apply(doc.Root(), s, o);
  }
  TempDir dir;
};

TEST_F(CarCameraSettingsFileTest, SavingTheDefaultsWritesTheLibraryAndFixedFormats) {
  CarCamera camera;
  ASSERT_EQ(camera.Settings().path.Length(), 0u);
  camera.SaveSettings();
  EXPECT_EQ(camera.Settings().path.Length(), 0u) << "saving never changes the path";
  // With an empty path the save falls back to this default file.
  const std::string text = Read("gamedata/car_camera/car_camera.xml");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("fovInit=\"80\""), std::string::npos);
  // Nine significant digits: 0.13f is not exactly 0.13, and this text reads back to the same f32.
  EXPECT_NE(text.find("mouseFiltration=\"0.129999995\""), std::string::npos);
  EXPECT_NE(text.find("cruiseMissileSteerCoef=\"-0.400000006\""), std::string::npos);
  EXPECT_NE(text.find("AccelLinear=\"1\""), std::string::npos);
  EXPECT_NE(text.find("VelFovLinear=\"1\""), std::string::npos);
  EXPECT_NE(text.find("AccelEnableFovEffect=\"0\""), std::string::npos);
  // This key is written with six fixed decimals instead, which loses very small values.
  EXPECT_NE(text.find("HistoryTime=\"0.100000\""), std::string::npos);
  // Flags have two written forms: the Accel and Fov ones are 1 or 0, this one and
  // intelligentTargetSwitch are words. The reader takes both.
  EXPECT_NE(text.find("alternativeOffsetSettings=\"false\""), std::string::npos);
  EXPECT_NE(text.find("<Standart frictionCoef=\"0\" frictionCoefToWeapon=\"0\""), std::string::npos);
  EXPECT_NE(text.find("intelligentTargetSwitch=\"false\""), std::string::npos);
  EXPECT_NE(text.find("\n  <Standart"), std::string::npos) << "two-space indent";
  // The element order of the layout.
  const size_t a = text.find("<CarCamera"), b = text.find("<FreeObserverMode"), c = text.find("<Presets"),
               d = text.find("<StrongForHelicopter"), e = text.find("<PitchConstraints"),
               f = text.find("<AdditionalAcceleration");
  EXPECT_TRUE(a < b && b < c && c < d && d < e && e < f) << text;
  // The preset at index 0 is not written, in line with the load, which never reads it.
  EXPECT_EQ(text.find("Disabled"), std::string::npos);
}

TEST_F(CarCameraSettingsFileTest, AFileWithOneKeyKeepsGroupAAndResetsTheRest) {
  CarCameraSettings s;
  FreeObserverSettings o;
  // The seeds differ from the fallbacks, so keeping and resetting give different results:
  // backOffset stays 12, while LerpCoef goes from 7 back to 1.
  s.backOffset = 12.0f;  // as a previous file left it
  o.LerpCoef = 7.0f;
  s.shakeRollAxisZ = 5.0f;
  Apply("<CarCamera fovInit=\"70\"/>", s, o);
  EXPECT_EQ(s.fovInit, 70.0f);
  EXPECT_EQ(s.backOffset, 12.0f);
  EXPECT_EQ(s.shakeRollAxisZ, 5.0f) << "the shake axes keep their values";
  EXPECT_EQ(s.AccelEffectForward, 2.0f);
  EXPECT_EQ(s.AccelEffectSide, 2.0f);
  EXPECT_EQ(s.AccelEffectUp, 2.0f);
  EXPECT_FLOAT_EQ(s.AccelZone, 1.6f);
  EXPECT_EQ(s.hitShakeMaxImpulse, 10.0f);
  EXPECT_EQ(s.hitShakeImpulseCoef, 0.0f);
  EXPECT_FALSE(s.AccelLinear);
  // A missing preset gets the load's fallback of 0.5, not the 0 that a new camera holds and saves
  // for Standart.
  for (u32 i : {1u, 2u, 3u, 5u, 6u, 7u}) {
    EXPECT_EQ(s.presets[i].frictionCoef, 0.5f) << i;
    EXPECT_EQ(s.presets[i].joySenseDeltaCoef, 1.0f) << i;
  }
  EXPECT_EQ(s.presets[0].frictionCoef, 0.0f) << "Disabled never reads";
  EXPECT_EQ(s.minPitch, -50.0f);
  EXPECT_EQ(s.maxPitch, 30.0f);
  EXPECT_EQ(o.LerpCoef, 1.0f);
}

TEST_F(CarCameraSettingsFileTest, FlagsNumbersAndNamesReadByTheirRules) {
  struct Case {
    const char* value;
    bool expected;
  } flags[] = {{"1", true}, {"true", true}, {"T", true}, {"yes", true}, {"Y", true},
               {"2", false}, {"", false}, {"false", false}, {"0", false}};
  // Each value starts from new settings, so an earlier true cannot carry over. "2" gives false: a
  // flag is matched against accepted texts, not tested for being non-zero.
  for (const Case& c : flags) {
    CarCameraSettings s;
    FreeObserverSettings o;
    Apply(std::string("<CarCamera AccelLinear=\"") + c.value + "\"/>", s, o);
    EXPECT_EQ(s.AccelLinear, c.expected) << "'" << c.value << "'";
  }
  CarCameraSettings s;
  FreeObserverSettings o;
  s.backOffset = 9.0f;
  s.topOffset = 3.0f;
  // "inf" and "nan" keep the value; text without digits reads 0 (as strtod); no locale decides the '.'.
  Apply("<CarCamera backOffset=\"inf\" topOffset=\"abc\" fovInit=\" 75.5xyz\" hitShakeDuration=\"nan\" "
        "HistoryTime=\"5\" ShootHistoryTime=\"-1\"/>"
        "<Presets><standart frictionCoef=\"0.9\"/><Strong frictionCoef=\"0.25\"/></Presets>",
        s, o);
  // An infinite value counts as unreadable and the 9 stays, but "abc" on the next line overwrites
  // the 3 with 0.
  EXPECT_EQ(s.backOffset, 9.0f);
  EXPECT_EQ(s.topOffset, 0.0f);
  // Leading blanks are skipped and reading stops at the first character that does not belong to
  // the number.
  EXPECT_EQ(s.fovInit, 75.5f);
  EXPECT_EQ(s.hitShakeDuration, 0.01f) << "a non-finite text keeps the value held";
  // Out-of-range times are clamped, not refused: 5 comes down to 2, and -1 below comes up to 0.
  EXPECT_EQ(s.HistoryTime, 2.0f);
  EXPECT_EQ(s.ShootHistoryTime, 0.0f);
  // "standart" does not match "Standart", so its 0.9 is ignored and the preset takes the fallback
  // as if absent.
  EXPECT_EQ(s.presets[1].frictionCoef, 0.5f) << "names compare case-sensitively";
  EXPECT_EQ(s.presets[3].frictionCoef, 0.25f);
}

TEST_F(CarCameraSettingsFileTest, AttributesInAnyOrderAndTheFirstOfANameWins) {
  // fovInit comes first, in the middle and last, next to repeats and other keys, so a lookup may
  // not depend on the order in which keys are asked for.
  const struct {
    const char* text;
    f32 fov, top;
  } cases[] = {
      {"<CarCamera fovInit=\"70\" minBackOffset=\"1\" fovInit=\"99\" topOffset=\"3\"/>", 70.0f, 3.0f},
      {"<CarCamera topOffset=\"3\" fovInit=\"71\" fovInit=\"98\"/>", 71.0f, 3.0f},
      {"<CarCamera HistoryTime=\"1\" topOffset=\"2\" fovInit=\"72\"/>", 72.0f, 2.0f},
  };
  for (const auto& c : cases) {
    CarCameraSettings s;
    FreeObserverSettings o;
    Apply(c.text, s, o);
    EXPECT_EQ(s.fovInit, c.fov) << c.text;
    EXPECT_EQ(s.topOffset, c.top) << c.text;
  }
}

TEST_F(CarCameraSettingsFileTest, SaveThenLoadGivesEveryValueBack) {
  CarCamera a;
  CarCameraSettings& s = a.Settings();
  s.fovInit = 71.25f;
  // -1.3 has no exact binary form, yet it is compared with EXPECT_EQ below: nine digits are enough
  // to restore any f32 bit for bit.
  s.cruiseMissileSteerCoef = -1.3f;
  s.alternativeOffsetSettings = true;
  s.AccelEnableFovEffect = true;
  s.AccelReactionUp = 0.125f;
  // Too small for six decimals: it is written as 0.000000 and comes back as 0.
  s.hitShakeDuration = 0.0000004f;
  s.shakeRollAxisY = 3.5f;
  s.presets[6].intelligentTargetSwitch = true;
  s.presets[6].assistFalloffLength = 123.456f;
  s.minPitch = -33.3f;
  a.FreeObserver().DirMaxDelta = 77.0f;
  const FilePath path("gamedata/car_camera/round.xml");
  ASSERT_TRUE(a.WriteSettingsFile(path));
  // A second camera does the loading, so a value can match only by passing through the file.
  CarCamera b;
  b.LoadSettingsFile(path);
  const CarCameraSettings& r = b.Settings();
  EXPECT_EQ(std::string(r.path.c_str()), "gamedata/car_camera/round.xml");
  EXPECT_EQ(r.fovInit, 71.25f);
  EXPECT_EQ(r.cruiseMissileSteerCoef, -1.3f);
  EXPECT_TRUE(r.alternativeOffsetSettings);
  EXPECT_TRUE(r.AccelEnableFovEffect);
  EXPECT_EQ(r.AccelReactionUp, 0.125f);
  EXPECT_EQ(r.hitShakeDuration, 0.0f) << "six decimals";
  EXPECT_EQ(r.shakeRollAxisY, 3.5f);
  EXPECT_TRUE(r.presets[6].intelligentTargetSwitch);
  EXPECT_EQ(r.presets[6].assistFalloffLength, 123.456f);
  EXPECT_EQ(r.minPitch, -33.3f);
  EXPECT_EQ(b.FreeObserver().DirMaxDelta, 77.0f);
}

TEST_F(CarCameraSettingsFileTest, AMissingFileChangesNothingButNamesThePath) {
  CarCamera camera;
  camera.Settings().fovInit = 66.0f;
  // The path is stored even though the load fails. The values are all left alone, unlike a file
  // that opens but lacks keys, which resets some of them.
  camera.LoadSettingsFile(FilePath("gamedata/car_camera/none.xml"));
  EXPECT_EQ(camera.Settings().fovInit, 66.0f);
  EXPECT_EQ(std::string(camera.Settings().path.c_str()), "gamedata/car_camera/none.xml");
  camera.SaveSettings();
  EXPECT_FALSE(Read("gamedata/car_camera/none.xml").empty()) << "a later save writes to the named file";
  // Reloading with an empty path reads the default file and names it.
  CarCamera other;
  // Nothing was saved under the default name in this folder, so the path is set here too without a
  // file behind it.
  other.ReloadSettings();
  EXPECT_EQ(std::string(other.Settings().path.c_str()), CarCameraSettings::kDefaultFile);
}

TEST(CarCameraSettingsPath, TypedNamesGoToTheFolderAsXml) {
  // Only the part after the last slash of either kind is kept, and its extension is replaced, so a
  // full path maps to itself and .xml is not doubled. An empty name is not refused and gives just
  // the extension.
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"my_cam", "gamedata/car_camera/my_cam.xml"},
      {"folder\\my_cam.txt", "gamedata/car_camera/my_cam.xml"},
      {"gamedata/car_camera/my_cam.xml", "gamedata/car_camera/my_cam.xml"},
      {"sub/dir/name", "gamedata/car_camera/name.xml"},
      {"", "gamedata/car_camera/.xml"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(CarCamera::MakeSettingsPath(StringView(c.name)).c_str()), c.path) << c.name;
}
// The back-offset switch: the plain back offset and size correction, or with the alternative settings
// on the player's lerp between their minimum and maximum.
TEST(CarCameraBackOffset, TheAlternativeSettingsLerpBetweenTheirBounds) {
  // The plain values 8.5 and 0.5 match none of the interpolated results, so reading the wrong pair
  // shows up.
  CarCameraSettings s;
  s.backOffset = 8.5f, s.vertSizeCorrCoef = 0.5f;
  s.minBackOffset = 2.0f, s.maxBackOffset = 12.0f;
  s.minVertSizeCorrCoef = 0.2f, s.maxVertSizeCorrCoef = 1.0f;
  const struct {
    bool alternative;
    f32 lerp, back, correction;
  } cases[] = {
      {false, 0.0f, 8.5f, 0.5f}, {false, 0.7f, 8.5f, 0.5f}, {true, 0.0f, 2.0f, 0.2f},
      {true, 0.5f, 7.0f, 0.6f},  {true, 1.0f, 12.0f, 1.0f},
  };
  // Halfway gives 2 + 0.5 · (12 - 2) = 7 and 0.2 + 0.5 · (1 - 0.2) = 0.6. With the switch off a
  // lerp of 0.7 changes nothing, where interpolating would give 9.
  for (const auto& c : cases) {
    s.alternativeOffsetSettings = c.alternative;
    EXPECT_FLOAT_EQ(s.BackDistanceFactor(c.lerp), c.back) << c.alternative << " " << c.lerp;
    EXPECT_FLOAT_EQ(s.VertSizeCorrection(c.lerp), c.correction) << c.alternative << " " << c.lerp;
  }
}
}  // namespace
}  // namespace Game_Control_CarCameraSettings_test
