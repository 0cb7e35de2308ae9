/*
 * Checks that the global car physics settings survive a trip through their XML file and that
 * loading changes only what the file validly states. SaveTo and LoadFrom take just a path and work
 * on the one shared settings object, so the fixture resets that object before each test and puts
 * the earlier values back afterwards. Each test also gets its own temporary directory. One test
 * saves and reloads every value, one loads hand-written XML, and one asks for a file that is not
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../Physics/PhysicsTestLog.h"
#include "Engine/Physics/CarPhysicsSettings.h"

namespace Engine_VehiclePhysics_CarPhysicsSettingsFile_test {
namespace {

class CarPhysicsSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must come before the reset, so that TearDown can restore what was there while the
    // test itself starts from defaults.
    m_saved = CarPhysicsSettings::Global();
    CarPhysicsSettings::Global() = CarPhysicsSettings{};
    m_dir = std::filesystem::temp_directory_path() /
            ("car_physics_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "car_physics_settings.xml").string();
  }
  void TearDown() override {
    CarPhysicsSettings::Global() = m_saved;
    std::filesystem::remove_all(m_dir);
  }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a load reads it.
  void Put(const std::string& text) { std::ofstream(m_path) << text; }
  std::string Read() {
    std::ifstream in(m_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  CarPhysicsSettings m_saved;
  std::filesystem::path m_dir;
  std::string m_path;
};

TEST_F(CarPhysicsSettingsFile, SavingAndLoadingGivesBackEveryValueInFieldOrder) {
  CarPhysicsSettings& s = CarPhysicsSettings::Global();
  CarPhysicsSettings::SteerSmoothing* groups[] = {&s.wheelSteering, &s.trackSteering, &s.hoverSteering, &s.legsSteering,
                                                  &s.propellerSteering};
  f32 v = 0.1234567f;
  for (CarPhysicsSettings::SteerSmoothing* g : groups) {
    for (f32* f :
         {&g->smoothingTime, &g->speedInfluenceThreshold, &g->returnSmoothingTime, &g->returnSpeedInfluenceCoef,
          &g->speedForSlowingCoef, &g->slowingCoef, &g->massInfluence.targetMass, &g->massInfluence.value}) {
      *f = v;
      // Each value is larger than the last: 0.1234567, then about 0.5432, up to about 5.8e8 for
      // the fortieth. Two fields swapped in the file, or one left out, would therefore show.
      v = v * 1.7f + 0.3333333f;
    }
  }
  // This has to be a copy, since s refers to the global object that is reset before loading.
  const CarPhysicsSettings written = s;
  ASSERT_TRUE(CarPhysicsSettings::SaveTo(m_path.c_str()));
  const std::string text = Read();
  // Groups in field order, two spaces per level.
  size_t at = 0;
  for (const char* name : {"wheelSteering", "trackSteering", "hoverSteering", "legsSteering", "propellerSteering"}) {
    // Searching from the previous hit makes a group that was written too early come back as npos.
    const size_t next = text.find(std::string("  <") + name + ">", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  s = CarPhysicsSettings{};
  ASSERT_TRUE(CarPhysicsSettings::LoadFrom(m_path.c_str()));
  EXPECT_EQ(0, std::memcmp(&s, &written, sizeof s)) << "nine digits give every float back exactly";
}

TEST_F(CarPhysicsSettingsFile, WhatTheFileDoesNotSayKeepsItsValue) {
  struct Case {
    const char* text;
    // The expected smoothingTime; 0 is the default that stays when nothing is read or the value is
    // refused.
    f32 wheelTime;
    int errors;
  } cases[] = {
      {"<CarPhysicsSettings><wheelSteering><smoothingTime>0.5</smoothingTime></wheelSteering></CarPhysicsSettings>",
       0.5f, 0},
      // Another root reads nothing and says nothing.
      {"<Settings><wheelSteering><smoothingTime>0.5</smoothingTime></wheelSteering></Settings>", 0.0f, 0},
      // Only the first of two roots.
      {"<CarPhysicsSettings><wheelSteering><smoothingTime>0.5</smoothingTime></wheelSteering></CarPhysicsSettings>"
       "<CarPhysicsSettings><wheelSteering><smoothingTime>0.9</smoothingTime></wheelSteering></CarPhysicsSettings>",
       0.5f, 0},
      // Values the solver would divide by or step with are refused.
      {"<CarPhysicsSettings><wheelSteering><smoothingTime>nan</smoothingTime></wheelSteering></CarPhysicsSettings>",
       0.0f, 1},
      {"<CarPhysicsSettings><wheelSteering><smoothingTime>-2</smoothingTime><slowingCoef>inf</slowingCoef>"
       "</wheelSteering></CarPhysicsSettings>",
       0.0f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CarPhysicsSettings::Global() = CarPhysicsSettings{};
    Put(c.text);
    test::PhysicsLog log;
    // A foreign root or a refused value still counts as a successful load.
    ASSERT_TRUE(CarPhysicsSettings::LoadFrom(m_path.c_str()));
    const CarPhysicsSettings& s = CarPhysicsSettings::Global();
    EXPECT_EQ(s.wheelSteering.smoothingTime, c.wheelTime);
    EXPECT_EQ(s.wheelSteering.slowingCoef, 1.0f);
    EXPECT_EQ(s.trackSteering.slowingCoef, 1.0f);
    EXPECT_EQ(s.trackSteering.smoothingTime, 0.0f);
    EXPECT_EQ(log.Errors("CarPhysicsSettings: '"), c.errors);
  }
}

TEST_F(CarPhysicsSettingsFile, AMissingFileWarnsAndChangesNothing) {
  // Set by hand, so that a failed load which reset the settings would be caught.
  CarPhysicsSettings::Global().legsSteering.smoothingTime = 0.75f;
  test::PhysicsLog log;
  EXPECT_FALSE(CarPhysicsSettings::LoadFrom((m_dir / "none.xml").string().c_str()));
  EXPECT_EQ(CarPhysicsSettings::Global().legsSteering.smoothingTime, 0.75f);
  EXPECT_EQ(log.Errors("CarPhysicsSettings"), 0);
}

}  // namespace
}  // namespace Engine_VehiclePhysics_CarPhysicsSettingsFile_test
