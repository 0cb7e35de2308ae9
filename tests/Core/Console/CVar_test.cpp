#include "Core/Console/CVar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/Frame/CoreVariables.h"
#include "Core/Frame/FrameStep.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"

namespace Core_Console_CVar_test {
namespace {

// Callbacks of the test variables.
int g_initOnceCalls = 0;
std::string g_initOnceSeen;
bool OnInitOnce(CVar* v, void*) {
  ++g_initOnceCalls;
  g_initOnceSeen = v->GetString();
  return true;
}

int g_countingCalls = 0;
bool OnCounting(CVar*, void*) {
  ++g_countingCalls;
  return true;
}

bool g_refuse = false;  // false while the registry is built, so that the defaults are accepted
int g_refusingCalls = 0;
bool OnRefusing(CVar*, void*) {
  ++g_refusingCalls;
  return !g_refuse;
}

CVar t_switch("Test.Switch", "0", 0, 1);
CVar t_int("Test.Int", CVAR_INT, "7");
CVar t_emptyRange("Test.EmptyRange", "0", 5, 2);
CVar t_float("Test.Float", CVAR_FLOAT, "0.50");  // not canonical: listed as a mismatch with "0.5"
CVar t_floatRange("Test.FloatRange", "1", 0.0f, 10.0f);
CVar t_string("Test.String", CVAR_STRING, "hello");
CVar t_color("Test.Color", CVAR_COLOR, "255 255 255 255");
CVar t_initOnce("Test.InitOnce", CVAR_INT, "3", 0, OnInitOnce);
CVar t_counting("Test.Counting", CVAR_INT, "0", 0, OnCounting);
CVar t_refusingString("Test.RefusingString", CVAR_STRING, "keep", 0, OnRefusing);
CVar t_refusingInt("Test.RefusingInt", CVAR_INT, "4", 0, OnRefusing);
CVar t_refusingFloat("Test.RefusingFloat", CVAR_FLOAT, "1.5", 0, OnRefusing);
CVar t_cheat("Test.Cheat", CVAR_INT, "2", CVAR_CHEAT, OnRefusing);
CVar t_synced("Test.Synced", CVAR_INT, "0", CVAR_SYNCED, OnRefusing);
CVar t_archive("Test.Archive", CVAR_INT, "0", CVAR_ARCHIVE, OnRefusing);
CVar t_serviceSync("Test.ServiceSync", CVAR_INT, "0", CVAR_SERVICE_SYNC, OnRefusing);
CVar t_storedBits("Test.StoredBits", CVAR_INT, "0", 0x100 | 0x2000);

// What the hooks saw.
int g_validateCalls = 0, g_serviceCalls = 0, g_archiveCalls = 0;
bool g_validateAnswer = true;
bool ValidateHook(CVar*) {
  ++g_validateCalls;
  return g_validateAnswer;
}
void ServiceHook(CVar*) { ++g_serviceCalls; }
void ArchiveHook(CVar*) { ++g_archiveCalls; }

class CVarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    g_refuse = false;
    g_validateAnswer = true;
    g_validateCalls = g_serviceCalls = g_archiveCalls = g_refusingCalls = g_countingCalls = 0;
  }
  void TearDown() override {
    CVar::SetValidateHook(nullptr);
    CVar::SetServiceSyncHook(nullptr);
    CVar::SetArchiveHook(nullptr);
    g_refuse = false;
  }
  static void InstallHooks() {
    CVar::SetValidateHook(ValidateHook);
    CVar::SetServiceSyncHook(ServiceHook);
    CVar::SetArchiveHook(ArchiveHook);
  }
};

TEST_F(CVarTest, FindIgnoresCaseAndNeedsTheWholeName) {
  EXPECT_EQ(CVar::Find("cl_maxFps"), &cl_maxFps);
  EXPECT_EQ(CVar::Find("CL_MAXFPS"), &cl_maxFps);
  EXPECT_EQ(CVar::Find("cl_maxFp"), nullptr);
  EXPECT_EQ(CVar::Find("cl_maxFpsX"), nullptr);
  EXPECT_EQ(CVar::Find(""), nullptr);
  EXPECT_EQ(CVar::Find(StringView()), nullptr);
  // A view that is not NUL-terminated is read to its length only.
  EXPECT_EQ(CVar::Find(StringView("test.switchABC", 11)), &t_switch);
}

TEST_F(CVarTest, RegistryIsSortedInByteOrder) {
  ASSERT_GE(CVarRegistry::Count(), 20u);
  for (u32 i = 1; i < CVarRegistry::Count(); ++i)
    EXPECT_LT(std::strcmp(CVarRegistry::At(i - 1)->Name(), CVarRegistry::At(i)->Name()), 0) << i;
  EXPECT_EQ(CVarRegistry::At(CVarRegistry::Count()), nullptr);
  EXPECT_TRUE(CVarRegistry::IsBuilt());
}

TEST_F(CVarTest, SetFromTextParsesClampsAndReadsBack) {
  struct Case {
    CVar* variable;
    const char* text;
    const char* readBack;
  } cases[] = {
      {&t_switch, "5", "1"},
      {&t_switch, "-3", "0"},
      {&t_switch, " +1", "1"},
      {&t_switch, "abc", "0"},
      {&t_int, "12abc", "12"},
      {&t_int, "-2147483648", "-2147483648"},
      // Past 32 bits a number clamps to the range, never wraps to the other end of it.
      {&t_int, "2147483648", "2147483647"},
      {&t_int, "-2147483649", "-2147483648"},
      {&t_int, "99999999999999999999999999", "2147483647"},
      {&t_int, "-99999999999999999999999999", "-2147483648"},
      {&t_int, "4294967303", "2147483647"},  // not 7
      {&t_switch, "4294967297", "1"},
      {&t_switch, "2147483648", "1"},
      {&t_switch, "-4294967295", "0"},
      {&t_int, "", "0"},
      {&t_emptyRange, "3", "2"},  // an empty range gives the maximum
      {&t_float, "0.1", "0.1"},
      {&t_float, "-2.5", "-2.5"},
      {&t_float, "1e3", "1000"},
      {&t_float, "1234.5678", "1234.568"},
      {&t_float, "0.000123456789", "0.0001234568"},
      {&t_float, "123456789", "9999999"},
      {&t_float, "-123456789", "-9999999"},
      {&t_float, "1e999", "9999999"},  // clamped to the largest float first
      {&t_float, "x", "0"},
      {&t_float, "-0.00000000001", "-0.00000000001"},
      {&t_float, "-0", "0"},
      {&t_floatRange, "20", "10"},
      {&t_floatRange, "-1", "0"},
      {&t_floatRange, "2.25", "2.25"},
      {&t_string, "some text", "some text"},
      {&t_string, "", ""},
      {&t_color, "255 0 0", "255 0 0 0"},
      {&t_color, "1 2 3 4", "1 2 3 4"},
      {&t_color, "256 -1 3 4 99", "255 0 3 4"},  // each held to 0..255, extra words ignored
      {&t_color, "-5 300 4294967296 7", "0 255 255 7"},
      {&t_color, "", "0 0 0 0"},
      {&t_color, "  7\t8  9 ", "7 8 9 0"},  // blanks and tabs both separate, runs of them count once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable->Name()) + " <- '" + c.text + "'");
    EXPECT_TRUE(c.variable->SetString(c.text));
    EXPECT_STREQ(c.variable->GetString(), c.readBack);
  }
  t_color.SetString("255 0 0");
  EXPECT_EQ(t_color.Color(), 0x00FF0000u);
  t_color.SetString("1 2 3 4");
  EXPECT_EQ(t_color.Color(), 0x04010203u);
  t_float.SetString("0.1");
  EXPECT_EQ(t_float.Float(), 0.1f);
  // A number is read in full however long its text: 500 leading zeros do not hide the digits behind them.
  const std::string padded = std::string(500, '0') + "2.5e1";
  EXPECT_TRUE(t_float.SetString(StringView(padded.data(), static_cast<u32>(padded.size()))));
  EXPECT_EQ(t_float.Float(), 25.0f);
}

TEST_F(CVarTest, DefaultsAreSetAtInitAndNonCanonicalOnesListed) {
  // The callback ran exactly once, with the default, while the registry was built.
  EXPECT_EQ(g_initOnceCalls, 1);
  EXPECT_EQ(g_initOnceSeen, "3");
  EXPECT_EQ(t_initOnce.Int(), 3);
  bool floatListed = false;
  for (u32 i = 0; i < CVarRegistry::MismatchCount(); ++i) {
    const auto& m = CVarRegistry::Mismatch(i);
    EXPECT_NE(m.variable, &t_int);
    if (m.variable == &t_float) {
      floatListed = true;
      EXPECT_STREQ(m.canonicalText.c_str(), "0.5");
    }
  }
  EXPECT_TRUE(floatListed);
  EXPECT_EQ(timer_timeScale.Float(), 1.0f);
  EXPECT_STREQ(t_string.DefaultText(), "hello");
  EXPECT_EQ(t_storedBits.Flags() & ~u32(CVAR_MODIFIED), 0x2100u);  // stored, without meaning
}

TEST_F(CVarTest, SetStringAlwaysNotifiesTypedSettersOnlyOnChange) {
  t_counting.SetInt(5);
  t_counting.ClearFlags(CVAR_MODIFIED);
  g_countingCalls = 0;
  EXPECT_TRUE(t_counting.SetString("5"));  // same value: still a change
  EXPECT_EQ(g_countingCalls, 1);
  EXPECT_TRUE(t_counting.HasFlag(CVAR_MODIFIED));

  t_counting.ClearFlags(CVAR_MODIFIED);
  EXPECT_TRUE(t_counting.SetInt(5));
  EXPECT_TRUE(t_counting.SetBool(false) && t_counting.SetBool(false));
  EXPECT_EQ(g_countingCalls, 2);  // only the first SetBool changed the value
  EXPECT_TRUE(t_counting.HasFlag(CVAR_MODIFIED));

  // SetBool stores 1 without clamping to the range.
  t_emptyRange.SetInt(2);
  EXPECT_TRUE(t_emptyRange.SetBool(true));
  EXPECT_EQ(t_emptyRange.Int(), 1);
  EXPECT_TRUE(t_emptyRange.SetInt(100));
  EXPECT_EQ(t_emptyRange.Int(), 2);

  t_floatRange.SetFloat(3.0f);
  g_countingCalls = 0;
  EXPECT_TRUE(t_floatRange.SetFloat(50.0f));
  EXPECT_EQ(t_floatRange.Float(), 10.0f);
  // A colour takes SetInt unchanged.
  EXPECT_TRUE(t_color.SetInt(static_cast<i32>(0xFF102030u)));
  EXPECT_STREQ(t_color.GetString(), "16 32 48 255");
}

TEST_F(CVarTest, RefusedChangesLeaveTheOldValue) {
  ASSERT_TRUE(t_refusingString.SetString("before  \"x\""));
  ASSERT_TRUE(t_refusingInt.SetInt(4));
  ASSERT_TRUE(t_refusingFloat.SetFloat(0.3f));
  t_refusingString.ClearFlags(CVAR_MODIFIED);
  t_refusingInt.ClearFlags(CVAR_MODIFIED);
  g_refuse = true;
  EXPECT_FALSE(t_refusingString.SetString("after"));
  EXPECT_STREQ(t_refusingString.GetString(), "before  \"x\"");
  EXPECT_FALSE(t_refusingString.HasFlag(CVAR_MODIFIED));
  EXPECT_FALSE(t_refusingInt.SetString("9"));
  EXPECT_EQ(t_refusingInt.Int(), 4);
  EXPECT_FALSE(t_refusingInt.SetInt(8));
  EXPECT_FALSE(t_refusingInt.SetBool(true));
  EXPECT_EQ(t_refusingInt.Int(), 4);
  EXPECT_FALSE(t_refusingInt.HasFlag(CVAR_MODIFIED));
  EXPECT_FALSE(t_refusingFloat.SetFloat(2.0f));
  EXPECT_EQ(t_refusingFloat.Float(), 0.3f);
  EXPECT_FALSE(t_refusingFloat.SetString("7"));
  EXPECT_EQ(t_refusingFloat.Float(), 0.3f);  // restored from its text "0.3"
}

TEST_F(CVarTest, NewRangeClampsTheValueOrStaysOutWhenTheClampIsRefused) {
  ASSERT_TRUE(t_refusingInt.SetInt(4000));
  EXPECT_TRUE(t_refusingInt.SetIntRange(512, 2048));
  EXPECT_EQ(t_refusingInt.Int(), 2048);
  EXPECT_EQ(t_refusingInt.Minimum().i, 512);
  EXPECT_TRUE(t_refusingInt.SetInt(100));
  EXPECT_EQ(t_refusingInt.Int(), 512);
  g_refuse = true;
  EXPECT_FALSE(t_refusingInt.SetIntRange(600, 1024));
  EXPECT_EQ(t_refusingInt.Int(), 512);
  EXPECT_EQ(t_refusingInt.Minimum().i, 512);
  EXPECT_EQ(t_refusingInt.Maximum().i, 2048);
  EXPECT_TRUE(t_refusingInt.SetIntRange(0, 1024));  // the value fits: nothing to notify
  g_refuse = false;
  EXPECT_TRUE(t_refusingInt.SetIntRange(INT32_MIN, INT32_MAX));
  EXPECT_TRUE(t_refusingInt.SetInt(4));
}

TEST_F(CVarTest, HooksFollowTheFlags) {
  for (CVar* v : {&t_cheat, &t_synced, &t_archive, &t_serviceSync}) v->ResetToDefault();
  InstallHooks();
  // Cheat and synced variables ask the validation hook; its refusal stands.
  g_validateAnswer = false;
  EXPECT_FALSE(t_cheat.SetInt(7));
  EXPECT_EQ(t_cheat.Int(), 2);
  EXPECT_FALSE(t_synced.SetString("1"));
  EXPECT_EQ(g_validateCalls, 2);
  EXPECT_EQ(g_refusingCalls, 0);  // the callback is not asked after a refusal
  // An accepted change keeps even when the callback refuses it.
  g_validateAnswer = true;
  g_refuse = true;
  EXPECT_TRUE(t_cheat.SetInt(7));
  EXPECT_EQ(t_cheat.Int(), 7);
  EXPECT_EQ(g_refusingCalls, 1);
  // Other variables never ask the validation hook.
  g_refuse = false;
  g_validateCalls = 0;
  EXPECT_TRUE(t_int.SetInt(99));
  EXPECT_EQ(g_validateCalls, 0);

  // The archive hook hears every attempt, the service-sync hook accepted ones only.
  EXPECT_TRUE(t_archive.SetInt(1));
  g_refuse = true;
  EXPECT_FALSE(t_archive.SetInt(2));
  EXPECT_EQ(g_archiveCalls, 2);
  EXPECT_FALSE(t_serviceSync.SetInt(3));
  EXPECT_EQ(g_serviceCalls, 0);
  g_refuse = false;
  EXPECT_TRUE(t_serviceSync.SetInt(3));
  EXPECT_EQ(g_serviceCalls, 1);
  EXPECT_EQ(g_archiveCalls, 2);
}

TEST_F(CVarTest, IsDefaultByType) {
  t_float.value.f = 0.5f + 0.000001f;
  EXPECT_TRUE(t_float.IsDefault());
  t_float.value.f = 0.6f;
  EXPECT_FALSE(t_float.IsDefault());
  t_int.SetInt(7);
  EXPECT_TRUE(t_int.IsDefault());
  t_int.SetInt(8);
  EXPECT_FALSE(t_int.IsDefault());
  t_string.SetString("hello");
  EXPECT_TRUE(t_string.IsDefault());
  t_string.SetString("hello ");
  EXPECT_FALSE(t_string.IsDefault());
  t_color.SetString("255 255 255 255");
  EXPECT_TRUE(t_color.IsDefault());
  t_color.SetString("255 255 255 254");
  EXPECT_FALSE(t_color.IsDefault());
}

TEST_F(CVarTest, BackupRestoresLastSavedFirst) {
  t_string.SetString("first");
  t_int.SetInt(13);
  CVarBackup backup;
  backup.Save(&t_string);
  backup.Save(&t_int);
  t_string.SetString("second");
  backup.Save(&t_string);
  t_string.SetString("third");
  t_int.SetInt(-5);
  backup.Restore();
  EXPECT_STREQ(t_string.GetString(), "first");  // the first entry is restored last
  EXPECT_EQ(t_int.Int(), 13);
  EXPECT_EQ(backup.Count(), 0u);
}

TEST_F(CVarTest, ResetCheatVariablesIsSilent) {
  InstallHooks();
  ASSERT_TRUE(t_cheat.SetInt(11));
  t_cheat.ClearFlags(CVAR_MODIFIED);
  g_validateCalls = g_refusingCalls = 0;
  const i32 nonCheat = t_int.Int();
  CVarRegistry::ResetCheatVariables();
  EXPECT_EQ(t_cheat.Int(), 2);
  EXPECT_EQ(g_validateCalls, 0);
  EXPECT_EQ(g_refusingCalls, 0);
  EXPECT_FALSE(t_cheat.HasFlag(CVAR_MODIFIED));
  EXPECT_EQ(t_int.Int(), nonCheat);
}

TEST_F(CVarTest, CoreSettingsFollowTheirVariables) {
  EXPECT_TRUE(cl_maxFps.SetString("60"));
  EXPECT_EQ(g_FrameCapSettings.maxFps, 60.0f);
  EXPECT_TRUE(timer_timeScale.SetString("2000"));
  EXPECT_EQ(g_FrameTimer.timeScale, 1000.0f);
  EXPECT_TRUE(timer_timeScale.SetFloat(-1.0f));
  EXPECT_EQ(g_FrameTimer.timeScale, 0.0f);
  timer_timeScale.ResetToDefault();  // no notification: the record keeps its value
  EXPECT_EQ(g_FrameTimer.timeScale, 0.0f);
  EXPECT_TRUE(timer_timeScale.NotifyChanged());
  EXPECT_EQ(g_FrameTimer.timeScale, 1.0f);
  cl_maxFps.SetFloat(0.0f);
  EXPECT_EQ(g_FrameCapSettings.maxFps, 0.0f);

  EXPECT_EQ(GlobalHeap::GetLimitMB(), 0u);  // the default: no limit
  EXPECT_TRUE(Memory_GlobalHeapLimitMB.SetString("1048576"));
  EXPECT_EQ(GlobalHeap::GetLimitMB(), 1048576u);
  EXPECT_TRUE(Memory_GlobalHeapLimitMB.SetString("-5"));
  EXPECT_EQ(GlobalHeap::GetLimitMB(), 0u);
}

// ---- programming errors ----

TEST(CVarDeathTest, TypedAccessOfAnotherTypeTraps) {
  EnsureConsole();
  EXPECT_DEATH(t_int.SetFloat(1.0f), "");
  EXPECT_DEATH(t_string.SetInt(1), "");
  EXPECT_DEATH(t_float.SetBool(true), "");
  EXPECT_DEATH((void)t_float.Int(), "");
  EXPECT_DEATH((void)t_int.Color(), "");
}

TEST(CVarDeathTest, RegistryBuildErrorsTrap) {
  UseFreshDeathTestChildren();
  // Each child starts before the registry is built.
  EXPECT_DEATH(
      {
        if (CVarRegistry::IsBuilt()) std::_Exit(0);  // would not test the fault
        CmdSystem::Init();
        new CVar("Test.Late", CVAR_INT, "0");
      },
      "");
  EXPECT_DEATH(
      {
        if (CVarRegistry::IsBuilt()) std::_Exit(0);  // would not test the fault
        new CVar("TEST.INT", CVAR_INT, "1");         // equal to Test.Int without regard to case
        CmdSystem::Init();
      },
      "");
  EXPECT_DEATH(
      {
        if (CVarRegistry::IsBuilt()) std::_Exit(0);  // would not test the fault
        g_refuse = true;                             // the default of every refusing variable is refused
        CmdSystem::Init();
      },
      "");
  EXPECT_DEATH(
      {
        if (CVarRegistry::IsBuilt()) std::_Exit(0);  // would not test the fault
        static char names[CVarRegistry::kMaxVariables][16];
        for (u32 i = 0; i < CVarRegistry::kMaxVariables; ++i) {
          std::snprintf(names[i], sizeof(names[i]), "Test.Many%u", i);
          new CVar(names[i], CVAR_INT, "0");
        }
        CmdSystem::Init();
      },
      "");
  // The control: without the fault the same start-up lives.
  EXPECT_EXIT(
      {
        if (CVarRegistry::IsBuilt()) std::_Exit(0);  // would not test the fault
        new CVar("Test.Fine", CVAR_INT, "0");
        CmdSystem::Init();
        std::_Exit(CVar::Find("test.fine") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Core_Console_CVar_test
