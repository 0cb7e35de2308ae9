// The rumble events' tables from Lua, their lookup by name, and a play turned into one request of the
// rumble queue.
#include "Game/Control/GamepadRumbleEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Entity/GameModuleConsole.h"
#include "../../Core/Script/ScriptFixture.h"

namespace Game_Control_GamepadRumbleEvents_test {
namespace {
// Runs Lua text that defines the pad families' event tables, loads them, and checks lookups by
// name and the requests that plays leave in the rumble queue. The pad kind chooses the table for
// both lookup and play: here 0 leads to table 0, 3 to table 1 and 4 to table 2. It is a global
// because the provider lambda captures nothing, and a test may change it between calls without
// loading again.
u32 g_padKind = 0;

class RumbleEvents : public ScriptFixture {
 protected:
  // The queue must exist before a play is counted in it. The frame delta is set above zero because
  // a zero delta means paused, and a paused play adds nothing.
  void SetUp() override {
    ScriptFixture::SetUp();
    GamepadRumble::Create();
    GamepadRumbleEvents::SetPadKindProvider([] { return g_padKind; });
    g_padKind = 0;
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    cl_rumble.SetInt(1);
    cl_weaponRumble.SetInt(1);
  }
  // Unloading empties what one test loaded; the missing-table test depends on it when it expects
  // table 2 to be empty.
  void TearDown() override {
    GamepadRumbleEvents::Unload();
    GamepadRumbleEvents::SetPadKindProvider(nullptr);
    GamepadRumble::Destroy();
    g_FrameTimer.gameDelta = 0.0f;
    cl_weaponRumble.ResetToDefault();
    cl_rumble.ResetToDefault();
    ScriptFixture::TearDown();
  }
  // A null argument leaves that Lua global undefined, which is how a missing family table is
  // produced.
  static std::string Tables(const char* xbox, const char* ps4, const char* ps5) {
    std::string s;
    if (xbox) s += std::string("XBoxOneGamepadRumbleEvents = ") + xbox + "\n";
    if (ps4) s += std::string("Ps4GamepadRumbleEvents = ") + ps4 + "\n";
    if (ps5) s += std::string("Ps5GamepadRumbleEvents = ") + ps5 + "\n";
    return s;
  }
  // The eleven named events take indices 0 to 10 and gun_recoil follows at 11. ON_ACCELERATION has
  // no time at all and ON_GEYSER_HIT only a decreasingTime, for the play cases below.
  static const char* kAllNamed;
};
// Every named event, LANDING and DAMAGE with values, the rest with a time only.
const char* RumbleEvents::kAllNamed =
    "{ UNIVERSAL = {time = 0.1}, ON_GAME_MATCH = {time = 0.1}, LANDING = {time = 0.2, leftEngine = 0.5, "
    "rightEngine = 0.25}, COLLISION = {time = 0.1}, MOVEMENT = {time = 0.1}, DAMAGE = {time = 0.3, "
    "decreasingTime = 0.1, leftEngine = 0.4, rightTrigger = 0.9}, DEATH = {time = 0.1}, ON_ACCELERATION = {}, "
    "ON_BRAKING = {time = 0.1}, ON_BREAKABLE_HIT = {time = 0.1}, ON_GEYSER_HIT = {decreasingTime = 0.4, "
    "leftEngine = 1}, gun_recoil = {time = 0.05, rightEngine = 0.7} }";

TEST_F(RumbleEvents, TablesHoldTheNamedEventsFirstAndDefinitionsEventsAfter) {
  ASSERT_EQ(Run(Tables(kAllNamed, "{ LANDING = {time = 1}, ps_only = {time = 1} }", kAllNamed).c_str()), "ok");
  TestLog log;
  GamepadRumbleEvents::Load();
  const auto& xbox = GamepadRumbleEvents::Table(0);
  ASSERT_EQ(xbox.Size(), 12u);
  EXPECT_FLOAT_EQ(xbox[2].leftEngine, 0.5f);
  EXPECT_FLOAT_EQ(xbox[5].rightTrigger, 0.9f);
  EXPECT_FLOAT_EQ(xbox[5].rightEngine, 0.0f) << "a missing field reads as 0";
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("gun_recoil")), 11);
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("LANDING")), 2);
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("ps_only")), -1) << "not in the XInput table";
  // The PlayStation 4 table lacks ten named events: one error each, and they stay silent.
  u32 missing = 0;
  // LANDING is the only named event in that table, so 11 - 1 = 10 errors are expected.
  for (u32 i = 0; i < GamepadRumbleEvents::kNamedEvents; ++i)
    missing += log.Has(LOG_ERROR, std::string("GamepadRumbleEvents: Failed to load '") +
                                      GamepadRumbleEvents::EventName(i) + "' rumble event.")
                   ? 1
                   : 0;
  EXPECT_EQ(missing, 10u);
  g_padKind = 3;
  // Unfilled named events keep their slots, so ps_only gets index 11 although its Lua table has
  // just two entries.
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("ps_only")), 11);
  GamepadRumbleEvents::Play(5, 1, 1.0f);  // DAMAGE, unfilled on this pad
  EXPECT_EQ(GamepadRumble::Get()->Count(), 0u);
  g_padKind = 4;
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("gun_recoil")), 11);
}

TEST_F(RumbleEvents, AMissingFamilyTableStopsTheLoadThere) {
  ASSERT_EQ(Run(Tables(kAllNamed, nullptr, kAllNamed).c_str()), "ok");
  TestLog log;
  GamepadRumbleEvents::Load();
  EXPECT_TRUE(log.Has(LOG_WARNING, "Failed to find 'Ps4GamepadRumbleEvents' table"));
  EXPECT_EQ(GamepadRumbleEvents::Table(0).Size(), 12u);
  // The family whose Lua table is missing still gets its named slots; the load stops before the
  // next family, even though that one is defined in Lua.
  EXPECT_EQ(GamepadRumbleEvents::Table(1).Size(), GamepadRumbleEvents::kNamedEvents);
  EXPECT_TRUE(GamepadRumbleEvents::Table(2).Empty()) << "the tables after it keep what they held";
  g_padKind = 4;
  EXPECT_EQ(GamepadRumbleEvents::FindByName(StringView("LANDING")), -1);
  GamepadRumbleEvents::Play(2, 1, 1.0f);  // outside the empty table: nothing read, nothing played
  EXPECT_EQ(GamepadRumble::Get()->Count(), 0u);
}

TEST_F(RumbleEvents, APlayScalesTheStrengthsAndSkipsWhatMustNotRumble) {
  ASSERT_EQ(Run(Tables(kAllNamed, kAllNamed, kAllNamed).c_str()), "ok");
  GamepadRumbleEvents::Load();
  // LANDING at scale 3 gives 0.5 × 3 = 1.5, held to 1, and 0.25 × 3 = 0.75. ON_GEYSER_HIT at 0.5
  // gives 1 × 0.5 = 0.5.
  struct Case {
    const char* what;
    u32 index;
    f32 scale;
    f32 delta;
    bool weaponRumble;
    bool plays;
    f32 left, right;
  } cases[] = {
      {"scaled and held to 1", 2, 3.0f, 0.03f, true, true, 1.0f, 0.75f},
      {"a fade alone plays", 10, 0.5f, 0.03f, true, true, 0.5f, 0.0f},
      {"no time at all", 7, 1.0f, 0.03f, true, false, 0, 0},
      {"paused", 2, 1.0f, 0.0f, true, false, 0, 0},
      {"a weapon's event with weapon rumble off", 11, 1.0f, 0.03f, false, false, 0, 0},
      {"a named event with weapon rumble off", 5, 1.0f, 0.03f, false, true, 0.4f, 0.0f},
      {"past the table", 12, 1.0f, 0.03f, true, false, 0, 0},
  };
  for (const Case& k : cases) {
    // Emptied for each case, so the count below reflects this play alone.
    GamepadRumble::Get()->RemoveTransient();
    g_FrameTimer.gameDelta = k.delta;
    cl_weaponRumble.SetInt(k.weaponRumble ? 1 : 0);
    GamepadRumbleEvents::Play(k.index, 1, k.scale);
    // This has to be an ASSERT, since entry 0 is read next and an empty queue has none.
    ASSERT_EQ(GamepadRumble::Get()->Count(), k.plays ? 1u : 0u) << k.what;
    if (!k.plays) continue;
    const GamepadRumble::Entry& e = GamepadRumble::Get()->At(0);
    EXPECT_FLOAT_EQ(e.record.leftEngine, k.left) << k.what;
    EXPECT_FLOAT_EQ(e.record.rightEngine, k.right) << k.what;
    EXPECT_EQ(e.mergeId, static_cast<i32>(k.index)) << k.what;
    // Table 0 is the one played from, as the pad kind is still 0 from the set-up.
    EXPECT_EQ(e.record.time, GamepadRumbleEvents::Table(0)[k.index].time) << "time is not scaled";
  }
}

}  // namespace
}  // namespace Game_Control_GamepadRumbleEvents_test
