// Dyes and calcination from scripts over a running level, with the game clock stepped by hand.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DyeingComponent.h"

namespace Game_Gameplay_Script_DyeCalcinationScriptFunctions_test {
namespace dyescript_test {

// Runs the calcination and dye script functions on crates that differ only in the components they
// carry, and compares returned values, raised errors and logged errors. Call gives "ok" or the
// raised text, while Value turns the result itself into text. Levels depend on the global game
// clock, which the tests set by hand, and the entities are reached from scripts through the
// globals hot, cold and bare. Case tables run in order on the same entities, so a row starts from
// the levels or the dye that earlier rows left.
class DyeCalcinationScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    // A fixed start for the clock: a level changed now is back at its default when the clock reads
    // 105.
    g_FrameTimer.gameTime = 100.0;
    m_hot = Crate();
    m_cold = Crate();
    // Gets no component, so that the functions' complaints about a missing one can be tested.
    m_bare = Crate();
    CalcinationComponentType::GetOrAdd(m_hot);
    CalcinationComponentType::GetOrAdd(m_cold);
    SetGlobal("hot", m_hot);
    SetGlobal("cold", m_cold);
    SetGlobal("bare", m_bare);
  }
  void SetGlobal(const char* name, EngineEntity* e) {
    // The object is pushed first because lua_setglobal takes the value from the top of the stack
    // and pops it, which leaves the stack as it was.
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // The expression's value as text ("none" when it gives nothing).
  static std::string Value(const std::string& expr) {
    // pcall puts its success flag in t[1] and the results after it, so fewer than two entries
    // means the call gave nothing. Numbers are cut to two decimals to compare as text: a level of
    // 0.5 reads "0.50".
    const std::string code = "local t = {pcall(function() return " + expr +
                             " end)} if not t[1] then __s = 'error: ' .. tostring(t[2]) elseif select('#', unpack(t)) "
                             "< 2 then __s = 'none' else __s = type(t[2]) == 'number' and string.format('%.2f', t[2]) "
                             "or tostring(t[2]) end";
    if (!Lua(code.c_str())) return "chunk failed";
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return s ? s : "";
  }
  EngineEntity* m_hot = nullptr;
  EngineEntity* m_cold = nullptr;
  EngineEntity* m_bare = nullptr;
};

TEST_F(DyeCalcinationScript, LevelsRiseFallAndReturnToTheDefault) {
  // The amount is in hundredths and signed: 50 reads as calcination 0.50, -30 as decalcination
  // 0.30. Each getter shows its own side of zero as a positive number and gives 0 for the other
  // side.
  ASSERT_EQ(Call("IncCalcination({hot}, 50)"), "ok");
  ASSERT_EQ(Call("IncCalcination({cold}, -30)"), "ok");
  EXPECT_EQ(Value("GetCalcination(hot)"), "0.50");
  EXPECT_EQ(Value("GetDecalcination(hot)"), "0.00");
  EXPECT_EQ(Value("GetDecalcination(cold)"), "0.30");
  EXPECT_EQ(Value("GetCalcination(cold)"), "0.00");
  // Five seconds after the change the level is back at the default.
  g_FrameTimer.gameTime = 105.0;
  EXPECT_EQ(Value("GetCalcination(hot)"), "0.00");
  EXPECT_EQ(Value("GetDecalcination(cold)"), "0.00");
  // ... unless the component is held.
  CalcinationComponentType::Get(m_hot)->frozen = true;
  ASSERT_EQ(Call("IncCalcination({hot}, 500)"), "ok");
  g_FrameTimer.gameTime = 200.0;
  EXPECT_EQ(Value("GetCalcination(hot)"), "1.00") << "500 hundredths stop at the maximum, and stay while held";

  // The call takes the default, the minimum and the maximum, while the fields here start with the
  // minimum. In the first row -3 is raised to -1 and the default 2 is lowered to the maximum 0.5.
  // In the second the maximum 0.2 lies below the minimum 0.4 and is raised to it, and the default
  // 0 follows.
  struct Range {
    const char* call;
    f32 minimum, maximum, target;
  } ranges[] = {
      {"SetCalcinationParams({cold}, 2, -3, 0.5)", -1.0f, 0.5f, 0.5f},
      {"SetCalcinationParams({cold}, 0, 0.4, 0.2)", 0.4f, 0.4f, 0.4f},
      {"SetCalcinationParams({cold}, -0.2, -0.5, 0.5)", -0.5f, 0.5f, -0.2f},
  };
  for (const Range& r : ranges) {
    ASSERT_EQ(Call(r.call), "ok") << r.call;
    const CalcinationComponent* c = CalcinationComponentType::Get(m_cold);
    EXPECT_FLOAT_EQ(c->minimum, r.minimum) << r.call;
    EXPECT_FLOAT_EQ(c->maximum, r.maximum) << r.call;
    EXPECT_FLOAT_EQ(c->target, r.target) << r.call;
    EXPECT_TRUE(c->changed);
  }
  // A level past its hold takes the new default at once.
  EXPECT_EQ(Value("GetDecalcination(cold)"), "0.20");
}

TEST_F(DyeCalcinationScript, TablesOfEntitiesAndWhatTheyRefuse) {
  struct Case {
    const char* call;
    const char* result;
    // Entity tables are counted from 0 in these messages, as arguments are: entityTable[1] is the
    // second element.
    const char* error;
    // The levels add up over the rows, since the clock stays at 100 and nothing falls back: hot
    // goes 0.1, 0.2, 0.3 and then holds, as the later calls are refused. A row added or moved
    // changes the numbers below it.
    f32 hot, cold;  // the levels after the call
  } cases[] = {
      // A non-object is passed over; both entities change.
      {"IncCalcination({hot, 5, cold}, 10)", "ok", "IncCalcination: entityTable[1] invalid object.", 0.1f, 0.1f},
      // An entity without the component stops the walk: cold keeps its level.
      {"IncCalcination({hot, bare, cold}, 10)", "ok", "IncCalcination: entity does not have a CalcinationComponent.",
       0.2f, 0.1f},
      {"IncCalcination({hot, TestVec3(0, 0, 0), cold}, 10)", "ok", "IncCalcination: entityTable[1] invalid object.",
       0.3f, 0.2f},
      {"IncCalcination({hot}, 0/0)", "ok", "IncCalcination: the value is not a number", 0.3f, 0.2f},
      {"IncCalcination(hot, 10)", "Bad #0 argument type: table expected", nullptr, 0.3f, 0.2f},
      {"IncCalcination({hot}, '10')", "Bad #1 argument type: float expected", nullptr, 0.3f, 0.2f},
      {"IncCalcination({hot})", "Not enough arguments: 2 expected, but got just 1", nullptr, 0.3f, 0.2f},
      {"SetCalcinationParams({bare}, 0, -1, 1)", "ok",
       "SetCalcinationParams: entity does not have a CalcinationComponent.", 0.3f, 0.2f},
      {"SetCalcinationParams({hot}, 0, -1)", "Not enough arguments: 4 expected, but got just 3", nullptr, 0.3f, 0.2f},
      {"GetCalcination(bare)", "ok", "GetCalcination: entity does not have a CalcinationComponent.", 0.3f, 0.2f},
      {"GetDecalcination(TestVec3(0, 0, 0))", "Bad #0 argument type: object expected", nullptr, 0.3f, 0.2f},
  };
  for (const Case& c : cases) {
    // A new log for each row, so an error from an earlier call is not counted against this one.
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
    // Reads the component itself instead of the script getters, so a row that tests a getter's
    // error still has its levels checked.
    EXPECT_NEAR(CalcinationComponentType::Get(m_hot)->Level(g_FrameTimer.gameTime), c.hot, 1e-5f) << c.call;
    EXPECT_NEAR(CalcinationComponentType::Get(m_cold)->Level(g_FrameTimer.gameTime), c.cold, 1e-5f) << c.call;
  }
}

TEST_F(DyeCalcinationScript, DyesByDefinitionName) {
  // Only hot can be dyed here; bare stays without the component for the error rows.
  DyeingComponentType::GetOrAdd(m_hot);
  struct Case {
    const char* call;
    // An empty text means the entity has no dye; "none" means the call returned nothing, as the
    // setter does.
    const char* value;
    const char* error;
  } cases[] = {
      {"GetEntityDye(hot)", "", nullptr},  // none applied
      {"SetEntityDye(hot, 'Walker')", "none", nullptr},
      {"GetEntityDye(hot)", "Walker", nullptr},
      {"SetEntityDye(hot, 'NoSuchDef')", "none", nullptr},  // clears the dye
      {"GetEntityDye(hot)", "", nullptr},
      {"GetEntityDye(bare)", "none", "GetEntityDye: no dyeing."},
      {"SetEntityDye(bare, 'Walker')", "none", "SetEntityDye: no dyeing."},
      {"SetEntityDye(hot)", "error: Not enough arguments: 2 expected, but got just 1", nullptr},
      {"GetEntityDye(5)", "error: Bad #0 argument type: object expected", nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    EXPECT_EQ(Value(c.call), c.value) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
}

}  // namespace dyescript_test
}  // namespace Game_Gameplay_Script_DyeCalcinationScriptFunctions_test
