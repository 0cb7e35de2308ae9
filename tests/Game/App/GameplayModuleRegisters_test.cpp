// The gameplay modules' console variables against their register: every row that is registered in
// this program matches its type, default, range and flags; the rows whose owners have not registered
// them yet are listed apart and must indeed be absent, so a new registration moves its row here.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "Core/Console/CmdSystem.h"
#include "../CVarRegisterCheck.h"
#include "../GameTestSupport.h"

namespace Game_App_GameplayModuleRegisters_test {
namespace {

// Checks a table of expected console variables against what is really registered, then looks up a
// second set of names that must not be found. The console is brought up first in both tests,
// because each lookup goes to the registry shared by the whole process. The first test sends its
// rows through one common check and then writes to one variable to see its range at work, so it
// has to put the default back. The second test changes nothing. The constant below fills both
// bounds of a row that has no range.
constexpr double kNone = 0.0;

TEST(GameplayModuleRegisters, RegisteredRowsMatchTheirRegister) {
  EnsureGameConsole();
  // In each row the name is followed by the type, the default as text, the flags, whether there is
  // a range, and the two bounds. Where the bool is false the bounds are kNone and mean nothing.
  // FLT_MAX as the upper bound leaves only the lower one to matter, as for
  // CarAi.DisablePropellersTime, which may be any time from 0 up.
  const ExpectedCVar rows[] = {
      {"sv_questObserVerbosity", CVAR_INT, "0", 0x0, true, 0, 3},
      {"Game.HeroPerkSoundEnabled", CVAR_INT, "1", 0x880, true, 0, 1},
      {"DvCharacter.Ai.Draw", CVAR_INT, "0", 0x0, false, kNone, kNone},
      {"DvCharacter.AccuracyMaxStep", CVAR_FLOAT, "10", 0x0, false, kNone, kNone},
      {"DvCharacter.AccuracyRandomDeviation", CVAR_FLOAT, "0.04", 0x0, false, kNone, kNone},
      {"brasq_showSpawnSize", CVAR_INT, "0", 0x4, true, 0, 1},
      {"sv_mobFightAreaEnemyChance", CVAR_FLOAT, "0.3", 0x2000, true, 0, 1},
      {"Car.FriendlyFire.Resist", CVAR_FLOAT, "0.8", 0x0, true, -1, 1},
      {"Car.Fortifier.MaxResist", CVAR_FLOAT, "0.95", 0x0, true, 0, 1},
      {"Game.BrokenParts.DrawAdditionalForce", CVAR_INT, "0", 0x0, true, 0, 1},
      {"Game.BrokenParts.MaxBreakableAngularVelocity", CVAR_FLOAT, "25", 0x0, false, kNone, kNone},
      {"Game.BrokenPartsForceFadeGroup", CVAR_INT, "-1", 0x0, true, -1, 4},
      {"Game.ImpactDecals", CVAR_INT, "1", 0x80, true, 0, 1},
      {"Car.Effects.FrostColor", CVAR_COLOR, "70 85 100 150", 0x0, false, kNone, kNone},
      {"Car.Effects.SafeFrostColor", CVAR_COLOR, "150 150 150 150", 0x0, false, kNone, kNone},
      {"Car.Physics.PreUpdateMT", CVAR_INT, "1", 0x0, true, 0, 1},
      {"sv_disableQuickMsgService", CVAR_INT, "0", 0x2000, true, 0, 1},
      {"cl_drawPhysicsRope", CVAR_INT, "0", 0x0, true, 0, 1},
      {"Car.Rope.IntersectBreakDelay", CVAR_FLOAT, "0.5", 0x0, false, kNone, kNone},
      {"Nav3d.RouteDebug", CVAR_INT, "0", 0x0, false, kNone, kNone},
      {"Nav3d.AStarDebug", CVAR_INT, "0", 0x0, false, kNone, kNone},
      {"Nav3d.LogVerbosity", CVAR_INT, "1", 0x0, true, 0, 1},
      {"Car.PhysicsCarSkillMassMult", CVAR_FLOAT, "9500", 0x0, true, 1, 50000},
      {"ai_difficulty", CVAR_INT, "1", 0x0, true, 0, 1},
      {"car_aiSniperBlindSpotRange", CVAR_FLOAT, "15", 0x0, false, kNone, kNone},
      {"CarAi.DisablePropellersTime", CVAR_FLOAT, "3", 0x2000, true, 0, FLT_MAX},
      {"CarAi.CanLiftOverturned", CVAR_INT, "1", 0x2000, true, 0, 1},
      {"Game.Ragdoll.ClientQuantity", CVAR_INT, "0", 0x80, true, 0, 4},
      {"car_jointSkillRadius", CVAR_FLOAT, "0.5", 0x0, false, kNone, kNone},
      {"car_jointSkillMaxAngle", CVAR_FLOAT, "20", 0x0, false, kNone, kNone},
      {"car_wheelingLegSwitchTime", CVAR_FLOAT, "1.2", 0x0, true, 0.1, 100},
      {"Car.HelicopterPropeller.SkinTransitionUpperBound", CVAR_FLOAT, "0.4", 0x0, true, 0, 1},
      {"Car.HelicopterPropeller.SkinTransitionLowerBound", CVAR_FLOAT, "0.33", 0x0, true, 0, 1},
      {"Car.HelicopterPropeller.BladeStraighteningRatio", CVAR_FLOAT, "3", 0x0, true, 0, FLT_MAX},
      {"Car.HelicopterPropeller.BladePauseSkinMode", CVAR_INT, "0", 0x0, true, 0, 1},
      {"Game.LightningGunIdleBeamTimerCoef", CVAR_FLOAT, "2", 0x0, false, kNone, kNone},
      {"Game.CopterResetTargetTimeout2", CVAR_FLOAT, "1", 0x0, false, kNone, kNone},
      {"Game.CopterLoSCacheTimeout2", CVAR_FLOAT, "0.5", 0x0, false, kNone, kNone},
      {"Game.Deployment.MaxSlopeAngle", CVAR_FLOAT, "55", 0x0, false, kNone, kNone},
      {"Game.Deployment.IgnoreModulePitch", CVAR_INT, "0", 0x0, true, 0, 1},
  };
  for (const ExpectedCVar& r : rows) CheckCVarRow(r, false);
  // A friendly-fire resist past its range is held at the edge.
  CVar* resist = CVar::Find(StringView("car.friendlyfire.resist"));
  // The table spells this name with capitals and the lookup is all lower case, so finding it also
  // shows that the lower-case spelling is enough. The test must stop here on null, since the next
  // lines go through the pointer.
  ASSERT_NE(resist, nullptr);
  resist->SetString("1.5");
  // The row's range is -1 to 1, so 1.5 is stored as 1 and is neither refused nor kept as written.
  EXPECT_FLOAT_EQ(resist->Float(), 1.0f);
  // This is the default from the table. The variable outlives the test, so without this line later
  // tests in the process would run with a resist of 1.
  resist->SetString("0.8");
}

// Rows of the register that other modules own and have not registered in this program yet.
TEST(GameplayModuleRegisters, RowsNotYetRegisteredByTheirOwnersAreAbsent) {
  // A missing name says something about its owner only once the console is up and the program's
  // variables are in it.
  EnsureGameConsole();
  // The names keep the register's spelling, so that a failure message can be matched to its row
  // directly. The lowered copy made below serves the lookup alone.
  const char* const absent[] = {"Agones.Debug",
                                "Agones.HangInUnhealthyState",
                                "Agones.DSMonitorURL",
                                "Agones.ExitTouchFile",
                                "sv_autoReportPlayers",
                                "sv_maxReservedTime",
                                "sv_earlyPlayerMaxBattles",
                                "ds_instanceTransferEmualteError",
                                "ds_fastInstanceTransferEnabled",
                                "car_visibleAfterShot",
                                "Game.RadarVisionList.DebugOverflow",
                                "entities_drawOutline",
                                "spell_debug",
                                "Game.Debug.AimCarPart"};
  for (const char* name : absent) {
    std::string lower(name);
    // Capital and small ASCII letters lie 32 apart, so 'D' (68) becomes 'd' (100) and
    // "Agones.Debug" becomes "agones.debug". Dots, underscores and small letters pass unchanged.
    // The conditional yields an int, hence the cast back to char.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // An expectation, not an assertion, so one run names all the variables that have appeared
    // since.
    EXPECT_EQ(CVar::Find(StringView(lower.c_str())), nullptr) << name << " is registered now: check it as a row";
  }
  // The orchestration client's and the dedicated server's commands come with their owners too.
  for (const char* name : {"Agones.Status", "Agones.MakeRequest", "Agones.DelayPingsFor", "DedicatedServer.GetGameInfo"})
    EXPECT_EQ(CmdSystem::FindCommand(StringView(name)), nullptr) << name << " is registered now: check it";
}

}  // namespace
}  // namespace Game_App_GameplayModuleRegisters_test
